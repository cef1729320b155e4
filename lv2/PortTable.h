// The plug-in's ports: an audio output, the host's time in, news for the panel
// out, and one control port for every value of the value table
// (engine/EngineValues.h), in its order, so that port numbers never move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/EngineState.h"

constexpr std::uint32_t kAudioOutPort = 0;
constexpr std::uint32_t kTimeInPort = 1;     // atom sequence: time:Position and the panel's requests
constexpr std::uint32_t kNotifyOutPort = 2;  // atom sequence: the playing step, blocks, values
constexpr std::uint32_t kFirstControlPort = 3;

// How a control shows its field, and so what range and properties its port has.
enum class PortKind : std::uint8_t {
  Toggle,    // a check button over an int: 1 on, 0 off
  Fraction,  // a knob or fader over a float, 0..1
  Tempo,     // the tempo spinner, whole beats per minute from 1 to 300
};

// Where a port's value lives: its field in the value table. Small and plain,
// so that run() walks an array of them.
using PortField = ValueField;

struct ControlPort {
  std::string name;    // the control's name, as the panel knows it ("seq0-07")
  std::string symbol;  // the name as an LV2 symbol, '-' spelt '_' ("seq0_07")
  std::string words;   // what a host shows for it, the words a screen reader reads
  PortKind kind;
  PortField field;
  float minimum;
  float maximum;
  const EngineValue* value;  // all the table says of it: its section, start value, text
};

constexpr std::size_t kControlPortCount = kEngineValueCount;

// The control ports in port order, from kFirstControlPort on: port
// kFirstControlPort + i carries kEngineValues[i].
const std::vector<ControlPort>& controlPorts();

// A port's value as the field holds it (an int as 0 or 1 as a float) and the
// field as a port value sets it: a toggle is on above 0, as LV2 has it, and a
// float is taken bit for bit.
float readField(const PortField& field, const ParamRecords& records);
void writeField(const PortField& field, const ParamRecords& records, float value);
