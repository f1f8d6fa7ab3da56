// Libraries that only one screen output needs (SDL2 for the window,
// libchafa for the terminal picture) are opened at run time when that
// output starts, so that a run which shows nothing does not load them, nor
// the many libraries they depend on.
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

}  // namespace pc::internal
