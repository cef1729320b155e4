// The drum machine's icon as a PNG image built into the program (app/resources/vimbrel.png).
#pragma once

extern const unsigned char vimbrelIconPng[];
extern const unsigned vimbrelIconPng_size;
