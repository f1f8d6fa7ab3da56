// The configuration program's screen, read cell by cell: the console's
// window rules, the main screen's layout and colours, the value column and
// the mode list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/mode_table.h"
#include "config/config_state.h"
#include "config/menu.h"
#include "platform/pc.h"
#include "platform/settings.h"
#include "platform/text_screen.h"

namespace text = pc::text;

namespace {

class ScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Nothing on the terminal even when the tests run in one, and no dump.
    pc::MachineSettings settings;
    settings.program = pc::Program::ConfigProgram;
    settings.screen = "none";
    pc::Boot(settings);
  }
  void SetUp() override {
    ResetConfigState();
    text::SetTextMode();
  }

  static uint8_t Char(int x, int y) { return text::ReadCell(x, y).ch; }
  static uint8_t Attr(int x, int y) { return text::ReadCell(x, y).attr; }
  // Columns from..to (1-based, inclusive) of screen row y.
  static std::string Text(int y, int from, int to) {
    return text::RowText(y).substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
  }
};

TEST_F(ScreenTest, WindowOutputMovesScrollsAndWrapsWithinTheWindow) {
  text::TextAttr(0x07);
  text::PutText("outside");  // row 1, stays where it is
  text::Window(11, 5, 20, 7);  // 10 x 3
  text::TextAttr(0x0A);
  text::PutText("ab\ncd\rx");
  EXPECT_EQ(Text(5, 11, 12), "ab");
  EXPECT_EQ(Text(6, 13, 14), "cd");  // "\n": down, same column
  EXPECT_EQ(Char(11, 6), 'x');       // "\r": back to the window's left edge
  EXPECT_EQ(Attr(11, 6), 0x0A);

  text::GotoXY(1, 3);
  text::PutText("0123456789W");  // fills the bottom line, wraps and scrolls
  EXPECT_EQ(Text(6, 11, 20), "0123456789");
  EXPECT_EQ(Char(11, 7), 'W');
  EXPECT_EQ(Text(5, 11, 14), "x cd");  // the window's lines moved up one...
  EXPECT_EQ(Text(1, 1, 7), "outside");  // ...and nothing outside it did
  EXPECT_EQ(Char(10, 6), ' ');
  EXPECT_EQ(Char(21, 6), ' ');
  EXPECT_EQ(text::WhereX(), 2);
  EXPECT_EQ(text::WhereY(), 3);

  // Without line advance the last cell sends the cursor back to the start
  // of the same line and nothing scrolls.
  text::SetLineAdvance(false);
  text::GotoXY(1, 3);
  text::PutText("ABCDEFGHIJk");
  EXPECT_EQ(Text(7, 11, 20), "kBCDEFGHIJ");
  EXPECT_EQ(Text(6, 11, 20), "0123456789");
  EXPECT_EQ(text::WhereY(), 3);
}

TEST_F(ScreenTest, CellAttributeCanBeRewrittenWithoutTheCharacter) {
  text::TextAttr(0x02);
  text::PutText("Q");
  text::SetCellAttr(1, 1, 0x0E);
  EXPECT_EQ(Char(1, 1), 'Q');
  EXPECT_EQ(Attr(1, 1), 0x0E);
  // The dump shows characters in UTF-8 and attributes in hex.
  text::GotoXY(1, 2);
  text::PutChar('\xC4');
  std::string dump = text::DumpText();
  EXPECT_EQ(dump.substr(0, 3), "Q  ");
  EXPECT_NE(dump.find("\n─ "), std::string::npos);
  size_t attrs = 0;
  for (int i = 0; i < 25; ++i) attrs = dump.find('\n', attrs) + 1;
  EXPECT_EQ(dump.substr(attrs, 6), "0E0707");
  EXPECT_EQ(dump.size() - attrs, 25u * 161u);
}

