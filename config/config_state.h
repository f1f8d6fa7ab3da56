// The configuration program's global records: the record being edited, the
// mode numbers each adapter kind offers, the option names, where the file
// lives and whether a VESA BIOS answered.
#pragma once
#include <cstdint>

#include "common/config_record.h"
#include "common/mode_table.h"

// The record being edited; written to ConfigPath only on request.
extern ConfigRecord Config;

// Mode number per adapter kind and ModeTable row, 0 where the adapter has
// none. The VESA line is filled by reading the VESA mode list.
extern uint16_t AdapterModeNumbers[AdapterKinds][ModeRows];

// Names of the option values. The names of one list have the same width,
// so a new value written over an old one covers it.
constexpr int DitheringKinds = 2;
constexpr int ScalingKinds = 3;
constexpr int LoadingKinds = 3;
extern const char* const DitheringNames[DitheringKinds];
extern const char* const ScalingNames[ScalingKinds];
extern const char* const LoadingNames[LoadingKinds];

// The configuration file's path: "mirvo.cfg" in the current directory,
// beside the program, or in the user's configuration folder (see
// LoadOrCreateConfig).
extern char ConfigPath[ConfigPathSize];

// Whether a VESA BIOS answered at start-up.
extern bool VesaPresent;

// Puts every global above back to its state at program start (for tests).
void ResetConfigState();
