// The picture cycle: each found picture through decoding, finishing and
// drawing; the end of the run.
#pragma once
#include <cstdint>

// Shows one found picture (the name as it is opened), the place-th of count
// pictures in the walk (count 0: not known). Ends the process with status 2
// when decoding fails.
void ShowPicture(const char* name, int32_t place = 0, int32_t count = 0);
// Ends the run after the name walk: beep, key, text mode, timing.
void EndRun();
// Sounds the speaker at hz for one to two BIOS ticks.
void Beep(uint16_t hz);
