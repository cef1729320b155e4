// The plug-in's panel in a host of our own on suil, on a virtual screen that
// the test starts: it opens inside the host's window at the size it asks
// for, asks the plug-in for its values, sends what the user changes to the
// port of that control (and nothing that came from the plug-in), and shows
// the host's automation, the step playing and the oscilloscope's blocks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/ui/ui.h>
#include <signal.h>
#include <sys/prctl.h>
#include <suil/suil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lv2/BundleText.h"
#include "lv2/PortTable.h"
#include "lv2/Protocol.h"
#include "panel/ControlPlacements.h"
#include "seqfile/SequenceFile.h"
#include "tests/common/ScratchFolder.h"
#include "tests/lv2/TestHost.h"
#include "tests/support/EngineReset.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the test headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Xvfb on a display number it picks itself, ended by its pid.
class VirtualScreen {
 public:
  VirtualScreen() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Ends with the test however the test ends, and keeps its output off
      // the test's, which ctest reads to the end.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      pid_ = 0;
      close(fds[0]);
      return;
    }
    // Xvfb writes the display number and a line end once it accepts clients.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~VirtualScreen() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

struct Write {
  std::uint32_t port;
  std::uint32_t protocol;
  std::vector<std::uint8_t> bytes;
  float value() const {
    float v = 0;
    if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
    return v;
  }
};

class PanelHost {
 public:
  PanelHost(Display* x, Window parent) : x_(x) {
    host_ = suil_host_new(
        [](SuilController c, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
           const void* buffer) {
          const auto* bytes = static_cast<const std::uint8_t*>(buffer);
          static_cast<PanelHost*>(c)->writes.push_back({port, protocol, {bytes, bytes + size}});
        },
        nullptr, nullptr, nullptr);
    LV2_Feature map{LV2_URID__map, urids.feature()};
    LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(parent)};
    resize_ = {this, [](LV2UI_Feature_Handle h, int width, int height) {
                 static_cast<PanelHost*>(h)->width = width;
                 static_cast<PanelHost*>(h)->height = height;
                 return 0;
               }};
    LV2_Feature resizeFeature{LV2_UI__resize, &resize_};
    const LV2_Feature* features[] = {&map, &parentFeature, &resizeFeature, nullptr};
    ui_ = suil_instance_new(host_, this, LV2_UI__X11UI, VIMBREL_LV2_URI, VIMBREL_LV2_UI_URI,
                            LV2_UI__X11UI, VIMBREL_LV2_BUNDLE_DIR "/",
                            VIMBREL_LV2_BUNDLE_DIR "/vimbrel_ui.so", features);
    if (ui_ != nullptr)
      idle_ = static_cast<const LV2UI_Idle_Interface*>(
          suil_instance_extension_data(ui_, LV2_UI__idleInterface));
  }
  ~PanelHost() {
    if (ui_ != nullptr) suil_instance_free(ui_);
    suil_host_free(host_);
  }
  bool ok() const { return ui_ != nullptr && idle_ != nullptr; }
  Window widget() const { return Window(reinterpret_cast<std::uintptr_t>(suil_instance_get_widget(ui_))); }

  // The panel's turns for a while, as a host's idle timer gives them.
  void idleFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
      idle_->idle(suil_instance_get_handle(ui_));
      XSync(x_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void control(const std::string& symbol, float value) {
    suil_instance_port_event(ui_, portOf(symbol), sizeof value, 0, &value);
  }
  // An object from the plug-in's notify port, built by `fill` after the object's head.
  template <typename Fill>
  void notify(LV2_URID type, Fill fill) {
    std::vector<std::uint64_t> buffer(4096);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, urids.feature());
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size() * 8);
    LV2_Atom_Forge_Frame frame;
    auto* atom = reinterpret_cast<LV2_Atom*>(lv2_atom_forge_object(&forge, &frame, 0, type));
    fill(forge);
    lv2_atom_forge_pop(&forge, &frame);
    suil_instance_port_event(ui_, kNotifyOutPort, lv2_atom_total_size(atom),
                             urids.map(LV2_ATOM__eventTransfer), atom);
  }

  static std::uint32_t portOf(const std::string& symbol) {
    const auto& ports = controlPorts();
    for (std::size_t i = 0; i < ports.size(); ++i)
      if (ports[i].symbol == symbol) return std::uint32_t(kFirstControlPort + i);
    ADD_FAILURE() << symbol;
    return 0;
  }

  UridMap urids;
  std::vector<Write> writes;
  int width = 0, height = 0;

 private:
  Display* x_;
  SuilHost* host_ = nullptr;
  SuilInstance* ui_ = nullptr;
  const LV2UI_Idle_Interface* idle_ = nullptr;
  LV2UI_Resize resize_;
};

