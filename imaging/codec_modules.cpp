/*
 * Finds a module's table by file name, checks it, and gives the caller a format's entry or the
 * result of one of two services. A format that cannot be had ends in an exception, whereas the
 * services answer with false or an empty text.
 */
#include "imaging/codec_modules.h"

#include "base/errors.h"
#include "base/messages.h"
#include "imaging/modules.h"

namespace imaging {
namespace {

// The module's table, or null with `error` set.
const CodecModule* TableOf(const char* file, std::string& error) {
  const auto function = reinterpret_cast<CodecModuleFunction>(ModuleSymbol(file, POVOROT_CODEC_MODULE_SYMBOL, error));
  if (function == nullptr) return nullptr;
  const CodecModule* table = function();
  // The version is compared before the fields behind it, since another version may lay them out
  // differently. The size matters because the readers return bitmaps by value across the module
  // boundary.
  if (table == nullptr || table->version != kCodecModuleVersion || table->bitmap_size != sizeof(Bitmap)) {
    error = std::string(file) + " is of another build of povorot";
    return nullptr;
  }
  return table;
}

}  // namespace

const CodecEntry& CodecOf(const char* file, std::string_view format) {
  std::string error;
  if (const CodecModule* table = TableOf(file, error)) {
    for (size_t i = 0; i < table->count; ++i)
      if (table->entries[i].format == format) return table->entries[i];
    error = std::string(file) + " has no " + std::string(format);
  }
  throw EInvalidOperation(base::FormatMessage(base::FormatMessage(base::kNoCodecModule, format), error));
}

bool TransformJpeg(const std::vector<std::uint8_t>& file, JpegTransform transform, const TakeBytes& take) {
  std::string error;
  const CodecModule* table = TableOf(kJpegTransformModule, error);
  // Having no capture, the lambda converts to the plain function pointer the table takes; the
  // caller's function travels as the context pointer.
  const auto call = [](void* context, const std::uint8_t* bytes, size_t size) {
    (*static_cast<const TakeBytes*>(context))(bytes, size);
  };
  return table != nullptr && table->transform_jpeg != nullptr &&
         table->transform_jpeg(file.data(), file.size(), transform, call,
                               const_cast<void*>(static_cast<const void*>(&take)));
}

std::string DescribeProfile(const std::vector<std::uint8_t>& icc) {
  std::string error;
  const CodecModule* table = TableOf(kProfileModule, error);
  return table == nullptr || table->describe_profile == nullptr ? std::string() : table->describe_profile(icc);
}

}  // namespace imaging
