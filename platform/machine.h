// The emulated PC's boot and shutdown as the devices see them: the screen
// output chosen at boot and the hooks run at shutdown.
#pragma once
#include <memory>

#include "platform/screen_output.h"

namespace pc::internal {

// The graphics output, created on first use as MIRVO_SCREEN says.
ScreenOutput& Output();
// Whether the output was created (so Shutdown need not start one).
bool OutputStarted();

// Replaces the screen output (tests put one of their own in).
void UseOutput(std::unique_ptr<ScreenOutput> output);

// Called by the text-mode console at Shutdown (writes MIRVO_TEXT_DUMP).
using ShutdownHook = void (*)();
void AddShutdownHook(ShutdownHook hook);

}  // namespace pc::internal
