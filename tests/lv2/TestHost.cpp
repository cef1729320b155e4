// A small LV2 host on liblilv for the plug-in's tests.
#include "tests/lv2/TestHost.h"

#include <gtest/gtest.h>
#include <lv2/midi/midi.h>
#include <lv2/atom/util.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "engine/EngineState.h"
#include "lv2/BundleText.h"
#include "lv2/PortTable.h"
#include "lv2/Protocol.h"

namespace {
// The atom buffers are sized as kAtomBytes / 8 elements but handed out as kAtomBytes bytes, so
// their elements must be eight bytes wide.
constexpr std::size_t kAtomBytes = 1 << 17;
// Length of audio_ in frames, and so the longest cycle run() accepts.
constexpr std::uint32_t kMaxCycle = 8192;
// mprotect() takes a page-aligned address, so this has to agree with the system's page size.
constexpr std::size_t kPage = 4096;
}  // namespace

// Hands out ids from 1 up, since LV2 keeps 0 for "no id". The lock is there because the tests save
// and restore on other threads, and those callbacks map URIs too.
LV2_URID UridMap::map(const char* uri) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = ids_.find(uri);
  if (it != ids_.end()) return it->second;
  // Pushed first, so that the new size is the id: the third URI gets 3 and lies at uris_[2], where
  // unmap() looks for it.
  uris_.push_back(uri);
  return ids_[uri] = LV2_URID(uris_.size());
}

const char* UridMap::unmap(LV2_URID urid) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Testing for 1 first keeps urid - 1 from wrapping at 0. An id that was never given out yields
  // nullptr.
  return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

TestWorld::TestWorld() {
  // libgomp, which the rate converter's library brings along, allocates when
  // it is loaded and frees nothing; once the plug-in's unload takes it away
  // again, a leak checker reports that. Held loaded for the whole test instead.
  dlopen("libgomp.so.1", RTLD_NOW | RTLD_NODELETE);
  world_ = lilv_world_new();
  lilv_world_load_specifications(world_);
  // The slash at the end matters: lilv takes a bundle's URI only as a directory.
  LilvNode* bundle = lilv_new_file_uri(world_, nullptr, VIMBREL_LV2_BUNDLE_DIR "/");
  lilv_world_load_bundle(world_, bundle);
  lilv_node_free(bundle);
  LilvNode* uri = lilv_new_uri(world_, VIMBREL_LV2_URI);
  // Belongs to the world and is not freed on its own. It is null if the bundle did not supply the
  // plug-in, which TestInstance checks before anything else.
  plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
  lilv_node_free(uri);
}

// Instances keep a reference to their world, so they must be destroyed first; the tests get this
// by declaring the world ahead of them.
TestWorld::~TestWorld() { lilv_world_free(world_); }

// Instantiates the plug-in, connects its ports to buffers this object owns, and activates it. If
// the plug-in is not found or refuses to start, it returns early with no buffer set up, and run()
// must not be called.
TestInstance::TestInstance(TestWorld& world, double rate) : world_(world) {
  if (world.plugin() == nullptr) return;
  static const LV2_Feature* noFeatures[] = {nullptr};
  LV2_Feature map{LV2_URID__map, world.urids().feature()};
  LV2_Feature unmap{LV2_URID__unmap, world.urids().unmapFeature()};
  const LV2_Feature* features[] = {&map, &unmap, nullptr};
  (void)noFeatures;
  instance_ = lilv_plugin_instantiate(world.plugin(), rate, features);
  if (instance_ == nullptr) return;
  const std::uint32_t ports = lilv_plugin_get_num_ports(world.plugin());
  // Sized once, before any element's address is given to the plug-in. Growing it later would leave
  // the connected ports pointing at freed memory, so values are only ever changed in place.
  controls_.assign(ports, 0.0f);
  std::vector<float> defaults(ports);
  lilv_plugin_get_port_ranges_float(world.plugin(), nullptr, nullptr, defaults.data());
  for (std::uint32_t i = 0; i < ports; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(world.plugin(), i);
    indexBySymbol_[lilv_node_as_string(lilv_port_get_symbol(world.plugin(), port))] = i;
    // Ports below kFirstControlPort are the audio and atom ports; they get their own buffers after
    // the loop, and their defaults are not used.
    if (i >= kFirstControlPort) {
      controls_[i] = defaults[i];
      lilv_instance_connect_port(instance_, i, &controls_[i]);
    }
  }
  audio_.assign(kMaxCycle, 0.0f);
  control_.assign(kAtomBytes / 8, 0);
  notify_.assign(kAtomBytes / 8, 0);
  lilv_instance_connect_port(instance_, kAudioOutPort, audio_.data());
  lilv_instance_connect_port(instance_, kTimeInPort, control_.data());
  lilv_instance_connect_port(instance_, kNotifyOutPort, notify_.data());
  lv2_atom_forge_init(&forge_, world.urids().feature());
  lilv_instance_activate(instance_);
}

