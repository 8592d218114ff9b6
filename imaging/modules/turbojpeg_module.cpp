// The JPEG transform module: libjpeg-turbo's lossless transforms, which move a
// file's DCT coefficients instead of decoding and encoding its pixels.
#include <turbojpeg.h>

#include <memory>
#include <vector>

#include "base/memory.h"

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
  // Room for the new file, which moving blocks keeps about as large as the
  // old, mapped at once: libturbojpeg's own room is the worst case, many
  // times larger, faulted in page by page. Should it not do, the library's.
  std::vector<unsigned char> room;
  room.reserve(size + size / 4 + (1u << 16));
  base::MapPagesForWriting(room.data(), room.capacity());
  room.resize(room.capacity());
  unsigned char* result = room.data();
  unsigned long result_size = static_cast<unsigned long>(room.size());
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> own(nullptr, tjFree);
  if (tjTransform(handle.get(), data, static_cast<unsigned long>(size), 1, &result, &result_size, &how,
                  TJFLAG_NOREALLOC) != 0) {
    result = nullptr;
    result_size = 0;
    const int failed = tjTransform(handle.get(), data, static_cast<unsigned long>(size), 1, &result, &result_size,
                                   &how, 0);
    own.reset(result);
    if (failed != 0 || result == nullptr) return false;
  }
  take(context, result, result_size);
  return true;
}

}  // namespace

POVOROT_SERVICE_MODULE(nullptr, Transform)
