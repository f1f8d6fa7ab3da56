// The emulated adapter's BIOS, bank registers, display memory and screen,
// reached through interrupt 10h, port outputs and the display window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/svga_card.h"
#include "tests/unit/video_test_helpers.h"

namespace {

using pc::internal::VesaModeSpec;
using videotest::Capture;

uint16_t Word(const uint8_t* b, int at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    videotest::BootMachine();
    videotest::ResetVesa();
    trace_.Mark();
  }
  void TearDown() override {
    videotest::ResetVesa();
    Call(0x0003);
  }

  static void UseList(std::vector<VesaModeSpec> modes) {
    videotest::Vesa().modes = std::move(modes);
    videotest::ApplyVesa();
  }

  // Interrupt 10h with AX (and BX, CX, DX when given); returns AX after.
  static uint16_t Call(uint16_t ax, int bx = -1, int cx = -1, int dx = -1, void* buffer = nullptr) {
    pc::Regs r;
    r.SetAX(ax);
    if (bx >= 0) r.SetBX(static_cast<uint16_t>(bx));
    if (cx >= 0) r.SetCX(static_cast<uint16_t>(cx));
    if (dx >= 0) r.SetDX(static_cast<uint16_t>(dx));
    r.es_di = buffer;
    pc::Int10(r);
    return r.ax;
  }

  // The mode list that function 4F00h points to.
  static std::vector<uint16_t> ListedModes() {
    uint8_t info[256];
    EXPECT_EQ(Call(0x4F00, -1, -1, -1, info), 0x004F);
    const uint16_t* list = pc::FarPointer(Word(info, 16), Word(info, 14));
    std::vector<uint16_t> modes;
    if (list == nullptr) return modes;
    while (*list != 0xFFFF) modes.push_back(*list++);
    return modes;
  }

  // Writes a 2-byte pixel value at byte address a of display memory
  // through the VESA window (granularity 64).
  static void Poke16(uint32_t a, uint16_t v) {
    Call(0x4F05, 0, -1, static_cast<int>(a >> 16));
    pc::DisplayWindow()[a & 0xFFFF] = static_cast<uint8_t>(v);
    pc::DisplayWindow()[(a & 0xFFFF) + 1] = static_cast<uint8_t>(v >> 8);
  }

  videotest::Trace trace_;
};

TEST_F(AdapterTest, ControllerInformation) {
  uint8_t info[256];
  std::memset(info, 0xAA, sizeof info);
  EXPECT_EQ(Call(0x4F00, -1, -1, -1, info), 0x004F);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info), 4), "VESA");
  EXPECT_GE(Word(info, 4), 0x0102);   // version
  EXPECT_EQ(Word(info, 18), 64);      // 4 MB in 64 KB blocks
  EXPECT_EQ(info[255], 0);            // the whole block is the BIOS's

  std::vector<uint16_t> want;
  for (const VesaModeSpec& m : pc::internal::DefaultVesaModes()) want.push_back(m.mode);
  EXPECT_EQ(ListedModes(), want);

  // A replaced list, duplicates kept in order; an empty list.
  UseList({{0x111, 640, 480, 16, 4}, {0x111, 800, 600, 15, 16}, {0x152, 640, 480, 24, 0}});
  EXPECT_EQ(ListedModes(), (std::vector<uint16_t>{0x111, 0x111, 0x152}));
  UseList({});
  EXPECT_EQ(ListedModes(), std::vector<uint16_t>{});
}

TEST_F(AdapterTest, FarPointerOutsideTheBiosAreaIsNull) {
  uint8_t info[256];
  Call(0x4F00, -1, -1, -1, info);
  EXPECT_NE(pc::FarPointer(Word(info, 16), Word(info, 14)), nullptr);
  EXPECT_EQ(pc::FarPointer(0x0000, 0x0000), nullptr);
  EXPECT_EQ(pc::FarPointer(Word(info, 16), static_cast<uint16_t>(Word(info, 14) + 1)), nullptr);
}

