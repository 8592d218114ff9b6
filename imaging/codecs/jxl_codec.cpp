#include "imaging/codecs/jxl_codec.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"
#include "base/work_crew.h"
#include "imaging/codecs/exif.h"

namespace imaging::codecs {
namespace {

[[noreturn]] void ThrowInvalid() { throw EInvalidGraphic(std::string(base::kJxlImageNotValid)); }

constexpr ColorMasks kBgra{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

// A metadata box past this is dropped rather than inflated further: Brotli
// boxes grow without a bound the file sets.
constexpr size_t kMostBoxBytes = size_t{64} << 20;

struct DecoderFree {
  void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct EncoderFree {
  void operator()(JxlEncoder* e) const { JxlEncoderDestroy(e); }
};
struct RunnerFree {
  void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

std::unique_ptr<void, RunnerFree> Runner() {
  std::unique_ptr<void, RunnerFree> runner(JxlThreadParallelRunnerCreate(nullptr, size_t(base::UsableCores())));
  if (!runner) base::ThrowOutOfMemory();
  return runner;
}

bool IsSrgb(const JxlColorEncoding& c) {
  return c.white_point == JXL_WHITE_POINT_D65 && c.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
         (c.color_space == JXL_COLOR_SPACE_GRAY ||
          (c.color_space == JXL_COLOR_SPACE_RGB && c.primaries == JXL_PRIMARIES_SRGB));
}

// The "Exif" and "xml " boxes, in whatever order they come.
class Boxes {
 public:
  // Takes a box event: true when `status` was one.
  bool Take(JxlDecoder* dec, JxlDecoderStatus status) {
    if (status == JXL_DEC_BOX) {
      JxlBoxType type;
      if (JxlDecoderGetBoxType(dec, type, JXL_FALSE) == JXL_DEC_SUCCESS && std::memcmp(type, "jbrd", 4) == 0)
        reconstructs_jpeg_ = true;
      Start(dec);
      return true;
    }
    if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
      Grow(dec);
      return true;
    }
    return false;
  }
  // A JPEG kept for reconstruction: the picture was coded lossily.
  bool ReconstructsJpeg() const { return reconstructs_jpeg_; }
  void Start(JxlDecoder* dec) {
    Finish(dec);
    JxlBoxType type;
    if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) return;
    if (std::memcmp(type, "Exif", 4) == 0) {
      target_ = &exif_;
    } else if (std::memcmp(type, "xml ", 4) == 0) {
      target_ = &xmp_;
    } else {
      return;
    }
    target_->assign(size_t{1} << 16, 0);
    filled_ = 0;
    JxlDecoderSetBoxBuffer(dec, target_->data(), target_->size());
  }
  void Grow(JxlDecoder* dec) {
    filled_ = target_->size() - JxlDecoderReleaseBoxBuffer(dec);
    if (target_->size() >= kMostBoxBytes) {
      target_->clear();
      target_ = nullptr;
      return;
    }
    target_->resize(target_->size() * 2);
    JxlDecoderSetBoxBuffer(dec, target_->data() + filled_, target_->size() - filled_);
  }
  void Finish(JxlDecoder* dec) {
    if (target_ == nullptr) return;
    target_->resize(target_->size() - JxlDecoderReleaseBoxBuffer(dec));
    target_ = nullptr;
  }
  std::vector<std::uint8_t> Exif() const { return TiffOfExifItem(exif_); }
  const std::vector<std::uint8_t>& Xmp() const { return xmp_; }

 private:
  std::vector<std::uint8_t> exif_, xmp_;
  std::vector<std::uint8_t>* target_ = nullptr;
  size_t filled_ = 0;
  bool reconstructs_jpeg_ = false;
};

// The decoded rows in the bitmap's own byte order; the decoder calls this
// from its threads, for rows that do not overlap.
void TakeRun(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
  Bitmap& b = *static_cast<Bitmap*>(opaque);
  const auto* in = static_cast<const std::uint8_t*>(pixels);
  if (b.Format() == PixelFormat::k24) {
    std::uint8_t* out = b.RowData(int(y)) + 3 * x;
    for (size_t i = 0; i < count; ++i, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  } else {
    std::uint8_t* out = b.RowData(int(y)) + 4 * x;
    for (size_t i = 0; i < count; ++i, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
}

struct TransformFree {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
struct ProfileFree {
  void operator()(void* p) const { cmsCloseProfile(p); }
};

// The picture's colour as it goes into the bitmap: the profile that goes
// with the pixels, and where only that profile describes pixels coded in XYB,
// lcms2's turn of linear Rec. 2020 floats into its numbers.
struct Colour {
  std::vector<std::uint8_t> icc;
  std::unique_ptr<void, TransformFree> to_profile;
};

// Linear Rec. 2020 floats, with alpha or not, into `icc`'s numbers as B, G, R
// (A) bytes; null where lcms2 cannot take the profile as an RGB one. The
// decoder clips what it gives to its space, and Rec. 2020 holds the gamuts
// photos are kept in (Adobe RGB, Display P3), where sRGB would cut them.
std::unique_ptr<void, TransformFree> LinearRec2020To(const std::vector<std::uint8_t>& icc, bool alpha) {
  const std::unique_ptr<void, ProfileFree> target(
      cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  if (!target || cmsGetColorSpace(target.get()) != cmsSigRgbData) return nullptr;
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE rec2020{{0.708, 0.292, 1.0}, {0.170, 0.797, 1.0}, {0.131, 0.046, 1.0}};
  const std::unique_ptr<cmsToneCurve, void (*)(cmsToneCurve*)> linear(cmsBuildGamma(nullptr, 1.0), cmsFreeToneCurve);
  if (!linear) return nullptr;
  cmsToneCurve* curves[3] = {linear.get(), linear.get(), linear.get()};
  const std::unique_ptr<void, ProfileFree> source(cmsCreateRGBProfile(&d65, &rec2020, curves));
  if (!source) return nullptr;
  // No cache: the decoder's threads share the transform.
  return std::unique_ptr<void, TransformFree>(cmsCreateTransform(
      source.get(), alpha ? TYPE_RGBA_FLT : TYPE_RGB_FLT, target.get(), alpha ? TYPE_BGRA_8 : TYPE_BGR_8,
      INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | (alpha ? cmsFLAGS_COPY_ALPHA : 0)));
}

// The ICC profile of `target`, the original's or the pixels' as decoded;
// empty where libjxl gives none.
std::vector<std::uint8_t> ProfileOf(JxlDecoder* dec, JxlColorProfileTarget target) {
  size_t size = 0;
  if (JxlDecoderGetICCProfileSize(dec, nullptr, target, &size) != JXL_DEC_SUCCESS) return {};
  std::vector<std::uint8_t> icc(size);
  if (JxlDecoderGetColorAsICCProfile(dec, nullptr, target, icc.data(), size) != JXL_DEC_SUCCESS) return {};
  return icc;
}

// The profile that goes with pixels in the space the decoder gives them:
// none for sRGB or grey.
std::vector<std::uint8_t> DataProfile(JxlDecoder* dec, const JxlBasicInfo& info) {
  JxlColorEncoding data;
  if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) == JXL_DEC_SUCCESS &&
      IsSrgb(data))
    return {};
  if (info.num_color_channels == 1) return {};
  return ProfileOf(dec, JXL_COLOR_PROFILE_TARGET_DATA);
}

// Pixels come out in the image's own space where it names one; where only a
// profile describes the original and the pixels were coded in XYB, in that
// profile's numbers through lcms2 (as every other reader gives such a file),
// or in sRGB where lcms2 cannot take it. A profile goes with them unless
// their space is sRGB. A grey space's profile cannot describe the colour
// rows, so it is left out.
Colour ChooseColour(JxlDecoder* dec, const JxlBasicInfo& info) {
  Colour colour;
  if (!info.uses_original_profile) {
    JxlColorEncoding preferred;
    if (JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &preferred) !=
            JXL_DEC_SUCCESS ||
        preferred.color_space != (info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB)) {
      if (info.num_color_channels == 3) {
        colour.icc = ProfileOf(dec, JXL_COLOR_PROFILE_TARGET_ORIGINAL);
        if (!colour.icc.empty()) colour.to_profile = LinearRec2020To(colour.icc, info.alpha_bits > 0);
      }
      if (colour.to_profile) {
        JxlColorEncodingSetToLinearSRGB(&preferred, JXL_FALSE);  // D65 and linear light...
        preferred.primaries = JXL_PRIMARIES_2100;                  // ...with Rec. 2020's primaries
        if (JxlDecoderSetPreferredColorProfile(dec, &preferred) != JXL_DEC_SUCCESS) ThrowInvalid();
        return colour;
      }
      JxlColorEncodingSetToSRGB(&preferred, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
    }
    if (JxlDecoderSetPreferredColorProfile(dec, &preferred) != JXL_DEC_SUCCESS) ThrowInvalid();
  }
  colour.icc = DataProfile(dec, info);
  return colour;
}

// TakeRun's way for pixels that lcms2 turns into the profile's numbers.
struct ProfileTarget {
  Bitmap* bitmap;
  void* transform;
};
void TakeProfileRun(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
  const auto& target = *static_cast<const ProfileTarget*>(opaque);
  Bitmap& b = *target.bitmap;
  const size_t bytes = b.Format() == PixelFormat::k24 ? 3 : 4;
  std::uint8_t* out = b.RowData(int(y)) + bytes * x;
  cmsDoTransform(target.transform, pixels, out, static_cast<cmsUInt32Number>(count));
  if (bytes == 3) return;
  // Alpha as it came, to bytes.
  const auto* in = static_cast<const float*>(pixels);
  for (size_t i = 0; i < count; ++i)
    out[4 * i + 3] = static_cast<std::uint8_t>(std::lround(std::min(1.0f, std::max(0.0f, in[4 * i + 3])) * 255));
}

std::shared_ptr<const Metadata> MetadataOf(std::vector<std::uint8_t> icc, const Boxes& boxes) {
  auto m = std::make_shared<Metadata>();
  m->icc = std::move(icc);
  m->exif = boxes.Exif();
  m->xmp.assign(boxes.Xmp().begin(), boxes.Xmp().end());
  if (m->Empty()) return nullptr;
  return m;
}

// R, G, B (and A) bytes, row after row, as the encoder takes them.
std::vector<std::uint8_t> InterleavedRows(const Bitmap& b, bool alpha) {
  const size_t channels = alpha ? 4 : 3;
  std::vector<std::uint8_t> rgb(channels * size_t(b.Width()) * size_t(b.Height()));
  std::uint8_t* p = rgb.data();
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x, p += channels) {
      const TColor c = b.GetPixel(x, y);
      p[0] = static_cast<std::uint8_t>(RedOf(c));
      p[1] = static_cast<std::uint8_t>(GreenOf(c));
      p[2] = static_cast<std::uint8_t>(BlueOf(c));
      if (alpha) p[3] = static_cast<std::uint8_t>(b.AlphaAt(x, y));
    }
  return rgb;
}

// The Butteraugli distance libjxl's own tools give for a JPEG-like quality:
// 90 is distance 1, visually lossless; 100 the least a lossy frame takes.
float DistanceOf(int quality) {
  if (quality >= 100) return 0.1f;
  if (quality >= 30) return 0.1f + static_cast<float>(100 - quality) * 0.09f;
  const float q = static_cast<float>(quality);
  return 53.0f / 3000.0f * q * q - 23.0f / 20.0f * q + 25.0f;
}

// The picture's size, samples, colour space and metadata boxes.
void Describe(JxlEncoder* enc, const Bitmap& b, const Metadata* m, bool alpha, bool lossless) {
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = std::uint32_t(b.Width());
  info.ysize = std::uint32_t(b.Height());
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.alpha_bits = alpha ? 8 : 0;
  info.num_extra_channels = alpha ? 1 : 0;
  info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
  const bool boxes = m != nullptr && (!m->exif.empty() || !m->xmp.empty());
  if (JxlEncoderSetCodestreamLevel(enc, -1) != JXL_ENC_SUCCESS || JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS ||
      (boxes && JxlEncoderUseBoxes(enc) != JXL_ENC_SUCCESS))
    ThrowInvalid();
  // A profile libjxl cannot take leaves the picture in sRGB.
  if (m == nullptr || m->icc.empty() || JxlEncoderSetICCProfile(enc, m->icc.data(), m->icc.size()) != JXL_ENC_SUCCESS) {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(enc, &srgb) != JXL_ENC_SUCCESS) ThrowInvalid();
  }
  if (!boxes) return;
  if (!m->exif.empty()) {
    // An Exif box starts with the offset of its TIFF header.
    std::vector<std::uint8_t> exif(4, 0);
    exif.insert(exif.end(), m->exif.begin(), m->exif.end());
    if (JxlEncoderAddBox(enc, "Exif", exif.data(), exif.size(), JXL_FALSE) != JXL_ENC_SUCCESS) ThrowInvalid();
  }
  if (!m->xmp.empty() && JxlEncoderAddBox(enc, "xml ", reinterpret_cast<const std::uint8_t*>(m->xmp.data()),
                                          m->xmp.size(), JXL_FALSE) != JXL_ENC_SUCCESS)
    ThrowInvalid();
  JxlEncoderCloseBoxes(enc);
}

// The canvas for the decoded picture: its size once turned, with alpha where
// it has some; refused past `max_pixel_bytes` before anything is decoded.
Bitmap CanvasFor(const JxlBasicInfo& info, std::uint64_t max_pixel_bytes) {
  if (info.xsize == 0 || info.ysize == 0) ThrowInvalid();
  CheckPictureSize(info.xsize, info.ysize, 32, max_pixel_bytes);
  const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
  const int width = int(turned ? info.ysize : info.xsize), height = int(turned ? info.xsize : info.ysize);
  return info.alpha_bits > 0 ? Bitmap::Masked(width, height, 32, kBgra) : Bitmap::Zeroed(width, height);
}

// A decoder of the whole of `data` for `events`, its boxes decompressed, on
// `runner`'s threads where there is one.
std::unique_ptr<JxlDecoder, DecoderFree> DecoderOf(const std::uint8_t* data, size_t size, int events, void* runner) {
  if (size == 0) ThrowInvalid();
  std::unique_ptr<JxlDecoder, DecoderFree> dec(JxlDecoderCreate(nullptr));
  if (!dec) base::ThrowOutOfMemory();
  if (JxlDecoderSubscribeEvents(dec.get(), events) != JXL_DEC_SUCCESS ||
      (runner != nullptr &&
       JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner) != JXL_DEC_SUCCESS) ||
      JxlDecoderSetDecompressBoxes(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(dec.get(), data, size) != JXL_DEC_SUCCESS)
    ThrowInvalid();
  JxlDecoderCloseInput(dec.get());
  return dec;
}

}  // namespace

Probe ProbeJxl(const std::uint8_t* data, size_t size) {
  // Frames are counted by their headers; without a buffer none is decoded.
  const auto dec =
      DecoderOf(data, size, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_BOX, nullptr);
  JxlBasicInfo info{};
  Boxes boxes;
  std::vector<std::uint8_t> icc;
  bool described = false;
  Probe probe;
  probe.frames = 0;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    if (status == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS || info.xsize == 0 || info.ysize == 0)
        ThrowInvalid();
      described = true;
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      icc = ChooseColour(dec.get(), info).icc;
    } else if (status == JXL_DEC_FRAME) {
      ++probe.frames;
    } else if (boxes.Take(dec.get(), status)) {
    } else if (status == JXL_DEC_SUCCESS || (described && probe.frames > 0)) {
      // A file cut after its headers still says what they say.
      break;
    } else {
      ThrowInvalid();
    }
  }
  if (!described) ThrowInvalid();
  boxes.Finish(dec.get());
  const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
  probe.width = int(turned ? info.ysize : info.xsize);
  probe.height = int(turned ? info.xsize : info.ysize);
  probe.channels = int(info.num_color_channels) + (info.alpha_bits > 0 ? 1 : 0);
  probe.bits = int(info.bits_per_sample);
  probe.facts.lossy = !info.uses_original_profile || boxes.ReconstructsJpeg();
  probe.compression = boxes.ReconstructsJpeg() ? "recompressed JPEG" : probe.facts.lossy ? "lossy" : "lossless";
  probe.frames = std::max(probe.frames, 1);
  probe.facts.metadata = MetadataOf(std::move(icc), boxes);
  probe.facts.stored_orientation = static_cast<int>(info.orientation);
  return probe;
}

Bitmap ReadJxl(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes) {
  if (size == 0) ThrowInvalid();
  const auto runner = Runner();
  const auto dec =
      DecoderOf(data, size, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX, runner.get());
  JxlBasicInfo info{};
  Bitmap b;
  Boxes boxes;
  Colour colour;
  ProfileTarget profile_target{&b, nullptr};
  bool decoded = false;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(dec.get());
    if (status == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) ThrowInvalid();
      b = CanvasFor(info, max_pixel_bytes);
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      colour = ChooseColour(dec.get(), info);
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      const std::uint32_t channels = info.alpha_bits > 0 ? 4u : 3u;
      profile_target.transform = colour.to_profile.get();
      const bool turned = profile_target.transform != nullptr;
      const JxlPixelFormat format{channels, turned ? JXL_TYPE_FLOAT : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
      if (JxlDecoderSetImageOutCallback(dec.get(), &format, turned ? TakeProfileRun : TakeRun,
                                        turned ? static_cast<void*>(&profile_target) : &b) != JXL_DEC_SUCCESS)
        ThrowInvalid();
    } else if (boxes.Take(dec.get(), status)) {
    } else if (status == JXL_DEC_FULL_IMAGE) {
      decoded = true;
      // Metadata boxes come before an animation's frames; the rest are not read.
      if (info.have_animation) break;
    } else if (status == JXL_DEC_SUCCESS) {
      break;
    } else {
      ThrowInvalid();
    }
  }
  if (!decoded) ThrowInvalid();
  boxes.Finish(dec.get());
  b.NoteRawWrites();
  b.facts.metadata = MetadataOf(std::move(colour.icc), boxes);
  // Lossless coding keeps the original's space; XYB, or a JPEG kept for
  // reconstruction, was lossy.
  b.facts.lossy = !info.uses_original_profile || boxes.ReconstructsJpeg();
  b.facts.stored_orientation = static_cast<int>(info.orientation);
  return b;
}

