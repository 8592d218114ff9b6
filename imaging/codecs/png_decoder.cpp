/*
 * Decodes a PNG held in memory into 32-bit pixels through libpng. DecodePng wraps the bytes in a
 * MemorySource and DecodeInto runs libpng, which pulls its input through ReadFromMemory. A libpng
 * error jumps back to one cleanup point in DecodeInto, and its result becomes an exception in
 * DecodePng, after libpng's structures are released.
 */
#include "imaging/codecs/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>

#include "base/errors.h"
#include "imaging/codecs/byte_reader.h"

namespace imaging::codecs {
namespace {

struct MemorySource {
  const std::uint8_t* data;
  size_t size;
  size_t pos;
  bool ran_out;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<MemorySource*>(png_get_io_ptr(png));
  // pos stays at or below size, so the subtraction cannot wrap: with 8 of 10 bytes read, a request
  // for 4 fails because 4 > 2.
  if (length > src->size - src->pos) {
    // Set before png_error, which does not return; the flag is what later tells truncated data
    // from invalid data.
    src->ran_out = true;
    png_error(png, "unexpected end of data");
  }
  std::memcpy(out, src->data + src->pos, length);
  src->pos += length;
}

void IgnoreWarning(png_structp, png_const_charp) {}

// libpng would print the message; the caller reports the failure itself.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

enum class PngResult { kOk, kTruncated, kInvalid, kTooLarge };

// The classic interface with plain transformations: the simplified one would
// treat 16-bit samples as linear light and change their values.
// No C++ object with a destructor lives in this frame, so longjmp is safe here.
PngResult DecodeInto(MemorySource* src, std::uint64_t max_pixels, ArgbImage* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, IgnoreWarning);
  if (png == nullptr) return PngResult::kInvalid;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return PngResult::kInvalid;
  }
  // Assigned after setjmp and read after a longjmp, so without volatile its value there would be
  // indeterminate.
  png_bytep* volatile rows = nullptr;
  if (setjmp(png_jmpbuf(png))) {
    delete[] rows;
    png_destroy_read_struct(&png, &info, nullptr);
    return src->ran_out ? PngResult::kTruncated : PngResult::kInvalid;
  }
  png_set_read_fn(png, src, ReadFromMemory);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32, and checked before any
  // pixels are allocated.
  if (static_cast<std::uint64_t>(width) * height > max_pixels) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngResult::kTooLarge;
  }
  // These settings bring every colour type to four bytes B, G, R, A, which a little-endian machine
  // reads as 0xAARRGGBB. Pictures without alpha get 0xFF.
  png_set_strip_16(png);
  png_set_packing(png);
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  // Must follow the transformations, so that libpng lays out rows in their final form of 4 x width
  // bytes.
  png_read_update_info(png, info);
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels.assign(static_cast<size_t>(width) * height, 0);
  rows = new png_bytep[height];
  // The row pointers lead straight into the pixel vector, which must not be resized until the read
  // ends.
  for (png_uint_32 y = 0; y < height; ++y)
    rows[y] = reinterpret_cast<png_bytep>(out->pixels.data() + static_cast<size_t>(y) * width);
  png_read_image(png, rows);
  delete[] rows;
  rows = nullptr;
  png_destroy_read_struct(&png, &info, nullptr);
  return PngResult::kOk;
}

}  // namespace

bool IsPng(const std::uint8_t* data, size_t size) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

ArgbImage DecodePng(const std::uint8_t* data, size_t size, const char* invalid_message,
                    std::uint64_t max_pixels) {
  MemorySource src{data, size, 0, false};
  auto out = std::make_unique<ArgbImage>();
  switch (DecodeInto(&src, max_pixels, out.get())) {
    case PngResult::kOk: return std::move(*out);
    case PngResult::kTruncated: ThrowStreamRead();
    case PngResult::kInvalid:
    case PngResult::kTooLarge: break;
  }
  throw EInvalidGraphic(invalid_message);
}

}  // namespace imaging::codecs
