#include "common/config_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int16_t GetSigned(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
}
uint16_t GetUnsigned(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void Put(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
}  // namespace

void DecodeConfigRecord(const uint8_t bytes[ConfigFileSize], ConfigRecord& record) {
  std::memcpy(record.signature, bytes, 8);
  record.adapter = GetSigned(bytes + 8);
  record.dithering = GetSigned(bytes + 10);
  record.scaling = GetSigned(bytes + 12);
  record.loading = GetSigned(bytes + 14);
  record.gamma = GetSigned(bytes + 16);
  record.default_mode = GetSigned(bytes + 18);
  for (int i = 0; i < ModeRows; ++i) {
    record.mode_number[i] = GetUnsigned(bytes + 20 + 2 * i);
    record.granularity[i] = GetSigned(bytes + 40 + 2 * i);
  }
}

void EncodeConfigRecord(const ConfigRecord& record, uint8_t bytes[ConfigFileSize]) {
  std::memcpy(bytes, record.signature, 8);
  Put(bytes + 8, static_cast<uint16_t>(record.adapter));
  Put(bytes + 10, static_cast<uint16_t>(record.dithering));
  Put(bytes + 12, static_cast<uint16_t>(record.scaling));
  Put(bytes + 14, static_cast<uint16_t>(record.loading));
  Put(bytes + 16, static_cast<uint16_t>(record.gamma));
  Put(bytes + 18, static_cast<uint16_t>(record.default_mode));
  for (int i = 0; i < ModeRows; ++i) {
    Put(bytes + 20 + 2 * i, record.mode_number[i]);
    Put(bytes + 40 + 2 * i, static_cast<uint16_t>(record.granularity[i]));
  }
}

bool ConfigImageIsValid(const uint8_t* bytes, size_t count) {
  return count == ConfigFileSize && std::memcmp(bytes, ConfigSignature, 8) == 0;
}

long ReadConfigImage(const char* path, uint8_t bytes[ConfigFileSize]) {
  // Opened without waiting, so that a pipe of that name cannot hold the
  // program up; then only a regular file is read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  size_t n = 0;
  while (n < ConfigFileSize) {
    ssize_t got = read(fd, bytes + n, ConfigFileSize - n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    n += static_cast<size_t>(got);
  }
  close(fd);
  return static_cast<long>(n);
}

namespace {

// Writes all of count bytes to fd; the number written (less on an error).
size_t WriteAll(int fd, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

long WriteConfigImage(const char* path, const ConfigRecord& record) {
  // A link is followed, so that the file it names is replaced and the link
  // stays; anything but a regular file (or none) is not replaced at all.
  std::string target = path;
  struct stat st;
  bool exists = false;
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = realpath(path, nullptr);
    if (real != nullptr) {
      target = real;
      std::free(real);
    }
  }
  if (stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return -1;
    exists = true;
  }

  // The record goes into a new file beside the old one, which replaces the
  // old one only once all 60 bytes are safely on disk: a failure on the way
  // leaves the old file as it was.
  const size_t slash = target.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) +
                     ".mirvo.cfg-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return -1;
  if (exists) {
    fchmod(fd, st.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  uint8_t bytes[ConfigFileSize];
  EncodeConfigRecord(record, bytes);
  size_t n = WriteAll(fd, bytes, ConfigFileSize);
  if (n == ConfigFileSize && fsync(fd) != 0) n = 0;
  if (close(fd) != 0 && n == ConfigFileSize) n = 0;
  if (n == ConfigFileSize && rename(temp.c_str(), target.c_str()) != 0) n = 0;
  if (n != ConfigFileSize) unlink(temp.c_str());
  return static_cast<long>(n);
}

bool ConfigPathBesideProgram(const char* program_path, char out[ConfigPathSize]) {
  out[0] = '\0';
  const size_t name_len = std::strlen(ConfigFileName);
  size_t keep = std::strlen(program_path);
  if (keep == 0) return false;
  const char* slash = std::strrchr(program_path, '/');
  if (slash != nullptr) keep = static_cast<size_t>(slash - program_path) + 1;
  // The file name and the terminating zero must fit as well.
  if (keep + name_len + 1 > ConfigPathSize) return false;
  std::memcpy(out, program_path, keep);
  std::memcpy(out + keep, ConfigFileName, name_len + 1);
  return true;
}
