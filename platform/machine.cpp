// Boot and shutdown of the emulated PC: settings read from the environment,
// each device's part of them handed over at boot, the hardware trace, the
// choice of screen output, and the terminal's signal handlers (terminal.cpp)
// installed at boot.
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/keyboard.h"
#include "platform/lost_output.h"
#include "platform/machine.h"
#include "platform/monitor.h"
#include "platform/monitor_render.h"
#include "platform/settings.h"
#include "platform/svga_card.h"
#include "platform/terminal.h"
#include "platform/timer.h"

namespace pc {
namespace internal {
namespace {

bool booted = false;
MachineSettings settings;
FILE* trace_file = nullptr;
std::unique_ptr<ScreenOutput> output;
bool output_started = false;
bool shut_down = false;
std::string picture_title;  // the window title of the picture shown

std::vector<ShutdownHook> shutdown_hooks;

// The screen outputs by their MIRVO_SCREEN names, in the order a warning
// lists them.
enum class Screen { Auto, Window, Terminal, Png, None };
struct ScreenName {
  const char* name;      // "png:" is followed by the folder
  Screen screen;
  const char* protocol;  // the terminal picture's protocol, or ""
};
constexpr ScreenName ScreenNames[] = {
    {"auto", Screen::Auto, ""},
    {"window", Screen::Window, ""},
    {"terminal", Screen::Terminal, ""},
    {"terminal:sixel", Screen::Terminal, "sixel"},
    {"terminal:kitty", Screen::Terminal, "kitty"},
    {"terminal:iterm", Screen::Terminal, "iterm"},
    {"terminal:symbols", Screen::Terminal, "symbols"},
    {"png:", Screen::Png, ""},
    {"none", Screen::None, ""},
};

// The entry of a MIRVO_SCREEN value; nullptr when it names no output.
const ScreenName* FindScreen(const std::string& s) {
  for (const ScreenName& n : ScreenNames) {
    const bool found = n.screen == Screen::Png
                           ? s.rfind(n.name, 0) == 0 && s.size() > std::strlen(n.name)
                           : s == n.name;
    if (found) return &n;
  }
  return nullptr;
}

// "auto, window, ... or none", as a warning lists them.
std::string ScreenNameList() {
  std::string list;
  const size_t count = std::size(ScreenNames);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) list += i + 1 == count ? " or " : ", ";
    list += ScreenNames[i].name;
    if (ScreenNames[i].screen == Screen::Png) list += "DIR";
  }
  return list;
}

// The outputs that show drawing as it happens, on the monitor's thread.
bool ShowsDrawing(Screen s) {
  return s == Screen::Auto || s == Screen::Window || s == Screen::Terminal;
}

// A program's name for its messages.
const char* NameOf(Program program) {
  return program == Program::ConfigProgram ? "mirvocfg" : "mirvo";
}

// Standard output is flushed first, so that both streams keep their order
// when they go to one file.
void Warn(const char* program, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", program, text.c_str());
}
void Warn(const std::string& text) { Warn(ProgramName(), text); }

// The largest mode-list file read: a list of every 16-bit mode number is
// under 2 MB, a real one a few hundred bytes.
constexpr off_t MaxModeListBytes = 64 * 1024;

// Reads a mode-list file: a regular file of at most MaxModeListBytes
// (a device, a FIFO or a folder is refused at once, without waiting).
bool ReadModeListFile(const std::string& path, std::string* text, std::string* why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = "cannot read the mode list '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) {
    *why = "the mode list '" + path + "' is not a regular file";
  } else if (st.st_size > MaxModeListBytes) {
    ok = false;
    *why = "the mode list '" + path + "' is larger than 64 KB";
  } else {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 &&
           text->size() + static_cast<size_t>(n) <= static_cast<size_t>(MaxModeListBytes)) {
      text->append(buffer, static_cast<size_t>(n));
    }
    if (n != 0) {
      ok = false;
      *why = n < 0 ? "cannot read the mode list '" + path + "': " + std::strerror(errno)
                   : "the mode list '" + path + "' is larger than 64 KB";
    }
  }
  close(fd);
  return ok;
}

}  // namespace

}  // namespace internal

