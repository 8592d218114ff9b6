/*
 * Reads, probes and writes GIF pictures by lending giflib a memory cursor for input and a ByteSink
 * for output. Reading walks the record stream in file order: ReadGif stops at the first image and
 * expands it onto the logical screen, while ProbeGif goes on through the records and only counts
 * them. Writing first reduces the bitmap to indices and a colour table in PaletteOf, then sends
 * screen, transparency, image and rows in the order the format needs. giflib reports failure by
 * return codes, which are turned into exceptions here.
 */
#include "imaging/codecs/gif_codec.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"

namespace imaging::codecs {
namespace {

[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(std::string(base::kGifImageNotValid)); }

// Blue is the lowest byte, so on a little-endian machine a pixel lies in memory as B, G, R, A, the
// order in which ReadGif stores its bytes.
constexpr ColorMasks kBgra{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

// A read cursor over the caller's bytes, which it does not own. ReadBytes keeps pos at or below
// size, so size - pos cannot wrap.
struct Input {
  const std::uint8_t* data;
  size_t size, pos;
};

// Hands giflib the next bytes and returns how many there were. A short count is how giflib learns
// that the data has ended: asked for 255 bytes with 10 left, this copies 10 and returns 10.
int ReadBytes(GifFileType* gif, GifByteType* out, int count) {
  auto* in = static_cast<Input*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), in->size - in->pos);
  std::memcpy(out, in->data + in->pos, n);
  in->pos += n;
  return static_cast<int>(n);
}

// Closes the giflib handle on every way out, exceptions included. Its users declare their Input
// before it, so the cursor giflib points at is destroyed after the handle.
struct Decoder {
  GifFileType* gif = nullptr;
  ~Decoder() {
    int error = 0;
    if (gif != nullptr) DGifCloseFile(gif, &error);
  }
};

}  // namespace

Probe ProbeGif(const std::uint8_t* data, size_t size) {
  if (size == 0) ThrowInvalid();
  Input in{data, size, 0};
  int error = 0;
  Decoder d;
  d.gif = DGifOpen(&in, ReadBytes, &error);
  if (d.gif == nullptr || d.gif->SWidth <= 0 || d.gif->SHeight <= 0) ThrowInvalid();
  Probe probe;
  probe.width = d.gif->SWidth;
  probe.height = d.gif->SHeight;
  probe.compression = "LZW, palette";
  probe.frames = 0;
  bool clear = false;
  // Frames counted by their descriptors; their codes are skipped, not expanded.
  for (;;) {
    GifRecordType record;
    // A giflib error ends the walk instead of throwing, so a truncated file still reports the
    // frames found up to there. Only a file without a single frame is refused, after the loop.
    if (DGifGetRecordType(d.gif, &record) == GIF_ERROR) break;
    if (record == TERMINATE_RECORD_TYPE) break;
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(d.gif) == GIF_ERROR) break;
      ++probe.frames;
      int code_size = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(d.gif, &code_size, &block) == GIF_ERROR) break;
      while (block != nullptr)
        if (DGifGetCodeNext(d.gif, &block) == GIF_ERROR) break;
      // A null block marks the regular end of the frame's data. One that is not null means the
      // inner loop stopped on an error, and the stream is no longer at a record boundary.
      if (block != nullptr) break;
    } else if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(d.gif, &code, &block) == GIF_ERROR) break;
      GraphicsControlBlock gcb;
      // giflib puts a block's length in its first byte and the content after it, hence block[0]
      // and block + 1.
      if (block != nullptr && code == GRAPHICS_EXT_FUNC_CODE && DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
        clear = clear || gcb.TransparentColor != NO_TRANSPARENT_COLOR;
      while (block != nullptr)
        if (DGifGetExtensionNext(d.gif, &block) == GIF_ERROR) break;
      if (block != nullptr) break;
    }
  }
  if (probe.frames == 0) ThrowInvalid();
  probe.channels = clear ? 4 : 3;
  return probe;
}

