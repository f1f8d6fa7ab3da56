#include "config/vesa.h"

#include <cstring>

#include "common/mode_table.h"
#include "config/config_state.h"
#include "config/menu.h"
#include "platform/pc.h"
#include "platform/text_screen.h"

namespace console = pc::text;

uint8_t VesaInfoBlock[VesaBlockSize];

namespace {

constexpr uint16_t VesaOk = 0x004F;
constexpr uint16_t EndOfModeList = 0xFFFF;

uint16_t Word(const uint8_t* block, int offset) {
  return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

}  // namespace

bool DetectVesa() {
  pc::Regs r;
  r.SetAX(0x4F00);
  r.es_di = VesaInfoBlock;
  pc::Int10(r);
  if (r.ax != VesaOk) return false;
  return std::memcmp(VesaInfoBlock, "VESA", 4) == 0;
}

void ReadVesaModes() {
  console::TextAttr(AttrMessage);
  console::PutText("\nReading VESA mode information:\n\r\n");
  console::PutText("\nmode  screen size  Bits\n\r-----------------------\n\r");
  Config.adapter = AdapterVesa;

  const uint16_t* list =
      pc::FarPointer(Word(VesaInfoBlock, 16), Word(VesaInfoBlock, 14));
  // The information on one mode. It is cleared before every call, so a
  // call that fails shows zeros, never the previous mode's values.
  static uint8_t mode_info[VesaBlockSize];
  for (; list != nullptr && *list != EndOfModeList; ++list) {
    const uint16_t mode = *list;
    console::TextAttr(AttrFrame);
    std::memset(mode_info, 0, sizeof mode_info);
    pc::Regs r;
    r.SetAX(0x4F01);
    r.SetCX(mode);
    r.es_di = mode_info;
    pc::Int10(r);
    const bool answered = r.ax == VesaOk;

    const int16_t granularity = static_cast<int16_t>(Word(mode_info, 4));
    const int16_t width = static_cast<int16_t>(Word(mode_info, 18));
    const int16_t height = static_cast<int16_t>(Word(mode_info, 20));
    int bits = mode_info[25];
    console::Print("$%3X:  %4dx%-4d    %2d ", mode, width, height, bits);
    // Only a mode reported with 16 bits may really be a 15-bit one: the
    // user decides, once, at the first row of its resolution.
    bool ask = bits == 16;

    // Row 0 is the empty row that stands for no mode: a mode reported as
    // 0 x 0 is asked about like any other but is no screen mode, so it is
    // never recorded there. A mode whose information call failed matches
    // nothing.
    bool added = false;
    for (int i = 0; answered && i < ModeRows; ++i) {
      ModeEntry& row = ModeTable[i];
      if (static_cast<int32_t>(width) != row.width || static_cast<int32_t>(height) != row.height) {
        continue;
      }
      if (ask) {
        console::PutText(" REALLY 16 bit mode (or 15) [y/n]? ");
        console::TextAttr(AttrMessage);
        bits = AskYesNo() ? 16 : 15;
        ask = false;
      }
      if (i != 0 && bits == row.bits) {
        row.mode_number = mode;
        row.granularity = granularity;
        Config.mode_number[i] = mode;
        Config.granularity[i] = granularity;
        VesaModeNumbers[i] = mode;
        added = true;
      }
    }
    if (added) {
      console::TextAttr(AttrInput);
      console::PutText("  Added\n\r");
    } else {
      console::TextAttr(AttrFailure);
      console::PutText("  Unsupported\n\r");
    }
  }
  console::PutText("\n");
}
