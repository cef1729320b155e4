// The bundle's descriptions, written from the port table.
#include "lv2/BundleText.h"

#include <cstdio>

#include "lv2/PortTable.h"

namespace {

const char kPrefixes[] =
    "@prefix atom:   <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap:   <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:   <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:    <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi:   <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix pg:     <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdfs:   <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix rsz:    <http://lv2plug.in/ns/ext/resize-port#> .\n"
    "@prefix state:  <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time:   <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix ui:     <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units:  <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:   <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The plug-in's version as hosts show it: an even minor version with a micro
// version is a release (an odd one, or minor version 0, a development
// version hosts hide). The major version is in the URI. A release that
// changes the ports takes the next even minor version; one that mends
// anything else, the next even micro version.
constexpr int kMinorVersion = 2;
constexpr int kMicroVersion = 0;

// The controls' sections, one port group each, so that a host's own view of
// the ports shows them as the panel does: by the record each port's value
// lives in.
struct PortGroup {
  ValueSection section;
  const char* symbol;
};
constexpr PortGroup kPortGroups[] = {
    {ValueSection::Sequence, "sequence"},   {ValueSection::Master, "master"},
    {ValueSection::BassDrum, "bassDrum"},   {ValueSection::SnareDrum, "snareDrum"},
    {ValueSection::Delay, "delay"},
};

const PortGroup& groupOf(ValueSection section) {
  for (const PortGroup& group : kPortGroups)
    if (group.section == section) return group;
  return kPortGroups[0];
}

std::string groupUri(const PortGroup& group) {
  std::string uri = "<" VIMBREL_LV2_URI "#";
  uri += group.symbol;
  uri += '>';
  return uri;
}

// The groups' own descriptions.
std::string portGroupsText() {
  std::string t;
  for (const PortGroup& group : kPortGroups) {
    t += '\n';
    t += groupUri(group);
    t += "\n    a pg:InputGroup ;\n    lv2:symbol \"";
    t += group.symbol;
    t += "\" ;\n    rdfs:label \"";
    t += sectionWords(group.section).caption;
    t += "\" .\n";
  }
  return t;
}

// A float as Turtle takes it: the shortest decimal that reads back as the same float.
std::string number(float value) {
  char text[32];
  // Nine significant digits tell any two finite floats apart, so the loop ends on an exact text.
  // 120.3 is tried as 1e+02, 1.2e+02 and 120 before 120.3 reads back equal.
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

// Puts a backslash before each quote and backslash, which would otherwise end the Turtle string or
// start an escape in it. Line breaks pass through unchanged, so the text must hold none.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string manifestText(bool withUi) {
  std::string t = kPrefixes;
  // The URI macros are string literals and join their neighbours at compile time; the binary names
  // are pointers, hence the std::string in the next statement.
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
  std::string t = kPrefixes;
  t += "<" VIMBREL_LV2_URI ">\n"
       "    a lv2:Plugin, lv2:InstrumentPlugin, doap:Project ;\n"
       "    doap:name \"Vimbrel 2\" ;\n"
       "    rdfs:comment \"A 32-step, four-track drum machine: a synthesised bass drum and "
       "snare drum, a noise voice and a feedback delay.\" ;\n"
       "    doap:license <http://vimbrel.org/license> ;\n"
       "    doap:maintainer [\n"
       "        a foaf:Organization ;\n"
       "        foaf:name \"The Vimbrel developers\" ;\n"
       "        foaf:mbox <mailto:developers@vimbrel.org> ;\n"
       "        foaf:homepage <http://vimbrel.org/>\n"
       "    ] ;\n"
       "    lv2:minorVersion " + std::to_string(kMinorVersion) + " ;\n"
       "    lv2:microVersion " + std::to_string(kMicroVersion) + " ;\n"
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
    t += "        pg:group " + groupUri(groupOf(p.value->section)) + " ;\n";
    t += "        lv2:default " + number(p.value->start) + " ;\n";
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
  t += portGroupsText();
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