Bitmap ReadGif(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes) {
  if (size == 0) ThrowInvalid();
  Input in{data, size, 0};
  int error = 0;
  Decoder d;
  d.gif = DGifOpen(&in, ReadBytes, &error);
  if (d.gif == nullptr) ThrowInvalid();
  const int w = d.gif->SWidth, h = d.gif->SHeight;
  if (w <= 0 || h <= 0) ThrowInvalid();
  // Comes before the index buffer and the bitmap are allocated. It counts 32 bits a pixel because
  // whether the result needs alpha is known only once the frame has been described.
  CheckPictureSize(w, h, 32, max_pixel_bytes);
  // Up to the first frame: its graphic control block says which index is clear.
  int transparent = NO_TRANSPARENT_COLOR;
  // Ending before an image is an error here, unlike in ProbeGif. With several control blocks the
  // last one counts, even when it names no clear index.
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(d.gif, &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) ThrowInvalid();
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(d.gif, &code, &block) == GIF_ERROR) ThrowInvalid();
    while (block != nullptr) {
      GraphicsControlBlock gcb;
      if (code == GRAPHICS_EXT_FUNC_CODE && DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
        transparent = gcb.TransparentColor;
      if (DGifGetExtensionNext(d.gif, &block) == GIF_ERROR) ThrowInvalid();
      code = 0;  // only the extension's first block is its control block
    }
  }
  if (DGifGetImageDesc(d.gif) == GIF_ERROR) ThrowInvalid();
  const GifImageDesc& frame = d.gif->Image;
  // A frame's own colour table takes precedence over the screen's.
  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : d.gif->SColorMap;
  // The rows and columns written below are not checked again, so the frame must lie wholly on the
  // screen.
  if (map == nullptr || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 ||
      frame.Left + frame.Width > w || frame.Top + frame.Height > h)
    ThrowInvalid();
  std::vector<GifPixelType> indices(static_cast<size_t>(frame.Width) * static_cast<size_t>(frame.Height));
  // Interlaced frames come in four passes of rows.
  static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  // Rows arrive out of order when interlaced, so the indices are collected before any pixel is
  // set. For 10 rows the passes bring 0, 8; then 4; then 2, 6; then 1, 3, 5, 7, 9.
  for (int pass = 0; pass < (frame.Interlace ? 4 : 1); ++pass)
    for (int y = frame.Interlace ? kStart[pass] : 0; y < frame.Height; y += frame.Interlace ? kStep[pass] : 1)
      if (DGifGetLine(d.gif, indices.data() + static_cast<size_t>(y) * static_cast<size_t>(frame.Width), frame.Width) ==
          GIF_ERROR)
        ThrowInvalid();
  // On the screen: the frame's pixels; elsewhere and where clear, transparent.
  const bool alpha = transparent != NO_TRANSPARENT_COLOR || frame.Width != w || frame.Height != h;
  // Without alpha the frame covers the whole screen and has no clear index, so each pixel gets a
  // colour. With alpha the pixels that are not written must stay zero, which reads as transparent.
  Bitmap b = alpha ? Bitmap::Masked(w, h, 32, kBgra) : Bitmap::Zeroed(w, h);
  for (int y = 0; y < frame.Height; ++y) {
    std::uint8_t* out = b.RowData(frame.Top + y) + (alpha ? 4 : 3) * static_cast<size_t>(frame.Left);
    for (int x = 0; x < frame.Width; ++x, out += alpha ? 4 : 3) {
      const int index = indices[static_cast<size_t>(y) * static_cast<size_t>(frame.Width) + static_cast<size_t>(x)];
      if (index == transparent) continue;  // all zero: clear
      // An index past the end of the colour table becomes black, as a table may have fewer entries
      // than the codes can express.
      const GifColorType c = index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
      out[0] = c.Blue;
      out[1] = c.Green;
      out[2] = c.Red;
      if (alpha) out[3] = 255;
    }
  }
  b.NoteRawWrites();
  return b;
}

