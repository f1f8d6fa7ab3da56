// Window output: the emulated monitor as a full-screen SDL2 window on the
// desktop. The window is made hidden as soon as the output is (while the
// first picture decodes), appears with the first picture, shows the
// emulated screen scaled to fit with its aspect kept (black bars where the
// shapes differ) and closes when the adapter returns to text mode. Keys typed into the
// window are the PC's keys; the speaker plays a square wave through SDL
// audio when an audio device opens.
//
// SDL2 is opened at run time when the window output starts; the header
// gives the types, the table below the few functions used.
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "platform/monitor.h"
#include "platform/pc.h"
#include "platform/screen_output.h"
#include "platform/settings.h"
#include "platform/shared_library.h"

namespace pc {
namespace {

#define MIRVO_SDL_FUNCTIONS(X)                                                              \
  X(CloseAudioDevice) X(CreateRenderer) X(CreateTexture) X(CreateWindow) X(DestroyRenderer) \
  X(DestroyTexture) X(DestroyWindow) X(GetDisplayBounds) X(GetError) X(GetWindowWMInfo)     \
  X(GetRendererOutputSize) X(Init) X(InitSubSystem) X(OpenAudioDevice) X(PauseAudioDevice)  \
  X(PollEvent) X(PumpEvents) X(Quit) X(QuitSubSystem) X(RaiseWindow) X(RenderClear)         \
  X(RenderCopy) X(RenderPresent) X(SetHint) X(SetRenderDrawColor) X(SetTextureScaleMode)    \
  X(SetWindowFullscreen) X(SetWindowInputFocus) X(SetWindowTitle) X(ShowCursor) X(ShowWindow) \
  X(StartTextInput) X(UpdateTexture) X(WaitEventTimeout)

// SDL's functions that the window uses, by their names without "SDL_".
struct SdlFunctions {
#define MIRVO_DECLARE(name) decltype(&::SDL_##name) name = nullptr;
  MIRVO_SDL_FUNCTIONS(MIRVO_DECLARE)
#undef MIRVO_DECLARE
};
SdlFunctions sdl;

// Binds the functions of SDL2 that the output uses.
bool BindSdl(void* library, const char* what, std::string* why) {
  bool ok = true;
#define MIRVO_BIND(name) \
  ok = ok && internal::BindFunction(library, "SDL_" #name, what, &sdl.name, why);
  MIRVO_SDL_FUNCTIONS(MIRVO_BIND)
#undef MIRVO_BIND
  return ok;
}
internal::SharedLibrary sdl_library("libSDL2-2.0.so.0", "SDL2", BindSdl);

// Loads SDL2 once; later calls give the first answer.
bool LoadSdl(std::string* why) { return sdl_library.Load(why); }

// The PC scan codes of the keys that have no character (sent as 0, code).
int ScanCodeFor(SDL_Keycode sym, bool shift) {
  switch (sym) {
    case SDLK_UP: return 72;
    case SDLK_DOWN: return 80;
    case SDLK_LEFT: return 75;
    case SDLK_RIGHT: return 77;
    case SDLK_HOME: return 71;
    case SDLK_END: return 79;
    case SDLK_PAGEUP: return 73;
    case SDLK_PAGEDOWN: return 81;
    case SDLK_INSERT: return 82;
    case SDLK_DELETE: return 83;
    case SDLK_F1: return shift ? 84 : 59;
    case SDLK_F2: return shift ? 85 : 60;
    case SDLK_F3: return shift ? 86 : 61;
    case SDLK_F4: return shift ? 87 : 62;
    case SDLK_F5: return shift ? 88 : 63;
    case SDLK_F6: return shift ? 89 : 64;
    case SDLK_F7: return shift ? 90 : 65;
    case SDLK_F8: return shift ? 91 : 66;
    case SDLK_F9: return shift ? 92 : 67;
    case SDLK_F10: return shift ? 93 : 68;
    case SDLK_F11: return shift ? 135 : 133;
    case SDLK_F12: return shift ? 136 : 134;
    case SDLK_TAB: return shift ? 15 : 0;  // shift-tab is an extended key
    default: return 0;
  }
}

// Set once the X server has reported an error: the window is then not to
// be waited on any more.
std::atomic<bool> x_server_error{false};
decltype(&XGetErrorText) x_error_text = nullptr;

// Errors the X server reports (a request about the window after another
// client destroyed it, say). Xlib's own handler ends the program there and
// then, on the monitor's thread while Xlib holds its lock: the exit
// handlers, which close the window, then wait for that lock for ever. This
// one says what happened, once, and asks the main thread to end the
// program with the status Xlib's handler gives (1); Xlib goes on meanwhile.
int OnXError(Display* display, XErrorEvent* error) {
  if (!x_server_error.exchange(true)) {
    char text[160] = "";
    if (x_error_text != nullptr) x_error_text(display, error->error_code, text, sizeof text);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: the X server reported an error: %s (request %d)\n",
                 internal::ProgramName(), text, error->request_code);
  }
  internal::EndProgram(1);
  return 0;
}

// Hands X errors to OnXError, where the window is an X window (Xlib has
// been loaded by SDL then).
void CatchXErrors() {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (xlib == nullptr) return;
  auto set_handler =
      reinterpret_cast<decltype(&XSetErrorHandler)>(dlsym(xlib, "XSetErrorHandler"));
  x_error_text = reinterpret_cast<decltype(&XGetErrorText)>(dlsym(xlib, "XGetErrorText"));
  if (set_handler != nullptr) set_handler(OnXError);
  dlclose(xlib);  // (still loaded: SDL holds it)
}

class WindowOutput : public ScreenOutput, public KeySource, public ToneSink {
 public:
  WindowOutput() = default;
  ~WindowOutput() override { Close(); }

