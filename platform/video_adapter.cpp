// The emulated SVGA adapter: one card that answers the VESA BIOS, the legacy
// video BIOS mode set, the Trident bank register and the Paradise bank
// register, with 4 MB of display memory seen through a 64 KB window.
//
// Display memory is an anonymous mapping made once. A mode set clears it by
// giving the pages back to the kernel, so clearing costs nothing for pages
// that were never written and the picture's memory is released between
// pictures.
#include <sys/mman.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/internal.h"
#include "platform/monitor.h"

namespace pc {
namespace {

constexpr uint32_t MemorySize = 4u << 20;
constexpr uint32_t WindowSize = 64u << 10;
constexpr uint32_t MappedSize = MemorySize + WindowSize;  // slack for the last window
constexpr uint32_t PageSize = 4096;

constexpr uint16_t VesaOk = 0x004F;
constexpr uint16_t VesaFailed = 0x014F;
constexpr uint16_t DefaultGranularity = 64;

// The BIOS's own memory area, where the far pointers of the information
// blocks point: the OEM name first, then the mode list.
constexpr uint16_t BiosSegment = 0xC000;
constexpr uint16_t OemNameOffset = 0x0000;
constexpr uint16_t ModeListOffset = 0x0040;
constexpr size_t BiosWords = 0x8000;  // one 64 KB segment
uint16_t bios_area[BiosWords];

constexpr char OemName[] = "mirvo emulated SVGA";
static_assert(sizeof(OemName) <= ModeListOffset - OemNameOffset);

struct VideoMode {
  bool graphics = false;
  uint16_t number = 3;
  int width = 80;
  int height = 25;
  int bits = 0;  // 15, 16 or 24 in a graphics mode
  uint16_t granularity = DefaultGranularity;  // KB, for function 4F05h
};

struct LegacyMode {
  uint8_t number;
  int width;
  int height;
  int bits;
};

// The Trident (74h-77h, 6Ch) and Paradise (62h, 63h) direct-colour modes.
constexpr LegacyMode LegacyModes[] = {
    {0x74, 640, 480, 15}, {0x75, 640, 480, 16}, {0x6C, 640, 480, 24},
    {0x76, 800, 600, 15}, {0x77, 800, 600, 16}, {0x62, 640, 480, 15},
    {0x63, 800, 600, 15},
};

uint8_t* memory = nullptr;
uint32_t bank_base = 0;
VideoMode mode;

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

uint8_t* Memory() {
  if (memory == nullptr) {
    void* p = mmap(nullptr, MappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                   0);
    if (p == MAP_FAILED) {
      std::fflush(stdout);
      std::fprintf(stderr, "mirvo: cannot map display memory\n");
      std::exit(2);
    }
    memory = static_cast<uint8_t*>(p);
  }
  return memory;
}

void ClearMemory() {
  if (memory == nullptr) return;  // never written: still all zero
  if (madvise(memory, MappedSize, MADV_DONTNEED) != 0) std::memset(memory, 0, MappedSize);
}

double Now() { return internal::ClockNow(); }

int BytesPerPixel(int bits) { return bits == 24 ? 3 : 2; }

// The height that fits in display memory (a mode list may name anything).
int VisibleHeight() {
  uint32_t line = static_cast<uint32_t>(mode.width) * static_cast<uint32_t>(BytesPerPixel(mode.bits));
  if (line == 0) return 0;
  uint32_t rows = MemorySize / line;
  return static_cast<uint32_t>(mode.height) < rows ? mode.height : static_cast<int>(rows);
}

// Makes the visible part of the current window present in memory: a bank
// is selected to be drawn into, and one call costs less than a page fault
// for every 4 KB written (where the kernel cannot, pages come on first
// write as before).
void PrepareWindow() {
  if (!mode.graphics) return;
  uint32_t visible = static_cast<uint32_t>(mode.width) * BytesPerPixel(mode.bits) *
                     static_cast<uint32_t>(VisibleHeight());
  if (bank_base >= visible) return;
  uint32_t end = bank_base + WindowSize < visible ? bank_base + WindowSize : visible;
  uint32_t first = bank_base & ~(PageSize - 1);
  madvise(Memory() + first, end - first, MADV_POPULATE_WRITE);
}

void SetBankBase(uint64_t base) {
  if (base > MemorySize) base = MemorySize;  // the window stays inside memory + slack
  bank_base = static_cast<uint32_t>(base);
  PrepareWindow();
  internal::RefreshScreen(RefreshReason::BankChange);
}

void EnterMode(const VideoMode& m, bool keep_memory) {
  mode = m;
  bank_base = 0;
  if (!keep_memory) ClearMemory();
  uint64_t published = 0;
  if (mode.graphics) {
    Memory();  // mapped before the monitor may read it
    published = 1ull << 63 | static_cast<uint64_t>(mode.bits) << 32 |
                static_cast<uint64_t>(mode.width) << 16 | static_cast<uint64_t>(VisibleHeight());
  }
  published_mode.store(published, std::memory_order_release);
  if (mode.graphics) {
    internal::RefreshScreen(RefreshReason::ModeSet);
  } else if (internal::OutputStarted()) {
    internal::Output().TextMode();
  }
}

// AH = 00h and the standard VGA modes of 4F02h. Bit 7 of the mode keeps
// display memory. Unknown modes change nothing; false for them.
bool LegacyModeSet(uint8_t al) {
  uint8_t number = al & 0x7F;
  bool keep = (al & 0x80) != 0;
  if (number <= 0x03 || number == 0x07) {
    EnterMode(VideoMode{}, keep);
    mode.number = number;
    return true;
  }
  for (const LegacyMode& m : LegacyModes) {
    if (m.number == number) {
      EnterMode(VideoMode{true, number, m.width, m.height, m.bits, DefaultGranularity}, keep);
      return true;
    }
  }
  return false;
}

// The first entry of the VESA list with this number (the first one wins).
const internal::VesaModeSpec* FindVesaMode(uint16_t number) {
  for (const internal::VesaModeSpec& m : internal::Settings().vesa_modes) {
    if (m.mode == number) return &m;
  }
  return nullptr;
}

// The direct-colour modes the card can show; the 4- and 8-bit modes of the
// list are reported but cannot be set.
bool VesaModeSupported(const internal::VesaModeSpec& m) {
  if (m.bits != 15 && m.bits != 16 && m.bits != 24) return false;
  return m.width > 0 && m.height > 0 &&
         static_cast<uint64_t>(m.width) * m.height * BytesPerPixel(m.bits) <= MemorySize;
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The words of the BIOS area written so far; the rest are still zero.
size_t bios_words_used = 0;

// Writes the mode list (and the OEM name) into the BIOS area. Only what an
// earlier list wrote is cleared: the area is mostly never touched.
void PublishBiosArea() {
  std::memset(bios_area, 0, bios_words_used * sizeof bios_area[0]);
  std::memcpy(reinterpret_cast<uint8_t*>(bios_area) + OemNameOffset, OemName, sizeof OemName);
  const auto& modes = internal::Settings().vesa_modes;
  size_t first = ModeListOffset / 2;
  size_t room = BiosWords - first - 1;  // keep one word for the end mark
  size_t n = modes.size() < room ? modes.size() : room;
  for (size_t i = 0; i < n; ++i) bios_area[first + i] = modes[i].mode;
  bios_area[first + n] = 0xFFFF;
  bios_words_used = first + n + 1;
}

// 4F00h: controller information (VBE 1.2 layout, 256 bytes).
void ControllerInfo(Regs& r) {
  if (r.es_di == nullptr) {
    r.ax = VesaFailed;
    return;
  }
  PublishBiosArea();
  uint8_t* b = static_cast<uint8_t*>(r.es_di);
  std::memset(b, 0, 256);
  std::memcpy(b, "VESA", 4);
  Put16(b + 4, 0x0102);           // version 1.2
  Put16(b + 6, OemNameOffset);    // OEM name
  Put16(b + 8, BiosSegment);
  Put16(b + 14, ModeListOffset);  // mode list
  Put16(b + 16, BiosSegment);
  Put16(b + 18, static_cast<uint16_t>(MemorySize / WindowSize));  // 64 KB blocks
  r.ax = VesaOk;
}

// 4F01h: mode information at the standard offsets.
void ModeInfo(Regs& r) {
  const internal::VesaModeSpec* m = FindVesaMode(r.cx);
  if (m == nullptr || m->info_fails || r.es_di == nullptr) {
    r.ax = VesaFailed;
    return;
  }
  uint8_t* b = static_cast<uint8_t*>(r.es_di);
  std::memset(b, 0, 256);
  bool direct = m->bits == 15 || m->bits == 16 || m->bits == 24;
  uint16_t attributes = 0x001A;  // extended information, colour, graphics
  if (VesaModeSupported(*m)) attributes |= 0x0001;
  uint32_t line = m->bits == 4 ? m->width / 8u : m->width * ((m->bits + 7u) / 8u);
  Put16(b + 0, attributes);
  b[2] = 0x07;  // window A: present, readable, writable
  b[3] = 0x00;  // no window B
  Put16(b + 4, m->granularity);
  Put16(b + 6, 64);  // window size in KB
  Put16(b + 8, 0xA000);
  Put16(b + 10, 0x0000);
  Put16(b + 16, static_cast<uint16_t>(line));
  Put16(b + 18, m->width);
  Put16(b + 20, m->height);
  b[22] = 8;   // character cell
  b[23] = 16;
  b[24] = m->bits == 4 ? 4 : 1;  // planes
  b[25] = m->bits;
  b[26] = 1;   // banks
  b[27] = direct ? 0x06 : (m->bits == 4 ? 0x03 : 0x04);  // direct, planar, packed
  b[28] = 0;
  uint64_t frame = static_cast<uint64_t>(line) * m->height;
  uint64_t pages = frame == 0 ? 0 : MemorySize / frame;
  b[29] = static_cast<uint8_t>(pages == 0 ? 0 : (pages - 1 > 255 ? 255 : pages - 1));
  b[30] = 1;
  static const uint8_t masks[3][8] = {
      {5, 10, 5, 5, 5, 0, 1, 15},  // 15 bits: x:5:5:5
      {5, 11, 6, 5, 5, 0, 0, 0},   // 16 bits: 5:6:5
      {8, 16, 8, 8, 8, 0, 0, 0},   // 24 bits: 8:8:8
  };
  if (direct) std::memcpy(b + 31, masks[m->bits == 15 ? 0 : m->bits == 16 ? 1 : 2], 8);
  r.ax = VesaOk;
}

// 4F02h: set mode. Bit 15 keeps display memory; a linear frame buffer
// (bit 14) is not offered; numbers below 100h are the standard modes.
void SetVesaMode(Regs& r) {
  bool keep = (r.bx & 0x8000) != 0;
  uint16_t number = r.bx & 0x7FFF;
  if (const internal::VesaModeSpec* m = FindVesaMode(number); m != nullptr) {
    if (!VesaModeSupported(*m)) {
      r.ax = VesaFailed;
      return;
    }
    uint16_t gran = m->granularity != 0 ? m->granularity : DefaultGranularity;
    EnterMode(VideoMode{true, number, m->width, m->height, m->bits, gran}, keep);
    r.ax = VesaOk;
    return;
  }
  if (number < 0x100 && LegacyModeSet(static_cast<uint8_t>(number | (keep ? 0x80 : 0)))) {
    r.ax = VesaOk;
    return;
  }
  r.ax = VesaFailed;
}

// 4F05h: window control, window A only; positions in granularity units.
void WindowControl(Regs& r) {
  uint8_t bh = static_cast<uint8_t>(r.bx >> 8);
  uint8_t bl = static_cast<uint8_t>(r.bx);
  uint32_t unit = mode.granularity * 1024u;
  if (bl != 0 || bh > 1) {
    r.ax = VesaFailed;
    return;
  }
  if (bh == 0) {
    SetBankBase(static_cast<uint64_t>(r.dx) * unit);
  } else {
    r.dx = static_cast<uint16_t>(bank_base / unit);
  }
  r.ax = VesaOk;
}

void TraceInt10(const Regs& r) {
  char line[64];
  int n = std::snprintf(line, sizeof line, "int10");
  const struct {
    uint8_t bit;
    const char* name;
    uint16_t value;
  } regs[] = {{RegAX, "AX", r.ax}, {RegBX, "BX", r.bx}, {RegCX, "CX", r.cx}, {RegDX, "DX", r.dx}};
  for (const auto& reg : regs) {
    if (r.set & reg.bit) {
      n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %s=%04X", reg.name,
                         reg.value);
    }
  }
  Trace("%s", line);
}

inline uint8_t Expand5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }
inline uint8_t Expand6(unsigned v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

// Turns the visible screen of a w x h mode of the given depth into 8-bit
// RGB. The monitor thread calls it while the program may be drawing, so it
// reads display memory without any order against the program's writes: a
// frame may catch a pixel half written, as a real monitor would, and the
// next look shows it whole. Such reads are harmless on the machine's byte
// array, so the thread checker is told not to look at them.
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
  RenderPixels(memory, rgb->data(), pixels, bits);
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
  const size_t line = static_cast<size_t>(w) * BytesPerPixel(bits);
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
  if (!mode.graphics) {
    rgb->clear();
    *width = 0;
    *height = 0;
    return;
  }
  Memory();
  *width = mode.width;
  *height = VisibleHeight();
  RenderMemory(rgb, *width, *height, mode.bits);
}

}  // namespace