TEST_F(ScreenTest, MainScreenLayoutAndColours) {
  DrawMainScreen();

  // Title: columns 12-43 of row 1, white on blue across the whole row.
  EXPECT_EQ(Text(1, 1, 11), std::string(11, ' '));
  EXPECT_EQ(Text(1, 12, 43), "MIRVO 0.95 configuration program");
  EXPECT_EQ(Text(1, 44, 80), std::string(37, ' '));
  for (int x = 1; x <= 80; ++x) ASSERT_EQ(Attr(x, 1), 0x1F) << x;

  // Frame corners, junctions and lines.
  struct Box {
    int x, y;
    uint8_t ch;
  };
  const Box boxes[] = {
      {1, 2, 0xDA},  {32, 2, 0xC2},  {80, 2, 0xBF},  {2, 2, 0xC4},  {79, 2, 0xC4},
      {1, 13, 0xC3}, {32, 13, 0xC1}, {80, 13, 0xB4}, {31, 13, 0xC4}, {33, 13, 0xC4},
      {1, 25, 0xC0}, {80, 25, 0xD9}, {2, 25, 0xC4},  {79, 25, 0xC4}, {32, 25, 0xC4},
  };
  for (const Box& b : boxes) EXPECT_EQ(Char(b.x, b.y), b.ch) << b.x << "," << b.y;
  for (int y = 3; y <= 24; ++y) {
    if (y == 13) continue;  // the divider
    EXPECT_EQ(Char(1, y), 0xB3) << y;
    EXPECT_EQ(Char(80, y), 0xB3) << y;
    EXPECT_EQ(Char(32, y), y <= 12 ? 0xB3 : ' ') << y;
  }
  for (int y = 14; y <= 24; ++y) EXPECT_EQ(Text(y, 2, 79), std::string(78, ' '));

  // Heading and labels.
  EXPECT_EQ(Text(3, 2, 31), " #   size   bits  mode #  use ");
  const char* labels[10] = {"SVGA adapter", "Default mode", "Dithering", "Scaling",
                            "Gamma", "While loading", "", "Change used screen modes",
                            "", "Write configuration"};
  for (int y = 3; y <= 12; ++y) {
    std::string label = labels[y - 3];
    std::string expected = " " + label + std::string(46 - label.size(), ' ');
    if (y == 12) expected.replace(38, 9, "ESC quits");
    EXPECT_EQ(Text(y, 33, 79), expected) << y;
  }
  EXPECT_EQ(Text(12, 71, 79), "ESC quits");

  // The eight hot-key cells are yellow; every other cell below the title
  // is green on black.
  struct Key {
    int x, y;
    char ch;
  };
  const Key keys[] = {{39, 3, 'a'}, {42, 4, 'm'}, {34, 5, 'D'}, {34, 6, 'S'},
                      {34, 7, 'G'}, {34, 8, 'W'}, {41, 10, 'u'}, {40, 12, 'c'}};
  int yellow = 0;
  for (int y = 2; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      if (Attr(x, y) == 0x0E) {
        ++yellow;
      } else {
        ASSERT_EQ(Attr(x, y), 0x02) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(yellow, 8);
  for (const Key& k : keys) {
    EXPECT_EQ(Char(k.x, k.y), k.ch);
    EXPECT_EQ(Attr(k.x, k.y), 0x0E) << k.x << "," << k.y;
  }

  // The next message starts at the message window's bottom line.
  text::PutChar('!');
  EXPECT_EQ(Char(2, 24), '!');
}

TEST_F(ScreenTest, ValuesAreWrittenOverTheOldOnes) {
  DrawMainScreen();
  Config.adapter = AdapterParadise;
  Config.default_mode = 5;
  Config.dithering = 1;
  Config.scaling = 2;
  Config.gamma = 100;
  Config.loading = 1;
  DrawValues();
  EXPECT_EQ(Text(3, 52, 61), "Paradise  ");
  EXPECT_EQ(Text(4, 52, 56), "5    ");
  EXPECT_EQ(Text(5, 52, 57), "random");
  EXPECT_EQ(Text(6, 52, 55), "fill");
  EXPECT_EQ(Text(7, 52, 56), "100  ");
  EXPECT_EQ(Text(8, 52, 66), "show percentage");
  for (int y = 3; y <= 8; ++y) EXPECT_EQ(Attr(52, y), 0x0A) << y;

  // Longer values, then shorter ones over them.
  Config.adapter = AdapterVesa;
  Config.default_mode = 9;
  Config.gamma = 400;
  Config.loading = 1;
  DrawValues();
  EXPECT_EQ(Text(7, 52, 56), "400  ");
  Config.default_mode = 0;
  Config.gamma = 10;
  Config.dithering = 0;
  Config.scaling = 1;
  Config.loading = 0;
  DrawValues();
  EXPECT_EQ(Text(3, 52, 79), "VESA" + std::string(24, ' '));
  EXPECT_EQ(Text(4, 52, 79), "none" + std::string(24, ' '));
  EXPECT_EQ(Text(5, 52, 79), "none" + std::string(24, ' '));
  EXPECT_EQ(Text(6, 52, 79), "fit" + std::string(25, ' '));
  EXPECT_EQ(Text(7, 52, 79), "10" + std::string(26, ' '));
  EXPECT_EQ(Text(8, 52, 79), "be quiet" + std::string(20, ' '));

  // Values outside the lists show no stray name and touch nothing else.
  Config.adapter = 7;
  Config.dithering = -1;
  Config.scaling = 3;
  Config.loading = 300;
  DrawValues();
  EXPECT_EQ(Text(3, 52, 61), "?         ");
  EXPECT_EQ(Text(5, 52, 57), "?     ");
  EXPECT_EQ(Char(80, 5), 0xB3);
}

TEST_F(ScreenTest, ModeRowsShowAvailabilityUseAndHighlight) {
  DrawMainScreen();
  ModeTable[1].mode_number = 0x74;  // available, switched on
  Config.mode_number[1] = 0x74;
  ModeTable[3].mode_number = 0x6C;  // available, switched off
  ModeTable[9].mode_number = 0x118;
  Config.mode_number[9] = 0x118;
  text::TextAttr(0x04);
  DrawModeList(3);

  EXPECT_EQ(Text(4, 2, 31), " 1  640x480  15    $074    Y  ");
  EXPECT_EQ(Text(5, 2, 31), " 2  640x480  16               ");
  EXPECT_EQ(Text(6, 2, 31), " 3  640x480  24    $06C    N  ");
  EXPECT_EQ(Text(12, 2, 31), " 9 1024x768  24    $118    Y  ");
  EXPECT_EQ(Attr(2, 4), 0x0B);
  EXPECT_EQ(Attr(31, 4), 0x0B);
  EXPECT_EQ(Attr(2, 5), 0x03);
  EXPECT_EQ(Attr(2, 6), 0x1B);
  EXPECT_EQ(Attr(31, 6), 0x1B);
  // The caller's colour and the message window's bottom line are back.
  EXPECT_EQ(text::CurrentAttr(), 0x04);
  text::PutChar('!');
  EXPECT_EQ(Char(2, 24), '!');

  // A four-digit mode number stays inside the panel.
  ModeTable[9].mode_number = 0x4118;
  DrawModeList(0);
  EXPECT_EQ(Text(12, 2, 31), " 9 1024x768  24    $4118    Y ");
  EXPECT_EQ(Char(32, 12), 0xB3);
  EXPECT_EQ(Attr(2, 6), 0x0B);  // no highlight any more
}

}  // namespace
