#include "metafile/metafile_drawing.h"

#include <cerrno>

#include "base/errors.h"
#include "base/messages.h"
#include "metafile/players.h"

namespace metafile {

void DrawMetafileOnto(const imaging::Metafile& metafile, QSize picture, QImage* canvas) {
  canvas->fill(Qt::white);
  if (!metafile.file) return;
  if (metafile.enhanced) {
    PlayEmf(*metafile.file, picture, canvas, metafile.emf_plus);
  } else {
    PlayWmf(*metafile.file, picture, canvas);
  }
}

QImage DrawMetafilePart(const imaging::Metafile& metafile, int width, int height, QSize visible) {
  const QSize picture(std::max(width, 0), std::max(height, 0));
  QImage canvas(visible.boundedTo(picture), QImage::Format_RGB32);
  if (!canvas.isNull()) DrawMetafileOnto(metafile, picture, &canvas);
  return canvas;
}

QImage DrawMetafile(const imaging::Metafile& metafile, int width, int height) {
  return DrawMetafilePart(metafile, width, height, QSize(width, height));
}

void DrawMetafileRows(const imaging::Metafile& metafile, int width, int height, std::uint8_t* rows, size_t stride) {
  QImage canvas(rows, width, height, static_cast<qsizetype>(stride), QImage::Format_RGB32);
  DrawMetafileOnto(metafile, QSize(width, height), &canvas);
}

imaging::Bitmap DrawToBitmap(const imaging::Metafile& metafile) {
  // The canvas becomes the bitmap: one picture's memory, not three.
  return imaging::Bitmap::FromDrawing(metafile.width, metafile.height, [&](std::uint8_t* rows, size_t stride) {
    DrawMetafileRows(metafile, metafile.width, metafile.height, rows, stride);
  });
}

}  // namespace metafile
