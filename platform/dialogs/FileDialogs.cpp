// Modal file dialogs and message boxes on Qt.
#include "platform/dialogs/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QTreeView>
#include <QUrl>

namespace {

QStringList nameFilters(const std::vector<FileFilter>& filters) {
  QStringList list;
  for (const FileFilter& filter : filters) list << QString::fromStdString(filter.description);
  return list;
}

// Qt's save dialog takes a typed path in a folder that does not exist and
// leaves the failure to the save; this one refuses it and stays open. Its open
// dialog finds NAME.suffix for a typed NAME that names no file (Qt's own default
// suffix would add it even to a NAME that does exist).
class FileDialog : public QFileDialog {
 public:
  FileDialog(const QString& title, bool folderMustExist, const QString& openSuffix)
      : QFileDialog(nullptr, title), folderMustExist_(folderMustExist), openSuffix_(openSuffix) {}

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (acceptMode() == AcceptOpen && !openSuffix_.isEmpty() && chosen.size() == 1) {
      const QFileInfo typed(chosen.front());
      const QFileInfo withSuffix(chosen.front() + QLatin1Char('.') + openSuffix_);
      auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!typed.exists() && withSuffix.isFile() && edit) {
        // Into the name field itself: selectFile leaves a field that has the focus alone.
        edit->setText(withSuffix.absoluteFilePath());
        QFileDialog::accept();
        return;
      }
    }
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
  QString openSuffix_;
};

// The side bar: the home folder, Music and Documents where they exist, and the
// folder of the file last chosen, each once.
QList<QUrl> sidebarPlaces(const std::string& lastPath) {
  QStringList folders{QDir::homePath()};
  for (const auto location : {QStandardPaths::MusicLocation, QStandardPaths::DocumentsLocation})
    folders << QStandardPaths::writableLocation(location);
  if (!lastPath.empty()) folders << QFileInfo(QString::fromStdString(lastPath)).absolutePath();
  QList<QUrl> places;
  for (const QString& folder : folders) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) continue;
    const QUrl place = QUrl::fromLocalFile(QDir(folder).canonicalPath());
    if (!places.contains(place)) places << place;
  }
  return places;
}

// Big enough to read long names: the detail view, with the name column taking the
// room the size, type and date leave, in a window of a good size for the screen.
void makeReadable(QFileDialog& dialog) {
  constexpr QSize kSize(860, 520);
  dialog.setViewMode(QFileDialog::Detail);
  QSize size = kSize;
  if (const QScreen* screen = dialog.screen())
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  dialog.resize(size);
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
}

// With no path of its own: the last file's folder, else Music, else home. Never the
// working folder, which for a program started from a menu is wherever that left it.
QString startingFolder(const std::string& lastFile) {
  if (!lastFile.empty()) {
    const QDir folder = QFileInfo(QString::fromStdString(lastFile)).absoluteDir();
    if (folder.exists()) return folder.absolutePath();
  }
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  if (!music.isEmpty() && QFileInfo(music).isDir()) return music;
  return QDir::homePath();
}

// Qt's own dialog rather than the desktop's: it behaves the same on every
// desktop, adds the default suffix exactly when asked, and keeps working on a
// virtual screen. It starts in the folder of the last path and shows its name.
bool runFileDialog(const FileDialogRequest& request, std::string* path, bool save) {
  FileDialog dialog(QString::fromStdString(request.title), save && request.mustExist,
                    save ? QString() : QString::fromStdString(request.defaultSuffix));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile
                          : (request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
  dialog.setDefaultSuffix(save ? QString::fromStdString(request.defaultSuffix) : QString());
  const QStringList filters = nameFilters(request.filters);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.front());
  dialog.setSidebarUrls(sidebarPlaces(*path));
  makeReadable(dialog);
  if (!path->empty()) {
    const QFileInfo last(QString::fromStdString(*path));
    dialog.setDirectory(last.absoluteDir());
    dialog.selectFile(last.fileName());
  } else {
    dialog.setDirectory(startingFolder(request.lastFile));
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

SaveChangesAnswer askToSaveChanges(const std::string& caption, const std::string& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(caption),
                  QString::fromStdString(text),
                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
  // The same words on every desktop (some styles would say "Close without Saving"), each
  // with its Alt key, so that the keyboard answers without walking to the button.
  box.button(QMessageBox::Save)->setText(QStringLiteral("&Save"));
  box.button(QMessageBox::Discard)->setText(QStringLiteral("&Discard"));
  box.button(QMessageBox::Cancel)->setText(QStringLiteral("&Cancel"));
  box.setDefaultButton(QMessageBox::Save);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Save:
      return SaveChangesAnswer::Save;
    case QMessageBox::Discard:
      return SaveChangesAnswer::Discard;
    default:
      return SaveChangesAnswer::Cancel;
  }
}
