/*
 * Decodes WebP bytes into a Bitmap, encodes a Bitmap as WebP, and answers questions about a file
 * from its headers. The probe and the reader both begin with WebPGetFeatures for size, alpha and
 * format, then open a demuxer over the same bytes for metadata and frames. The reader checks the
 * pixel limit before allocating, decodes straight into the bitmap's rows and applies the EXIF
 * orientation last. The writer gives libwebp BGR or BGRA rows, converting other layouts first, and
 * adds a muxing step when there is a profile, EXIF or XMP to store.
 */
#include "imaging/codecs/webp_codec.h"

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/exif.h"
#include "imaging/codecs/orientation.h"

namespace imaging::codecs {
namespace {

[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(std::string(base::kWebpImageNotValid)); }

// Red, green, blue and alpha masks of a 32-bit pixel. On a little-endian machine they put the
// bytes in memory as B, G, R, A, the order of libwebp's BGRA calls, so rows pass between the two
// without swapping.
constexpr ColorMasks kBgra{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

struct DemuxFree {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct MuxFree {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

// Returns the first chunk of that name, or an empty vector when the file has none. The bytes are
// copied because the iterator is released before returning.
std::vector<std::uint8_t> Chunk(const WebPDemuxer* demux, const char* fourcc) {
  WebPChunkIterator it;
  if (!WebPDemuxGetChunk(demux, fourcc, 1, &it)) return {};
  std::vector<std::uint8_t> out(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return out;
}

std::shared_ptr<const Metadata> ReadMetadata(const WebPDemuxer* demux) {
  auto m = std::make_shared<Metadata>();
  m->icc = Chunk(demux, "ICCP");
  m->exif = Chunk(demux, "EXIF");
  // Some writers keep JPEG's "Exif\0\0" before the TIFF header.
  if (m->exif.size() > 6 && std::memcmp(m->exif.data(), "Exif\0\0", 6) == 0) m->exif.erase(m->exif.begin(), m->exif.begin() + 6);
  const std::vector<std::uint8_t> xmp = Chunk(demux, "XMP ");
  m->xmp.assign(xmp.begin(), xmp.end());
  // Null stands for "carried none", so callers test the pointer and need not look for an object
  // with nothing in it.
  if (m->Empty()) return nullptr;
  return m;
}

}  // namespace

Probe ProbeWebp(const std::uint8_t* data, size_t size) {
  if (size == 0) ThrowInvalid();
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0)
    ThrowInvalid();
  // WebPData is only a pointer and a length, so the caller's bytes must stay in place while the
  // demuxer is in use.
  const WebPData whole{data, size};
  std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&whole));
  if (!demux) ThrowInvalid();
  Probe probe;
  probe.facts.metadata = ReadMetadata(demux.get());
  const auto* exif = probe.facts.metadata ? &probe.facts.metadata->exif : nullptr;
  // Without EXIF the picture counts as upright, orientation 1. ReadMetadata has already cut off
  // any "Exif" prefix, so the TIFF header comes first here.
  probe.facts.stored_orientation = exif == nullptr || exif->empty() ? 1 : TiffOrientation(exif->data(), exif->size());
  // Orientations 5 to 8 lay the picture on its side, so the sides are swapped to match what
  // ReadWebp returns: 400 x 300 stored with orientation 6 is reported as 300 x 400.
  const bool side = probe.facts.stored_orientation >= 5;
  probe.width = side ? features.height : features.width;
  probe.height = side ? features.width : features.height;
  probe.channels = features.has_alpha ? 4 : 3;
  // Format 1 is lossy and 2 lossless; 0 is undefined or mixed, as for an animation, and does not
  // set the lossy fact below.
  probe.compression = features.format == 1 ? "lossy" : features.format == 2 ? "lossless" : "lossy and lossless";
  probe.frames = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT));
  probe.facts.lossy = features.format == 1;
  return probe;
}

