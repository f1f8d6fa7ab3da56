/*
 * Holds the field ranges, option names and new-record values of mirvo.cfg, and the step that
 * copies a record's rows into the shared ModeTable. Every Valid check goes through InRange with
 * inclusive bounds. BringConfigRecordIntoRange resets fields to the same New values that
 * MakeNewConfigRecord writes, so a repaired field and a fresh one agree.
 */
#include "common/config_rules.h"

#include <cstring>

namespace {

// These values must lie inside the ranges the Valid checks allow, or a repaired record would still
// be out of range.
constexpr int16_t NewDithering = 1;
constexpr int16_t NewScaling = 1;
constexpr int16_t NewLoading = 2;
constexpr int16_t NewGamma = 100;
constexpr int16_t NewGranularity = 64;

// Both bounds are inclusive: ValidGamma accepts 10 and 400, and ValidModeRow accepts rows 0 to 9.
bool InRange(int value, int low, int high) { return value >= low && value <= high; }

}  // namespace

bool ValidAdapter(int adapter) { return InRange(adapter, 0, AdapterKinds - 1); }
bool ValidDithering(int dithering) { return InRange(dithering, 0, DitheringKinds - 1); }
bool ValidScaling(int scaling) { return InRange(scaling, 0, ScalingKinds - 1); }
bool ValidLoading(int loading) { return InRange(loading, 0, LoadingKinds - 1); }
bool ValidGamma(int gamma) { return InRange(gamma, MinGamma, MaxGamma); }
bool ValidModeRow(int row) { return InRange(row, 0, ModeRows - 1); }

const char* const DitheringNames[DitheringKinds] = {"none", "random"};
const char* const ScalingNames[ScalingKinds] = {"none", "fit", "fill"};
const char* const LoadingNames[LoadingKinds] = {"be quiet", "show percentage", "display"};

// count must be the list's length; a negative value, or one of count or more, gives "?" instead of
// reading past the list.
const char* OptionName(const char* const* names, int count, int value) {
  return InRange(value, 0, count - 1) ? names[value] : "?";
}

void MakeNewConfigRecord(ConfigRecord& record, int16_t adapter) {
  std::memcpy(record.signature, ConfigSignature, sizeof record.signature);
  record.adapter = adapter;
  record.dithering = NewDithering;
  record.scaling = NewScaling;
  record.loading = NewLoading;
  record.gamma = NewGamma;
  record.default_mode = 0;
  for (int i = 0; i < ModeRows; ++i) {
    record.mode_number[i] = 0;
    record.granularity[i] = NewGranularity;
  }
}

void BringConfigRecordIntoRange(ConfigRecord& record, int16_t new_adapter) {
  if (!ValidAdapter(record.adapter)) record.adapter = new_adapter;
  if (!ValidDithering(record.dithering)) record.dithering = NewDithering;
  if (!ValidScaling(record.scaling)) record.scaling = NewScaling;
  if (!ValidLoading(record.loading)) record.loading = NewLoading;
  if (!ValidGamma(record.gamma)) record.gamma = NewGamma;
  // Only the row index is checked here; whether that row has a mode number is left to the caller.
  if (!ValidModeRow(record.default_mode)) record.default_mode = 0;
}

void CopyConfigRecordToModeTable(const ConfigRecord& record, const uint16_t* offered) {
  for (int i = 0; i < ModeRows; ++i) {
    const uint16_t number = record.mode_number[i];
    // A nonzero record number always wins; a 0 takes offered[i] when offered is given, e.g. record
    // 0 and offered[2] nonzero gives row 2 the offered number. Granularity is copied as it is,
    // even 0.
    ModeTable[i].mode_number = number == 0 && offered != nullptr ? offered[i] : number;
    ModeTable[i].granularity = record.granularity[i];
  }
}
