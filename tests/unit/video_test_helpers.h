// Shared by the video tests: one emulated machine per test program with the
// hardware trace in a temporary file, the trace lines written since a mark,
// and the screen the emulated adapter shows.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/monitor.h"
#include "platform/monitor_render.h"
#include "platform/settings.h"
#include "tests/support/fixtures.h"

namespace videotest {

// A directory for this program's run; removed at exit, after the machine
// has shut down (it is made before the machine registers its exit handler).
inline const test::TempDir& RunDir() {
  static test::TempDir dir;
  return dir;
}

// Boots the machine once for this program, with the trace on and the
// given screen output (the first call decides).
inline void BootMachine(const std::string& screen = "none") {
  static bool booted = false;
  if (booted) return;
  booted = true;
  pc::MachineSettings settings;
  settings.trace_path = RunDir() / "trace.txt";
  settings.screen = screen;
  pc::Boot(settings);
}

inline std::string TracePath() { return pc::internal::Settings().trace_path; }

// The VESA BIOS's part of the settings as a test changes it; ApplyVesa()
// hands it to the BIOS, ResetVesa() goes back to what the machine booted
// with.
struct VesaPart {
  bool enabled = true;
  std::vector<pc::VesaModeSpec> modes;
};
inline VesaPart& Vesa() {
  static VesaPart part;
  return part;
}
inline void ApplyVesa() { pc::internal::ConfigureVesaBios(Vesa().enabled, Vesa().modes); }
inline void ResetVesa() {
  Vesa() = {pc::internal::Settings().vesa, pc::internal::Settings().vesa_modes};
  ApplyVesa();
}

// The trace lines written after Mark().
class Trace {
 public:
  void Mark() {
    std::fflush(nullptr);
    std::ifstream in(TracePath(), std::ios::binary | std::ios::ate);
    mark_ = in ? static_cast<long>(in.tellg()) : 0;
  }
  std::vector<std::string> Lines() const {
    std::fflush(nullptr);
    std::ifstream in(TracePath(), std::ios::binary);
    in.seekg(mark_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  long mark_ = 0;
};

struct Screen {
  std::vector<uint8_t> rgb;
  int width = 0;
  int height = 0;
  // Packed 0xRRGGBB of pixel (x, y).
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
};

// Interrupt 10h with AX, BX and DX.
inline void Int10(uint16_t ax, uint16_t bx, uint16_t dx = 0) {
  pc::Regs r;
  r.SetAX(ax);
  r.SetBX(bx);
  r.SetDX(dx);
  pc::Int10(r);
}

inline Screen Capture() {
  Screen s;
  pc::internal::RenderScreen(&s.rgb, &s.width, &s.height);
  return s;
}

}  // namespace videotest
