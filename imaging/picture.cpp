/*
 * Answers a picture's size from whichever kind it holds, and turns an icon or metafile into a
 * bitmap in place, so that later calls find that bitmap.
 */
#include "imaging/picture.h"

#include "imaging/render.h"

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

Bitmap& Picture::AsRaster(const MetafileRenderer& render_metafile) {
  if (auto* b = AsBitmap()) return *b;
  const bool drawable = (AsIcon() != nullptr || (AsMetafile() != nullptr && render_metafile)) &&
                        FitsPixelCap(Width(), Height(), 24);
  if (!drawable) return content_.emplace<Bitmap>();
  // Drawn into a local first: the renderer reads the content that emplace destroys, and a throw
  // here leaves it untouched.
  Bitmap drawn = RenderPicture(*this, render_metafile);
  return content_.emplace<Bitmap>(std::move(drawn));
}

}  // namespace imaging
