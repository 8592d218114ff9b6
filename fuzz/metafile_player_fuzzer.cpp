// Arbitrary bytes through recognition, the record walk and the player, drawn
// into a small picture.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/errors.h"
#include "imaging/codecs/metafile_reader.h"
#include "metafile/metafile_drawing.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication application(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  try {
    auto file = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    const imaging::Metafile m = imaging::codecs::ReadMetafile(file);
    metafile::DrawMetafile(m, std::min(m.width, 96), std::min(m.height, 96));
  } catch (const base::Error&) {
  }
  return 0;
}
