// The picture open and save dialogs: Qt's own file dialog (the same on every
// desktop) with a preview of the selected picture beside the file list.
#pragma once

#include <QFileDialog>
#include <QString>
#include <optional>

#include "imaging/picture.h"

class QAbstractItemView;
class QLabel;
class QPushButton;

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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowPreview(const QString& path);
  void ShowUnscaled();
  void CloseCompletion();

  QString file_name_;
  QString file_type_;
  QLabel* preview_image_;
  QLabel* preview_size_;
  QPushButton* preview_button_;
  imaging::Picture preview_;
  // The name as typed when the user went for the file type list.
  std::optional<QString> typed_name_;
  QAbstractItemView* completion_popup_ = nullptr;
  bool sized_ = false;
};
