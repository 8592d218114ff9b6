// The picture open and save dialogs: Qt's own file dialog (the same on every
// desktop) with a preview of the selected picture beside the file list.
#pragma once

#include <QFileDialog>
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "imaging/picture.h"
#include "imaging/picture_files.h"

class QAbstractItemView;
class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

class PictureDialog : public QFileDialog {
  Q_OBJECT

 public:
  enum class Kind { kOpen, kSave };
  PictureDialog(Kind kind, QWidget* parent);

  // Shows the dialog with the name and file type confirmed last time; true when
  // the user confirmed a name. A cancelled dialog remembers nothing new.
  bool Execute();
  // The confirmed file name, in full.
  QString FileName() const { return file_name_; }
  // Applies the selected file type's patterns to the file list.
  void ApplyFileType();
  // Whether a preview asked for is still being decoded.
  bool PreviewBusy() const { return shown_request_ != asked_request_; }
  // The quality and losslessness chosen in a save dialog, the same in the
  // next one until the program ends (0: the picture's own or the format's).
  imaging::SaveChoices Choices() const;

 public slots:
  // A save asks before it replaces an existing file; "no" keeps the dialog open.
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct PreviewWork;
  // Asks for the preview of `path`: decoded off the window's thread (drawn
  // here for a metafile), shown when it is ready unless a newer one was asked.
  void ShowPreview(const QString& path);
  void TakePreview(std::uint64_t request, const QImage& fitted, int width, int height);
  void ShowUnscaled();
  void CloseCompletion();
  // The name a save goes to: as typed, or with the chosen type's extension
  // where it has none.
  QString SavedName(const QString& typed) const;
  // The save dialog's quality and lossless choices, under the preview.
  void AddQualityChoice(QVBoxLayout* column);
  // The quality choices offered only where the typed name's format has them.
  void OfferQuality();

  QString file_name_;
  QString file_type_;
  QLabel* preview_image_;
  QLabel* preview_size_;
  QPushButton* preview_button_;
  QString preview_path_;  // the file the preview shows, for the unscaled view
  std::uint64_t asked_request_ = 0, shown_request_ = 0;
  std::shared_ptr<PreviewWork> preview_work_;
  // The name as typed when the user went for the file type list.
  std::optional<QString> typed_name_;
  QAbstractItemView* completion_popup_ = nullptr;
  bool sized_ = false;
  QSpinBox* quality_ = nullptr;  // save dialogs only
  QCheckBox* lossless_ = nullptr;
};
