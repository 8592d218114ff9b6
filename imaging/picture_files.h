// Loading and saving pictures by file name: the reader is chosen by the name's
// extension, the writer by the picture's kind.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "imaging/picture.h"

namespace imaging {

// The characters after the name's last ".", or empty when a "/", "\" or ":"
// follows that dot or there is none.
std::string FileExtension(std::string_view file_name);

// Reads the file into a new picture. Throws "Unknown picture file extension
// (.%s)" (EInvalidGraphic), "Cannot open file %s" (EFOpenError) or the reader's
// error; the caller's picture is untouched on any error.
Picture LoadPicture(const std::string& file_name);

// Draws a metafile at its pixel size, for writing an enhanced metafile as a
// placeable Windows metafile.
using MetafileRenderer = std::function<Bitmap(const Metafile&)>;

// The bytes a picture is written as under `file_name` (empty for no picture and
// for the empty bitmap).
std::vector<std::uint8_t> EncodePicture(const Picture& picture, std::string_view file_name,
                                        const MetafileRenderer& render_metafile = {});

// Writes the picture; no picture writes nothing and makes no file. Throws "Cannot
// create file %s" (EFCreateError) or "Stream write error" (EWriteError).
void SavePicture(const Picture& picture, const std::string& file_name,
                 const MetafileRenderer& render_metafile = {});

// Reads a whole regular file; "Cannot open file %s" when it cannot.
std::vector<std::uint8_t> ReadWholeFile(const std::string& file_name);

}  // namespace imaging
