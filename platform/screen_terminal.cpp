// Terminal output: the emulated monitor drawn in the terminal with libchafa,
// in the best form the terminal understands (kitty or iTerm2 images, sixels,
// else Unicode block symbols in 24-bit colour), or in the form that
// MIRVO_SCREEN=terminal:PROTOCOL asks for, fitted to the terminal with the
// picture's aspect kept.
//
// While a picture is shown the terminal is on its alternate screen with the
// cursor hidden, and whatever the program writes to standard output (and to
// standard error when that is the same terminal) is caught in a memory file
// instead of scribbling over the picture. When the screen returns to text
// mode, or the program ends in any way, the terminal is put back and the
// caught text is written out, in the order it was written.
//
// libchafa is opened at run time when the terminal output starts; the
// header gives the types, the table below the few functions used.
#include <chafa.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/monitor_render.h"
#include "platform/settings.h"
#include "platform/terminal.h"
#include "platform/shared_library.h"

extern char** environ;

namespace pc {
namespace {

#define MIRVO_CHAFA_FUNCTIONS(X)                                                          \
  X(canvas_config_new) X(canvas_config_set_canvas_mode) X(canvas_config_set_cell_geometry) \
  X(canvas_config_set_geometry) X(canvas_config_set_pixel_mode)                            \
  X(canvas_config_set_symbol_map) X(canvas_config_unref) X(canvas_draw_all_pixels)         \
  X(canvas_new) X(canvas_print) X(canvas_unref) X(symbol_map_add_by_tags)                  \
  X(symbol_map_new) X(symbol_map_remove_by_tags) X(symbol_map_unref) X(term_db_detect)     \
  X(term_db_get_default) X(term_db_get_fallback_info) X(term_info_have_seq)                \
  X(term_info_supplement) X(term_info_unref)

// libchafa's functions that the terminal picture uses, by their names
// without "chafa_", and GLib's g_string_free for the printed canvas (GLib
// comes with libchafa).
struct ChafaFunctions {
#define MIRVO_DECLARE(name) decltype(&::chafa_##name) name = nullptr;
  MIRVO_CHAFA_FUNCTIONS(MIRVO_DECLARE)
#undef MIRVO_DECLARE
  decltype(&::g_string_free) g_string_free = nullptr;
};
ChafaFunctions chafa;

// Binds the functions of libchafa that the output uses.
bool BindChafa(void* library, const char* what, std::string* why) {
  bool ok = true;
#define MIRVO_BIND(name) \
  ok = ok && internal::BindFunction(library, "chafa_" #name, what, &chafa.name, why);
  MIRVO_CHAFA_FUNCTIONS(MIRVO_BIND)
#undef MIRVO_BIND
  ok = ok && internal::BindFunction(library, "g_string_free", what, &chafa.g_string_free, why);
  return ok;
}
internal::SharedLibrary chafa_library("libchafa.so.0", "libchafa", BindChafa);

// Loads libchafa once; later calls give the first answer.
bool LoadChafa(std::string* why) { return chafa_library.Load(why); }

// State shared with the restore action, which may run in a signal handler.
volatile sig_atomic_t shown = 0;   // the picture is up, output is caught
int terminal_fd = -1;              // the terminal that fd 1 was
int saved_stderr_fd = -1;          // fd 2 as it was, when it is caught too
int capture_fd = -1;               // the memory file that catches the text

// CAN ends any escape sequence cut off in the middle (a signal can arrive
// while a picture is being written) and ST ends an unfinished image string;
// then the attributes are reset, the cursor shown, the main screen back.
constexpr char LeaveSequence[] = "\x18\033\\\033[0m\033[?25h\033[?1049l";
constexpr char EnterSequence[] = "\033[?1049h\033[?25l\033[0m\033[2J";

using terminal::WriteAll;

// Ctrl-Z while the picture is up: the terminal's own screen back for the
// shell (the text printed meanwhile stays caught until the picture ends),
// and the picture's screen again when the program goes on; the picture is
// drawn again whole at the next refresh. Async-signal-safe.
void GiveBackPicture() {
  if (shown) WriteAll(terminal_fd, LeaveSequence, sizeof LeaveSequence - 1);
}
void TakeBackPicture() {
  if (shown) WriteAll(terminal_fd, EnterSequence, sizeof EnterSequence - 1);
}

// After a stop or a new size, a key wait draws the picture again at once.
void RedrawPicture() {
  if (shown && internal::InGraphicsMode()) internal::RefreshScreen(RefreshReason::KeyWait);
}

// Leaves the picture: the terminal's own screen back, fds 1 and 2 back,
// then the caught text. Only async-signal-safe calls.
void LeavePicture() {
  if (!shown) return;
  shown = 0;
  dup2(terminal_fd, STDOUT_FILENO);
  if (saved_stderr_fd >= 0) dup2(saved_stderr_fd, STDERR_FILENO);
  WriteAll(terminal_fd, LeaveSequence, sizeof LeaveSequence - 1);
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(capture_fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(n));
    offset += n;
  }
  if (ftruncate(capture_fd, 0) != 0) {
    // The text stays in the file; it was written out already.
  }
  lseek(capture_fd, 0, SEEK_SET);
}

bool SameTerminal(int a, int b) {
  struct stat sa, sb;
  return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 &&
         sa.st_rdev == sb.st_rdev;
}

// Holds back signals while the terminal switches between the picture and
// its own screen, so that a signal's restore never meets half a switch.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

class TerminalOutput : public ScreenOutput, public ToneSink {
 public:
  TerminalOutput(ChafaTermInfo* term_info, ChafaPixelMode pixel_mode)
      : term_info_(term_info), pixel_mode_(pixel_mode) {}

