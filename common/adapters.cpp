#include "common/adapters.h"

const AdapterDescription Adapters[AdapterKinds] = {
    {"VESA", ModeSetCall::Vesa, BankCall::Vesa, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    // Bank register: sequencer index 0Eh; the bank number is written with
    // its bit 1 inverted.
    {"Trident", ModeSetCall::Legacy, BankCall::Register, 0x3C4, 0x0E, 1, 0x02,
     {0, 0x74, 0x75, 0x6C, 0x76, 0x77, 0, 0, 0, 0}},
    // Bank register: graphics controller index 09h, in 4 KB units.
    {"Paradise", ModeSetCall::Legacy, BankCall::Register, 0x3CE, 0x09, 16, 0x00,
     {0, 0x62, 0, 0, 0x63, 0, 0, 0, 0, 0}},
};

const AdapterDescription* FindAdapter(int adapter) {
  if (adapter < 0 || adapter >= AdapterKinds) return nullptr;
  return &Adapters[adapter];
}

const char* AdapterName(int adapter) {
  const AdapterDescription* description = FindAdapter(adapter);
  return description != nullptr ? description->name : "?";
}

uint16_t RegisterBankWord(const AdapterDescription& adapter, uint16_t bank) {
  const uint8_t data = static_cast<uint8_t>((bank * adapter.units_per_bank) ^ adapter.bank_xor);
  return static_cast<uint16_t>(adapter.bank_index | data << 8);
}

uint16_t VesaWindowPosition(uint16_t bank, int16_t granularity) {
  if (granularity == 0) granularity = 64;
  // bank x 64 in 16 bits, then a signed 16-bit division (done in 32 bits so
  // that -32768 / -1 wraps instead of overflowing).
  int32_t units = static_cast<int16_t>(static_cast<uint16_t>(bank * 64));
  return static_cast<uint16_t>(units / granularity);
}