MachineSettings ReadSettingsFromEnvironment(Program program) {
  using namespace internal;
  MachineSettings settings;
  settings.program = program;
  const char* name = NameOf(program);
  const auto Warn = [name](const std::string& text) { internal::Warn(name, text); };

  if (const char* v = std::getenv("MIRVO_SCREEN"); v != nullptr && *v != '\0') {
    std::string s = v;
    if (const ScreenName* n = FindScreen(s); n == nullptr) {
      Warn("MIRVO_SCREEN='" + s + "' is not " + ScreenNameList() + "; using auto");
    } else if (*n->protocol != '\0') {
      settings.screen = "terminal";
      settings.terminal_protocol = n->protocol;
    } else {
      settings.screen = s;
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
      std::string text;
      std::vector<VesaModeSpec> modes;
      std::string why;
      if (!ReadModeListFile(s, &text, &why)) {
        Warn("MIRVO_VESA: " + why + "; using the built-in list");
      } else if (!ParseVesaModeList(text, &modes, &why)) {
        Warn("MIRVO_VESA: " + s + ": " + why + "; using the built-in list");
      } else {
        settings.vesa_modes = modes;
      }
    }
  }
  if (const char* v = std::getenv("MIRVO_TEXT_DUMP"); v != nullptr && *v != '\0') {
    settings.text_dump = v;
  }
  if (const char* v = std::getenv("MIRVO_EXIF"); v != nullptr && *v != '\0') {
    std::string s = v;
    if (s == "apply" || s == "ignore") {
      settings.exif_orientation = s == "apply";
    } else {
      Warn("MIRVO_EXIF='" + s + "' is not apply or ignore; using apply");
    }
  }
  return settings;
}

namespace internal {

namespace {

void AtExit() { Shutdown(); }

// The trace could not be opened or written (errno says why).
void TraceLost() {
  ReportLostOutput("trace", "MIRVO_TRACE: cannot write '" + settings.trace_path +
                                "': " + std::strerror(errno));
}

}  // namespace

void RequireBooted(const char* what) {
  if (booted) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s used before the machine booted (pc::Boot comes first)\n",
               ProgramName(), what);
  std::abort();
}

const MachineSettings& Settings() {
  RequireBooted("the machine's settings");
  return settings;
}

const char* ProgramName() {
  return NameOf(settings.program);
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
    char word[8] = {};
    char extra = 0;
    // An optional sixth word "fail" makes the BIOS fail 4F01h for the mode.
    int fields = std::sscanf(line.c_str(), "%x %u %u %u %u %7s %c", &mode, &width, &height, &bits,
                             &gran, word, &extra);
    bool fails = fields == 6 && std::strcmp(word, "fail") == 0;
    if ((fields != 5 && !fails) || mode > 0xFFFF || width > 0xFFFF || height > 0xFFFF ||
        bits > 0xFF || gran > 0xFFFF) {
      *why = "line " + std::to_string(number) +
             " is not 'MODE WIDTH HEIGHT BITS GRANULARITY [fail]' (mode in hex)";
      return false;
    }
    modes->push_back({static_cast<uint16_t>(mode), static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), static_cast<uint8_t>(bits),
                      static_cast<uint16_t>(gran), fails});
  }
  return true;
}

namespace {

// Whether a display server is named, so that the automatic choice tries a
// window first.
bool DisplaySet() {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (display != nullptr && *display) || (wayland != nullptr && *wayland);
}

// The window's or the terminal's output, made on the monitor's thread.
// What went wrong goes in warning, to be said on the main thread, in order
// with the program's other messages.
std::unique_ptr<ScreenOutput> MakeDrawingOutput(Screen s, std::string* warning) {
  std::string why;
  std::unique_ptr<ScreenOutput> made;
  if (s == Screen::Window) {
    made = MakeWindowOutput(&why);
    if (!made) {
      // One line says what happened: the window failed, and where the
      // picture goes instead.
      std::string terminal_why;
      made = MakeTerminalOutput(&terminal_why);
      *warning = "no window: " + why + (made ? "; showing the picture in the terminal" : "");
    }
  } else if (s == Screen::Terminal) {
    made = MakeTerminalOutput(&why, Settings().terminal_protocol);
    if (!made) *warning = "no terminal picture: " + why;
  } else {
    if (DisplaySet()) made = MakeWindowOutput(&why);
    if (!made && isatty(STDOUT_FILENO)) made = MakeTerminalOutput(&why);
  }
  if (!made) made = MakeNoOutput();
  return made;
}

// The output that MIRVO_SCREEN chose.
Screen ChosenScreen() { return FindScreen(Settings().screen)->screen; }

// Written by the monitor thread while it makes the output; read once the
// output is made.
std::string drawing_output_warning;

// The title the output started at boot was given to show once made.
std::string early_title;

// The output started early (at boot), once it is made. What went wrong
// with it is said when a picture is to be shown, as when it is made then.
std::unique_ptr<ScreenOutput> TakeEarly(bool say) {
  std::unique_ptr<ScreenOutput> made = TakeEarlyOutput();
  if (made && say && !drawing_output_warning.empty()) Warn(drawing_output_warning);
  return made;
}

// Hands the output's keys and speaker to the keyboard and the speaker.
void ConnectOutput() {
  UseKeySource(output ? output->Keys() : nullptr);
  UseToneSink(output ? output->Tones() : nullptr);
}

}  // namespace

bool WindowStillComing() { return !output && EarlyOutputStillComing(); }

