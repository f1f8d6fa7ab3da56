// The emulated video BIOS of the SVGA card: int 10h, its legacy mode
// functions and the VESA BIOS (4F00h-4F05h) with its own memory area, where
// the information blocks' far pointers point. It drives the card through
// the card's mode set and bank primitive.
#include <cstdio>
#include <cstring>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/settings.h"
#include "platform/svga_card.h"

namespace pc {
namespace {

constexpr uint16_t VesaOk = 0x004F;
constexpr uint16_t VesaFailed = 0x014F;

// The BIOS's own memory area, where the far pointers of the information
// blocks point: the OEM name first, then the mode list.
constexpr uint16_t BiosSegment = 0xC000;
constexpr uint16_t OemNameOffset = 0x0000;
constexpr uint16_t ModeListOffset = 0x0040;
constexpr size_t BiosWords = 0x8000;  // one 64 KB segment
uint16_t bios_area[BiosWords];

constexpr char OemName[] = "mirvo emulated SVGA";
static_assert(sizeof(OemName) <= ModeListOffset - OemNameOffset);

// Whether the BIOS answers at all, and its mode list, as configured at boot.
bool vesa_enabled = true;
std::vector<internal::VesaModeSpec> vesa_modes;

// The first entry of the VESA list with this number (the first one wins).
const internal::VesaModeSpec* FindVesaMode(uint16_t number) {
  for (const internal::VesaModeSpec& m : vesa_modes) {
    if (m.mode == number) return &m;
  }
  return nullptr;
}

// The direct-colour modes the card can show; the 4- and 8-bit modes of the
// list are reported but cannot be set.
bool VesaModeSupported(const internal::VesaModeSpec& m) {
  if (m.bits != 15 && m.bits != 16 && m.bits != 24) return false;
  return m.width > 0 && m.height > 0 &&
         static_cast<uint64_t>(m.width) * m.height * card::BytesPerPixel(m.bits) <= card::MemorySize;
}

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The words of the BIOS area written so far; the rest are still zero.
size_t bios_words_used = 0;

// Writes the mode list (and the OEM name) into the BIOS area. Only what an
// earlier list wrote is cleared: the area is mostly never touched.
void PublishBiosArea() {
  std::memset(bios_area, 0, bios_words_used * sizeof bios_area[0]);
  std::memcpy(reinterpret_cast<uint8_t*>(bios_area) + OemNameOffset, OemName, sizeof OemName);
  const auto& modes = vesa_modes;
  size_t first = ModeListOffset / 2;
  size_t room = BiosWords - first - 1;  // keep one word for the end mark
  size_t n = modes.size() < room ? modes.size() : room;
  for (size_t i = 0; i < n; ++i) bios_area[first + i] = modes[i].mode;
  bios_area[first + n] = 0xFFFF;
  bios_words_used = first + n + 1;
}

// 4F00h: controller information (VBE 1.2 layout, 256 bytes).
void ControllerInfo(Regs& r) {
  if (r.es_di == nullptr) {
    r.ax = VesaFailed;
    return;
  }
  PublishBiosArea();
  uint8_t* b = static_cast<uint8_t*>(r.es_di);
  std::memset(b, 0, 256);
  std::memcpy(b, "VESA", 4);
  Put16(b + 4, 0x0102);           // version 1.2
  Put16(b + 6, OemNameOffset);    // OEM name
  Put16(b + 8, BiosSegment);
  Put16(b + 14, ModeListOffset);  // mode list
  Put16(b + 16, BiosSegment);
  Put16(b + 18, static_cast<uint16_t>(card::MemorySize / card::WindowSize));  // 64 KB blocks
  r.ax = VesaOk;
}

// 4F01h: mode information at the standard offsets.
void ModeInfo(Regs& r) {
  const internal::VesaModeSpec* m = FindVesaMode(r.cx);
  if (m == nullptr || m->info_fails || r.es_di == nullptr) {
    r.ax = VesaFailed;
    return;
  }
  uint8_t* b = static_cast<uint8_t*>(r.es_di);
  std::memset(b, 0, 256);
  bool direct = m->bits == 15 || m->bits == 16 || m->bits == 24;
  uint16_t attributes = 0x001A;  // extended information, colour, graphics
  if (VesaModeSupported(*m)) attributes |= 0x0001;
  uint32_t line = m->bits == 4 ? m->width / 8u : m->width * ((m->bits + 7u) / 8u);
  Put16(b + 0, attributes);
  b[2] = 0x07;  // window A: present, readable, writable
  b[3] = 0x00;  // no window B
  Put16(b + 4, m->granularity);
  Put16(b + 6, 64);  // window size in KB
  Put16(b + 8, 0xA000);
  Put16(b + 10, 0x0000);
  Put16(b + 16, static_cast<uint16_t>(line));
  Put16(b + 18, m->width);
  Put16(b + 20, m->height);
  b[22] = 8;   // character cell
  b[23] = 16;
  b[24] = m->bits == 4 ? 4 : 1;  // planes
  b[25] = m->bits;
  b[26] = 1;   // banks
  b[27] = direct ? 0x06 : (m->bits == 4 ? 0x03 : 0x04);  // direct, planar, packed
  b[28] = 0;
  uint64_t frame = static_cast<uint64_t>(line) * m->height;
  uint64_t pages = frame == 0 ? 0 : card::MemorySize / frame;
  b[29] = static_cast<uint8_t>(pages == 0 ? 0 : (pages - 1 > 255 ? 255 : pages - 1));
  b[30] = 1;
  static const uint8_t masks[3][8] = {
      {5, 10, 5, 5, 5, 0, 1, 15},  // 15 bits: x:5:5:5
      {5, 11, 6, 5, 5, 0, 0, 0},   // 16 bits: 5:6:5
      {8, 16, 8, 8, 8, 0, 0, 0},   // 24 bits: 8:8:8
  };
  if (direct) std::memcpy(b + 31, masks[m->bits == 15 ? 0 : m->bits == 16 ? 1 : 2], 8);
  r.ax = VesaOk;
}

// 4F02h: set mode. Bit 15 keeps display memory; a linear frame buffer
// (bit 14) is not offered; numbers below 100h are the standard modes.
void SetVesaMode(Regs& r) {
  bool keep = (r.bx & 0x8000) != 0;
  uint16_t number = r.bx & 0x7FFF;
  if (const internal::VesaModeSpec* m = FindVesaMode(number); m != nullptr) {
    if (!VesaModeSupported(*m)) {
      r.ax = VesaFailed;
      return;
    }
    uint16_t gran = m->granularity != 0 ? m->granularity : card::DefaultGranularity;
    card::EnterMode(card::VideoMode{true, number, m->width, m->height, m->bits, gran}, keep);
    r.ax = VesaOk;
    return;
  }
  if (number < 0x100 && card::LegacyModeSet(static_cast<uint8_t>(number | (keep ? 0x80 : 0)))) {
    r.ax = VesaOk;
    return;
  }
  r.ax = VesaFailed;
}

// 4F05h: window control, window A only; positions in granularity units.
void WindowControl(Regs& r) {
  uint8_t bh = static_cast<uint8_t>(r.bx >> 8);
  uint8_t bl = static_cast<uint8_t>(r.bx);
  uint32_t unit = card::Mode().granularity * 1024u;
  if (bl != 0 || bh > 1) {
    r.ax = VesaFailed;
    return;
  }
  if (bh == 0) {
    card::SetBankBase(static_cast<uint64_t>(r.dx) * unit);
  } else {
    r.dx = static_cast<uint16_t>(card::BankBase() / unit);
  }
  r.ax = VesaOk;
}

void TraceInt10(const Regs& r) {
  if (!internal::TraceOn()) return;  // (every bank change comes here)
  char line[64];
  int n = std::snprintf(line, sizeof line, "int10");
  const struct {
    uint8_t bit;
    const char* name;
    uint16_t value;
  } regs[] = {{RegAX, "AX", r.ax}, {RegBX, "BX", r.bx}, {RegCX, "CX", r.cx}, {RegDX, "DX", r.dx}};
  for (const auto& reg : regs) {
    if (r.set & reg.bit) {
      n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %s=%04X", reg.name,
                         reg.value);
    }
  }
  Trace("%s", line);
}

}  // namespace

void Int10(Regs& r) {
  TraceInt10(r);
  uint8_t ah = static_cast<uint8_t>(r.ax >> 8);
  if (ah == 0x00) {
    card::LegacyModeSet(static_cast<uint8_t>(r.ax));
    return;
  }
  if (ah != 0x4F || !vesa_enabled) return;  // not answered
  switch (r.ax & 0xFF) {
    case 0x00: ControllerInfo(r); break;
    case 0x01: ModeInfo(r); break;
    case 0x02: SetVesaMode(r); break;
    case 0x05: WindowControl(r); break;
    default: r.ax = VesaFailed; break;
  }
}

const uint16_t* FarPointer(uint16_t segment, uint16_t offset) {
  if (segment != BiosSegment || (offset & 1) != 0) return nullptr;
  return bios_area + offset / 2;
}

void internal::ConfigureVesaBios(bool enabled, std::vector<VesaModeSpec> modes) {
  vesa_enabled = enabled;
  vesa_modes = std::move(modes);
}

}  // namespace pc
