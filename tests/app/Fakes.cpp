// Fakes of the platform layers for the drum machine's tests: they record calls and play back
// scripted answers.
#include "tests/app/Fakes.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/LiveSource.h"
#include "platform/audio/LoopingDevice.h"
#include "platform/dialogs/FileDialogs.h"
#include "platform/sync/LinkSession.h"

// Gives the platform functions that the program calls bodies that read and write one global
// object, so a test can drive the program without a window, sound card or network. Calls that go
// through record() keep their order in fake.calls, while others leave their latest state in fields
// or in maps keyed by control name. Registration calls store the program's handlers, which the
// FakeWorld methods then fire as a user would. Results come from fields that a test sets before
// the call, so resetFakes() has to run between tests.
FakeWorld fake;

// Assigns over the same object, so its address, which tests pass as a panel handle, stays good.
void resetFakes() { fake = FakeWorld{}; }

// One button yields two entries here, "PnAddButton" and "PnAddButton.user".
std::vector<std::string> FakeWorld::ops() const {
  std::vector<std::string> out;
  for (const FakeCall& call : calls) out.push_back(call.op);
  return out;
}

// First match in call order; an empty name matches any. The result points into calls, so use it
// before more calls are recorded or the list is cleared.
const FakeCall* FakeWorld::find(const std::string& op, const std::string& name) const {
  for (const FakeCall& call : calls)
    if (call.op == op && (name.empty() || call.name == name)) return &call;
  return nullptr;
}

// The handler takes repeat before character, the reverse of the order here. PnCreate must have
// stored a handler first.
void FakeWorld::pressKey(int character, int repeat, std::uint32_t modifiers) const {
  keyHandler(keyUser, repeat, character, modifiers);
}

void FakeWorld::runTransport(int command) const {
  // Without a registered handler a command is dropped.
  if (transportHandler) transportHandler(transportUser, command);
}

void FakeWorld::askLearn(const std::string& name, int action) const {
  if (learnHandler) learnHandler(learnUser, name.c_str(), action);
}

void FakeWorld::clickLink() const {
  if (linkHandler) linkHandler(linkUser);
}

// Looks the button up in the recorded calls, so one added before calls was cleared is not found,
// and an unknown name does nothing.
void FakeWorld::clickButton(const std::string& name) const {
  for (const FakeCall& call : calls) {
    if (call.op == "PnAddButton" && call.name == name) {
      // The record holds the function pointer as a const void*; the const has to go before the
      // cast back to its type.
      const auto handler = reinterpret_cast<PnButtonHandler>(const_cast<void*>(call.target));
      // The handler gets null, not the user pointer recorded under "PnAddButton.user".
      handler(nullptr);
      // The handler may record calls of its own and so move the list this loop walks; leaving at
      // once keeps the iteration from touching it again.
      return;
    }
  }
}

namespace {
// Only has to differ from null, so that the program takes the window as made. The functions here
// never dereference their handle.
PnPanel* const kFakeHandle = reinterpret_cast<PnPanel*>(0x5a5a);
// The unsigned at the end of a record means something different per call: a spinner's last, a
// count of placements, a wait in milliseconds, an on flag.
void record(FakeCall call) { fake.calls.push_back(std::move(call)); }
}  // namespace

// ---- The panel library.

