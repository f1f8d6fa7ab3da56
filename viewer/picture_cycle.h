// The picture cycle: each found picture through decoding, finishing and
// drawing; the end of the run.
#pragma once
#include <cstdint>

// Shows one found picture (the name as it is opened). Ends the process with
// status 2 when decoding fails.
void ShowPicture(const char* name);
// Ends the run after the name walk: beep, key, text mode, timing.
void EndRun();
// Sounds the speaker at hz for one to two BIOS ticks.
void Beep(uint16_t hz);
