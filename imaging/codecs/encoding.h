// What a writer is given beside the pixels, settled once on the save path:
// the metadata as it goes into the file (upright, sized for the picture, or
// none when stripped), the resolution, and how to compress.
#pragma once

#include <memory>

#include "imaging/raster.h"

namespace imaging::codecs {

// What the user asked of a save.
struct SaveChoices {
  // Where a picture with alpha goes into a format without it.
  TColor background = kWhite;
  // Without the metadata the picture's file carried.
  bool strip = false;
  // 1 to 100 for a lossy format; 0: the picture's own (a JPEG's) or the format's default.
  int quality = 0;
  // Lossless where the format has it.
  bool lossless = false;
};

struct Encoding {
  // Null when there is none to write.
  std::shared_ptr<const Metadata> metadata;
  Resolution resolution;
  // As asked: 1 to 100, or 0.
  int quality = 0;
  bool lossless = false;
  // The picture's own, for the defaults.
  bool from_lossy_file = false;
  int jpeg_quality = 0;
  ChromaSampling sampling;

  // The quality a lossy writer uses: the one asked, else `fallback`.
  int QualityOr(int fallback) const { return quality > 0 ? quality : fallback; }
  // Whether a format with both kinds writes losslessly: when asked, and by
  // default where the picture came from a lossless file.
  bool Lossless() const { return lossless || (quality == 0 && !from_lossy_file); }
};

// Where a file gave no resolution of its own (HEIF, WebP and JPEG XL have no
// field for it), its camera data's, turned as the picture was.
void TakeResolutionFromExif(FileFacts& facts);

// The encoding of `bitmap` as `choices` ask: its EXIF upright and sized to
// it, its metadata dropped when asked to strip.
Encoding EncodingOf(const Bitmap& bitmap, const SaveChoices& choices = {});
// The same for a width x height picture with `facts`.
Encoding EncodingOf(const FileFacts& facts, int width, int height, const SaveChoices& choices = {});

}  // namespace imaging::codecs
