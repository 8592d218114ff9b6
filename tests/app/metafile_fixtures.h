// Builders and measures the metafile tests share: files made record by
// record, the sample corpus, and a difference that forgives anti-aliasing.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "imaging/codecs/metafile_reader.h"

namespace {

inline QString Data(const QString& relative) { return QStringLiteral(POVOROT_TEST_DATA "/") + relative; }

inline std::vector<std::uint8_t> ReadBytes(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The metafile these bytes are, as the reader takes it.
inline imaging::Metafile Read(const std::vector<std::uint8_t>& bytes) {
  return imaging::codecs::ReadMetafile(std::make_shared<const std::vector<std::uint8_t>>(bytes));
}

inline imaging::Metafile Load(const QString& name) { return Read(ReadBytes(Data("metafiles/" + name))); }

// Mean absolute difference per channel (0 to 255) after a 4 x 4 box blur of
// both, so that anti-aliasing and font hinting count little and misplaced or
// missing shapes count a lot.
inline double Difference(const QImage& a, const QImage& b) {
  const QSize small(std::max(1, a.width() / 4), std::max(1, a.height() / 4));
  const QImage x = a.convertToFormat(QImage::Format_RGB32).scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage y = b.convertToFormat(QImage::Format_RGB32).scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  double sum = 0;
  for (int row = 0; row < small.height(); ++row)
    for (int col = 0; col < small.width(); ++col) {
      const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * small.width() * small.height());
}


// Builds small metafiles record by record for tests of single behaviours.
class RecordWriter {
 public:
  void U16(std::uint32_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void Record(std::uint32_t type, std::initializer_list<std::int32_t> fields) {
    U32(type);
    U32(static_cast<std::uint32_t>(8 + 4 * fields.size()));
    for (std::int32_t f : fields) I32(f);
  }
  std::vector<std::uint8_t> bytes;
};

// A 96 x 96 pixel EMF recorded at 96 dpi (device pixels are picture pixels),
// with the given records between its header and its end.
inline imaging::Metafile Emf(const std::function<void(RecordWriter&)>& body) {
  RecordWriter w;
  w.Record(1, {0, 0, 95, 95,                // rclBounds
               0, 0, 2540, 2540,            // rclFrame: 25.4 mm
               0x464D4520, 0x10000, 0, 0,   // signature, version, nBytes (later), nRecords
               0x00000010,                  // nHandles 16, reserved
               0, 0, 0,                     // description, palette entries
               960, 960, 254, 254});        // device pixels and millimetres
  body(w);
  w.Record(14, {0, 16, 20});
  const auto size = static_cast<std::uint32_t>(w.bytes.size());
  std::memcpy(w.bytes.data() + 48, &size, 4);
  return Read(w.bytes);
}

}  // namespace
