// JPEG files through libjpeg-turbo: read into a Bitmap, written from one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

// What a JPEG file's headers say: its size and coding as stored, and the
// facts a bitmap read from it carries (its resolution as stored, before the
// orientation turns it).
struct JpegHeaderFacts {
  int width = 0, height = 0;
  int components = 0;
  bool grey = false, progressive = false, arithmetic = false;
  // What holding every DCT coefficient takes (a lossless transform does).
  std::uint64_t coefficient_bytes = 0;
  FileFacts facts;
};

// A JPEG file decoded a band of rows at a time, for a caller that works on
// each band as it comes: the headers at once, the rows as asked for.
class JpegRowReader {
 public:
  // Reads the headers; throws as ReadJpeg does.
  JpegRowReader(const std::uint8_t* data, size_t size);
  ~JpegRowReader();
  JpegRowReader(const JpegRowReader&) = delete;
  JpegRowReader& operator=(const JpegRowReader&) = delete;

  // The picture as stored (not turned by its orientation), at the size
  // Start decodes it at once it has begun.
  int Width() const;
  int Height() const;
  bool Grey() const;
  int Orientation() const;
  // What a bitmap read from the file carries, its metadata with it.
  const FileFacts& Facts() const;
  // What the headers say, the size as stored whether decoding has begun or not.
  JpegHeaderFacts Header() const;

  // Begins decoding, at 1/`reduce` (1, 2, 4 or 8) of each side. Throws
  // EOSError when the pixels (and a file of several scans' coefficients)
  // would need more than `max_pixel_bytes`, and as ReadJpeg does.
  void Start(std::uint64_t max_pixel_bytes, int reduce = 1);
  // Whether Start has taken in the whole file (one of several scans keeps
  // every coefficient): the file's bytes are not read again, and may go.
  bool WholeFileRead() const;
  // The next `count` rows, top-down, `stride` bytes apart: B, G, R bytes, or
  // one grey byte a pixel. Throws as ReadJpeg does.
  void Read(std::uint8_t* rows, size_t stride, int count);
  // After the last row: what follows them must end the file properly.
  void Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The headers, read without decoding. Throws as ReadJpeg does.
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

// WriteJpeg's file made a band of rows at a time, for a caller whose rows
// are finished in order: each band is encoded on its own, on any thread, and
// the bands joined in order are the bytes WriteJpeg writes. A tall picture's
// bands carry a restart marker after every row of blocks, which lets them be
// joined.
class JpegBandWriter {
 public:
  // For `bitmap` (not empty), whose rows the bands read. Throws
  // EInvalidOperation for a picture too large for a JPEG file.
  JpegBandWriter(const Bitmap& bitmap, const Encoding& encoding);
  int Bands() const { return bands_; }
  // The row after band `band`'s last: the bands are [EndRow(band - 1), EndRow(band)).
  int EndRow(int band) const;
  // Band `band` as a file of its own. Throws EOSError.
  std::vector<std::uint8_t> Encode(int band) const;
  // Writes band `band`'s file to `sink` as its part of the whole, band 0
  // first. Throws what the sink throws.
  void Join(int band, std::vector<std::uint8_t> file, ByteSink& sink) const;

 private:
  const Bitmap& b_;
  Encoding encoding_;
  int bands_ = 1;
};

// The start of a JPEG file as WriteJpeg lays it out before the frame: SOI,
// JFIF with the density, then EXIF, XMP, the profile and the comment of
// `encoding`, for a file whose frame and scans come from elsewhere.
std::vector<std::uint8_t> JpegMarkers(const Encoding& encoding);

// Refuses, from the file's first bytes, what cannot be a JPEG file of
// `file_size` bytes: no start marker, or far more bytes than its frame's samples
// could take.
void CheckJpegFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size);

}  // namespace imaging::codecs
