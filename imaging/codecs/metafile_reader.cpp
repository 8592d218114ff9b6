/*
 * Recognises EMF and placeable WMF files, checks their headers and record chains, and works out
 * the picture size at 96 pixels per inch without playing any record. ReadMetafile tries the
 * enhanced signature first and sends everything else to the placeable path, which refuses data
 * lacking its key. The size check needs only the head of a file, and the EMF+ scan is a separate
 * walk over the records.
 */
#include "imaging/codecs/metafile_reader.h"

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/byte_reader.h"
#include "imaging/codecs/file_size_check.h"
#include "imaging/codecs/metafile_records.h"

namespace imaging::codecs {
namespace {

[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(std::string(base::kMetafileNotValid)); }

// n * 96 / per_inch rounded half up, as MulDiv does; negative spans count as 0.
int ToPixels(std::int64_t n, std::int64_t per_inch) {
  if (n <= 0 || per_inch <= 0) return 0;
  // Doubling both sides adds the half in integers: n = 100 at 2540 per inch is (19200 + 2540) /
  // 5080 = 4, from 3.78.
  const std::int64_t v = (n * 96 * 2 + per_inch) / (2 * per_inch);
  return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
}

bool LooksEnhanced(const std::uint8_t* data, size_t size) {
  // The bound covers the reads at 0 and 40 here as well as the 88 common header bytes read
  // afterwards.
  if (size <= 100) return false;
  ByteReader r(data, size);
  if (r.U32() != EMR_HEADER) return false;
  r.Seek(40);
  return r.U32() == ENHMETA_SIGNATURE;
}

Metafile ReadEnhanced(const FileBytes& file) {
  const EmfHeader h = ReadEmfHeader(file->data(), file->size());
  const std::uint32_t n_bytes = h.bytes;
  // A stated size beyond the data is reported as a read failure, not as an invalid picture. Bytes
  // after the stated size are tolerated and left out of the walk.
  if (n_bytes > file->size()) ThrowStreamRead();
  if (h.size < ENHMETAHEADER_MIN_SIZE || h.size > n_bytes) ThrowInvalid();
  // Every record: at least 8 bytes, a multiple of 4, inside the file; the first
  // the header, the last EOF.
  bool first = true;
  const WalkEnd end = WalkEmfRecords(file->data(), n_bytes, [&](const MetaRecord& rec) {
    if (rec.size % 4 != 0 || (first && rec.type != EMR_HEADER)) ThrowInvalid();
    first = false;
  });
  // Running out of records without meeting the end record is refused too.
  if (end != WalkEnd::kEndRecord) ThrowInvalid();
  Metafile m;
  m.file = file;
  m.enhanced = true;
  // Widened before subtracting, since two 32-bit edges can differ by more than 32 bits hold. The
  // frame is in 0.01 mm, hence 2540 per inch: 21000 becomes 794 pixels. A reversed frame gives 0,
  // not an error.
  m.width = ToPixels(static_cast<std::int64_t>(h.frame.right) - h.frame.left, 2540);
  m.height = ToPixels(static_cast<std::int64_t>(h.frame.bottom) - h.frame.top, 2540);
  return m;
}

Metafile ReadPlaceable(const FileBytes& file) {
  const std::uint8_t* data = file->data();
  const size_t size = file->size();
  if (size < 4 || LoadLE32(data) != META_PLACEABLE_KEY) ThrowInvalid();
  const PlaceableHeader box = ReadPlaceableHeader(data, size);
  if (!box.checksum_matches) ThrowInvalid();

  // METAHEADER, then records of (size in 16-bit words, function) up to META_EOF.
  const MetaHeader h = ReadMetaHeader(data + META_PLACEABLE_SIZE, size - META_PLACEABLE_SIZE);
  const std::uint32_t total_words = h.size_words;
  if ((h.type != 1 && h.type != 2) || h.header_words != 9) ThrowInvalid();
  // Some writers count the placeable header in the size, so the stated size is
  // held against the whole file and the records against what is there.
  if (total_words > size / 2) ThrowStreamRead();
  // In a 222-byte file, 100 words end at 22 + 200 = 222. A writer that counts the placeable header
  // states 111, which would give 244 and is cut back to 222.
  const size_t end = std::min(size, META_PLACEABLE_SIZE + static_cast<size_t>(total_words) * 2);
  if (WalkWmfRecords(data, META_PLACEABLE_SIZE + METAHEADER_SIZE, end, [](const MetaRecord&) {}) !=
      WalkEnd::kEndRecord)
    ThrowInvalid();
  Metafile m;
  m.file = file;
  m.enhanced = false;
  // Zero units per inch gives a width and height of 0 and does not reject the file.
  m.width = ToPixels(static_cast<std::int64_t>(box.right) - box.left, box.units_per_inch);
  m.height = ToPixels(static_cast<std::int64_t>(box.bottom) - box.top, box.units_per_inch);
  return m;
}

// True for records that paint by themselves. State, clipping, object and path bracket records, and
// comments, fall to the default.
bool IsDrawingEmfRecord(std::uint32_t type) {
  switch (type) {
    case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
    case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_SETPIXELV: case EMR_ANGLEARC: case EMR_ELLIPSE:
    case EMR_RECTANGLE: case EMR_ROUNDRECT: case EMR_ARC: case EMR_CHORD: case EMR_PIE: case EMR_EXTFLOODFILL:
    case EMR_LINETO: case EMR_ARCTO: case EMR_POLYDRAW: case EMR_FILLPATH: case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH: case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN:
    case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_PLGBLT: case EMR_SETDIBITSTODEVICE:
    case EMR_STRETCHDIBITS: case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: case EMR_POLYBEZIER16: case EMR_POLYGON16:
    case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16: case EMR_POLYDRAW16: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: case EMR_GRADIENTFILL:
    case 96: case 97: case 108:  // EMR_POLYTEXTOUTA, EMR_POLYTEXTOUTW, EMR_SMALLTEXTOUT
      return true;
    default: return false;
  }
}

}  // namespace

void CheckMetafileFileSize(const std::uint8_t* head, size_t head_size, std::uint64_t file_size) {
  std::uint64_t largest = 0;
  if (LooksEnhanced(head, head_size)) {
    largest = ReadEmfHeader(head, head_size).bytes;
  } else {
    if (head_size < 4 || LoadLE32(head) != META_PLACEABLE_KEY) ThrowInvalid();
    // The sum is 64-bit so that a huge word count cannot wrap. 100 words allow 22 + 200 = 222
    // bytes.
    largest = META_PLACEABLE_SIZE + 2 * std::uint64_t{ReadMetaHeader(head + META_PLACEABLE_SIZE,
                                                                    head_size - META_PLACEABLE_SIZE).size_words};
  }
  if (LargerThanHeadersAllow(file_size, largest)) ThrowInvalid();
}

// Looks at the leading bytes only, so ReadMetafile can still throw for data accepted here.
bool IsMetafile(const std::uint8_t* data, size_t size) {
  return LooksEnhanced(data, size) || (size >= 4 && LoadLE32(data) == META_PLACEABLE_KEY);
}

Metafile ReadMetafile(const FileBytes& file) {
  if (LooksEnhanced(file->data(), file->size())) return ReadEnhanced(file);
  return ReadPlaceable(file);
}



EmfPlusContent ScanEmfPlus(const std::uint8_t* file, size_t size) {
  EmfPlusContent content;
  // Outlives the callback because the plain records drawn for EMF+ follow the comment that holds
  // EmfPlusGetDC.
  bool handed = false;
  WalkEmfRecords(file, size, [&](const MetaRecord& r) {
    bool plus = false;
    WalkEmfPlusRecords(r, [&](const PlusRecord& p) {
      plus = true;
      if (p.type == EmfPlusHeader) content.has_emf_plus = true;
      // The latest EMF+ record decides: after EmfPlusGetDC, a following EMR_LINETO belongs to the
      // EMF+ picture and is not counted. Once another EMF+ record such as EmfPlusFillRects
      // arrives, later plain drawing counts again.
      handed = p.type == EmfPlusGetDC;
    });
    if (!plus && !handed && IsDrawingEmfRecord(r.type)) content.emf_draws = true;
  });
  return content;
}

}  // namespace imaging::codecs
