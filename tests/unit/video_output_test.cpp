// Mode setting, bank selection and the pixel writers, checked through the
// hardware trace and through the screen the emulated adapter shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/adapters.h"
#include "common/mode_table.h"
#include "common/viewer_settings.h"
#include "display/geometry.h"
#include "display/image_store.h"
#include "platform/svga_card.h"
#include "tests/unit/video_test_helpers.h"
#include "video/video.h"

namespace {

using videotest::Capture;
using videotest::Screen;

struct Rgb {
  uint8_t r, g, b;
};
using Picture = std::function<Rgb(int c, int r)>;

// A picture whose neighbouring pixels differ in every channel.
Rgb Pattern(int c, int r) {
  return {static_cast<uint8_t>(c * 5 + r * 3), static_cast<uint8_t>(c * 3 + r * 7 + 11),
          static_cast<uint8_t>((c ^ r) * 13)};
}

// What the screen shows for a channel value kept to its top n bits.
uint8_t Quantize(uint8_t v, int n) {
  unsigned q = v >> (8 - n);
  if (n == 5) return static_cast<uint8_t>(q << 3 | q >> 2);
  if (n == 6) return static_cast<uint8_t>(q << 2 | q >> 4);
  return v;
}

uint32_t Shown(Rgb c, int bits) {
  int g = bits == 16 ? 6 : 5;
  if (bits == 24) return static_cast<uint32_t>(c.r) << 16 | c.g << 8 | c.b;
  return static_cast<uint32_t>(Quantize(c.r, 5)) << 16 | Quantize(c.g, g) << 8 | Quantize(c.b, 5);
}

std::string VesaWindow(int dx) {
  char line[64];
  std::snprintf(line, sizeof line, "int10 AX=4F05 BX=0000 DX=%04X", dx);
  return line;
}

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    videotest::BootMachine();
    videotest::ResetVesa();
    ResetModeTable();
    Settings = {};
    Settings.gamma = 100;
    trace_.Mark();
  }

  void TearDown() override {
    StoreClose();
    videotest::ResetVesa();
    Settings = {};
  }

  // Puts ModeTable row `row` in use on the adapter with this mode number.
  void UseMode(int16_t adapter, int row, uint16_t number, int16_t granularity = 64) {
    Settings.adapter = adapter;
    Settings.mode = static_cast<int16_t>(row);
    ModeTable[row].mode_number = number;
    ModeTable[row].granularity = granularity;
  }

  // Stores a picture of rw x rh pixels (only rows in [from, to) when
  // given) and makes it the current picture on the current mode's screen.
  void StorePicture(int rw, int rh, const Picture& picture, int from = 0, int to = -1) {
    const ModeEntry& m = ModeTable[Settings.mode];
    Geometry.image_width = rw;
    Geometry.image_height = rh;
    Geometry.screen_width = m.width;
    Geometry.screen_height = m.height;
    Geometry.resized_width = rw;
    Geometry.resized_height = rh;
    ASSERT_NE(StoreOpen(rw * rh * 3), 0);
    std::vector<uint8_t> row(static_cast<size_t>(rw) * 3);
    if (to < 0) to = rh;
    for (int r = from; r < to; ++r) {
      for (int c = 0; c < rw; ++c) {
        Rgb p = picture(c, r);
        row[c * 3] = p.r;  // stored order: red, blue, green
        row[c * 3 + 1] = p.b;
        row[c * 3 + 2] = p.g;
      }
      StoreWrite(r * rw * 3, row.data(), rw * 3);
    }
  }

  // Every pixel of the screen: rows [from, to) of the picture at (x0, y0),
  // black everywhere else.
  void ExpectScreen(int x0, int y0, int rw, int rh, const Picture& picture, int from = 0,
                    int to = -1) {
    if (to < 0) to = rh;
    const ModeEntry& m = ModeTable[Settings.mode];
    Screen s = Capture();
    ASSERT_EQ(s.width, m.width);
    ASSERT_EQ(s.height, m.height);
    long wrong = 0;
    std::string first;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        int c = x - x0, r = y - y0;
        bool inside = c >= 0 && c < rw && r >= from && r < to;
        uint32_t want = inside ? Shown(picture(c, r), m.bits) : 0;
        uint32_t got = s.At(x, y);
        if (got != want && wrong++ == 0) {
          char text[96];
          std::snprintf(text, sizeof text, "(%d, %d): %06X, want %06X", x, y, got, want);
          first = text;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "first wrong pixel " << first;
  }

  // The bank selections in the trace since the mark.
  std::vector<std::string> BankLines() const {
    std::vector<std::string> out;
    for (const std::string& l : trace_.Lines()) {
      if (l.rfind("int10 AX=4F05", 0) == 0 || l.rfind("out ", 0) == 0) out.push_back(l);
    }
    return out;
  }

  videotest::Trace trace_;
};