// The guarded pages can go before the instance because runAtGuardedPage() has already moved the
// audio port back to audio_.
TestInstance::~TestInstance() {
  if (guarded_ != nullptr) munmap(guarded_, 2 * kPage);
  if (instance_ == nullptr) return;
  lilv_instance_deactivate(instance_);
  lilv_instance_free(instance_);
}

// Runs one cycle with the output ending exactly where an unreadable, unwritable page begins, so a
// single sample written too far stops the test with a fault. With 1000 frames the port starts 24
// floats into the 1024 of the first page.
void TestInstance::runAtGuardedPage(std::uint32_t frames, std::vector<float>* out) {
  ASSERT_LE(frames * sizeof(float), kPage);
  if (guarded_ == nullptr) {
    void* pages = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    guarded_ = static_cast<float*>(pages);
    ASSERT_EQ(mprotect(reinterpret_cast<char*>(pages) + kPage, kPage, PROT_NONE), 0);
  }
  float* end = guarded_ + kPage / sizeof(float);
  lilv_instance_connect_port(instance_, kAudioOutPort, end - frames);
  // run() appends from audio_, which the plug-in does not write in this cycle, so that copy is
  // thrown away and the real samples are taken from the guarded page.
  std::vector<float> none;
  run(frames, &none);
  out->insert(out->end(), end - frames, end);
  // Later run() calls read audio_ again, so the port has to be back there.
  lilv_instance_connect_port(instance_, kAudioOutPort, audio_.data());
}

// Gives the very float the port is connected to, so an assignment reaches the plug-in at the next
// run(). An unknown symbol fails the test but still yields the first control port, as a reference
// has to refer to something.
float& TestInstance::control(const std::string& symbol) {
  const auto it = indexBySymbol_.find(symbol);
  EXPECT_NE(it, indexBySymbol_.end()) << symbol;
  return controls_[it == indexBySymbol_.end() ? kFirstControlPort : it->second];
}

// Copies an engine's values into the ports without running. It relies on the control ports having
// the same order as controlPorts(), starting at kFirstControlPort.
void TestInstance::setControls(const Engine& engine) {
  Engine& e = const_cast<Engine&>(engine);  // only read
  const ParamRecords records{&e.sequence, &e.master, &e.bassDrum, &e.snareDrum, &e.delay};
  const auto& ports = controlPorts();
  for (std::size_t i = 0; i < ports.size(); ++i)
    controls_[kFirstControlPort + i] = readField(ports[i].field, records);
}

