/*
 * Decodes the fixed EMF and WMF headers field by field into plain structs. Signatures, types and
 * sizes are stored as found, and judging them is left to the caller; the placeable reader alone
 * also compares its checksum and records the outcome. Fields are read in file order, so every skip
 * is needed to keep the following offsets right.
 */
#include "imaging/codecs/metafile_format.h"

namespace imaging::codecs {
namespace {

RectL ReadRectL(ByteReader& r) {
  RectL rect;
  rect.left = r.I32();
  rect.top = r.I32();
  rect.right = r.I32();
  rect.bottom = r.I32();
  return rect;
}

SizeL ReadSizeL(ByteReader& r) {
  SizeL s;
  s.cx = r.I32();
  s.cy = r.I32();
  return s;
}

}  // namespace

EmfHeader ReadEmfHeader(const std::uint8_t* data, size_t size) {
  ByteReader r(data, size);
  EmfHeader h;
  // The record type in the first four bytes is passed over, so callers must test it themselves.
  r.Seek(4);
  h.size = r.U32();                // offset 4
  h.bounds = ReadRectL(r);         // offset 8
  h.frame = ReadRectL(r);          // offset 24
  h.signature = r.U32();           // offset 40
  r.Skip(4);                       // offset 44: version
  h.bytes = r.U32();               // offset 48
  r.Skip(4);                       // offset 52: records
  h.handles = r.U16();             // offset 56
  r.Skip(2);                       // offset 58: reserved
  h.description_chars = r.U32();   // offset 60
  h.description_offset = r.U32();  // offset 64
  r.Skip(4);                       // offset 68: palette entries
  h.device = ReadSizeL(r);         // offset 72
  h.millimeters = ReadSizeL(r);    // offset 80
  // The optional fields end where the description begins.
  const size_t fixed = h.description_chars != 0 && h.description_offset != 0 ? h.description_offset : h.size;
  // With a 108-byte record and a description at offset 88, fixed is 88: offset 100 then holds
  // text, and micrometers stays zero. The second test keeps the read inside the buffer.
  if (fixed >= ENHMETAHEADER_MICROMETRES_SIZE && size >= ENHMETAHEADER_MICROMETRES_SIZE) {
    r.Seek(100);
    h.micrometers = ReadSizeL(r);  // offset 100
  }
  return h;
}

PlaceableHeader ReadPlaceableHeader(const std::uint8_t* data, size_t size) {
  ByteReader r(data, size);
  const std::uint16_t checksum = PlaceableChecksum(r.Bytes(META_PLACEABLE_SIZE));
  r.Seek(0);
  PlaceableHeader h;
  h.key = r.U32();              // offset 0
  r.Skip(2);                    // offset 4: handle
  h.left = r.I16();             // offset 6
  h.top = r.I16();
  h.right = r.I16();
  h.bottom = r.I16();
  h.units_per_inch = r.U16();   // offset 14
  r.Skip(4);                    // offset 16: reserved
  h.checksum = r.U16();         // offset 20
  h.checksum_matches = h.checksum == checksum;
  return h;
}

std::uint16_t PlaceableChecksum(const std::uint8_t* header) {
  std::uint16_t checksum = 0;
  // Stops before the stored checksum at offset 20. The key alone contributes 0xCDD7 ^ 0x9AC6 =
  // 0x5711, so a header whose other words are zero must store 0x5711. The caller must supply 20
  // readable bytes.
  for (size_t i = 0; i < 20; i += 2) checksum ^= LoadLE16(header + i);
  return checksum;
}

MetaHeader ReadMetaHeader(const std::uint8_t* data, size_t size) {
  ByteReader r(data, size);
  MetaHeader h;
  h.type = r.U16();          // offset 0
  h.header_words = r.U16();  // offset 2
  h.version = r.U16();       // offset 4
  h.size_words = r.U32();    // offset 6
  h.objects = r.U16();       // offset 10
  h.max_record = r.U32();    // offset 12
  return h;
}

}  // namespace imaging::codecs
