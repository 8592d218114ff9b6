// Draws enhanced and placeable Windows metafiles with QPainter: the one player
// behind the panes, the command-line tool and the enhanced-to-Windows conversion.
#pragma once

#include <QImage>

#include "imaging/picture.h"

namespace metafile {

// The metafile drawn at `width` x `height` pixels over white (RGB32). Records
// the player does not know, and records whose data is inconsistent, are skipped.
// Needs a QGuiApplication for text.
QImage DrawMetafile(const imaging::Metafile& metafile, int width, int height);

// Only the top-left `visible` part of that drawing, for pictures too large to
// hold whole.
QImage DrawMetafilePart(const imaging::Metafile& metafile, int width, int height, QSize visible);

// The drawing at `width` x `height` into caller's rows of RGB32 pixels, `stride`
// bytes apart.
void DrawMetafileRows(const imaging::Metafile& metafile, int width, int height, std::uint8_t* rows, size_t stride);

// The same at the metafile's own pixel size, as a 24-bit bitmap drawn in the
// bitmap's own memory. Throws EOSError when the canvas would pass the pixel cap
// or cannot be allocated.
imaging::Bitmap DrawToBitmap(const imaging::Metafile& metafile);

}  // namespace metafile
