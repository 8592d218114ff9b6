#include "imaging/codecs/metafile_reader.h"

#include <algorithm>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/byte_reader.h"

namespace imaging::codecs {
namespace {

[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(std::string(base::kMetafileNotValid)); }

// n * 96 / per_inch rounded half up, as MulDiv does; negative spans count as 0.
int ToPixels(std::int64_t n, std::int64_t per_inch) {
  if (n <= 0 || per_inch <= 0) return 0;
  const std::int64_t v = (n * 96 * 2 + per_inch) / (2 * per_inch);
  return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(v);
}

bool LooksEnhanced(const std::uint8_t* data, size_t size) {
  if (size <= 100) return false;
  ByteReader r(data, size);
  if (r.U32() != EMR_HEADER) return false;
  r.Seek(40);
  return r.U32() == ENHMETA_SIGNATURE;
}

Metafile ReadEnhanced(const FileBytes& file) {
  ByteReader r(file->data(), file->size());
  r.Seek(4);
  const std::uint32_t header_size = r.U32();   // offset 4
  r.Seek(24);
  const std::int32_t frame_left = r.I32();     // offset 24: rclFrame, 0.01 mm
  const std::int32_t frame_top = r.I32();
  const std::int32_t frame_right = r.I32();
  const std::int32_t frame_bottom = r.I32();
  r.Seek(48);
  const std::uint32_t n_bytes = r.U32();       // offset 48: the file's size
  if (n_bytes > file->size()) ThrowStreamRead();
  if (header_size < 88 || header_size > n_bytes) ThrowInvalid();

  // Every record: at least 8 bytes, a multiple of 4, inside the file, the last EOF.
  size_t pos = 0;
  for (;;) {
    if (n_bytes - pos < 8) ThrowInvalid();
    r.Seek(pos);
    const std::uint32_t type = r.U32();
    const std::uint32_t size = r.U32();
    if (size < 8 || size % 4 != 0 || size > n_bytes - pos) ThrowInvalid();
    if (pos == 0 && type != EMR_HEADER) ThrowInvalid();
    if (type == EMR_EOF) break;
    pos += size;
  }
  Metafile m;
  m.file = file;
  m.enhanced = true;
  m.width = ToPixels(static_cast<std::int64_t>(frame_right) - frame_left, 2540);
  m.height = ToPixels(static_cast<std::int64_t>(frame_bottom) - frame_top, 2540);
  return m;
}

Metafile ReadPlaceable(const FileBytes& file) {
  const std::uint8_t* data = file->data();
  const size_t size = file->size();
  if (size < 4) ThrowInvalid();
  ByteReader r(data, size);
  if (r.U32() != META_PLACEABLE_KEY) ThrowInvalid();
  r.Seek(0);
  const std::uint8_t* header = r.Bytes(META_PLACEABLE_SIZE);
  std::uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<std::uint16_t>(header[i] | (header[i + 1] << 8));
  ByteReader h(header, META_PLACEABLE_SIZE);
  h.Seek(6);
  const std::int16_t left = h.I16();     // offset 6: bounding box in metafile units
  const std::int16_t top = h.I16();
  const std::int16_t right = h.I16();
  const std::int16_t bottom = h.I16();
  const std::uint16_t inch = h.U16();    // offset 14: metafile units per inch
  h.Seek(20);
  if (h.U16() != checksum) ThrowInvalid();  // offset 20

  // METAHEADER, then records of (size in 16-bit words, function) up to META_EOF.
  r.Seek(META_PLACEABLE_SIZE);
  const std::uint16_t type = r.U16();
  const std::uint16_t header_words = r.U16();
  r.U16();  // version
  const std::uint32_t total_words = r.U32();
  if ((type != 1 && type != 2) || header_words != 9) ThrowInvalid();
  // Some writers count the placeable header in the size, so the stated size is
  // held against the whole file and the records against what is there.
  if (total_words > size / 2) ThrowStreamRead();
  const size_t end = std::min(size, META_PLACEABLE_SIZE + static_cast<size_t>(total_words) * 2);
  size_t pos = META_PLACEABLE_SIZE + METAHEADER_SIZE;
  for (;;) {
    if (end < pos || end - pos < 6) ThrowInvalid();
    r.Seek(pos);
    const std::uint32_t words = r.U32();
    const std::uint16_t function = r.U16();
    if (words < 3 || words > (end - pos) / 2) ThrowInvalid();
    if (function == 0) break;  // META_EOF
    pos += static_cast<size_t>(words) * 2;
  }
  Metafile m;
  m.file = file;
  m.enhanced = false;
  m.width = ToPixels(static_cast<std::int64_t>(right) - left, inch);
  m.height = ToPixels(static_cast<std::int64_t>(bottom) - top, inch);
  return m;
}

}  // namespace

Metafile ReadMetafile(const FileBytes& file) {
  if (LooksEnhanced(file->data(), file->size())) return ReadEnhanced(file);
  return ReadPlaceable(file);
}

}  // namespace imaging::codecs
