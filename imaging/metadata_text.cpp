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

// As the file said it, to the hundredth; pixels per metre in the dots per
// inch they were made from.
std::string ResolutionText(const Resolution& resolution) {
  const Resolution r = resolution.InInchesOrCentimetres();
  const bool cm = resolution.unit == Resolution::Unit::kCentimetre;
  const double x = cm ? r.x : r.XPerMetre() * 0.0254, y = cm ? r.y : r.YPerMetre() * 0.0254;
  // Whatever the locale: a point before the hundredths, where there are any.
  const auto text = [](double v) {
    const long hundredths = std::lround(v * 100);
    std::string s = std::to_string(hundredths / 100);
    const long rest = hundredths % 100;
    if (rest != 0) s += (rest < 10 ? ".0" : ".") + std::to_string(rest % 10 == 0 ? rest / 10 : rest);
    return s;
  };
  return text(x) + " x " + text(y) + (cm ? " dots per cm" : " dpi");
}

}  // namespace

std::vector<std::string> MetadataLines(const Bitmap& bitmap) { return MetadataLines(bitmap.facts, bitmap.file_pages); }

std::vector<std::string> MetadataLines(const FileFacts& file, int pages) {
  std::vector<std::string> lines;
  if (const Metadata* m = file.metadata.get()) {
    if (!m->exif.empty()) {
      const codecs::ExifFacts facts = codecs::ReadExifFacts(m->exif);
      std::string line = "EXIF:";
      for (const std::string& part : {facts.camera, facts.date})
        if (!part.empty()) line += " " + part + ",";
      // Readers show every picture upright; the file's own turn is named.
      const bool applied = facts.orientation != 1 && facts.orientation == file.stored_orientation;
      lines.push_back(line + " orientation " + std::to_string(facts.orientation) + (applied ? ", shown upright" : ""));
    }
    if (!m->icc.empty()) lines.push_back("ICC: " + ProfileDescription(m->icc));
    if (!m->xmp.empty()) lines.push_back("XMP: " + std::to_string(m->xmp.size()) + " bytes");
    if (!m->comment.empty()) lines.push_back("Comment: " + m->comment.substr(0, 200));
  }
  if (pages > 1) lines.push_back("Pages: 1 of " + std::to_string(pages));
  if (file.resolution.Known()) lines.push_back("Resolution: " + ResolutionText(file.resolution));
  return lines;
}

}  // namespace imaging
