#include "common/mode_table.h"

namespace {
constexpr ModeEntry BuiltInModes[ModeRows] = {
    {0, 0, 0, 0, 0},         {640, 480, 15, 0, 0},  {640, 480, 16, 0, 0},
    {640, 480, 24, 0, 0},    {800, 600, 15, 0, 0},  {800, 600, 16, 0, 0},
    {800, 600, 24, 0, 0},    {1024, 768, 15, 0, 0}, {1024, 768, 16, 0, 0},
    {1024, 768, 24, 0, 0},
};
}  // namespace

ModeEntry ModeTable[ModeRows] = {
    {0, 0, 0, 0, 0},         {640, 480, 15, 0, 0},  {640, 480, 16, 0, 0},
    {640, 480, 24, 0, 0},    {800, 600, 15, 0, 0},  {800, 600, 16, 0, 0},
    {800, 600, 24, 0, 0},    {1024, 768, 15, 0, 0}, {1024, 768, 16, 0, 0},
    {1024, 768, 24, 0, 0},
};

void ResetModeTable() {
  for (int i = 0; i < ModeRows; ++i) ModeTable[i] = BuiltInModes[i];
}
