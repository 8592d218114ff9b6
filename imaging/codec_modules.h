// The formats whose libraries are heavy (HEIF and AVIF, WebP, TIFF, GIF with
// its quantiser, JPEG XL) and the colour profiles' descriptions live in
// modules, each loaded the first time a file needs it; the format table reads
// and writes through them. PNG, JPEG, BMP and icons stay in the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/encoding.h"
#include "imaging/codecs/probe.h"
#include "imaging/raster.h"

namespace imaging {

// One format's reader and writer, as codecs/*_codec.h describe them.
struct CodecEntry {
  const char* format;  // the format's name in the table, "HEIF"
  Bitmap (*read)(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes);
  void (*write)(const Bitmap& bitmap, const codecs::Encoding& encoding, codecs::ByteSink& sink);
  codecs::Probe (*probe)(const std::uint8_t* data, size_t size);
};

// The eight ways a picture is turned and mirrored as a whole, as libjpeg-turbo's
// transforms name them: the stored picture into the new one.
enum class JpegTransform { kNone, kFlipAcross, kFlipDown, kTranspose, kTransverse, kTurn90, kTurn180, kTurn270 };

// What a module hands over. Modules are built with the program: the version
// and the bitmap's size catch one from another build.
struct CodecModule {
  int version;
  size_t bitmap_size;
  const CodecEntry* entries;
  size_t count;
  // The profile module's: an ICC profile's description, empty when it has none.
  std::string (*describe_profile)(const std::vector<std::uint8_t>& icc);
  // The JPEG transform module's: the file's DCT coefficients moved by
  // `transform` into a new file without markers beside its frame, handed to
  // `take(context, bytes, size)` while it lasts; false where that cannot be
  // done perfectly (edge blocks cut) or the file is bad.
  bool (*transform_jpeg)(const std::uint8_t* data, size_t size, JpegTransform transform,
                         void (*take)(void* context, const std::uint8_t* bytes, size_t size), void* context);
};
inline constexpr int kCodecModuleVersion = 3;

// A module's table of `entries`.
template <size_t kCount>
constexpr CodecModule ModuleOf(const CodecEntry (&entries)[kCount]) {
  return {kCodecModuleVersion, sizeof(Bitmap), entries, kCount, nullptr, nullptr};
}

// What a module exports: its one function, visible beside its hidden rest.
#define POVOROT_EXPORT extern "C" __attribute__((visibility("default")))
// That function for a module of codecs, handing over the table of `entries`.
#define POVOROT_CODEC_MODULE(entries)                                     \
  POVOROT_EXPORT const imaging::CodecModule* povorot_codec_module() {     \
    static constexpr imaging::CodecModule kModule = imaging::ModuleOf(entries); \
    return &kModule;                                                      \
  }

// That function for a module of a service instead of formats: the profiles'
// descriptions or JPEG's transforms (either may be nullptr).
#define POVOROT_SERVICE_MODULE(describe, transform)                                                      \
  POVOROT_EXPORT const imaging::CodecModule* povorot_codec_module() {                                    \
    static constexpr imaging::CodecModule kModule{imaging::kCodecModuleVersion, sizeof(imaging::Bitmap), \
                                                  nullptr, 0, describe, transform};                      \
    return &kModule;                                                                                     \
  }

// Each module's one exported function returns its table.
#define POVOROT_CODEC_MODULE_SYMBOL "povorot_codec_module"
extern "C" {
typedef const imaging::CodecModule* (*CodecModuleFunction)();
}

// The module files.
inline constexpr char kHeifModule[] = "povorot-heif.so";
inline constexpr char kWebpModule[] = "povorot-webp.so";
inline constexpr char kTiffModule[] = "povorot-tiff.so";
inline constexpr char kGifModule[] = "povorot-gif.so";
inline constexpr char kJxlModule[] = "povorot-jxl.so";
inline constexpr char kProfileModule[] = "povorot-lcms.so";
inline constexpr char kJpegTransformModule[] = "povorot-turbojpeg.so";

// `format`'s entry in module `file`, loaded at the first call. Throws
// EInvalidOperation "%s pictures cannot be opened or saved: %s" (the format,
// then why) when the module is missing, broken or of another build.
const CodecEntry& CodecOf(const char* file, std::string_view format);

// The profile's description through the profile module; empty when it has
// none or the module cannot be had (the description is an extra).
std::string DescribeProfile(const std::vector<std::uint8_t>& icc);

// A JPEG file's coefficients moved by `transform` through the transform
// module; false where that cannot be done perfectly, or the module cannot be
// had (the caller then decodes and encodes).
using TakeBytes = std::function<void(const std::uint8_t* bytes, size_t size)>;
bool TransformJpeg(const std::vector<std::uint8_t>& file, JpegTransform transform, const TakeBytes& take);

}  // namespace imaging
