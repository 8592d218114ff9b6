/*
 * Decodes HEIF and AVIF pictures into bitmaps, reports what their headers say, and encodes bitmaps
 * back, with libheif doing the codec work. Probing and reading both start in OpenPrimary, which
 * parses the boxes and finds the primary picture; reading then checks the size and the grid before
 * it pays for a decode, and reorders libheif's RGB bytes to the bitmap's BGR. Writing fills a
 * heif_image, encodes it into a context, attaches EXIF and XMP, and only then streams the
 * container to the sink through a callback. Smart pointers hold libheif's objects, so a throw at
 * any step releases them.
 */
#include "imaging/codecs/heif_codec.h"

#include <libheif/heif.h>

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/codecs/exif.h"
#include "imaging/codecs/heif_boxes.h"

namespace imaging::codecs {
namespace {

[[noreturn]] void ThrowInvalid(HeifKind kind) {
  throw EInvalidGraphic(std::string(kind == HeifKind::kAv1 ? base::kAvifImageNotValid : base::kHeifImageNotValid));
}

// The deleters here let unique_ptr own libheif's C objects. unique_ptr calls a deleter only for a
// non-null pointer, so an allocation that failed needs no special case.
struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderFree {
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The largest side libheif is let decode: the pixel cap's square root, well
// past any photo, so a forged size is refused from the headers.
constexpr int kMostSide = 1 << 16;

// The handle's metadata blocks of `type` (and, for "mime", content type `content`).
std::vector<std::uint8_t> MetadataBlock(const heif_image_handle* handle, const char* type, const char* content) {
  // At most 16 blocks of the type are looked at; libheif fills no more ids than the array holds,
  // and returns how many it filled.
  heif_item_id ids[16];
  const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids, 16);
  for (int i = 0; i < count; ++i) {
    // Several kinds of data share the "mime" type, so the content type has to tell them apart.
    // Exif blocks are asked for with a null `content`, which skips this test.
    if (content != nullptr && std::strcmp(heif_image_handle_get_metadata_content_type(handle, ids[i]), content) != 0)
      continue;
    std::vector<std::uint8_t> data(heif_image_handle_get_metadata_size(handle, ids[i]));
    // A block that cannot be read does not end the search: the next match is tried, and an empty
    // vector means none was readable.
    if (heif_image_handle_get_metadata(handle, ids[i], data.data()).code == heif_error_Ok) return data;
  }
  return {};
}

// Collects EXIF, XMP and the colour profile, or returns null when all are absent, so callers test
// one pointer. Damaged metadata does not fail the picture.
std::shared_ptr<const Metadata> ReadMetadata(const heif_image_handle* handle) {
  auto m = std::make_shared<Metadata>();
  m->exif = TiffOfExifItem(MetadataBlock(handle, "Exif", nullptr));
  const std::vector<std::uint8_t> xmp = MetadataBlock(handle, "mime", "application/rdf+xml");
  m->xmp.assign(xmp.begin(), xmp.end());
  const size_t icc_size = heif_image_handle_get_raw_color_profile_size(handle);
  if (icc_size > 0) {
    m->icc.resize(icc_size);
    // The buffer is already sized, so after a failed read it must be emptied, or its zero bytes
    // would pass for a profile.
    if (heif_image_handle_get_raw_color_profile(handle, m->icc.data()).code != heif_error_Ok) m->icc.clear();
  }
  if (m->Empty()) return nullptr;
  return m;
}

// A grid is refused from its headers when its tiles do not make its picture
// (libheif would fill the rest with black) or that picture is past the cap.
void CheckGrid(const std::uint8_t* data, size_t size, HeifKind kind, std::uint64_t max_pixel_bytes) {
  // Stays empty when PrimaryGrid finds no grid, and then there is nothing to check.
  std::optional<HeifGridLayout> grid;
  try {
    grid = PrimaryGrid(data, size);
  } catch (const EReadError&) {
    // Boxes that end too early are reported as an invalid image, like libheif's own refusals,
    // instead of as a read error.
    ThrowInvalid(kind);
  }
  if (!grid) return;
  if (!TilesCoverGrid(*grid)) ThrowInvalid(kind);
  CheckPictureSize(grid->width, grid->height, 32, max_pixel_bytes);
}

// The file's boxes read, and its primary picture's handle; nothing decoded.
struct Primary {
  // Declared before the handle so that it is destroyed after it: members go in reverse order, and
  // the handle belongs to this context.
  std::unique_ptr<heif_context, ContextFree> context;
  std::unique_ptr<heif_image_handle, HandleFree> handle;
};

// Shared first step of ProbeHeif and ReadHeif. The context reads `data` in place without copying
// it, so the bytes must outlive the returned Primary.
Primary OpenPrimary(const std::uint8_t* data, size_t size, HeifKind kind) {
  if (size == 0) ThrowInvalid(kind);
  Primary p;
  p.context.reset(heif_context_alloc());
  if (!p.context) base::ThrowOutOfMemory();
  // Must precede the read, so that the limit already holds while the boxes are parsed.
  heif_context_set_maximum_image_size_limit(p.context.get(), kMostSide);
  if (heif_context_read_from_memory_without_copy(p.context.get(), data, size, nullptr).code != heif_error_Ok)
    ThrowInvalid(kind);
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_get_primary_image_handle(p.context.get(), &raw_handle).code != heif_error_Ok) ThrowInvalid(kind);
  p.handle.reset(raw_handle);
  return p;
}

}  // namespace

