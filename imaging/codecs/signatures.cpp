/*
 * Tells picture formats apart by comparing a file's leading bytes with fixed signatures. Each
 * check tests the size before it reads, so a head that is too short gives false.
 */
#include "imaging/codecs/signatures.h"

#include <cstring>
#include <initializer_list>

namespace imaging::codecs {
namespace {

bool StartsWith(const std::uint8_t* head, size_t size, const char* bytes, size_t count) {
  return size >= count && std::memcmp(head, bytes, count) == 0;
}

bool BrandIs(const std::uint8_t* brand, const char* fourcc) { return std::memcmp(brand, fourcc, 4) == 0; }

}  // namespace

bool IsHeif(const std::uint8_t* head, size_t size, HeifKind kind) {
  if (size < 12 || std::memcmp(head + 4, "ftyp", 4) != 0) return false;
  const std::uint8_t* major = head + 8;
  const bool av1 = BrandIs(major, "avif") || BrandIs(major, "avis");
  bool hevc = false;
  // Only the major brand counts: a file whose major brand is the generic mif1 is taken as kHevc,
  // even if it holds AV1.
  for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
    hevc = hevc || BrandIs(major, brand);
  return kind == HeifKind::kAv1 ? av1 : hevc;
}

bool IsWebp(const std::uint8_t* head, size_t size) {
  // Bytes 4 to 7 hold the RIFF length, which varies and is skipped.
  return size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

bool IsTiff(const std::uint8_t* head, size_t size) {
  // The lengths are passed explicitly because the signatures contain zero bytes. '*' marks classic
  // TIFF and '+' BigTIFF, each in both byte orders.
  return StartsWith(head, size, "II*\0", 4) || StartsWith(head, size, "MM\0*", 4) ||
         StartsWith(head, size, "II+\0", 4) || StartsWith(head, size, "MM\0+", 4);
}

bool IsGif(const std::uint8_t* head, size_t size) {
  return StartsWith(head, size, "GIF87a", 6) || StartsWith(head, size, "GIF89a", 6);
}

bool IsJxl(const std::uint8_t* head, size_t size) {
  return StartsWith(head, size, "\xFF\x0A", 2) || StartsWith(head, size, "\0\0\0\x0CJXL \r\n\x87\n", 12);
}

}  // namespace imaging::codecs
