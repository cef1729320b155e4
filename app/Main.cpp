// The drum machine's entry point. The command line is ignored on purpose.
#include "app/DrumMachine.h"

int main() { return runDrumMachine(); }
