// Small helpers shared by the tests: temporary directories, files and
// configuration records.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/config_record.h"

namespace test {

// A fresh directory, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// A valid record: VESA, every row available with the standard VESA mode
// numbers 110h-118h and granularity 64, dithering 0, scaling 1, loading 0,
// gamma 100, default mode 0.
ConfigRecord VesaRecord();
// The 60-byte file image of a record.
std::string ConfigBytes(const ConfigRecord& record);
// Writes dir/mirvo.cfg holding VesaRecord(): all nine rows available.
void WriteVesaConfig(const std::string& dir);

// The built programs.
std::string MirvoPath();
std::string MirvocfgPath();

}  // namespace test
