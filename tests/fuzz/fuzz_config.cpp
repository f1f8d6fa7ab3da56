// libFuzzer target: mirvocfg's whole flow (start-up, loading or making the
// record, the menu and its dialogues, writing the file) on the emulated PC,
// from an arbitrary starting file, VESA mode list and key script. The file
// lives in a scratch folder that is the current directory while it runs. Whatever the
// keys, the folder afterwards holds either the starting file untouched or
// a 60-byte record the viewer accepts, and nothing else.
//
// Input layout (missing bytes are zeros):
//   byte 0        bit 0: a VESA BIOS answers; bits 1-2: the starting file
//                 (0: the record below with a valid signature, 1: the 60
//                 bytes as they are, 2: the first byte-61 bytes of them,
//                 3: an empty file)
//   bytes 1-60    the starting record
//   byte 61       the number of VESA modes (modulo 32), then 5 bytes each:
//                 mode number (2, little-endian), size, bits, granularity
//                 (each an index into a table of likely values, or raw)
//   the rest      the keys, one byte each (0 starts an extended key)
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/config_record.h"
#include "common/mode_table.h"
#include "config/config_state.h"
#include "config/flow.h"
#include "platform/machine.h"
#include "platform/monitor.h"
#include "platform/monitor_render.h"
#include "platform/settings.h"
#include "platform/pc.h"
#include "tests/fuzz/fuzz_machine.h"

namespace {

// A broken promise: says which, then crashes so the input is kept.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_config: %s\n", what);
  std::abort();
}

std::string scratch;
std::string home;  // the fuzzer's own current folder, kept for its paths

// Keys from the script; after it, keys that end any dialogue and then the
// menu ("n" answers a question, Enter ends a list or a prompt, ESC quits),
// so the program never reaches the end of input (which would end the
// process).
class ScriptKeys : public pc::ScreenOutput, public pc::KeySource {
 public:
  explicit ScriptKeys(std::vector<int> keys) : keys_(std::move(keys)) {}
  void Show(const pc::Frame&, pc::RefreshReason) override {}
  pc::KeySource* Keys() override { return this; }
  bool HasKeys() const override { return true; }
  bool PollKey(int*) override { return false; }
  bool WaitKey(int* key) override {
    static const int tail[] = {'n', 13, 27};
    if (next_ < keys_.size()) {
      *key = keys_[next_++];
    } else {
      *key = tail[tail_++ % 3];
      if (tail_ > 3000) Fail("the program does not end");
    }
    return true;
  }

 private:
  std::vector<int> keys_;
  size_t next_ = 0;
  unsigned tail_ = 0;
};

uint8_t At(const uint8_t* data, size_t size, size_t i) { return i < size ? data[i] : 0; }

std::vector<pc::internal::VesaModeSpec> ModeList(const uint8_t* data, size_t size, size_t* at) {
  static const uint16_t widths[] = {640, 800, 1024, 1280, 0, 320};
  static const uint16_t heights[] = {480, 600, 768, 1024, 0, 200};
  static const uint8_t bits[] = {15, 16, 24, 8, 4, 255};
  static const uint16_t grans[] = {64, 16, 4, 0};
  std::vector<pc::internal::VesaModeSpec> modes;
  const int count = At(data, size, (*at)++) % 32;
  for (int i = 0; i < count; ++i, *at += 5) {
    const uint16_t number =
        static_cast<uint16_t>(At(data, size, *at) | At(data, size, *at + 1) << 8);
    const uint8_t s = At(data, size, *at + 2), b = At(data, size, *at + 3),
                  g = At(data, size, *at + 4);
    pc::internal::VesaModeSpec m;
    m.mode = number;
    m.width = s < 6 ? widths[s] : static_cast<uint16_t>(s * 8);
    m.height = s < 6 ? heights[s] : static_cast<uint16_t>(s * 6);
    m.bits = b < 6 ? bits[b] : b;
    m.granularity = g < 4 ? grans[g] : g;
    modes.push_back(m);
  }
  return modes;
}

// The names in the scratch folder.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  DIR* d = opendir(".");
  if (d == nullptr) std::abort();
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.push_back(e->d_name);
    }
  }
  closedir(d);
  return names;
}

std::string ReadAll(const char* path) {
  std::string bytes;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) std::abort();
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/mirvo-fuzz-config-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch = pattern;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) std::abort();
  home = here;
  // No keys from whatever standard input the fuzzer has.
  if (std::freopen("/dev/null", "r", stdin) == nullptr) std::abort();
  pc::MachineSettings settings;
  settings.program = pc::Program::ConfigProgram;
  settings.screen = "none";
  fuzz::BootMachine(settings);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (chdir(scratch.c_str()) != 0) std::abort();
  // The starting file: always one in the current folder, so that every
  // write lands here.
  const uint8_t flags = At(data, size, 0);
  std::string start(ConfigFileSize, '\0');
  for (size_t i = 0; i < ConfigFileSize; ++i) start[i] = static_cast<char>(At(data, size, 1 + i));
  switch ((flags >> 1) & 3) {
    case 0: std::memcpy(start.data(), ConfigSignature, sizeof ConfigSignature); break;
    case 1: break;
    case 2: start.resize(At(data, size, 61) % ConfigFileSize); break;
    default: start.clear(); break;
  }
  for (const std::string& name : Names()) std::remove(name.c_str());
  FILE* f = std::fopen(ConfigFileName, "wb");
  if (f == nullptr || std::fwrite(start.data(), 1, start.size(), f) != start.size()) std::abort();
  std::fclose(f);

  size_t at = 1 + ConfigFileSize;
  pc::internal::ConfigureVesaBios((flags & 1) != 0, ModeList(data, size, &at));
  std::vector<int> keys;
  for (; at < size; ++at) keys.push_back(data[at]);

  // A key left from the last run (the second half of an extended key) is
  // not this run's.
  while (pc::KeyWaiting()) pc::ReadKey();
  pc::internal::UseOutput(std::make_unique<ScriptKeys>(std::move(keys)));
  ResetConfigState();
  RunConfigProgram("/nonexistent/mirvocfg");

  // Either the file as it was, or a record the viewer accepts; never a
  // temporary file left behind.
  const std::vector<std::string> names = Names();
  if (names.size() != 1 || names[0] != ConfigFileName) Fail("a file other than mirvo.cfg");
  const std::string now = ReadAll(ConfigFileName);
  if (now != start) {
    if (now.size() != ConfigFileSize) Fail("a written file is not 60 bytes");
    const auto* bytes = reinterpret_cast<const uint8_t*>(now.data());
    if (!ConfigImageIsValid(bytes, now.size())) Fail("a written file is not valid");
    ConfigRecord record;
    DecodeConfigRecord(bytes, record);
    if (record.default_mode < 0 || record.default_mode >= ModeRows) Fail("default mode out of range");
    // The viewer refuses a default mode its row has no mode number for.
    if (record.default_mode != 0 && record.mode_number[record.default_mode] == 0) {
      Fail("the default mode's row is switched off");
    }
  }
  if (chdir(home.c_str()) != 0) std::abort();
  return 0;
}
