// The 80 x 25 text screen: a cell array with the PC console's window,
// cursor and wrap rules, shown on the terminal and dumped on request.
#include "platform/text_screen.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/lost_output.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "platform/terminal.h"

namespace pc::text {
namespace {

Cell screen[Rows][Columns];
int win_left = 1, win_top = 1, win_right = Columns, win_bottom = Rows;
int cursor_x = 1, cursor_y = 1;  // relative to the window
uint8_t text_attr = 0x07;
bool line_advance = true;
bool started = false;
// As configured at boot: the dump's file (empty: none), and whether the
// screen may show itself on the terminal.
std::string dump_path;
bool may_use_terminal = true;
bool on_terminal = false;
bool true_colour = false;
bool changed = true;

// Code page 437 in UTF-8. The control range shows the PC's glyphs; 00h is a
// blank cell.
const char* const Cp437[256] = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0",
};

// The standard PC text palette.
const uint8_t Palette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The nearest entry of the 256-colour palette: the grey ramp for greys,
// else the 6 x 6 x 6 cube (levels 0, 95, 135, 175, 215, 255).
int Xterm256(const uint8_t rgb[3]) {
  if (rgb[0] == rgb[1] && rgb[1] == rgb[2]) {
    if (rgb[0] == 0) return 16;
    if (rgb[0] == 0xFF) return 231;
    int step = (rgb[0] - 8 + 5) / 10;  // grey ramp: 8 + 10k, k = 0..23
    if (step < 0) step = 0;
    if (step > 23) step = 23;
    return 232 + step;
  }
  auto level = [](int v) {
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(levels[i] - v) < std::abs(levels[best] - v)) best = i;
    }
    return best;
  };
  return 16 + 36 * level(rgb[0]) + 6 * level(rgb[1]) + level(rgb[2]);
}

void AppendColour(std::string& out, uint8_t attr) {
  const uint8_t* fg = Palette[attr & 0x0F];
  const uint8_t* bg = Palette[attr >> 4];
  char buf[64];
  if (true_colour) {
    std::snprintf(buf, sizeof buf, "\x1b[38;2;%d;%d;%d;48;2;%d;%d;%dm", fg[0], fg[1], fg[2],
                  bg[0], bg[1], bg[2]);
  } else {
    std::snprintf(buf, sizeof buf, "\x1b[38;5;%d;48;5;%dm", Xterm256(fg), Xterm256(bg));
  }
  out += buf;
}

using terminal::WriteAll;

