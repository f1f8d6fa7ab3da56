// The monitor side of the emulated SVGA card: display memory turned into
// RGB for the screen outputs, and when they are refreshed.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/screen_output.h"

namespace pc::internal {

// Told by the card at every mode set: publishes the mode to the monitor
// thread and refreshes the output (or puts it in text mode).
void ModeEntered(bool graphics, int bits, int width, int visible_height);

// Renders the visible screen and hands it to the output when a graphics
// mode is set (BankChange refreshes are throttled).
void RefreshScreen(RefreshReason why);

// Called all along while the program works (XMS moves, the tick count, key
// checks): the monitor thread is told drawing may go on, and without one
// a screen left behind display memory is caught up.
void CatchUpScreenIfBehind();

// Whether the card is in a graphics mode now.
bool InGraphicsMode();

// What the monitor thread has seen of display memory: the mode, a copy of
// the visible screen and that screen in 8-bit RGB.
struct MonitorView {
  uint64_t mode = 0;
  std::vector<uint8_t> seen;
  std::vector<uint8_t> rgb;
};
// For the monitor thread: brings view up to the visible screen of the last
// mode set, rendering only the rows that changed; returns whether any did.
// Width and height are 0 in text mode.
bool RenderForMonitor(MonitorView* view, int* width, int* height);

// Renders the visible screen as the outputs receive it (8-bit RGB, top row
// first); width and height are 0 in text mode. For the tests.
void RenderScreen(std::vector<uint8_t>* rgb, int* width, int* height);

}  // namespace pc::internal