// Plays one cycle: forges the queued events into the input port, offers the notify port's space,
// runs the plug-in, appends its audio to out and reads what it reported. The queued events apply
// to this cycle alone.
void TestInstance::run(std::uint32_t frames, std::vector<float>* out) {
  ASSERT_LE(frames, kMaxCycle);
  UridMap& u = world_.urids();
  lv2_atom_forge_set_buffer(&forge_, reinterpret_cast<std::uint8_t*>(control_.data()), kAtomBytes);
  LV2_Atom_Forge_Frame sequence;
  // The frame stays open until the pop after the last event; forging adds each event's size to it.
  lv2_atom_forge_sequence_head(&forge_, &sequence, 0);
  std::size_t nextMidi = 0;
  const auto midiUpTo = [&](std::uint32_t frame) {
    // The test is strict, so MIDI on the same frame as a report is written after it, and the
    // plug-in meets the new position first. nextMidi carries on from call to call, so no event
    // goes out twice.
    for (; nextMidi < midi_.size() && midi_[nextMidi].frame < frame; ++nextMidi) {
      lv2_atom_forge_frame_time(&forge_, midi_[nextMidi].frame);
      lv2_atom_forge_atom(&forge_, 3, u.map(LV2_MIDI__MidiEvent));
      lv2_atom_forge_write(&forge_, midi_[nextMidi].bytes, 3);
    }
  };
  for (const TransportReport& r : reports_) {
    midiUpTo(r.frame);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge_, r.frame);
    lv2_atom_forge_object(&forge_, &object, 0, u.map(LV2_TIME__Position));
    // With 4 beats to the bar, beat 9.5 is bar 2, barBeat 1.5. Rounding down keeps barBeat from
    // going negative: beat -1 is bar -1, barBeat 3.
    const double bar = std::floor(r.beats / r.beatsPerBar);
    // Beat 8 at tempo 120 is 4 seconds, so frame 176400 at a rate of 44100. When framesOnlyAtRate
    // is 0 the frame is 0 too, and the bar keys below carry the place.
    const double songFrame = r.beats * 60 / r.tempo * r.framesOnlyAtRate;
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__frame));
    lv2_atom_forge_long(&forge_, std::int64_t(std::llround(songFrame)));
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__speed));
    lv2_atom_forge_float(&forge_, float(r.speed));
    // A host that knows frames but no bars: only frame and speed are sent. The object must be
    // popped here as well, or the next event would be counted as part of it.
    if (r.framesOnlyAtRate > 0) {
      lv2_atom_forge_pop(&forge_, &object);
      continue;
    }
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__bar));
    lv2_atom_forge_long(&forge_, std::int64_t(bar));
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__barBeat));
    lv2_atom_forge_float(&forge_, float(r.beats - bar * r.beatsPerBar));
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__beatUnit));
    lv2_atom_forge_int(&forge_, 4);
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge_, float(r.beatsPerBar));
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge_, float(r.tempo));
    lv2_atom_forge_pop(&forge_, &object);
  }
  // Raw positions pass bar and barBeat on as given, with nothing derived, and use doubles where
  // the reports use floats.
  for (const RawPosition& r : raw_) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge_, r.eventFrame);
    lv2_atom_forge_object(&forge_, &object, 0, u.map(LV2_TIME__Position));
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__speed));
    lv2_atom_forge_double(&forge_, r.speed);
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__bar));
    lv2_atom_forge_long(&forge_, r.bar);
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__barBeat));
    lv2_atom_forge_double(&forge_, r.barBeat);
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__beatsPerBar));
    lv2_atom_forge_double(&forge_, r.beatsPerBar);
    lv2_atom_forge_key(&forge_, u.map(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_double(&forge_, r.tempo);
    lv2_atom_forge_pop(&forge_, &object);
  }
  // The largest frame number as limit lets out all the MIDI that is left.
  midiUpTo(~std::uint32_t(0));
  lv2_atom_forge_pop(&forge_, &sequence);
  reports_.clear();
  raw_.clear();
  midi_.clear();
  // The notify port's capacity, as a host gives it before each cycle.
  auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notify_.data());
  // Set anew each cycle because the plug-in overwrites it. The size leaves out the atom's own
  // header: 131072 - 8 = 131064 bytes. If the plug-in writes nothing, the type stays Chunk and
  // readNotifications() stops at once.
  notify->atom.type = u.map(LV2_ATOM__Chunk);
  notify->atom.size = kAtomBytes - sizeof(LV2_Atom);
  // Raised around the plug-in's run alone, so the locks in UridMap and the growth of out are not
  // counted against it.
  if (watch_ != nullptr) *watch_ = true;
  lilv_instance_run(instance_, frames);
  if (watch_ != nullptr) *watch_ = false;
  out->insert(out->end(), audio_.begin(), audio_.begin() + frames);
  // Has to come before frame_ moves on, since events are stamped relative to the start of this
  // cycle.
  readNotifications();
  frame_ += frames;
}

