/*
 * Defines the configuration program's global records and puts them back to their start values.
 */
#include "config/config_state.h"

#include <cstring>

ConfigRecord Config = {};

uint16_t VesaModeNumbers[ModeRows] = {};

const uint16_t* OfferedModeNumbers(int kind) {
  // For VESA the live VesaModeNumbers array is returned, so whatever fills it later is what gets
  // offered.
  return kind == AdapterVesa ? VesaModeNumbers : Adapters[kind].mode_numbers;
}

char ConfigPath[ConfigPathSize] = "mirvo.cfg";

bool VesaPresent = false;

void ResetConfigState() {
  Config = ConfigRecord{};
  for (int i = 0; i < ModeRows; ++i) VesaModeNumbers[i] = 0;
  std::strcpy(ConfigPath, ConfigFileName);
  VesaPresent = false;
  // ModeTable is reset as well, because ApplyAdapterModes and FillModeTableFromRecord write into
  // it.
  ResetModeTable();
}
