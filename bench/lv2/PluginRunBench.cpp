// What a second of the plug-in's sound costs the host's audio thread: run()
// in cycles of 256 frames, at the engine's rate and at 48 000 Hz, free or
// following a rolling transport, for the start-up state and the busy one.
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineState.h"
#include "lv2/BundleText.h"
#include "lv2/PortTable.h"
#include "tests/support/BusyState.h"
#include "tests/support/EngineReset.h"

namespace {

// Loads the built plug-in through lilv as a host would and times its run() cycle by cycle. An
// engine prepared here only supplies the values for the control ports; the sound timed comes from
// the plug-in's own instance. Each pass forges a fresh time input, empties the notify output, runs
// one cycle and moves the beat on. The plug-in and the forge share one URI table, so both know a
// message by the same numbers.
constexpr std::uint32_t kCycle = 256;

std::map<std::string, LV2_URID>& uris() {
  static std::map<std::string, LV2_URID> ids;
  return ids;
}
// An id is the table's size plus one, taken before the insertion: the first URI gets 1, the second
// 2. Zero stays free, since LV2 reserves it for no URID, and a known URI keeps its number.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
  auto& ids = uris();
  const auto it = ids.find(uri);
  if (it != ids.end()) return it->second;
  const auto id = LV2_URID(ids.size() + 1);
  ids[uri] = id;
  return id;
}
LV2_URID_Map urid{nullptr, mapUri};

void runPlugin(benchmark::State& state, double rate, bool busy, bool rolling) {
  LilvWorld* world = lilv_world_new();
  lilv_world_load_specifications(world);
  // The trailing slash matters: lilv resolves the bundle's files relative to this URI.
  LilvNode* bundle = lilv_new_file_uri(world, nullptr, VIMBREL_LV2_BUNDLE_DIR "/");
  lilv_world_load_bundle(world, bundle);
  LilvNode* uri = lilv_new_uri(world, VIMBREL_LV2_URI);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  LV2_Feature map{LV2_URID__map, &urid};
  const LV2_Feature* features[] = {&map, nullptr};
  // A plug-in that was not found also gives a null instance, so the one check below covers both
  // failures.
  LilvInstance* instance = plugin ? lilv_plugin_instantiate(plugin, rate, features) : nullptr;
  if (instance == nullptr) {
    state.SkipWithError("the plug-in does not load");
    return;
  }
  auto engine = startupEngine();
  if (busy) applyBusyState(*engine);
  Engine& e = *engine;
  const ParamRecords records{&e.sequence, &e.master, &e.bassDrum, &e.snareDrum, &e.delay};
  // The ports keep the addresses of these elements, so the vectors must not be resized while the
  // instance runs.
  std::vector<float> controls(kControlPortCount), audio(kCycle);
  for (std::size_t i = 0; i < kControlPortCount; ++i) {
    controls[i] = readField(controlPorts()[i].field, records);
    lilv_instance_connect_port(instance, std::uint32_t(kFirstControlPort + i), &controls[i]);
  }
  // 64-bit elements give the atoms their 8-byte alignment; the sizes are 8192 and 131072 bytes.
  std::vector<std::uint64_t> in(1024), notify(1 << 14);
  lilv_instance_connect_port(instance, kAudioOutPort, audio.data());
  lilv_instance_connect_port(instance, kTimeInPort, in.data());
  lilv_instance_connect_port(instance, kNotifyOutPort, notify.data());
  lilv_instance_activate(instance);
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &urid);
  double beats = 0;
  // At 125 BPM and 44 100 Hz a cycle is 256 * 125 / 60 / 44100, about 0.0121 beats.
  const double beatsPerCycle = kCycle * 125.0 / 60.0 / rate;
  for (auto _ : state) {
    // The host's time every cycle, as hosts that send it at all do.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(in.data()), in.size() * 8);
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    if (rolling) {
      lv2_atom_forge_frame_time(&forge, 0);
      lv2_atom_forge_object(&forge, &object, 0, mapUri(nullptr, LV2_TIME__Position));
      lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__speed));
      lv2_atom_forge_float(&forge, 1.0f);
      lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__beat));
      lv2_atom_forge_double(&forge, beats);
      lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_TIME__beatsPerMinute));
      lv2_atom_forge_float(&forge, 125.0f);
      lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(notify.data());
    out->atom.type = 0;
    // The plug-in reads its room from this size and then overwrites it, so it is set again before
    // each run: 131072 less the 8-byte header is 131064.
    out->atom.size = std::uint32_t(notify.size() * 8 - sizeof(LV2_Atom));
    lilv_instance_run(instance, kCycle);
    benchmark::DoNotOptimize(audio.data());
    beats += beatsPerCycle;
  }
  // Seconds of sound per second of run(): how many times real time.
  state.counters["realtime"] = benchmark::Counter(double(state.iterations()) * kCycle / rate,
                                                  benchmark::Counter::kIsRate);
  // The instance goes before the world it was loaded from.
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
  lilv_node_free(uri);
  lilv_node_free(bundle);
  lilv_world_free(world);
}

}  // namespace

BENCHMARK_CAPTURE(runPlugin, startup_44100_free, 44100.0, false, false);
BENCHMARK_CAPTURE(runPlugin, busy_44100_free, 44100.0, true, false);
BENCHMARK_CAPTURE(runPlugin, busy_44100_rolling, 44100.0, true, true);
BENCHMARK_CAPTURE(runPlugin, busy_48000_rolling, 48000.0, true, true);
BENCHMARK_CAPTURE(runPlugin, busy_96000_rolling, 96000.0, true, true);
BENCHMARK_MAIN();
