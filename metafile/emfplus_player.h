// The EMF+ records an enhanced metafile carries in its comments, drawn with
// the device context's painter: the graphics state (transforms, page unit,
// containers, clip, modes), the object table and the drawing records.
#pragma once

#include <QFont>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/codecs/metafile_records.h"
#include "metafile/emfplus_objects.h"
#include "metafile/gdi_player.h"

namespace metafile {

namespace emfplus {
// Record flags.
inline constexpr std::uint16_t kDirectColour = 0x8000;     // S: the brush field is an ARGB
inline constexpr std::uint16_t kCompressed = 0x4000;       // C: 16-bit integer coordinates
inline constexpr std::uint16_t kRelative = 0x0800;         // P: each point relative to the one before
inline constexpr std::uint16_t kClosedOrWinding = 0x2000;  // L of DrawLines, W of FillClosedCurve
inline constexpr std::uint16_t kAppend = 0x2000;           // A: a transform applied after the world's
inline constexpr std::uint16_t kContinued = 0x8000;        // an object continued in the next record
}  // namespace emfplus

class EmfPlusPlayer {
 public:
  explicit EmfPlusPlayer(GdiPlayer& gdi);

  void Play(const imaging::codecs::PlusRecord& record);
  // Whether the plain EMF records that follow draw: after a GetDC record,
  // until the next EMF+ record.
  bool HandsToGdi() const { return hands_to_gdi_; }

 private:
  struct State {
    QTransform world;
    QTransform outer;  // a container's coordinates to those it was begun in
    std::uint32_t page_unit = 1;
    double page_scale = 1;
    std::optional<QRegion> clip;  // picture pixels; none is the whole picture
    bool antialias = false;
    bool text_antialias = true;
    bool smooth_images = true;
    bool source_copy = false;
  };
  struct Saved {
    std::uint32_t index;
    State state;
  };
  // Where a filling record's colour comes from: an ARGB of its own or a brush.
  struct BrushRef {
    bool direct = false;
    std::uint32_t value = 0;
  };
  // The painter set up for one drawing record in world units: the clip, the
  // modes, the transform; as it was again afterwards.
  class Paint {
   public:
    explicit Paint(const EmfPlusPlayer& player);
    ~Paint() { painter_.restore(); }
    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;
    QPainter* operator->() { return &painter_; }
    QPainter& operator*() { return painter_; }

   private:
    QPainter& painter_;
  };

  void Header(const imaging::codecs::PlusRecord& record);
  void StoreObject(const imaging::codecs::PlusRecord& record);
  // Fills a slot of the table, forgetting what the old object's picture was.
  void Store(std::uint8_t id, emfplus::Object object);
  void Draw(const imaging::codecs::PlusRecord& record);
  void Shapes(const imaging::codecs::PlusRecord& record);
  void Curves(const imaging::codecs::PlusRecord& record);
  void Transform(const imaging::codecs::PlusRecord& record);
  void StateRecord(const imaging::codecs::PlusRecord& record);
  void Clip(const imaging::codecs::PlusRecord& record);
  void Text(const imaging::codecs::PlusRecord& record);
  void DriverText(const imaging::codecs::PlusRecord& record);
  void Picture(const imaging::codecs::PlusRecord& record);

  // World units to picture pixels, and to the recording device's pixels.
  QTransform Total() const;
  QTransform WorldToDevice() const;
  QTransform Page() const;
  template <typename T>
  const T* Get(std::uint32_t id) const {
    return id < objects_.size() ? std::get_if<T>(&objects_[id]) : nullptr;
  }
  void Fill(const QPainterPath& world, BrushRef brush);
  void Stroke(const QPainterPath& world, std::uint32_t pen_id);
  QBrush MakeBrush(const emfplus::Brush& b) const;
  // A font object at a whole number of picture pixels, and the world units
  // one of its pixels is; false for no font.
  bool FontOf(std::uint32_t id, QFont* font, double* world_per_pixel) const;
  // Brush the text with, as a pen, for a record's brush field.
  std::optional<QBrush> TextBrush(BrushRef ref) const;
  // An image object's pixels for drawing over `shown` picture pixels.
  QImage ImageFor(std::uint32_t id, const QRectF& shown);
  void CombineClip(const QPainterPath& picture, std::uint32_t mode, bool infinite = false);
  void Restore(std::uint32_t index);
  QPainterPath Everything() const;

  GdiPlayer& gdi_;
  State state_;
  std::vector<Saved> saved_;
  std::array<emfplus::Object, 64> objects_;
  std::array<QImage, 64> decoded_;  // an image object's pixels, once drawn
  std::array<std::uint64_t, 64> refused_{};  // the budget an image failed within
  // An object too large for one record, gathered record by record.
  std::vector<std::uint8_t> pending_;
  std::uint16_t pending_flags_ = 0;
  std::uint32_t pending_size_ = 0;
  double dpi_x_ = 96, dpi_y_ = 96;
  bool display_ = true;
  bool hands_to_gdi_ = false;
  bool ended_ = false;
};

}  // namespace metafile
