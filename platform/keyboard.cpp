// The keyboard: keys from the window when the screen output has one, from
// the terminal in raw mode, or from standard input when it is not a
// terminal (a script of keys). Escape sequences of arrow and function keys
// become the PC's extended codes: 0, then the scan code.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/monitor_render.h"
#include "platform/settings.h"
#include "platform/terminal.h"

namespace pc {
namespace {

bool started = false;
bool is_terminal = false;
bool input_ended = false;
struct termios saved_termios;
// The screen output's keys (a window's), when it has any.
KeySource* output_keys = nullptr;

// Keys decoded but not yet handed out (the second half of an extended key,
// or bytes read ahead while looking for an escape sequence).
int pending[16];
int pending_count = 0;

void Push(int key) {
  if (pending_count < 16) pending[pending_count++] = key;
}
int Pop() {
  int key = pending[0];
  std::memmove(pending, pending + 1, sizeof(int) * static_cast<size_t>(--pending_count));
  return key;
}

void RestoreTerminal() { tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_termios); }

// Raw mode again after a stop, from the terminal's settings as they are now
// (they may have been changed meanwhile; settings without line editing and
// echo are raw mode itself, never what the end restores); keys typed after
// the continue are kept. Async-signal-safe.
void ReenterRawMode() {
  struct termios now;
  if (tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) != 0) {
    saved_termios = now;
  }
  struct termios raw = saved_termios;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
}

void Start() {
  if (started) return;
  started = true;
  internal::RequireBooted("the keyboard");
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
    is_terminal = true;
    struct termios raw = saved_termios;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | IXON));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    internal::AddRestoreAction(RestoreTerminal);
    terminal::AddSuspendActions(RestoreTerminal, ReenterRawMode);
  }
}

// A byte read ahead and given back: the ESC that starts the next key when
// ESC is followed at once by another escape sequence.
int unread_byte = -1;

// Whether a byte can be read from standard input within timeout_ms.
bool InputReady(int timeout_ms) {
  if (unread_byte >= 0) return true;
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  int r = poll(&p, 1, timeout_ms);
  return r > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

// One byte of standard input, or -1 at end of input.
int ReadByte() {
  if (unread_byte >= 0) {
    const int c = unread_byte;
    unread_byte = -1;
    return c;
  }
  unsigned char c;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// The longest number-and-modifiers part of an escape sequence read.
constexpr int MaxSequenceBytes = 16;

// Keys a key check reports one after another before it says "none": the
// typed-ahead keys a program throws away before a key wait end there, even
// when the input never ends (a file or a pipe). Far more than anyone types
// ahead; the PC's own keyboard buffer held 15.
constexpr int MaxTypeAhead = 4096;
int reported_in_a_row = 0;

int ScanCodeForFinal(char final_char) {
  switch (final_char) {
    case 'A': return 72;  // up
    case 'B': return 80;  // down
    case 'C': return 77;  // right
    case 'D': return 75;  // left
    case 'H': return 71;  // home
    case 'F': return 79;  // end
    case 'P': return 59;  // F1
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;  // F4
    default: return 0;
  }
}

int ScanCodeForNumber(int n) {
  switch (n) {
    case 1: case 7: return 71;  // home
    case 2: return 82;          // insert
    case 3: return 83;          // delete
    case 4: case 8: return 79;  // end
    case 5: return 73;          // page up
    case 6: return 81;          // page down
    case 11: return 59; case 12: return 60; case 13: return 61; case 14: return 62;
    case 15: return 63; case 17: return 64; case 18: return 65; case 19: return 66;
    case 20: return 67; case 21: return 68; case 23: return 133; case 24: return 134;
    default: return 0;
  }
}

// Reads one key from standard input into the pending queue; false at end.
bool ReadOneKey() {
  // A key wait on the terminal redraws the screen when asked to (after a
  // stop, after a new size) while it waits.
  if (is_terminal && unread_byte < 0) terminal::WaitReadable(STDIN_FILENO);
  int c = ReadByte();
  if (c < 0) return false;
  if (c == 27 && (!is_terminal || InputReady(30))) {
    // A lone ESC, or the start of an escape sequence.
    if (!InputReady(is_terminal ? 30 : 0)) {
      Push(27);
      return true;
    }
    int c2 = ReadByte();
    if (c2 == 27) {
      // ESC, then another key that starts with ESC (a lone ESC or an
      // escape sequence): the second ESC is read again as the next key.
      Push(27);
      unread_byte = 27;
      return true;
    }
    if (c2 != '[' && c2 != 'O') {
      Push(27);
      if (c2 >= 0) Push(c2);
      return true;
    }
    // The number and the modifiers: real sequences are a few bytes long. A
    // longer one is given up after MaxSequenceBytes (the number held below
    // any overflow), and what follows is read as keys.
    int number = 0;
    int length = 0;
    int c3 = ReadByte();
    while (c3 >= '0' && c3 <= '9' && ++length <= MaxSequenceBytes) {
      if (number < 1000) number = number * 10 + (c3 - '0');
      c3 = ReadByte();
    }
    while ((c3 == ';' || (c3 >= '0' && c3 <= '9')) && ++length <= MaxSequenceBytes) {
      c3 = ReadByte();  // modifiers
    }
    if (length > MaxSequenceBytes) return true;
    int scan = c3 == '~' ? ScanCodeForNumber(number) : ScanCodeForFinal(static_cast<char>(c3));
    if (scan != 0) {
      Push(0);
      Push(scan);
    }
    return true;  // an unknown sequence is dropped whole
  }
  if (c == '\n') c = 13;   // Enter
  if (c == 127) c = 8;     // Backspace
  Push(c);
  return true;
}

}  // namespace

namespace internal {
bool KeyboardIsTerminal() {
  Start();
  return is_terminal;
}

void UseKeySource(KeySource* keys) { output_keys = keys; }
}  // namespace internal

namespace {

bool KeyReady() {
  if (pending_count > 0) return true;
  KeySource* window = output_keys;
  if (window != nullptr && window->HasKeys()) {
    int key;
    if (window->PollKey(&key)) {
      Push(key);
      return true;
    }
    return false;
  }
  // Sequences that make no key (unknown ones) are read past, one after
  // another, until a key or no more input (or a bounded number of them).
  for (int i = 0; i < MaxTypeAhead && !input_ended && InputReady(0); ++i) {
    if (!ReadOneKey()) {
      input_ended = true;
      return false;
    }
    if (pending_count > 0) return true;
  }
  return false;
}

}  // namespace

bool KeyWaiting() {
  internal::CatchUpScreenIfBehind();
  Start();
  if (reported_in_a_row >= MaxTypeAhead) {
    reported_in_a_row = 0;
    return false;
  }
  if (!KeyReady()) {
    reported_in_a_row = 0;
    return false;
  }
  ++reported_in_a_row;
  return true;
}

int ReadKey() {
  Start();
  if (pending_count > 0) return Pop();
  if (internal::InGraphicsMode()) internal::RefreshScreen(RefreshReason::KeyWait);
  KeySource* window = output_keys;
  if (window != nullptr && window->HasKeys()) {
    int key;
    if (window->WaitKey(&key)) {
      Push(key);
      return Pop();
    }
    return EndOfInput;
  }
  std::fflush(stdout);
  while (!input_ended && pending_count == 0) {
    if (!ReadOneKey()) input_ended = true;
  }
  return pending_count > 0 ? Pop() : EndOfInput;
}

}  // namespace pc
