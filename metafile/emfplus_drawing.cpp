// The EMF+ records that draw text and pictures.
#include <QPainter>
#include <cmath>

#include "imaging/codecs/metafile_reader.h"
#include "metafile/emfplus_player.h"
#include "metafile/gdi_shared.h"
#include "metafile/players.h"
#include "metafile/record_reader.h"

namespace metafile {

using imaging::codecs::PlusRecord;
using namespace emfplus;
using namespace gdi_detail;  // the players' limits

namespace {

// String format flags.
constexpr std::uint32_t kNoWrap = 0x1000, kNoClip = 0x4000;
// Driver string options.
constexpr std::uint32_t kCharacterCodes = 1, kRealizedAdvance = 4;

// Embedded metafiles drawn within embedded metafiles: deeper is not drawn.
constexpr int kMaxNesting = 2;
thread_local int nesting = 0;
// The most pixels a side of an embedded metafile's drawing has.
constexpr int kLargestDrawnSide = 8192;

Qt::Alignment AlignmentOf(const StringFormat& f) {
  const Qt::Alignment h[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
  const Qt::Alignment v[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
  return h[std::min<std::uint32_t>(f.align, 2)] | v[std::min<std::uint32_t>(f.line_align, 2)];
}

double Scale(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

// An embedded metafile drawn at `size` pixels over nothing.
QImage DrawEmbedded(const Image& image, QSize size) {
  if (nesting >= kMaxNesting) return {};
  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  if (canvas.isNull()) return {};
  canvas.fill(Qt::transparent);
  ++nesting;
  try {
    const imaging::Metafile m = imaging::codecs::ReadMetafile(image.data);
    if (m.enhanced) {
      PlayEmf(*m.file, size, &canvas, false);
    } else {
      PlayWmf(*m.file, size, &canvas);
    }
  } catch (const base::Error&) {
    canvas = QImage();
  }
  --nesting;
  return canvas;
}

}  // namespace

bool EmfPlusPlayer::FontOf(std::uint32_t id, QFont* font, double* world_per_pixel) const {
  const Font* f = Get<Font>(id);
  if (f == nullptr) return false;
  double size = f->em_size;
  // A size in another unit than the world's keeps its size on the page.
  if (f->unit != 0) size *= PixelsPerUnit(f->unit, dpi_y_, display_) / Scale(state_.outer * Page());
  const double pixels = size * Scale(Total());
  if (!std::isfinite(pixels) || !(pixels > 0) || pixels > 1e5) return false;
  const int whole = std::clamp(static_cast<int>(std::lround(pixels)), 1, 4000);
  *font = QFont(MapFace(f->family));
  font->setPixelSize(whole);
  font->setBold(f->bold);
  font->setItalic(f->italic);
  font->setUnderline(f->underline);
  font->setStrikeOut(f->strike_out);
  if (!state_.text_antialias) font->setStyleStrategy(QFont::NoAntialias);
  *world_per_pixel = size / whole;
  return true;
}

std::optional<QBrush> EmfPlusPlayer::TextBrush(BrushRef ref) const {
  if (ref.direct) return QBrush(Argb(ref.value));
  if (const auto* b = Get<emfplus::Brush>(ref.value)) return MakeBrush(*b);
  return std::nullopt;
}

void EmfPlusPlayer::Text(const PlusRecord& record) {
  ByteReader r(record.data, record.size);
  const BrushRef brush{(record.flags & kDirectColour) != 0, r.U32()};
  const std::uint32_t format_id = r.U32();
  const std::uint32_t length = r.U32();
  const QRectF layout = ReadRect(r, false);
  if (length > r.Remaining() / 2) imaging::codecs::ThrowStreamRead();
  QString text;
  for (std::uint32_t i = 0; i < length; ++i) text += QChar(static_cast<char16_t>(r.U16()));
  QFont font;
  double k = 1;
  const auto pen = TextBrush(brush);
  if (!pen || !FontOf(record.flags & 0xFF, &font, &k) || !Reasonable(Total().mapRect(layout))) return;
  StringFormat format;
  if (const auto* f = Get<StringFormat>(format_id)) format = *f;
  const double em = k * font.pixelSize();
  QRectF box = layout.normalized();
  const bool sized = box.width() > 0 && box.height() > 0;
  if (box.width() > 0) box.adjust(format.leading * em, 0, -format.trailing * em, 0);
  int flags = static_cast<int>(AlignmentOf(format));
  if (sized && !(format.flags & kNoWrap)) flags |= Qt::TextWordWrap;
  if (!sized || (format.flags & kNoClip)) flags |= Qt::TextDontClip;
  Paint paint(*this);
  paint->setTransform(QTransform::fromScale(k, k) * Total());
  paint->setFont(font);
  paint->setPen(QPen(*pen, 0));
  paint->drawText(QRectF(box.topLeft() / k, box.size() / k), flags, text);
}

void EmfPlusPlayer::DriverText(const PlusRecord& record) {
  ByteReader r(record.data, record.size);
  const BrushRef brush{(record.flags & kDirectColour) != 0, r.U32()};
  const std::uint32_t options = r.U32();
  const bool has_matrix = r.U32() != 0;
  const std::uint32_t count = r.U32();
  if (count > r.Remaining() / 10) imaging::codecs::ThrowStreamRead();
  QString text;
  for (std::uint32_t i = 0; i < count; ++i) text += QChar(static_cast<char16_t>(r.U16()));
  const std::vector<QPointF> positions = ReadPoints(r, count, false, false);
  const QTransform matrix = has_matrix ? ReadMatrix(r) : QTransform();
  // Glyph numbers of the recording system's font mean nothing in a stand-in.
  if (!(options & kCharacterCodes) || positions.empty()) return;
  QFont font;
  double k = 1;
  const auto pen = TextBrush(brush);
  if (!pen || !FontOf(record.flags & 0xFF, &font, &k)) return;
  const QTransform to_picture = QTransform::fromScale(k, k) * matrix * Total();
  if (!Reasonable(to_picture.mapRect(QRectF(positions[0] / k, QSizeF(1, 1))))) return;
  Paint paint(*this);
  paint->setTransform(to_picture);
  paint->setFont(font);
  paint->setPen(QPen(*pen, 0));
  if (options & kRealizedAdvance) {
    paint->drawText(positions[0] / k, text);
    return;
  }
  for (qsizetype i = 0; i < text.size(); ++i) paint->drawText(positions[static_cast<size_t>(i)] / k, QString(text[i]));
}

QImage EmfPlusPlayer::ImageFor(std::uint32_t id, const QRectF& shown) {
  const Image* image = Get<Image>(id);
  if (image == nullptr) return {};
  if (image->kind == Image::Kind::kMetafile) {
    const QSize size(std::clamp(static_cast<int>(std::ceil(shown.width())), 1, kLargestDrawnSide),
                     std::clamp(static_cast<int>(std::ceil(shown.height())), 1, kLargestDrawnSide));
    if (decoded_[id].size() != size) decoded_[id] = DrawEmbedded(*image, size);
    return decoded_[id];
  }
  const std::uint64_t budget = ImageBudget(shown, gdi_.CanvasRect());
  // A picture refused once is tried again only with more room.
  if (decoded_[id].isNull() && budget > refused_[id]) {
    decoded_[id] = DecodeImage(*image, budget);
    if (decoded_[id].isNull()) refused_[id] = budget;
  }
  return decoded_[id];
}

void EmfPlusPlayer::Picture(const PlusRecord& record) {
  ByteReader r(record.data, record.size);
  const std::uint16_t f = record.flags;
  r.U32();  // image attributes: recolouring and wrapping are not drawn
  r.I32();  // the source's unit: pixels in every file seen
  QRectF from = ReadRect(r, false);
  QPointF p0, p1, p2;
  if (record.type == imaging::codecs::EmfPlusDrawImage) {
    const QRectF dest = ReadRect(r, f & kCompressed);
    p0 = dest.topLeft(), p1 = dest.topRight(), p2 = dest.bottomLeft();
  } else {
    if (r.U32() != 3) return;
    const std::vector<QPointF> points = ReadPoints(r, 3, f & kCompressed, f & kRelative);
    p0 = points[0], p1 = points[1], p2 = points[2];
  }
  const QTransform total = Total();
  const QRectF shown = total.map(QPolygonF({p0, p1, p2, p1 + p2 - p0})).boundingRect();
  if (!Sane(total) || !Reasonable(shown)) return;
  const QImage pixels = ImageFor(f & 0xFF, shown);
  if (pixels.isNull()) return;
  if (Get<Image>(f & 0xFF)->kind == Image::Kind::kMetafile) from = QRectF(pixels.rect());
  if (from.width() == 0 || from.height() == 0) return;
  const QPointF a = (p1 - p0) / from.width(), b = (p2 - p0) / from.height();
  const QTransform place = QTransform::fromTranslate(-from.left(), -from.top()) *
                           QTransform(a.x(), a.y(), b.x(), b.y(), p0.x(), p0.y());
  Paint paint(*this);
  paint->setTransform(place * total);
  paint->drawImage(from, pixels, from);
}

}  // namespace metafile
