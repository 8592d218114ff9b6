#include "imaging/magnifier.h"

#include <memory>

#include "base/numbers.h"

namespace imaging {

void MagnifyTopLeft(const Bitmap& source, Bitmap& destination) {
  const int side = kMagnifiedBlock * kMagnification;
  destination.SetWidth(side);
  destination.SetHeight(side);
  for (int i = 0; i < kMagnifiedBlock; ++i)
    for (int j = 0; j < kMagnifiedBlock; ++j) {
      // An outside read gives the invalid colour, which is stored as black.
      const TColor c = source.GetPixel(i, j);
      for (int k = 0; k < kMagnification; ++k)
        for (int l = 0; l < kMagnification; ++l)
          destination.SetPixel(kMagnification * i + k, kMagnification * j + l, c);
    }
  // The colours mean what the source's profile says; the rest is not this picture's.
  destination.facts = FileFacts();
  if (source.facts.metadata && !source.facts.metadata->icc.empty()) {
    auto profile = std::make_shared<Metadata>();
    profile->icc = source.facts.metadata->icc;
    destination.facts.metadata = std::move(profile);
  }
}

std::array<std::string, 5> ReadoutTexts(TColor color, int x, int y, bool over_magnifier) {
  if (over_magnifier) {
    x /= kMagnification;  // C++ division truncates toward zero
    y /= kMagnification;
  }
  return {"R-" + base::IntegerText(RedOf(color)), "G-" + base::IntegerText(GreenOf(color)),
          "B-" + base::IntegerText(BlueOf(color)), "X-" + base::IntegerText(x),
          "Y-" + base::IntegerText(y)};
}

}  // namespace imaging
