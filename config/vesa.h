// Asking the VESA BIOS which of the ModeTable's modes the adapter has.
#pragma once
#include <cstdint>

constexpr int VesaBlockSize = 256;

// The controller information, filled once by DetectVesa and kept for the
// run: the mode list pointer is taken from it.
extern uint8_t VesaInfoBlock[VesaBlockSize];

// Whether a VESA BIOS answers function 4F00h with the "VESA" signature.
bool DetectVesa();

// Walks the VESA mode list, printing a line for each mode in the current
// console window, and records the mode number and window granularity of
// every ModeTable row a mode matches (in the ModeTable, the record and
// VesaModeNumbers). Sets the record's adapter to VESA.
// Call only after DetectVesa returned true.
void ReadVesaModes();
