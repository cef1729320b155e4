// The file dialogs as the user meets them: the side bar's places and readable columns
// (QT_QPA_PLATFORM=offscreen).
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <string>

#include "platform/dialogs/FileDialogs.h"

namespace {

// Runs `inspect` on the file dialog once it is up, then cancels it.
void whenTheDialogIsUp(const std::function<void(QFileDialog*)>& inspect) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    inspect(dialog);
    dialog->reject();
  });
  poll->start(10);
}

// Types `name` into the file dialog's name field once it is up, and accepts it as Enter does.
void typeWhenTheDialogIsUp(const QString& name) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, name] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    poll->stop();
    poll->deleteLater();
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  poll->start(10);
}

}  // namespace

class FileDialogsTest : public QObject {
  Q_OBJECT

  QTemporaryDir home;

 private slots:
  void initTestCase() {
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Music")));  // no Documents folder
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("songs")));
  }

  void sideBarHoldsHomeMusicAndTheLastFolder() {
    const FileDialogRequest request{
        "Load sequence", {{"Sequence files (*.seq)", "*.seq"}}, true, false};
    std::string path = (home.path() + QStringLiteral("/songs/beat.seq")).toStdString();
    QList<QUrl> places;
    whenTheDialogIsUp([&](QFileDialog* dialog) { places = dialog->sidebarUrls(); });
    QVERIFY(!runOpenFileDialog(request, &path));
    QCOMPARE(path, (home.path() + QStringLiteral("/songs/beat.seq")).toStdString());
    const QString root = QDir(home.path()).canonicalPath();
    const QList<QUrl> expected{QUrl::fromLocalFile(root),
                               QUrl::fromLocalFile(root + QStringLiteral("/Music")),
                               QUrl::fromLocalFile(root + QStringLiteral("/songs"))};
    QCOMPARE(places, expected);

    // With no file chosen yet, the last folder is not there; home is not listed twice.
    std::string none;
    whenTheDialogIsUp([&](QFileDialog* dialog) { places = dialog->sidebarUrls(); });
    QVERIFY(!runSaveFileDialog(request, &none));
    QCOMPARE(places, expected.mid(0, 2));
  }

  // Where a dialog opens: its own last file's folder, else the last file of the other
  // command, else Music, else home; never the working folder.
  void opensInTheLastFilesFolderElseMusicElseHome() {
    const QString root = home.path();
    QVERIFY(QDir::setCurrent(root + QStringLiteral("/songs")));  // the working folder
    const struct {
      const char* path;      // the dialog's own last file, under home
      const char* lastFile;  // the other command's
      bool music;            // a Music folder exists
      const char* opensIn;
    } cases[] = {
        {"songs/beat.seq", "Music/x.seq", true, "songs"},
        {"", "Music/x.seq", true, "Music"},
        {"", "songs/x.seq", true, "songs"},
        {"", "gone/x.seq", true, "Music"},  // a folder since removed
        {"", "", true, "Music"},
        {"", "", false, ""},
    };
    for (const auto& c : cases) {
      if (c.music)
        QDir(root).mkpath(QStringLiteral("Music"));
      else
        QDir(root + QStringLiteral("/Music")).removeRecursively();
      FileDialogRequest request{
          "Load sequence", {{"Sequence files (*.seq)", "*.seq"}}, true, false};
      if (*c.lastFile) request.lastFile = (root + '/' + c.lastFile).toStdString();
      std::string path = *c.path ? (root + '/' + c.path).toStdString() : std::string();
      QString folder;
      whenTheDialogIsUp([&](QFileDialog* dialog) { folder = dialog->directory().absolutePath(); });
      QVERIFY(!runOpenFileDialog(request, &path));
      const QString expected = *c.opensIn ? root + '/' + c.opensIn : root;
      QCOMPARE(QDir(folder).canonicalPath(), QDir(expected).canonicalPath());
    }
    QDir(root).mkpath(QStringLiteral("Music"));
  }

  // Save adds the suffix to a name typed without one, before asking about an existing file.
  void saveAddsTheSuffixToANameTypedWithoutIt() {
    const QString folder = home.path() + QStringLiteral("/songs");
    const struct {
      const char* typed;
      const char* suffix;
      const char* saved;
    } cases[] = {
        {"beat", "seq", "beat.seq"},
        {"beat.seq", "seq", "beat.seq"},
        {"beat.v2", "seq", "beat.v2"},  // a suffix of the user's own is kept
        {"beat", "", "beat"},
    };
    for (const auto& c : cases) {
      FileDialogRequest request{
          "Save sequence", {{"Sequence files (*.seq)", "*.seq"}}, true, false};
      request.defaultSuffix = c.suffix;
      std::string path = (folder + QStringLiteral("/start.seq")).toStdString();
      typeWhenTheDialogIsUp(QString::fromLatin1(c.typed));
      QVERIFY(runSaveFileDialog(request, &path));
      QCOMPARE(QString::fromStdString(path), folder + '/' + c.saved);
    }
  }

  // Open finds NAME.seq for a typed NAME that names no file, and takes a NAME that does.
  void openFindsTheSuffixedFileForANameTypedWithoutIt() {
    const QString folder = home.path() + QStringLiteral("/loads");
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("loads")));
    for (const char* name : {"beat.seq", "plain", "plain.seq", "two.v2.seq"}) {
      QFile file(folder + '/' + name);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const struct {
      const char* typed;
      const char* opened;
    } cases[] = {
        {"beat", "beat.seq"},
        {"beat.seq", "beat.seq"},
        {"plain", "plain"},  // a file of that very name comes first
        {"two.v2", "two.v2.seq"},
    };
    for (const auto& c : cases) {
      FileDialogRequest request{
          "Load sequence", {{"All files (*)", "*"}}, true, false};
      request.defaultSuffix = "seq";
      std::string path = (folder + QStringLiteral("/start.seq")).toStdString();
      typeWhenTheDialogIsUp(QString::fromLatin1(c.typed));
      QVERIFY2(runOpenFileDialog(request, &path), c.typed);
      QCOMPARE(QString::fromStdString(path), folder + '/' + c.opened);
    }
  }

  void columnsAreWideEnoughToRead() {
    const FileDialogRequest request{
        "Save sequence", {{"Sequence files (*.seq)", "*.seq"}}, false, true};
    std::string path = (home.path() + QStringLiteral("/songs/beat.seq")).toStdString();
    int nameWidth = 0, viewWidth = 0;
    QFileDialog::ViewMode mode = QFileDialog::List;
    whenTheDialogIsUp([&](QFileDialog* dialog) {
      mode = dialog->viewMode();
      if (auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        nameWidth = view->header()->sectionSize(0);
        viewWidth = view->viewport()->width();
      }
    });
    QVERIFY(!runSaveFileDialog(request, &path));
    QCOMPARE(mode, QFileDialog::Detail);
    QVERIFY2(nameWidth >= 250, qPrintable(QString::number(nameWidth)));
    QVERIFY2(nameWidth >= viewWidth / 2, qPrintable(QString::number(viewWidth)));
  }
};

QTEST_MAIN(FileDialogsTest)
#include "FileDialogsTest.moc"