  // The window closes right after the exit refresh anyway; a window that
  // could not be made is not tried again.
  bool Wants(RefreshReason why) const override {
    return !closed_ && !quitting_ && !failed_ && why != RefreshReason::Exit;
  }

  bool ShowsDrawing() const override { return !closed_ && !quitting_ && !failed_; }

  // Makes the window, hidden, so that the first picture needs only to be
  // shown. A window that cannot be made now is tried again then.
  void Prepare() {
    if (window_ == nullptr && !OpenWindow()) {
      failed_ = false;
      CloseWindow();
    }
  }

  void Show(const Frame& frame, RefreshReason why) override {
    if (!Wants(why)) return;
    if (window_ == nullptr && !OpenWindow()) return;
    if (texture_ == nullptr || frame.width != texture_width_ || frame.height != texture_height_) {
      if (!MakeTexture(frame.width, frame.height)) return;
    }
    sdl.UpdateTexture(texture_, nullptr, frame.rgb, frame.width * 3);
    if (visible_) {
      Present();
    } else {
      Appear();
    }
    PumpEvents();
  }

  void TextMode() override {
    CloseWindow();
    keys_.clear();
  }

  void Title(const std::string& title) override {
    title_ = title;
    if (window_ == nullptr) return;
    sdl.SetWindowTitle(window_, title_.c_str());
    SetX11Name();
  }

  KeySource* Keys() override { return this; }
  ToneSink* Tones() override { return this; }

  // A window still hidden (no picture yet) takes no keys.
  bool HasKeys() const override { return window_ != nullptr && visible_; }

  bool PollKey(int* key) override {
    PumpEvents();
    return TakeKey(key);
  }

  bool WaitKey(int* key) override {
    while (window_ != nullptr && !quitting_ && !x_server_error.load()) {
      if (TakeKey(key)) return true;
      SDL_Event event;
      if (sdl.WaitEventTimeout(&event, 100)) Handle(event);
      PumpEvents();
      AskForFullScreen();
    }
    return TakeKey(key);
  }

  bool PlaysTone() const override { return OpenAudio(); }

  void Tone(uint16_t hz) override {
    if (!OpenAudio()) return;
    tone_hz_.store(hz);
    sdl.PauseAudioDevice(audio_device_, 0);
  }

  void ToneOff() override {
    tone_hz_.store(0);
    if (audio_device_ != 0) sdl.PauseAudioDevice(audio_device_, 1);
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (audio_device_ != 0) {
      sdl.CloseAudioDevice(audio_device_);
      audio_device_ = 0;
    }
    CloseWindow();
    // After an X error the window may be gone, and SDL would wait for ever
    // for it to vanish: the program is ending, and its connection to the X
    // server goes with it.
    if (!x_server_error.load()) sdl.Quit();
  }