TEST_F(AdapterTest, ModeInformationAtTheStandardOffsets) {
  UseList({{0x110, 640, 480, 15, 64}, {0x111, 640, 480, 16, 4}, {0x112, 640, 480, 24, 16},
           {0x111, 800, 600, 15, 16}, {0x101, 640, 480, 8, 64}, {0x120, 320, 200, 16, 0}});
  struct Case {
    uint16_t mode;
    uint16_t granularity, width, height, pitch;
    uint8_t bits;
    bool supported;
  } cases[] = {
      {0x110, 64, 640, 480, 1280, 15, true}, {0x111, 4, 640, 480, 1280, 16, true},  // first wins
      {0x112, 16, 640, 480, 1920, 24, true}, {0x101, 64, 640, 480, 640, 8, false},
      {0x120, 0, 320, 200, 640, 16, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mode);
    uint8_t b[256];
    std::memset(b, 0xAA, sizeof b);
    EXPECT_EQ(Call(0x4F01, -1, k.mode, -1, b), 0x004F);
    EXPECT_EQ((Word(b, 0) & 1) != 0, k.supported);
    EXPECT_EQ(b[2] & 0x07, 0x07);  // window A present, readable, writable
    EXPECT_EQ(Word(b, 4), k.granularity);
    EXPECT_EQ(Word(b, 6), 64);      // window size
    EXPECT_EQ(Word(b, 8), 0xA000);  // window A segment
    EXPECT_EQ(Word(b, 16), k.pitch);
    EXPECT_EQ(Word(b, 18), k.width);
    EXPECT_EQ(Word(b, 20), k.height);
    EXPECT_EQ(b[25], k.bits);
  }
  // A mode that is not listed: failure, buffer untouched.
  uint8_t b[256];
  std::memset(b, 0xAA, sizeof b);
  EXPECT_EQ(Call(0x4F01, -1, 0x113, -1, b), 0x014F);
  EXPECT_EQ(b[0], 0xAA);
  EXPECT_EQ(b[255], 0xAA);
}

TEST_F(AdapterTest, VesaModeSetFirstListedWinsAndUnsupportedModesFail) {
  UseList({{0x111, 640, 480, 16, 16}, {0x111, 800, 600, 15, 64}, {0x101, 640, 480, 8, 64},
           {0x1FE, 4000, 4000, 24, 64}});
  EXPECT_EQ(Call(0x4F02, 0x111), 0x004F);
  videotest::Screen s = Capture();
  EXPECT_EQ(s.width, 640);
  EXPECT_EQ(s.height, 480);
  // Its granularity (16 KB) counts the window positions.
  Call(0x4F05, 0, -1, 1);
  pc::DisplayWindow()[0] = 0x00;
  pc::DisplayWindow()[1] = 0xF8;  // red in 5:6:5
  EXPECT_EQ(Capture().At(8192 % 640, 8192 / 640), 0xFF0000u);

  // 8 bits, too big for display memory, not listed, linear frame buffer:
  // refused, the mode stays.
  for (int bx : {0x101, 0x1FE, 0x113, 0x4111}) {
    SCOPED_TRACE(bx);
    EXPECT_EQ(Call(0x4F02, bx), 0x014F);
    EXPECT_TRUE(pc::internal::InGraphicsMode());
    EXPECT_EQ(Capture().width, 640);
  }
  // A standard mode through 4F02h.
  EXPECT_EQ(Call(0x4F02, 0x0003), 0x004F);
  EXPECT_FALSE(pc::internal::InGraphicsMode());
}

