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
  if (out.Height() > 0) CopyToBgrRows(drawn, out.RowData(0), out.Stride());
  out.NoteRawWrites();
  return out;
}

void CopyToBgrRows(const QImage& drawn, std::uint8_t* rows, size_t stride) {
  for (int y = 0; y < drawn.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
    std::uint8_t* out = rows + static_cast<size_t>(y) * stride;
    for (int x = 0; x < drawn.width(); ++x, out += 3) {
      out[0] = static_cast<std::uint8_t>(qBlue(line[x]));
      out[1] = static_cast<std::uint8_t>(qGreen(line[x]));
      out[2] = static_cast<std::uint8_t>(qRed(line[x]));
    }
  }
}

}  // namespace metafile
