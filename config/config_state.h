// The configuration program's global records: the record being edited, the
// mode numbers the VESA BIOS offers, where the file lives and whether a
// VESA BIOS answered.
#pragma once
#include <cstdint>

#include "common/adapters.h"
#include "common/config_record.h"
#include "common/config_rules.h"
#include "common/mode_table.h"

// The record being edited; written to ConfigPath only on request.
extern ConfigRecord Config;

// Mode number per ModeTable row that the VESA BIOS offers, 0 where it has
// none; filled by reading the VESA mode list.
extern uint16_t VesaModeNumbers[ModeRows];

// The mode numbers adapter kind `kind` offers, per ModeTable row: the fixed
// ones of its description, or VesaModeNumbers for VESA. kind must be a kind.
const uint16_t* OfferedModeNumbers(int kind);

// The configuration file's path: "mirvo.cfg" in the current directory,
// beside the program, or in the user's configuration folder (see
// LoadOrCreateConfig).
extern char ConfigPath[ConfigPathSize];

// Whether a VESA BIOS answered at start-up.
extern bool VesaPresent;

// Puts every global above back to its state at program start (for tests).
void ResetConfigState();
