// Boot and shutdown of the emulated PC: settings from the environment, the
// hardware trace, the choice of screen output and the handlers that restore
// the terminal on every way out.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/internal.h"

namespace pc {
namespace internal {
namespace {

bool booted = false;
MachineSettings settings;
FILE* trace_file = nullptr;
std::unique_ptr<ScreenOutput> output;
bool output_started = false;
bool shut_down = false;

constexpr int MaxRestoreActions = 16;
RestoreAction restore_actions[MaxRestoreActions];
volatile sig_atomic_t restore_count = 0;
std::vector<ShutdownHook> shutdown_hooks;

void Warn(const std::string& text) { std::fprintf(stderr, "mirvo: %s\n", text.c_str()); }

void ReadSettings(Program program) {
  settings = MachineSettings{};
  settings.program = program;
  settings.vesa_modes = DefaultVesaModes();

  if (const char* v = std::getenv("MIRVO_SCREEN"); v != nullptr && *v != '\0') {
    std::string s = v;
    if (s == "auto" || s == "window" || s == "terminal" || s == "none" ||
        (s.rfind("png:", 0) == 0 && s.size() > 4)) {
      settings.screen = s;
    } else {
      Warn("MIRVO_SCREEN='" + s +
           "' is not auto, window, terminal, png:DIR or none; using auto");
    }
  }
  if (const char* v = std::getenv("MIRVO_TRACE"); v != nullptr && *v != '\0') {
    settings.trace_path = v;
  }
  if (const char* v = std::getenv("MIRVO_XMS_KB"); v != nullptr && *v != '\0') {
    char* end = nullptr;
    errno = 0;
    long kb = std::strtol(v, &end, 10);
    if (errno != 0 || *end != '\0' || kb < 0 || kb > 4L * 1024 * 1024) {
      Warn(std::string("MIRVO_XMS_KB='") + v +
           "' is not a number of KB from 0 to 4194304; using 65536");
    } else {
      settings.xms_kb = kb;
    }
  }
  if (const char* v = std::getenv("MIRVO_VESA"); v != nullptr && *v != '\0') {
    std::string s = v;
    if (s == "off") {
      settings.vesa = false;
    } else {
      std::ifstream in(s);
      std::stringstream text;
      std::vector<VesaModeSpec> modes;
      std::string why;
      if (!in) {
        Warn("MIRVO_VESA: cannot read the mode list '" + s + "'; using the built-in list");
      } else if (text << in.rdbuf(), !ParseVesaModeList(text.str(), &modes, &why)) {
        Warn("MIRVO_VESA: " + s + ": " + why + "; using the built-in list");
      } else {
        settings.vesa_modes = modes;
      }
    }
  }
  if (const char* v = std::getenv("MIRVO_TEXT_DUMP"); v != nullptr && *v != '\0') {
    settings.text_dump = v;
  }
}

void OnSignal(int sig) {
  RunRestoreActions();
  signal(sig, SIG_DFL);
  raise(sig);
}

void AtExit() { Shutdown(); }

}  // namespace

const MachineSettings& Settings() {
  if (!booted) Boot(Program::Viewer);
  return settings;
}

std::vector<VesaModeSpec> DefaultVesaModes() {
  std::vector<VesaModeSpec> modes = {
      {0x100, 640, 400, 8, 64},  {0x101, 640, 480, 8, 64},  {0x102, 800, 600, 4, 64},
      {0x103, 800, 600, 8, 64},  {0x104, 1024, 768, 4, 64}, {0x105, 1024, 768, 8, 64},
      {0x106, 1280, 1024, 4, 64}, {0x107, 1280, 1024, 8, 64},
      {0x110, 640, 480, 15, 64}, {0x111, 640, 480, 16, 64}, {0x112, 640, 480, 24, 64},
      {0x113, 800, 600, 15, 64}, {0x114, 800, 600, 16, 64}, {0x115, 800, 600, 24, 64},
      {0x116, 1024, 768, 15, 64}, {0x117, 1024, 768, 16, 64}, {0x118, 1024, 768, 24, 64},
      {0x119, 1280, 1024, 15, 64}, {0x11A, 1280, 1024, 16, 64}, {0x11B, 1280, 1024, 24, 64},
  };
  return modes;
}

bool ParseVesaModeList(const std::string& text, std::vector<VesaModeSpec>* modes,
                       std::string* why) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  modes->clear();
  while (std::getline(lines, line)) {
    ++number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    unsigned mode = 0, width = 0, height = 0, bits = 0, gran = 0;
    char extra = 0;
    if (std::sscanf(line.c_str(), "%x %u %u %u %u %c", &mode, &width, &height, &bits, &gran,
                    &extra) != 5 ||
        mode > 0xFFFF || width > 0xFFFF || height > 0xFFFF || bits > 0xFF || gran > 0xFFFF) {
      *why = "line " + std::to_string(number) +
             " is not 'MODE WIDTH HEIGHT BITS GRANULARITY' (mode in hex)";
      return false;
    }
    modes->push_back({static_cast<uint16_t>(mode), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), static_cast<uint8_t>(bits),
                      static_cast<uint16_t>(gran)});
  }
  return true;
}

