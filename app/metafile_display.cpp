/*
 * Hands out metafile::DrawToBitmap as the renderer used when a picture is rasterised.
 */
#include "app/metafile_display.h"

#include "metafile/metafile_drawing.h"

imaging::MetafileRenderer MetafileRenderer() { return metafile::DrawToBitmap; }
