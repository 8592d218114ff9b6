// The JPEG transform module: libjpeg-turbo's lossless transforms, which move a
// file's DCT coefficients instead of decoding and encoding its pixels.
#include <turbojpeg.h>

#include <memory>

#include "imaging/codec_modules.h"

namespace {

using imaging::JpegTransform;

int OperationOf(JpegTransform transform) {
  switch (transform) {
    case JpegTransform::kNone: return TJXOP_NONE;
    case JpegTransform::kFlipAcross: return TJXOP_HFLIP;
    case JpegTransform::kFlipDown: return TJXOP_VFLIP;
    case JpegTransform::kTranspose: return TJXOP_TRANSPOSE;
    case JpegTransform::kTransverse: return TJXOP_TRANSVERSE;
    case JpegTransform::kTurn90: return TJXOP_ROT90;
    case JpegTransform::kTurn180: return TJXOP_ROT180;
    case JpegTransform::kTurn270: return TJXOP_ROT270;
  }
  return TJXOP_NONE;
}

bool Transform(const std::uint8_t* data, size_t size, JpegTransform transform,
               void (*take)(void* context, const std::uint8_t* bytes, size_t size), void* context) {
  const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitTransform(), tjDestroy);
  if (!handle) return false;
  tjtransform how{};
  how.op = OperationOf(transform);
  // Refused rather than cut where the edge blocks would not move whole; the
  // markers are written by the caller, as for any save.
  how.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
  unsigned char* result = nullptr;
  unsigned long result_size = 0;
  const int failed = tjTransform(handle.get(), data, static_cast<unsigned long>(size), 1, &result, &result_size, &how, 0);
  const std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(result, tjFree);
  if (failed != 0 || result == nullptr) return false;
  take(context, result, result_size);
  return true;
}

}  // namespace

POVOROT_EXPORT const imaging::CodecModule* povorot_codec_module() {
  static const imaging::CodecModule kModule{imaging::kCodecModuleVersion, sizeof(imaging::Bitmap), nullptr, 0,
                                            nullptr, Transform};
  return &kModule;
}
