// The plug-in's ports, made from the value table in its order.
#include "lv2/PortTable.h"

namespace {

// Builds the control ports from the value table once, then carries single values between a port's
// float and the engine field behind it. Each port keeps a pointer to its table entry, so the table
// must outlive the list.
std::string symbolOf(const std::string& name) {
  std::string symbol = name;
  for (char& c : symbol)
    if (c == '-') c = '_';
  return symbol;
}

PortKind portKind(ValueKind kind) {
  switch (kind) {
    case ValueKind::Step:
    case ValueKind::Toggle: return PortKind::Toggle;
    case ValueKind::Knob:
    case ValueKind::Fader: return PortKind::Fraction;
    case ValueKind::Tempo: return PortKind::Tempo;
  }
  return PortKind::Fraction;
}

std::vector<ControlPort> buildPorts() {
  std::vector<ControlPort> ports;
  ports.reserve(kEngineValues.size());
  for (const EngineValue& v : kEngineValues)
    ports.push_back(
        {v.name, symbolOf(v.name), v.words, portKind(v.kind), v.field, v.minimum, v.maximum, &v});
  return ports;
}

}  // namespace

const std::vector<ControlPort>& controlPorts() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::vector<ControlPort> ports = buildPorts();
  return ports;
}

float readField(const PortField& field, const ParamRecords& records) {
  if (field.isInt) return *field.intAt(records, field.index) != 0 ? 1.0f : 0.0f;
  return *field.floatAt(records, field.index);
}

// For an int field 0.3 stores 1, while 0, -1 and NaN store 0, NaN because its comparison is false.
void writeField(const PortField& field, const ParamRecords& records, float value) {
  if (field.isInt)
    *field.intAt(records, field.index) = value > 0.0f ? 1 : 0;
  else
    *field.floatAt(records, field.index) = value;
}
