// The emulated keyboard as the rest of the machine sees it.
#pragma once

namespace pc::internal {

// Whether the terminal is the keyboard (raw mode in use).
bool KeyboardIsTerminal();

}  // namespace pc::internal
