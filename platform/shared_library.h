// Libraries that only one screen output needs (SDL2 for the window,
// libchafa for the terminal picture, libpng for the PNG screens) are opened
// at run time when that output starts, so that a run which shows nothing
// does not load them, nor the many libraries they depend on.
#pragma once
#include <string>

namespace pc::internal {

// Opens a shared library by its file name; it stays loaded for the rest of
// the process. nullptr and a one-line reason (naming what is missing) when
// it cannot be loaded.
void* OpenSharedLibrary(const char* file, const char* what, std::string* why);

// The address of a function of an opened library; nullptr and a one-line
// reason when the library has no such function.
void* SharedLibraryFunction(void* library, const char* name, const char* what, std::string* why);

// Looks a function up into a pointer of its own type.
template <typename Function>
bool BindFunction(void* library, const char* name, const char* what, Function* slot,
                  std::string* why) {
  void* address = SharedLibraryFunction(library, name, what, why);
  *slot = reinterpret_cast<Function>(address);
  return address != nullptr;
}

// A library opened once, by the first Load: it opens the file and binds
// the functions the output uses; later calls give the first answer.
class SharedLibrary {
 public:
  // Binds the library's functions; false and a one-line reason when one
  // is missing.
  using Binder = bool (*)(void* library, const char* what, std::string* why);
  constexpr SharedLibrary(const char* file, const char* what, Binder bind)
      : file_(file), what_(what), bind_(bind) {}
  bool Load(std::string* why);

 private:
  const char* file_;
  const char* what_;  // its name in messages
  Binder bind_;
  int state_ = 0;  // 0: not tried, 1: loaded, -1: failed
  std::string failure_;
};

}  // namespace pc::internal
