/*
 * Turns the three search places into concrete paths, and finds or chooses where mirvo.cfg lives.
 * FindConfigFile walks the places in ConfigPlace order through ConfigPlacePath and
 * ReadConfigImage, and stops at the first regular file. NewConfigPath picks a writable spot when
 * nothing was found. MakeConfigFolder creates the folder chain before a write. Every path is built
 * in a fixed ConfigPathSize buffer, and a place whose path cannot be built is left empty and
 * skipped rather than cut short.
 */
#include "common/config_location.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Joins base and tail into out; false (out empty) when it does not fit.
bool Join(const char* base, const char* tail, char out[ConfigPathSize]) {
  // snprintf returns the length the whole text would have had, so n at or above ConfigPathSize
  // means it was cut: with a 4096-byte buffer, a 4090-byte base plus a 16-byte tail gives n 4106
  // and false.
  int n = std::snprintf(out, ConfigPathSize, "%s%s", base, tail);
  if (n < 0 || static_cast<size_t>(n) >= ConfigPathSize) {
    out[0] = '\0';
    return false;
  }
  return true;
}

const char* HomeFolder() {
  const char* home = std::getenv("HOME");
  // Only an absolute HOME is taken; an empty or relative one falls through to the password
  // database entry of the real user id.
  if (home != nullptr && home[0] == '/') return home;
  const struct passwd* user = getpwuid(getuid());
  if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') return user->pw_dir;
  return nullptr;
}

// The folder part of path (up to, not including, its last '/'), or "."
// when it has none.
void FolderOf(const char* path, char out[ConfigPathSize]) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(out, ".");
    return;
  }
  // A path whose only slash is the leading one, such as "/mirvo.cfg", keeps that slash so its
  // folder is "/" rather than an empty string.
  size_t len = slash == path ? 1 : static_cast<size_t>(slash - path);
  std::memcpy(out, path, len);
  out[len] = '\0';
}

}  // namespace

bool PerUserConfigPath(char out[ConfigPathSize]) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return Join(xdg, "/mirvo/mirvo.cfg", out);
  const char* home = HomeFolder();
  if (home == nullptr) {
    out[0] = '\0';
    return false;
  }
  return Join(home, "/.config/mirvo/mirvo.cfg", out);
}

bool ConfigPlacePath(int place, const char* program_path, char out[ConfigPathSize]) {
  switch (place) {
    case PlaceCurrentFolder:
      return Join(ConfigFileName, "", out);
    case PlaceBesideProgram:
      return ConfigPathBesideProgram(program_path, out);
    case PlacePerUser:
      return PerUserConfigPath(out);
    default:
      out[0] = '\0';
      return false;
  }
}

long FindConfigFile(const char* program_path, char path[ConfigPathSize],
                    uint8_t bytes[ConfigFileSize]) {
  // A place whose path cannot be built is skipped, and a name that is not a regular file makes
  // ReadConfigImage return -1, so the search moves on; when nothing is found, path holds the last
  // place tried, or is empty if that place failed.
  for (int place = 0; place < ConfigPlaces; ++place) {
    if (!ConfigPlacePath(place, program_path, path)) continue;
    long count = ReadConfigImage(path, bytes);
    // A count of 0 from an empty file still counts as found; judging whether the bytes are valid
    // is left to the caller.
    if (count >= 0) return count;
  }
  return -1;
}

void NewConfigPath(const char* program_path, char out[ConfigPathSize]) {
  char beside[ConfigPathSize];
  if (ConfigPathBesideProgram(program_path, beside)) {
    char folder[ConfigPathSize];
    FolderOf(beside, folder);
    // The folder's write permission is what counts, since making a new file there needs it even
    // when no file exists yet.
    if (access(folder, W_OK) == 0) {
      std::strcpy(out, beside);
      return;
    }
  }
  if (PerUserConfigPath(out)) return;
  // beside is empty here only when the program's path was empty or too long, because
  // ConfigPathBesideProgram clears it on failure.
  if (beside[0] != '\0') {
    std::strcpy(out, beside);
    return;
  }
  std::strcpy(out, ConfigFileName);
}

bool MakeConfigFolder(const char* path) {
  char folder[ConfigPathSize];
  FolderOf(path, folder);
  struct stat st;
  // An existing folder ends the work at once, while an existing non-folder of that name makes the
  // call fail.
  if (stat(folder, &st) == 0) return S_ISDIR(st.st_mode);
  // Each missing folder from the top down.
  for (char* p = folder + 1; *p != '\0'; ++p) {
    // Starting one byte in skips a leading '/', so mkdir is never given an empty string; each
    // later '/' is cut to zero in turn, e.g. /h/u/.config/mirvo makes /h, then /h/u, then
    // /h/u/.config, and the mkdir below makes the last part.
    if (*p != '/') continue;
    *p = '\0';
    // EEXIST is accepted so that folders already there are passed over.
    if (mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
    *p = '/';
  }
  if (mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
  // The final stat is needed because EEXIST is also returned when the name is taken by a file,
  // which must not count as a folder.
  return stat(folder, &st) == 0 && S_ISDIR(st.st_mode);
}
