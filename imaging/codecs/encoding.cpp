#include "imaging/codecs/encoding.h"

#include "imaging/codecs/exif.h"
#include "imaging/codecs/orientation.h"

namespace imaging::codecs {

void TakeResolutionFromExif(FileFacts& facts) {
  if (facts.resolution.Known() || !facts.metadata || facts.metadata->exif.empty()) return;
  const Resolution r = ExifResolution(facts.metadata->exif);
  // The camera data describes the picture as stored, before any turn.
  facts.resolution = AxesOf(facts.stored_orientation).swap ? r.Swapped() : r;
}

Encoding EncodingOf(const Bitmap& bitmap, const SaveChoices& choices) {
  return EncodingOf(bitmap.facts, bitmap.Width(), bitmap.Height(), choices);
}

Encoding EncodingOf(const FileFacts& facts, int width, int height, const SaveChoices& choices) {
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
  written->exif = ExifOfSize(UprightExif(std::move(written->exif)), width, height);
  e.metadata = std::move(written);
  return e;
}

}  // namespace imaging::codecs