 private:
  // SDL turns the title into X's names through the C library's locale,
  // which the viewer leaves at "C": a name that is not ASCII would reach
  // the window manager garbled or not at all. On X the names are set here
  // as UTF-8 text, as window managers and task switchers read them.
  void SetX11Name() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl.GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    // SDL has loaded Xlib already; nothing new is loaded here.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) return;
    auto intern = reinterpret_cast<decltype(&XInternAtom)>(dlsym(xlib, "XInternAtom"));
    auto change = reinterpret_cast<decltype(&XChangeProperty)>(dlsym(xlib, "XChangeProperty"));
    auto flush = reinterpret_cast<decltype(&XFlush)>(dlsym(xlib, "XFlush"));
    if (intern != nullptr && change != nullptr && flush != nullptr) {
      Display* display = info.info.x11.display;
      const Atom utf8 = intern(display, "UTF8_STRING", False);
      const auto* text = reinterpret_cast<const unsigned char*>(title_.data());
      const int length = static_cast<int>(title_.size());
      for (const char* name : {"_NET_WM_NAME", "WM_NAME", "_NET_WM_ICON_NAME", "WM_ICON_NAME"}) {
        change(display, info.info.x11.window, intern(display, name, False), utf8, 8,
               PropModeReplace, text, length);
      }
      flush(display);
    }
    dlclose(xlib);
  }

