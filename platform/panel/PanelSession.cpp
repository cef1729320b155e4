// What the panel needs of the desktop session before and around its window: a
// display that can be reached, and the termination signals turned into a close.
#include "platform/panel/PanelSession.h"

#include <QDir>
#include <QLibraryInfo>
#include <QSocketNotifier>
#include <QStringList>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vimbrel::panel {
namespace {

// Names the program as it was started, without its folder: "xvfb-run -a vimbrel"
// for the installed program, whatever folder a build runs from.
std::string virtualScreenHint() {
  std::string program = "vimbrel";
#if defined(__GLIBC__)
  if (program_invocation_short_name && *program_invocation_short_name)
    program = program_invocation_short_name;
#endif
  return "to run anyway on a virtual screen, start it as: xvfb-run -a " + program;
}

std::string environment(const char* variable) {
  const char* value = std::getenv(variable);
  return value ? value : "";
}

// Qt's X11 support connects through libxcb; the same call here tells whether
// it would succeed (server there, access granted) without letting Qt abort.
// libxcb is loaded only for the question, so the panel needs no X library.
bool xDisplayReachable(const std::string& display) {
  if (display.empty()) return false;
  void* xcb = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (xcb == nullptr) return true;  // cannot ask; let Qt try
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool reachable = true;
  if (connect && hasError && disconnect) {
    void* connection = connect(display.c_str(), nullptr);
    reachable = connection != nullptr && hasError(connection) == 0;
    if (connection != nullptr) disconnect(connection);  // also frees a failed connection
  }
  dlclose(xcb);
  return reachable;
}

// A Wayland display is a Unix socket: WAYLAND_DISPLAY itself when it is a
// path, else that name in XDG_RUNTIME_DIR.
bool waylandDisplayReachable(const std::string& display) {
  if (display.empty()) return false;
  std::string path = display;
  if (path.front() != '/') {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = runtime + "/" + display;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;  // cannot ask; let Qt try
  const bool reachable =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return reachable;
}

bool waylandPluginInstalled() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) +
                       QStringLiteral("/platforms"));
  return !platforms.entryList({QStringLiteral("libqwayland*.so")}, QDir::Files).isEmpty();
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

int signalPipe[2] = {-1, -1};
QSocketNotifier* signalWatch = nullptr;
void (*signalCallback)() = nullptr;
constexpr std::array<int, 3> kTerminationSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, kTerminationSignals.size()> previousActions{};
std::array<bool, kTerminationSignals.size()> handled{};

// Async-signal-safe: one write to a non-blocking pipe, errno kept. A full pipe
// already holds a byte that will be read, so a failed write loses nothing.
void onTerminationSignal(int) {
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

std::string displayProblem() {
  const std::string platform = environment("QT_QPA_PLATFORM");
  const std::string x = environment("DISPLAY");
  const std::string wayland = environment("WAYLAND_DISPLAY");
  bool wantsX = platform.empty();
  bool wantsWayland = platform.empty();
  if (!platform.empty()) {
    // A list such as "wayland;xcb" is tried in order; any other platform
    // (offscreen, vnc, eglfs, ...) is Qt's to judge.
    for (const QString& entry : QString::fromStdString(platform).split(QLatin1Char(';'))) {
      const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
      if (name == QLatin1String("xcb"))
        wantsX = true;
      else if (name.startsWith(QLatin1String("wayland")))
        wantsWayland = true;
      else if (!name.isEmpty())
        return {};
    }
  }
  if (platform.empty() && x.empty() && wayland.empty())
    return std::string(
               "There is no display to open the window on (neither DISPLAY nor "
               "WAYLAND_DISPLAY is set); ") +
           virtualScreenHint();
  const bool xUp = wantsX && xDisplayReachable(x);
  const bool waylandUp = wantsWayland && waylandDisplayReachable(wayland);
  if (xUp) return {};
  if (waylandUp) {
    if (!platform.empty()) return {};
    if (waylandPluginInstalled()) {
      // Qt would try X first and abort on it; the Wayland display is there.
      setenv("QT_QPA_PLATFORM", "wayland", 1);
      return {};
    }
  }
  std::string which;
  const std::string xName = "the X display " + quoted(x.empty() ? "(none)" : x) + " in DISPLAY";
  const std::string waylandName = "the Wayland display " + quoted(wayland) + " in WAYLAND_DISPLAY";
  if (wantsX && wantsWayland && !wayland.empty())
    which = (x.empty() ? std::string("DISPLAY is not set and ") : "neither " + xName + " nor ") +
            waylandName + (x.empty() ? " cannot be reached" : " can be reached");
  else if (wantsX)
    which = x.empty() ? std::string("DISPLAY is not set") : xName + " cannot be reached";
  else
    which = wayland.empty() ? std::string("WAYLAND_DISPLAY is not set")
                            : waylandName + " cannot be reached";
  if (waylandUp) which += ", and Qt's Wayland support (qt6-wayland) is not installed";
  return "There is no display to open the window on (" + which + "); " + virtualScreenHint();
}

void closeOnTerminationSignals(void (*onSignal)()) {
  if (signalWatch != nullptr) return;
  if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
  signalCallback = onSignal;
  signalWatch = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(signalWatch, &QSocketNotifier::activated, [] {
    char bytes[64];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (signalCallback != nullptr) signalCallback();
  });
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
    struct sigaction current {};
    sigaction(kTerminationSignals[i], nullptr, &current);
    handled[i] = current.sa_handler != SIG_IGN;
    if (!handled[i]) continue;
    struct sigaction action {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kTerminationSignals[i], &action, &previousActions[i]);
  }
}

void stopClosingOnTerminationSignals() {
  if (signalWatch == nullptr) return;
  for (std::size_t i = 0; i < kTerminationSignals.size(); ++i)
    if (handled[i]) sigaction(kTerminationSignals[i], &previousActions[i], nullptr);
  delete signalWatch;
  signalWatch = nullptr;
  signalCallback = nullptr;
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}

}  // namespace vimbrel::panel
