// The emulated PC's boot and shutdown as the devices see them: the screen
// output chosen at boot and the hooks run at shutdown.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/screen_output.h"
#include "platform/settings.h"

namespace pc::internal {

// The graphics output, created on first use as MIRVO_SCREEN says.
ScreenOutput& Output();
// Whether the output was created (so Shutdown need not start one).
bool OutputStarted();
// Whether the window started at boot is still being made. Until it is
// there, drawing goes on without it: once made, it looks at display
// memory at once.
bool WindowStillComing();

// Whether the hardware trace is being written (a caller that has work to
// do to make a line can skip it otherwise).
bool TraceOn();

// Replaces the screen output (tests put one of their own in).
void UseOutput(std::unique_ptr<ScreenOutput> output);

// Stops the program with a message when the machine has not booted: a
// device used before pc::Boot is a programming error. what names the call.
void RequireBooted(const char* what);

// Each device's part of the settings, handed over at boot. Tests call them
// again to reconfigure a device of a booted machine.
// The VESA BIOS: whether it answers, and its mode list (in order).
void ConfigureVesaBios(bool enabled, std::vector<VesaModeSpec> modes);
// Extended memory: the driver's capacity (0: no XMS driver), and how large
// the program's first block will be at most (0: not known), made ready at
// boot.
void ConfigureXms(long capacity_kb, size_t first_block_bytes = 0);
// The text screen: the file that receives the final screen at shutdown
// (empty: none), and whether it may show itself on the terminal (not when
// the screen output is none).
void ConfigureTextScreen(std::string dump_path, bool may_use_terminal);

// Called by the text-mode console at Shutdown (writes MIRVO_TEXT_DUMP).
using ShutdownHook = void (*)();
void AddShutdownHook(ShutdownHook hook);

}  // namespace pc::internal
