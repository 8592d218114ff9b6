/*
 * Finds the layout of a HEIF file's tiled primary picture by walking the ISO box tree, without
 * touching coded pixels. PrimaryGrid splits the file into boxes and lets one helper per box kind
 * add its facts to a shared Meta, then joins them: primary item, its type, its first tile, that
 * tile's size and the grid's own data. The primary id must be known before ReadGridData runs,
 * since that function picks out the item by it. The boxes are views into the caller's buffer,
 * which must stay alive throughout.
 */
#include "imaging/codecs/heif_boxes.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "imaging/codecs/byte_reader.h"

namespace imaging::codecs {
namespace {

// A big-endian number of `bytes` bytes (0 to 8), as ISO boxes store them.
std::uint64_t Big(ByteReader& r, unsigned bytes) {
  const std::uint8_t* p = r.Bytes(bytes);
  // The bytes 01 2C give 300. With zero bytes the result is 0, which ReadGridData relies on for
  // fields the file declares as absent.
  std::uint64_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// A view that owns nothing. The type has no terminating zero, so it is compared as exactly four
// bytes.
struct Box {
  char type[4];
  // The box's content, after its header.
  const std::uint8_t* data;
  size_t size;
};

// The boxes one after another in [data, data + size).
std::vector<Box> BoxesIn(const std::uint8_t* data, size_t size) {
  std::vector<Box> boxes;
  ByteReader r(data, size);
  // Fewer than 8 bytes cannot hold a box header, so such a remainder is ignored.
  while (r.Remaining() >= 8) {
    const size_t start = r.Position();
    std::uint64_t box_size = Big(r, 4);
    Box box{};
    std::memcpy(box.type, r.Bytes(4), 4);
    // A size of 1 means that the real size follows the type as 64 bits, which makes the header 16
    // bytes long instead of 8.
    if (box_size == 1) box_size = Big(r, 8);
    if (box_size == 0) box_size = size - start;  // to the end
    const size_t header = r.Position() - start;
    // The stated size includes the header: 24 with a header of 8 leaves 16 bytes of content. A
    // size below the header would wrap in that subtraction, and one past the range would reach
    // outside the parent.
    if (box_size < header || box_size > size - start) ThrowStreamRead();
    box.data = data + r.Position();
    box.size = static_cast<size_t>(box_size) - header;
    r.Skip(box.size);
    boxes.push_back(box);
  }
  return boxes;
}

// Returns the first match, as a pointer into the vector, so the vector must outlive it.
const Box* Find(const std::vector<Box>& boxes, const char* type) {
  for (const Box& b : boxes)
    if (std::memcmp(b.type, type, 4) == 0) return &b;
  return nullptr;
}

// The meta box's facts the grid needs.
struct Meta {
  std::uint32_t primary = 0;
  std::map<std::uint32_t, std::uint32_t> type_of;      // item -> 4cc as a number
  std::map<std::uint32_t, std::uint32_t> first_tile;   // grid item -> its first 'dimg' item
  std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> size_of;  // item -> its ispe
  const std::uint8_t* grid_data = nullptr;              // the primary item's first extent
  size_t grid_size = 0;
};

// Packs the characters in the same order as Big reads them, so the results compare directly:
// "grid" is 0x67726964. The casts to unsigned bytes keep a negative char from spreading its sign
// bits.
constexpr std::uint32_t FourCc(const char* s) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint8_t(s[3]);
}

void ReadItemTypes(const Box& iinf, Meta& meta) {
  ByteReader r(iinf.data, iinf.size);
  const unsigned version = r.U8();
  r.Skip(3);
  r.Skip(version == 0 ? 2 : 4);  // entry count: the boxes themselves say
  for (const Box& infe : BoxesIn(iinf.data + r.Position(), r.Remaining())) {
    if (std::memcmp(infe.type, "infe", 4) != 0) continue;
    ByteReader e(infe.data, infe.size);
    const unsigned infe_version = e.U8();
    e.Skip(3);
    if (infe_version < 2) continue;  // no item type before version 2
    // Item ids take 16 bits in version 2 entries and 32 bits in later ones.
    const auto id = static_cast<std::uint32_t>(Big(e, infe_version == 2 ? 2 : 4));
    e.Skip(2);  // item_protection_index
    meta.type_of[id] = static_cast<std::uint32_t>(Big(e, 4));
  }
}

void ReadTiles(const Box& iref, Meta& meta) {
  ByteReader r(iref.data, iref.size);
  const unsigned id_bytes = r.U8() == 0 ? 2 : 4;
  r.Skip(3);
  // The 4 bytes passed over are the version and flags read above.
  for (const Box& ref : BoxesIn(iref.data + 4, iref.size - 4)) {
    if (std::memcmp(ref.type, "dimg", 4) != 0) continue;
    ByteReader d(ref.data, ref.size);
    const auto from = static_cast<std::uint32_t>(Big(d, id_bytes));
    // Only the first target is read, since one tile is enough to know the size of all. emplace
    // keeps the first reference should an item have several.
    if (Big(d, 2) > 0) meta.first_tile.emplace(from, static_cast<std::uint32_t>(Big(d, id_bytes)));
  }
}

// Sizes are stored indirectly: ipco lists the properties, and ipma gives each item the positions
// of its own in that list.
void ReadSizes(const Box& iprp, Meta& meta) {
  const std::vector<Box> children = BoxesIn(iprp.data, iprp.size);
  const Box* ipco = Find(children, "ipco");
  const Box* ipma = Find(children, "ipma");
  if (ipco == nullptr || ipma == nullptr) return;
  const std::vector<Box> properties = BoxesIn(ipco->data, ipco->size);
  ByteReader r(ipma->data, ipma->size);
  const unsigned version = r.U8();
  const bool wide_index = (Big(r, 3) & 1) != 0;
  const std::uint64_t entries = Big(r, 4);
  for (std::uint64_t i = 0; i < entries; ++i) {
    const auto id = static_cast<std::uint32_t>(Big(r, version < 1 ? 2 : 4));
    const unsigned count = r.U8();
    for (unsigned k = 0; k < count; ++k) {
      // The top bit is a flag and not part of the index, so it is masked off: the byte 0x83 means
      // property 3.
      const std::uint64_t index = wide_index ? Big(r, 2) & 0x7FFF : Big(r, 1) & 0x7F;
      // Indices count from 1 and 0 stands for no property, so property 3 is properties[2]. The
      // list must keep boxes of other types too, or the positions would shift.
      if (index == 0 || index > properties.size()) continue;
      const Box& property = properties[static_cast<size_t>(index - 1)];
      if (std::memcmp(property.type, "ispe", 4) != 0) continue;
      ByteReader p(property.data, property.size);
      p.Skip(4);
      const auto w = static_cast<std::uint32_t>(Big(p, 4));
      meta.size_of[id] = {w, static_cast<std::uint32_t>(Big(p, 4))};
    }
  }
}

// Where the primary item's data starts: its first extent, in the file or in
// the meta box's idat.
void ReadGridData(const Box& iloc, const Box* idat, const std::uint8_t* file, size_t file_size, Meta& meta) {
  ByteReader r(iloc.data, iloc.size);
  const unsigned version = r.U8();
  r.Skip(3);
  const unsigned sizes = r.U8(), more = r.U8();
  // Each byte packs two field widths: 0x48 means 4-byte offsets and 8-byte lengths.
  const unsigned offset_size = sizes >> 4, length_size = sizes & 15, base_size = more >> 4;
  const unsigned index_size = version == 1 || version == 2 ? (more & 15) : 0;
  // Four bits can say up to 15, but Big's result holds no more than 8 bytes.
  if (offset_size > 8 || length_size > 8 || base_size > 8 || index_size > 8) ThrowStreamRead();
  const std::uint64_t items = Big(r, version < 2 ? 2 : 4);
  for (std::uint64_t i = 0; i < items; ++i) {
    const auto id = static_cast<std::uint32_t>(Big(r, version < 2 ? 2 : 4));
    const unsigned method = version == 1 || version == 2 ? static_cast<unsigned>(Big(r, 2) & 15) : 0;
    r.Skip(2);  // data_reference_index
    const std::uint64_t base = Big(r, base_size);
    const std::uint64_t extents = Big(r, 2);
    for (std::uint64_t e = 0; e < extents; ++e) {
      Big(r, index_size);
      const std::uint64_t offset = Big(r, offset_size);
      const std::uint64_t length = Big(r, length_size);
      // The test comes after the reads because the entries have no length of their own: those of
      // other items must be read through to reach the next one.
      if (id != meta.primary || e > 0) continue;
      const std::uint8_t* from = method == 0 ? file : method == 1 && idat != nullptr ? idat->data : nullptr;
      const size_t room = method == 0 ? file_size : method == 1 && idat != nullptr ? idat->size : 0;
      // Written with subtractions because base + offset could overflow 64 bits. The first test
      // ensures that room - base does not wrap.
      if (from == nullptr || base > room || offset > room - base) continue;
      meta.grid_data = from + base + offset;
      // A length of 0 means up to the end. With room 1000, base 900 and offset 50, length 0 gives
      // 50 bytes and length 8 gives 8.
      meta.grid_size = static_cast<size_t>(std::min<std::uint64_t>(room - base - offset, length == 0 ? room : length));
    }
  }
}

}  // namespace

std::optional<HeifGridLayout> PrimaryGrid(const std::uint8_t* data, size_t size) {
  const std::vector<Box> top = BoxesIn(data, size);
  const Box* meta_box = Find(top, "meta");
  // meta starts with 4 bytes of version and flags, and its child boxes follow them.
  if (meta_box == nullptr || meta_box->size < 4) return std::nullopt;
  const std::vector<Box> boxes = BoxesIn(meta_box->data + 4, meta_box->size - 4);
  Meta meta;
  const Box* pitm = Find(boxes, "pitm");
  const Box* iinf = Find(boxes, "iinf");
  const Box* iloc = Find(boxes, "iloc");
  if (pitm == nullptr || iinf == nullptr || iloc == nullptr) return std::nullopt;
  ByteReader p(pitm->data, pitm->size);
  const unsigned pitm_version = p.U8();
  p.Skip(3);
  meta.primary = static_cast<std::uint32_t>(Big(p, pitm_version == 0 ? 2 : 4));
  ReadItemTypes(*iinf, meta);
  // A primary item without a listed type gets 0 here, which differs from "grid". Returning now
  // keeps faults in the boxes read below from failing a picture that is no grid.
  if (meta.type_of[meta.primary] != FourCc("grid")) return std::nullopt;
  if (const Box* iref = Find(boxes, "iref")) ReadTiles(*iref, meta);
  if (const Box* iprp = Find(boxes, "iprp")) ReadSizes(*iprp, meta);
  ReadGridData(*iloc, Find(boxes, "idat"), data, size, meta);
  if (meta.grid_data == nullptr) ThrowStreamRead();
  ByteReader g(meta.grid_data, meta.grid_size);
  g.Skip(1);  // version
  // The lowest flag bit selects 32-bit instead of 16-bit picture sides.
  const bool wide = (g.U8() & 1) != 0;
  HeifGridLayout grid;
  // Rows and columns are stored less one, so a byte of 7 means 8 and the range is 1 to 256.
  grid.rows = g.U8() + 1u;
  grid.columns = g.U8() + 1u;
  grid.width = static_cast<std::uint32_t>(Big(g, wide ? 4 : 2));
  grid.height = static_cast<std::uint32_t>(Big(g, wide ? 4 : 2));
  // Without a tile reference or a size for that tile, the tile sides stay 0, and TilesCoverGrid
  // then answers false.
  if (const auto tile = meta.first_tile.find(meta.primary); tile != meta.first_tile.end()) {
    if (const auto s = meta.size_of.find(tile->second); s != meta.size_of.end()) {
      grid.tile_width = s->second.first;
      grid.tile_height = s->second.second;
    }
  }
  return grid;
}

bool TilesCoverGrid(const HeifGridLayout& g) {
  // For a side of 4032 and tiles of 512, 8 tiles fit: 4096 reaches it and 3584 does not. With 9,
  // the first 8 already suffice, so the answer is false. The 64-bit parameters keep the products
  // from overflowing, and a count of 0 fails before count - 1 is evaluated.
  const auto covers = [](std::uint64_t count, std::uint64_t tile, std::uint64_t side) {
    return side > 0 && tile > 0 && count * tile >= side && (count - 1) * tile < side;
  };
  return covers(g.columns, g.tile_width, g.width) && covers(g.rows, g.tile_height, g.height);
}

}  // namespace imaging::codecs
