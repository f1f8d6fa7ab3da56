// The screen modes both programs know.
#pragma once
#include <array>
#include <cstdint>

struct ModeEntry {
  int32_t width;
  int32_t height;
  int16_t bits;
  uint16_t mode_number;  // 0: the row is not available
  int16_t granularity;   // bank window granularity in KB
};

constexpr int ModeRows = 10;  // row 0 is the empty row

// The program's mode table. Both programs start from the same built-in
// sizes and depths; mode numbers and granularities are filled at run time.
extern std::array<ModeEntry, ModeRows> ModeTable;

// Restores ModeTable to its built-in contents (mode numbers and
// granularities 0).
void ResetModeTable();

// The largest of the table's modes: the one covering the most display
// memory (width times height times bytes a pixel).
const ModeEntry& LargestMode();
uint32_t ModeBytes(const ModeEntry& mode);