const PnPlacement& placementOf(const char* name) {
  for (const PnPlacement& p : controlPlacements)
    if (std::strcmp(p.name, name) == 0) return p;
  ADD_FAILURE() << name;
  return controlPlacements[0];
}

// Where a control's rectangle lies in the window: the panel zoomed to fit, centred.
struct Mapped {
  int x, y, width, height;
};
Mapped onScreen(const char* name, int windowWidth, int windowHeight) {
  int extentW = 0, extentH = 0;
  for (const PnPlacement& p : controlPlacements) {
    extentW = std::max(extentW, p.x + p.width);
    extentH = std::max(extentH, p.y + p.height);
  }
  const double zoom = std::min(double(windowWidth) / extentW, double(windowHeight) / extentH);
  const double ox = (windowWidth - extentW * zoom) / 2, oy = (windowHeight - extentH * zoom) / 2;
  const PnPlacement& p = placementOf(name);
  return {int(ox + p.x * zoom), int(oy + p.y * zoom), int(p.width * zoom), int(p.height * zoom)};
}

std::vector<unsigned long> pixels(Display* x, Window w, const Mapped& r) {
  XImage* image = XGetImage(x, w, r.x, r.y, unsigned(r.width), unsigned(r.height), AllPlanes, ZPixmap);
  std::vector<unsigned long> out;
  if (image == nullptr) return out;
  for (int j = 0; j < r.height; ++j)
    for (int i = 0; i < r.width; ++i) out.push_back(XGetPixel(image, i, j));
  XDestroyImage(image);
  return out;
}

}  // namespace

