// The turned picture's area: the frame each canvas draws it in, and the share
// of each destination pixel that it covers, which decides how much background
// shows there.
#pragma once

#include <cstdint>

#include "imaging/rotation/landing.h"

namespace imaging {

// What the turned picture is drawn on: the picture's own size (its corners cut
// off, black where nothing lands), a canvas grown to hold it all, centred, or
// the largest centred rectangle of its proportions that it covers completely.
enum class Canvas { kSame, kExpand, kCrop };

// A w x h picture's pixels turned: pixel (x, y) lands at the plain turn of
// (x, y) in the turn's frame and covers the unit square there, so the picture
// covers the turned rectangle of the squares around the landing places.
class TurnedArea {
 public:
  TurnedArea(int w, int h, const Turn& turn);

  // The covered share of each pixel [0, width) of destination row `y`, 0 to 1:
  // exactly 1 inside, 0 outside, the area inside at the edges.
  void CoverRow(int y, int width, float* shares) const;

  double MinX() const;
  double MaxX() const;
  double MinY() const;
  double MaxY() const;

 private:
  struct Point {
    double x, y;
  };
  // The row band's chord from the left edge to the right edge at height y, or
  // false where the line misses the area.
  bool Chord(double y, double& left, double& right) const;
  double PixelShare(int x, int y) const;

  Point corners_[4];  // in order around the area, counter-clockwise on screen
};

// The turn of a w x h picture by `degrees` about (cx, cy), in the frame
// `canvas` gives it. Throws EInvalidOperation when a crop leaves no whole
// pixel, and EOSError when the canvas would pass the pixel cap.
Turn TurnOf(int w, int h, double degrees, std::int32_t cx, std::int32_t cy, Canvas canvas);

}  // namespace imaging