// ---- every mode of every adapter kind ---------------------------------------

struct ModeCase {
  const char* name;
  int16_t adapter;
  int row;
  uint16_t number;
  int16_t granularity;
};

const ModeCase ModeCases[] = {
    {"Vesa110", AdapterVesa, 1, 0x110, 64},      {"Vesa111", AdapterVesa, 2, 0x111, 64},
    {"Vesa112", AdapterVesa, 3, 0x112, 64},      {"Vesa113", AdapterVesa, 4, 0x113, 64},
    {"Vesa114", AdapterVesa, 5, 0x114, 64},      {"Vesa115", AdapterVesa, 6, 0x115, 64},
    {"Vesa116", AdapterVesa, 7, 0x116, 64},      {"Vesa117", AdapterVesa, 8, 0x117, 64},
    {"Vesa118", AdapterVesa, 9, 0x118, 64},      {"Vesa111Gran16", AdapterVesa, 2, 0x111, 16},
    {"Vesa112Gran4", AdapterVesa, 3, 0x112, 4},  {"Vesa116Gran4", AdapterVesa, 7, 0x116, 4},
    {"Vesa118Gran16", AdapterVesa, 9, 0x118, 16}, {"Trident74", AdapterTrident, 1, 0x74, 0},
    {"Trident75", AdapterTrident, 2, 0x75, 0},   {"Trident6C", AdapterTrident, 3, 0x6C, 0},
    {"Trident76", AdapterTrident, 4, 0x76, 0},   {"Trident77", AdapterTrident, 5, 0x77, 0},
    {"Paradise62", AdapterParadise, 1, 0x62, 0}, {"Paradise63", AdapterParadise, 4, 0x63, 0},
};

class EveryMode : public VideoTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(EveryMode, DrawsTheSamePictureCentred) {
  const ModeCase& mc = GetParam();
  // The BIOS reports the granularity the configuration recorded.
  for (auto& m : videotest::Vesa().modes) {
    if (m.mode == mc.number) m.granularity = static_cast<uint16_t>(mc.granularity);
  }
  videotest::ApplyVesa();
  UseMode(mc.adapter, mc.row, mc.number, mc.granularity);
  const ModeEntry& m = ModeTable[mc.row];
  const int bytes = m.bits == 24 ? 3 : 2;

  // A picture that fills the screen, from offset 0 of bank 0: each bank is
  // selected once, in order.
  StorePicture(m.width, m.height, Pattern);
  trace_.Mark();
  DrawRows(0, m.height);
  ExpectScreen(0, 0, m.width, m.height, Pattern);
  int banks = (m.width * m.height * bytes + 0xFFFF) / 0x10000;
  EXPECT_EQ(static_cast<int>(BankLines().size()), banks);
  StoreClose();