TEST(PanelUi, OpensInTheHostsWindowAndTradesValuesThroughThePorts) {
  VirtualScreen screen;
  ASSERT_FALSE(screen.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", screen.display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  // No desktop session here: Qt's attempt to reach its bus would only leave a buffer behind.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  Display* x = XOpenDisplay(screen.display().c_str());
  ASSERT_NE(x, nullptr);
  const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1400, 500, 0, 0, 0);
  XMapWindow(x, parent);
  XSync(x, False);
  {
    PanelHost host(x, parent);
    ASSERT_TRUE(host.ok());
    EXPECT_GT(host.width, 400);
    EXPECT_GT(host.height, 150);
    XResizeWindow(x, parent, unsigned(host.width), unsigned(host.height));
    host.idleFor(500);

    // Inside the host's window, shown, at the size it asked for.
    Window root, parentOf, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(x, host.widget(), &root, &parentOf, &children, &count));
    if (children != nullptr) XFree(children);
    EXPECT_EQ(parentOf, parent);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, host.widget(), &a));
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(a.width, host.width);
    EXPECT_EQ(a.height, host.height);

    // It asks the plug-in for its values first.
    ASSERT_FALSE(host.writes.empty());
    const Write& ask = host.writes.front();
    EXPECT_EQ(ask.port, kTimeInPort);
    EXPECT_EQ(ask.protocol, host.urids.map(LV2_ATOM__eventTransfer));
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(ask.bytes.data());
    EXPECT_EQ(object->body.otype, host.urids.map(VIMBREL_LV2_REQUEST));
    host.writes.clear();

    // What comes from the host is shown and not sent back; nor are the
    // plug-in's values where the ports hold them already. Where the plug-in
    // has another value (it restored a state), the port is given it.
    const Mapped volume = onScreen("masterVolume", a.width, a.height);
    const auto before = pixels(x, host.widget(), volume);
    std::vector<float> values(kControlPortCount, 0.0f);
    values[host.portOf("masterBpm") - kFirstControlPort] = 97;
    values[host.portOf("masterVolume") - kFirstControlPort] = 0.25f;
    values[host.portOf("seq2_07") - kFirstControlPort] = 1;
    for (std::size_t i = 0; i < kControlPortCount; ++i)
      host.control(controlPorts()[i].symbol, values[i]);
    const auto sendValues = [&] {
      host.notify(host.urids.map(VIMBREL_LV2_VALUES), [&](LV2_Atom_Forge& forge) {
        lv2_atom_forge_key(&forge, host.urids.map(VIMBREL_LV2_FLOATS));
        lv2_atom_forge_vector(&forge, sizeof(float), host.urids.map(LV2_ATOM__Float),
                              values.size(), values.data());
      });
    };
    sendValues();
    host.idleFor(300);
    EXPECT_TRUE(host.writes.empty()) << host.writes.size() << " values sent back";
    EXPECT_NE(pixels(x, host.widget(), volume), before) << "the automation does not show";
    values[host.portOf("delay") - kFirstControlPort] = 0.625f;
    sendValues();
    host.idleFor(200);
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].port, host.portOf("delay"));
    EXPECT_EQ(host.writes[0].value(), 0.625f);
    host.writes.clear();

    // The step playing and the oscilloscope's block show.
    const Mapped label = onScreen("seq05", a.width, a.height);
    const Mapped scope = onScreen("oscilloscope", a.width, a.height);
    const auto unlit = pixels(x, host.widget(), label);
    const auto flat = pixels(x, host.widget(), scope);
    host.notify(host.urids.map(VIMBREL_LV2_STEP), [&](LV2_Atom_Forge& forge) {
      lv2_atom_forge_key(&forge, host.urids.map(VIMBREL_LV2_INDEX));
      lv2_atom_forge_int(&forge, 5);
    });
    host.notify(host.urids.map(VIMBREL_LV2_BLOCK), [&](LV2_Atom_Forge& forge) {
      std::vector<std::int32_t> block(2205);
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::int32_t(30000 * std::sin(double(i) * 0.05));
      lv2_atom_forge_key(&forge, host.urids.map(VIMBREL_LV2_SAMPLES));
      lv2_atom_forge_vector(&forge, sizeof(std::int32_t), host.urids.map(LV2_ATOM__Int),
                            block.size(), block.data());
    });
    host.idleFor(300);
    EXPECT_NE(pixels(x, host.widget(), label), unlit) << "the step light does not show";
    EXPECT_NE(pixels(x, host.widget(), scope), flat) << "the oscilloscope does not show";

    // A click on a step's button goes to that button's port, and to no other.
    const Mapped cell = onScreen("seq1-05", a.width, a.height);
    const std::string click = "xdotool mousemove --window " + std::to_string(host.widget()) + " " +
                              std::to_string(cell.x + cell.width / 2) + " " +
                              std::to_string(cell.y + cell.height / 2) + " click 1";
    ASSERT_EQ(std::system(click.c_str()), 0);
    host.idleFor(300);
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].port, host.portOf("seq1_05"));
    EXPECT_EQ(host.writes[0].protocol, 0u);
    EXPECT_EQ(host.writes[0].value(), 1.0f);
  }
  {
    // Load: the file's values go to the plug-in's ports, each one that changed.
    ScratchFolder folder("vimbrel-lv2-panel");
    auto engine = startupEngine();
    engine->master.volume = 0.5f;
    engine->sequence.steps[9][2] = 1;
    engine->delay.feedback = 0.75f;
    const std::string path = folder.file("three.seq");
    ASSERT_EQ(saveSequence(path, *engine).saved, true);
    PanelHost host(x, parent);
    ASSERT_TRUE(host.ok());
    host.idleFor(300);
    host.writes.clear();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, host.widget(), &a));
    const Mapped load = onScreen("btnLoad", a.width, a.height);
    // The dialog holds up the panel's turn it opens in, as in the program:
    // the path is typed from another thread meanwhile.
    const std::string script =
        "xdotool mousemove --window " + std::to_string(host.widget()) + " " +
        std::to_string(load.x + load.width / 2) + " " + std::to_string(load.y + load.height / 2) +
        " click 1 && d=$(timeout 10 xdotool search --sync --onlyvisible --name '^Load sequence$' "
        "| head -n 1) && sleep 0.3 && xdotool windowfocus --sync \"$d\" && xdotool type --delay 5 '" +
        path + "' && xdotool key Return";
    std::thread user([&] { EXPECT_EQ(std::system(script.c_str()), 0); });
    host.idleFor(3000);
    user.join();
    host.idleFor(200);
    std::map<std::uint32_t, float> sent;
    for (const Write& w : host.writes)
      if (w.protocol == 0) sent[w.port] = w.value();
    const std::map<std::uint32_t, float> expected = {{host.portOf("masterVolume"), 0.5f},
                                                     {host.portOf("seq2_09"), 1.0f},
                                                     {host.portOf("feedback"), 0.75f}};
    EXPECT_EQ(sent, expected);
  }
  {
    // Closed and opened again, as a host does when the user closes its window.
    PanelHost again(x, parent);
    ASSERT_TRUE(again.ok());
    again.idleFor(300);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x, again.widget(), &a));
    EXPECT_EQ(a.map_state, IsViewable);
  }
  XDestroyWindow(x, parent);
  XCloseDisplay(x);
}