TEST_F(AdapterTest, WindowPositionsCountInGranularityUnits) {
  struct Case {
    uint16_t granularity;
    uint32_t unit;  // bytes per position step
  } cases[] = {{64, 65536}, {16, 16384}, {4, 4096}, {0, 65536}};  // 0 counts as 64
  for (const Case& k : cases) {
    SCOPED_TRACE(k.granularity);
    UseList({{0x110, 640, 480, 15, k.granularity}});
    ASSERT_EQ(Call(0x4F02, 0x110), 0x004F);
    for (int position : {1, 3}) {
      Call(0x4F05, 0x0000, -1, position);
      pc::DisplayWindow()[0] = 0x1F;  // full blue
    }
    videotest::Screen s = Capture();
    for (int position : {1, 3}) {
      int pixel = static_cast<int>(position * k.unit / 2);
      EXPECT_EQ(s.At(pixel % 640, pixel / 640), 0x0000FFu) << "position " << position;
    }
    pc::Regs get;
    get.SetAX(0x4F05);
    get.SetBX(0x0100);  // BH = 1: get the position
    pc::Int10(get);
    EXPECT_EQ(get.ax, 0x004F);
    EXPECT_EQ(get.dx, 3);
  }
}

TEST_F(AdapterTest, VesaOffLeavesTheCallsUnanswered) {
  videotest::Vesa().enabled = false;
  videotest::ApplyVesa();
  uint8_t info[256];
  std::memset(info, 0, sizeof info);
  for (uint16_t ax : {0x4F00, 0x4F01, 0x4F02, 0x4F05}) {
    EXPECT_EQ(Call(ax, 0x0111, 0x0111, 0, info), ax);
  }
  EXPECT_NE(std::string(reinterpret_cast<char*>(info), 4), "VESA");
  EXPECT_FALSE(pc::internal::InGraphicsMode());
  // The legacy BIOS and the bank registers still work.
  Call(0x0075);
  EXPECT_TRUE(pc::internal::InGraphicsMode());
}

TEST_F(AdapterTest, LegacyModesAndTheirPixelFormats) {
  struct Case {
    uint16_t ax;
    int width, height;
    std::vector<uint8_t> pixel;  // pure red in the mode's format
  } cases[] = {
      {0x0074, 640, 480, {0x00, 0x7C}}, {0x0075, 640, 480, {0x00, 0xF8}},
      {0x006C, 640, 480, {0x00, 0x00, 0xFF}}, {0x0076, 800, 600, {0x00, 0x7C}},
      {0x0077, 800, 600, {0x00, 0xF8}}, {0x0062, 640, 480, {0x00, 0x7C}},
      {0x0063, 800, 600, {0x00, 0x7C}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ax);
    Call(k.ax);
    ASSERT_TRUE(pc::internal::InGraphicsMode());
    std::memcpy(pc::DisplayWindow(), k.pixel.data(), k.pixel.size());
    videotest::Screen s = Capture();
    EXPECT_EQ(s.width, k.width);
    EXPECT_EQ(s.height, k.height);
    EXPECT_EQ(s.At(0, 0), 0xFF0000u);
    EXPECT_EQ(s.At(1, 0), 0u);
  }
  // Other functions and unknown modes change nothing: AX = 0111h on a
  // legacy BIOS is "set cursor shape".
  Call(0x0111);
  Call(0x0013);
  EXPECT_EQ(Capture().width, 800);
  Call(0x0003);
  EXPECT_FALSE(pc::internal::InGraphicsMode());
  EXPECT_EQ(Capture().width, 0);
}

TEST_F(AdapterTest, ModeSetClearsDisplayMemoryUnlessAskedToKeepIt) {
  Call(0x4F02, 0x112);
  for (uint32_t a = 0; a < 640 * 480 * 3; a += 65536 + 3) {
    Call(0x4F05, 0, -1, static_cast<int>(a >> 16));
    pc::DisplayWindow()[a & 0xFFFF] = 0x80;
  }
  Call(0x4F02, 0x8112);  // bit 15: keep
  EXPECT_EQ(Capture().At(0, 0), 0x000080u);
  Call(0x4F02, 0x112);
  videotest::Screen s = Capture();
  EXPECT_EQ(s.rgb, std::vector<uint8_t>(640 * 480 * 3, 0));
  // The window starts at bank 0 after a mode set.
  Call(0x4F05, 0, -1, 2);
  Call(0x0075);
  pc::DisplayWindow()[0] = 0xFF;
  pc::DisplayWindow()[1] = 0xFF;
  EXPECT_EQ(Capture().At(0, 0), 0xFFFFFFu);
}