  // A smaller one, centred (odd margins round down), after a new mode set
  // that cleared the first.
  int rw = m.width - 37, rh = m.height - 21;
  StorePicture(rw, rh, Pattern);
  DrawRows(0, rh);
  ExpectScreen(18, 10, rw, rh, Pattern);
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode, ::testing::ValuesIn(ModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- placement and bank edges ------------------------------------------------

TEST_F(VideoTest, PictureIsCentredWithMarginsRoundedDown) {
  UseMode(AdapterVesa, 2, 0x111);
  StorePicture(333, 300, Pattern);
  DrawRows(0, 300);
  Screen s = Capture();
  EXPECT_EQ(s.At(153, 90), Shown(Pattern(0, 0), 16));
  EXPECT_EQ(s.At(485, 389), Shown(Pattern(332, 299), 16));
  EXPECT_EQ(s.At(152, 90), 0u);
  EXPECT_EQ(s.At(153, 89), 0u);
  EXPECT_EQ(s.At(486, 389), 0u);
  EXPECT_EQ(s.At(485, 390), 0u);
  ExpectScreen(153, 90, 333, 300, Pattern);
}

TEST_F(VideoTest, SixteenBitRowCrossingABankSwitchesAtItsPixel128) {
  UseMode(AdapterVesa, 2, 0x111);
  StorePicture(640, 480, Pattern);
  DrawRows(0, 0);
  trace_.Mark();
  DrawRows(51, 52);
  EXPECT_EQ(BankLines(), (std::vector<std::string>{VesaWindow(0), VesaWindow(1)}));
  Screen s = Capture();
  EXPECT_EQ(s.At(127, 51), Shown(Pattern(127, 51), 16));
  EXPECT_EQ(s.At(128, 51), Shown(Pattern(128, 51), 16));
  ExpectScreen(0, 0, 640, 480, Pattern, 51, 52);
}

TEST_F(VideoTest, TwentyFourBitPixelStraddlingBanksIsSplitByteByByte) {
  UseMode(AdapterVesa, 3, 0x112);
  // Pixel 85 of row 34 starts at byte 65535; its channels all differ.
  Picture picture = [](int c, int r) {
    return c == 85 && r == 34 ? Rgb{0x12, 0x34, 0x56} : Pattern(c, r);
  };
  StorePicture(640, 480, picture, 34, 35);
  DrawRows(0, 0);
  trace_.Mark();
  DrawRows(34, 35);
  EXPECT_EQ(BankLines(), (std::vector<std::string>{VesaWindow(0), VesaWindow(1)}));
  EXPECT_EQ(Capture().At(85, 34), 0x123456u);
  ExpectScreen(0, 0, 640, 480, picture, 34, 35);
  // Blue at offset FFFFh of bank 0, green and red at 0000h, 0001h of bank 1.
  SelectBank(0);
  EXPECT_EQ(pc::DisplayWindow()[0xFFFF], 0x56);
  SelectBank(1);
  EXPECT_EQ(pc::DisplayWindow()[0], 0x34);
  EXPECT_EQ(pc::DisplayWindow()[1], 0x12);
}

// What drawing rows [0, rh) of a picture must leave, worked out one byte
// at a time: each byte of a pixel at its own address, and a bank selected
// first for the first row's screen line, then whenever the next byte
// written lies in a bank other than the one shown.
struct Drawn {
  std::vector<uint8_t> memory;
  std::vector<std::string> banks;
};

Drawn ReferenceDrawing(int bits, int sw, int sh, int rw, int rh, const Picture& picture) {
  const uint32_t b = bits == 24 ? 3 : 2;
  const uint32_t xoff = static_cast<uint32_t>((sw - rw) / 2);
  const uint32_t yoff = static_cast<uint32_t>((sh - rh) / 2);
  Drawn d;
  d.memory.assign(pc::card::MemorySize, 0);
  uint32_t shown = (yoff * static_cast<uint32_t>(sw) * b) >> 16;
  d.banks.push_back(VesaWindow(static_cast<int>(shown)));
  for (int r = 0; r < rh; ++r) {
    for (int c = 0; c < rw; ++c) {
      const Rgb p = picture(c, r);
      const unsigned v = (p.r >> 3) << 11 | (p.g >> 2) << 5 | p.b >> 3;  // 5:6:5
      const uint8_t bytes[3] = {b == 3 ? p.b : static_cast<uint8_t>(v),
                                b == 3 ? p.g : static_cast<uint8_t>(v >> 8), p.r};
      const uint32_t at = ((yoff + static_cast<uint32_t>(r)) * static_cast<uint32_t>(sw) + xoff +
                           static_cast<uint32_t>(c)) * b;
      for (uint32_t k = 0; k < b; ++k) {
        if ((at + k) >> 16 != shown) {
          shown = (at + k) >> 16;
          d.banks.push_back(VesaWindow(static_cast<int>(shown)));
        }
        d.memory[at + k] = bytes[k];
      }
    }
  }
  return d;
}

// A screen of sw x sh pixels on which the middle row of a three-row
// picture rw pixels wide, b bytes a pixel, starts `before` bytes ahead of
// a 64 KB boundary: the boundary of bank `bank` or of one 3, 6, ... banks
// further on (the same place in a pixel for 24 bits, as 65536 = 1 mod 3).
// The row starts at pixel q = y * sw + x, y = (sh - 3) / 2 + 1 being its
// screen line and x = (sw - rw) / 2 the left margin (rounded down).
struct Placement {
  int bank, sw, sh;
};

bool PlaceMiddleRow(int b, int bank, int rw, int before, Placement* p) {
  for (; bank < 48; bank += 3) {
    const int q = ((bank << 16) - before) / b;
    for (int y = 1; y < 100; ++y) {
      for (int odd = 0; odd < 2; ++odd) {
        const int rest = q - y * (rw + odd);  // (2y + 1) x
        if (rest < 0 || rest % (2 * y + 1) != 0 || rest / (2 * y + 1) > 32767) continue;
        const int sw = rw + 2 * (rest / (2 * y + 1)) + odd;
        if (static_cast<int64_t>(y + 2) * sw * b > pc::card::MemorySize) continue;
        *p = Placement{bank, sw, 2 * y + 1};
        return true;
      }
    }
  }
  return false;
}

// Rows of every width that cross a 64 KB boundary at every place: before
// the row's first pixel, within its first, middle or last pixel with one or
// two of its bytes before the boundary (24 bits), between pixels, and just
// after its last pixel. A three-row picture is placed so that the boundary
// falls where asked in its middle row; display memory and the bank
// selections match the byte-by-byte reference.
TEST_F(VideoTest, RowsAcrossABankBoundaryMatchAByteByByteReference) {
  struct Depth {
    int bits, row;
    uint16_t number;
    std::vector<int> widths;
    // Banks whose boundaries are crossed; at 24 bits the boundaries of
    // banks 1, 2 and 3 leave 1, 2 and 0 bytes of a pixel before them.
    std::vector<int> boundaries;
  } depths[] = {
      {24, 3, 0x112, {1, 2, 5, 6, 7, 11, 16, 1024, RowBufferPixels}, {1, 2, 3}},
      {16, 2, 0x111, {1, 7, 1024}, {1, 2}},
  };
  for (const Depth& depth : depths) {
    UseMode(AdapterVesa, depth.row, depth.number);
    const int b = depth.bits == 24 ? 3 : 2;
    for (int rw : depth.widths) {
      for (int k : depth.boundaries) {
        const int in_pixel = b == 3 ? k % 3 : 0;  // bytes of a pixel before the boundary
        for (int j : {0, 1, 5, 6, rw / 2, rw - 1, rw}) {
          if (j < 0 || j > rw || (j == rw && in_pixel != 0)) continue;
          SCOPED_TRACE(testing::Message() << depth.bits << " bits, width " << rw << ", pixel "
                                          << j << " + " << in_pixel << " bytes");
          Placement place;
          ASSERT_TRUE(PlaceMiddleRow(b, k, rw, j * b + in_pixel, &place));
          SCOPED_TRACE(testing::Message() << "boundary of bank " << place.bank << ", screen "
                                          << place.sw << " x " << place.sh);
          const int sw = place.sw, sh = place.sh;
          ASSERT_EQ((((sh - 3) / 2 + 1) * sw + (sw - rw) / 2) * b,
                    (place.bank << 16) - j * b - in_pixel);
          StorePicture(rw, 3, Pattern);
          Geometry.screen_width = sw;
          Geometry.screen_height = sh;
          trace_.Mark();
          DrawRows(0, 3);
          const Drawn want = ReferenceDrawing(depth.bits, sw, sh, rw, 3, Pattern);
          EXPECT_EQ(BankLines(), want.banks);
          const uint8_t* memory = pc::card::Memory();
          const auto wrong = std::mismatch(want.memory.begin(), want.memory.end(), memory);
          EXPECT_TRUE(wrong.first == want.memory.end())
              << "display byte " << (wrong.first - want.memory.begin()) << " is "
              << static_cast<int>(*wrong.second) << ", want " << static_cast<int>(*wrong.first);
          StoreClose();
        }
      }
    }
  }
}

TEST_F(VideoTest, EmptyRangesSelectOneBankAndSetTheModeOnlyAtTheTop) {
  UseMode(AdapterVesa, 2, 0x111);
  StorePicture(640, 480, Pattern);
  DrawRows(0, 480);

  trace_.Mark();
  DrawRows(5, 5);  // nothing visible
  EXPECT_EQ(trace_.Lines(), (std::vector<std::string>{VesaWindow(0)}));
  ExpectScreen(0, 0, 640, 480, Pattern);

  trace_.Mark();
  DrawRows(0, 0);  // mode set (clears the screen), one bank, no rows
  EXPECT_EQ(trace_.Lines(),
            (std::vector<std::string>{"int10 AX=4F02 BX=0111", VesaWindow(0)}));
  EXPECT_TRUE(pc::internal::InGraphicsMode());
  ExpectScreen(0, 0, 0, 0, Pattern);

  // A range lower down starts at the bank of its first screen row.
  StoreClose();
  StorePicture(640, 300, Pattern);  // rows start at screen row 90
  trace_.Mark();
  DrawRows(20, 20);
  EXPECT_EQ(trace_.Lines(), (std::vector<std::string>{VesaWindow(2)}));  // row 110: byte 140800
}

// ---- pixel formats -------------------------------------------------------------

TEST_F(VideoTest, PackingOfRedAndGreenInDisplayMemory) {
  struct Case {
    int row;
    uint16_t number;
    std::vector<uint8_t> bytes;  // pixel (0,0) red, pixel (1,0) green
  } cases[] = {
      {1, 0x110, {0x00, 0x7C, 0xE0, 0x03}},
      {2, 0x111, {0x00, 0xF8, 0xE0, 0x07}},
      {3, 0x112, {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00}},
  };
  Picture picture = [](int c, int r) {
    if (r == 0 && c == 0) return Rgb{255, 0, 0};
    if (r == 0 && c == 1) return Rgb{0, 255, 0};
    return Rgb{0, 0, 0};
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.number);
    UseMode(AdapterVesa, k.row, k.number);
    StorePicture(ModeTable[k.row].width, ModeTable[k.row].height, picture, 0, 1);
    DrawRows(0, 1);
    SelectBank(0);
    std::vector<uint8_t> got(pc::DisplayWindow(), pc::DisplayWindow() + k.bytes.size());
    EXPECT_EQ(got, k.bytes);
    Screen s = Capture();
    EXPECT_EQ(s.At(0, 0), 0xFF0000u);
    EXPECT_EQ(s.At(1, 0), 0x00FF00u);
    StoreClose();
  }
}

TEST_F(VideoTest, LowBitsAreDroppedNotRounded) {
  UseMode(AdapterVesa, 2, 0x111);
  Picture picture = [](int, int) { return Rgb{0x0F, 0x07, 0xFF}; };
  StorePicture(1, 1, picture);
  DrawRows(0, 1);
  // red 0Fh -> 1 (of 31), green 07h -> 1 (of 63), blue FFh -> 31.
  EXPECT_EQ(Capture().At(319, 239), 0x0804FFu);
}

// ---- mode setting --------------------------------------------------------------

// One BIOS call each; the legacy mode set answers nothing, so nothing is
// asked after it.
TEST_F(VideoTest, ModeSetCallsPerAdapterKind) {
  struct Case {
    int16_t adapter;
    uint16_t number;
    std::vector<std::string> lines;
    bool graphics;
  } cases[] = {
      {AdapterVesa, 0x111, {"int10 AX=4F02 BX=0111"}, true},
      {AdapterVesa, 0x0003, {"int10 AX=4F02 BX=0003"}, false},
      {AdapterTrident, 0x75, {"int10 AX=0075"}, true},
      {AdapterTrident, 0x0003, {"int10 AX=0003"}, false},
      {AdapterParadise, 0x63, {"int10 AX=0063"}, true},
      {AdapterParadise, 0x0003, {"int10 AX=0003"}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.lines[0]);
    Settings.adapter = k.adapter;
    trace_.Mark();
    EXPECT_TRUE(SetVideoMode(k.number));
    EXPECT_EQ(trace_.Lines(), k.lines);
    EXPECT_EQ(pc::internal::InGraphicsMode(), k.graphics);
  }
}

// Modes the card cannot set: SetVideoMode says so, and drawing a picture
// in one ends the run with status 2 and a message.
TEST_F(VideoTest, ModeThatCannotBeSetEndsTheRun) {
  // The child starts afresh, so its exit leaves this program's files alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int16_t adapter;
    uint16_t number;
    const char* err;
  } cases[] = {
      {AdapterVesa, 0x101, "Can't set video mode 101h (row 2: 640x480, 16 bits)!\n"},  // 8 bits
      {AdapterVesa, 0x1FF, "Can't set video mode 1FFh (row 2: 640x480, 16 bits)!\n"},  // none
      {AdapterTrident, 0x5C, "Can't set video mode 5Ch (row 2: 640x480, 16 bits)!\n"},
      {AdapterParadise, 0x13, "Can't set video mode 13h (row 2: 640x480, 16 bits)!\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.err);
    UseMode(k.adapter, 2, k.number);
    EXPECT_FALSE(SetVideoMode(k.number));
    StorePicture(640, 480, Pattern);
    EXPECT_EXIT(DrawRows(0, 480), ::testing::ExitedWithCode(2), ::testing::HasSubstr(k.err));
    StoreClose();
  }
}

TEST_F(VideoTest, UnknownAdapterPrintsLeavesTheModeAndEndsADrawing) {
  UseMode(AdapterVesa, 2, 0x111);
  StorePicture(640, 480, Pattern, 0, 1);
  DrawRows(0, 0);  // 640 x 480 x 16 set, bank 0 selected

  Settings.adapter = 5;
  trace_.Mark();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(SetVideoMode(0x0003));
  SelectBank(3);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "What? Unknown adapter\n");
  EXPECT_TRUE(trace_.Lines().empty());
  EXPECT_TRUE(pc::internal::InGraphicsMode());

