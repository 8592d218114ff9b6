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

// The same at the metafile's own pixel size, as a 24-bit bitmap. Throws EOSError
// when the canvas would pass the pixel cap or cannot be allocated.
imaging::Bitmap DrawToBitmap(const imaging::Metafile& metafile);

// An RGB32 drawing as 24-bit B, G, R rows, top row first, `stride` bytes apart.
void CopyToBgrRows(const QImage& drawn, std::uint8_t* rows, size_t stride);

}  // namespace metafile
