// Values of the graphics interface's drawing state as metafile records carry
// them, spelled as the interface does.
#pragma once

#include <cstdint>

namespace metafile {

// Mapping modes.
enum MapMode : int {
  MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC
};

// Background modes.
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;

// Polygon fill modes.
inline constexpr int ALTERNATE = 1, WINDING = 2;

// Arc directions.
inline constexpr int AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2;

// Binary raster operations (SetROP2).
enum Rop2 : int {
  R2_BLACK = 1, R2_NOTMERGEPEN, R2_MASKNOTPEN, R2_NOTCOPYPEN, R2_MASKPENNOT, R2_NOT, R2_XORPEN, R2_NOTMASKPEN,
  R2_MASKPEN, R2_NOTXORPEN, R2_NOP, R2_MERGENOTPEN, R2_COPYPEN, R2_MERGEPENNOT, R2_MERGEPEN, R2_WHITE
};

// Ternary raster operations of the blit records: the operation's truth table in
// bits 16-23, how the interface evaluates it below.
inline constexpr std::uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6,
                               SRCINVERT = 0x00660046, SRCERASE = 0x00440328, NOTSRCCOPY = 0x00330008,
                               NOTSRCERASE = 0x001100A6, MERGECOPY = 0x00C000CA, MERGEPAINT = 0x00BB0226,
                               PATCOPY = 0x00F00021, PATPAINT = 0x00FB0A09, PATINVERT = 0x005A0049,
                               DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
// The truth tables of a plain copy and of leaving the destination as it is.
inline constexpr std::uint32_t kRopSourceCopy = 0xCC, kRopDestination = 0xAA;
// A truth table's index of pattern, source and destination bits.
inline constexpr std::uint32_t RopIndex(std::uint32_t rop) { return (rop >> 16) & 0xFF; }
inline constexpr bool RopUsesSource(std::uint32_t index) { return ((index >> 2) & 0x33) != (index & 0x33); }
inline constexpr bool RopUsesPattern(std::uint32_t index) { return ((index >> 4) & 0x0F) != (index & 0x0F); }

// Pen styles, ends, joins and type.
inline constexpr std::uint32_t PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4,
                               PS_NULL = 5, PS_INSIDEFRAME = 6, PS_USERSTYLE = 7, PS_ALTERNATE = 8;
inline constexpr std::uint32_t PS_STYLE_MASK = 0x0000000F;
inline constexpr std::uint32_t PS_ENDCAP_ROUND = 0x000, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200,
                               PS_ENDCAP_MASK = 0xF00;
inline constexpr std::uint32_t PS_JOIN_ROUND = 0x0000, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000,
                               PS_JOIN_MASK = 0xF000;
inline constexpr std::uint32_t PS_COSMETIC = 0x00000, PS_GEOMETRIC = 0x10000, PS_TYPE_MASK = 0xF0000;

// Brush styles and hatches.
inline constexpr std::uint32_t BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_INDEXED = 4,
                               BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6;
inline constexpr std::uint32_t HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3,
                               HS_CROSS = 4, HS_DIAGCROSS = 5;

// Stock objects: an object index with the top bit set names one.
inline constexpr std::uint32_t kStockObject = 0x80000000;
enum StockObjectIndex : std::uint32_t {
  WHITE_BRUSH = 0, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH, WHITE_PEN, BLACK_PEN, NULL_PEN,
  OEM_FIXED_FONT = 10, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT, DEFAULT_PALETTE,
  SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT, DC_BRUSH, DC_PEN
};

// Character sets that decide how text bytes are read.
inline constexpr int ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2;

// Text alignment bits.
inline constexpr std::uint32_t TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;

// Text output options.
inline constexpr std::uint32_t ETO_OPAQUE = 0x2, ETO_CLIPPED = 0x4, ETO_PDY = 0x2000;

// How a new clip region combines with the old.
inline constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;

// How a transform combines with the world transform.
inline constexpr int MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3, MWT_SET = 4;

}  // namespace metafile