Probe ProbeHeif(const std::uint8_t* data, size_t size, HeifKind kind) {
  const Primary primary = OpenPrimary(data, size, kind);
  const std::unique_ptr<heif_image_handle, HandleFree>& handle = primary.handle;
  Probe probe;
  probe.width = heif_image_handle_get_width(handle.get());
  probe.height = heif_image_handle_get_height(handle.get());
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const int luma_bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  probe.channels = 3 + (alpha ? 1 : 0);
  // libheif gives a negative depth when it is not known; 8 is reported then.
  probe.bits = luma_bits > 0 ? luma_bits : 8;
  probe.compression = kind == HeifKind::kAv1 ? "AV1" : "HEVC";
  probe.frames = heif_context_get_number_of_top_level_images(primary.context.get());
  probe.facts.metadata = ReadMetadata(handle.get());
  probe.facts.lossy = true;
  return probe;
}

Bitmap ReadHeif(const std::uint8_t* data, size_t size, HeifKind kind, std::uint64_t max_pixel_bytes) {
  const Primary primary = OpenPrimary(data, size, kind);
  const std::unique_ptr<heif_image_handle, HandleFree>& handle = primary.handle;
  const int w = heif_image_handle_get_width(handle.get()), h = heif_image_handle_get_height(handle.get());
  if (w <= 0 || h <= 0) ThrowInvalid(kind);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  // Both checks come before heif_decode_image, which allocates the pixels. 32 bits a pixel is
  // assumed even without alpha, so the limit is on the high side for 24-bit results.
  CheckPictureSize(w, h, 32, max_pixel_bytes);
  CheckGrid(data, size, kind, max_pixel_bytes);
  std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  // Brings deeper samples down to one byte a channel, which the interleaved layouts asked for
  // below and the byte-wise copy loop depend on.
  options->convert_hdr_to_8bit = 1;
  heif_image* raw_image = nullptr;
  if (heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
          .code != heif_error_Ok)
    ThrowInvalid(kind);
  std::unique_ptr<heif_image, ImageFree> image(raw_image);
  int stride = 0;
  const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  // The decoded image's own size, not the handle's, bounds the copy, so the loops match the plane
  // they read from.
  const int out_w = heif_image_get_width(image.get(), heif_channel_interleaved);
  const int out_h = heif_image_get_height(image.get(), heif_channel_interleaved);
  if (plane == nullptr || out_w <= 0 || out_h <= 0) ThrowInvalid(kind);
  // The masks describe a little-endian pixel: blue in byte 0, green in 1, red in 2 and alpha in 3,
  // the order the loop below writes.
  Bitmap b = alpha ? Bitmap::Masked(out_w, out_h, 32, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000})
                   : Bitmap::Zeroed(out_w, out_h);
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < out_h; ++y) {
    // Each row starts from the stride, since libheif may pad rows beyond out_w * channels bytes.
    const std::uint8_t* in = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
    std::uint8_t* out = b.RowData(y);
    for (int x = 0; x < out_w; ++x, in += channels, out += channels) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      if (alpha) out[3] = in[3];
    }
  }
  b.NoteRawWrites();
  b.facts.metadata = ReadMetadata(handle.get());
  b.facts.lossy = true;
  return b;
}

