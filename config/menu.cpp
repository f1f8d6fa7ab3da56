/*
 * Draws the configuration screen and runs its dialogues. The frame is built as one string per
 * screen row, and the record's values and the mode list are then written over it at fixed cells.
 * Every drawing routine switches to the whole-screen window to place its text, then calls
 * OpenMessageWindow, so later messages scroll inside the lower frame. DrawValues and DrawModeList
 * also give back the caller's attribute. All dialogue input goes through WaitKeyOrQuit, which
 * delivers an extended key as 0 followed by its scan code.
 */
#include "config/menu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/adapters.h"
#include "common/mode_table.h"
#include "config/config_state.h"
#include "platform/pc.h"
#include "platform/text_screen.h"

namespace {

namespace console = pc::text;

// Code page 437 single-line box characters.
constexpr char BoxTopLeft = '\xDA';
constexpr char BoxHorizontal = '\xC4';
constexpr char BoxDownT = '\xC2';
constexpr char BoxTopRight = '\xBF';
constexpr char BoxVertical = '\xB3';
constexpr char BoxLeftT = '\xC3';
constexpr char BoxUpT = '\xC1';
constexpr char BoxRightT = '\xB4';
constexpr char BoxBottomLeft = '\xC0';
constexpr char BoxBottomRight = '\xD9';

constexpr int DividerColumn = 32;  // between the mode list and the menu
// Column where DrawValues writes each value, on the label rows 3 to 8.
constexpr int ValueColumn = 52;
// Columns 2 to 31: between the left frame at column 1 and the divider at column 32.
constexpr int ModeRowWidth = 30;

// The message window: columns 2 to 79 of rows 14 to 24.
constexpr int MessageLeft = 2, MessageTop = 14, MessageRight = 79, MessageBottom = 24;

// Screen column and row of one label cell recoloured with AttrHotKey; for example {39, 3} is the
// "a" of " SVGA adapter", which starts at column 33.
struct HotKey {
  int x, y;
};
constexpr HotKey HotKeys[] = {{39, 3}, {42, 4}, {34, 5}, {34, 6},
                              {34, 7}, {34, 8}, {41, 10}, {40, 12}};

// The right panel's text (columns 33 to 79) for screen rows 3 to 12.
const char* const MenuLabels[10] = {
    " SVGA adapter", " Default mode", " Dithering", " Scaling", " Gamma",
    " While loading", "", " Change used screen modes", "", " Write configuration",
};

// A frame line: left, fill and right characters, with a junction at the
// divider column when mid is not 0.
std::string FrameLine(char left, char fill, char mid, char right) {
  // Index 0 is screen column 1, so the junction at index DividerColumn - 1 lands on column 32.
  std::string line(80, fill);
  line[0] = left;
  if (mid != 0) line[DividerColumn - 1] = mid;
  line[79] = right;
  return line;
}

// Rows 3 to 12: the mode panel (heading or blanks) and the menu panel.
std::string PanelLine(int row) {
  std::string line(80, ' ');
  line[0] = BoxVertical;
  line[DividerColumn - 1] = BoxVertical;
  line[79] = BoxVertical;
  if (row == 3) line.replace(1, ModeRowWidth, " #   size   bits  mode #  use ");
  // row - 3 indexes MenuLabels, so row must lie in 3 to 12; each label begins at column 33.
  const char* label = MenuLabels[row - 3];
  line.replace(DividerColumn, std::strlen(label), label);
  // Columns 71 to 79, ending beside the right frame.
  if (row == 12) line.replace(70, 9, "ESC quits");
  return line;
}

void OpenMessageWindow() {
  console::Window(MessageLeft, MessageTop, MessageRight, MessageBottom);
  // Row 11 of the 11-row window (24 - 14 + 1) is its bottom line, so messages scroll up from
  // there.
  console::GotoXY(1, MessageBottom - MessageTop + 1);
}

// Writes a value's name from a list, or "?" padded to the names' width for
// a value the list has not got.
void PutName(const char* const* names, int count, int value) {
  // Padded to the list's longest name, so a new value written over an old
  // one covers it.
  size_t width = 0;
  for (int i = 0; i < count; ++i) width = std::max(width, std::strlen(names[i]));
  console::Print("%-*s", static_cast<int>(width), OptionName(names, count, value));
}

// The next available row after (step 1) or before (step -1) row, wrapping
// within 1 to 9. There must be at least one available row.
int NextAvailableRow(int row, int step) {
  // Example: from row 9 with step 1, row 10 wraps to 1; if row 1 has no mode number, the loop goes
  // on to row 2.
  do {
    row += step;
    if (row > ModeRows - 1) row = 1;
    if (row < 1) row = ModeRows - 1;
  } while (ModeTable[row].mode_number == 0);
  return row;
}

}  // namespace

