// The drum machine's icon as a PNG image built into the program
// (app/resources/org.vimbrel.Vimbrel.png).
#pragma once

extern const unsigned char vimbrelIconPng[];
extern const unsigned vimbrelIconPng_size;
