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

// Qt's own dialog rather than the desktop's: it behaves the same on every
// desktop, honours "no default extension" exactly, and keeps working on a
// virtual screen. It starts in the folder of the last path and shows its name.
bool runFileDialog(const FileDialogRequest& request, std::string* path, bool save) {
  QFileDialog dialog(nullptr, QString::fromStdString(request.title));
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
