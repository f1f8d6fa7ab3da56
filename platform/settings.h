// The emulated PC's settings: what the environment asks of the machine
// (screen, trace, XMS, the VESA BIOS and its mode list), read at boot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace pc::internal {

struct VesaModeSpec {
  uint16_t mode;
  uint16_t width;
  uint16_t height;
  uint8_t bits;
  uint16_t granularity;  // KB
  bool info_fails = false;  // 4F01h fails for this mode (a faulty BIOS)
};

struct MachineSettings {
  Program program = Program::Viewer;
  std::string screen = "auto";  // auto, window, terminal[:PROTOCOL], png:DIR, none
  std::string trace_path;
  long xms_kb = 65536;          // 0: no XMS driver
  bool vesa = true;             // false: no VESA BIOS
  std::vector<VesaModeSpec> vesa_modes;  // the BIOS mode list, in order
  std::string text_dump;
  bool exif_orientation = true;  // MIRVO_EXIF: apply (true) or ignore
  // The terminal picture's protocol asked for (sixel, kitty, iterm,
  // symbols); empty: what the terminal is detected to understand.
  std::string terminal_protocol;
};

// The machine's settings (boots a viewer machine if nothing booted yet).
const MachineSettings& Settings();
// Reads the settings from the environment (done at boot), with a warning
// for each value that cannot be used.
void ReadSettings(Program program);

// The running program's name for its messages ("mirvo" or "mirvocfg"), as
// booted; "mirvo" before the machine boots.
const char* ProgramName();

// The default VESA mode list: 100h-107h (8 bits) and 110h-11Bh.
std::vector<VesaModeSpec> DefaultVesaModes();

// Parses a mode-list file; false and a reason when a line is malformed.
bool ParseVesaModeList(const std::string& text, std::vector<VesaModeSpec>* modes,
                       std::string* why);

}  // namespace pc::internal
