// The viewer's main routine: banner, configuration, switches, then the
// report, the usage text or the walk over the named pictures.
#pragma once
#include <cstdint>

// The viewer on a booted machine (main boots it with the environment's
// settings). Returns the process exit status (or exits itself for the fixed statuses).
int ViewerMain(int argc, char** argv);

// Parses a switch number: leading white space, one optional sign, digits
// up to the first non-digit (none give 0); computed in 32 bits, of which
// the low 16 bits form the signed result.
int16_t SwitchNumber(const char* text);

// Whether an argument is a switch: it starts with '-', or with '/' and
// holds no other '/' (an absolute path is a file name).
bool IsSwitch(const char* arg);
