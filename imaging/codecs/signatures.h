// The first bytes that tell the formats read through codec modules, checked
// here so that telling a file's format loads no codec library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging::codecs {

// HEIF's two kinds, told apart by the file type box's major brand.
enum class HeifKind { kHevc, kAv1 };

bool IsHeif(const std::uint8_t* head, size_t size, HeifKind kind);
bool IsWebp(const std::uint8_t* head, size_t size);
bool IsTiff(const std::uint8_t* head, size_t size);
bool IsGif(const std::uint8_t* head, size_t size);
// A JPEG XL codestream or its container.
bool IsJxl(const std::uint8_t* head, size_t size);

}  // namespace imaging::codecs