namespace {

// giflib is C code, so an exception from the sink must not unwind through it. Returning 0 makes
// giflib's call fail, and WriteGif then throws in its place.
int WriteBytes(GifFileType* gif, const GifByteType* bytes, int count) {
  try {
    static_cast<ByteSink*>(gif->UserData)->Write(bytes, static_cast<size_t>(count));
  } catch (...) {
    return 0;  // the writer's error is reported by giflib's failure, below
  }
  return count;
}

// Each index, and transparent when set, refers to a position in colors.
struct Palette {
  std::vector<GifColorType> colors;
  std::vector<std::uint8_t> indices;  // row by row
  int transparent = NO_TRANSPARENT_COLOR;
};

// The picture's own colours when it has 256 or fewer (the clear colour
// counting as one), else libimagequant's palette and dithered indices.
Palette PaletteOf(const Bitmap& b) {
  Palette p;
  const int w = b.Width(), h = b.Height();
  p.indices.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  const bool alpha = b.HasAlpha();
  std::map<TColor, std::uint8_t> seen;
  bool few = true;
  for (int y = 0; y < h && few; ++y)
    for (int x = 0; x < w; ++x) {
      const bool clear = alpha && b.AlphaAt(x, y) < 128;
      // Clear pixels share one key whatever colour lies beneath them, so together they use a
      // single palette entry.
      const TColor c = clear ? kInvalidColor : b.GetPixel(x, y);
      auto it = seen.find(c);
      if (it == seen.end()) {
        // The 257th distinct key ends the exact attempt; 255 colours and the clear one still fit.
        if (seen.size() == 256) {
          few = false;
          break;
        }
        // The size is taken before the insertion, so the first colour gets index 0 and the 256th
        // gets 255, the most a byte holds.
        it = seen.emplace(c, static_cast<std::uint8_t>(seen.size())).first;
        p.colors.push_back(clear ? GifColorType{0, 0, 0}
                                 : GifColorType{static_cast<GifByteType>(RedOf(c)), static_cast<GifByteType>(GreenOf(c)),
                                                static_cast<GifByteType>(BlueOf(c))});
        if (clear) p.transparent = it->second;
      }
      p.indices[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = it->second;
    }
  if (few) return p;
  std::vector<std::uint8_t> rgba(4 * static_cast<size_t>(w) * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TColor c = b.GetPixel(x, y);
      std::uint8_t* q = &rgba[4 * (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x))];
      const bool clear = alpha && b.AlphaAt(x, y) < 128;
      q[0] = static_cast<std::uint8_t>(RedOf(c));
      q[1] = static_cast<std::uint8_t>(GreenOf(c));
      q[2] = static_cast<std::uint8_t>(BlueOf(c));
      // GIF has no partial opacity, so alpha becomes all or nothing at the same threshold as
      // above: 127 is clear, 128 opaque.
      q[3] = clear ? 0 : 255;
    }
  std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
  if (!attr) base::ThrowOutOfMemory();
  // libimagequant keeps a pointer to these pixels instead of copying them, so rgba has to outlive
  // the image.
  std::unique_ptr<liq_image, void (*)(liq_image*)> image(liq_image_create_rgba(attr.get(), rgba.data(), w, h, 0),
                                                         liq_image_destroy);
  liq_result* raw = nullptr;
  if (!image || liq_image_quantize(image.get(), attr.get(), &raw) != LIQ_OK) base::ThrowOutOfMemory();
  std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw, liq_result_destroy);
  // Has to be set before the remapping, which is the step that dithers.
  liq_set_dithering_level(result.get(), 1.0f);
  if (liq_write_remapped_image(result.get(), image.get(), p.indices.data(), p.indices.size()) != LIQ_OK)
    base::ThrowOutOfMemory();
  // Read after the remapping, because that step makes the last refinements to the palette. The
  // pointer belongs to the result, so the entries are copied out.
  const liq_palette* palette = liq_get_palette(result.get());
  p.colors.clear();
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    p.colors.push_back({c.r, c.g, c.b});
    if (c.a < 128) p.transparent = static_cast<int>(i);
  }
  return p;
}

}  // namespace

// An empty picture writes nothing at all, not even a header. The limit of 65535 comes from the
// format's 16-bit width and height fields.
void WriteGif(const Bitmap& b, const Encoding&, ByteSink& sink) {
  if (b.Width() == 0 || b.Height() == 0) return;
  if (b.Width() > 65535 || b.Height() > 65535) throw EInvalidOperation(std::string(base::kGifTooLarge));
  Palette p = PaletteOf(b);
  // A colour table holds a power of two entries, at least two.
  int entries = 2;
  while (entries < static_cast<int>(p.colors.size())) entries *= 2;
  // Five colours are padded to eight and one to two; no pixel uses the added black entries.
  // GifMakeMapObject returns null for a count that is not a power of two.
  p.colors.resize(static_cast<size_t>(entries), GifColorType{0, 0, 0});
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(entries, p.colors.data()),
                                                                  GifFreeMapObject);
  if (!map) base::ThrowOutOfMemory();
  int error = 0;
  GifFileType* gif = EGifOpen(&sink, WriteBytes, &error);
  if (gif == nullptr) base::ThrowOutOfMemory();
  bool ok = EGifPutScreenDesc(gif, b.Width(), b.Height(), 8, 0, map.get()) != GIF_ERROR;
  // A control block applies to the image that follows it, so it has to precede the image
  // descriptor.
  if (ok && p.transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, p.transparent};
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&gcb, extension);
    EGifSetGifVersion(gif, true);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) != GIF_ERROR;
  }
  // No local colour table is given, so the frame uses the one written with the screen.
  ok = ok && EGifPutImageDesc(gif, 0, 0, b.Width(), b.Height(), false, nullptr) != GIF_ERROR;
  for (int y = 0; ok && y < b.Height(); ++y)
    ok = EGifPutLine(gif, p.indices.data() + static_cast<size_t>(y) * static_cast<size_t>(b.Width()), b.Width()) != GIF_ERROR;
  // The close stands first in the condition so that it runs even after an earlier failure. It also
  // writes the trailer, so its own failure counts as a failed write.
  if (EGifCloseFile(gif, &error) == GIF_ERROR || !ok) base::ThrowWriteFailed();
}

}  // namespace imaging::codecs
