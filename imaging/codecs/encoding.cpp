#include "imaging/codecs/encoding.h"

#include "imaging/codecs/exif.h"

namespace imaging::codecs {

Encoding EncodingOf(const Bitmap& bitmap, const SaveChoices& choices) {
  const FileFacts& facts = bitmap.facts;
  Encoding e;
  e.resolution = facts.resolution;
  e.quality = choices.quality;
  e.lossless = choices.lossless;
  e.from_lossy_file = facts.lossy;
  e.jpeg_quality = facts.jpeg_quality;
  e.sampling = facts.sampling;
  if (choices.strip || !facts.metadata) return e;
  if (facts.metadata->exif.empty()) {
    e.metadata = facts.metadata;
    return e;
  }
  // The pixels are upright and of this size: the camera data says so, and
  // its thumbnail, which showed them as they were, goes.
  auto written = std::make_shared<Metadata>(*facts.metadata);
  written->exif = ExifOfSize(UprightExif(std::move(written->exif)), bitmap.Width(), bitmap.Height());
  e.metadata = std::move(written);
  return e;
}

}  // namespace imaging::codecs
