// What a pane shows of a picture, flattened into a bitmap of the picture's size.
#pragma once

#include <cstdint>

#include "imaging/picture.h"

namespace imaging {

// A 24-bit bitmap: a bitmap's pixels as they read, an icon over white, a
// metafile as `render_metafile` draws it (white without one); no picture gives
// the empty bitmap.
Bitmap RenderPicture(const Picture& picture, const MetafileRenderer& render_metafile = {});

// Straight-alpha 0xAARRGGBB over an opaque background colour.
TColor BlendOver(std::uint32_t argb, TColor background);

}  // namespace imaging
