// Modal file dialogs and message boxes on Qt.
#include "platform/dialogs/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace {

QStringList nameFilters(const std::vector<FileFilter>& filters) {
  QStringList list;
  for (const FileFilter& filter : filters) list << QString::fromStdString(filter.description);
  return list;
}

// Qt's save dialog takes a typed path in a folder that does not exist and
// leaves the failure to the save; this one refuses it and stays open.
class FileDialog : public QFileDialog {
 public:
  FileDialog(const QString& title, bool folderMustExist)
      : QFileDialog(nullptr, title), folderMustExist_(folderMustExist) {}

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (folderMustExist_ && acceptMode() == AcceptSave && !chosen.isEmpty()) {
      const QFileInfo file(chosen.front());
      if (!file.isDir() && !file.absoluteDir().exists()) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The folder \"%1\" does not exist.")
                                 .arg(QDir::toNativeSeparators(file.absolutePath())));
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  bool folderMustExist_;
};

// Qt's own dialog rather than the desktop's: it behaves the same on every
// desktop, honours "no default extension" exactly, and keeps working on a
// virtual screen. It starts in the folder of the last path and shows its name.
bool runFileDialog(const FileDialogRequest& request, std::string* path, bool save) {
  FileDialog dialog(QString::fromStdString(request.title), save && request.mustExist);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile
                          : (request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
  dialog.setDefaultSuffix(QString());
  const QStringList filters = nameFilters(request.filters);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  if (!path->empty()) {
    const QFileInfo last(QString::fromStdString(*path));
    dialog.setDirectory(last.absoluteDir());
    dialog.selectFile(last.fileName());
  } else {
    dialog.setDirectory(QDir::current());
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return false;
  *path = QDir::toNativeSeparators(chosen.front()).toStdString();
  return true;
}

}  // namespace

bool runOpenFileDialog(const FileDialogRequest& request, std::string* path) {
  return runFileDialog(request, path, false);
}

bool runSaveFileDialog(const FileDialogRequest& request, std::string* path) {
  return runFileDialog(request, path, true);
}

void showMessageBox(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.exec();
}
