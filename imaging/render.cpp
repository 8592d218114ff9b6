#include "imaging/render.h"

namespace imaging {

TColor BlendOver(std::uint32_t argb, TColor background) {
  const unsigned a = argb >> 24;
  const auto mix = [a](unsigned fg, unsigned bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
  return MakeColor(mix((argb >> 16) & 0xFF, RedOf(background)), mix((argb >> 8) & 0xFF, GreenOf(background)),
                   mix(argb & 0xFF, BlueOf(background)));
}

Bitmap RenderPicture(const Picture& picture, const MetafileRenderer& render_metafile) {
  // A drawing is the renderer's own bitmap: nothing is allocated beside it.
  if (const Metafile* m = picture.AsMetafile(); m != nullptr && render_metafile) return render_metafile(*m);
  Bitmap out(picture.Width(), picture.Height());
  if (const Bitmap* b = picture.AsBitmap()) {
    for (int y = 0; y < b->Height(); ++y)
      for (int x = 0; x < b->Width(); ++x) out.SetPixel(x, y, b->GetPixel(x, y));
  } else if (const Icon* icon = picture.AsIcon()) {
    for (int y = 0; y < icon->height; ++y)
      for (int x = 0; x < icon->width; ++x)
        out.SetPixel(x, y, BlendOver(icon->argb[static_cast<size_t>(y * icon->width + x)], kWhite));
  }
  return out;
}

}  // namespace imaging
