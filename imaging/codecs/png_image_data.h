// A PNG file's chunks, and its image data deflated on every core: the rows are
// cut into bands, each band filtered and deflated on its own (with the rows
// before it as the dictionary) and ended on a byte boundary, so the bands join
// into the one zlib stream the IDAT chunks carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "imaging/codecs/byte_sink.h"

namespace imaging::codecs {

inline void StoreBE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

struct ChunkPiece {
  const std::uint8_t* data;
  size_t size;
};

// One chunk: length, type, the pieces' bytes in order, CRC.
void WritePngChunk(ByteSink& sink, const char (&type)[5], std::initializer_list<ChunkPiece> pieces);

struct PngRows {
  int height = 0;
  size_t bytes = 0;       // of one row as stored, before its filter byte
  bool filter_up = true;  // every row "up" filtered, or none
  // Writes row y as the file stores it. Called from several threads at once.
  std::function<void(int y, std::uint8_t* out)> fill;
};

// The IDAT chunks holding `rows`. Throws what the sink throws, EOutOfMemory.
void WritePngImageData(const PngRows& rows, ByteSink& sink);

}  // namespace imaging::codecs
