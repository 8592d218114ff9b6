// JPEG files through libjpeg-turbo: read into a Bitmap, written from one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/encoding.h"
#include "imaging/raster.h"

namespace imaging::codecs {

// A JPEG file as a bitmap (an empty file is not one), turned as its EXIF orientation says (as photo viewers
// show it): colour as 24-bit, greyscale as an 8-bit grey-palette bitmap, CMYK and
// YCCK converted to RGB. Baseline, progressive and arithmetic-coded files, any
// subsampling, restart markers. Throws EReadError "Stream read error" for a file
// that ends early, EInvalidGraphic "JPEG image is not valid" for anything else
// the library refuses or finds corrupt, EOSError when the pixels would need more
// than `max_pixel_bytes`.
Bitmap ReadJpeg(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes = kMaxPixelBytes);

// What a JPEG file's headers say, read without decoding: its size and coding
// as stored, and the facts a bitmap read from it carries (its resolution as
// stored, before the orientation turns it). Throws as ReadJpeg does.
struct JpegHeaderFacts {
  int width = 0, height = 0;
  int components = 0;
  bool grey = false, progressive = false, arithmetic = false;
  // What holding every DCT coefficient takes (a lossless transform does).
  std::uint64_t coefficient_bytes = 0;
  FileFacts facts;
};
JpegHeaderFacts ReadJpegHeaderFacts(const std::uint8_t* data, size_t size);

// A picture for a preview: decoded at 1/2, 1/4 or 1/8 of its size, the
// smallest whose longer side is still at least `longest_side`, with the size
// the whole picture has. Throws as ReadJpeg does.
struct JpegPreview {
  Bitmap bitmap;
  int width = 0, height = 0;
};
JpegPreview ReadJpegPreview(const std::uint8_t* data, size_t size, int longest_side);

// A baseline JPEG: greyscale for indexed bitmaps whose colour table is all
// grey, 24-bit colour for everything else; at the quality asked, else the
// picture's own JPEG's quality and chroma sampling, else quality 92 and 4:2:0.
// The empty bitmap gives no bytes.
void WriteJpeg(const Bitmap& bitmap, const Encoding& encoding, ByteSink& sink);
std::vector<std::uint8_t> WriteJpeg(const Bitmap& bitmap);

// The start of a JPEG file as WriteJpeg lays it out before the frame: SOI,
// JFIF with the density, then EXIF, XMP, the profile and the comment of
// `encoding`, for a file whose frame and scans come from elsewhere.
std::vector<std::uint8_t> JpegMarkers(const Encoding& encoding);

// Refuses, from the file's first bytes, what cannot be a JPEG file of
// `file_size` bytes: no start marker, or far more bytes than its frame's samples
// could take.
void CheckJpegFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size);

}  // namespace imaging::codecs