  // Drawing a picture: the mode cannot be set, the run ends with status 2.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DrawRows(0, 1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "");
  StoreClose();
}

TEST_F(VideoTest, UnsupportedBitsPrintAfterTheModeSetAndDrawNothing) {
  UseMode(AdapterVesa, 2, 0x111);
  StorePicture(640, 480, Pattern);
  ModeTable[2].bits = 8;
  for (int first : {0, 3}) {
    SCOPED_TRACE(first);
    trace_.Mark();
    testing::internal::CaptureStdout();
    DrawRows(first, 10);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "unsupported number of bits (8)!\n");
    std::vector<std::string> want;
    if (first == 0) want.push_back("int10 AX=4F02 BX=0111");
    EXPECT_EQ(trace_.Lines(), want);
  }
  ModeTable[2].bits = 16;
  ExpectScreen(0, 0, 0, 0, Pattern);
}

TEST_F(VideoTest, ModeRowOutsideTheTableIsTheEmptyRow) {
  Settings.adapter = AdapterVesa;
  Settings.mode = 12;
  trace_.Mark();
  testing::internal::CaptureStdout();
  DrawRows(0, 0);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "unsupported number of bits (0)!\n");
  EXPECT_EQ(trace_.Lines(), std::vector<std::string>{"int10 AX=4F02 BX=0000"});
}

