// A small LV2 host on liblilv for the plug-in's tests: it loads the bundle from
// the build, runs instances in cycles of frames, sends them the host's time and
// keeps what they play and what they tell the panel.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct Engine;

class UridMap {
 public:
  LV2_URID map(const char* uri);
  const char* unmap(LV2_URID urid);
  LV2_URID_Map* feature() { return &map_; }
  LV2_URID_Unmap* unmapFeature() { return &unmap_; }

 private:
  std::mutex mutex_;
  std::map<std::string, LV2_URID> ids_;
  std::vector<std::string> uris_;
  LV2_URID_Map map_{this, [](LV2_URID_Map_Handle h, const char* uri) {
                      return static_cast<UridMap*>(h)->map(uri);
                    }};
  LV2_URID_Unmap unmap_{this, [](LV2_URID_Unmap_Handle h, LV2_URID urid) {
                          return static_cast<UridMap*>(h)->unmap(urid);
                        }};
};

// The host's transport at one frame of a cycle.
struct TransportReport {
  std::uint32_t frame;  // within the cycle
  double speed;         // 1 rolling, 0 stopped
  double beats;         // from the start of the song
  double tempo;         // beats per minute
  double beatsPerBar = 4;
  // A host that counts no beats sends only its speed and the song's frame,
  // which the beats make at this rate.
  double framesOnlyAtRate = 0;
};

// A time:Position as an odd or careless host may send it: every number as
// an atom:Double (the bar an atom:Long), at any event frame, before or after
// the cycle too.
struct RawPosition {
  std::int64_t eventFrame;
  double speed;
  double tempo;
  std::int64_t bar;
  double barBeat;
  double beatsPerBar = 4;
};

class TestWorld {
 public:
  TestWorld();  // the bundle in the build folder
  ~TestWorld();
  const LilvPlugin* plugin() const { return plugin_; }
  LilvWorld* world() const { return world_; }
  UridMap& urids() { return urids_; }

 private:
  LilvWorld* world_ = nullptr;
  const LilvPlugin* plugin_ = nullptr;
  UridMap urids_;
};

class TestInstance {
 public:
  TestInstance(TestWorld& world, double rate);
  ~TestInstance();
  bool ok() const { return instance_ != nullptr; }

  // The control port of that symbol (its value as the host holds it).
  float& control(const std::string& symbol);
  // Every control port set to the value of its field in `engine`.
  void setControls(const Engine& engine);

  // Reports for the next cycle, in frame order.
  void report(const TransportReport& report) { reports_.push_back(report); }
  void reportRaw(const RawPosition& raw) { raw_.push_back(raw); }
  // A MIDI message on the atom input at a frame of the next cycle (after the
  // cycle's transport reports at the same frame).
  void midi(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    midi_.push_back({frame, {status, data1, data2}});
  }
  // Runs one cycle and appends what it played.
  void run(std::uint32_t frames, std::vector<float>* out);
  // The same into an output buffer that ends where a page the process may
  // not touch begins, as some hosts' buffers do: a write or read past its
  // last frame crashes the test.
  void runAtGuardedPage(std::uint32_t frames, std::vector<float>* out);
  // A flag that is true for the length of the plug-in's run() alone.
  void setWatch(bool* flag) { watch_ = flag; }

  // The state interface straight: the text saved, and a text restored.
  std::string saveText();
  void restoreText(const std::string& text);
  // The same with the MIDI map's property: the map saved ("" when none was
  // stored), and a state restored with a map (or none, given null).
  std::string saveMapText();
  void restoreText(const std::string& text, const std::string* map);
  // Through lilv's own state, as a host saves a session: a string, and back.
  std::string saveSession();
  void restoreSession(const std::string& session);

  // What the plug-in told the panel: the steps it lit, in order, with the
  // frame (from the start) of each; the blocks it streamed.
  struct Lit {
    std::uint64_t frame;
    int step;
  };
  const std::vector<Lit>& lit() const { return lit_; }
  std::size_t blocks() const { return blocks_; }
  const std::vector<float>& lastValues() const { return values_; }

 private:
  void readNotifications();

  TestWorld& world_;
  LilvInstance* instance_ = nullptr;
  std::vector<float> controls_;
  std::map<std::string, std::uint32_t> indexBySymbol_;
  std::vector<float> audio_;
  // Atom buffers, in 64-bit words as atoms are aligned.
  std::vector<std::uint64_t> control_;
  std::vector<std::uint64_t> notify_;
  std::vector<TransportReport> reports_;
  std::vector<RawPosition> raw_;
  float* guarded_ = nullptr;  // the page before the guard, and the guard after it
  struct Midi {
    std::uint32_t frame;
    std::uint8_t bytes[3];
  };
  std::vector<Midi> midi_;
  std::vector<Lit> lit_;
  std::size_t blocks_ = 0;
  std::vector<float> values_;
  std::uint64_t frame_ = 0;
  LV2_Atom_Forge forge_;
  bool* watch_ = nullptr;
};

// What vimbrel-render plays for `samples` samples: from start-up, or after
// loading the .seq file at seqPath when it is not empty, as floats v / 32 768;
// with fromTop, as it plays from a host's roll from the pattern's top.
std::vector<float> renderTool(const std::string& seqPath, std::size_t samples, bool fromTop = false);
