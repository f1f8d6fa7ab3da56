#include "config/config_state.h"

#include <cstring>

ConfigRecord Config = {};

uint16_t AdapterModeNumbers[AdapterKinds][ModeRows] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0x74, 0x75, 0x6C, 0x76, 0x77, 0, 0, 0, 0},
    {0, 0x62, 0, 0, 0x63, 0, 0, 0, 0, 0},
};

const char* const DitheringNames[DitheringKinds] = {"none  ", "random"};
const char* const ScalingNames[ScalingKinds] = {"none", "fit ", "fill"};
const char* const LoadingNames[LoadingKinds] = {"be quiet       ", "show percentage",
                                                "display        "};

char ConfigPath[ConfigPathSize] = "mirvo.cfg";

bool VesaPresent = false;

void ResetConfigState() {
  Config = ConfigRecord{};
  for (int i = 0; i < ModeRows; ++i) AdapterModeNumbers[AdapterVesa][i] = 0;
  std::strcpy(ConfigPath, ConfigFileName);
  VesaPresent = false;
  ResetModeTable();
}