Bitmap ReadWebp(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes) {
  if (size == 0) ThrowInvalid();
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK || features.width <= 0 || features.height <= 0)
    ThrowInvalid();
  // Comes before the bitmap is allocated, so a huge size in the headers costs no memory. It counts
  // 32 bits a pixel even for a picture that will be held in 24.
  CheckPictureSize(features.width, features.height, 32, max_pixel_bytes);
  const WebPData whole{data, size};
  std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&whole));
  if (!demux) ThrowInvalid();
  const bool alpha = features.has_alpha != 0;
  // An animation gets an alpha channel even if has_alpha is unset, because its first frame may
  // leave part of the canvas uncovered.
  Bitmap b = alpha || features.has_animation ? Bitmap::Masked(features.width, features.height, 32, kBgra)
                                             : Bitmap::Zeroed(features.width, features.height);
  if (features.has_animation) {
    // The first frame on the animation's canvas, transparent elsewhere (over
    // a transparent canvas, blending keeps the frame's own pixels), decoded
    // straight into its place.
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) ThrowInvalid();
    // Made only after WebPDemuxGetFrame succeeded. It is declared after the demuxer and so
    // destroyed before it, on the throwing paths too.
    const std::unique_ptr<WebPIterator, void (*)(WebPIterator*)> released(&frame, WebPDemuxReleaseIterator);
    // The frame must lie wholly on the canvas, since the decoder writes through a raw pointer.
    // Subtracting the frame's size from the canvas avoids the overflow that adding offset and size
    // could cause.
    if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
        frame.x_offset > features.width - frame.width || frame.y_offset > features.height - frame.height)
      ThrowInvalid();
    std::uint8_t* at = b.RowData(frame.y_offset) + 4 * static_cast<size_t>(frame.x_offset);
    // The last row counts only its own pixels, not a full stride. On a canvas 100 wide (stride
    // 400) a 10 x 5 frame has 4 * 400 + 40 = 1640 bytes, so a frame in the bottom right corner
    // stays inside the buffer.
    const size_t room = b.Stride() * static_cast<size_t>(frame.height - 1) + 4 * static_cast<size_t>(frame.width);
    if (WebPDecodeBGRAInto(frame.fragment.bytes, frame.fragment.size, at, room, static_cast<int>(b.Stride())) ==
        nullptr)
      ThrowInvalid();
  } else {
    const size_t bytes = b.Stride() * static_cast<size_t>(features.height);
    const std::uint8_t* ok = alpha ? WebPDecodeBGRAInto(data, size, b.RowData(0), bytes, static_cast<int>(b.Stride()))
                                   : WebPDecodeBGRInto(data, size, b.RowData(0), bytes, static_cast<int>(b.Stride()));
    if (ok == nullptr) ThrowInvalid();
  }
  b.NoteRawWrites();
  const std::vector<std::uint8_t> exif = Chunk(demux.get(), "EXIF");
  // Skips the same prefix as ReadMetadata, by offset, as this is a fresh copy of the raw chunk.
  const size_t skip = exif.size() > 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0 ? 6 : 0;
  const int orientation = exif.empty() ? 1 : TiffOrientation(exif.data() + skip, exif.size() - skip);
  b.facts.metadata = ReadMetadata(demux.get());
  b.facts.lossy = features.format == 1;
  b.facts.stored_orientation = orientation;
  // An EXIF orientation is applied as a JPEG's is.
  // Returned by name, never copied through a conditional.
  if (orientation == 1) return b;
  return Oriented(b, orientation);
}