// Sorts the plug-in's messages by object type: steps are collected with their time, blocks are
// counted, and values replace the previous set. Other events are passed over.
void TestInstance::readNotifications() {
  UridMap& u = world_.urids();
  const auto* notify = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
  if (notify->atom.type != u.map(LV2_ATOM__Sequence)) return;
  LV2_ATOM_SEQUENCE_FOREACH(notify, event) {
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
    if (event->body.type != u.map(LV2_ATOM__Object)) continue;
    if (object->body.otype == u.map(VIMBREL_LV2_STEP)) {
      const LV2_Atom* index = nullptr;
      // Leaves index null if the object lacks the key, hence the check before its type is read.
      lv2_atom_object_get(object, u.map(VIMBREL_LV2_INDEX), &index, 0);
      if (index != nullptr && index->type == u.map(LV2_ATOM__Int))
        lit_.push_back({frame_ + std::uint64_t(event->time.frames),
                        reinterpret_cast<const LV2_Atom_Int*>(index)->body});
    } else if (object->body.otype == u.map(VIMBREL_LV2_BLOCK)) {
      ++blocks_;
    } else if (object->body.otype == u.map(VIMBREL_LV2_VALUES)) {
      const LV2_Atom* floats = nullptr;
      lv2_atom_object_get(object, u.map(VIMBREL_LV2_FLOATS), &floats, 0);
      if (floats == nullptr || floats->type != u.map(LV2_ATOM__Vector)) continue;
      const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(floats);
      // The floats follow directly after the vector's header. The atom's size includes the 8-byte
      // vector body but not the atom header, so a size of 40 means 8 floats.
      const auto* first = reinterpret_cast<const float*>(vector + 1);
      const std::size_t count = (floats->size - sizeof(LV2_Atom_Vector_Body)) / sizeof(float);
      values_.assign(first, first + count);
    }
  }
}

namespace {
// Handle for the C callbacks of both directions: saving fills the texts, restoring serves them.
// The callbacks capture nothing, so the URID map has to travel along. hasMap tells an absent map
// from an empty one and matters only when restoring.
struct StateText {
  UridMap* urids;
  std::string text;
  std::string map;
  bool hasMap = false;
};
}  // namespace

namespace {
// Both of the state's properties as the plug-in saves them.
StateText savedState(LilvInstance* instance, UridMap* urids) {
  StateText saved{urids, {}, {}, false};
  const auto* state = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(instance, LV2_STATE__interface));
  // Without the state interface both texts come back empty.
  if (state == nullptr) return saved;
  state->save(
      lilv_instance_get_handle(instance),
      [](LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
         std::uint32_t type, std::uint32_t) -> LV2_State_Status {
        auto* s = static_cast<StateText*>(handle);
        if (type != s->urids->map(LV2_ATOM__String)) return LV2_STATE_ERR_BAD_TYPE;
        // A key that is neither of the two is answered with an error instead of being dropped
        // silently.
        std::string* into = key == s->urids->map(VIMBREL_LV2_SEQUENCE)   ? &s->text
                            : key == s->urids->map(VIMBREL_LV2_MIDI_MAP) ? &s->map
                                                                         : nullptr;
        if (into == nullptr) return LV2_STATE_ERR_BAD_TYPE;
        // The stored size counts the closing zero byte, which a std::string does not need. The
        // check keeps a size of 0 from wrapping round.
        into->assign(static_cast<const char*>(value), size > 0 ? size - 1 : 0);
        return LV2_STATE_SUCCESS;
      },
      &saved, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
  return saved;
}
}  // namespace

std::string TestInstance::saveText() { return savedState(instance_, &world_.urids()).text; }

std::string TestInstance::saveMapText() { return savedState(instance_, &world_.urids()).map; }

void TestInstance::restoreText(const std::string& text) { restoreText(text, nullptr); }

