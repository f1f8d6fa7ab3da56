#include "viewer/startup.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The JPEG library's headers need stdio's FILE and size_t first.
#include <jpeglib.h>
#include <jerror.h>

#include "common/config_location.h"
#include "common/config_record.h"
#include "common/config_rules.h"
#include "common/adapters.h"
#include "common/mode_table.h"
#include "common/viewer_settings.h"
#include "platform/pc.h"
#include "viewer/picture_cycle.h"

namespace {

// The file names of the command line, in order: pointers into the
// arguments, kept whole. The shell expands wildcards, so there may be any
// number of them.
std::vector<const char*> NameList;

ConfigRecord FileRecord;

enum class Request { None, Report, Usage };

void PrintBanner() {
  struct jpeg_error_mgr err;
  jpeg_std_error(&err);
  std::printf("MIRVO 0.95\n\nCompiled at %s %s\n\n", __TIME__, __DATE__);
  std::printf("Using the Independent JPEG Group's library version %s,\n%s.\n\n",
              err.jpeg_message_table[JMSG_VERSION], err.jpeg_message_table[JMSG_COPYRIGHT]);
}

[[noreturn]] void Exit(int status) {
  std::fflush(stdout);
  std::exit(status);
}

void LoadConfiguration() {
  uint8_t bytes[ConfigFileSize] = {};
  static char program[ConfigPathSize];
  static char path[ConfigPathSize];
  pc::ProgramPath(program, sizeof program);
  long n = FindConfigFile(program, path, bytes);
  if (n < 0) {
    std::printf("Run mirvocfg first!\n");
    Exit(3);
  }
  if (!ConfigImageIsValid(bytes, static_cast<size_t>(n))) {
    std::printf("Invalid mirvo.cfg!\n");
    Exit(3);
  }
  DecodeConfigRecord(bytes, FileRecord);
  Settings.adapter = FileRecord.adapter;
  Settings.dithering = FileRecord.dithering;
  Settings.scaling = FileRecord.scaling;
  Settings.loading = FileRecord.loading;
  Settings.gamma = FileRecord.gamma;
  Settings.mode = FileRecord.default_mode;
  CopyConfigRecordToModeTable(FileRecord);
}

void PrintReport() {
  const ConfigRecord& r = FileRecord;
  std::printf(
      "Current configuration:\nDithering    :%s\nScaling      :%s\nWhile loading:%s\n"
      "Gamma        :%d\n\nVIDEO MODES (%s)\n",
      OptionName(DitheringNames, DitheringKinds, r.dithering),
      OptionName(ScalingNames, ScalingKinds, r.scaling),
      OptionName(LoadingNames, LoadingKinds, r.loading), r.gamma, AdapterName(r.adapter));
  std::printf("#  screen size  Bits    mode\n----------------------------\n");
  for (int i = 0; i < ModeRows; ++i) {
    if (i == 0 || ModeTable[i].mode_number == 0) continue;
    std::printf("%1d:  %4ldx%-4ld    %2d      %3X\n", i, static_cast<long>(ModeTable[i].width),
                static_cast<long>(ModeTable[i].height), ModeTable[i].bits,
                ModeTable[i].mode_number);
  }
  std::printf("\nDefault mode:%d\n", r.default_mode);
}

void PrintUsage() {
  std::printf(
      "Display JPEG pictures with 32768, 65536 or 16777216 color modes.\n\n"
      "Usage:mirvo [switches] filename[s] [switches]\n\n"
      "(in filename wildcards accepted)\n"
      "-d0 no dithering\n"
      "-d1 random dithering\n"
      "-s0 no scaling\n"
      "-s1 fit screen\n"
      "-s2 fill screen\n"
      "-l0 be quiet\n"
      "-l1 display percentage loading\n"
      "-l2 display while loading\n"
      "-gx gamma correction x (default 1.0)\n"
      "-vx force to screen mode x (look mirvo -c)\n"
      "-c  display configuration information\n");
}

// Whether the last component of a name (after its last '/') holds a dot.
bool LastComponentHasDot(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return name.find('.', start) != std::string::npos;
}

// Walks the name list; returns false when a name matched nothing.
bool WalkNames() {
  // The place of each picture in the walk, and how many pictures it holds:
  // one for each name until a name's matches are known.
  int32_t place = 0;
  int32_t count = static_cast<int32_t>(NameList.size());
  for (const char* arg : NameList) {
    std::string name = arg;
    if (!LastComponentHasDot(name)) name += ".jpg";
    // No file can have a longer name: say so rather than look for a cut one.
    if (name.size() >= PATH_MAX) {
      std::fflush(stdout);
      std::fprintf(stderr, "Name too long (%zu characters, at most %d): %.40s...\n", name.size(),
                   PATH_MAX - 1, name.c_str());
      return false;
    }
    pc::FindData found;
    if (!pc::FindFirst(name.c_str(), &found)) {
      std::printf("Can't find %s!\n", name.c_str());
      return false;
    }
    // Matches are opened in the pattern's own directory.
    size_t slash = name.rfind('/');
    size_t dir_len = slash != std::string::npos ? slash + 1 : 0;
    count += static_cast<int32_t>(found.matches) - 1;
    do {
      std::string path = name.substr(0, dir_len) + found.name;
      ShowPicture(path.c_str(), ++place, count);
    } while (pc::FindNext(&found));
  }
  return true;
}

}  // namespace

int16_t SwitchNumber(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  uint32_t value = 0;
  while (*text >= '0' && *text <= '9') value = value * 10u + static_cast<uint32_t>(*text++ - '0');
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFFu));
}

bool IsSwitch(const char* arg) {
  if (arg[0] == '-') return true;
  return arg[0] == '/' && std::strchr(arg + 1, '/') == nullptr;
}

int ViewerMain(int argc, char** argv) {
  PrintBanner();
  LoadConfiguration();

  Request request = Request::None;
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    if (!IsSwitch(arg)) {
      NameList.push_back(arg);
      continue;
    }
    char letter = arg[1];
    int16_t n = letter != '\0' ? SwitchNumber(arg + 2) : 0;
    switch (letter) {
      case 'c': request = Request::Report; break;
      case 'd': Settings.dithering = n < DitheringKinds ? n : 0; break;
      case 'g': Settings.gamma = n; break;
      case 'l': Settings.loading = n < LoadingKinds ? n : 0; break;
      case 's': Settings.scaling = n < ScalingKinds ? n : 0; break;
      case 'v': Settings.mode = n < ModeRows ? n : 0; break;
      default: request = Request::Usage; break;
    }
  }

  // Values no table holds: a mode row outside the table means "choose by
  // size", a loading display outside 0..2 means "be quiet".
  if (!ValidModeRow(Settings.mode)) Settings.mode = 0;
  if (!ValidLoading(Settings.loading)) Settings.loading = 0;

  if (Settings.mode != 0 && ModeTable[Settings.mode].mode_number == 0) {
    std::printf("Your adapter don't support that video mode\n");
    Exit(2);
  }
  if (request == Request::Report) {
    PrintReport();
    Exit(1);
  }
  if (request == Request::Usage || NameList.empty() || NameList[0][0] == '\0') {
    PrintUsage();
    Exit(1);
  }
  Settings.requested_mode = Settings.mode;
  bool all_found = WalkNames();
  EndRun();
  std::fflush(stdout);
  return all_found ? 0 : 2;
}