ScreenOutput& Output() {
  if (output) return *output;
  RequireBooted("the screen output");
  const std::string s = settings.screen;
  const Screen screen = ChosenScreen();
  output_started = true;
  output = TakeEarly(true);
  if (output) {
    // Made at boot, on the monitor's thread.
  } else if (screen == Screen::Png) {
    std::string why;
    output = MakePngOutput(s.substr(4), &why);
    if (!output) ReportLostOutput("png", "cannot write screens to " + s.substr(4) + ": " + why);
  } else if (ShowsDrawing(screen)) {
    PrepareWindowEnvironment();
    output = StartMonitor([screen] { return MakeDrawingOutput(screen, &drawing_output_warning); });
    if (!drawing_output_warning.empty()) Warn(drawing_output_warning);
  }
  if (!output) output = MakeNoOutput();
  ConnectOutput();
  // (A title the early output was given when it was made is there: the
  // call would wait for the monitor's first look.)
  if (!picture_title.empty() && picture_title != early_title) output->Title(picture_title);
  return *output;
}

bool OutputStarted() { return output_started; }

void UseOutput(std::unique_ptr<ScreenOutput> replacement) {
  RequireBooted("the screen output");
  if (!output) output = TakeEarly(false);
  if (output) output->Close();
  output = std::move(replacement);
  ConnectOutput();
  output_started = true;
}

void AddShutdownHook(ShutdownHook hook) { shutdown_hooks.push_back(hook); }

}  // namespace internal

void Boot(const MachineSettings& booted_with) {
  using namespace internal;
  if (booted) return;
  booted = true;
  settings = booted_with;
  const Program program = settings.program;
  WatchExitStatus();
  // Each device's part of the settings.
  ConfigureVesaBios(settings.vesa, settings.vesa_modes);
  ConfigureXms(settings.xms_kb, settings.first_xms_block);
  ConfigureTextScreen(settings.text_dump, settings.screen != "none");
  card::PrepareMemory(settings.display_memory_drawn);
  if (!settings.trace_path.empty()) {
    trace_file = std::fopen(settings.trace_path.c_str(), "w");
    if (trace_file == nullptr) {
      TraceLost();
    } else {
      setvbuf(trace_file, nullptr, _IOFBF, 1 << 16);
    }
  }
  std::atexit(AtExit);
  terminal::InstallSignalHandlers();
  // The keyboard goes into raw mode at once, so keys typed while a picture
  // decodes are neither echoed over the screen nor lost.
  KeyboardIsTerminal();
  // The viewer's window or terminal picture is made while the viewer
  // reads its configuration and decodes the first picture.
  if (program == Program::Viewer && ShowsDrawing(ChosenScreen())) {
    PrepareWindowEnvironment();
    const Screen screen = ChosenScreen();
    // A window (or the automatic choice with a display, which tries one
    // first) lets the program draw before it is there.
    const bool window = screen == Screen::Window || (screen == Screen::Auto && DisplaySet());
    StartMonitorEarly([screen] { return MakeDrawingOutput(screen, &drawing_output_warning); },
                      window);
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
    ConnectOutput();
  }
  RunRestoreActions();
  if (trace_file != nullptr) {
    // The trace is buffered: a full disk may show only here.
    bool failed = std::fflush(trace_file) != 0 || std::ferror(trace_file) != 0;
    const int flush_error = errno;
    if (std::fclose(trace_file) != 0) {
      failed = true;
    } else {
      errno = flush_error;
    }
    if (failed) TraceLost();
    trace_file = nullptr;
  }
}

bool ApplyExifOrientation() { return internal::Settings().exif_orientation; }

void ShowingPicture(const char* name, int32_t place, int32_t count) {
  using namespace internal;
  const char* base = std::strrchr(name, '/');
  base = base != nullptr ? base + 1 : name;
  // A name is bytes; the title is UTF-8 text: control characters and bytes
  // that are not UTF-8 become '?'.
  std::string title = "mirvo \u2014 ";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(base); *p != 0;) {
    int length = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3
                 : (*p & 0xF8) == 0xF0 ? 4 : 0;
    bool valid = length > 0 && (length > 1 || *p >= 0x20) && *p != 0x7F;
    for (int i = 1; valid && i < length; ++i) valid = (p[i] & 0xC0) == 0x80;
    if (!valid) {
      title += '?';
      ++p;
      continue;
    }
    title.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    p += length;
  }
  if (count > 1) title += " (" + std::to_string(place) + "/" + std::to_string(count) + ")";
  picture_title = title;
  if (OutputStarted()) {
    Output().Title(picture_title);
  } else if (TitleEarlyOutput(picture_title)) {
    early_title = picture_title;
  }
}

bool internal::TraceOn() {
  RequireBooted("the hardware trace");
  return trace_file != nullptr;
}

void Trace(const char* fmt, ...) {
  if (!internal::TraceOn()) return;
  va_list args;
  va_start(args, fmt);
  std::vfprintf(internal::trace_file, fmt, args);
  va_end(args);
  if (std::fputc('\n', internal::trace_file) == EOF) internal::TraceLost();
}

}  // namespace pc
