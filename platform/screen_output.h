// Where the emulated monitor's picture goes: a PNG file, a window, the
// terminal, or nowhere. The monitor side renders the visible part of display
// memory into 8-bit RGB and hands it to the active output.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

namespace pc {

enum class RefreshReason { ModeSet, BankChange, KeyWait, Exit };

struct Frame {
  const uint8_t* rgb;  // width * 3 bytes a row, top row first
  int width;
  int height;
};

// Where a width x height picture is shown in an area of columns x rows
// units (pixels, or the terminal's cells of unit_w x unit_h pixels): the
// largest rectangle of the picture's shape that fits, in whole units (at
// least one), centred, and the scale it is drawn at.
struct Placement {
  int left, top, width, height;
  double scale;
};
inline Placement FitCentred(int width, int height, int columns, int rows, int unit_w = 1,
                            int unit_h = 1) {
  Placement p;
  p.scale = std::min(static_cast<double>(columns) * unit_w / width,
                     static_cast<double>(rows) * unit_h / height);
  p.width = std::clamp(static_cast<int>(std::lround(width * p.scale / unit_w)), 1, columns);
  p.height = std::clamp(static_cast<int>(std::lround(height * p.scale / unit_h)), 1, rows);
  p.left = (columns - p.width) / 2;
  p.top = (rows - p.height) / 2;
  return p;
}

// Keys typed into an output itself (a window).
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Whether the keyboard should read from here now instead of standard
  // input.
  virtual bool HasKeys() const = 0;
  virtual bool PollKey(int* key) { (void)key; return false; }
  // Blocks until a key arrives; false when none ever will.
  virtual bool WaitKey(int* key) { (void)key; return false; }
};

// The PC speaker's tones on an output. PlaysTone says whether Tone really
// sounds (then the beep lasts its real time). Tone is called for every
// tone; an output that cannot play it may ring a bell instead.
class ToneSink {
 public:
  virtual ~ToneSink() = default;
  virtual bool PlaysTone() const { return false; }
  virtual void Tone(uint16_t hz) { (void)hz; }
  virtual void ToneOff() {}
};

class ScreenOutput {
 public:
  virtual ~ScreenOutput() = default;
  // A graphics picture to show; frame is valid during the call only.
  virtual void Show(const Frame& frame, RefreshReason why) = 0;
  // Whether Show does anything for this reason; the monitor skips
  // rendering the frame when it does not.
  virtual bool Wants(RefreshReason why) const { (void)why; return true; }
  // Whether the output shows drawing as it happens (takes BankChange
  // refreshes at its pace). For such an output the monitor also shows what
  // was drawn after the last bank change, a little later.
  virtual bool ShowsDrawing() const { return false; }
  // Whether showing a picture takes over the program's standard output
  // (the terminal's picture does): a mode set is then shown before the
  // program goes on, so that nothing it prints lands in the picture.
  virtual bool TakesOverStandardOutput() const { return false; }
  // The title of what is shown (a window's title); UTF-8.
  virtual void Title(const std::string& title) { (void)title; }
  // The card has gone back to text mode.
  virtual void TextMode() {}
  // The output's own keyboard and speaker (a window has both); nullptr
  // when it has none. The machine hands them to the keyboard and the
  // speaker when it makes the output.
  virtual KeySource* Keys() { return nullptr; }
  virtual ToneSink* Tones() { return nullptr; }
  // The program ends: release everything, restore what was changed.
  virtual void Close() {}
};

// Factories. Each returns nullptr and sets why (one line, no newline) when
// the output cannot start.
std::unique_ptr<ScreenOutput> MakePngOutput(const std::string& dir, std::string* why);
std::unique_ptr<ScreenOutput> MakeWindowOutput(std::string* why);
// Sets what the window needs in the environment; called on the main thread
// before a window output is made on another.
void PrepareWindowEnvironment();
// protocol: "sixel", "kitty", "iterm" or "symbols" to use that one whatever
// the terminal is detected to be; empty to detect.
std::unique_ptr<ScreenOutput> MakeTerminalOutput(std::string* why,
                                                 const std::string& protocol = "");
std::unique_ptr<ScreenOutput> MakeNoOutput();

}  // namespace pc
