// The bundle's descriptions, written from the port table.
#include "lv2/BundleText.h"

#include <cstdio>

#include "lv2/PortTable.h"

namespace {

const char kPrefixes[] =
    "@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi:   <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz:    <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time:   <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A float as Turtle takes it: the shortest decimal that reads back as the same float.
std::string number(float value) {
  char text[32];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, double(value));
    float back = 0;
    std::sscanf(text, "%f", &back);
    if (back == value) break;
  }
  std::string s = text;
  // Turtle reads "1" as an integer and "1e-05" as a double; both are fine for
  // lv2, but a plain decimal reads best.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The start values: an engine as the drum machine starts it.
ParamRecords startRecords() {
  static Engine engine;
  resetEngine(engine);
  applyStartupDefaults(engine);
  return {&engine.sequence, &engine.master, &engine.bassDrum, &engine.snareDrum, &engine.delay};
}

}  // namespace

std::string manifestText(bool withUi) {
  std::string t = kPrefixes;
  t += "<" VIMBREL_LV2_URI ">\n    a lv2:Plugin, lv2:InstrumentPlugin ;\n";
  t += std::string("    lv2:binary <") + kPluginBinary + "> ;\n";
  t += "    rdfs:seeAlso <vimbrel.ttl> .\n";
  if (withUi) {
    t += "\n<" VIMBREL_LV2_UI_URI ">\n    a ui:X11UI ;\n";
    t += std::string("    ui:binary <") + kUiBinary + "> ;\n";
    t += "    rdfs:seeAlso <vimbrel.ttl> .\n";
  }
  return t;
}

std::string pluginText(bool withUi) {
  const ParamRecords start = startRecords();
  std::string t = kPrefixes;
  t += "<" VIMBREL_LV2_URI ">\n"
       "    a lv2:Plugin, lv2:InstrumentPlugin ;\n"
       "    doap:name \"Vimbrel 2\" ;\n"
       "    rdfs:comment \"A 32-step, four-track drum machine: a synthesised bass drum and "
       "snare drum, a noise voice and a feedback delay.\" ;\n"
       "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n"
       "    lv2:requiredFeature urid:map ;\n"
       "    lv2:optionalFeature lv2:hardRTCapable ;\n"
       "    lv2:extensionData state:interface ;\n";
  if (withUi) t += "    ui:ui <" VIMBREL_LV2_UI_URI "> ;\n";
  t += "    lv2:port [\n"
       "        a lv2:OutputPort, lv2:AudioPort ;\n"
       "        lv2:index 0 ;\n        lv2:symbol \"out\" ;\n        lv2:name \"Output\"\n"
       "    ] , [\n"
       "        a lv2:InputPort, atom:AtomPort ;\n"
       "        atom:bufferType atom:Sequence ;\n"
       "        atom:supports time:Position, atom:Object, midi:MidiEvent ;\n"
       "        lv2:designation lv2:control ;\n"
       "        lv2:index 1 ;\n        lv2:symbol \"control\" ;\n        lv2:name \"Control\"\n"
       "    ] , [\n"
       "        a lv2:OutputPort, atom:AtomPort ;\n"
       "        atom:bufferType atom:Sequence ;\n"
       "        atom:supports atom:Object ;\n"
       "        lv2:designation lv2:control ;\n"
       "        rsz:minimumSize 65536 ;\n"
       "        lv2:index 2 ;\n        lv2:symbol \"notify\" ;\n        lv2:name \"Notify\"\n"
       "    ]";
  const auto& ports = controlPorts();
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const ControlPort& p = ports[i];
    t += " , [\n        a lv2:InputPort, lv2:ControlPort ;\n";
    t += "        lv2:index " + std::to_string(kFirstControlPort + i) + " ;\n";
    t += "        lv2:symbol \"" + p.symbol + "\" ;\n";
    t += "        lv2:name \"" + escaped(p.words) + "\" ;\n";
    t += "        lv2:default " + number(readField(p.field, start)) + " ;\n";
    t += "        lv2:minimum " + number(p.minimum) + " ;\n";
    t += "        lv2:maximum " + number(p.maximum);
    switch (p.kind) {
      case PortKind::Toggle: t += " ;\n        lv2:portProperty lv2:toggled"; break;
      case PortKind::Tempo:
        // Whole beats, as the spinner steps; a loaded 120.3 still passes as it is.
        t += " ;\n        units:unit units:bpm ;\n        pprops:rangeSteps " +
             std::to_string(int(p.maximum - p.minimum) + 1);
        break;
      case PortKind::Fraction: break;
    }
    t += "\n    ]";
  }
  t += " .\n";
  if (withUi) {
    t += "\n<" VIMBREL_LV2_UI_URI ">\n"
         "    a ui:X11UI ;\n"
         "    lv2:requiredFeature urid:map, ui:idleInterface, ui:parent ;\n"
         "    lv2:optionalFeature ui:resize ;\n"
         "    lv2:extensionData ui:idleInterface ;\n"
         "    ui:portNotification [\n"
         "        ui:plugin <" VIMBREL_LV2_URI "> ;\n"
         "        lv2:symbol \"notify\" ;\n"
         "        ui:protocol atom:eventTransfer\n"
         "    ] .\n";
  }
  return t;
}
