// povorot: the window program.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/error_box.h"
#include "app/picture_pane.h"
#include "app/unit1.h"
#include "app/vector_state.h"
#include "imaging/picture_formats.h"
#include "imaging/codecs/ico_reader.h"

namespace {

QIcon ApplicationIcon() {
  QFile file(QStringLiteral(":/povorot.ico"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  const auto data = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  return QIcon(QPixmap::fromImage(PictureToImage(imaging::Picture(imaging::codecs::ReadIco(data)))));
}

}  // namespace

// The formats from the one table of them.
std::string Usage() {
  return "Usage: povorot [FILE]\n"
         "\n"
         "Opens the picture window; FILE goes into the left pane as the \"Открыть\"\n"
         "command would open it.\n"
         "\n"
         "  --help     this text\n"
         "  --version  the program's version\n"
         "\n"
         "Pictures: " +
         imaging::ExtensionList() + ".\n";
}

int main(int argc, char* argv[]) {
  // Answered before any display is needed.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("povorot %s\n", POVOROT_VERSION);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("%s", Usage().c_str());
      return 0;
    }
  }
  QApplication application(argc, argv);
  // Qt's own dialog texts (the file dialogs, the colour dialog, the boxes'
  // buttons) in Russian like the window's own, whatever the user's locale.
  QTranslator qt_texts;
  if (qt_texts.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qt_texts);
  ClearUpperVectorState();
  try {
    application.setWindowIcon(ApplicationIcon());
    TForm1 form;
    Form1 = &form;
    RunGuarded(&form, [&] { form.FormCreate(&form); });
    form.show();
    // A file named on the command line (a file manager's "Open with") opens
    // after the start-up picture, as the open command would open it.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1) RunGuarded(&form, [&] { form.OpenPicture(arguments.at(1)); });
    QApplication::exec();
  } catch (const std::exception& e) {
    ShowErrorBox(nullptr, e.what());
  } catch (...) {
    ShowErrorBox(nullptr, std::string());
  }
  return 0;
}