  ~TerminalOutput() override { Close(); }

  bool Wants(RefreshReason why) const override {
    if (closed_) return false;
    // The terminal's own screen comes back right after the exit refresh.
    if (why == RefreshReason::Exit) return false;
    // Stopped and gone on in the background: the terminal is the shell's.
    if (terminal::GivenBack()) return false;
    // Back from a stop, or a new size: draw whole at once.
    if (shown && terminal::RedrawCount() != drawn_at_) return true;
    // Drawing a picture in a terminal costs far more than in a window:
    // while rows are being drawn, redraw no more than ten times a second
    // and never spend more than a fifth of the time on it.
    if (why == RefreshReason::BankChange && shown) {
      return internal::RealSeconds() - last_draw_ >= std::max(0.1, 4 * last_cost_);
    }
    return true;
  }

  bool ShowsDrawing() const override { return !closed_; }
  bool TakesOverStandardOutput() const override { return true; }

  void Show(const Frame& frame, RefreshReason why) override {
    if (!Wants(why) || frame.width <= 0 || frame.height <= 0) return;
    bool first = !shown;
    if (first && !EnterPicture()) return;
    double start = internal::RealSeconds();
    unsigned count = terminal::RedrawCount();
    bool redraw = count != drawn_at_;
    drawn_at_ = count;
    Draw(frame, first || redraw || why == RefreshReason::ModeSet);
    last_draw_ = start;
    last_cost_ = internal::RealSeconds() - start;
  }

  void TextMode() override {
    if (!shown) return;
    std::fflush(stdout);
    std::fflush(stderr);
    SignalsHeld hold;
    LeavePicture();
  }

  ToneSink* Tones() override { return this; }

  void Tone(uint16_t) override {
    // Standard output is caught while the picture is up, so the bell goes
    // to the terminal directly (the tone itself cannot be played here).
    if (shown) WriteAll(terminal_fd, "\a", 1);
  }

  void Close() override {
    if (closed_) return;
    TextMode();
    closed_ = true;
    if (canvas_ != nullptr) chafa.canvas_unref(canvas_);
    canvas_ = nullptr;
    if (term_info_ != nullptr) chafa.term_info_unref(term_info_);
    term_info_ = nullptr;
  }

 private:
  bool EnterPicture() {
    if (terminal_fd < 0) {
      terminal_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
      capture_fd = memfd_create("mirvo-output", MFD_CLOEXEC);
      if (capture_fd < 0) {
        std::FILE* file = std::tmpfile();
        if (file != nullptr) capture_fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 10);
      }
      if (terminal_fd < 0 || capture_fd < 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: cannot catch the output while a picture is shown: %s\n",
                     internal::ProgramName(), std::strerror(errno));
        closed_ = true;
        return false;
      }
      if (SameTerminal(STDERR_FILENO, terminal_fd)) {
        saved_stderr_fd = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
      }
      internal::AddRestoreAction(LeavePicture);
      terminal::AddSuspendActions(GiveBackPicture, TakeBackPicture);
      terminal::AddRedrawHook(RedrawPicture);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    SignalsHeld hold;
    shown = 1;
    WriteAll(terminal_fd, EnterSequence, sizeof EnterSequence - 1);
    dup2(capture_fd, STDOUT_FILENO);
    if (saved_stderr_fd >= 0) dup2(capture_fd, STDERR_FILENO);
    return true;
  }

