#include "app/picture_dialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QSpinBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QFileSystemModel>
#include <QRegularExpression>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QTimer>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QPointer>
#include <QThreadPool>
#include <mutex>
#include <utility>
#include <exception>

#include "app/error_box.h"
#include "app/picture_pane.h"
#include "app/texts.h"
#include "imaging/picture_files.h"

namespace {

constexpr int kPreviewSide = 160;

// What the last save dialog was left at, for the next one.
imaging::SaveChoices remembered_choices;
// Wide enough for the name, size, type and date columns beside the preview on a
// 1024 x 768 screen.
constexpr int kDialogWidth = 920;
constexpr int kDialogHeight = 520;

// The patterns of a file type entry: "All (*.bmp;*.ico)" gives *.bmp and *.ico.
QStringList PatternsOf(const QString& type) {
  const qsizetype open = type.lastIndexOf('(');
  const qsizetype close = type.lastIndexOf(')');
  if (open < 0 || close < open) return {};
  return type.mid(open + 1, close - open - 1).split(QRegularExpression("[; ]"), Qt::SkipEmptyParts);
}

// "All" with every format's patterns, then each format with its own.
QStringList FileTypes() {
  const auto patterns = [](const imaging::PictureFormat& format) {
    QStringList out;
    for (std::string_view e : format.extensions) out << "*." + QString::fromUtf8(e.data(), static_cast<qsizetype>(e.size()));
    return out;
  };
  QStringList all, types;
  for (const imaging::PictureFormat& format : imaging::PictureFormats()) {
    all << patterns(format);
    types << QString::fromUtf8(format.description.data(), static_cast<qsizetype>(format.description.size())) + " (" +
                 patterns(format).join(';') + ")";
  }
  types.prepend(QString::fromUtf8(texts::kAllFileTypes) + " (" + all.join(';') + ")");
  return types;
}

}  // namespace

PictureDialog::PictureDialog(Kind kind, QWidget* parent) : QFileDialog(parent) {
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(kind == Kind::kOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // Any name may be typed: opening a missing file reports it when loading.
  setFileMode(QFileDialog::AnyFile);
  if (kind == Kind::kSave) setOption(QFileDialog::DontConfirmOverwrite);
  setNameFilters(FileTypes());
  setSizeGripEnabled(true);
  file_type_ = FileTypes().front();

  auto* preview = new QWidget(this);
  auto* column = new QVBoxLayout(preview);
  preview_image_ = new QLabel(preview);
  preview_image_->setFixedSize(kPreviewSide, kPreviewSide);
  preview_image_->setAlignment(Qt::AlignCenter);
  preview_image_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  preview_size_ = new QLabel(preview);
  preview_size_->setAlignment(Qt::AlignCenter);
  preview_button_ = new QPushButton(QString::fromUtf8(texts::kPreviewButton), preview);
  preview_button_->setEnabled(false);
  column->addWidget(preview_image_);
  column->addWidget(preview_size_);
  column->addWidget(preview_button_);
  if (kind == Kind::kSave) AddQualityChoice(column);
  column->addStretch();
  if (auto* grid = qobject_cast<QGridLayout*>(layout()))
    grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);

  // Qt's dialog reads only blank-separated patterns; the entries join theirs
  // with ";", so the list's filter is set here after Qt has set its own.
  if (auto* combo = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
    connect(combo, &QComboBox::activated, this, &PictureDialog::ApplyFileType, Qt::QueuedConnection);
    // Qt's save dialog gives a typed name the new type's extension; a name stays
    // as typed here. Its text is noted when the user reaches for the list.
    combo->installEventFilter(this);
    connect(combo, &QComboBox::activated, this, [this] {
      auto* name_edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (acceptMode() == QFileDialog::AcceptSave && name_edit != nullptr && typed_name_ &&
          name_edit->text() != *typed_name_)
        name_edit->setText(*typed_name_);
      typed_name_.reset();
    });
  }
  ApplyFileType();
  connect(this, &QFileDialog::currentChanged, this, &PictureDialog::ShowPreview);
  if (auto* name_edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); name_edit && name_edit->completer()) {
    completion_popup_ = name_edit->completer()->popup();
    completion_popup_->installEventFilter(this);
  }
  // A typed name previews too, as soon as it names a file.
  if (auto* name_edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    connect(name_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
      if (!text.isEmpty()) ShowPreview(directory().absoluteFilePath(text));
    });
  connect(preview_button_, &QPushButton::clicked, this, &PictureDialog::ShowUnscaled);
  // Enter on a typed folder moves there and keeps the dialog open; the name's
  // completion list would stay over the file types.
  connect(this, &QFileDialog::directoryEntered, this, [this] {
    CloseCompletion();
    QTimer::singleShot(0, this, &PictureDialog::CloseCompletion);
  });
}

void PictureDialog::CloseCompletion() {
  for (QCompleter* completer : findChildren<QCompleter*>())
    if (completer->popup() != nullptr) completer->popup()->hide();
}

