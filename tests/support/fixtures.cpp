/*
 * Test helpers: a scratch folder made with mkdtemp and deleted recursively with its object,
 * whole-file reads and writes, and a valid VESA configuration record encoded by EncodeConfigRecord
 * into the 60-byte image that WriteVesaConfig stores as mirvo.cfg. The program paths come from the
 * MIRVO_BIN and MIRVOCFG_BIN macros set by the build.
 */
#include "tests/support/fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/mirvo-test-XXXXXX";
  // mkdtemp rewrites the trailing XXXXXX in place, so the template needs a writable,
  // NUL-terminated buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing, even when the folder is already
  // gone.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream's state covers both a failed open and a failed write.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A missing file inserts nothing, so the result is an empty string rather than an error.
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

ConfigRecord VesaRecord() {
  ConfigRecord r = {};
  std::memcpy(r.signature, ConfigSignature, 8);
  r.adapter = AdapterVesa;
  r.dithering = 0;
  r.scaling = 1;
  r.loading = 0;
  r.gamma = 100;
  r.default_mode = 0;
  // Row 0 keeps mode number 0 from the zeroing above; row i gets 0x10F + i, so row 1 is 0x110.
  for (int i = 1; i < ModeRows; ++i) {
    r.mode_number[i] = static_cast<uint16_t>(0x10F + i);
    r.granularity[i] = 64;
  }
  return r;
}

std::string ConfigBytes(const ConfigRecord& record) {
  uint8_t bytes[ConfigFileSize];
  EncodeConfigRecord(record, bytes);
  return std::string(reinterpret_cast<char*>(bytes), ConfigFileSize);
}

void WriteVesaConfig(const std::string& dir) {
  WriteFile(dir + "/mirvo.cfg", ConfigBytes(VesaRecord()));
}

std::string MirvoPath() { return MIRVO_BIN; }
std::string MirvocfgPath() { return MIRVOCFG_BIN; }

}  // namespace test