// ---- bank selection ------------------------------------------------------------

TEST_F(VideoTest, BankRegisterValuesPerAdapterKind) {
  struct Case {
    int16_t adapter;
    int16_t granularity;
    std::vector<std::string> lines;  // for banks 0, 1, 2, ...
  } cases[] = {
      {AdapterTrident, 0, {"out 03C4=020E", "out 03C4=030E", "out 03C4=000E", "out 03C4=010E"}},
      {AdapterParadise, 0, {"out 03CE=0009", "out 03CE=1009", "out 03CE=2009", "out 03CE=3009",
                            "out 03CE=4009", "out 03CE=5009", "out 03CE=6009", "out 03CE=7009",
                            "out 03CE=8009", "out 03CE=9009", "out 03CE=A009", "out 03CE=B009",
                            "out 03CE=C009", "out 03CE=D009", "out 03CE=E009", "out 03CE=F009"}},
      {AdapterVesa, 64, {VesaWindow(0), VesaWindow(1), VesaWindow(2), VesaWindow(3)}},
      {AdapterVesa, 16, {VesaWindow(0), VesaWindow(4), VesaWindow(8), VesaWindow(12)}},
      {AdapterVesa, 4, {VesaWindow(0), VesaWindow(16), VesaWindow(32), VesaWindow(48)}},
      {AdapterVesa, 0, {VesaWindow(0), VesaWindow(1), VesaWindow(2), VesaWindow(3)}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "adapter " << k.adapter << " granularity " << k.granularity);
    Settings.adapter = k.adapter;
    Settings.mode = 4;
    ModeTable[4].granularity = k.granularity;
    trace_.Mark();
    for (size_t bank = 0; bank < k.lines.size(); ++bank) SelectBank(static_cast<uint16_t>(bank));
    EXPECT_EQ(trace_.Lines(), k.lines);
  }
}