namespace {

// Passed through libheif as the callback's user data; `error` carries a sink's exception back to
// WriteHeif.
struct WriteTarget {
  ByteSink* sink;
  std::exception_ptr error;
};

// libheif calls this from C-style code that an exception must not unwind through. Whatever the
// sink throws is therefore stored and turned into an error code, and WriteHeif rethrows it once
// heif_context_write has returned.
heif_error WriteOut(heif_context*, const void* data, size_t size, void* userdata) {
  auto* target = static_cast<WriteTarget*>(userdata);
  try {
    target->sink->Write(static_cast<const std::uint8_t*>(data), size);
  } catch (...) {
    target->error = std::current_exception();
    return {heif_error_Encoding_error, heif_suberror_Cannot_write_output_data, "write failed"};
  }
  return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

}  // namespace

void WriteHeif(const Bitmap& b, HeifKind kind, const Encoding& encoding, ByteSink& sink) {
  // An empty bitmap writes nothing to the sink and raises no error.
  if (b.Width() == 0 || b.Height() == 0) return;
  std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context) base::ThrowOutOfMemory();
  heif_encoder* raw_encoder = nullptr;
  if (heif_context_get_encoder_for_format(context.get(), kind == HeifKind::kAv1 ? heif_compression_AV1 : heif_compression_HEVC,
                                          &raw_encoder)
          .code != heif_error_Ok)
    ThrowInvalid(kind);
  std::unique_ptr<heif_encoder, EncoderFree> encoder(raw_encoder);
  heif_encoder_set_lossy_quality(encoder.get(), encoding.QualityOr(90));
  // Lossless takes the colours as they are: RGB planes, not YCbCr, all of them whole.
  std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
      encoding.lossless ? heif_encoding_options_alloc() : nullptr, heif_encoding_options_free);
  std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> rgb(
      encoding.lossless ? heif_nclx_color_profile_alloc() : nullptr, heif_nclx_color_profile_free);
  if (encoding.lossless) {
    if (!options || !rgb) base::ThrowOutOfMemory();
    heif_encoder_set_lossless(encoder.get(), 1);
    // Full chroma resolution: subsampled planes would lose colour detail however well they were
    // coded.
    heif_encoder_set_parameter_string(encoder.get(), "chroma", "444");
    rgb->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
    rgb->full_range_flag = 1;
    // Only the raw pointer is stored, so `rgb` has to live until the encode call below is done.
    options->output_nclx_profile = rgb.get();
    options->macOS_compatibility_workaround_no_nclx_profile = 0;  // the decoder must know the planes are RGB
  }
  const bool alpha = b.HasAlpha();
  heif_image* raw_image = nullptr;
  if (heif_image_create(b.Width(), b.Height(), heif_colorspace_RGB,
                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw_image)
          .code != heif_error_Ok)
    base::ThrowOutOfMemory();
  std::unique_ptr<heif_image, ImageFree> image(raw_image);
  if (heif_image_add_plane(image.get(), heif_channel_interleaved, b.Width(), b.Height(), 8).code != heif_error_Ok)
    base::ThrowOutOfMemory();
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  for (int y = 0; y < b.Height(); ++y) {
    std::uint8_t* out = plane + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < b.Width(); ++x) {
      // Read pixel by pixel through GetPixel, so the bitmap's own format does not matter here; the
      // plane always gets R, G, B and, with alpha, A.
      const TColor c = b.GetPixel(x, y);
      *out++ = static_cast<std::uint8_t>(RedOf(c));
      *out++ = static_cast<std::uint8_t>(GreenOf(c));
      *out++ = static_cast<std::uint8_t>(BlueOf(c));
      if (alpha) *out++ = static_cast<std::uint8_t>(b.AlphaAt(x, y));
    }
  }
  const Metadata* m = encoding.metadata.get();
  // The profile belongs to the image and must be set before encoding, while EXIF and XMP need the
  // handle that encoding returns.
  if (m != nullptr && !m->icc.empty()) heif_image_set_raw_color_profile(image.get(), "prof", m->icc.data(), m->icc.size());
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &raw_handle).code !=
      heif_error_Ok)
    ThrowInvalid(kind);
  std::unique_ptr<heif_image_handle, HandleFree> handle(raw_handle);
  if (m != nullptr && !m->exif.empty()) {
    heif_context_add_exif_metadata(context.get(), handle.get(), m->exif.data(), static_cast<int>(m->exif.size()));
  }
  if (m != nullptr && !m->xmp.empty())
    heif_context_add_XMP_metadata(context.get(), handle.get(), m->xmp.data(), static_cast<int>(m->xmp.size()));
  WriteTarget target{&sink, nullptr};
  heif_writer writer{1, WriteOut};
  // First point where the sink receives bytes, so an encoder failure above leaves it untouched.
  if (heif_context_write(context.get(), &writer, &target).code != heif_error_Ok) {
    // The sink's own exception takes precedence; without one, the failure was libheif's.
    if (target.error) std::rethrow_exception(target.error);
    ThrowInvalid(kind);
  }
}

}  // namespace imaging::codecs
