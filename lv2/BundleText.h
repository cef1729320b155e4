// The bundle's descriptions, written from the port table, so that the ports a
// host reads are the ports the plug-in has.
#pragma once

#include <string>

#define VIMBREL_LV2_URI "http://vimbrel.org/plugins/vimbrel2"
#define VIMBREL_LV2_UI_URI VIMBREL_LV2_URI "#panel"

constexpr const char* kPluginBinary = "vimbrel.so";
constexpr const char* kUiBinary = "vimbrel_ui.so";

// manifest.ttl: the plug-in, and its panel when withUi is true.
std::string manifestText(bool withUi);
// vimbrel.ttl: the plug-in's ports with their names, ranges, start values and
// properties, and the panel's description when withUi is true.
std::string pluginText(bool withUi);