void DrawMainScreen() {
  console::Window(1, 1, console::Columns, console::Rows);
  console::TextAttr(AttrBackground);
  console::ClearWindow();
  console::SetLineAdvance(false);

  console::TextAttr(AttrTitle);
  // Padded to 80 so the title attribute fills all of row 1.
  std::string title = std::string(11, ' ') + "MIRVO 0.95 configuration program";
  title.resize(80, ' ');
  console::PutText(title.c_str());
  console::PutChar('\n');

  console::TextAttr(AttrFrame);
  // lines[k] is screen row k + 2: the top frame is row 2, the panels rows 3 to 12, the junction
  // line row 13, the message sides rows 14 to 24 and the bottom row 25.
  std::string lines[24];
  lines[0] = FrameLine(BoxTopLeft, BoxHorizontal, BoxDownT, BoxTopRight);
  for (int row = 3; row <= 12; ++row) lines[row - 2] = PanelLine(row);
  lines[11] = FrameLine(BoxLeftT, BoxHorizontal, BoxUpT, BoxRightT);
  for (int row = 14; row <= 24; ++row) lines[row - 2] = FrameLine(BoxVertical, ' ', 0, BoxVertical);
  lines[23] = FrameLine(BoxBottomLeft, BoxHorizontal, 0, BoxBottomRight);
  for (int i = 0; i < 24; ++i) {
    console::PutText(lines[i].c_str());
    // No newline after row 25, so the screen does not scroll.
    if (i < 23) console::PutChar('\n');
  }

  // Line advance comes back on before the hot-key cells and the message window are used.
  console::SetLineAdvance(true);
  for (const HotKey& k : HotKeys) console::SetCellAttr(k.x, k.y, AttrHotKey);
  OpenMessageWindow();
}

void DrawValues() {
  // Restored at the end so the caller's text goes on in its own colour.
  uint8_t saved = console::CurrentAttr();
  console::Window(1, 1, console::Columns, console::Rows);
  console::TextAttr(AttrMessage);

  console::GotoXY(ValueColumn, 3);
  console::Print("%-10.10s", AdapterName(Config.adapter));
  console::GotoXY(ValueColumn, 4);
  if (Config.default_mode == 0) {
    console::PutText("none");
  } else {
    // Trailing spaces blank the digits of a longer earlier value, such as 5 written over "none" or
    // 12.
    console::Print("%d   ", Config.default_mode);
  }
  console::GotoXY(ValueColumn, 5);
  PutName(DitheringNames, DitheringKinds, Config.dithering);
  console::GotoXY(ValueColumn, 6);
  PutName(ScalingNames, ScalingKinds, Config.scaling);
  console::GotoXY(ValueColumn, 7);
  console::Print("%d  ", Config.gamma);
  console::GotoXY(ValueColumn, 8);
  PutName(LoadingNames, LoadingKinds, Config.loading);

  OpenMessageWindow();
  console::TextAttr(saved);
}

void DrawModeList(int selected) {
  uint8_t saved = console::CurrentAttr();
  console::Window(1, 1, console::Columns, console::Rows);
  // Row i goes on screen row i + 3, beneath the heading on row 3.
  for (int i = 1; i < ModeRows; ++i) {
    const ModeEntry& m = ModeTable[i];
    char row[64];
    // A row without a mode number shows no mode number and no use flag, and cannot be highlighted.
    if (m.mode_number == 0) {
      console::TextAttr(AttrUnavailable);
      std::snprintf(row, sizeof row, " %d %4ldx%3ld  %2d               ", i,
                    static_cast<long>(m.width), static_cast<long>(m.height), m.bits);
    } else {
      console::TextAttr(i == selected ? AttrHighlight : AttrInput);
      std::snprintf(row, sizeof row, " %d %4ldx%3ld  %2d    $%03X    %c  ", i,
                    static_cast<long>(m.width), static_cast<long>(m.height), m.bits,
                    m.mode_number, Config.mode_number[i] != 0 ? 'Y' : 'N');
    }
    // A four-digit mode number would reach into the frame: keep the row
    // inside its panel.
    row[ModeRowWidth] = '\0';
    console::GotoXY(2, i + 3);
    console::PutText(row);
  }
  OpenMessageWindow();
  console::TextAttr(saved);
}

