// The monitor side of the emulated SVGA card: turns display memory into
// 8-bit RGB for the screen outputs, decides when an output is refreshed
// (bank changes are throttled) and owns "the screen is behind", which the
// program's ongoing calls (XMS moves, the tick count, key checks) catch up.
#include "platform/pc.h"
#include "platform/monitor_render.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/monitor.h"
#include "platform/svga_card.h"

namespace pc {
namespace internal {
namespace {

// The mode as the monitor thread sees it: graphics flag, bits, width and
// visible height packed in one word, written at every mode set.
std::atomic<uint64_t> published_mode{0};

// The real time of the last refresh and of the last try to catch up, for
// throttling the refreshes made while a picture is being drawn.
double last_refresh = -1.0;
double last_catch_up = -1.0;
constexpr double BankChangeInterval = 1.0 / 30;

// The frame the output was last given (kept for an output that shows
// drawing), and a new one to compare with it.
std::vector<uint8_t> frame_rgb;
int frame_width = 0;
int frame_height = 0;
std::vector<uint8_t> next_rgb;

// Whether an output that shows drawing as it happens may show less than
// display memory holds: drawing goes on after a mode set or a bank change,
// and a bank-change refresh may have been held back by the throttle. The
// calls that a program makes all along while it works then catch the
// screen up, no more often than bank changes refresh it, until a look
// finds nothing new.
bool screen_behind = false;

// A mode set made while the window was still being made, not yet shown by
// the program's own refresh (the window shows it by itself once there).
bool mode_set_unshown = false;

inline uint8_t Expand5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
inline uint8_t Expand6(unsigned v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

// Turns pixels of the given depth into 8-bit RGB.
void RenderPixels(const uint8_t* src, uint8_t* dst, size_t pixels, int bits) {
  if (bits == 24) {
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  } else if (bits == 16) {
    for (size_t i = 0; i < pixels; ++i, src += 2, dst += 3) {
      unsigned v = src[0] | src[1] << 8;
      dst[0] = Expand5(v >> 11);
      dst[1] = Expand6((v >> 5) & 0x3F);
      dst[2] = Expand5(v & 0x1F);
    }
  } else {
    for (size_t i = 0; i < pixels; ++i, src += 2, dst += 3) {
      unsigned v = src[0] | src[1] << 8;
      dst[0] = Expand5((v >> 10) & 0x1F);
      dst[1] = Expand5((v >> 5) & 0x1F);
      dst[2] = Expand5(v & 0x1F);
    }
  }
}

// Turns the visible screen of a w x h mode of the given depth into 8-bit
// RGB.
void RenderMemory(std::vector<uint8_t>* rgb, int w, int h, int bits) {
  const size_t pixels = static_cast<size_t>(w) * h;
  rgb->resize(pixels * 3);
  RenderPixels(card::Memory(), rgb->data(), pixels, bits);
}

// Display memory as the monitor thread reads it: while the program may be
// writing it, as a real monitor reads video memory. A look may catch a
// pixel half written, and the next look shows it whole. These reads are
// plain loads of the machine's byte array, made a word at a time (so that
// no library call stands in for them), and the thread checker is told not
// to look at them.
__attribute__((no_sanitize("thread"))) bool SameAsDisplay(const uint8_t* display,
                                                          const uint8_t* copy, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a, b;
    __builtin_memcpy(&a, display + i, 8);
    __builtin_memcpy(&b, copy + i, 8);
    if (a != b) return false;
  }
  for (; i < n; ++i) {
    if (display[i] != copy[i]) return false;
  }
  return true;
}

__attribute__((no_sanitize("thread"))) void CopyFromDisplay(uint8_t* copy, const uint8_t* display,
                                                            size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t a;
    __builtin_memcpy(&a, display + i, 8);
    __builtin_memcpy(copy + i, &a, 8);
  }
  for (; i < n; ++i) copy[i] = display[i];
}

// For the monitor thread: compares the visible screen with a copy of it
// made at the last look, row by row, and renders into rgb only the rows
// that changed (all of them when the size changed). Returns whether any
// did.
bool RenderChangedRows(std::vector<uint8_t>* seen, std::vector<uint8_t>* rgb, int w, int h,
                       int bits) {
  const size_t line = static_cast<size_t>(w) * card::BytesPerPixel(bits);
  const uint8_t* memory = card::Memory();
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (seen->size() != line * static_cast<size_t>(h) || rgb->size() != pixels * 3) {
    seen->resize(line * static_cast<size_t>(h));
    CopyFromDisplay(seen->data(), memory, seen->size());
    rgb->resize(pixels * 3);
    RenderPixels(seen->data(), rgb->data(), pixels, bits);
    return true;
  }
  bool changed = false;
  for (int y = 0; y < h; ++y) {
    const uint8_t* now = memory + line * static_cast<size_t>(y);
    uint8_t* before = seen->data() + line * static_cast<size_t>(y);
    if (SameAsDisplay(now, before, line)) continue;
    CopyFromDisplay(before, now, line);
    RenderPixels(before, rgb->data() + static_cast<size_t>(y) * w * 3, static_cast<size_t>(w),
                 bits);
    changed = true;
  }
  return changed;
}

void Render(std::vector<uint8_t>* rgb, int* width, int* height) {
  const card::VideoMode& mode = card::Mode();
  if (!mode.graphics) {
    rgb->clear();
    *width = 0;
    *height = 0;
    return;
  }
  *width = mode.width;
  *height = card::VisibleHeight();
  RenderMemory(rgb, *width, *height, mode.bits);
}

}  // namespace

void CatchUpScreen();

void ModeEntered(bool graphics, int bits, int width, int visible_height) {
  uint64_t published = 0;
  if (graphics) {
    published = 1ull << 63 | static_cast<uint64_t>(bits) << 32 |
                static_cast<uint64_t>(width) << 16 | static_cast<uint64_t>(visible_height);
  }
  published_mode.store(published, std::memory_order_release);
  if (graphics) {
    RefreshScreen(RefreshReason::ModeSet);
  } else if (OutputStarted()) {
    Output().TextMode();
  }
}

bool InGraphicsMode() { return card::Mode().graphics; }

void CatchUpScreenIfBehind() {
  MonitorActivity();
  if (screen_behind) CatchUpScreen();
}

void RefreshScreen(RefreshReason why) {
  if (!card::Mode().graphics) return;
  // A window still being made does not hold the drawing up: it shows
  // display memory as soon as it is there. A key wait and the end wait
  // for it, so the screen is complete before them.
  if (why != RefreshReason::KeyWait && why != RefreshReason::Exit && WindowStillComing()) {
    if (why == RefreshReason::ModeSet) mode_set_unshown = true;
    return;
  }
  ScreenOutput& made = Output();  // made on first use: the window or the terminal starts a monitor
  if (mode_set_unshown) {
    // The window failed and the terminal's picture took its place: it
    // shows the mode set now, before the program goes on.
    mode_set_unshown = false;
    if (MonitorRuns() && made.TakesOverStandardOutput()) MonitorScreenChanged(RefreshReason::ModeSet);
  }
  if (MonitorRuns()) {
    // The monitor thread shows drawing on its own; a key wait and the end
    // have it show display memory as it is now, before going on.
    if (why == RefreshReason::KeyWait || why == RefreshReason::Exit) {
      MonitorShowNow(why);
    } else {
      MonitorScreenChanged(why);
    }
    return;
  }
  double now = 0;
  if (why == RefreshReason::BankChange) {
    now = ClockNow();
    if (last_refresh >= 0 && now - last_refresh < BankChangeInterval) {
      if (Output().ShowsDrawing()) screen_behind = true;
      return;
    }
  }
  ScreenOutput& out = Output();
  // Drawing goes on after a mode set or a bank change (into the new bank),
  // so what is shown now falls behind display memory.
  if ((why == RefreshReason::BankChange || why == RefreshReason::ModeSet) && out.ShowsDrawing()) {
    screen_behind = true;
  }
  if (!out.Wants(why)) return;
  Render(&frame_rgb, &frame_width, &frame_height);
  out.Show(Frame{frame_rgb.data(), frame_width, frame_height}, why);
  last_refresh = why == RefreshReason::BankChange ? now : ClockNow();
  // An output that shows only the odd still picture gets a frame made for
  // it each time; the memory goes back until the next one.
  if (!out.ShowsDrawing()) {
    std::vector<uint8_t>().swap(frame_rgb);
    std::vector<uint8_t>().swap(next_rgb);
  }
}

void CatchUpScreen() {
  if (!card::Mode().graphics || !OutputStarted() || MonitorRuns()) {
    screen_behind = false;
    return;
  }
  const double now = ClockNow();
  if (now - last_refresh < BankChangeInterval || now - last_catch_up < BankChangeInterval) return;
  last_catch_up = now;
  ScreenOutput& out = Output();
  if (!out.ShowsDrawing()) {
    screen_behind = false;
    return;
  }
  if (!out.Wants(RefreshReason::BankChange)) return;  // the output's own pace: later
  int width = 0, height = 0;
  Render(&next_rgb, &width, &height);
  if (width == frame_width && height == frame_height && next_rgb == frame_rgb) {
    // Nothing was drawn since the last refresh: the screen is up to date.
    screen_behind = false;
    return;
  }
  // Drawing may still go on: behind until a look finds nothing new.
  frame_rgb.swap(next_rgb);
  frame_width = width;
  frame_height = height;
  out.Show(Frame{frame_rgb.data(), width, height}, RefreshReason::BankChange);
  last_refresh = now;
}

void RenderScreen(std::vector<uint8_t>* rgb, int* width, int* height) {
  Render(rgb, width, height);
}

bool RenderForMonitor(MonitorView* view, int* width, int* height) {
  const uint64_t m = published_mode.load(std::memory_order_acquire);
  *width = 0;
  *height = 0;
  if (m != view->mode) {
    // Another mode: everything is new (the same bytes may mean other
    // colours).
    view->mode = m;
    view->seen.clear();
  }
  if ((m >> 63) == 0) {
    view->seen.clear();
    view->rgb.clear();
    return false;
  }
  *width = static_cast<int>(m >> 16 & 0xFFFF);
  *height = static_cast<int>(m & 0xFFFF);
  const int bits = static_cast<int>(m >> 32 & 0xFF);
  return RenderChangedRows(&view->seen, &view->rgb, *width, *height, bits);
}

}  // namespace internal
}  // namespace pc
