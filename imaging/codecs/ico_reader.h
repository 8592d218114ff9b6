// Reads a Windows icon file: the bytes are kept as they are, and the entry
// closest to the standard 32 x 32 size is decoded for display.
#pragma once

#include "imaging/picture.h"

namespace imaging::codecs {

// Throws EInvalidGraphic "Icon image is not valid" for a header type above 1 or
// an entry that is no image, EReadError "Stream read error" for an empty or
// truncated file.
Icon ReadIco(const FileBytes& file);

// Refuses, from the directory at the file's start, an icon file of far more
// bytes than its entries span. Throws as ReadIco does.
void CheckIcoFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size);

}  // namespace imaging::codecs
