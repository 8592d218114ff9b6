// The pictures the window starts with.
#pragma once

#include "imaging/raster.h"

namespace resources {

// The 44 x 44 star of the left pane, 24 bits per pixel.
imaging::Bitmap StarBitmap();

// The 1 x 1 black picture of each magnifier pane, 24 bits per pixel.
imaging::Bitmap BlackPixelBitmap();

}  // namespace resources
