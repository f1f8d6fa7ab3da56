// The configuration program's screen: the mode list and the menu with its
// values in framed panels, the message window below them, the mode
// selection and the console input routines.
#pragma once
#include <cstdint>

// Text attributes of the screen.
constexpr uint8_t AttrBackground = 0x77;  // light grey on light grey
constexpr uint8_t AttrTitle = 0x1F;       // white on blue
constexpr uint8_t AttrFrame = 0x02;       // green on black: frame, labels
constexpr uint8_t AttrHotKey = 0x0E;      // yellow on black
constexpr uint8_t AttrMessage = 0x0A;     // light green: values, messages
constexpr uint8_t AttrInput = 0x0B;       // light cyan: typed text, available rows
constexpr uint8_t AttrHighlight = 0x1B;   // light cyan on blue: highlighted row
constexpr uint8_t AttrUnavailable = 0x03; // cyan: rows without a mode number
constexpr uint8_t AttrFailure = 0x04;     // red: failures

// Key codes as ReadKey delivers them (extended keys after a 0).
constexpr int KeyEnter = 13;
constexpr int KeyEscape = 27;
constexpr int KeyBackspace = 8;
constexpr int ScanUp = 72;
constexpr int ScanDown = 80;
constexpr int ScanLeft = 75;

// Draws the whole screen and opens the message window with the cursor at
// the start of its bottom line.
void DrawMainScreen();

// Redraws the six values of the right panel over the old ones.
void DrawValues();

// A default mode whose row is switched off in the record becomes none (0),
// and the value column shows it at once: the viewer refuses a default mode
// it has no mode number for.
void KeepDefaultModeAvailable();

// Redraws rows 1 to 9 of the mode list; selected is highlighted (0: none).
void DrawModeList(int selected);

// Lets the user move a highlight over the available rows and switch rows
// on and off in the record.
void SelectModes();

// Waits for y or n in either case, prints it in lower case in the current
// attribute, and returns whether it was y.
bool AskYesNo();

// Prints prompt, then reads a line of at most max_length characters with
// echo; a non-empty line replaces text (which must hold max_length + 1
// bytes), an empty one leaves it and prints it. Ends with "\n\r\n".
void PromptText(const char* prompt, int max_length, char* text);

// Shows the screen and waits for a key (pc::ReadKey's codes, or
// pc::EndOfInput).
int WaitKey();

// WaitKey for the dialogues: at end of input the program ends there, as if
// ESC had been pressed in the menu.
int WaitKeyOrQuit();