// Display memory made present ahead of time (as at boot) reads zero; a
// mode set clears whatever was written through the window since the last
// clear, however the memory was prepared, unless asked to keep it.
TEST_F(AdapterTest, ModeSetsClearWhatWasWrittenWhetherOrNotMemoryWasPrepared) {
  auto all_zero = [] {
    const uint8_t* m = pc::card::Memory();
    return std::all_of(m, m + pc::card::MemorySize, [](uint8_t b) { return b == 0; });
  };
  // Bytes in the first bank, past the part prepared and in the last bank.
  const uint32_t marks[] = {0, 65535 + 3, 1024 * 768 * 3 + 1, pc::card::MemorySize - 1};
  auto write_marks = [&] {
    for (uint32_t a : marks) {
      Call(0x4F05, 0, -1, static_cast<int>(a >> 16));
      pc::DisplayWindow()[a & 0xFFFF] = static_cast<uint8_t>(a | 1);
    }
  };
  auto marks_kept = [&] {
    for (uint32_t a : marks) {
      if (pc::card::Memory()[a] != static_cast<uint8_t>(a | 1)) return false;
    }
    return true;
  };
  struct Case {
    const char* name;
    uint16_t set_ax;
    int set_bx;
    uint16_t keep_ax;
    int keep_bx;
  } cases[] = {
      {"VESA, BX bit 15 keeps", 0x4F02, 0x112, 0x4F02, 0x8112},
      {"legacy, AL bit 7 keeps", 0x006C, -1, 0x00EC, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Call(k.set_ax, k.set_bx);
    pc::card::PrepareMemory(1024 * 768 * 3);
    EXPECT_TRUE(all_zero());
    Call(k.set_ax, k.set_bx);  // nothing written since: still zero
    EXPECT_TRUE(all_zero());

    write_marks();
    Call(k.keep_ax, k.keep_bx);
    EXPECT_TRUE(marks_kept());
    pc::card::PrepareMemory(1024 * 768 * 3);
    EXPECT_TRUE(marks_kept());
    Call(k.set_ax, k.set_bx);  // written before the mode set that kept it
    EXPECT_TRUE(all_zero());

    write_marks();
    pc::card::PrepareMemory(1024 * 768 * 3);
    Call(k.set_ax, k.set_bx);
    EXPECT_TRUE(all_zero());
    // A text mode clears it too: a mode set that keeps memory after it,
    // or the window written in text mode, finds it all zero.
    write_marks();
    Call(0x0003);
    Call(k.keep_ax, k.keep_bx);
    EXPECT_TRUE(all_zero());
    write_marks();
    Call(0x0003);
    pc::DisplayWindow()[1] = 0x5A;
    const uint8_t* m = pc::card::Memory();
    EXPECT_EQ(m[1], 0x5A);
    EXPECT_TRUE(std::all_of(m + 2, m + pc::card::MemorySize, [](uint8_t b) { return b == 0; }));
    // Kept across a text mode set that keeps it.
    Call(k.set_ax, k.set_bx);
    write_marks();
    Call(0x0083);
    Call(k.keep_ax, k.keep_bx);
    EXPECT_TRUE(marks_kept());
  }
}

TEST_F(AdapterTest, ScreenColourExpansion) {
  Call(0x4F02, 0x110);  // x:5:5:5, bit 15 ignored
  Poke16(0, 0x8000);
  Poke16(2, 0x0421);    // 1, 1, 1
  Poke16(4, 0x7FFF);
  Poke16(6, 0x4210);    // 16, 16, 16
  videotest::Screen s = Capture();
  EXPECT_EQ(s.At(0, 0), 0x000000u);
  EXPECT_EQ(s.At(1, 0), 0x080808u);
  EXPECT_EQ(s.At(2, 0), 0xFFFFFFu);
  EXPECT_EQ(s.At(3, 0), 0x848484u);

  Call(0x4F02, 0x111);  // 5:6:5
  Poke16(0, 0x0020);    // green 1 of 63
  Poke16(2, 0x07E0);
  Poke16(4, 0x8410);    // 16, 32, 16
  s = Capture();
  EXPECT_EQ(s.At(0, 0), 0x000400u);
  EXPECT_EQ(s.At(1, 0), 0x00FF00u);
  EXPECT_EQ(s.At(2, 0), 0x848284u);

  Call(0x4F02, 0x112);  // blue, green, red at increasing addresses
  const uint8_t bytes[] = {0x10, 0x20, 0x30};
  std::memcpy(pc::DisplayWindow() + 3, bytes, 3);
  EXPECT_EQ(Capture().At(1, 0), 0x302010u);
}

TEST_F(AdapterTest, BankRegisters) {
  Call(0x0077);  // 800 x 600 x 16
  struct Case {
    uint16_t port, value;
    uint32_t base;
  } cases[] = {
      {0x3C4, 0x020E, 0},      {0x3C4, 0x030E, 0x10000}, {0x3C4, 0x000E, 0x20000},
      {0x3C4, 0x010E, 0x30000}, {0x3C4, 0x060E, 0x40000}, {0x3CE, 0x0009, 0},
      {0x3CE, 0x0109, 0x1000}, {0x3CE, 0x1009, 0x10000}, {0x3CE, 0xE009, 0xE0000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    pc::OutPortWord(k.port, k.value);
    pc::DisplayWindow()[0] = 0xFF;  // a pixel's low byte: full blue, some green
  }
  videotest::Screen s = Capture();
  long marked = 0;
  for (int pixel = 0; pixel < 800 * 600; ++pixel) marked += s.At(pixel % 800, pixel / 800) != 0;
  EXPECT_EQ(marked, 7);  // bases 0 and 10000h were each written twice
  for (const Case& k : cases) {
    uint32_t pixel = k.base / 2;
    EXPECT_NE(s.At(pixel % 800, pixel / 800), 0u) << "base " << k.base;
  }
  // Other registers and ports change no bank.
  pc::OutPortWord(0x3C4, 0x050F);
  pc::OutPortWord(0x3CE, 0x050A);
  pc::OutPortWord(0x3C0, 0x050E);
  pc::DisplayWindow()[2] = 0xFF;
  uint32_t pixel = (0xE0000 + 2) / 2;
  EXPECT_NE(Capture().At(pixel % 800, pixel / 800), 0u);
}

TEST_F(AdapterTest, WindowNeverLeavesDisplayMemory) {
  Call(0x4F02, 0x112);
  Call(0x4F05, 0, -1, 0);
  uint8_t* bottom = pc::DisplayWindow();
  Call(0x4F05, 0, -1, 0xFFFF);
  EXPECT_EQ(pc::DisplayWindow() - bottom, 4 << 20);
  std::memset(pc::DisplayWindow(), 0x55, 65536);  // all of it addressable
  pc::OutPortWord(0x3C4, 0xFD0E);  // Trident bank FFh
  EXPECT_EQ(pc::DisplayWindow() - bottom, 4 << 20);
  pc::OutPortWord(0x3CE, 0xFF09);  // Paradise: 1020 KB
  EXPECT_EQ(pc::DisplayWindow() - bottom, 1020 << 10);
}

TEST_F(AdapterTest, TraceLines) {
  pc::Regs r;
  r.SetAX(0x4F05);
  r.SetDX(0x000A);
  pc::Int10(r);
  pc::Regs none;
  pc::Int10(none);
  Call(0x4F02, 0x0111);
  Call(0x4F01, -1, 0x011B, -1, nullptr);
  pc::OutPortWord(0x3C4, 0x020E);
  pc::OutPortWord(0x3CE, 0xF009);
  EXPECT_EQ(trace_.Lines(), (std::vector<std::string>{
                                "int10 AX=4F05 DX=000A", "int10", "int10 AX=4F02 BX=0111",
                                "int10 AX=4F01 CX=011B", "out 03C4=020E", "out 03CE=F009"}));
}

}  // namespace
