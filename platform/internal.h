// Shared state of the emulated PC, for the platform's own files only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/monitor.h"
#include "platform/pc.h"
#include "platform/screen_output.h"

namespace pc::internal {

struct VesaModeSpec {
  uint16_t mode;
  uint16_t width;
  uint16_t height;
  uint8_t bits;
  uint16_t granularity;  // KB
  bool info_fails = false;  // 4F01h fails for this mode (a faulty BIOS)
};

struct MachineSettings {
  Program program = Program::Viewer;
  std::string screen = "auto";  // auto, window, terminal[:PROTOCOL], png:DIR, none
  std::string trace_path;
  long xms_kb = 65536;          // 0: no XMS driver
  bool vesa = true;             // false: no VESA BIOS
  std::vector<VesaModeSpec> vesa_modes;  // the BIOS mode list, in order
  std::string text_dump;
  bool exif_orientation = true;  // MIRVO_EXIF: apply (true) or ignore
  // The terminal picture's protocol asked for (sixel, kitty, iterm,
  // symbols); empty: what the terminal is detected to understand.
  std::string terminal_protocol;
};

// The machine's settings (boots a viewer machine if nothing booted yet).
const MachineSettings& Settings();
// Reads the settings from the environment (done at boot), with a warning
// for each value that cannot be used.
void ReadSettings(Program program);

// The default VESA mode list: 100h-107h (8 bits) and 110h-11Bh.
std::vector<VesaModeSpec> DefaultVesaModes();

// Parses a mode-list file; false and a reason when a line is malformed.
bool ParseVesaModeList(const std::string& text, std::vector<VesaModeSpec>* modes,
                       std::string* why);

// The graphics output, created on first use as MIRVO_SCREEN says.
ScreenOutput& Output();
// Whether the output was created (so Shutdown need not start one).
bool OutputStarted();

// Replaces the screen output (tests put one of their own in).
void UseOutput(std::unique_ptr<ScreenOutput> output);

// Implemented by the adapter: render the visible screen and hand it to the
// output when a graphics mode is set (BankChange refreshes are throttled).
void RefreshScreen(RefreshReason why);

// Whether an output that shows drawing as it happens may show less than
// display memory holds: drawing goes on after a mode set or a bank change,
// and a bank-change refresh may have been held back by the throttle. The
// calls that a program makes all along while it works (XMS moves, the tick
// count, key checks) then catch the screen up, no more often than bank
// changes refresh it, until a look finds nothing new.
extern bool screen_behind;
void CatchUpScreen();
inline void CatchUpScreenIfBehind() {
  MonitorActivity();
  if (screen_behind) CatchUpScreen();
}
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
// Whether the adapter is in a graphics mode now.
bool InGraphicsMode();
// Renders the visible screen as the outputs receive it (8-bit RGB, top row
// first); width and height are 0 in text mode. For the tests.
void RenderScreen(std::vector<uint8_t>* rgb, int* width, int* height);

// Actions that put the terminal back as it was; run at exit and from
// signal handlers, so each must be async-signal-safe (write, tcsetattr).
using RestoreAction = void (*)();
void AddRestoreAction(RestoreAction action);
void RunRestoreActions();

// Whether the terminal is the keyboard (raw mode in use).
bool KeyboardIsTerminal();

// Output the user asked for could not be written: line (no newline, no
// program name) is printed on standard error the first time for each what
// (the trace, the dump, the PNG screens), and an exit with status 0 becomes
// an exit with status 2.
void ReportLostOutput(const std::string& what, const std::string& line);
bool OutputWasLost();
// Registers the exit handler that turns status 0 into 2 after a loss. Call
// before the machine's own exit handler is registered, so it runs after it.
void WatchExitStatus();

// Called by the text-mode console at Shutdown (writes MIRVO_TEXT_DUMP).
using ShutdownHook = void (*)();
void AddShutdownHook(ShutdownHook hook);

}  // namespace pc::internal
