// Reads a Windows or OS/2 bitmap file into a Bitmap.
#pragma once

#include "imaging/picture.h"
#include "imaging/raster.h"

namespace imaging::codecs {

// An empty file gives the empty bitmap. Throws EInvalidGraphic "Bitmap image is
// not valid" for what is no bitmap or one we do not decode (JPEG, PNG, Huffman,
// 2 and 64 bits), EReadError "Stream read error" when the file ends before its
// headers say it should, EOSError when the pixels cannot be allocated. Indices
// beyond the colour table read as entry 0; pixels run-length data skips are
// entry 0. A run-length file keeps its bytes for writing back.
Bitmap ReadBmp(const FileBytes& file);
// `max_pixel_bytes` lowers the pixel cap (the fuzzer's, to keep its search fast).
Bitmap ReadBmp(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes = kMaxPixelBytes);

// Refuses, from the file's first bytes, what cannot be a bitmap file of
// `file_size` bytes: no "BM" or header, or far more bytes than the header's
// picture needs. Throws as ReadBmp does.
void CheckBmpFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size);

// The colour-table and pixel part of a bitmap (BITMAPINFO onwards), as icons and
// metafiles embed it. `height_override` (> 0) replaces the header's height, as an
// icon's header counts the mask rows too. More pixel bytes than
// `max_pixel_bytes` is EOSError, before anything is allocated.
Bitmap ReadDib(const std::uint8_t* data, size_t size, int height_override = 0,
               std::uint64_t max_pixel_bytes = kMaxPixelBytes);
// Where a packed DIB's pixels start: after its header, the masks that follow a
// BITMAPINFOHEADER and the colour table it claims (biClrUsed entries above 8
// bits a pixel too). Throws as ReadDib does for what is no DIB header.
size_t DibPixelsOffset(const std::uint8_t* data, size_t size);

// A device-independent bitmap whose header (with its colour table) and pixels
// lie apart, as metafile records keep them. More pixels than `max_pixels` is
// EOSError, before anything is allocated.
Bitmap ReadDibParts(const std::uint8_t* info, size_t info_size, const std::uint8_t* bits, size_t bits_size,
                    std::uint64_t max_pixels = ~std::uint64_t{0});

}  // namespace imaging::codecs
