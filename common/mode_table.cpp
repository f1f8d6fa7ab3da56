/*
 * Keeps the global ModeTable, seeded from a constant list of built-in sizes and depths, and
 * measures each mode by the display memory it needs.
 */
#include "common/mode_table.h"

namespace {
// The built-in rows: sizes and depths, mode numbers and granularities 0.
constexpr std::array<ModeEntry, ModeRows> BuiltInModes = {{
    {0, 0, 0, 0, 0},         {640, 480, 15, 0, 0},  {640, 480, 16, 0, 0},
    {640, 480, 24, 0, 0},    {800, 600, 15, 0, 0},  {800, 600, 16, 0, 0},
    {800, 600, 24, 0, 0},    {1024, 768, 15, 0, 0}, {1024, 768, 16, 0, 0},
    {1024, 768, 24, 0, 0},
}};
}  // namespace

std::array<ModeEntry, ModeRows> ModeTable = BuiltInModes;

void ResetModeTable() { ModeTable = BuiltInModes; }

uint32_t ModeBytes(const ModeEntry& mode) {
  // 15- and 16-bit modes take 2 bytes a pixel and 24-bit modes take 3, so 1024 x 768 x 3 gives
  // 2359296 bytes.
  return static_cast<uint32_t>(mode.width) * static_cast<uint32_t>(mode.height) *
         (mode.bits == 24 ? 3u : 2u);
}

const ModeEntry& LargestMode() {
  // The built-in rows are searched, not ModeTable, so rows being switched on or off never changes
  // the result; among equal sizes the first wins, since only a larger one replaces it.
  const ModeEntry* largest = &BuiltInModes[0];
  for (const ModeEntry& m : BuiltInModes) {
    if (ModeBytes(m) > ModeBytes(*largest)) largest = &m;
  }
  return *largest;
}
