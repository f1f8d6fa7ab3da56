// Opening a library at run time, for the screen output that needs it.
#include "platform/shared_library.h"

#include <dlfcn.h>

namespace pc::internal {
namespace {

std::string LastError() {
  const char* text = dlerror();
  std::string line = text != nullptr ? text : "unknown error";
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  return line;
}

}  // namespace

void* OpenSharedLibrary(const char* file, const char* what, std::string* why) {
  // Its symbols are reached through the handle only; nothing else of the
  // program binds to them.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) *why = std::string("cannot load ") + what + " (" + LastError() + ")";
  return library;
}

void* SharedLibraryFunction(void* library, const char* name, const char* what,
                            std::string* why) {
  dlerror();  // clear a stale error
  void* address = dlsym(library, name);
  if (address == nullptr) {
    *why = std::string("cannot load ") + what + " (" + LastError() + ")";
  }
  return address;
}

bool SharedLibrary::Load(std::string* why) {
  if (state_ == 0) {
    void* library = OpenSharedLibrary(file_, what_, &failure_);
    state_ = library != nullptr && bind_(library, what_, &failure_) ? 1 : -1;
  }
  if (state_ < 0) *why = failure_;
  return state_ > 0;
}

}  // namespace pc::internal
