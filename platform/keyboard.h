// The emulated keyboard as the rest of the machine sees it.
#pragma once

#include "platform/screen_output.h"

namespace pc::internal {

// Whether the terminal is the keyboard (raw mode in use).
bool KeyboardIsTerminal();

// The keys of the screen output (a window's), read instead of standard
// input while it has keys; nullptr: none. Handed over by the machine when
// it makes the output.
void UseKeySource(KeySource* keys);

}  // namespace pc::internal