void WriteJxl(const Bitmap& b, const Encoding& encoding, ByteSink& sink) {
  if (b.Width() == 0 || b.Height() == 0) return;
  const bool alpha = b.HasAlpha(), lossless = encoding.Lossless();
  const std::vector<std::uint8_t> rgb = InterleavedRows(b, alpha);
  std::unique_ptr<JxlEncoder, EncoderFree> enc(JxlEncoderCreate(nullptr));
  if (!enc) base::ThrowOutOfMemory();
  const auto runner = Runner();
  if (JxlEncoderSetParallelRunner(enc.get(), JxlThreadParallelRunner, runner.get()) != JXL_ENC_SUCCESS) ThrowInvalid();
  Describe(enc.get(), b, encoding.metadata.get(), alpha, lossless);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
  const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  // A photo has no repeated shapes for patches to find, and looking for them
  // in a turned photo's flat corners triples the time and doubles the memory.
  if (settings == nullptr ||
      (lossless ? JxlEncoderSetFrameLossless(settings, JXL_TRUE)
                : JxlEncoderSetFrameDistance(settings, DistanceOf(encoding.QualityOr(90)))) !=
          JXL_ENC_SUCCESS ||
      (!lossless && JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_PATCHES, 0) != JXL_ENC_SUCCESS) ||
      JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) != JXL_ENC_SUCCESS)
    ThrowInvalid();
  JxlEncoderCloseInput(enc.get());
  std::vector<std::uint8_t> out(size_t{1} << 20);
  for (;;) {
    std::uint8_t* next = out.data();
    size_t room = out.size();
    const JxlEncoderStatus status = JxlEncoderProcessOutput(enc.get(), &next, &room);
    sink.Write(out.data(), out.size() - room);
    if (status == JXL_ENC_SUCCESS) return;
    if (status != JXL_ENC_NEED_MORE_OUTPUT) ThrowInvalid();
  }
}

}  // namespace imaging::codecs
