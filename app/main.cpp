// povorot: the window program.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QPixmap>
#include <exception>

#include "app/error_box.h"
#include "app/picture_pane.h"
#include "app/unit1.h"
#include "app/vector_state.h"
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

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Qt's own dialog texts (file dialog, message box buttons) in the user's language.
  QTranslator qt_texts;
  if (qt_texts.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qt_texts);
  ClearUpperVectorState();
  try {
    application.setWindowIcon(ApplicationIcon());
    TForm1 form;
    Form1 = &form;
    RunGuarded(&form, [&] { form.FormCreate(&form); });
    form.show();
    QApplication::exec();
  } catch (const std::exception& e) {
    ShowErrorBox(nullptr, e.what());
  } catch (...) {
    ShowErrorBox(nullptr, std::string());
  }
  return 0;
}
