// The HEIF and AVIF module: libheif behind the format table.
#include "imaging/codec_modules.h"
#include "imaging/codecs/heif_codec.h"

namespace {

using imaging::Bitmap;
using imaging::codecs::HeifKind;

// The kind is a template argument because the table's functions have no parameter for it: each
// instantiation fixes one kind and passes it on to the shared codec function.
template <HeifKind kKind>
Bitmap Read(const std::uint8_t* data, size_t size, std::uint64_t max_pixel_bytes) {
  return imaging::codecs::ReadHeif(data, size, kKind, max_pixel_bytes);
}
template <HeifKind kKind>
void Write(const Bitmap& bitmap, const imaging::codecs::Encoding& encoding, imaging::codecs::ByteSink& sink) {
  imaging::codecs::WriteHeif(bitmap, kKind, encoding, sink);
}

template <HeifKind kKind>
imaging::codecs::Probe Probe(const std::uint8_t* data, size_t size) {
  return imaging::codecs::ProbeHeif(data, size, kKind);
}

// Both rows run the same codec functions and differ only in the kind, which must agree across a
// row's three functions.
const imaging::CodecEntry kEntries[] = {
    {"HEIF", Read<HeifKind::kHevc>, Write<HeifKind::kHevc>, Probe<HeifKind::kHevc>},
    {"AVIF", Read<HeifKind::kAv1>, Write<HeifKind::kAv1>, Probe<HeifKind::kAv1>},
};

}  // namespace

POVOROT_CODEC_MODULE(kEntries)
