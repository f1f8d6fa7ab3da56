// The window output's keyboard, on a real X server (Xvfb): key events of
// the window become the PC's key codes (characters, control keys, extended
// keys as 0 and a scan code); the window's keys end when it closes for text
// mode; closing the window ends the program.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/screen_output.h"
#include "tests/e2e/screens_support.h"
#include "tests/support/run_process.h"

// With a sanitizer build, the graphics libraries' memory shows as leaked
// from libraries already unloaded when leaks are checked at exit, which no
// suppression can name; this program checks keys, not memory.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

class WindowKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    x_ = std::make_unique<screens::XServer>();
    ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", x_->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    std::string why;
    window_ = pc::MakeWindowOutput(&why);
    ASSERT_NE(window_, nullptr) << why;
    keys_ = window_->Keys();
    ASSERT_NE(keys_, nullptr);
    EXPECT_FALSE(keys_->HasKeys()) << "no window before the first picture";
    std::vector<uint8_t> rgb(64 * 48 * 3, 128);
    window_->Show(pc::Frame{rgb.data(), 64, 48}, pc::RefreshReason::ModeSet);
    ASSERT_TRUE(keys_->HasKeys());
  }
  void TearDown() override {
    if (window_) window_->Close();
  }

  static void PushKey(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  static void PushText(const char* text) {
    SDL_Event e = {};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    SDL_PushEvent(&e);
  }
  std::vector<int> Keys() {
    std::vector<int> keys;
    int key;
    while (keys_->PollKey(&key)) keys.push_back(key);
    return keys;
  }

  std::unique_ptr<screens::XServer> x_;
  std::unique_ptr<pc::ScreenOutput> window_;
  pc::KeySource* keys_ = nullptr;
};

TEST_F(WindowKeys, EventsBecomePcKeyCodes) {
  struct Case {
    const char* name;
    void (*push)();
    std::vector<int> want;
  } cases[] = {
      {"text", [] { PushText("aZ 7"); }, {'a', 'Z', ' ', '7'}},
      {"non-ASCII text is not a PC key", [] { PushText("\xC3\xA9"); }, {}},
      {"enter", [] { PushKey(SDLK_RETURN); }, {13}},
      {"keypad enter", [] { PushKey(SDLK_KP_ENTER); }, {13}},
      {"escape", [] { PushKey(SDLK_ESCAPE); }, {27}},
      {"backspace", [] { PushKey(SDLK_BACKSPACE); }, {8}},
      {"tab", [] { PushKey(SDLK_TAB); }, {9}},
      {"shift-tab", [] { PushKey(SDLK_TAB, KMOD_LSHIFT); }, {0, 15}},
      {"arrows", [] { PushKey(SDLK_UP); PushKey(SDLK_DOWN); PushKey(SDLK_LEFT); PushKey(SDLK_RIGHT); },
       {0, 72, 0, 80, 0, 75, 0, 77}},
      {"page keys", [] { PushKey(SDLK_HOME); PushKey(SDLK_END); PushKey(SDLK_PAGEUP); PushKey(SDLK_PAGEDOWN); },
       {0, 71, 0, 79, 0, 73, 0, 81}},
      {"insert, delete", [] { PushKey(SDLK_INSERT); PushKey(SDLK_DELETE); }, {0, 82, 0, 83}},
      {"function keys", [] { PushKey(SDLK_F1); PushKey(SDLK_F10); PushKey(SDLK_F12); PushKey(SDLK_F1, KMOD_RSHIFT); },
       {0, 59, 0, 68, 0, 134, 0, 84}},
      {"control letters", [] { PushKey(SDLK_a, KMOD_LCTRL); PushKey(SDLK_z, KMOD_RCTRL); }, {1, 26}},
      {"a letter's key-down alone is no key (its text is)", [] { PushKey(SDLK_q); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.push();
    EXPECT_EQ(Keys(), c.want);
  }
}

TEST_F(WindowKeys, WaitKeyReturnsAKeyTypedLater) {
  // The key arrives from another thread while WaitKey pumps the events.
  SDL_Thread* typist = SDL_CreateThread(
      [](void*) -> int {
        SDL_Delay(200);
        PushKey(SDLK_ESCAPE);
        return 0;
      },
      "typist", nullptr);
  int key = -1;
  EXPECT_TRUE(keys_->WaitKey(&key));
  EXPECT_EQ(key, 27);
  SDL_WaitThread(typist, nullptr);
}

TEST_F(WindowKeys, TextModeClosesTheWindow) {
  PushText("x");
  window_->TextMode();
  EXPECT_FALSE(keys_->HasKeys());
  int key;
  EXPECT_FALSE(keys_->WaitKey(&key)) << "no window, no keys";
  test::RunResult tree = test::Run(
      {"/bin/sh", "-c", "xwininfo -display " + x_->display() + " -root -tree"});
  EXPECT_EQ(tree.out.find("\"mirvo\""), std::string::npos) << tree.out;
  // The next graphics mode opens it again.
  std::vector<uint8_t> rgb(32 * 24 * 3, 0);
  window_->Show(pc::Frame{rgb.data(), 32, 24}, pc::RefreshReason::ModeSet);
  EXPECT_TRUE(keys_->HasKeys());
}

// Ctrl-C is no key: it ends the program by SIGINT, as in a terminal.
TEST_F(WindowKeys, CtrlCEndsTheProgramBySigint) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // SDL runs threads
  EXPECT_EXIT(
      {
        PushKey(SDLK_c, KMOD_RCTRL);
        int key;
        keys_->WaitKey(&key);
        std::fprintf(stderr, "still running");
        std::abort();
      },
      ::testing::KilledBySignal(SIGINT), "");
}

TEST_F(WindowKeys, ClosingTheWindowEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // SDL runs threads
  EXPECT_EXIT(
      {
        SDL_Event e = {};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        int key;
        keys_->WaitKey(&key);
        std::fprintf(stderr, "still running");
        std::abort();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
