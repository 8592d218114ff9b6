#include "imaging/codecs/exif.h"

#include <algorithm>
#include <functional>

namespace imaging::codecs {
namespace {

constexpr std::uint16_t kOrientation = 0x0112, kMake = 0x010F, kModel = 0x0110, kDateTime = 0x0132;
constexpr std::uint16_t kExifIfd = 0x8769, kDateTimeOriginal = 0x9003, kPixelX = 0xA002, kPixelY = 0xA003;
constexpr std::uint16_t kXResolution = 0x011A, kYResolution = 0x011B, kResolutionUnit = 0x0128;
constexpr std::uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5;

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

Resolution ExifResolution(const std::vector<std::uint8_t>& tiff) {
  const Tiff t(const_cast<std::uint8_t*>(tiff.data()), tiff.size());
  if (!t.Ok()) return {};
  double x = 0, y = 0;
  std::uint32_t unit = 2;  // inches, where the block does not say
  t.ForEach(t.Ifd0(), [&](size_t entry, std::uint16_t tag, std::uint16_t type) {
    if (t.U32(entry + 4) != 1) return;
    if ((tag == kXResolution || tag == kYResolution) && type == kRational) {
      const size_t at = t.U32(entry + 8);
      const std::uint32_t denominator = t.U32(at + 4);
      if (!t.Has(at, 8) || denominator == 0) return;
      (tag == kXResolution ? x : y) = static_cast<double>(t.U32(at)) / denominator;
    } else if (tag == kResolutionUnit && type == kShort) {
      unit = t.U16(entry + 8);
    }
  });
  if (unit != 2 && unit != 3) return {};
  return {x, y, unit == 2 ? Resolution::Unit::kInch : Resolution::Unit::kCentimetre};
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

namespace {

constexpr std::uint16_t kGpsIfd = 0x8825, kInteropIfd = 0xA005;

// Bytes a value of each TIFF type takes; 0 for a type not known.
size_t TypeBytes(std::uint16_t type) {
  static constexpr std::uint8_t kBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  return type < sizeof kBytes ? kBytes[type] : 0;
}

// One directory's entries gathered from a file: each with its four value
// bytes as they stand, or the bytes its offset points at.
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count;
  std::vector<std::uint8_t> value;  // more than four bytes, else empty
  std::uint8_t inline_value[4];
};

std::vector<Entry> Gather(const Tiff& t, const std::uint8_t* file, size_t ifd, bool (*keep)(std::uint16_t),
                          size_t& budget) {
  std::vector<Entry> entries;
  t.ForEach(ifd, [&](size_t at, std::uint16_t tag, std::uint16_t type) {
    if (!keep(tag) || TypeBytes(type) == 0) return;
    Entry e{tag, type, t.U32(at + 4), {}, {}};
    const std::uint64_t bytes = std::uint64_t{e.count} * TypeBytes(type);
    if (bytes > budget) return;
    std::copy(file + at + 8, file + at + 12, e.inline_value);
    if (bytes > 4) {
      const size_t from = t.U32(at + 8);
      if (!t.Has(from, static_cast<size_t>(bytes))) return;
      e.value.assign(file + from, file + from + bytes);
    }
    budget -= static_cast<size_t>(bytes);
    entries.push_back(std::move(e));
  });
  return entries;
}

bool DescribesThePicture(std::uint16_t tag) {
  switch (tag) {
    case 0x010E: case kMake: case kModel: case kOrientation: case 0x0131: case kDateTime: case 0x013B:
    case 0x8298: case kExifIfd: case kGpsIfd:
      return true;
    default:
      return false;
  }
}
// A sub-IFD's entries but those that point at other directories: copied as
// plain values they would point outside the new block (one the source made
// point at itself, say), and nothing here lays out what they point at.
bool AnyButPointers(std::uint16_t tag) {
  return tag != kInteropIfd && tag != kExifIfd && tag != kGpsIfd && tag != 0x014A /* SubIFDs */ &&
         tag != 0x0201 /* JPEGInterchangeFormat */;
}

// Lays `entries` out as the directory at `at` of `out`, their longer values
// after it; returns where the next thing may go. `links` gets where each
// sub-IFD pointer's value sits.
size_t LayOut(std::vector<Entry>& entries, std::vector<std::uint8_t>& out, size_t at,
              std::vector<std::pair<std::uint16_t, size_t>>& links) {
  size_t data = at + 2 + 12 * entries.size() + 4;
  size_t end = data;
  for (const Entry& e : entries) end += e.value.size() + (e.value.size() & 1);
  out.resize(end);
  Tiff t(out.data(), out.size());
  t.Put16(at, static_cast<std::uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    const size_t entry = at + 2 + 12 * i;
    t.Put16(entry, e.tag);
    t.Put16(entry + 2, e.type);
    t.Put32(entry + 4, e.count);
    if (e.value.empty()) {
      std::copy(e.inline_value, e.inline_value + 4, out.begin() + static_cast<std::ptrdiff_t>(entry + 8));
    } else {
      t.Put32(entry + 8, static_cast<std::uint32_t>(data));
      std::copy(e.value.begin(), e.value.end(), out.begin() + static_cast<std::ptrdiff_t>(data));
      data += e.value.size() + (e.value.size() & 1);  // values start on even bytes
    }
    if (e.tag == kExifIfd || e.tag == kGpsIfd) links.emplace_back(e.tag, entry + 8);
  }
  t.Put32(at + 2 + 12 * entries.size(), 0);
  return end;
}

// The Exif and GPS sub-IFDs of the TIFF structure `t` (over `data`), each
// empty when it has none or its pointer loops back to IFD0.
struct SubIfds {
  std::vector<Entry> exif, gps;
};
SubIfds GatherSubIfds(const Tiff& t, const std::uint8_t* data, size_t& budget) {
  size_t exif_ifd = 0, gps_ifd = 0;
  t.ForEach(t.Ifd0(), [&](size_t entry, std::uint16_t tag, std::uint16_t type) {
    if (type != kLong && type != 13) return;
    if (tag == kExifIfd) exif_ifd = t.U32(entry + 8);
    if (tag == kGpsIfd) gps_ifd = t.U32(entry + 8);
  });
  SubIfds subs;
  if (exif_ifd != 0 && exif_ifd != t.Ifd0()) subs.exif = Gather(t, data, exif_ifd, AnyButPointers, budget);
  if (gps_ifd != 0 && gps_ifd != t.Ifd0()) subs.gps = Gather(t, data, gps_ifd, AnyButPointers, budget);
  return subs;
}

// Lays out `ifd0` (its sub-IFD pointers kept only where the sub-IFD has
// entries) at the end of `out`, then the sub-IFDs, and points the header at
// the new IFD0.
void AppendDirectories(std::vector<Entry> ifd0, SubIfds& subs, std::vector<std::uint8_t>& out) {
  ifd0.erase(std::remove_if(ifd0.begin(), ifd0.end(),
                            [&](const Entry& e) {
                              return (e.tag == kExifIfd && subs.exif.empty()) || (e.tag == kGpsIfd && subs.gps.empty());
                            }),
             ifd0.end());
  if (out.size() & 1) out.push_back(0);  // directories start on even bytes
  std::vector<std::pair<std::uint16_t, size_t>> links;
  const size_t first = out.size();
  size_t end = LayOut(ifd0, out, first, links);
  Tiff(out.data(), out.size()).Put32(4, static_cast<std::uint32_t>(first));
  for (auto& [tag, sub] : {std::pair<std::uint16_t, std::vector<Entry>*>{kExifIfd, &subs.exif}, {kGpsIfd, &subs.gps}}) {
    if (sub->empty()) continue;
    std::vector<std::pair<std::uint16_t, size_t>> unused;
    const size_t at = end;
    end = LayOut(*sub, out, at, unused);
    for (const auto& [link_tag, link_at] : links)
      if (link_tag == tag) Tiff(out.data(), out.size()).Put32(link_at, static_cast<std::uint32_t>(at));
  }
}

bool IsCamera(std::uint16_t tag) { return tag == kMake || tag == kModel; }

}  // namespace

std::vector<std::uint8_t> ExifOfTiffFile(const std::uint8_t* file, size_t size) {
  const Tiff t(const_cast<std::uint8_t*>(file), size);
  if (!t.Ok()) return {};  // BigTIFF's 43 fails here too
  size_t budget = kMostExifBytes;
  SubIfds subs = GatherSubIfds(t, file, budget);
  std::vector<Entry> ifd0 = Gather(t, file, t.Ifd0(), DescribesThePicture, budget);
  // A camera's file; the date and software every writer sets are not EXIF enough.
  if (subs.exif.empty() && subs.gps.empty() && std::none_of(ifd0.begin(), ifd0.end(), [](const Entry& e) {
        return IsCamera(e.tag);
      }))
    return {};
  std::vector<std::uint8_t> out(file, file + 8);  // the byte order and 42
  AppendDirectories(std::move(ifd0), subs, out);
  return out;
}

void AddExifToTiff(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& exif) {
  const Tiff block(const_cast<std::uint8_t*>(exif.data()), exif.size());
  const Tiff t(file.data(), file.size());
  if (!block.Ok() || !t.Ok() || exif[0] != file[0]) return;
  size_t budget = kMostExifBytes;
  SubIfds subs = GatherSubIfds(block, exif.data(), budget);
  // The file's own entries as they stand, their values where they are.
  std::vector<Entry> ifd0;
  t.ForEach(t.Ifd0(), [&](size_t at, std::uint16_t tag, std::uint16_t type) {
    Entry e{tag, type, t.U32(at + 4), {}, {}};
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.begin() + static_cast<std::ptrdiff_t>(at + 12),
              e.inline_value);
    ifd0.push_back(std::move(e));
  });
  for (Entry& e : Gather(block, exif.data(), block.Ifd0(), DescribesThePicture, budget)) {
    const bool present = std::any_of(ifd0.begin(), ifd0.end(), [&](const Entry& f) { return f.tag == e.tag; });
    // The pixels are upright: the file's orientation is its default.
    if (!present && e.tag != kOrientation) ifd0.push_back(std::move(e));
  }
  std::stable_sort(ifd0.begin(), ifd0.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  AppendDirectories(std::move(ifd0), subs, file);
}

}  // namespace imaging::codecs
