// The PC's 80 x 25 colour text screen and its console operations: output
// windows that scroll, cursor placement, the text attribute, formatted
// output, line advance on wrap, reading a cell back and hidden cursor.
//
// Each cell holds a code page 437 character and an attribute (background
// in the high four bits, foreground in the low four). Coordinates are
// 1-based: columns 1 to 80, rows 1 to 25. Cursor positions are relative to
// the current window, as on the PC console.
//
// When standard output is a terminal the screen is shown there (alternate
// screen, the PC's 16 colours, box characters as Unicode) each time
// Present() is called and at exit; MIRVO_TEXT_DUMP=file receives the final
// screen as text at exit.
#pragma once
#include <cstdint>
#include <string>

namespace pc::text {

constexpr int Columns = 80;
constexpr int Rows = 25;

struct Cell {
  uint8_t ch;    // code page 437
  uint8_t attr;  // background << 4 | foreground
};

// Sets the 80 x 25 colour text mode: the whole screen blank in attribute
// 07h, the whole screen as the window, the cursor at its top left, line
// advance on wrap on. The first call also starts the terminal display
// (leaving the program with a message on standard error when the terminal
// is smaller than 80 x 25) and the text dump.
void SetTextMode();

// Hides the text cursor (it is never shown on the terminal either).
void HideCursor();

// Makes the rectangle from (left, top) to (right, bottom) the output
// window and puts the cursor at its top left. Invalid rectangles are
// ignored.
void Window(int left, int top, int right, int bottom);

// Cursor position relative to the window; positions outside it are ignored.
void GotoXY(int x, int y);
int WhereX();
int WhereY();

// The attribute that output and cleared cells get.
void TextAttr(uint8_t attr);
uint8_t CurrentAttr();

// Fills the window with blanks in the current attribute; cursor to its top
// left.
void ClearWindow();

// Line advance on wrap. On: writing a window line's last cell moves the
// cursor to the start of the next line, scrolling the window up at its
// bottom. Off: it returns the cursor to the start of the same line and
// nothing scrolls.
void SetLineAdvance(bool on);

// Writes one character at the cursor. '\n' moves down a line in the same
// column (scrolling at the bottom), '\r' to the window's left edge, '\b'
// one column left, '\a' does nothing; every other byte is written as a
// code page 437 character.
void PutChar(char c);
void PutText(const char* text);
// Formatted output through PutChar; returns the number of bytes printed.
int Print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A cell of the screen (absolute position); a blank 07h cell outside it.
Cell ReadCell(int x, int y);
// Rewrites a cell's attribute; its character stays.
void SetCellAttr(int x, int y, uint8_t attr);

// The characters of screen row y (1-25) as 80 code page 437 bytes.
std::string RowText(int y);

// Shows the screen on the terminal if it changed since it was last shown
// (nothing when standard output is not a terminal).
void Present();

// The text dump: 25 lines of the characters in UTF-8, then 25 lines of
// 80 attributes as two upper-case hex digits each.
std::string DumpText();

// The Unicode text of a code page 437 byte, in UTF-8.
const char* Cp437ToUtf8(uint8_t ch);

}  // namespace pc::text
