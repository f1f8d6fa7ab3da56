// PNG output: every picture the program waits on, and the one left on the
// screen at exit, as DIR/screen-001.png, screen-002.png, ... (8-bit RGB).
// The pictures of a mode set or a bank change are not written: the files
// show what a user would have looked at.
//
// libpng is opened at run time when the output starts; the header gives the
// types, the table below the few functions used.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/lost_output.h"
#include "platform/screen_output.h"
#include "platform/shared_library.h"

namespace pc {
namespace {

#define MIRVO_PNG_FUNCTIONS(X)                                                          \
  X(create_info_struct) X(create_write_struct) X(destroy_write_struct) X(init_io)       \
  X(set_compression_level) X(set_IHDR) X(set_longjmp_fn) X(write_end) X(write_info)     \
  X(write_row)

// libpng's functions that the output uses, by their names without "png_".
struct PngFunctions {
#define MIRVO_DECLARE(name) decltype(&::png_##name) name = nullptr;
  MIRVO_PNG_FUNCTIONS(MIRVO_DECLARE)
#undef MIRVO_DECLARE
};
PngFunctions libpng;

// Binds the functions of libpng that the output uses.
bool BindPng(void* library, const char* what, std::string* why) {
  bool ok = true;
#define MIRVO_BIND(name) \
  ok = ok && internal::BindFunction(library, "png_" #name, what, &libpng.name, why);
  MIRVO_PNG_FUNCTIONS(MIRVO_BIND)
#undef MIRVO_BIND
  return ok;
}
internal::SharedLibrary png_library("libpng16.so.16", "libpng", BindPng);

// Loads libpng once; later calls give the first answer.
bool LoadPng(std::string* why) { return png_library.Load(why); }

// libpng's errors: the reason is kept (the system's, when a write failed)
// and the writer is left by a long jump; warnings are not shown.
jmp_buf png_failed;
char png_failure[128];
void PngError(png_structp, png_const_charp message) {
  std::snprintf(png_failure, sizeof png_failure, "%s",
                errno != 0 ? std::strerror(errno) : message);
  std::longjmp(png_failed, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Writes one frame; on failure returns false with a reason in why (a
// buffer of why_size bytes). Only C objects live here: libpng reports
// errors by a long jump out of its calls.
bool WritePng(const char* path, const Frame& frame, char* why, size_t why_size) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::snprintf(why, why_size, "%s", std::strerror(errno));
    return false;
  }
  errno = 0;
  png_structp png = libpng.create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png != nullptr ? libpng.create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    libpng.destroy_write_struct(&png, &info);
    std::fclose(file);
    std::snprintf(why, why_size, "out of memory");
    return false;
  }
  if (setjmp(png_failed)) {
    libpng.destroy_write_struct(&png, &info);
    std::fclose(file);
    std::remove(path);  // no half picture is left
    std::snprintf(why, why_size, "%s", png_failure);
    return false;
  }
  libpng.init_io(png, file);
  // Screen pictures are mostly smooth: a light compression keeps the
  // key waits short.
  libpng.set_compression_level(png, 3);
  libpng.set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  libpng.write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    libpng.write_row(png, frame.rgb + static_cast<size_t>(y) * frame.width * 3);
  }
  libpng.write_end(png, nullptr);
  libpng.destroy_write_struct(&png, &info);
  if (std::fclose(file) != 0) {
    std::snprintf(why, why_size, "%s", std::strerror(errno));
    std::remove(path);
    return false;
  }
  return true;
}

class PngOutput : public ScreenOutput {
 public:
  explicit PngOutput(std::string dir) : dir_(std::move(dir)) {}

  bool Wants(RefreshReason why) const override {
    return why == RefreshReason::KeyWait || why == RefreshReason::Exit;
  }

  void Show(const Frame& frame, RefreshReason why) override {
    if (!Wants(why) || frame.width <= 0 || frame.height <= 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "screen-%03d.png", ++count_);
    std::string path = dir_ + "/" + name;
    char why_text[256];
    if (!WritePng(path.c_str(), frame, why_text, sizeof why_text)) {
      // Said once (the first screen that fails); the run ends with status 2.
      internal::ReportLostOutput("png", "cannot write " + path + ": " + why_text);
    }
  }

 private:
  std::string dir_;
  int count_ = 0;
};

}  // namespace

std::unique_ptr<ScreenOutput> MakePngOutput(const std::string& dir, std::string* why) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    *why = "no such directory";
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = "not a directory";
    return nullptr;
  }
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    *why = "directory not writable";
    return nullptr;
  }
  if (!LoadPng(why)) return nullptr;
  return std::make_unique<PngOutput>(dir);
}

}  // namespace pc