namespace {

// The window's or the terminal's output, made on the monitor's thread.
// What went wrong goes in warning, to be said on the main thread, in order
// with the program's other messages.
std::unique_ptr<ScreenOutput> MakeDrawingOutput(const std::string& s, std::string* warning) {
  std::string why;
  std::unique_ptr<ScreenOutput> made;
  if (s == "window") {
    made = MakeWindowOutput(&why);
    if (!made) {
      // One line says what happened: the window failed, and where the
      // picture goes instead.
      std::string terminal_why;
      made = MakeTerminalOutput(&terminal_why);
      *warning = "no window: " + why + (made ? "; showing the picture in the terminal" : "");
    }
  } else if (s == "terminal") {
    made = MakeTerminalOutput(&why);
    if (!made) *warning = "no terminal picture: " + why;
  } else {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display != nullptr && *display) || (wayland != nullptr && *wayland)) {
      made = MakeWindowOutput(&why);
    }
    if (!made && isatty(STDOUT_FILENO)) made = MakeTerminalOutput(&why);
  }
  if (!made) made = MakeNoOutput();
  return made;
}

bool ShowsDrawing(const std::string& s) { return s == "window" || s == "terminal" || s == "auto"; }

// Written by the monitor thread while it makes the output; read once the
// output is made.
std::string drawing_output_warning;

// The output started early (at boot), once it is made. What went wrong
// with it is said when a picture is to be shown, as when it is made then.
std::unique_ptr<ScreenOutput> TakeEarly(bool say) {
  std::unique_ptr<ScreenOutput> made = TakeEarlyOutput();
  if (made && say && !drawing_output_warning.empty()) Warn(drawing_output_warning);
  return made;
}

}  // namespace

ScreenOutput& Output() {
  if (output) return *output;
  const std::string s = Settings().screen;
  output_started = true;
  output = TakeEarly(true);
  if (output) return *output;
  if (s.rfind("png:", 0) == 0) {
    std::string why;
    output = MakePngOutput(s.substr(4), &why);
    if (!output) Warn("cannot write screens to " + s.substr(4) + ": " + why);
  } else if (ShowsDrawing(s)) {
    PrepareWindowEnvironment();
    output = StartMonitor([s] { return MakeDrawingOutput(s, &drawing_output_warning); });
    if (!drawing_output_warning.empty()) Warn(drawing_output_warning);
  }
  if (!output) output = MakeNoOutput();
  return *output;
}

bool OutputStarted() { return output_started; }

void UseOutput(std::unique_ptr<ScreenOutput> replacement) {
  Settings();  // boots the machine if needed
  if (!output) output = TakeEarly(false);
  if (output) output->Close();
  output = std::move(replacement);
  output_started = true;
}

void AddRestoreAction(RestoreAction action) {
  if (restore_count < MaxRestoreActions) {
    restore_actions[restore_count] = action;
    restore_count = restore_count + 1;
  }
}

void RunRestoreActions() {
  // Last registered, first undone; each runs once.
  while (restore_count > 0) {
    restore_count = restore_count - 1;
    restore_actions[restore_count]();
  }
}

void AddShutdownHook(ShutdownHook hook) { shutdown_hooks.push_back(hook); }

}  // namespace internal

void Boot(Program program) {
  using namespace internal;
  if (booted) return;
  booted = true;
  ReadSettings(program);
  if (!settings.trace_path.empty()) {
    trace_file = std::fopen(settings.trace_path.c_str(), "w");
    if (trace_file == nullptr) {
      Warn("MIRVO_TRACE: cannot write '" + settings.trace_path + "'");
    } else {
      setvbuf(trace_file, nullptr, _IOFBF, 1 << 16);
    }
  }
  std::atexit(AtExit);
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    sigaction(sig, &sa, nullptr);
  }
  // The keyboard goes into raw mode at once, so keys typed while a picture
  // decodes are neither echoed over the screen nor lost.
  KeyboardIsTerminal();
  // The viewer's window or terminal picture is made while the viewer
  // reads its configuration and decodes the first picture.
  if (program == Program::Viewer && ShowsDrawing(settings.screen)) {
    PrepareWindowEnvironment();
    const std::string s = settings.screen;
    StartMonitorEarly([s] { return MakeDrawingOutput(s, &drawing_output_warning); });
  }
}

void Shutdown() {
  using namespace internal;
  if (!booted || shut_down) return;
  shut_down = true;
  std::fflush(stdout);
  for (ShutdownHook hook : shutdown_hooks) hook();
  if (InGraphicsMode()) RefreshScreen(RefreshReason::Exit);
  if (!output) output = TakeEarly(false);  // made at boot, never used
  if (output) {
    output->Close();
    output.reset();
  }
  RunRestoreActions();
  if (trace_file != nullptr) {
    std::fclose(trace_file);
    trace_file = nullptr;
  }
}

void Trace(const char* fmt, ...) {
  if (!internal::booted) Boot(Program::Viewer);
  if (internal::trace_file == nullptr) return;
  va_list args;
  va_start(args, fmt);
  std::vfprintf(internal::trace_file, fmt, args);
  va_end(args);
  std::fputc('\n', internal::trace_file);
}

}  // namespace pc
