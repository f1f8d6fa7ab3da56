// The terminal's state across exits, stops, continues and new sizes; see
// terminal.h. Everything a signal handler calls here is async-signal-safe.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>


namespace pc {
namespace {

constexpr int MaxActions = 16;

// Signals may reach any thread (libchafa draws with a pool of threads), so
// a continue or an end can be handled in two threads at once: the state the
// handlers share is atomic.

// What a normal end or an ending signal undoes: each runs once.
internal::RestoreAction restore_actions[MaxActions];
std::atomic<int> restore_count{0};

// What a stop gives back and a continue takes again.
terminal::Action give_back_actions[MaxActions];
terminal::Action take_back_actions[MaxActions];
std::atomic<int> suspend_count{0};

terminal::RedrawHook redraw_hooks[MaxActions];
int redraw_hook_count = 0;

std::atomic<bool> given_back{false};
std::atomic<unsigned> redraw_count{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "signal handlers need lock-free flags");
unsigned hooks_ran_at = 0;  // the redraw count the hooks last ran for

// The self-pipe that wakes a key wait when a redraw is asked for.
int wake_read = -1;
int wake_write = -1;

// The terminal the process shares with its shell, found at boot (isatty
// is no call for a signal handler); -1 when there is none.
int job_terminal_fd = -1;

// Whether the process may use the terminal now: it is in the terminal's
// foreground process group (or there is no terminal to share).
bool Foreground() {
  if (job_terminal_fd < 0) return true;
  pid_t group = tcgetpgrp(job_terminal_fd);
  return group < 0 || group == getpgrp();
}

void GiveBack() {
  for (int i = suspend_count.load() - 1; i >= 0; --i) give_back_actions[i]();
}

void TakeBack() {
  for (int i = 0, n = suspend_count.load(); i < n; ++i) take_back_actions[i]();
}

void RequestRedraw() {
  redraw_count.fetch_add(1);
  if (wake_write >= 0) {
    ssize_t ignored = write(wake_write, "r", 1);  // a full pipe wakes the wait already
    (void)ignored;
  }
}

// Takes the terminal again when the process goes on in the foreground.
void Continue() {
  // Only one of the threads that see the continue takes the terminal.
  if (given_back.load() && Foreground() && given_back.exchange(false)) TakeBack();
  RequestRedraw();
}

// A signal that ends the process: the terminal first (unless it was given
// back at a stop and belongs to the shell now), then the signal's own end.
void OnEndingSignal(int sig) {
  if (!given_back) internal::RunRestoreActions();
  terminal::RaiseDefault(sig);
}

struct sigaction stop_action;

// Ctrl-Z: give the terminal back, stop by SIGTSTP's own action (so the
// shell reports a stopped job), and take it again when continued.
void OnStop(int) {
  int saved_errno = errno;
  if (!given_back.load() && Foreground() && !given_back.exchange(true)) GiveBack();
  struct sigaction stop_default = {};
  stop_default.sa_handler = SIG_DFL;
  sigemptyset(&stop_default.sa_mask);
  sigaction(SIGTSTP, &stop_default, nullptr);
  sigset_t mask, old;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &mask, &old);
  raise(SIGTSTP);  // the process stops here until SIGCONT
  sigprocmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGTSTP, &stop_action, nullptr);
  Continue();
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  Continue();
  errno = saved_errno;
}

void OnResize(int) {
  int saved_errno = errno;
  RequestRedraw();
  errno = saved_errno;
}

// Moves a new descriptor above the standard ones, so that a program
// started with one of them closed never writes its text into the pipe.
int AboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return moved;
}

}  // namespace

namespace internal {

void AddRestoreAction(RestoreAction action) {
  int n = restore_count.load();
  if (n < MaxActions) {
    restore_actions[n] = action;
    restore_count.store(n + 1);
  }
}

void RunRestoreActions() {
  // The terminal is given back for good: a stop from now on only stops,
  // and a continue takes nothing again.
  suspend_count.store(0);
  // Last registered, first undone; each runs once, even when two threads
  // end the program at the same time.
  for (;;) {
    int n = restore_count.load();
    if (n <= 0) return;
    if (restore_count.compare_exchange_weak(n, n - 1)) restore_actions[n - 1]();
  }
}

}  // namespace internal

