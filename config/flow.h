// The configuration program's main routine: start-up, loading or making the
// record, the one-key menu and writing the file.
#pragma once

// Sets up the screen, detects VESA, loads or makes the record and runs the
// menu until ESC (or the end of input). program_path is the program's own
// file path.
void RunConfigProgram(const char* program_path);

// Looks for mirvo.cfg in the current directory, beside the program, then in
// the user's configuration folder; ConfigPath keeps where it was found, or,
// with no file anywhere, where a new one is to be written. Loads it or
// makes a new record, and fills the ModeTable from the record.
void LoadOrCreateConfig(const char* program_path);

// Writes the record to path, reporting the outcome in the message window.
void WriteConfig(const char* path);

// Offers adapter kind's mode numbers in the ModeTable and switches every
// row the adapter has on in the record, with the table's granularity.
void ApplyAdapterModes(int kind);

// Each row's mode number from the record, or the adapter's own where the
// record has none; granularities from the record.
void FillModeTableFromRecord();

// Fields of a loaded record outside their ranges get their new-record
// values; a default mode whose row is switched off becomes none.
void BringRecordIntoRange();

// The menu loop: one key at a time until ESC or the end of input.
void RunMenu();
