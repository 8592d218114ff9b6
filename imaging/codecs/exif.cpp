#include "imaging/codecs/exif.h"

#include <functional>

namespace imaging::codecs {
namespace {

constexpr std::uint16_t kOrientation = 0x0112, kMake = 0x010F, kModel = 0x0110, kDateTime = 0x0132;
constexpr std::uint16_t kExifIfd = 0x8769, kDateTimeOriginal = 0x9003, kPixelX = 0xA002, kPixelY = 0xA003;
constexpr std::uint16_t kAscii = 2, kShort = 3, kLong = 4;

// Reads and writes a TIFF structure's numbers in its byte order, refusing any
// place outside it (every read and write is checked; nothing throws).
class Tiff {
 public:
  Tiff(std::uint8_t* data, size_t size) : data_(data), size_(size) {
    ok_ = size >= 8 && data[0] == data[1] && (data[0] == 'I' || data[0] == 'M');
    big_ = ok_ && data[0] == 'M';
    ok_ = ok_ && U16(2) == 42;
  }
  bool Ok() const { return ok_; }
  bool Has(size_t at, size_t bytes) const { return at <= size_ && bytes <= size_ - at; }
  std::uint32_t U16(size_t at) const {
    if (!Has(at, 2)) return 0;
    return big_ ? (data_[at] << 8 | data_[at + 1]) : (data_[at] | data_[at + 1] << 8);
  }
  std::uint32_t U32(size_t at) const {
    if (!Has(at, 4)) return 0;
    return big_ ? (U16(at) << 16 | U16(at + 2)) : (U16(at) | U16(at + 2) << 16);
  }
  void Put16(size_t at, std::uint32_t v) {
    if (!Has(at, 2)) return;
    data_[at + (big_ ? 1 : 0)] = static_cast<std::uint8_t>(v);
    data_[at + (big_ ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
  }
  void Put32(size_t at, std::uint32_t v) {
    Put16(at + (big_ ? 2 : 0), v & 0xFFFF);
    Put16(at + (big_ ? 0 : 2), v >> 16);
  }
  std::string Ascii(size_t entry) const {
    const std::uint32_t count = U32(entry + 4);
    const size_t at = count <= 4 ? entry + 8 : U32(entry + 8);
    if (count == 0 || !Has(at, count)) return {};
    std::string s(reinterpret_cast<const char*>(data_ + at), count);
    s.erase(s.find_last_not_of(std::string(" \0", 2)) + 1);
    return s;
  }
  // Calls f(entry's offset, tag, type) for each entry of the IFD at `ifd`;
  // returns the offset of the IFD's link to the next one, 0 when there is
  // none to be read.
  size_t ForEach(size_t ifd, const std::function<void(size_t, std::uint16_t, std::uint16_t)>& f) const {
    if (!Has(ifd, 2)) return 0;
    const size_t entries = U16(ifd);
    if (!Has(ifd + 2, 12 * entries)) return 0;
    for (size_t i = 0; i < entries; ++i) {
      const size_t entry = ifd + 2 + 12 * i;
      f(entry, static_cast<std::uint16_t>(U16(entry)), static_cast<std::uint16_t>(U16(entry + 2)));
    }
    const size_t link = ifd + 2 + 12 * entries;
    return Has(link, 4) ? link : 0;
  }
  size_t Ifd0() const { return U32(4); }
  // The Exif sub-IFD's offset, 0 when IFD0 has none.
  size_t ExifIfd() const {
    size_t at = 0;
    ForEach(Ifd0(), [&](size_t entry, std::uint16_t tag, std::uint16_t type) {
      if (tag == kExifIfd && (type == kLong || type == 13)) at = U32(entry + 8);
    });
    return at == Ifd0() ? 0 : at;  // a loop back is no sub-IFD
  }

 private:
  std::uint8_t* data_;
  size_t size_;
  bool ok_ = false, big_ = false;
};

}  // namespace

int TiffOrientation(const std::uint8_t* tiff, size_t size) {
  const Tiff t(const_cast<std::uint8_t*>(tiff), size);
  if (!t.Ok()) return 1;
  int orientation = 1;
  t.ForEach(t.Ifd0(), [&](size_t entry, std::uint16_t tag, std::uint16_t type) {
    const std::uint32_t value = t.U16(entry + 8);
    if (tag == kOrientation && type == kShort && t.U32(entry + 4) == 1 && value >= 1 && value <= 8)
      orientation = static_cast<int>(value);
  });
  return orientation;
}

std::vector<std::uint8_t> UprightExif(std::vector<std::uint8_t> tiff) {
  Tiff t(tiff.data(), tiff.size());
  if (!t.Ok()) return tiff;
  const size_t link = t.ForEach(t.Ifd0(), [&](size_t entry, std::uint16_t tag, std::uint16_t type) {
    if (tag == kOrientation && type == kShort) t.Put16(entry + 8, 1);
  });
  if (link != 0) t.Put32(link, 0);
  return tiff;
}

std::vector<std::uint8_t> ExifOfSize(std::vector<std::uint8_t> tiff, int width, int height) {
  Tiff t(tiff.data(), tiff.size());
  if (!t.Ok() || t.ExifIfd() == 0) return tiff;
  t.ForEach(t.ExifIfd(), [&](size_t entry, std::uint16_t tag, std::uint16_t type) {
    if ((tag != kPixelX && tag != kPixelY) || (type != kShort && type != kLong) || t.U32(entry + 4) != 1) return;
    const auto value = static_cast<std::uint32_t>(tag == kPixelX ? width : height);
    // A SHORT that cannot hold the size becomes a LONG, in the same place.
    t.Put16(entry + 2, kLong);
    t.Put32(entry + 8, value);
  });
  return tiff;
}

ExifFacts ReadExifFacts(const std::vector<std::uint8_t>& tiff) {
  ExifFacts facts;
  const Tiff t(const_cast<std::uint8_t*>(tiff.data()), tiff.size());
  if (!t.Ok()) return facts;
  std::string make, model, date, original;
  const auto read = [&](size_t entry, std::uint16_t tag, std::uint16_t type) {
    if (type != kAscii) return;
    if (tag == kMake) make = t.Ascii(entry);
    if (tag == kModel) model = t.Ascii(entry);
    if (tag == kDateTime) date = t.Ascii(entry);
    if (tag == kDateTimeOriginal) original = t.Ascii(entry);
  };
  t.ForEach(t.Ifd0(), read);
  if (t.ExifIfd() != 0) t.ForEach(t.ExifIfd(), read);
  // Many cameras repeat the make at the model's start.
  facts.camera = model.rfind(make, 0) == 0 ? model : make.empty() ? model : model.empty() ? make : make + " " + model;
  facts.date = original.empty() ? date : original;
  facts.orientation = TiffOrientation(tiff.data(), tiff.size());
  return facts;
}

std::vector<std::uint8_t> TiffOfExifItem(const std::vector<std::uint8_t>& item) {
  if (item.size() <= 4) return {};
  const std::uint32_t offset = (std::uint32_t{item[0]} << 24) | (item[1] << 16) | (item[2] << 8) | item[3];
  if (offset >= item.size() - 4) return {};
  return std::vector<std::uint8_t>(item.begin() + 4 + offset, item.end());
}

}  // namespace imaging::codecs