constexpr char LeaveTerminal[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char EnterTerminal[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";

// Async-signal-safe: only write().
void RestoreTerminal() {
  ssize_t ignored = write(STDOUT_FILENO, LeaveTerminal, sizeof LeaveTerminal - 1);
  (void)ignored;
}

// The alternate screen again after a stop; the screen is drawn again at
// the next Present. Async-signal-safe.
void ReenterTerminal() { WriteAll(STDOUT_FILENO, EnterTerminal, sizeof EnterTerminal - 1); }

// The redraw count the terminal showed the whole screen at, and whether
// it was too small for the screen then.
unsigned drawn_at = 0;
bool too_small = false;

// Whether the terminal holds the 80 x 25 screen now. When it does not, it
// shows one line that asks for the size instead, and the screen is drawn
// whole once a new size is large enough.
bool FitsTerminal() {
  int columns = 0, rows = 0;
  if (!terminal::Size(STDOUT_FILENO, &columns, &rows) || (columns >= Columns && rows >= Rows)) {
    return true;
  }
  char line[160];
  int n = std::snprintf(line, sizeof line,
                        "%s: the terminal is %dx%d; the text screen needs at least %dx%d",
                        internal::ProgramName(), columns, rows, Columns, Rows);
  // The request wraps onto the lines there are, and never scrolls.
  std::string out = "\x1b[0m\x1b[H\x1b[2J";
  int length = std::min(n, static_cast<int>(sizeof line) - 1);
  for (int row = 0, at = 0; row < rows && at < length; ++row, at += columns) {
    char move[16];
    std::snprintf(move, sizeof move, "\x1b[%d;1H", row + 1);
    out += move;
    out.append(line + at, static_cast<size_t>(std::min(columns, length - at)));
  }
  WriteAll(STDOUT_FILENO, out.data(), out.size());
  return false;
}

void Draw() {
  std::string out = "\x1b[H";
  for (int y = 0; y < Rows; ++y) {
    char move[16];
    std::snprintf(move, sizeof move, "\x1b[%d;1H", y + 1);
    out += move;
    int last_attr = -1;
    for (int x = 0; x < Columns; ++x) {
      const Cell& c = screen[y][x];
      if (c.attr != last_attr) {
        AppendColour(out, c.attr);
        last_attr = c.attr;
      }
      out += Cp437[c.ch];
    }
  }
  out += "\x1b[0m";
  std::fflush(stdout);
  WriteAll(STDOUT_FILENO, out.data(), out.size());
}

void WriteDump() {
  const std::string& path = dump_path;
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "w");
  bool written = f != nullptr;
  if (written) {
    std::string text = DumpText();
    written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    written = std::fflush(f) == 0 && written;
    const int write_error = errno;
    if (std::fclose(f) != 0) {
      written = false;
    } else {
      errno = write_error;
    }
  }
  if (!written) {
    internal::ReportLostOutput(
        "dump", "MIRVO_TEXT_DUMP: cannot write '" + path + "': " + std::strerror(errno));
  }
}

void AtShutdown() {
  if (on_terminal) {
    changed = true;
    Present();
  }
  WriteDump();
}

// Starts the terminal display and the dump, once.
void Start() {
  if (started) return;
  started = true;
  internal::RequireBooted("the text screen");
  if (isatty(STDOUT_FILENO) && may_use_terminal) {
    struct winsize ws = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 &&
        (ws.ws_col < Columns || ws.ws_row < Rows)) {
      std::fprintf(stderr,
                   "%s: the terminal is %dx%d; the text screen needs at least %dx%d\n",
                   internal::ProgramName(), ws.ws_col, ws.ws_row, Columns, Rows);
      std::exit(1);
    }
    const char* colorterm = std::getenv("COLORTERM");
    true_colour = colorterm != nullptr &&
                  (std::strstr(colorterm, "truecolor") || std::strstr(colorterm, "24bit"));
    on_terminal = true;
    static const char enter[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
    std::fflush(stdout);
    WriteAll(STDOUT_FILENO, enter, sizeof enter - 1);
    internal::AddRestoreAction(RestoreTerminal);
    terminal::AddSuspendActions(RestoreTerminal, ReenterTerminal);
    terminal::AddRedrawHook(Present);
    drawn_at = terminal::RedrawCount();
  }
  internal::AddShutdownHook(AtShutdown);
}

int WindowWidth() { return win_right - win_left + 1; }
int WindowHeight() { return win_bottom - win_top + 1; }

// Moves the window's lines up by one; the bottom line becomes blank.
void ScrollUp() {
  for (int y = win_top; y < win_bottom; ++y) {
    for (int x = win_left; x <= win_right; ++x) screen[y - 1][x - 1] = screen[y][x - 1];
  }
  for (int x = win_left; x <= win_right; ++x) screen[win_bottom - 1][x - 1] = {' ', text_attr};
  changed = true;
}

void LineDown() {
  if (cursor_y < WindowHeight()) {
    ++cursor_y;
  } else if (line_advance) {
    ScrollUp();
  }
}

}  // namespace

void SetTextMode() {
  Start();
  for (auto& row : screen) {
    for (Cell& c : row) c = {' ', 0x07};
  }
  win_left = 1;
  win_top = 1;
  win_right = Columns;
  win_bottom = Rows;
  cursor_x = cursor_y = 1;
  text_attr = 0x07;
  line_advance = true;
  changed = true;
}

