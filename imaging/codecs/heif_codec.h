// HEIF pictures, as phones write them (HEVC, .heic/.heif), and AVIF (AV1), both
// through libheif: the primary image with its turns and mirrors applied, its
// alpha, deeper samples reduced to 8 bits; EXIF, profile and XMP kept.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/codecs/byte_sink.h"
#include "imaging/codecs/encoding.h"
#include "imaging/codecs/probe.h"
#include "imaging/codecs/signatures.h"
#include "imaging/raster.h"

namespace imaging::codecs {

// Throws EInvalidGraphic "HEIF image is not valid" (or AVIF's) for what libheif
// refuses or cannot decode, "The picture is W x H pixels; ..." past
// `max_pixel_bytes` (checked from the headers, before decoding).
Bitmap ReadHeif(const std::uint8_t* data, size_t size, HeifKind kind, std::uint64_t max_pixel_bytes = kMaxPixelBytes);

// At quality 90, with alpha where the bitmap has it. Throws EInvalidGraphic
// when the encoder fails, or what the sink throws.
// What the headers say, without decoding. Throws as ReadHeif does.
Probe ProbeHeif(const std::uint8_t* data, size_t size, HeifKind kind);

void WriteHeif(const Bitmap& bitmap, HeifKind kind, const Encoding& encoding, ByteSink& sink);

}  // namespace imaging::codecs