bool PictureDialog::eventFilter(QObject* watched, QEvent* event) {
  // Enter while the completion list shows, with nothing chosen in it, is meant
  // for the typed name: the list goes and the name is confirmed (a folder is
  // opened), instead of the list taking the key and staying over the types.
  if (watched == completion_popup_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    auto* name_edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && name_edit != nullptr &&
        !completion_popup_->currentIndex().isValid()) {
      CloseCompletion();
      const QFileInfo typed(directory(), name_edit->text());
      if (!name_edit->text().isEmpty() && typed.isDir()) {
        setDirectory(typed.absoluteFilePath());
        name_edit->clear();
      } else {
        QCoreApplication::postEvent(name_edit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
        QCoreApplication::postEvent(name_edit, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
      }
      return true;
    }
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Wheel:
      if (auto* name_edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) typed_name_ = name_edit->text();
      break;
    default:
      break;
  }
  return QFileDialog::eventFilter(watched, event);
}

void PictureDialog::ApplyFileType() {
  if (auto* model = findChild<QFileSystemModel*>()) model->setNameFilters(PatternsOf(selectedNameFilter()));
}

bool PictureDialog::Execute() {
  selectNameFilter(file_type_);
  ApplyFileType();
  if (file_name_.isEmpty()) {
    selectFile(QString());
  } else {
    setDirectory(QFileInfo(file_name_).absolutePath());
    selectFile(QFileInfo(file_name_).fileName());
  }
  ShowPreview(file_name_);
  if (quality_ != nullptr) {
    quality_->setValue(remembered_choices.quality);
    lossless_->setChecked(remembered_choices.lossless);
    OfferQuality();
  }
  if (!sized_) {
    resize(kDialogWidth, kDialogHeight);
    // Size, type and date whole; the name takes what is left.
    if (auto* list = findChild<QTreeView*>(QStringLiteral("treeView"))) {
      QHeaderView* header = list->header();
      header->setStretchLastSection(false);
      header->setSectionResizeMode(0, QHeaderView::Stretch);
      for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (auto* splitter = findChild<QSplitter*>(QStringLiteral("splitter"))) splitter->setSizes({150, kDialogWidth});
    sized_ = true;
  }
  const int result = exec();
  // Enter confirms the dialog while the name completion may still be showing;
  // left open it would sit over the window and swallow the next keys and click.
  CloseCompletion();
  if (result != QDialog::Accepted || selectedFiles().isEmpty()) return false;
  file_type_ = selectedNameFilter();
  file_name_ = acceptMode() == QFileDialog::AcceptSave ? SavedName(selectedFiles().front()) : selectedFiles().front();
  if (quality_ != nullptr) {
    remembered_choices.quality = quality_->value();
    remembered_choices.lossless = lossless_->isChecked();
  }
  return true;
}

void PictureDialog::AddQualityChoice(QVBoxLayout* column) {
  QWidget* preview = column->parentWidget();
  column->addSpacing(12);
  column->addWidget(new QLabel(QString::fromUtf8(texts::kQualityLabel), preview));
  quality_ = new QSpinBox(preview);
  quality_->setObjectName(QStringLiteral("qualityBox"));
  quality_->setRange(0, 100);
  quality_->setSpecialValueText(QString::fromUtf8(texts::kQualityOwn));
  quality_->setValue(remembered_choices.quality);
  lossless_ = new QCheckBox(QString::fromUtf8(texts::kLossless), preview);
  lossless_->setObjectName(QStringLiteral("losslessBox"));
  lossless_->setChecked(remembered_choices.lossless);
  column->addWidget(quality_);
  column->addWidget(lossless_);
  connect(lossless_, &QCheckBox::toggled, this, &PictureDialog::OfferQuality);
  if (auto* name_edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    connect(name_edit, &QLineEdit::textChanged, this, &PictureDialog::OfferQuality);
  connect(this, &QFileDialog::filterSelected, this, &PictureDialog::OfferQuality);
}

imaging::SaveChoices PictureDialog::Choices() const {
  imaging::SaveChoices choices;
  const imaging::PictureFormat* format = imaging::FormatOfName(QFile::encodeName(file_name_).toStdString());
  if (quality_ == nullptr || format == nullptr) return choices;
  choices.lossless = format->Has(imaging::kHasLossless) && remembered_choices.lossless;
  if (!choices.lossless && format->Has(imaging::kHasQuality)) choices.quality = remembered_choices.quality;
  return choices;
}

void PictureDialog::OfferQuality() {
  if (quality_ == nullptr) return;
  auto* name_edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  const QString typed = name_edit != nullptr ? name_edit->text() : QString();
  const imaging::PictureFormat* format = imaging::FormatOfName(QFile::encodeName(SavedName(typed)).toStdString());
  const bool quality = format != nullptr && format->Has(imaging::kHasQuality);
  const bool lossless = format != nullptr && format->Has(imaging::kHasLossless);
  lossless_->setEnabled(lossless);
  quality_->setEnabled(quality && !(lossless && lossless_->isChecked()));
}

QString PictureDialog::SavedName(const QString& typed) const {
  // A name typed without an extension is saved as the chosen type.
  if (!imaging::FileExtension(QFile::encodeName(typed).toStdString()).empty()) return typed;
  const QStringList patterns = PatternsOf(selectedNameFilter());
  return patterns.isEmpty() ? typed : typed + patterns.front().mid(1);
}

void PictureDialog::accept() {
  const QStringList files = selectedFiles();
  if (acceptMode() == QFileDialog::AcceptSave && !files.isEmpty() && !QFileInfo(files.front()).isDir()) {
    const QFileInfo target(SavedName(files.front()));
    if (target.exists() && !AskYesNo(this, QString::fromUtf8(texts::kReplaceFile).arg(target.fileName()))) return;
  }
  QFileDialog::accept();
}

// The newest preview asked for and not yet started; one decode at a time, on
// the thread pool, so typing never waits for a picture.
struct PictureDialog::PreviewWork {
  std::mutex mutex;
  std::optional<std::pair<QString, std::uint64_t>> pending;
  bool running = false;
};

namespace {

struct Preview {
  QImage fitted;
  int width = 0, height = 0;
};

Preview DecodePreview(const QString& path) {
  Preview out;
  try {
    const imaging::PicturePreview preview = imaging::LoadPreview(QFile::encodeName(path).toStdString(), kPreviewSide);
    if (preview.width <= 0 || preview.height <= 0) return out;
    out.fitted = FittedImage(preview.picture, QSize(kPreviewSide - 4, kPreviewSide - 4));
    out.width = preview.width;
    out.height = preview.height;
  } catch (const std::exception&) {
    // A file that cannot be read shows no preview; the error comes when it is opened.
  }
  return out;
}

}  // namespace

void PictureDialog::ShowPreview(const QString& path) {
  const std::uint64_t request = ++asked_request_;
  preview_path_.clear();
  if (path.isEmpty() || !QFileInfo(path).isFile()) return TakePreview(request, {}, 0, 0);
  preview_path_ = path;
  // Qt draws metafiles on its own thread.
  if (imaging::IsMetafileName(QFile::encodeName(path).toStdString())) {
    const Preview p = DecodePreview(path);
    return TakePreview(request, p.fitted, p.width, p.height);
  }
  if (!preview_work_) preview_work_ = std::make_shared<PreviewWork>();
  std::lock_guard<std::mutex> lock(preview_work_->mutex);
  preview_work_->pending = std::make_pair(path, request);
  if (preview_work_->running) return;
  preview_work_->running = true;
  QThreadPool::globalInstance()->start([work = preview_work_, dialog = QPointer<PictureDialog>(this)] {
    for (;;) {
      std::pair<QString, std::uint64_t> next;
      {
        std::lock_guard<std::mutex> taken(work->mutex);
        if (!work->pending) {
          work->running = false;
          return;
        }
        next = *std::exchange(work->pending, std::nullopt);
      }
      const Preview p = DecodePreview(next.first);
      QMetaObject::invokeMethod(
          qApp, [dialog, request = next.second, p] {
            if (dialog) dialog->TakePreview(request, p.fitted, p.width, p.height);
          },
          Qt::QueuedConnection);
    }
  });
}

void PictureDialog::TakePreview(std::uint64_t request, const QImage& fitted, int width, int height) {
  if (request != asked_request_) return;  // a newer one is on its way
  shown_request_ = request;
  if (fitted.isNull()) {
    preview_image_->clear();
    preview_size_->clear();
    preview_button_->setEnabled(false);
    return;
  }
  // The whole picture, however large, shrunk into the preview's box.
  preview_image_->setPixmap(QPixmap::fromImage(fitted));
  preview_size_->setText(QString::fromUtf8(texts::kPreviewSize).arg(width).arg(height));
  preview_button_->setEnabled(true);
}

void PictureDialog::ShowUnscaled() {
  QDialog window(this);
  window.setWindowTitle(QFileInfo(selectedFiles().value(0)).fileName());
  auto* layout = new QVBoxLayout(&window);
  auto* scroll = new QScrollArea(&window);
  auto* label = new QLabel(scroll);
  imaging::Picture picture;
  try {
    picture = imaging::LoadPicture(QFile::encodeName(preview_path_).toStdString());
  } catch (const std::exception&) {
    return;  // gone or changed since: nothing to show
  }
  const QImage unscaled = PictureToImage(picture);
  label->setPixmap(QPixmap::fromImage(unscaled));
  scroll->setWidget(label);
  layout->addWidget(scroll);
  window.resize(std::min(unscaled.width() + 40, 800), std::min(unscaled.height() + 40, 600));
  window.exec();
}
