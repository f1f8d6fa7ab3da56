// The emulated SVGA card: 4 MB of display memory seen through a 64 KB
// window at the bank base, the mode it is in, the legacy mode set and the
// bank registers of the Trident and Paradise chips.
#pragma once
#include <cstdint>

namespace pc::card {

constexpr uint32_t MemorySize = 4u << 20;
constexpr uint32_t WindowSize = 64u << 10;
constexpr uint16_t DefaultGranularity = 64;  // KB

struct VideoMode {
  bool graphics = false;
  uint16_t number = 3;
  int width = 80;
  int height = 25;
  int bits = 0;  // 15, 16 or 24 in a graphics mode
  uint16_t granularity = DefaultGranularity;  // KB, for function 4F05h
};

int BytesPerPixel(int bits);

// The mode the card is in now.
const VideoMode& Mode();
// The height of the current mode that fits in display memory (a mode list
// may name anything).
int VisibleHeight();

// Display memory from its first byte (mapped on first use).
uint8_t* Memory();
// Has the first `bytes` of display memory made present on the warming
// thread, ahead of the first mode set (the part a program says it draws
// into at most).
void PrepareMemory(uint32_t bytes);

// Sets mode m; display memory is cleared unless keep_memory. The bank base
// goes back to 0 and the monitor side is told.
void EnterMode(const VideoMode& m, bool keep_memory);
// AH = 00h and the standard VGA modes of 4F02h: AL is the mode, bit 7
// keeps display memory. Unknown modes change nothing; false for them.
bool LegacyModeSet(uint8_t al);

// Moves the window to base bytes into display memory (kept inside memory).
void SetBankBase(uint64_t base);
uint32_t BankBase();

}  // namespace pc::card
