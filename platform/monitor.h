// The emulated monitor: a thread of its own that scans display memory and
// shows it on an output that shows drawing as it happens (the window, the
// terminal), as a real monitor scans video memory while the processor
// works. The programs' own code stays on the main thread and never waits
// for the screen while it draws.
//
// The monitor thread makes the output and is the only thread that ever
// touches it (a window's events, its renderer and its audio device all stay
// on one thread). The main thread reaches the output through the
// ScreenOutput that StartMonitor returns, whose calls run on the monitor
// thread and return when they are done there.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/screen_output.h"

namespace pc::internal {

// Makes the output on a new monitor thread (make runs there) and returns
// the main thread's handle to it. An output that does not show drawing
// (nothing, PNG files) needs no thread: it is made on the calling thread
// and returned as it is.
using OutputMaker = std::function<std::unique_ptr<ScreenOutput>()>;
std::unique_ptr<ScreenOutput> StartMonitor(const OutputMaker& make);
// The same in two steps, so that the output (a window takes a while) is
// made while the program starts up and decodes: StartMonitorEarly returns
// at once; TakeEarlyOutput waits until the output is made and returns what
// StartMonitor would (nullptr when nothing was started).
// With draws_before_made, the program need not wait for the output before
// it draws (a window: unlike the terminal's picture, it never takes over
// the program's standard output); the output looks at display memory as
// soon as it is made.
void StartMonitorEarly(const OutputMaker& make, bool draws_before_made = false);
std::unique_ptr<ScreenOutput> TakeEarlyOutput();
// Whether an output started early with draws_before_made is still being
// made (never waits).
bool EarlyOutputStillComing();
// Gives the output started early the picture's title as soon as it is
// made, without waiting; false when there is none or it is made already.
bool TitleEarlyOutput(const std::string& title);

// Hooks of the card and the machine; each does nothing while no monitor
// runs (MonitorRuns is false then, and the refresh in monitor_render.cpp
// shows the output itself).
bool MonitorRuns();
// A mode was set or a bank selected: the monitor looks at display memory
// soon (at once after a mode set) and keeps looking at its own pace until
// a look finds nothing new.
void MonitorScreenChanged(RefreshReason why);
// The program works on (a store transfer, a tick count read): drawing may
// be going on, so an idle monitor starts looking again. Costs one atomic
// load while the monitor is looking.
void MonitorActivity();
// Renders display memory as it is now and shows it for why (a key wait,
// the end); returns once it is shown, so the screen is complete before the
// program waits.
void MonitorShowNow(RefreshReason why);

// Ends the program with status, as std::exit does. Called on the monitor
// thread (the window was closed), it only asks: the main thread ends the
// program at its next call into the output or the monitor, so that the
// program never ends beside a main thread that still runs.
void EndProgram(int status);
// Ends the program by signal sig (SIGINT for Ctrl-C in the window), as the
// terminal's Ctrl-C does: everything is shut down and the terminal put
// back, then the signal's default action ends the program, so the shell
// sees 128 + sig. From the monitor thread it only asks, as EndProgram.
void EndProgramBySignal(int sig);

// For tests with a stepped clock: the monitor takes one look as it would
// at ClockNow() on its own, and returns when it is done.
void MonitorLookNow();

}  // namespace pc::internal