  // The window is made as large as the desktop, without borders, so that
  // it covers the screen also where no window manager makes it full
  // screen; hidden until the first picture. It is drawn by SDL's software
  // renderer: no OpenGL context to make, which alone takes longer than
  // most pictures take to decode.
  bool OpenWindow() {
    SDL_Rect bounds = {0, 0, 640, 480};
    sdl.GetDisplayBounds(0, &bounds);
    const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI;
    window_ = sdl.CreateWindow(title_.c_str(), bounds.x, bounds.y, bounds.w, bounds.h, flags);
    if (window_ == nullptr) return Fail("cannot open a window");
    renderer_ = sdl.CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) renderer_ = sdl.CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
      CloseWindow();
      return Fail("cannot draw in the window");
    }
    visible_ = false;
    SetX11Name();
    return true;
  }

  // The first picture is up: the window appears with it and takes the
  // keys. The whole screen is asked of the window manager only while the
  // program waits for a key (it may take the window manager a while, and
  // meanwhile the window shows nothing new).
  void Appear() {
    visible_ = true;
    exposed_ = false;
    fullscreen_asked_ = false;
    sdl.ShowWindow(window_);
    sdl.ShowCursor(SDL_DISABLE);
    sdl.StartTextInput();
    sdl.RaiseWindow(window_);
    // Keys must come here also where no window manager hands out the focus.
    sdl.SetWindowInputFocus(window_);
    Present();
  }

  // While waiting for a key: once the window has been exposed (and so
  // drawn with its picture), it asks for the whole screen.
  void AskForFullScreen() {
    if (window_ == nullptr || !visible_ || !exposed_ || fullscreen_asked_) return;
    fullscreen_asked_ = true;
    sdl.SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    Present();
  }

  bool MakeTexture(int width, int height) {
    if (texture_ != nullptr) sdl.DestroyTexture(texture_);
    texture_ = sdl.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                 width, height);
    if (texture_ == nullptr) return Fail("cannot make a picture of the screen's size");
    texture_width_ = width;
    texture_height_ = height;
    return true;
  }

  // A failure after start-up: say it once; the picture is then not shown.
  bool Fail(const char* what) {
    if (!failed_) {
      failed_ = true;
      std::fflush(stdout);
      std::fprintf(stderr, "%s: %s: %s\n", internal::ProgramName(), what, sdl.GetError());
    }
    return false;
  }

  // Draws the texture scaled to fit, centred, with black bars around it.
  void Present() {
    if (renderer_ == nullptr || texture_ == nullptr) return;
    int out_w = 0, out_h = 0;
    sdl.GetRendererOutputSize(renderer_, &out_w, &out_h);
    if (out_w <= 0 || out_h <= 0) return;
    const Placement fit = FitCentred(texture_width_, texture_height_, out_w, out_h);
    const double scale = fit.scale;
    SDL_Rect dest{fit.left, fit.top, fit.width, fit.height};
    // Whole-number factors copy pixels as they are; others are smoothed.
    bool whole = scale >= 1.0 && std::fabs(scale - std::round(scale)) < 1e-9;
    sdl.SetTextureScaleMode(texture_, whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    sdl.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl.RenderClear(renderer_);
    sdl.RenderCopy(renderer_, texture_, nullptr, &dest);
    sdl.RenderPresent(renderer_);
  }

  void CloseWindow() {
    if (!x_server_error.load()) {  // (see Close)
      if (texture_ != nullptr) sdl.DestroyTexture(texture_);
      if (renderer_ != nullptr) sdl.DestroyRenderer(renderer_);
      if (window_ != nullptr) sdl.DestroyWindow(window_);
    }
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    visible_ = false;
    if (!closed_) sdl.PumpEvents();  // lets the window vanish at once
  }

  void PumpEvents() {
    SDL_Event event;
    while (!closed_ && sdl.PollEvent(&event)) Handle(event);
  }

  void Handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        Quit();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          Quit();
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          Present();
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED) exposed_ = true;
        }
        break;
      case SDL_KEYDOWN: {
        SDL_Keycode sym = event.key.keysym.sym;
        Uint16 mod = event.key.keysym.mod;
        bool shift = (mod & KMOD_SHIFT) != 0;
        if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
          keys_.push_back(13);
        } else if (sym == SDLK_ESCAPE) {
          keys_.push_back(27);
        } else if (sym == SDLK_BACKSPACE) {
          keys_.push_back(8);
        } else if (sym == SDLK_TAB && !shift) {
          keys_.push_back(9);
        } else if (int scan = ScanCodeFor(sym, shift); scan != 0) {
          keys_.push_back(0);
          keys_.push_back(scan);
        } else if ((mod & KMOD_CTRL) != 0 && sym == SDLK_c) {
          Interrupt();
        } else if ((mod & KMOD_CTRL) != 0 && sym >= SDLK_a && sym <= SDLK_z) {
          keys_.push_back(static_cast<int>(sym - SDLK_a) + 1);  // control characters
        }
        break;
      }
      case SDL_TEXTINPUT:
        // Printable characters arrive as text (with the keyboard layout and
        // shift applied); the PC's keyboard gives only ASCII codes for them.
        for (const char* p = event.text.text; *p != '\0'; ++p) {
          unsigned char c = static_cast<unsigned char>(*p);
          if (c >= 0x20 && c < 0x7F) keys_.push_back(c);
        }
        break;
      default:
        break;
    }
  }

  // Closing the window ends the program, as switching the PC off would;
  // the exit handlers put the terminal back and release the window.
  void Quit() {
    quitting_ = true;
    internal::EndProgram(0);
  }

  // Ctrl-C ends the program as it does in a terminal: everything is shut
  // down (the window closes, the terminal is put back), then the program
  // ends by SIGINT, so the shell sees status 130 and a script running it
  // stops too. That happens on the main thread, at its next call into the
  // output; this output takes no more keys meanwhile.
  void Interrupt() {
    quitting_ = true;
    internal::EndProgramBySignal(SIGINT);
  }

  bool TakeKey(int* key) {
    if (keys_.empty()) return false;
    *key = keys_.front();
    keys_.pop_front();
    return true;
  }

  // Opens the audio device on first use; false when there is none.
  bool OpenAudio() const {
    if (audio_tried_) return audio_device_ != 0;
    audio_tried_ = true;
    if (closed_) return false;
    // Sound libraries complain on standard error when there is no sound
    // device; the program's standard error carries only its own messages.
    std::fflush(stderr);
    int saved_stderr = dup(STDERR_FILENO);
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_stderr >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    bool opened = StartAudio();
    if (saved_stderr >= 0) {
      dup2(saved_stderr, STDERR_FILENO);
      close(saved_stderr);
    }
    if (null_fd >= 0) close(null_fd);
    return opened;
  }

  bool StartAudio() const {
    if (!SoundMayBeThere()) return false;
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want = {};
    SDL_AudioSpec have = {};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = FillAudio;
    want.userdata = const_cast<WindowOutput*>(this);
    audio_device_ = sdl.OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_device_ == 0) {
      sdl.QuitSubSystem(SDL_INIT_AUDIO);
      return false;
    }
    sample_rate_ = have.freq > 0 ? have.freq : 44100;
    return true;
  }

  // Whether a sound device or sound server may be there: a sound driver or
  // device the user names, ALSA's or OSS's devices, or a PulseAudio or
  // PipeWire server. Without any, SDL's ALSA driver fails to open a device
  // and then waits up to 0.1 s for a thread of its own to end, while the
  // beep waits.
  static bool SoundMayBeThere() {
    auto set = [](const char* variable) {
      const char* value = std::getenv(variable);
      return value != nullptr && *value != '\0';
    };
    if (set("SDL_AUDIODRIVER") || set("AUDIODEV") || set("PULSE_SERVER")) return true;
    if (access("/dev/snd", F_OK) == 0 || access("/dev/dsp", F_OK) == 0) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    for (const char* server : {"/pulse/native", "/pipewire-0"}) {
      if (access((std::string(runtime) + server).c_str(), F_OK) == 0) return true;
    }
    return false;
  }

  // The square wave of the speaker (audio thread).
  static void FillAudio(void* userdata, Uint8* stream, int len) {
    auto* self = static_cast<WindowOutput*>(userdata);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    int count = len / static_cast<int>(sizeof(int16_t));
    unsigned hz = self->tone_hz_.load();
    if (hz == 0) {
      std::memset(stream, 0, static_cast<size_t>(len));
      return;
    }
    double step = static_cast<double>(hz) / self->sample_rate_;
    for (int i = 0; i < count; ++i) {
      samples[i] = self->phase_ < 0.5 ? 6000 : -6000;
      self->phase_ += step;
      if (self->phase_ >= 1.0) self->phase_ -= 1.0;
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool visible_ = false;
  bool exposed_ = false;
  bool fullscreen_asked_ = false;
  int texture_width_ = 0;
  int texture_height_ = 0;
  bool closed_ = false;
  bool quitting_ = false;
  bool failed_ = false;
  std::deque<int> keys_;
  std::string title_ = "mirvo";

  mutable bool audio_tried_ = false;
  mutable SDL_AudioDeviceID audio_device_ = 0;
  mutable int sample_rate_ = 44100;
  std::atomic<unsigned> tone_hz_{0};
  double phase_ = 0.0;  // used by the audio thread only
};

std::unique_ptr<ScreenOutput> PreparedWindow() {
  CatchXErrors();
  auto window = std::make_unique<WindowOutput>();
  window->Prepare();
  return window;
}

}  // namespace

