// The messages between the plug-in and its panel, over the atom ports: URIs
// under the plug-in's own, mapped by each side with the host's urid:map.
#pragma once

#include "lv2/BundleText.h"

// Plug-in to panel, on the notify port:
#define VIMBREL_LV2_STEP VIMBREL_LV2_URI "#step"      // object: the step heard from now on
#define VIMBREL_LV2_BLOCK VIMBREL_LV2_URI "#block"    // object: one engine block as heard
#define VIMBREL_LV2_VALUES VIMBREL_LV2_URI "#values"  // object: every control port's value
#define VIMBREL_LV2_INDEX VIMBREL_LV2_URI "#index"    // property: the step number, an atom:Int
#define VIMBREL_LV2_SAMPLES VIMBREL_LV2_URI "#samples"  // property: 16-bit samples, an atom:Vector of atom:Int
#define VIMBREL_LV2_FLOATS VIMBREL_LV2_URI "#floats"  // property: an atom:Vector of atom:Float, in port order
// Panel to plug-in, on the control port:
#define VIMBREL_LV2_REQUEST VIMBREL_LV2_URI "#request"  // object: send the values (a panel opened)
// The state's properties: the .seq text, as the Save command writes it, and,
// when the plug-in follows one, its MIDI map's text, as the drum machine saves a map.
#define VIMBREL_LV2_SEQUENCE VIMBREL_LV2_URI "#sequence"
#define VIMBREL_LV2_MIDI_MAP VIMBREL_LV2_URI "#midiMap"
