// The SVGA adapter kinds both programs know, one description each: the name
// shown to the user, the mode number of each mode row, how a mode is set and
// how a 64 KB bank of display memory is made visible at A000h. The
// configuration program offers the mode numbers, the viewer's report prints
// the name and the video output sets modes and selects banks from the same
// entry, so another adapter kind is one more entry here.
#pragma once
#include <cstdint>

#include "common/mode_table.h"

enum AdapterKind : int16_t {
  AdapterVesa = 0,
  AdapterTrident = 1,
  AdapterParadise = 2,
};
constexpr int AdapterKinds = 3;

// How the video BIOS (interrupt 10h) is asked to set a mode.
enum class ModeSetCall : uint8_t {
  Vesa,    // AX=4F02h, BX=mode number
  Legacy,  // AH=00h, AL=mode number: AX holds the mode number itself
};

// How a bank is selected.
enum class BankCall : uint8_t {
  // AX=4F05h, BX=0 (window A), DX=the bank's position in units of the mode
  // row's window granularity (VesaWindowPosition).
  Vesa,
  // One word to an indexed register of the adapter (RegisterBankWord).
  Register,
};

struct AdapterDescription {
  const char* name;
  ModeSetCall mode_set;
  BankCall bank_call;
  // BankCall::Register: the word written to bank_port carries bank_index in
  // its low byte and the data byte (bank * units_per_bank) XOR bank_xor in
  // its high byte; units_per_bank is 64 KB over the adapter's own bank unit.
  uint16_t bank_port;
  uint8_t bank_index;
  uint8_t units_per_bank;
  uint8_t bank_xor;
  // The mode number of each ModeTable row, 0 where the adapter has none. A
  // VESA adapter's numbers are read from its BIOS at run time: all 0 here.
  uint16_t mode_numbers[ModeRows];
};

extern const AdapterDescription Adapters[AdapterKinds];

// The description of an adapter kind, or nullptr when the value is not a kind.
const AdapterDescription* FindAdapter(int adapter);

// The name of an adapter kind, or "?" when the value is not a kind.
const char* AdapterName(int adapter);

// The word a register-banked adapter takes on its bank_port to show 64 KB
// bank `bank` (bank b covers display bytes b * 65536 to b * 65536 + 65535).
uint16_t RegisterBankWord(const AdapterDescription& adapter, uint16_t bank);

// The DX of the VESA window call that shows 64 KB bank `bank`, for a window
// granularity in KB (0 is taken as 64).
uint16_t VesaWindowPosition(uint16_t bank, int16_t granularity);