  void Draw(const Frame& frame, bool clear) {
    int cols = 80, rows = 24, cell_w = 0, cell_h = 0;
    struct winsize ws = {};
    if (ioctl(terminal_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      cols = ws.ws_col;
      rows = ws.ws_row;
      cell_w = ws.ws_xpixel / cols;
      cell_h = ws.ws_ypixel / rows;
    }
    if (cell_w <= 0 || cell_h <= 0) {
      // The terminal does not tell its cell size: assume the usual 1:2 cell.
      cell_w = 10;
      cell_h = 20;
    }
    // An image on the bottom line would scroll the screen when the cursor
    // moves past it.
    if (pixel_mode_ != CHAFA_PIXEL_MODE_SYMBOLS && rows > 1) --rows;
    // The largest picture of the frame's shape that fits, in whole cells.
    const Placement fit = FitCentred(frame.width, frame.height, cols, rows, cell_w, cell_h);
    const int width = fit.width;
    const int height = fit.height;
    const int left = fit.left;
    const int top = fit.top;

    if (canvas_ == nullptr || width != canvas_width_ || height != canvas_height_ ||
        cell_w != cell_width_ || cell_h != cell_height_) {
      MakeCanvas(width, height, cell_w, cell_h);
      clear = true;
    }
    chafa.canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, frame.rgb, frame.width, frame.height,
                                 frame.width * 3);
    GString* printed = chafa.canvas_print(canvas_, term_info_);

    std::string out;
    out.reserve(printed->len + static_cast<size_t>(height) * 16 + 64);
    if (clear) out += "\033[0m\033[2J";
    if (pixel_mode_ == CHAFA_PIXEL_MODE_KITTY) out += "\033_Ga=d,d=A\033\\";  // drop old images
    if (pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS) {
      // One line of cells at a time, each placed at the picture's left edge.
      const char* p = printed->str;
      const char* end = p + printed->len;
      for (int row = 0; row < height && p < end; ++row) {
        const char* line_end = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (line_end == nullptr) line_end = end;
        out += "\033[" + std::to_string(top + row + 1) + ";" + std::to_string(left + 1) + "H";
        out.append(p, line_end);
        p = line_end + 1;
      }
    } else {
      out += "\033[" + std::to_string(top + 1) + ";" + std::to_string(left + 1) + "H";
      out.append(printed->str, printed->len);
    }
    out += "\033[0m";
    chafa.g_string_free(printed, TRUE);
    WriteAll(terminal_fd, out.data(), out.size());
  }

  void MakeCanvas(int width, int height, int cell_w, int cell_h) {
    if (canvas_ != nullptr) chafa.canvas_unref(canvas_);
    ChafaCanvasConfig* config = chafa.canvas_config_new();
    chafa.canvas_config_set_geometry(config, width, height);
    chafa.canvas_config_set_cell_geometry(config, cell_w, cell_h);
    chafa.canvas_config_set_pixel_mode(config, pixel_mode_);
    chafa.canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    if (pixel_mode_ == CHAFA_PIXEL_MODE_SYMBOLS) {
      // Block elements are in every terminal font; wide and ambiguous-width
      // symbols would shift the columns.
      ChafaSymbolMap* symbols = chafa.symbol_map_new();
      chafa.symbol_map_add_by_tags(
          symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
      chafa.symbol_map_remove_by_tags(
          symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_AMBIGUOUS));
      chafa.canvas_config_set_symbol_map(config, symbols);
      chafa.symbol_map_unref(symbols);
    }
    canvas_ = chafa.canvas_new(config);
    chafa.canvas_config_unref(config);
    canvas_width_ = width;
    canvas_height_ = height;
    cell_width_ = cell_w;
    cell_height_ = cell_h;
  }

  ChafaTermInfo* term_info_;
  ChafaPixelMode pixel_mode_;
  ChafaCanvas* canvas_ = nullptr;
  int canvas_width_ = 0, canvas_height_ = 0, cell_width_ = 0, cell_height_ = 0;
  bool closed_ = false;
  double last_draw_ = 0;
  double last_cost_ = 0;
  unsigned drawn_at_ = terminal::RedrawCount();  // see terminal::RedrawCount
};

}  // namespace

std::unique_ptr<ScreenOutput> MakeTerminalOutput(std::string* why, const std::string& protocol) {
  if (!isatty(STDOUT_FILENO)) {
    *why = "standard output is not a terminal";
    return nullptr;
  }
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    *why = "the terminal cannot show pictures (TERM is unset or dumb)";
    return nullptr;
  }
  if (!LoadChafa(why)) return nullptr;
  ChafaTermInfo* info = chafa.term_db_detect(chafa.term_db_get_default(), environ);
  ChafaPixelMode mode = CHAFA_PIXEL_MODE_SYMBOLS;
  if (chafa.term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    mode = CHAFA_PIXEL_MODE_KITTY;
  } else if (chafa.term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    mode = CHAFA_PIXEL_MODE_SIXELS;
  } else if (chafa.term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    mode = CHAFA_PIXEL_MODE_ITERM2;
  }
  if (!protocol.empty()) {
    // Asked for: the terminal is taken to understand it, whatever its
    // name says; the sequences it lacks come from the usual ones.
    mode = protocol == "sixel"   ? CHAFA_PIXEL_MODE_SIXELS
           : protocol == "kitty" ? CHAFA_PIXEL_MODE_KITTY
           : protocol == "iterm" ? CHAFA_PIXEL_MODE_ITERM2
                                 : CHAFA_PIXEL_MODE_SYMBOLS;
    ChafaTermInfo* fallback = chafa.term_db_get_fallback_info(chafa.term_db_get_default());
    chafa.term_info_supplement(info, fallback);
    chafa.term_info_unref(fallback);
  }
  if (!chafa.term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    // Symbols are drawn in 24-bit colour; a terminal known only by a
    // plainer entry gets the usual sequences for it.
    ChafaTermInfo* fallback = chafa.term_db_get_fallback_info(chafa.term_db_get_default());
    chafa.term_info_supplement(info, fallback);
    chafa.term_info_unref(fallback);
  }
  return std::make_unique<TerminalOutput>(info, mode);
}

}  // namespace pc
