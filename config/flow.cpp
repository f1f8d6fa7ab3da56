/*
 * Drives the configuration program from start to exit: it sets up the text screen, detects VESA,
 * loads or creates the record, then loops on keys. The global Config is the one record every key
 * edits. ApplyAdapterModes and FillModeTableFromRecord keep ModeTable matching it, and the screen
 * is redrawn after each change. LoadOrCreateConfig must run after DetectVesa has set VesaPresent,
 * since both the new-record adapter and the VESA mode read depend on it. Nothing reaches disk
 * until the C key writes the record.
 */
#include "config/flow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/config_location.h"
#include "common/config_record.h"
#include "common/config_rules.h"
#include "common/mode_table.h"
#include "config/config_state.h"
#include "config/menu.h"
#include "config/vesa.h"
#include "platform/pc.h"
#include "platform/text_screen.h"

namespace console = pc::text;

namespace {

// Without a VESA BIOS, a new or repaired record falls back to Trident.
int16_t NewAdapter() { return VesaPresent ? AdapterVesa : AdapterTrident; }

void NextAdapter() {
  // Kinds cycle 0, 1, 2, 0, and VESA becomes Trident when no VESA BIOS answered: from Paradise (2)
  // the next value is 0, which turns into 1.
  Config.adapter = static_cast<int16_t>((Config.adapter + 1) % AdapterKinds);
  if (Config.adapter == AdapterVesa && !VesaPresent) Config.adapter = AdapterTrident;
  // Changing the kind replaces every row's mode number with the numbers the new kind offers, in
  // both the table and the record.
  ApplyAdapterModes(Config.adapter);
  DrawValues();
  KeepDefaultModeAvailable();
  DrawModeList(0);
  if (VesaPresent && Config.adapter == AdapterVesa) {
    console::TextAttr(AttrMessage);
    console::PutText("Read VESA mode information [y/n]? ");
    console::TextAttr(AttrInput);
    bool yes = AskYesNo();
    console::PutText("\n\r\n");
    // The mode list is drawn once before the question and again after it, whatever the answer.
    if (yes) ReadVesaModes();
    DrawModeList(0);
  }
}

// Steps through "none" and the rows that are switched on, in order.
void NextDefaultMode() {
  int mode = Config.default_mode;
  // Row 0 means no default and always stops the loop, so it ends even when every row is off; e.g.
  // from row 3, with rows 4 to 6 off and row 7 on, it lands on 7, and from row 9 it wraps to 0.
  do {
    mode = (mode + 1) % ModeRows;
  } while (mode != 0 && Config.mode_number[mode] == 0);
  Config.default_mode = static_cast<int16_t>(mode);
  DrawValues();
}

void EnterGamma() {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d", Config.gamma);
  PromptText("New gamma (10-400, 100=1.0):", 3, buffer);
  // Text that is not a number gives 0, and a value outside 10 to 400 is refused, leaving the gamma
  // as it was; the values are redrawn either way.
  long gamma = std::strtol(buffer, nullptr, 10);
  if (ValidGamma(static_cast<int>(gamma))) Config.gamma = static_cast<int16_t>(gamma);
  DrawValues();
}

// Writes the record to ConfigPath, first making its folder if it is
// missing (the user's configuration folder, the first time).
void WriteConfigToItsPlace() {
  // The folder is made first because the per-user folder may not exist yet; its result is left to
  // the write, which reports any failure itself.
  MakeConfigFolder(ConfigPath);
  WriteConfig(ConfigPath);
}

}  // namespace

void ApplyAdapterModes(int kind) {
  // An invalid kind leaves both the table and the record untouched.
  if (!ValidAdapter(kind)) return;
  for (int i = 0; i < ModeRows; ++i) {
    // The record takes the new numbers together with the table's current granularities, so the two
    // stay in step row by row.
    ModeTable[i].mode_number = OfferedModeNumbers(kind)[i];
    Config.mode_number[i] = ModeTable[i].mode_number;
    Config.granularity[i] = ModeTable[i].granularity;
  }
}

void FillModeTableFromRecord() {
  // An out-of-range adapter in the record is never used as an index; the new-record kind is used
  // in its place.
  const int adapter = ValidAdapter(Config.adapter) ? Config.adapter : NewAdapter();
  CopyConfigRecordToModeTable(Config, OfferedModeNumbers(adapter));
}

