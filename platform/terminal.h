// The terminal the programs run in: what they change in it (raw keyboard,
// alternate screen, hidden cursor), and how it is given back on every way
// out and on every stop.
//
// - A signal that ends the process first gives the terminal back, then
//   ends the process by the same signal, so the shell sees the right
//   status.
// - Ctrl-Z (SIGTSTP) gives the terminal back and stops the process; when
//   it is continued in the foreground the terminal is taken again and what
//   was shown is drawn again whole. Continued in the background it leaves
//   the terminal alone until it is brought to the foreground.
// - A change of the terminal's size asks for a whole redraw too.
//
// Redraws are never done in a signal handler: a handler only counts the
// request (RedrawCount) and wakes a key wait (WaitReadable), which runs the
// redraw hooks in the program's own flow.
#pragma once
#include <cstddef>

namespace pc::terminal {

// Writes all of data to fd, retrying after interruptions and while a
// non-blocking descriptor is full; gives up on any other error.
// Async-signal-safe.
void WriteAll(int fd, const char* data, size_t size);

// A change the program made to the terminal: give_back undoes it for a stop,
// take_back makes it again when the program continues. Both must be
// async-signal-safe (write, tcgetattr, tcsetattr). Given back last first,
// taken again first first.
using Action = void (*)();
void AddSuspendActions(Action give_back, Action take_back);

// Installs the handlers of every signal that ends the process (the terminal
// is restored first), of SIGTSTP and SIGCONT (stop and continue) and of
// SIGWINCH (a new size). Once, at boot.
void InstallSignalHandlers();

// Ends the process by sig's own default action (so the shell sees
// 128 + sig), whatever handler or mask the signal has. Async-signal-safe.
[[noreturn]] void RaiseDefault(int sig);

// Whether the terminal is given back now: the process was stopped and goes
// on in the background. Nothing may be drawn on it then.
bool GivenBack();

// Counts the requests for a whole redraw (after a stop, after a new size).
// A screen that remembers the count it last drew at redraws whole when the
// count has changed.
unsigned RedrawCount();

// Something that draws again what the program shows, run in the program's
// own flow when a redraw was requested during a key wait.
using RedrawHook = void (*)();
void AddRedrawHook(RedrawHook hook);

// Waits until fd can be read (or has ended). Requests for a redraw that
// come meanwhile run the redraw hooks at once and go on waiting.
void WaitReadable(int fd);

// The terminal's size in characters; false when fd is not a terminal or
// does not say.
bool Size(int fd, int* columns, int* rows);

}  // namespace pc::terminal

namespace pc::internal {

// Actions that put the terminal back as it was; run at exit and from
// signal handlers, so each must be async-signal-safe (write, tcsetattr).
using RestoreAction = void (*)();
void AddRestoreAction(RestoreAction action);
void RunRestoreActions();

}  // namespace pc::internal
