// The device context: text, in fonts that stand in for the platform's.
#include "metafile/gdi_player.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "metafile/gdi_shared.h"
#include "metafile/symbol_fonts.h"

namespace metafile {

using namespace gdi_detail;

namespace {

// A font that draws the Symbol face's own code points (0x20 to 0xFF).
constexpr char kSymbolEncodedFamily[] = "Standard Symbols PS";
// A font with the Unicode equivalents of the Wingdings, Webdings and Marlett
// glyphs (Unicode 7.0's pictographs, arrows and geometric shapes).
constexpr char kPictographFamily[] = "Symbola";

bool Installed(const char* family) { return QFontDatabase::hasFamily(QString::fromLatin1(family)); }

bool SymbolEncodedFontInstalled() {
  static const bool installed = Installed(kSymbolEncodedFamily);
  return installed;
}

bool PictographFontInstalled() {
  static const bool installed = Installed(kPictographFamily);
  return installed;
}


// Text in a symbol font as its font draws it: the Symbol-encoded font takes
// the codes themselves (wide text keeps them in the private area at
// 0xF020-0xF0FF); any other font their Unicode equivalents.
QString SymbolCodes(const QString& text, SymbolSet set, bool symbol_encoded) {
  if (!symbol_encoded) return SymbolTextToUnicode(set, text);
  QString shown = text;
  for (QChar& c : shown)
    if (c.unicode() >= 0xF020 && c.unicode() <= 0xF0FF) c = QChar(c.unicode() - 0xF000);
  return shown;
}

// Where each character of a line of text goes, in picture pixels from the
// reference point.
struct TextLayout {
  std::vector<double> offsets;  // each character's start, then the end
  bool spaced = false;          // the file's own advances
  double total = 0, x0 = 0, y0 = 0;
};

TextLayout LayOutText(const QString& shown, const QFontMetricsF& metrics, const std::vector<double>& dx, double sx,
                      double char_extra, std::uint32_t align) {
  TextLayout l;
  l.offsets.assign(static_cast<size_t>(shown.size()) + 1, 0);
  l.spaced = dx.size() >= static_cast<size_t>(shown.size());
  for (qsizetype i = 0; i < shown.size(); ++i) {
    const double advance =
        l.spaced ? dx[static_cast<size_t>(i)] * sx : metrics.horizontalAdvance(shown.at(i)) + char_extra * sx;
    l.offsets[static_cast<size_t>(i) + 1] = l.offsets[static_cast<size_t>(i)] + advance;
  }
  l.total = l.spaced ? l.offsets.back()
                     : metrics.horizontalAdvance(shown) + char_extra * sx * static_cast<double>(shown.size());
  l.y0 = metrics.ascent();
  if ((align & TA_CENTER) == TA_CENTER) {
    l.x0 = -l.total / 2;
  } else if (align & TA_RIGHT) {
    l.x0 = -l.total;
  }
  if ((align & TA_BASELINE) == TA_BASELINE) {
    l.y0 = 0;
  } else if (align & TA_BOTTOM) {
    l.y0 = -metrics.descent();
  }
  return l;
}

}  // namespace

QString MapFace(const QString& face) {
  const QString f = face.trimmed().toLower();
  if (f.isEmpty() || f == "arial" || f == "helvetica" || f == "ms sans serif" || f == "microsoft sans serif" ||
      f == "tahoma" || f == "verdana" || f == "segoe ui" || f == "calibri" || f == "system" || f == "ms shell dlg" ||
      f == "arial narrow" || f == "univers")
    return QStringLiteral("Liberation Sans");
  if (f == "times new roman" || f == "times" || f == "tms rmn" || f == "ms serif" || f == "cambria" ||
      f == "georgia" || f == "book antiqua" || f == "garamond")
    return QStringLiteral("Liberation Serif");
  if (f == "courier new" || f == "courier" || f == "consolas" || f == "lucida console" || f == "fixedsys" ||
      f == "terminal")
    return QStringLiteral("Liberation Mono");
  if (SymbolSetOfFace(face) != SymbolSet::kNone || f == "mt extra") return QStringLiteral("DejaVu Sans");
  return face;
}

const GdiPlayer::TextFont& GdiPlayer::FontFor(const LogFont& spec, double sx, double sy) {
  for (const TextFont& f : fonts_)
    if (f.spec == spec && f.sx == sx && f.sy == sy) return f;
  // Drawings change fonts a few dozen times at most; a file that makes more
  // than this many starts the list again.
  constexpr size_t kMaxFonts = 64;
  if (fonts_.size() >= kMaxFonts) fonts_.clear();

  QFont font(MapFace(spec.face));
  // The Symbol face with its own encoding keeps the shapes and joins of its
  // bracket pieces; any other symbol font is shown by Unicode equivalents.
  const SymbolSet symbols = SymbolSetOf(spec.charset, spec.face);
  const bool symbol_encoded = SymbolSetOfFace(spec.face) == SymbolSet::kSymbol && SymbolEncodedFontInstalled();
  if (symbol_encoded) {
    font.setFamily(QString::fromLatin1(kSymbolEncodedFamily));
    font.setHintingPreference(QFont::PreferNoHinting);
  } else if (symbols != SymbolSet::kNone && symbols != SymbolSet::kSymbol && PictographFontInstalled()) {
    font.setFamily(QString::fromLatin1(kPictographFamily));
    // A code with no equivalent shows this font's missing-glyph box, as the
    // platform's font shows a code it lacks, not whatever another font has.
    font.setStyleStrategy(QFont::NoFontMerging);
  }
  double size = std::abs(spec.height) * sy;
  if (spec.height == 0) size = 16 * sy;
  size = std::clamp(size, 1.0, 4000.0);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
  if (spec.height > 0) {  // a cell height: the character height is smaller by the internal leading
    const QFontMetricsF m(font);
    const double cell = m.ascent() + m.descent();
    if (cell > 0) font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * size / cell))));
  }
  font.setWeight(static_cast<QFont::Weight>(std::clamp(spec.weight == 0 ? 400 : spec.weight, 100, 900)));
  font.setItalic(spec.italic);
  font.setUnderline(spec.underline);
  font.setStrikeOut(spec.strike_out);
  if (spec.width > 0) {
    const QFontMetricsF m(font);
    const double natural = m.averageCharWidth();
    if (natural > 0) font.setStretch(std::clamp(static_cast<int>(std::lround(100 * spec.width * sx / natural)), 1, 4000));
  }
  fonts_.push_back(TextFont{spec, sx, sy, font, QFontMetricsF(font), symbols, symbol_encoded});
  return fonts_.back();
}