PnHandle PnCreate(const char* title, PnKeyHandler keyHandler, void* user) {
  record({"PnCreate", title, "", user});
  fake.keyHandler = keyHandler;
  fake.keyUser = user;
  // A refused window is still recorded and its key handler kept.
  return fake.noWindow ? nullptr : kFakeHandle;
}
void PnAddSection(PnHandle, const char* name, const char* caption) {
  record({"PnAddSection", name, caption});
}
void PnAddLabel(PnHandle, const char* name, const char* text) {
  record({"PnAddLabel", name, text});
}
void PnAddKnob(PnHandle, const char* name, float* value) { record({"PnAddKnob", name, "", value}); }
void PnAddFader(PnHandle, const char* name, float* value) {
  record({"PnAddFader", name, "", value});
}
void PnAddCheckButton(PnHandle, const char* name, int* value) {
  record({"PnAddCheckButton", name, "", value});
}
void PnAddSpinner(PnHandle, const char* name, float* value, float minimum, float maximum,
                  unsigned last) {
  record({"PnAddSpinner", name, "", value, minimum, maximum, last});
}
void PnAddOscilloscope(PnHandle, const char* name) { record({"PnAddOscilloscope", name}); }
void PnAddButton(PnHandle, const char* name, const char* text, PnButtonHandler handler,
                 void* user) {
  record({"PnAddButton", name, text, reinterpret_cast<const void*>(handler)});
  // A record has one pointer slot, already used by the handler, so the user pointer gets a second
  // record under its own op.
  record({"PnAddButton.user", name, "", user});
  // Overwritten at each button, so it ends as the bass drum's values when the last one was added,
  // to set against bassWhenPlaced.
  fake.bassWhenLastAdded = BassDrum;
}
void PnPlaceControls(PnHandle, unsigned count, const PnPlacement* placements) {
  record({"PnPlaceControls", "", "", placements, 0, 0, count});
  // The record keeps just the caller's pointer; this copy stays readable after the caller's array
  // is gone.
  fake.placed.assign(placements, placements + count);
  fake.bassWhenPlaced = BassDrum;
}
// Scripts how long the window stays open. With openPasses at 3, calls 1 to 3 run onAdvance with
// their number and return 1; call 4 returns 0 without running it, though it is counted and
// recorded too.
int PnAdvanceAll(int waitMilliseconds) {
  ++fake.advanceCalls;
  record({"PnAdvanceAll", "", "", nullptr, 0, 0, unsigned(waitMilliseconds)});
  if (fake.advanceCalls > fake.openPasses) return 0;
  if (fake.onAdvance) fake.onAdvance(fake.advanceCalls);
  return 1;
}
void PnUpdate(PnHandle) { record({"PnUpdate"}); }
void PnDescribe(PnHandle, const char* name, const char* text) { fake.words[name] = text; }
void PnSetValueFormat(PnHandle, const char* name, float scale, int decibels, unsigned decimals,
                      const char* unit) {
  fake.valueFormats[name] = {scale, decibels, decimals, unit};
}
void PnOscilloscopeStream(PnHandle, const char* name, unsigned count, const std::int16_t*) {
  record({"PnOscilloscopeStream", name, "", nullptr, 0, 0, count});
}
void PnHighlight(PnHandle, const char* name) { record({"PnHighlight", name ? name : ""}); }
void PnEditLayout(PnHandle, int on) {
  record({"PnEditLayout", "", "", nullptr, 0, 0, unsigned(on)});
}
// Reports no placements and leaves the caller's buffer untouched.
unsigned PnEditGetPlacement(PnHandle, unsigned capacity, PnPlacement*) {
  record({"PnEditGetPlacement", "", "", nullptr, 0, 0, capacity});
  return 0;
}
void PnDestroy(PnHandle) { record({"PnDestroy"}); }
void PnSetValueWords(PnHandle, const char* name, PnValueWords words, void* user) {
  fake.valueWords[name] = {words, user};
}
void PnSetButtonKey(PnHandle, const char* name, int character, std::uint32_t modifiers) {
  fake.buttonKeys[name] = {character, modifiers};
}
void PnSetCloseHandler(PnHandle, PnCloseHandler handler, void* user) {
  record({"PnSetCloseHandler", "", "", reinterpret_cast<const void*>(handler)});
  fake.closeHandler = handler;
  fake.closeUser = user;
}
void PnWake() {}
void PnSetIcon(PnHandle, const char* name, const unsigned char* png, unsigned size) {
  record({"PnSetIcon", name, "", png, 0, 0, size});
}
void PnAddTransport(PnHandle, PnTransportHandler handler, void* user) {
  fake.transportHandler = handler;
  fake.transportUser = user;
}
void PnShowTransport(PnHandle, int playing) { fake.transportShown = playing; }
void PnPressTransport(PnHandle, int command) { fake.runTransport(command); }
void PnAddLink(PnHandle, PnButtonHandler handler, void* user) {
  fake.linkHandler = handler;
  fake.linkUser = user;
}
void PnShowLink(PnHandle, int on, unsigned peers) {
  fake.linkShown = on;
  fake.linkPeersShown = peers;
}
void PnShowLinkTempo(PnHandle, float bpm) { fake.linkTempoShown = bpm; }
// Null words take the entry out, so the map holds just the controls whose words are showing now.
void PnShowBeyond(PnHandle, const char* name, const char* words) {
  if (words)
    fake.beyond[name] = words;
  else
    fake.beyond.erase(name);
}
void PnAddLead(PnHandle, const char* id, const char*, const char*, const char*,
               PnButtonHandler handler, void* user) {
  // The -1 marks a lead not shown yet, distinct from the 0 of one shown as off.
  fake.leads[id] = {handler, user, -1, ""};
}
void PnShowLead(PnHandle, const char* id, int on, const char* word) {
  fake.leads[id].on = on;
  fake.leads[id].word = word ? word : "";
}
void PnShowFile(PnHandle, const char* name, int unsaved) {
  fake.fileShown = name ? name : "";
  fake.unsavedShown = unsaved;
}
void PnSetLearnHandler(PnHandle, PnLearnHandler handler, void* user) {
  fake.learnHandler = handler;
  fake.learnUser = user;
}
void PnSetControlNote(PnHandle, const char* name, const char* words, int bound) {
  fake.notes[name] = {words ? words : "", bound};
}
void PnShowPickup(PnHandle, const char* name, int shown, float value) {
  fake.pickups[name] = {shown, value};
}
// Logs the move and reports success, but does not write the control's variable.
int PnMoveFromOutside(PnHandle, const char* name, float value) {
  fake.moves.emplace_back(name, value);
  return 1;
}
void PnShowNotice(PnHandle, const char* text) { record({"PnShowNotice", "", text ? text : ""}); }

