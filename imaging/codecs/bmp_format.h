// Field values of the Windows and OS/2 bitmap formats, spelled as the format does.
#pragma once

#include <cstdint>

namespace imaging::codecs {

inline constexpr std::uint32_t BI_RGB = 0;
inline constexpr std::uint32_t BI_RLE8 = 1;
inline constexpr std::uint32_t BI_RLE4 = 2;
inline constexpr std::uint32_t BI_BITFIELDS = 3;
inline constexpr std::uint32_t BI_JPEG = 4;
inline constexpr std::uint32_t BI_PNG = 5;
inline constexpr std::uint32_t BI_ALPHABITFIELDS = 6;

inline constexpr std::uint32_t BITMAPFILEHEADER_SIZE = 14;
inline constexpr std::uint32_t BITMAPCOREHEADER_SIZE = 12;
inline constexpr std::uint32_t BITMAPINFOHEADER_SIZE = 40;
inline constexpr std::uint32_t BITMAPV2INFOHEADER_SIZE = 52;
inline constexpr std::uint32_t BITMAPV3INFOHEADER_SIZE = 56;
inline constexpr std::uint32_t BITMAPV4HEADER_SIZE = 108;
inline constexpr std::uint32_t BITMAPV5HEADER_SIZE = 124;
// A version 4 or 5 header's colour space and a version 5 header's intent.
inline constexpr std::uint32_t LCS_sRGB = 0x73524742;  // "sRGB"
inline constexpr std::uint32_t LCS_GM_IMAGES = 4;
inline constexpr std::uint32_t PROFILE_EMBEDDED = 0x4D424544;  // "MBED"
inline constexpr std::uint32_t OS22XBITMAPHEADER_MIN_SIZE = 16;
inline constexpr std::uint32_t OS22XBITMAPHEADER_MAX_SIZE = 64;

const char* CompressionName(std::uint32_t compression);

}  // namespace imaging::codecs
