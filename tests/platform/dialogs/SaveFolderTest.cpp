// The save dialog driven as a user would: a typed path whose folder does not exist is refused with
// a message and the dialog stays open (QT_QPA_PLATFORM=offscreen).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs/FileDialogs.h"

namespace {

// Runs `step` once the event loop that is running now (a dialog's) gets to it.
void later(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

QLineEdit* fileNameEdit() {
  auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
  return dialog != nullptr ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
}

// What the dialog's Save button does.
void pressSave() { QMetaObject::invokeMethod(QApplication::activeModalWidget(), "accept"); }

TEST(SaveDialog, AcceptsOnlyAPathWhoseFolderExists) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString missing = dir.path() + "/no-such-folder/beat.seq";
  const QString good = dir.path() + "/beat.seq";
  FileDialogRequest request{"Save sequence", {{"Sequence files (*.seq)", "*.seq"}}};
  request.mustExist = true;
  request.confirmOverwrite = true;

  std::vector<std::string> seen;
  later([&] {
    QLineEdit* edit = fileNameEdit();
    if (edit == nullptr) {
      seen.push_back("no save dialog");
      QApplication::activeModalWidget()->close();
      return;
    }
    edit->setText(missing);
    later([&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      seen.push_back(box != nullptr ? box->text().toStdString() : "no message");
      if (box != nullptr) box->accept();
      later([&] {
        QLineEdit* again = fileNameEdit();
        seen.push_back(again != nullptr ? "still open" : "closed");
        if (again == nullptr) return;
        again->setText(good);
        pressSave();
      });
    });
    pressSave();
  });
  std::string path;
  const bool chosen = runSaveFileDialog(request, &path);

  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find("does not exist"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[1], "still open");
  EXPECT_TRUE(chosen);
  EXPECT_EQ(path, good.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
