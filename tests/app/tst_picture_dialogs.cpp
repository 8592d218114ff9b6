// The file commands through their real dialogs and boxes, offscreen.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QCompleter>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/modal_helper.h"
#include "app/picture_dialog.h"
#include "app/unit1.h"
#include "imaging/codecs/bmp_writer.h"
#include "imaging/picture_files.h"
#include "log/log_file.h"
#include "resources/start_pictures.h"

namespace {

// What a step did with each modal window.
struct Step {
  enum Kind { kTypeName, kCancel, kAcceptBox } kind;
  QString name;
  QString file_type = {};  // chosen before confirming, when given
  bool replace = true;     // the answer to "replace the file?", when asked
};

struct Seen {
  QStringList boxes;          // texts of message boxes
  QStringList filters;        // the selected file type of each dialog when shown
  QStringList names;          // the file name field of each dialog when shown
  QStringList previewSizes;   // preview size label after typing
};

Seen Drive(const std::vector<Step>& steps, const std::function<void()>& action) {
  Seen seen;
  size_t next = 0;
  AnswerModals(
      [&](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
          seen.boxes << box->text();
          box->accept();
          return;
        }
        auto* dialog = qobject_cast<PictureDialog*>(w);
        QVERIFY(dialog != nullptr);
        QVERIFY(next < steps.size());
        const Step& step = steps[next++];
        seen.filters << dialog->selectedNameFilter();
        auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
        QVERIFY(edit != nullptr);
        seen.names << edit->text();
        if (step.kind == Step::kCancel) {
          dialog->reject();
          return;
        }
        if (!step.file_type.isEmpty()) dialog->selectNameFilter(step.file_type);
        dialog->selectFile(step.name);
        edit->setText(step.name);
        QVERIFY(QTest::qWaitFor([&] { return !dialog->PreviewBusy(); }, 5000));
        QStringList sizes;
        for (QLabel* label : dialog->findChildren<QLabel*>())
          if (label->text().contains(" x ")) sizes << label->text();
        seen.previewSizes << sizes.join(",");
        // The question before a file is replaced opens inside the dialog's
        // own answer, where the outer timer does not fire again.
        QTimer question;
        question.setInterval(5);
        QObject::connect(&question, &QTimer::timeout, [&] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (box == nullptr || !box->isVisible()) return;
          seen.boxes << box->text();
          for (QAbstractButton* button : box->buttons())
            if (button->text() == QString::fromUtf8(step.replace ? "Да" : "Нет")) return button->click();
        });
        question.start();
        QTest::keyClick(edit, Qt::Key_Return);
        question.stop();
        if (!step.replace) {
          QVERIFY(dialog->isVisible());
          dialog->reject();
        }
        QVERIFY(!dialog->isVisible());
      },
      action);
  return seen;
}

