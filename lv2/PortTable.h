// The plug-in's ports: an audio output, the host's time in, news for the panel
// out, and one control port for every field a control of the panel is bound to,
// in the order the controls are added, so that port numbers never move.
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

enum class ParamRecord : std::uint8_t { Sequence, Master, BassDrum, SnareDrum, Delay };

// How a control shows its field, and so what range and properties its port has.
enum class PortKind : std::uint8_t {
  Toggle,    // a check button over an int: 1 on, 0 off
  Fraction,  // a knob or fader over a float, 0..1
  Tempo,     // the tempo spinner, whole beats per minute from 1 to 300
};

constexpr float kTempoMinimum = 1.0f;
constexpr float kTempoMaximum = 300.0f;

// Where a port's value lives: a record and a byte offset into it. Small and
// plain, so that run() walks an array of them.
struct PortField {
  ParamRecord record;
  bool isInt;
  std::uint16_t offset;
};

struct ControlPort {
  std::string name;    // the control's name, as the panel knows it ("seq0-07")
  std::string symbol;  // the name as an LV2 symbol, '-' spelt '_' ("seq0_07")
  std::string words;   // what a host shows for it, the words a screen reader reads
  PortKind kind;
  PortField field;
  float minimum;
  float maximum;
};

constexpr std::size_t kControlPortCount = 188;  // 32 x (4 cells + a blend), 8 + 2 master, 16 drum, 2 delay

// The control ports in port order, from kFirstControlPort on.
const std::vector<ControlPort>& controlPorts();

// The field a port writes, in the records given.
float* floatField(const PortField& field, const ParamRecords& records);
int* intField(const PortField& field, const ParamRecords& records);

// A port's value as the field holds it (an int as 0 or 1 as a float) and the
// field as a port value sets it: a toggle is on above 0, as LV2 has it, and a
// float is taken bit for bit.
float readField(const PortField& field, const ParamRecords& records);
void writeField(const PortField& field, const ParamRecords& records, float value);