// ---- The dialogs.

namespace {
// Records the request, with the path as proposed on entry, before answering. Open and save dialogs
// draw on the same queue of answers.
bool answerDialog(const char* op, const FileDialogRequest& request, std::string* path) {
  std::string filters;
  // Flattens the filters to one string: description "Sequences" with pattern "*.seq" becomes
  // "Sequences|*.seq;".
  for (const FileFilter& f : request.filters) filters += f.description + "|" + f.pattern + ";";
  record({op, request.title, *path});
  fake.lastRequest = request;
  // Packs two flags into the number: bit 0 is mustExist, bit 1 confirmOverwrite, so a request with
  // just confirmOverwrite records 2.
  record({std::string(op) + ".filters", filters, "", nullptr, 0, 0,
          unsigned(request.mustExist) | unsigned(request.confirmOverwrite) << 1});
  std::string answer;
  if (!fake.dialogAnswers.empty()) {
    answer = fake.dialogAnswers.front();
    fake.dialogAnswers.erase(fake.dialogAnswers.begin());
  }
  // An empty answer, scripted or because the queue ran out, is a cancel: the path keeps its value.
  if (answer.empty()) return false;
  *path = answer;
  return true;
}
}  // namespace

bool runOpenFileDialog(const FileDialogRequest& request, std::string* path) {
  return answerDialog("openDialog", request, path);
}
bool runSaveFileDialog(const FileDialogRequest& request, std::string* path) {
  return answerDialog("saveDialog", request, path);
}
void showMessageBox(const std::string& caption, const std::string& text) {
  record({"messageBox", caption, text});
}
SaveChangesAnswer askToSaveChanges(const std::string& caption, const std::string& text) {
  record({"askToSaveChanges", caption, text});
  // Not a queue: the same answer is given until the test changes it.
  return fake.saveChangesAnswer;
}

// ---- The audio device.

namespace {
// Holds no state of its own, so a test can change position, latency or sound changes while the
// program owns the device.
class FakeDevice : public LoopingDevice {
 public:
  std::optional<std::uint64_t> playedBytes() override {
    ++fake.positionReads;
    return fake.playedBytes;
  }
  double latencyMicros() override { return fake.deviceLatencyMicros; }
  bool soundChanged(std::string* why) override {
    // Each call hands out one scripted change, oldest first, and why is written only then.
    if (fake.soundChanges.empty()) return false;
    *why = fake.soundChanges.front();
    fake.soundChanges.erase(fake.soundChanges.begin());
    return true;
  }
  void close() override {
    fake.deviceClosed = true;
    record({"deviceClose"});
  }
};
}  // namespace

// Plays one audio callback by hand: the source is told the cycle's first sample, gets its MIDI
// input, renders, then yields its clock events. The source must still be attached, since
// letGoOfSource() sets it to null.
void FakeLiveServer::cycle(std::uint32_t frames) {
  LiveCycle c;
  c.firstSample = stream;
  source->cycleStarts(c);
  source->takeMidi(nullptr, 0);
  std::vector<float> samples(frames);
  source->render(samples.data(), frames);
  out.insert(out.end(), samples.begin(), samples.end());
  stream += frames;
  // 441 frames at 44100 Hz last 10000 microseconds; at tempo 120 the beat then moves on by 0.02.
  const double micros = double(frames) * 1e6 / 44100.0;
  // The clock moves in whole microseconds, the beat below by the unrounded length: 512 frames last
  // about 11609.98, so the clock gains 11610.
  fake.link.micros += std::int64_t(std::llround(micros));
  fake.link.beatAtMicros += fake.link.tempo / 60e6 * micros;
  MidiClockEvent events[64];
  // Takes events in batches of up to 64 until none is left and discards them.
  while (source->clockEvents(events, 64) > 0) {
  }
}