void HideCursor() {
  // The terminal's cursor is hidden for the whole run; the emulated screen
  // has no cursor of its own to draw.
}

void Window(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > Columns || bottom > Rows || left > right || top > bottom) {
    return;
  }
  win_left = left;
  win_top = top;
  win_right = right;
  win_bottom = bottom;
  cursor_x = cursor_y = 1;
}

void GotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > WindowWidth() || y > WindowHeight()) return;
  cursor_x = x;
  cursor_y = y;
}

int WhereX() { return cursor_x; }
int WhereY() { return cursor_y; }

void TextAttr(uint8_t attr) { text_attr = attr; }
uint8_t CurrentAttr() { return text_attr; }

void ClearWindow() {
  for (int y = win_top; y <= win_bottom; ++y) {
    for (int x = win_left; x <= win_right; ++x) screen[y - 1][x - 1] = {' ', text_attr};
  }
  cursor_x = cursor_y = 1;
  changed = true;
}

void SetLineAdvance(bool on) { line_advance = on; }

void PutChar(char c) {
  switch (c) {
    case '\n':
      LineDown();
      return;
    case '\r':
      cursor_x = 1;
      return;
    case '\b':
      if (cursor_x > 1) --cursor_x;
      return;
    case '\a':
      return;
    default:
      break;
  }
  screen[win_top + cursor_y - 2][win_left + cursor_x - 2] = {static_cast<uint8_t>(c), text_attr};
  changed = true;
  if (++cursor_x > WindowWidth()) {
    cursor_x = 1;
    if (line_advance) LineDown();
  }
}

void PutText(const char* text) {
  while (*text != '\0') PutChar(*text++);
}

int Print(const char* fmt, ...) {
  char small[256];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  if (n < 0) return n;
  if (static_cast<size_t>(n) < sizeof small) {
    PutText(small);
    return n;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_start(args, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, args);
  va_end(args);
  PutText(big.data());
  return n;
}

Cell ReadCell(int x, int y) {
  if (x < 1 || y < 1 || x > Columns || y > Rows) return {' ', 0x07};
  return screen[y - 1][x - 1];
}

void SetCellAttr(int x, int y, uint8_t attr) {
  if (x < 1 || y < 1 || x > Columns || y > Rows) return;
  screen[y - 1][x - 1].attr = attr;
  changed = true;
}

std::string RowText(int y) {
  std::string text;
  if (y < 1 || y > Rows) return text;
  for (const Cell& c : screen[y - 1]) text += static_cast<char>(c.ch);
  return text;
}

void Present() {
  if (!on_terminal || terminal::GivenBack()) return;
  unsigned count = terminal::RedrawCount();
  if (count != drawn_at) {
    // Back from a stop, or a new size: the terminal's picture of the screen
    // is gone or out of place.
    drawn_at = count;
    too_small = !FitsTerminal();
    if (too_small) return;
    static const char clear[] = "\x1b[0m\x1b[2J";
    WriteAll(STDOUT_FILENO, clear, sizeof clear - 1);
    changed = true;
  }
  if (too_small || !changed) return;
  changed = false;
  Draw();
}

std::string DumpText() {
  std::string out;
  for (const auto& row : screen) {
    for (const Cell& c : row) out += Cp437[c.ch];
    out += '\n';
  }
  static const char hex[] = "0123456789ABCDEF";
  for (const auto& row : screen) {
    for (const Cell& c : row) {
      out += hex[c.attr >> 4];
      out += hex[c.attr & 0x0F];
    }
    out += '\n';
  }
  return out;
}

const char* Cp437ToUtf8(uint8_t ch) { return Cp437[ch]; }

}  // namespace pc::text

namespace pc::internal {

void ConfigureTextScreen(std::string path, bool use_terminal) {
  text::dump_path = std::move(path);
  text::may_use_terminal = use_terminal;
}

}  // namespace pc::internal
