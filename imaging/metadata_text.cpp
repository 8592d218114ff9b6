#include "imaging/metadata_text.h"

#include <cmath>

#include "imaging/codec_modules.h"
#include "imaging/codecs/exif.h"

namespace imaging {
namespace {

// The profile's own description, or its size when it has none that can be read.
std::string ProfileDescription(const std::vector<std::uint8_t>& icc) {
  const std::string text = DescribeProfile(icc);
  return text.empty() ? std::to_string(icc.size()) + " bytes" : text;
}

int Dpi(std::int32_t pixels_per_meter) { return static_cast<int>(std::lround(pixels_per_meter * 0.0254)); }

}  // namespace

std::vector<std::string> MetadataLines(const Bitmap& bitmap) {
  std::vector<std::string> lines;
  if (const Metadata* m = bitmap.metadata.get()) {
    if (!m->exif.empty()) {
      const codecs::ExifFacts facts = codecs::ReadExifFacts(m->exif);
      std::string line = "EXIF:";
      for (const std::string& part : {facts.camera, facts.date})
        if (!part.empty()) line += " " + part + ",";
      lines.push_back(line + " orientation " + std::to_string(facts.orientation));
    }
    if (!m->icc.empty()) lines.push_back("ICC: " + ProfileDescription(m->icc));
    if (!m->xmp.empty()) lines.push_back("XMP: " + std::to_string(m->xmp.size()) + " bytes");
    if (!m->comment.empty()) lines.push_back("Comment: " + m->comment.substr(0, 200));
  }
  if (bitmap.file_pages > 1) lines.push_back("Pages: 1 of " + std::to_string(bitmap.file_pages));
  if (bitmap.x_pixels_per_meter > 0 && bitmap.y_pixels_per_meter > 0)
    lines.push_back("Resolution: " + std::to_string(Dpi(bitmap.x_pixels_per_meter)) + " x " +
                    std::to_string(Dpi(bitmap.y_pixels_per_meter)) + " dpi");
  return lines;
}

}  // namespace imaging