// The window shows the selected bank: a pixel stored at offset 0 after
// selecting bank n appears at byte n x 65536 of the screen.
TEST_F(VideoTest, SelectedBankIsWhatTheWindowShows) {
  struct Case {
    int16_t adapter;
    uint16_t number;
    int16_t granularity;
  } cases[] = {
      {AdapterVesa, 0x113, 64},   {AdapterVesa, 0x113, 16}, {AdapterVesa, 0x113, 4},
      {AdapterTrident, 0x76, 0},  {AdapterParadise, 0x63, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << k.number << " granularity " << k.granularity);
    for (auto& m : videotest::Vesa().modes) {
      if (m.mode == k.number) m.granularity = static_cast<uint16_t>(k.granularity);
    }
    videotest::ApplyVesa();
    UseMode(k.adapter, 4, k.number, k.granularity);  // 800 x 600 x 15: banks 0-14
    SetVideoMode(k.number);
    for (uint16_t bank = 0; bank < 15; ++bank) {
      SelectBank(bank);
      pc::DisplayWindow()[0] = 0x1F;  // 001Fh: full blue
      pc::DisplayWindow()[1] = 0x00;
    }
    Screen s = Capture();
    for (int pixel = 0; pixel < 800 * 600; ++pixel) {
      bool marked = pixel % 32768 == 0;
      ASSERT_EQ(s.At(pixel % 800, pixel / 800), marked ? 0x0000FFu : 0u) << "pixel " << pixel;
    }
  }
}

}  // namespace
