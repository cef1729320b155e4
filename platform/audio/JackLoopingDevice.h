// The audio output as a JACK client: an audio port playing the loop and a MIDI port sending its
// clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/LiveSource.h"
#include "platform/audio/RecoveringLoopingDevice.h"

// The client's name and its ports' ("Vimbrel 2:out", "Vimbrel 2:clock").
constexpr char kJackClientName[] = "Vimbrel 2";
constexpr char kJackAudioPort[] = "out";
constexpr char kJackMidiPort[] = "clock";
// The live path's MIDI input, for a keyboard or pads; left for the user to connect.
constexpr char kJackMidiInPort[] = "in";
// Set to 0, the audio port is left unconnected; otherwise it is connected to
// the first two physical playback ports, as a user expects.
constexpr char kJackConnectVariable[] = "VIMBREL_JACK_CONNECT";

// A JACK client reading `samples` (count samples at 44 100 Hz, looped) from
// start() on, at the server's rate (converted when that is not 44 100 Hz),
// and sending MIDI clock for the grids it is given to follow. Null with the
// reason in *why when no JACK server answers; it never starts one. The output
// is lost when the server goes away or changes its rate or period beyond what
// was prepared.
std::unique_ptr<OutputStream> openJackOutputStream(const std::atomic<std::int16_t>* samples,
                                                   std::uint32_t count, std::string* why);

// Opens the live client, silent until startAt: from then on the source is
// called on the server's thread until the output lets go of it or is
// destroyed. Null with the reason in *why when no JACK server answers; it
// never starts one.
std::unique_ptr<LiveOutput> openJackLiveOutput(LiveSource* source, std::string* why);