void PrepareWindowEnvironment() {
  // Without a session bus D-Bus would try to start one for the display,
  // which either stays running after the viewer or fails and leaves memory
  // behind. The window needs no bus: an address of no transport stops that.
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  // X's input method reads the locale's table of compose sequences, twice
  // and a character at a time (some 10 ms before the window can appear);
  // a key that answers "press a key" needs none of them. A table the user
  // names is still read.
  setenv("XCOMPOSEFILE", "/dev/null", 0);
}

std::unique_ptr<ScreenOutput> MakeWindowOutput(std::string* why) {
  auto set = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  // Only a display server shows a window to somebody; SDL's other drivers
  // (off-screen rendering, the bare console) are not tried unless the user
  // picked one. Without either, SDL is not even loaded.
  const bool chosen = set("SDL_VIDEODRIVER");
  if (!chosen && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    *why = "no display server (DISPLAY and WAYLAND_DISPLAY are not set)";
    return nullptr;
  }
  if (!LoadSdl(why)) return nullptr;
  // The machine restores the terminal on signals itself; SDL must not turn
  // them into quit events.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl.SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // The software renderer draws straight into the window (shared memory
  // on X11) rather than through an OpenGL texture, whose context alone
  // takes longer to make than most pictures take to decode.
  sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (chosen) {
    if (sdl.Init(SDL_INIT_VIDEO) == 0) return PreparedWindow();
    *why = std::string("cannot open a window (") + sdl.GetError() + ")";
    sdl.Quit();
    return nullptr;
  }
  std::string failures;
  for (const char* server : {"x11", "wayland"}) {
    const char* variable = std::string(server) == "x11" ? "DISPLAY" : "WAYLAND_DISPLAY";
    if (!set(variable)) continue;
    sdl.SetHint(SDL_HINT_VIDEODRIVER, server);
    if (sdl.Init(SDL_INIT_VIDEO) == 0) return PreparedWindow();
    if (!failures.empty()) failures += "; ";
    failures += std::string(variable) + "=" + std::getenv(variable) + ": " + sdl.GetError();
    sdl.Quit();
  }
  *why = "cannot reach the display server (" + failures + ")";
  return nullptr;
}

}  // namespace pc
