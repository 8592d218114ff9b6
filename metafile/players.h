// The record readers: each plays one kind of metafile onto a canvas.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace metafile {

// The picture is `picture` pixels; the canvas holds its top-left part. An
// enhanced metafile is drawn from its EMF+ records where it has no other
// drawing, or where `emf_plus` asks for them.
void PlayEmf(const std::vector<std::uint8_t>& file, QSize picture, QImage* canvas, bool emf_plus);
void PlayWmf(const std::vector<std::uint8_t>& file, QSize picture, QImage* canvas);

}  // namespace metafile
