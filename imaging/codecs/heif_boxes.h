// What a HEIF file's boxes say of its primary picture when that is a grid of
// tiles, read from the headers before any decoding. Only the grid's layout:
// the pixels and everything else are libheif's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace imaging::codecs {

struct HeifGridLayout {
  std::uint32_t rows = 0, columns = 0;
  // The picture the tiles make, as the grid's own data states it.
  std::uint32_t width = 0, height = 0;
  // The first tile's size (every tile has one size); 0 where no tile says.
  std::uint32_t tile_width = 0, tile_height = 0;
};

// The primary item's grid, or none when the primary item is not a grid.
// Throws EReadError "Stream read error" where a box the answer needs runs
// past its parent or the file.
std::optional<HeifGridLayout> PrimaryGrid(const std::uint8_t* data, size_t size);

// Whether the tiles cover the grid's picture as the format requires: the
// columns reach at least its width and the last one is needed
// ((columns - 1) x tile width < width <= columns x tile width), the same for
// the rows.
bool TilesCoverGrid(const HeifGridLayout& grid);

}  // namespace imaging::codecs