void WriteWebp(const Bitmap& b, const Encoding& encoding, ByteSink& sink) {
  // An empty picture writes nothing to the sink and raises no error.
  if (b.Width() == 0 || b.Height() == 0) return;
  if (b.Width() > kMaxWebpSide || b.Height() > kMaxWebpSide) throw EInvalidOperation(std::string(base::kWebpTooLarge));
  const bool alpha = b.HasAlpha();
  // 24-bit rows and B, G, R, A masks are libwebp's BGR and BGRA already.
  Bitmap converted;
  const Bitmap* rows = &b;
  // A 32-bit picture without alpha is converted too, as the opaque path passes three bytes a pixel
  // to the BGR encoders.
  if (!(b.Format() == PixelFormat::k24 || (alpha && b.Format() == PixelFormat::kMasked32 && b.Masks() == kBgra))) {
    converted = alpha ? Bitmap::Masked(b.Width(), b.Height(), 32, kBgra) : Bitmap::Zeroed(b.Width(), b.Height());
    for (int y = 0; y < b.Height(); ++y)
      for (int x = 0; x < b.Width(); ++x) {
        const TColor c = b.GetPixel(x, y);
        std::uint8_t* p = converted.RowData(y) + (alpha ? 4 : 3) * static_cast<size_t>(x);
        p[0] = static_cast<std::uint8_t>(BlueOf(c));
        p[1] = static_cast<std::uint8_t>(GreenOf(c));
        p[2] = static_cast<std::uint8_t>(RedOf(c));
        if (alpha) p[3] = static_cast<std::uint8_t>(b.AlphaAt(x, y));
      }
    rows = &converted;
  }
  // Alpha kept losslessly unless a quality is asked for.
  const bool lossless = encoding.Lossless() || (alpha && encoding.quality == 0);
  // Reaches only the lossy encoders; the lossless calls take no quality.
  const float quality = static_cast<float>(encoding.QualityOr(90));
  std::uint8_t* encoded = nullptr;
  const int stride = static_cast<int>(rows->Stride());
  size_t encoded_size = 0;
  if (alpha) {
    encoded_size = lossless ? WebPEncodeLosslessBGRA(rows->RowData(0), b.Width(), b.Height(), stride, &encoded)
                            : WebPEncodeBGRA(rows->RowData(0), b.Width(), b.Height(), stride, quality, &encoded);
  } else {
    encoded_size = lossless ? WebPEncodeLosslessBGR(rows->RowData(0), b.Width(), b.Height(), stride, &encoded)
                            : WebPEncodeBGR(rows->RowData(0), b.Width(), b.Height(), stride, quality, &encoded);
  }
  // Takes ownership before the size is checked, so the buffer is freed on every way out, the throw
  // below included.
  std::unique_ptr<std::uint8_t, void (*)(void*)> owned(encoded, WebPFree);
  if (encoded_size == 0) ThrowInvalid();
  const Metadata* m = encoding.metadata.get();
  // A comment by itself does not lead to muxing, since no chunk is written for it; the encoded
  // picture then goes out as it is.
  if (m == nullptr || (m->icc.empty() && m->exif.empty() && m->xmp.empty())) return sink.Write(encoded, encoded_size);
  // The metadata chunks around the picture, by libwebp's muxer.
  const WebPData image{encoded, encoded_size};
  std::unique_ptr<WebPMux, MuxFree> mux(WebPMuxCreate(&image, 1));
  if (!mux) base::ThrowOutOfMemory();
  const std::vector<std::uint8_t>& exif = m->exif;
  // Adds one chunk, skipping empty data so that no empty chunk lands in the file. Names are
  // exactly four characters, hence the space in "XMP ".
  const auto set = [&](const char* fourcc, const void* bytes, size_t count) {
    if (count == 0) return;
    const WebPData chunk{static_cast<const std::uint8_t*>(bytes), count};
    if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK) ThrowInvalid();
  };
  set("ICCP", m->icc.data(), m->icc.size());
  set("EXIF", exif.data(), exif.size());
  set("XMP ", m->xmp.data(), m->xmp.size());
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) ThrowInvalid();
  // The assembled file is a separate buffer that the caller must free with WebPFree. The sink gets
  // its first byte only after this point, so a failed encode or assembly leaves it untouched.
  std::unique_ptr<std::uint8_t, void (*)(void*)> assembled_owned(const_cast<std::uint8_t*>(assembled.bytes), WebPFree);
  sink.Write(assembled.bytes, assembled.size);
}

}  // namespace imaging::codecs
