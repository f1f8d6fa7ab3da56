// The emulated PC's settings: what the environment asks of the machine
// (screen, trace, XMS, the VESA BIOS and its mode list). A program's main
// reads them once and boots the machine with them; each device gets its
// part at boot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace pc {

struct VesaModeSpec {
  uint16_t mode;
  uint16_t width;
  uint16_t height;
  uint8_t bits;
  uint16_t granularity;  // KB
  bool info_fails = false;  // 4F01h fails for this mode (a faulty BIOS)
};

namespace internal {
// The default VESA mode list: 100h-107h (8 bits) and 110h-11Bh.
std::vector<VesaModeSpec> DefaultVesaModes();
}  // namespace internal

// The settings with nothing set in the environment, as it starts.
struct MachineSettings {
  Program program = Program::Viewer;
  std::string screen = "auto";  // auto, window, terminal[:PROTOCOL], png:DIR, none
  std::string trace_path;
  long xms_kb = 65536;          // 0: no XMS driver
  bool vesa = true;             // false: no VESA BIOS
  // The BIOS mode list, in order.
  std::vector<VesaModeSpec> vesa_modes = internal::DefaultVesaModes();
  std::string text_dump;
  bool exif_orientation = true;  // MIRVO_EXIF: apply (true) or ignore
  // The terminal picture's protocol asked for (sixel, kitty, iterm,
  // symbols); empty: what the terminal is detected to understand.
  std::string terminal_protocol;
  // What the program says of its memory, not read from the environment
  // (0: not known): how much of display memory, from its start, it draws
  // into at most, and how large its first extended-memory block is at most.
  // That much of each is made present at boot, on a thread of its own,
  // while the program starts.
  uint32_t display_memory_drawn = 0;
  uint32_t first_xms_block = 0;
};

// Reads the settings from the environment, with a warning (under the
// program's name) for each value that cannot be used.
MachineSettings ReadSettingsFromEnvironment(Program program);

}  // namespace pc

namespace pc::internal {

using pc::MachineSettings;
using pc::VesaModeSpec;

// The settings the machine booted with (a programming error before boot).
const MachineSettings& Settings();

// The running program's name for its messages ("mirvo" or "mirvocfg"), as
// booted; "mirvo" before the machine boots.
const char* ProgramName();

// Parses a mode-list file; false and a reason when a line is malformed.
bool ParseVesaModeList(const std::string& text, std::vector<VesaModeSpec>* modes,
                       std::string* why);

}  // namespace pc::internal
