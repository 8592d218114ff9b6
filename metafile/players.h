// The record readers: each plays one kind of metafile onto a canvas.
#pragma once

#include <QImage>
#include <cstdint>
#include <vector>

namespace metafile {

void PlayEmf(const std::vector<std::uint8_t>& file, QImage* canvas);
void PlayWmf(const std::vector<std::uint8_t>& file, QImage* canvas);

}  // namespace metafile
