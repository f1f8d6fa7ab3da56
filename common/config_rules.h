// The rules both programs apply to the fields of mirvo.cfg: the values each
// field may hold, the names of the option values, the record the
// configuration program makes when there is none, and how a record's rows
// go into the ModeTable.
#pragma once
#include <cstdint>

#include "common/adapters.h"
#include "common/config_record.h"
#include "common/mode_table.h"

constexpr int DitheringKinds = 2;  // 0 none, 1 random
constexpr int ScalingKinds = 3;    // 0 none, 1 fit, 2 fill
constexpr int LoadingKinds = 3;    // 0 be quiet, 1 show percentage, 2 display
constexpr int16_t MinGamma = 10;   // hundredths: 100 is 1.0
constexpr int16_t MaxGamma = 400;

// Whether a value is one the field may hold.
bool ValidAdapter(int adapter);
bool ValidDithering(int dithering);
bool ValidScaling(int scaling);
bool ValidLoading(int loading);
bool ValidGamma(int gamma);
bool ValidModeRow(int row);  // default_mode, or a ModeTable row

// Names of the option values.
extern const char* const DitheringNames[DitheringKinds];
extern const char* const ScalingNames[ScalingKinds];
extern const char* const LoadingNames[LoadingKinds];

// names[value], or "?" for a value outside the list's count names.
const char* OptionName(const char* const* names, int count, int value);

// A new record: the signature, the given adapter kind, random dithering,
// fit scaling, the display while loading, gamma 1.0, no default mode, every
// row off with a granularity of 64 KB.
void MakeNewConfigRecord(ConfigRecord& record, int16_t adapter);

// Each field of a loaded record outside its range gets its new-record value
// (the adapter kind: `new_adapter`).
void BringConfigRecordIntoRange(ConfigRecord& record, int16_t new_adapter);

// Each ModeTable row takes the record's mode number and granularity. Where
// the record has no mode number (0) and `offered` is given, the row takes
// offered[row] instead.
void CopyConfigRecordToModeTable(const ConfigRecord& record, const uint16_t* offered = nullptr);
