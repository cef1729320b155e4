// PnCreate without a QApplication: no display gives null and one sentence on
// stderr; with one, PnCreate makes its own QApplication from the program's name
// alone (the command line, here "-platform xcb -reverse", changes nothing) and
// PnDestroy takes it down again.
#include <QApplication>
#include <QStringList>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/panel/Panel.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stdout, "FAIL: %s\n", what);
    ++failures;
  } else {
    std::fprintf(stdout, "ok: %s\n", what);
  }
}

// Runs create() with stderr going to a file; returns what was written there.
template <typename F>
std::string captureStderr(F create) {
  std::fflush(stderr);
  char path[] = "/tmp/panel-create-XXXXXX";
  const int fd = mkstemp(path);
  const int saved = dup(2);
  dup2(fd, 2);
  create();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buffer[1024];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  close(fd);
  unlink(path);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  PnHandle panel = reinterpret_cast<PnHandle>(1);
  const std::string message =
      captureStderr([&] { panel = PnCreate("No display", nullptr, nullptr); });
  check(panel == nullptr, "no display: PnCreate returns null");
  check(QCoreApplication::instance() == nullptr, "no display: no QApplication made");
  check(message.find("xvfb-run -a panel_create_test") != std::string::npos,
        "the message says how to run anyway");
  check(message.find('\n') == message.size() - 1, "the message is one line");
  std::fputs(message.c_str(), stdout);
  check(PnAdvanceAll(0) == 0, "PnAdvanceAll with no panel returns 0");

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (int round = 0; round < 2; ++round) {
    float knob = 0.5f;
    panel = PnCreate("Own application", nullptr, nullptr);
    check(panel != nullptr, "offscreen: PnCreate opens a panel");
    if (!panel) break;
    check(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr,
          "a QApplication was made");
    check(QCoreApplication::arguments().size() == 1, "it was given the program's name alone");
    check(QGuiApplication::platformName() == QLatin1String("offscreen"),
          "QT_QPA_PLATFORM is obeyed");
    check(!QGuiApplication::isRightToLeft(), "-reverse on the command line changed nothing");
    PnAddKnob(panel, "k", &knob);
    check(PnAdvanceAll(0) != 0, "the window is open");
    PnDestroy(panel);
    check(QCoreApplication::instance() == nullptr, "PnDestroy took the QApplication down");
    check(PnAdvanceAll(0) == 0, "after PnDestroy PnAdvanceAll returns 0");
  }
  return failures == 0 ? 0 : 1;
}
