// The metafile drawing module: the player behind a C entry point, with the GUI
// application object it needs for fonts, made on first use without a display.
#include "metafile/render_module.h"

#include <QGuiApplication>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <vector>

#include "metafile/metafile_drawing.h"

namespace {

void EnsureApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  static int argc = 1;
  static char name[] = "povorot-cli";
  static char* argv[] = {name, nullptr};
  // Qt's notes about the session (no runtime folder, fonts) are not for scripts.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << "\n";
  });
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  new QGuiApplication(argc, argv);  // lives until the process ends
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int povorot_draw_metafile_rgb32(
    const unsigned char* file, size_t size, int kind, int width, int height, unsigned char* rows,
    size_t stride) {
  try {
    EnsureApplication();
    imaging::Metafile m;
    m.file = std::make_shared<const std::vector<std::uint8_t>>(file, file + size);
    m.enhanced = (kind & POVOROT_METAFILE_ENHANCED) != 0;
    m.emf_plus = (kind & POVOROT_METAFILE_EMF_PLUS) != 0;
    m.width = width;
    m.height = height;
    if (width > 0 && height > 0) metafile::DrawMetafileRows(m, width, height, rows, stride);
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  } catch (...) {
    return EIO;
  }
}