void GdiPlayer::TextOut(QPointF p, const QString& text, const std::vector<double>& dx, std::uint32_t options,
                        const std::optional<QRectF>& rect) {
  if (path_open_) return;
  const QTransform t = LogicalToPicture();
  PrepareClip();
  if (rect && (options & ETO_OPAQUE)) {
    const QRectF r = t.mapRect(rect->normalized());
    if (Reasonable(r)) painter_.fillRect(r, dc_.bk_color);
  }
  if (text.isEmpty()) return;
  if (rect && (options & ETO_CLIPPED)) {
    const auto r = PixelsOf(t.map(Rect(*rect)));
    if (!r) return;
    painter_.setClipRegion(dc_.clip ? dc_.clip->intersected(*r) : *r);
  }
  const QPointF reference = (dc_.text_align & TA_UPDATECP) ? dc_.position : p;
  const QPointF origin = t.map(reference);
  const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
  if (!Reasonable(QRectF(origin, QSizeF(1, 1))) || sy <= 0) return;

  const LogFont& spec = dc_.font;
  const TextFont& chosen = FontFor(spec, sx, sy);
  const QFont& font = chosen.font;
  const QFontMetricsF& metrics = chosen.metrics;
  const QString shown =
      chosen.symbols != SymbolSet::kNone ? SymbolCodes(text, chosen.symbols, chosen.symbol_encoded) : text;
  const TextLayout layout = LayOutText(shown, metrics, dx, sx, dc_.char_extra, dc_.text_align);
  const std::vector<double>& offsets = layout.offsets;
  const bool spaced = layout.spaced;
  const double total = layout.total, x0 = layout.x0, y0 = layout.y0;

  painter_.save();
  painter_.translate(origin);
  painter_.rotate(-spec.escapement / 10.0);
  if (dc_.bk_mode == OPAQUE)
    painter_.fillRect(QRectF(x0, y0 - metrics.ascent(), total, metrics.ascent() + metrics.descent()), dc_.bk_color);
  painter_.setFont(font);
  painter_.setPen(dc_.text_color);
  if (spaced) {
    for (qsizetype i = 0; i < shown.size(); ++i)
      painter_.drawText(QPointF(x0 + offsets[static_cast<size_t>(i)], y0), QString(shown.at(i)));
  } else {
    painter_.drawText(QPointF(x0, y0), shown);
  }
  painter_.restore();
  if (dc_.text_align & TA_UPDATECP) dc_.position = reference + QPointF(sx > 0 ? total / sx : 0, 0);
}

}  // namespace metafile