void WriteBitmap(const QString& path, const imaging::Bitmap& b) {
  const auto bytes = imaging::codecs::WriteBmp(b);
  std::ofstream out(path.toStdString(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The name's completion list for `prefix`, as typing shows it on a desktop once
// the folder is read (offscreen it is asked for directly); null if it never shows.
QWidget* ShowCompletion(QLineEdit* edit, const QString& prefix) {
  QCompleter* completer = edit->completer();
  const bool shown = QTest::qWaitFor([&] {
    completer->setCompletionPrefix(prefix);
    completer->complete();
    return completer->popup()->isVisible();
  });
  return shown ? completer->popup() : nullptr;
}

}  // namespace

class TestPictureDialogs : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    form_ = std::make_unique<TForm1>();
    ProgramDir = dir_->path().toStdString() + "/";
    WriteBitmap(Path("star.bmp"), resources::StarBitmap());
  }
  void cleanup() { form_.reset(); }

  void fileTypesInOrder() {
    QCOMPARE(form_->OpenPictureDialog1->nameFilters(),
             QStringList({"All (*.bmp;*.ico;*.emf;*.wmf;*.png;*.jpg;*.jpeg;*.heic;*.heif;*.avif;*.webp;*.tif;*.tiff;*.gif;*.jxl)", "Bitmaps (*.bmp)", "Icons (*.ico)",
                          "Enhanced Metafiles (*.emf)", "Metafiles (*.wmf)", "PNG (*.png)", "JPEG (*.jpg;*.jpeg)",
                          "HEIF (*.heic;*.heif)", "AVIF (*.avif)", "WebP (*.webp)", "TIFF (*.tif;*.tiff)", "GIF (*.gif)", "JPEG XL (*.jxl)"}));
    QVERIFY(form_->OpenPictureDialog1->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(form_->OpenPictureDialog1->fileMode(), QFileDialog::AnyFile);
    QVERIFY(form_->SavePictureDialog1->testOption(QFileDialog::DontConfirmOverwrite));
    QVERIFY(form_->SavePictureDialog1->defaultSuffix().isEmpty());
  }

  void fileListFollowsTheFileType() {
    PictureDialog* dialog = form_->OpenPictureDialog1;
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model != nullptr);
    QCOMPARE(model->nameFilters(), QStringList({"*.bmp", "*.ico", "*.emf", "*.wmf", "*.png", "*.jpg", "*.jpeg", "*.heic", "*.heif", "*.avif",
                          "*.webp", "*.tif", "*.tiff", "*.gif", "*.jxl"}));
    dialog->selectNameFilter("Icons (*.ico)");
    dialog->ApplyFileType();
    QCOMPARE(model->nameFilters(), QStringList({"*.ico"}));
    auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(combo != nullptr);
    combo->setCurrentIndex(3);
    emit combo->activated(3);
    QTRY_COMPARE(model->nameFilters(), QStringList({"*.emf"}));
  }

  void openBitmapAndIcon() {
    Seen seen = Drive({{Step::kTypeName, Path("star.bmp")}}, [&] { form_->Button1->click(); });
    QCOMPARE(form_->Image1->picture().Width(), 44);
    QCOMPARE(seen.previewSizes, QStringList{"44 x 44"});
    QFile::copy(QStringLiteral(POVOROT_TEST_DATA "/ico/pillow.ico"), Path("pillow.ico"));
    Drive({{Step::kTypeName, Path("pillow.ico")}}, [&] { form_->Button1->click(); });
    QCOMPARE(form_->Image1->picture().Kind(), imaging::PictureKind::kIcon);
  }

  // Previews decode off the window's thread; of several asked for in a row,
  // the newest is what shows, whichever decode ends last.
  void newestPreviewWins() {
    imaging::Bitmap large(3000, 2000);
    WriteBitmap(Path("large.bmp"), large);
    PictureDialog* dialog = form_->OpenPictureDialog1;
    dialog->setDirectory(dir_->path());
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(edit != nullptr);
    edit->setText(Path("large.bmp"));
    edit->setText(Path("star.bmp"));
    QVERIFY(QTest::qWaitFor([&] { return !dialog->PreviewBusy(); }, 10000));
    QTest::qWait(50);  // a late result of the large one would land by now
    QStringList sizes;
    for (QLabel* label : dialog->findChildren<QLabel*>())
      if (label->text().contains(" x ")) sizes << label->text();
    QCOMPARE(sizes, QStringList{"44 x 44"});
    edit->setText(Path("missing.bmp"));
    QVERIFY(QTest::qWaitFor([&] { return !dialog->PreviewBusy(); }, 10000));
    sizes.clear();
    for (QLabel* label : dialog->findChildren<QLabel*>())
      if (label->text().contains(" x ")) sizes << label->text();
    QVERIFY(sizes.isEmpty());
  }

  void openErrorsKeepThePicture_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown extension") << "picture.xyz" << "Unknown picture file extension (.xyz)";
    QTest::newRow("not a JPEG") << "picture.jpg" << "JPEG image is not valid.";
    QTest::newRow("missing file") << "missing.bmp" << "Cannot open file %1/missing.bmp.";
  }
  void openErrorsKeepThePicture() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    for (const char* other : {"picture.xyz", "picture.jpg"}) {
      QFile file(Path(other));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("not a picture of any kind");
    }
    const Seen seen = Drive({{Step::kTypeName, Path(name)}}, [&] { form_->Button1->click(); });
    QCOMPARE(seen.boxes, QStringList{message.contains("%1") ? message.arg(dir_->path()) : message});
    QCOMPARE(form_->Image1->picture().Width(), 44);
  }

  // Pictures of any size open without a warning and keep their kind; the
  // left pane shows them whole.
  void largePicturesOpenWithoutABox_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("kind");
    QTest::newRow("500 x 500 bitmap") << "big.bmp" << QSize(500, 500) << int(imaging::PictureKind::kBitmap);
    QTest::newRow("501 x 10 bitmap") << "wide.bmp" << QSize(501, 10) << int(imaging::PictureKind::kBitmap);
    QTest::newRow("10 x 501 bitmap") << "tall.bmp" << QSize(10, 501) << int(imaging::PictureKind::kBitmap);
    QTest::newRow("946 x 657 metafile") << "big.emf" << QSize(946, 657) << int(imaging::PictureKind::kMetafile);
  }
  void largePicturesOpenWithoutABox() {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(int, kind);
    if (name.endsWith(".emf")) {
      QFile::copy(QStringLiteral(POVOROT_TEST_DATA "/metafiles/emf-oversize-test-166.emf"), Path(name));
    } else {
      WriteBitmap(Path(name), imaging::Bitmap(size.width(), size.height()));
    }
    const Seen seen = Drive({{Step::kTypeName, Path(name)}}, [&] { form_->Button1->click(); });
    QVERIFY(seen.boxes.isEmpty());
    QCOMPARE(int(form_->Image1->picture().Kind()), kind);
    QCOMPARE(QSize(form_->Image1->picture().Width(), form_->Image1->picture().Height()), size);
    const QSize shown = form_->Image1->renderedImage().size();
    QVERIFY(shown.width() <= 201 && shown.height() <= 201);
    QVERIFY(shown.width() == 201 || shown.height() == 201 || size.boundedTo(QSize(201, 201)) == size);
  }

  // Typing a name shows the completion list; Enter confirms the dialog, and the
  // list must go with it, or it sits over the window and eats the next click.
  void completionListClosesWithTheDialog() {
    WriteBitmap(Path("smile-one.bmp"), resources::StarBitmap());
    WriteBitmap(Path("smile-two.bmp"), resources::StarBitmap());
    QWidget* popup = nullptr;
    AnswerModals(
        [&](QWidget* w) {
          auto* dialog = qobject_cast<PictureDialog*>(w);
          if (dialog == nullptr) {
            qobject_cast<QMessageBox*>(w)->accept();
            return;
          }
          dialog->setDirectory(dir_->path());
          auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
          edit->setFocus();
          QTest::keyClicks(edit, "smile-");
          popup = ShowCompletion(edit, dir_->path() + "/smile-");
          QTest::keyClicks(edit, "one.bmp");
          if (!dialog->isVisible()) return;
          QTest::keyClick(edit, Qt::Key_Return);
          if (dialog->isVisible()) dialog->reject();
        },
        [&] { form_->Button1->click(); });
    QVERIFY(popup != nullptr);
    QVERIFY(!popup->isVisible());
    QCOMPARE(form_->OpenPictureDialog1->FileName(), Path("smile-one.bmp"));
  }

  // Enter on a typed folder moves the dialog there; the completion list goes.
  void completionListClosesWhenEnterOpensAFolder() {
    QVERIFY(QDir(dir_->path()).mkdir("pictures"));
    QWidget* popup = nullptr;
    bool popup_left_open = true;
    QString entered;
    AnswerModals(
        [&](QWidget* w) {
          auto* dialog = qobject_cast<PictureDialog*>(w);
          QVERIFY(dialog != nullptr);
          dialog->setDirectory(dir_->path());
          auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
          edit->setFocus();
          QTest::keyClicks(edit, dir_->path() + "/pict");
          popup = ShowCompletion(edit, dir_->path() + "/pict");
          QTest::keyClicks(edit, "ures");
          // The list shows the folder's entries now; on a desktop it has the keys.
          QVERIFY(popup != nullptr && ShowCompletion(edit, dir_->path() + "/pictures") == popup);
          QTest::keyClick(popup, Qt::Key_Return);
          QTest::qWait(50);
          popup_left_open = popup != nullptr && popup->isVisible();
          entered = dialog->directory().absolutePath();
          dialog->reject();
        },
        [&] { form_->Button1->click(); });
    QVERIFY(popup != nullptr);
    QVERIFY(!popup_left_open);
    QCOMPARE(entered, QDir(dir_->path() + "/pictures").absolutePath());
  }

  // Choosing another file type in the save dialog leaves a typed name as typed.
  void typedNameKeepsItsExtension() {
    QString name, type;
    AnswerModals(
        [&](QWidget* w) {
          auto* dialog = qobject_cast<PictureDialog*>(w);
          auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
          auto* combo = dialog->findChild<QComboBox*>("fileTypeCombo");
          edit->setText("smile-copy.bmp");
          QTest::mousePress(combo, Qt::LeftButton);  // reaching for the list
          combo->setCurrentIndex(2);
          emit combo->activated(2);
          QTest::qWait(10);
          name = edit->text();
          type = dialog->selectedNameFilter();
          dialog->reject();
        },
        [&] { form_->Button2->click(); });
    QCOMPARE(name, QString("smile-copy.bmp"));
    QCOMPARE(type, QString("Icons (*.ico)"));
  }

  // Big enough to show the name, size, type and date columns and the preview.
  void dialogOpensAtAUsefulSize() {
    QSize size;
    AnswerModals(
        [&](QWidget* w) {
          size = w->size();
          qobject_cast<QDialog*>(w)->reject();
        },
        [&] { form_->Button1->click(); });
    QVERIFY(size.width() >= 900 && size.width() <= 1024);
    QVERIFY(size.height() >= 480 && size.height() <= 768);
  }

  void dialogRemembersWhatWasConfirmed() {
    Drive({{Step::kTypeName, Path("star.bmp")}}, [&] { form_->Button1->click(); });
    form_->OpenPictureDialog1->selectNameFilter("Icons (*.ico)");
    const Seen cancelled = Drive({{Step::kCancel, {}}}, [&] { form_->Button1->click(); });
    QCOMPARE(cancelled.names, QStringList{"star.bmp"});
    QCOMPARE(cancelled.filters, QStringList{"All (*.bmp;*.ico;*.emf;*.wmf;*.png;*.jpg;*.jpeg;*.heic;*.heif;*.avif;*.webp;*.tif;*.tiff;*.gif;*.jxl)"});
    const Seen again = Drive({{Step::kCancel, {}}}, [&] { form_->Button1->click(); });
    QCOMPARE(again.names, QStringList{"star.bmp"});
    // A confirmed file type is remembered too.
    Drive({{Step::kTypeName, Path("star.bmp"), "Bitmaps (*.bmp)"}}, [&] { form_->Button1->click(); });
    const Seen typed = Drive({{Step::kCancel, {}}}, [&] { form_->Button1->click(); });
    QCOMPARE(typed.filters, QStringList{"Bitmaps (*.bmp)"});
    // Each dialog has its own memory; the save dialog starts with nothing.
    const Seen save = Drive({{Step::kCancel, {}}}, [&] { form_->Button2->click(); });
    QCOMPARE(save.names, QStringList{""});
    QCOMPARE(save.filters, QStringList{"All (*.bmp;*.ico;*.emf;*.wmf;*.png;*.jpg;*.jpeg;*.heic;*.heif;*.avif;*.webp;*.tif;*.tiff;*.gif;*.jxl)"});
  }

  void save() {
    form_->Button3->click();  // the star into the right pane
    Drive({{Step::kTypeName, Path("out.bmp")}}, [&] { form_->Button2->click(); });
    // A name without an extension takes the chosen type's ("All": the first).
    Drive({{Step::kTypeName, Path("noextension")}}, [&] { form_->Button2->click(); });
    QVERIFY(QFile::exists(Path("noextension.bmp")));
    QVERIFY(!QFile::exists(Path("noextension")));
    QCOMPARE(imaging::LoadPicture(Path("out.bmp").toStdString()).Width(), 44);
    // An existing file is replaced only when the user says so; "no" leaves
    // the dialog open, and cancelling it then writes nothing.
    form_->Image2->setPicture(imaging::Picture(imaging::Bitmap(3, 3)));
    Seen seen = Drive({{Step::kTypeName, Path("out.bmp"), {}, false}}, [&] { form_->Button2->click(); });
    QCOMPARE(seen.boxes, QStringList{QString::fromUtf8("Файл «out.bmp» уже существует.\nЗаменить его?")});
    QCOMPARE(imaging::LoadPicture(Path("out.bmp").toStdString()).Width(), 44);
    seen = Drive({{Step::kTypeName, Path("out")}}, [&] { form_->Button2->click(); });  // out.bmp, once completed
    QCOMPARE(seen.boxes.size(), 1);
    QCOMPARE(imaging::LoadPicture(Path("out.bmp").toStdString()).Width(), 3);
    seen = Drive({{Step::kTypeName, Path("fresh.bmp")}}, [&] { form_->Button2->click(); });
    QVERIFY(seen.boxes.isEmpty());
  }

  // Quality and losslessness are offered where the typed name's format has
  // them, reach the file, and stay chosen for the next save.
  void qualityOfferedWhereTheFormatHasIt() {
    form_->Button3->click();  // the star into the right pane
    struct Offered {
      bool quality, lossless;
    };
    QList<QPair<QString, Offered>> offered;
    int remembered = -1;
    AnswerModals(
        [&](QWidget* w) {
          auto* dialog = qobject_cast<PictureDialog*>(w);
          // Not the folder an earlier test left behind, whose files the
          // names below could select.
          dialog->setDirectory(dir_->path());
          auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
          auto* quality = dialog->findChild<QSpinBox*>("qualityBox");
          auto* lossless = dialog->findChild<QCheckBox*>("losslessBox");
          for (const char* name : {"a.png", "a.jpg", "a.webp", "a.bmp"}) {
            edit->setText(name);
            offered.append({name, {quality->isEnabled(), lossless->isEnabled()}});
          }
          edit->setText("a.webp");
          lossless->setChecked(true);
          offered.append({"a.webp lossless", {quality->isEnabled(), lossless->isEnabled()}});
          lossless->setChecked(false);
          quality->setValue(30);
          edit->setText(Path("q.jpg"));
          QTest::keyClick(edit, Qt::Key_Return);
        },
        [&] { form_->Button2->click(); });
    const QList<QPair<QString, Offered>> expected = {{"a.png", {false, false}},   {"a.jpg", {true, false}},
                                                      {"a.webp", {true, true}},   {"a.bmp", {false, false}},
                                                      {"a.webp lossless", {false, true}}};
    QCOMPARE(offered.size(), expected.size());
    for (int i = 0; i < offered.size(); ++i) {
      QCOMPARE(offered[i].first, expected[i].first);
      QCOMPARE(offered[i].second.quality, expected[i].second.quality);
      QCOMPARE(offered[i].second.lossless, expected[i].second.lossless);
    }
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(Path("q.jpg")); }, 10000));
    QCOMPARE(imaging::LoadPicture(Path("q.jpg").toStdString()).AsBitmap()->facts.jpeg_quality, 30);
    AnswerModals(
        [&](QWidget* w) {
          remembered = w->findChild<QSpinBox*>("qualityBox")->value();
          qobject_cast<QDialog*>(w)->reject();
        },
        [&] { form_->Button2->click(); });
    QCOMPARE(remembered, 30);
  }

  // A slow encoder runs off the window's thread: the window answers events
  // meanwhile, ignores commands that would change the picture, and the file
  // is whole when the save ends.
  void saveRunsOffTheWindowsThread() {
    imaging::Bitmap large(1600, 1200);
    for (int y = 0; y < large.Height(); ++y)
      for (int x = 0; x < large.Width(); ++x) large.SetPixel(x, y, imaging::MakeColor(x % 256, y % 256, (x ^ y) % 256));
    form_->Image2->setPicture(imaging::Picture(large));
    bool answered = false, busy_cursor = false;
    QTimer during;
    during.setInterval(20);
    QObject::connect(&during, &QTimer::timeout, [&] {
      if (!form_->SaveRunning() || answered) return;
      answered = true;
      busy_cursor = QApplication::overrideCursor() != nullptr;
      form_->Button3->click();  // a copy into the right pane waits for the save
    });
    during.start();
    Drive({{Step::kTypeName, Path("slow.heic")}}, [&] { form_->Button2->click(); });
    during.stop();
    QVERIFY(answered);
    QVERIFY(busy_cursor);
    QVERIFY(!form_->SaveRunning());
    QCOMPARE(form_->Image2->picture().Width(), 1600);
    QCOMPARE(imaging::LoadPicture(Path("slow.heic").toStdString()).Width(), 1600);
  }

  void metafileOpenedCopiedAndSavedAsWindowsMetafile() {
    QFile::copy(QStringLiteral(POVOROT_TEST_DATA "/metafiles/emf-xform-test-124.emf"), Path("star.emf"));
    Drive({{Step::kTypeName, Path("star.emf")}}, [&] { form_->Button1->click(); });
    QCOMPARE(form_->Image1->picture().Kind(), imaging::PictureKind::kMetafile);
    // The pane shows the drawing: something on it is not white.
    const QImage shown = form_->Image1->renderedImage();
    QCOMPARE(shown.size(), QSize(157, 111));
    bool drawn = false;
    for (int y = 0; y < shown.height() && !drawn; ++y)
      for (int x = 0; x < shown.width(); ++x) drawn = drawn || shown.pixel(x, y) != qRgb(255, 255, 255);
    QVERIFY(drawn);
    form_->Button3->click();
    Drive({{Step::kTypeName, Path("star.wmf")}}, [&] { form_->Button2->click(); });
    Drive({{Step::kTypeName, Path("same.emf")}}, [&] { form_->Button2->click(); });
    const imaging::Picture wmf = imaging::LoadPicture(Path("star.wmf").toStdString());
    QVERIFY(wmf.AsMetafile() != nullptr);
    QVERIFY(!wmf.AsMetafile()->enhanced);
    QCOMPARE(QSize(wmf.Width(), wmf.Height()), QSize(157, 111));
    QFile original(Path("star.emf")), copy(Path("same.emf"));
    QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original.readAll());
  }

  void saveWithoutPictureWritesNothing() {
    QFile existing(Path("keep.bmp"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("keep");
    existing.close();
    Drive({{Step::kTypeName, Path("keep.bmp")}}, [&] { form_->Button2->click(); });
    QCOMPARE(QFileInfo(Path("keep.bmp")).size(), 4);
    // Once the mouse has been over the pane it holds the empty bitmap: 0 bytes.
    form_->Image2->raster();
    Drive({{Step::kTypeName, Path("keep.bmp")}}, [&] { form_->Button2->click(); });
    QCOMPARE(QFileInfo(Path("keep.bmp")).size(), 0);
  }

  void unreadableFileShowsAnEmptyPreview() {
    QFile bad(Path("bad.bmp"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("BMnonsense");
    bad.close();
    const Seen seen = Drive({{Step::kCancel, {}}}, [&] {
      QTimer::singleShot(0, [&] { form_->OpenPictureDialog1->selectFile(Path("bad.bmp")); });
      form_->Button1->click();
    });
    QVERIFY(seen.boxes.isEmpty());
  }

 private:
  QString Path(const QString& name) const { return dir_->path() + "/" + name; }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(TestPictureDialogs)
#include "tst_picture_dialogs.moc"