namespace {
struct FakeLiveOutput final : LiveOutput {
  FakeLiveServer server;
  // fake.live points into this object, so it is cleared here, and a test can tell from null that
  // the output is gone.
  ~FakeLiveOutput() override { fake.live = nullptr; }
  void startAt(std::uint64_t fromSample) override { server.stream = fromSample; }
  // Succeeds at once, without waiting; no cycle() may follow.
  bool letGoOfSource(std::chrono::milliseconds) override {
    server.source = nullptr;
    return true;
  }
  std::optional<std::chrono::steady_clock::time_point> countMovedAt() const override {
    return std::nullopt;
  }
  // Everything rendered counts as heard already, in line with the zero latency below.
  std::optional<std::uint64_t> heardSample() const override { return server.stream; }
  double outputLatencyMicros() const override { return 0.0; }
  bool popMidiInput(MidiInEvent*) override { return false; }
  bool outputLost() const override { return false; }
  void wakeEvery(void (*)(), std::uint32_t) override {}
};
}  // namespace

// No JACK server here unless the test offers one: the ring path, as without one.
std::unique_ptr<LiveOutput> openLiveOutput(LiveSource* source, std::string* why) {
  if (!fake.offerLive) {
    *why = "no JACK server is running";
    return nullptr;
  }
  auto output = std::make_unique<FakeLiveOutput>();
  output->server.source = source;
  // Borrowed: the caller owns the output, and the pointer is good until that is destroyed.
  fake.live = &output->server;
  return output;
}

std::unique_ptr<LoopingDevice> openLoopingDevice(const std::atomic<std::int16_t>*, std::uint32_t,
                                                 std::string* whyNoSound) {
  record({"deviceOpen"});
  *whyNoSound = fake.noSoundReason;
  // A device comes back even when a reason for no sound is set, so the caller learns of silence
  // from the string, not from null.
  return std::make_unique<FakeDevice>();
}

// ---- The shared tempo session.

struct LinkSession::Session {};

// The session's state lives in fake.link, so a test can read it after the session is destroyed.
// The starting tempo is not added to sent, which lists just the setTempo() calls.
LinkSession::LinkSession(double tempo) {
  ++fake.link.made;
  fake.link.tempo = tempo;
}
LinkSession::~LinkSession() = default;
void LinkSession::enable(bool on) {
  fake.link.enabled = on;
  record({"linkEnable", "", "", nullptr, 0, 0, unsigned(on)});
}
bool LinkSession::enabled() const { return fake.link.enabled; }
void LinkSession::enableStartStopSync(bool on) { fake.link.startStopSync = on; }
std::size_t LinkSession::peers() const { return fake.link.peers; }
std::int64_t LinkSession::nowMicros() const {
  // Runs before the clock is read, so a hook that moves the time affects this very reading.
  if (fake.link.onNow) fake.link.onNow();
  return fake.link.micros;
}
// Ignores the quantum and pairs the current clock with the current beat, which cycle() advances
// together.
SessionTimeline LinkSession::timeline(double) const {
  return {fake.link.micros, fake.link.beatAtMicros, fake.link.tempo, fake.link.playing,
          fake.link.playingAt};
}
SessionTimeline LinkSession::audioTimeline(double quantum) const { return timeline(quantum); }
// Takes effect at once, whatever time is given.
void LinkSession::setTempo(double tempo, std::int64_t) {
  fake.link.tempo = tempo;
  fake.link.sent.push_back(tempo);
}
void LinkSession::setPlaying(bool playing, std::int64_t at) {
  fake.link.playing = playing;
  fake.link.playingAt = at;
}
// Starts playing at the given time and notes the quantum, without moving the beat to a bar line.
void LinkSession::startAtBar(std::int64_t at, double quantum) {
  fake.link.playing = true;
  fake.link.playingAt = at;
  fake.link.barRequested = quantum;
}
bool LinkSession::keepHearing() { return false; }
