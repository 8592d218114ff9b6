// Reads a Windows icon file: the bytes are kept as they are, and the entry
// closest to the standard 32 x 32 size is decoded for display.
#pragma once

#include "imaging/picture.h"

namespace imaging::codecs {

// Throws EInvalidGraphic "Icon image is not valid" for a header type above 1 or
// an entry that is no image, EReadError "Stream read error" for an empty or
// truncated file.
Icon ReadIco(const FileBytes& file);

}  // namespace imaging::codecs
