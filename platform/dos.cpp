// DOS services: the directory search, the program's own path and the
// standard handles.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace pc {
namespace {

struct Search {
  std::vector<std::string> names;
  size_t next = 0;
};

// '*' matches any run of characters, '?' any one; letters match without
// regard to case.
bool Matches(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' ||
               std::tolower(static_cast<unsigned char>(*pattern)) ==
                   std::tolower(static_cast<unsigned char>(*name))) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

void CopyName(const std::string& name, char* out) {
  size_t n = std::min(name.size(), FoundNameSize - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

}  // namespace

bool FindFirst(const char* pattern, FindData* data) {
  data->search = nullptr;
  data->name[0] = '\0';
  data->matches = 0;
  std::string p = pattern;
  std::string dir = ".";
  std::string component = p;
  size_t slash = p.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : p.substr(0, slash);
    component = p.substr(slash + 1);
  }
  // A name without wildcards that names an ordinary file finds exactly that
  // file, without listing the folder (which need not be readable): no other
  // file whose name differs only in case comes with it.
  struct stat st;
  if (p.find_first_of("*?") == std::string::npos && !component.empty() &&
      stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    auto* search = new Search;
    search->names.push_back(component);
    data->search = search;
    data->matches = 1;
    return FindNext(data);
  }
  // As under DOS, "*.*" matches names with and without an extension.
  if (component == "*.*") component = "*";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  auto* search = new Search;
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;  // hidden files, "." and ".."
    if (!Matches(component.c_str(), e->d_name)) continue;
    std::string full = dir + "/" + e->d_name;
    if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    search->names.push_back(e->d_name);
  }
  closedir(d);
  // Name order, letters compared without regard to case.
  std::sort(search->names.begin(), search->names.end(),
            [](const std::string& a, const std::string& b) {
              int c = strcasecmp(a.c_str(), b.c_str());
              return c != 0 ? c < 0 : a < b;
            });
  data->search = search;
  data->matches = static_cast<uint32_t>(search->names.size());
  return FindNext(data);
}

bool FindNext(FindData* data) {
  auto* search = static_cast<Search*>(data->search);
  if (search == nullptr) return false;
  if (search->next >= search->names.size()) {
    FindClose(data);
    return false;
  }
  CopyName(search->names[search->next++], data->name);
  return true;
}

void FindClose(FindData* data) {
  delete static_cast<Search*>(data->search);
  data->search = nullptr;
}

bool ProgramPath(char* out, size_t size) {
  if (size == 0) return false;
  ssize_t n = readlink("/proc/self/exe", out, size);
  // A link that fills the whole buffer may have been cut: no path then.
  if (n <= 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return false;
  }
  out[n] = '\0';
  return true;
}

void OpenStandardHandles() {
  // Opened in order, each open takes the lowest free descriptor: the
  // closed one.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

}  // namespace pc