void Int10(Regs& r) {
  TraceInt10(r);
  uint8_t ah = static_cast<uint8_t>(r.ax >> 8);
  if (ah == 0x00) {
    LegacyModeSet(static_cast<uint8_t>(r.ax));
    return;
  }
  if (ah == 0x0F) {
    // Get the current video mode: AL the mode, AH the columns, BH the page.
    const int columns = mode.graphics ? mode.width / 8 : 80;
    r.ax = static_cast<uint16_t>((columns > 255 ? 255 : columns) << 8 | (mode.number & 0xFF));
    r.bx = static_cast<uint16_t>(r.bx & 0x00FF);
    return;
  }
  if (ah != 0x4F || !internal::Settings().vesa) return;  // not answered
  switch (r.ax & 0xFF) {
    case 0x00: ControllerInfo(r); break;
    case 0x01: ModeInfo(r); break;
    case 0x02: SetVesaMode(r); break;
    case 0x05: WindowControl(r); break;
    default: r.ax = VesaFailed; break;
  }
}

void OutPortWord(uint16_t port, uint16_t value) {
  Trace("out %04X=%04X", port, value);
  uint8_t index = static_cast<uint8_t>(value);
  uint8_t data = static_cast<uint8_t>(value >> 8);
  if (port == 0x3C4 && index == 0x0E) {
    // Trident: the chip inverts bit 1 of the bank number written to it.
    SetBankBase(static_cast<uint64_t>(data ^ 0x02) * WindowSize);
  } else if (port == 0x3CE && index == 0x09) {
    // Paradise: the bank base in 4 KB units.
    SetBankBase(static_cast<uint64_t>(data) * 4096);
  }
}

uint8_t* DisplayWindow() { return Memory() + bank_base; }

const uint16_t* FarPointer(uint16_t segment, uint16_t offset) {
  if (segment != BiosSegment || (offset & 1) != 0) return nullptr;
  return bios_area + offset / 2;
}

namespace internal {

bool InGraphicsMode() { return mode.graphics; }

bool screen_behind = false;

void RefreshScreen(RefreshReason why) {
  if (!mode.graphics) return;
  Output();  // made on first use: the window or the terminal starts a monitor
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
    now = Now();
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
  last_refresh = why == RefreshReason::BankChange ? now : Now();
  // An output that shows only the odd still picture gets a frame made for
  // it each time; the memory goes back until the next one.
  if (!out.ShowsDrawing()) {
    std::vector<uint8_t>().swap(frame_rgb);
    std::vector<uint8_t>().swap(next_rgb);
  }
}

void CatchUpScreen() {
  if (!mode.graphics || !OutputStarted() || MonitorRuns()) {
    screen_behind = false;
    return;
  }
  const double now = Now();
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
