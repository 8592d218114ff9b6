#include "imaging/picture.h"

namespace imaging {

int Picture::Width() const {
  if (auto* b = AsBitmap()) return b->Width();
  if (auto* i = AsIcon()) return i->width;
  if (auto* m = AsMetafile()) return m->width;
  return 0;
}

int Picture::Height() const {
  if (auto* b = AsBitmap()) return b->Height();
  if (auto* i = AsIcon()) return i->height;
  if (auto* m = AsMetafile()) return m->height;
  return 0;
}

Bitmap& Picture::AsRaster() {
  if (auto* b = AsBitmap()) return *b;
  return content_.emplace<Bitmap>();
}

}  // namespace imaging
