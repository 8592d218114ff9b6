// What a picture file says about its picture beside the pixels: its camera
// data, colour profile, resolution and how it was compressed. Readers fill it
// in, turns and flattening carry it over as one value, and the save path
// settles from it what each writer puts into its file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace imaging {

// What a picture file carried beside its pixels, written back by every format
// that holds it: camera data (EXIF, as a TIFF structure, as the file stored it),
// a colour profile (ICC), XMP and a comment.
struct Metadata {
  std::vector<std::uint8_t> exif;
  std::vector<std::uint8_t> icc;
  std::string xmp;
  std::string comment;
  bool Empty() const { return exif.empty() && icc.empty() && xmp.empty() && comment.empty(); }
};

// How densely a picture's pixels are laid, as its file said it: pixels per
// unit in the file's own unit, so that 300 dots per inch stays 300 whatever
// formats it passes through.
struct Resolution {
  enum class Unit : std::uint8_t { kUnknown, kInch, kCentimetre, kMetre };
  double x = 0, y = 0;
  Unit unit = Unit::kUnknown;

  bool Known() const { return unit != Unit::kUnknown && x > 0 && y > 0; }
  // The same density in pixels per metre (0 when unknown).
  double XPerMetre() const;
  double YPerMetre() const;
  // Pixels per metre as whole numbers (BMP, PNG), rounded.
  std::int32_t WholeXPerMetre() const;
  std::int32_t WholeYPerMetre() const;
  // The density in inches or centimetres for a format that takes only those
  // (JFIF, TIFF): a file's inches and centimetres as they are; pixels per metre
  // as the whole dots per inch they were made from, else as centimetres.
  Resolution InInchesOrCentimetres() const;
  // x and y swapped, for a picture turned onto its side.
  Resolution Swapped() const { return {y, x, unit}; }
};

// A JPEG's luma sampling factors against its chroma: 2 x 2 is 4:2:0, 2 x 1
// 4:2:2, 1 x 1 4:4:4; 0 where not known.
struct ChromaSampling {
  std::uint8_t h = 0, v = 0;
  bool Known() const { return h != 0 && v != 0; }
};

// What goes with a picture from its file through every turn to the file it is
// saved as.
struct FileFacts {
  // Null when the file carried none; shared, as pictures are copied often.
  std::shared_ptr<const Metadata> metadata;
  Resolution resolution;
  // Read from a lossily compressed file (JPEG, lossy WebP, HEIF): a format
  // with both kinds saves it lossily too.
  bool lossy = false;
  // A JPEG's quality, 1 to 100, estimated from its quantisation tables, and
  // its chroma sampling: a JPEG saved from it keeps both. 0 when not a JPEG's.
  int jpeg_quality = 0;
  ChromaSampling sampling;
  // The EXIF orientation the file stored (1-8); the pixels are always upright.
  int stored_orientation = 1;
};

}  // namespace imaging
