// The emulated SVGA card: display memory and the bank base of its window,
// the mode it is in, the legacy video BIOS mode set and the chips' bank
// registers.
//
// Display memory is an anonymous mapping made once. A mode set clears it by
// giving the pages back to the kernel, so clearing costs nothing for pages
// that were never written and the picture's memory is released between
// pictures. Memory nobody has written into since it was last cleared is
// all zero already and is left as it is: the part a program will draw
// into can be made present at boot, on the warming thread, and the first
// picture finds it there.
#include "platform/svga_card.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/monitor_render.h"
#include "platform/page_warmer.h"
#include "platform/pc.h"
#include "platform/settings.h"

namespace pc {
namespace card {
namespace {

constexpr uint32_t MappedSize = MemorySize + WindowSize;  // slack for the last window
constexpr uint32_t PageSize = 4096;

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

// A chip's bank register: an indexed register at port (the index in the
// low byte of the word written, the data in the high byte), and how the
// data byte becomes the bank base.
struct BankRegister {
  uint16_t port;
  uint8_t index;
  uint64_t (*base)(uint8_t data);
};

constexpr BankRegister BankRegisters[] = {
    // Trident: 64 KB banks; the chip inverts bit 1 of the bank number
    // written to it.
    {0x3C4, 0x0E, [](uint8_t data) { return static_cast<uint64_t>(data ^ 0x02) * WindowSize; }},
    // Paradise: the bank base in 4 KB units.
    {0x3CE, 0x09, [](uint8_t data) { return static_cast<uint64_t>(data) * 4096; }},
};

uint8_t* memory = nullptr;
uint32_t bank_base = 0;
VideoMode mode;
// Whether the window has been handed out (for writing) since display
// memory was last cleared. Read by the monitor's thread too.
std::atomic<bool> written{false};
// How much of display memory, from its start, was handed to the warming
// thread since it was last cleared.
uint32_t warmed = 0;

// How much of display memory the program draws into at most (0: not
// known), as said at boot.
uint32_t drawn = 0;

// A text mode set clears display memory too, but nothing reads or writes
// it in text mode: the clear is done when the memory is next used, so a
// run that ends in text mode leaves its pages to the kernel at exit
// instead of giving them back one mapping at a time just before.
bool clear_pending = false;

}  // namespace

uint8_t* Memory() {
  if (memory == nullptr) {
    void* p = internal::MapFreshMemory(MappedSize, drawn);
    if (p == nullptr) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: cannot map display memory\n", internal::ProgramName());
      std::exit(2);
    }
    memory = static_cast<uint8_t*>(p);
  }
  return memory;
}

namespace {

void ClearMemory() {
  clear_pending = false;
  if (memory == nullptr || !written.load()) return;  // never written: still all zero
  if (madvise(memory, MappedSize, MADV_DONTNEED) != 0) std::memset(memory, 0, MappedSize);
  written.store(false);
  warmed = 0;
}

// Does the clear a text mode set left for later, if any.
void ClearIfPending() {
  if (clear_pending) ClearMemory();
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
  if (end <= warmed) return;  // the warming thread brings it in
  uint32_t first = bank_base & ~(PageSize - 1);
  madvise(Memory() + first, end - first, MADV_POPULATE_WRITE);
}

}  // namespace

int BytesPerPixel(int bits) { return bits == 24 ? 3 : 2; }

const VideoMode& Mode() { return mode; }

int VisibleHeight() {
  uint32_t line = static_cast<uint32_t>(mode.width) * static_cast<uint32_t>(BytesPerPixel(mode.bits));
  if (line == 0) return 0;
  uint32_t rows = MemorySize / line;
  return static_cast<uint32_t>(mode.height) < rows ? mode.height : static_cast<int>(rows);
}

void PrepareMemory(uint32_t bytes) {
  if (bytes == 0) return;
  if (bytes > MemorySize) bytes = MemorySize;
  if (memory == nullptr) drawn = bytes;
  if (internal::WarmPages(Memory(), bytes, false)) warmed = bytes;
}

void SetBankBase(uint64_t base) {
  if (base > MemorySize) base = MemorySize;  // the window stays inside memory + slack
  bank_base = static_cast<uint32_t>(base);
  PrepareWindow();
  internal::RefreshScreen(RefreshReason::BankChange);
}

uint32_t BankBase() { return bank_base; }

void EnterMode(const VideoMode& m, bool keep_memory) {
  mode = m;
  bank_base = 0;
  if (keep_memory) {
    if (mode.graphics) ClearIfPending();  // a text mode set before cleared it
  } else if (mode.graphics) {
    ClearMemory();
  } else {
    clear_pending = true;
  }
  if (mode.graphics) Memory();  // mapped before the monitor may read it
  internal::ModeEntered(mode.graphics, mode.bits, mode.width, VisibleHeight());
}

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

}  // namespace card

void OutPortWord(uint16_t port, uint16_t value) {
  Trace("out %04X=%04X", port, value);
  const uint8_t index = static_cast<uint8_t>(value);
  const uint8_t data = static_cast<uint8_t>(value >> 8);
  for (const card::BankRegister& r : card::BankRegisters) {
    if (r.port == port && r.index == index) card::SetBankBase(r.base(data));
  }
}

uint8_t* DisplayWindow() {
  card::ClearIfPending();
  card::written.store(true, std::memory_order_relaxed);
  return card::Memory() + card::bank_base;
}

}  // namespace pc
