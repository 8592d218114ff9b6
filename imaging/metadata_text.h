// What a picture's file carried, in words, for `povorot-cli info`.
#pragma once

#include <string>
#include <vector>

#include "imaging/raster.h"

namespace imaging {

// One line for each thing the bitmap carries: "EXIF: camera, date,
// orientation N", "ICC: <the profile's description>", "XMP: N bytes",
// "Comment: ...", "Pages: 1 of N" and "Resolution: X x Y dpi"; none for what
// it lacks.
std::vector<std::string> MetadataLines(const Bitmap& bitmap);
// The same from what a file's headers said, of a file of `pages` pages.
std::vector<std::string> MetadataLines(const FileFacts& facts, int pages);

}  // namespace imaging