void BringRecordIntoRange() {
  // default_mode is brought into 0 to 9 first, so the row lookup that follows stays inside the
  // array.
  BringConfigRecordIntoRange(Config, NewAdapter());
  // A default mode whose row is switched off would be refused by the viewer.
  if (Config.mode_number[Config.default_mode] == 0) Config.default_mode = 0;
}

void LoadOrCreateConfig(const char* program_path) {
  console::TextAttr(AttrMessage);
  console::PutText("Checking for existing configuration file.\n\r");

  uint8_t bytes[ConfigFileSize];
  // ConfigPath receives the found file's path; when nothing was found, NewConfigPath overwrites
  // whatever the search left there.
  long count = FindConfigFile(program_path, ConfigPath, bytes);
  // No file anywhere: a new one goes beside the program when the user may
  // write there, else into the user's own configuration folder.
  if (count < 0) NewConfigPath(program_path, ConfigPath);

  bool valid = false;
  if (count >= 0) {
    console::Print("Loading '%s'...", ConfigPath);
    // Only a full 60 bytes with the right signature pass; a short file or another signature gets a
    // fresh record, which the C key would later write over that same path.
    valid = ConfigImageIsValid(bytes, static_cast<size_t>(count));
    if (valid) {
      console::PutText("OK\n\r");
    } else {
      console::TextAttr(AttrFailure);
      console::PutText("INVALID\n\r");
      console::TextAttr(AttrMessage);
    }
  }

  if (valid) {
    DecodeConfigRecord(bytes, Config);
    BringRecordIntoRange();
  } else {
    console::PutText("\nMaking new mirvo.cfg.\n\r");
    MakeNewConfigRecord(Config, NewAdapter());
    // A new record made while a VESA BIOS is present reads the VESA mode list and starts from the
    // numbers it offers.
    if (VesaPresent) {
      ReadVesaModes();
      ApplyAdapterModes(AdapterVesa);
    }
  }
  // Runs on both paths, so the table shows the record's rows, with the adapter's offered numbers
  // standing wherever the record holds 0.
  FillModeTableFromRecord();
  console::PutText("\n");
}

void WriteConfig(const char* path) {
  console::TextAttr(AttrMessage);
  console::Print("Writing configuration file '%s'...", path);
  // The failure colour is set before the write so that either error message prints in it; only
  // success switches the colour back.
  console::TextAttr(AttrFailure);
  long written = WriteConfigImage(path, Config);
  if (written < 0) {
    console::PutText("Can't open file!\n\r\n");
    return;
  }
  if (written == static_cast<long>(ConfigFileSize)) {
    console::TextAttr(AttrMessage);
    console::PutText("OK\n\r\n");
  } else {
    console::PutText("Write error!\n\r\n");
  }
}

void RunMenu() {
  for (;;) {
    int key = WaitKey();
    if (key == pc::EndOfInput || key == KeyEscape) return;
    // A code of 0 announces an extended key, whose second code must be read and dropped, or it
    // would be taken as a command on the next pass.
    if (key == 0) {
      // An extended key (cursor or function key) does nothing here.
      if (WaitKey() == pc::EndOfInput) return;
      continue;
    }
    // Letters are folded to capitals so both cases select the same command.
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    switch (key) {
      case 'A':
        NextAdapter();
        break;
      case 'M':
        NextDefaultMode();
        break;
      case 'D':
        Config.dithering = static_cast<int16_t>((Config.dithering + 1) % DitheringKinds);
        DrawValues();
        break;
      case 'S':
        // Each option key cycles through its values and wraps to 0, e.g. scaling 2 (fill) becomes
        // 0 (none).
        Config.scaling = static_cast<int16_t>((Config.scaling + 1) % ScalingKinds);
        DrawValues();
        break;
      case 'G':
        EnterGamma();
        break;
      case 'W':
        Config.loading = static_cast<int16_t>((Config.loading + 1) % LoadingKinds);
        DrawValues();
        break;
      case 'U':
        SelectModes();
        break;
      case 'C':
        WriteConfigToItsPlace();
        break;
      default:
        break;
    }
  }
}

void RunConfigProgram(const char* program_path) {
  console::SetTextMode();
  console::HideCursor();
  DrawMainScreen();
  VesaPresent = DetectVesa();
  LoadOrCreateConfig(program_path);
  DrawValues();
  DrawModeList(0);
  console::TextAttr(AttrMessage);
  console::PutText(VesaPresent ? "VESA detected.\n\r\n" : "VESA not detected.\n\r\n");
  RunMenu();
}