// A null map means the state has no such property, while a pointer to an empty string is a
// property that is there but empty.
void TestInstance::restoreText(const std::string& text, const std::string* map) {
  const auto* state = static_cast<const LV2_State_Interface*>(
      lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
  ASSERT_NE(state, nullptr);
  // The callback returns pointers into this local, so they hold only until restore() returns.
  StateText given{&world_.urids(), text, map != nullptr ? *map : std::string(), map != nullptr};
  state->restore(
      lilv_instance_get_handle(instance_),
      [](LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
         std::uint32_t* flags) -> const void* {
        auto* s = static_cast<StateText*>(handle);
        // The size returned counts the closing zero byte, matching what savedState() takes off
        // again.
        const std::string* value = key == s->urids->map(VIMBREL_LV2_SEQUENCE) ? &s->text
                                   : key == s->urids->map(VIMBREL_LV2_MIDI_MAP) && s->hasMap
                                       ? &s->map
                                       : nullptr;
        if (value == nullptr) return nullptr;
        *size = value->size() + 1;
        *type = s->urids->map(LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return value->c_str();
      },
      &given, 0, nullptr);
}

// Saves as a host would, through lilv: port values come from the callback, the plug-in's own
// properties from its state interface, and both end up in one string that restoreSession() reads.
std::string TestInstance::saveSession() {
  LilvState* state = lilv_state_new_from_instance(
      world_.plugin(), instance_, world_.urids().feature(), nullptr, nullptr, nullptr, nullptr,
      [](const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type) -> const void* {
        auto* self = static_cast<TestInstance*>(user);
        *size = sizeof(float);
        *type = self->world_.urids().map(LV2_ATOM__Float);
        // lilv gets a pointer straight into controls_, which outlives the call.
        return &self->control(symbol);
      },
      this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
  char* text = lilv_state_to_string(world_.world(), world_.urids().feature(),
                                    world_.urids().unmapFeature(), state, "urn:vimbrel:test", nullptr);
  // Copied before lilv's string is freed; a failed conversion gives an empty session.
  std::string session = text != nullptr ? text : "";
  lilv_free(text);
  lilv_state_free(state);
  return session;
}

void TestInstance::restoreSession(const std::string& session) {
  LilvState* state =
      lilv_state_new_from_string(world_.world(), world_.urids().feature(), session.c_str());
  ASSERT_NE(state, nullptr);
  lilv_state_restore(
      state, instance_,
      [](const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t type) {
        auto* self = static_cast<TestInstance*>(user);
        // Takes only four-byte floats, the form saveSession() writes; a value of another type
        // leaves the port as it was.
        if (size == sizeof(float) && type == self->world_.urids().map(LV2_ATOM__Float))
          std::memcpy(&self->control(symbol), value, sizeof(float));
      },
      this, 0, nullptr);
  lilv_state_free(state);
}

// Renders with the command-line tool and returns its samples as floats, to set beside the
// plug-in's output. If the tool cannot be started, the result is empty.
std::vector<float> renderTool(const std::string& seqPath, std::size_t samples, bool fromTop) {
  // Rounds up to whole blocks of 2205: 5000 samples need 3 blocks, or 6615 samples, and the
  // surplus is cut off at the end.
  const std::size_t blocks = (samples + 2204) / 2205;
  const std::string command = std::string("'" VIMBREL_RENDER_PATH "' --blocks=") +
                              std::to_string(blocks) + " --output=- " +
                              (fromTop ? "--from-top " : "") +
                              (seqPath.empty() ? "" : "'" + seqPath + "'");
  std::FILE* pipe = popen(command.c_str(), "r");
  std::vector<float> out;
  if (pipe == nullptr) return out;
  // The pipe carries bare 16-bit samples in the machine's byte order. Dividing by 32768 maps
  // -32768 to -1.0 and 16384 to 0.5.
  std::int16_t chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, sizeof chunk[0], 4096, pipe)) > 0;)
    for (std::size_t i = 0; i < n; ++i) out.push_back(float(chunk[i] / 32768.0));
  pclose(pipe);
  // Only ever shortens: if the tool delivered too little, the result stays short and is not filled
  // up with silence.
  out.resize(std::min(out.size(), samples));
  return out;
}