namespace terminal {

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
        continue;
      }
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void AddSuspendActions(Action give_back, Action take_back) {
  int n = suspend_count.load();
  if (n < MaxActions) {
    give_back_actions[n] = give_back;
    take_back_actions[n] = take_back;
    suspend_count.store(n + 1);
  }
}

void RaiseDefault(int sig) {
  signal(sig, SIG_DFL);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, sig);
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  raise(sig);
  _exit(128 + sig);  // a signal whose default action does not end the process
}

void InstallSignalHandlers() {
  job_terminal_fd = isatty(STDIN_FILENO)    ? STDIN_FILENO
                    : isatty(STDOUT_FILENO) ? STDOUT_FILENO
                                            : -1;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = AboveStandard(fds[0]);
    wake_write = AboveStandard(fds[1]);
    if (wake_read >= 0) fcntl(wake_read, F_SETFL, O_NONBLOCK);
    if (wake_write >= 0) fcntl(wake_write, F_SETFL, O_NONBLOCK);
  }

  struct sigaction ending = {};
  ending.sa_handler = OnEndingSignal;
  sigfillset(&ending.sa_mask);  // no stop or second end in the middle of a restore
  // These were always caught, even where the caller ignores them (a pane's
  // shell that ignores Ctrl-C still lets the program end by it).
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
    sigaction(sig, &ending, nullptr);
  }
  // Every other signal whose default ends the process, unless the caller
  // chose to ignore it (then a closed pipe, for one, gives a write error).
  // The handler goes in at once and an ignored signal is put back as it
  // was: one call a signal instead of two. Signals wait meanwhile, so an
  // ignored one that comes in between is still ignored.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  auto catch_unless_ignored = [&](int sig) {
    struct sigaction old = {};
    if (sigaction(sig, &ending, &old) == 0 && old.sa_handler == SIG_IGN) {
      sigaction(sig, &old, nullptr);
    }
  };
  for (int sig : {SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                  SIGSYS, SIGTRAP, SIGSTKFLT, SIGIO, SIGPWR}) {
    catch_unless_ignored(sig);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) catch_unless_ignored(sig);
  sigprocmask(SIG_SETMASK, &before, nullptr);

  stop_action = {};
  stop_action.sa_handler = OnStop;
  stop_action.sa_flags = SA_RESTART;
  sigfillset(&stop_action.sa_mask);
  struct sigaction old = {};
  // A job started without job control has SIGTSTP ignored; it stays so.
  if (sigaction(SIGTSTP, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
    sigaction(SIGTSTP, &stop_action, nullptr);
  }

  struct sigaction other = {};
  other.sa_flags = SA_RESTART;
  sigemptyset(&other.sa_mask);
  sigaddset(&other.sa_mask, SIGTSTP);
  sigaddset(&other.sa_mask, SIGCONT);
  sigaddset(&other.sa_mask, SIGWINCH);
  other.sa_handler = OnContinue;
  sigaction(SIGCONT, &other, nullptr);
  other.sa_handler = OnResize;
  sigaction(SIGWINCH, &other, nullptr);
}

bool GivenBack() { return given_back.load(); }

unsigned RedrawCount() { return redraw_count.load(); }

void AddRedrawHook(RedrawHook hook) {
  for (int i = 0; i < redraw_hook_count; ++i) {
    if (redraw_hooks[i] == hook) return;
  }
  if (redraw_hook_count < MaxActions) redraw_hooks[redraw_hook_count++] = hook;
}

void WaitReadable(int fd) {
  for (;;) {
    unsigned count = RedrawCount();
    if (count != hooks_ran_at) {
      hooks_ran_at = count;
      for (int i = 0; i < redraw_hook_count; ++i) redraw_hooks[i]();
    }
    struct pollfd p[2] = {{fd, POLLIN, 0}, {wake_read, POLLIN, 0}};
    int n = poll(p, wake_read >= 0 ? 2 : 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (wake_read >= 0 && (p[1].revents & POLLIN) != 0) {
      char drain[64];
      while (read(wake_read, drain, sizeof drain) > 0) {
      }
      continue;
    }
    if (p[0].revents != 0) return;
  }
}

bool Size(int fd, int* columns, int* rows) {
  struct winsize ws = {};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return false;
  *columns = ws.ws_col;
  *rows = ws.ws_row;
  return true;
}

}  // namespace terminal
}  // namespace pc
