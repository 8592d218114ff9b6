// The few things the program reads and changes in an EXIF block (a TIFF
// structure, as JPEG's APP1 "Exif" segment and PNG's eXIf chunk hold it):
// the orientation, the pixel size, the camera and the date. Everything else
// is kept byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/file_facts.h"

namespace imaging::codecs {

// The orientation (1-8) of IFD0; 1 when the block has none or cannot say.
int TiffOrientation(const std::uint8_t* tiff, size_t size);

// IFD0's resolution (XResolution, YResolution, ResolutionUnit); unknown
// when the block has none, or none in inches or centimetres.
Resolution ExifResolution(const std::vector<std::uint8_t>& tiff);

// The block as it stands once its orientation has been applied to the pixels:
// orientation 1, and no thumbnail (IFD1 is unlinked: it showed the picture
// as it was). A block that cannot be read comes back as it was.
std::vector<std::uint8_t> UprightExif(std::vector<std::uint8_t> tiff);

// The block with PixelXDimension and PixelYDimension saying `width` x
// `height` where it has them.
std::vector<std::uint8_t> ExifOfSize(std::vector<std::uint8_t> tiff, int width, int height);

// The TIFF structure of a HEIF or JPEG XL Exif item, which starts with the
// big-endian offset of its TIFF header; empty when that offset is past its end.
std::vector<std::uint8_t> TiffOfExifItem(const std::vector<std::uint8_t>& item);

// The EXIF block a TIFF file carries in its first directory, as a TIFF
// structure of its own: IFD0's descriptive tags (camera, date, author,
// orientation), the Exif sub-IFD (without its interoperability IFD) and the
// GPS sub-IFD, values copied in the file's byte order. Empty when the file has
// neither sub-IFD nor a camera's make or model, or is a BigTIFF; at most
// kMostExifBytes.
std::vector<std::uint8_t> ExifOfTiffFile(const std::uint8_t* file, size_t size);
// The reverse, on a whole TIFF file of one directory in the block's byte order:
// the block's descriptive tags the file lacks join a copy of the file's IFD0,
// laid out at its end with the Exif and GPS sub-IFDs; nothing is done where
// either cannot be read or their byte orders differ.
void AddExifToTiff(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& exif);
inline constexpr size_t kMostExifBytes = size_t{1} << 20;

struct ExifFacts {
  std::string camera;  // Make and Model
  std::string date;    // DateTimeOriginal, else DateTime
  int orientation = 1;
};
ExifFacts ReadExifFacts(const std::vector<std::uint8_t>& tiff);

}  // namespace imaging::codecs
