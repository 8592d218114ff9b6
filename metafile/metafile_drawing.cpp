#include "metafile/metafile_drawing.h"

#include <cerrno>

#include "base/errors.h"
#include "base/messages.h"
#include "metafile/players.h"

namespace metafile {

QImage DrawMetafilePart(const imaging::Metafile& metafile, int width, int height, QSize visible) {
  const QSize picture(std::max(width, 0), std::max(height, 0));
  QImage canvas(visible.boundedTo(picture), QImage::Format_RGB32);
  if (canvas.isNull()) return canvas;
  canvas.fill(Qt::white);
  if (metafile.file) {
    if (metafile.enhanced) {
      PlayEmf(*metafile.file, picture, &canvas);
    } else {
      PlayWmf(*metafile.file, picture, &canvas);
    }
  }
  return canvas;
}

QImage DrawMetafile(const imaging::Metafile& metafile, int width, int height) {
  return DrawMetafilePart(metafile, width, height, QSize(width, height));
}

imaging::Bitmap DrawToBitmap(const imaging::Metafile& metafile) {
  // Checked first: the canvas and the bitmap both need the memory.
  if (!imaging::FitsPixelCap(metafile.width, metafile.height, 32)) throw EOSError(base::SystemErrorMessage(ENOMEM));
  const QImage drawn = DrawMetafile(metafile, metafile.width, metafile.height);
  // A canvas Qt could not allocate is an error, never a white picture.
  if (drawn.isNull() && metafile.width > 0 && metafile.height > 0) throw EOSError(base::SystemErrorMessage(ENOMEM));
  imaging::Bitmap out(drawn.width(), drawn.height());
  for (int y = 0; y < drawn.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
    for (int x = 0; x < drawn.width(); ++x)
      out.SetPixel(x, y, imaging::MakeColor(static_cast<unsigned>(qRed(line[x])), static_cast<unsigned>(qGreen(line[x])),
                                            static_cast<unsigned>(qBlue(line[x]))));
  }
  return out;
}

}  // namespace metafile