void KeepDefaultModeAvailable() {
  const int row = Config.default_mode;
  // Nothing to do when there is no default mode, when it is out of range, or when its row is still
  // on.
  if (row <= 0 || row >= ModeRows || Config.mode_number[row] != 0) return;
  Config.default_mode = 0;
  DrawValues();
}

int WaitKey() {
  console::Present();
  return pc::ReadKey();
}

int WaitKeyOrQuit() {
  int key = WaitKey();
  // Ends at once, without writing the record.
  if (key == pc::EndOfInput) std::exit(0);
  return key;
}

void SelectModes() {
  int row = 1;
  while (row < ModeRows && ModeTable[row].mode_number == 0) ++row;
  if (row == ModeRows) {
    console::TextAttr(AttrFailure);
    console::PutText("No available modes!\n\r\n");
    return;
  }
  DrawModeList(row);
  console::TextAttr(AttrMessage);
  console::PutText("Select with arrow keys, space toggles, enter to accept\n\r\n");
  for (;;) {
    int key = WaitKeyOrQuit();
    // The offset keeps scan codes apart from characters: ScanUp is 72, the same as 'H', so without
    // it H would move the highlight.
    if (key == 0) key = 256 + WaitKeyOrQuit();
    if (key == KeyEnter) break;
    if (key == ' ') {
      // Switches the row between off (0) and the mode number the table offers.
      Config.mode_number[row] = Config.mode_number[row] != 0 ? 0 : ModeTable[row].mode_number;
      KeepDefaultModeAvailable();
    } else if (key == 256 + ScanDown || key == '2') {
      row = NextAvailableRow(row, 1);
    } else if (key == 256 + ScanUp || key == '8') {
      row = NextAvailableRow(row, -1);
    } else {
      // Other keys change nothing, so nothing is redrawn.
      continue;
    }
    DrawModeList(row);
  }
  // Selected 0 removes the highlight when the list is left.
  DrawModeList(0);
}

bool AskYesNo() {
  for (;;) {
    int key = WaitKeyOrQuit();
    if (key == 0) {
      WaitKeyOrQuit();  // the second half of an extended key
      continue;
    }
    if (key == 'y' || key == 'Y') {
      console::PutChar('y');
      return true;
    }
    if (key == 'n' || key == 'N') {
      console::PutChar('n');
      return false;
    }
  }
}

void PromptText(const char* prompt, int max_length, char* text) {
  console::TextAttr(AttrMessage);
  console::PutText(prompt);
  console::TextAttr(AttrInput);
  std::string line;
  for (;;) {
    int key = WaitKeyOrQuit();
    bool erase = key == KeyBackspace;
    // Of the extended keys only Left arrow erases; the rest leave key 0, which fails the printable
    // test below and is ignored.
    if (key == 0) erase = WaitKeyOrQuit() == ScanLeft;
    if (key == KeyEnter) break;
    if (erase) {
      if (!line.empty()) {
        line.pop_back();
        // Back, blank, back: wipes the echoed character.
        console::PutText("\b \b");
      }
    } else if (key >= ' ' && key != 127 && key <= 255 &&
               static_cast<int>(line.size()) < max_length) {
      line += static_cast<char>(key);
      console::PutChar(static_cast<char>(key));
    }
  }
  if (line.empty()) {
    // The old text is echoed, so the line shows the value that was kept.
    console::PutText(text);
  } else {
    // Copies the line and adds its terminator, which needs max_length + 1 bytes in text.
    std::memcpy(text, line.data(), line.size());
    text[line.size()] = '\0';
  }
  console::PutText("\n\r\n");
}
