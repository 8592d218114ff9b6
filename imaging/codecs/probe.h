// What a picture file's headers say, read without decoding its pixels: for
// `info`, which answers in a fraction of a decode's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/file_facts.h"

namespace imaging::codecs {

struct Probe {
  // The size as shown: turned as the stored orientation says.
  int width = 0, height = 0;
  // Colour channels plus alpha, and the bits of each.
  int channels = 3, bits = 8;
  // How the pixels are coded, in a few words: "progressive, quality 75, 4:4:4".
  std::string compression;
  // Frames of an animation, or pages of a document.
  int frames = 1;
  bool pages = false;
  // The metadata, the resolution and the stored orientation.
  FileFacts facts;
};

// A JPEG's or a PNG's probe. Throws as their readers do for files that are
// not theirs.
Probe ProbeJpeg(const std::uint8_t* data, size_t size);
Probe ProbePng(const std::uint8_t* data, size_t size);

}  // namespace imaging::codecs
