// The emulated monitor on its own thread: every call on the output runs on
// that one thread, a mode set is shown before the program goes on, drawing
// is shown when the monitor looks (on a clock the tests step), a look that
// finds nothing new shows nothing, and a key wait shows the whole screen
// as it is before the program waits.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/monitor.h"
#include "tests/unit/video_test_helpers.h"

namespace {

// Stepped by the test, read by the monitor thread.
std::atomic<double> fake_now{5000.0};
double FakeNow() { return fake_now.load(); }

// Records what it is shown and on which threads it is called.
class RecordingScreen : public pc::ScreenOutput, public pc::KeySource, public pc::ToneSink {
 public:
  struct Log {
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<pc::RefreshReason> reasons;
    std::vector<uint8_t> rgb;
    int width = 0;
    int text_modes = 0;
    std::vector<std::string> titles;
  };
  explicit RecordingScreen(Log* log, bool takes_over = false) : log_(log), takes_over_(takes_over) {
    Note();
  }
  bool Wants(pc::RefreshReason why) const override {
    Note();
    return why != pc::RefreshReason::Exit;
  }
  bool ShowsDrawing() const override { return true; }
  bool TakesOverStandardOutput() const override { return takes_over_; }
  void Title(const std::string& title) override {
    Note();
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->titles.push_back(title);
  }
  void Show(const pc::Frame& frame, pc::RefreshReason why) override {
    Note();
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->reasons.push_back(why);
    log_->width = frame.width;
    log_->rgb.assign(frame.rgb, frame.rgb + static_cast<size_t>(frame.width) * frame.height * 3);
  }
  void TextMode() override {
    Note();
    std::lock_guard<std::mutex> lock(log_->mutex);
    ++log_->text_modes;
  }
  pc::KeySource* Keys() override { return this; }
  pc::ToneSink* Tones() override { return this; }
  bool HasKeys() const override {
    Note();
    return false;
  }
  void Tone(uint16_t) override { Note(); }
  void ToneOff() override { Note(); }
  void Close() override { Note(); }

 private:
  void Note() const {
    std::lock_guard<std::mutex> lock(log_->mutex);
    log_->threads.insert(std::this_thread::get_id());
  }
  Log* log_;
  bool takes_over_;
};

using videotest::Int10;

// Writes pixel x of row 0 in 640 x 480 x 24 (bank 0).
void Paint(int x, uint32_t colour) {
  uint8_t* window = pc::DisplayWindow();
  window[x * 3] = static_cast<uint8_t>(colour);
  window[x * 3 + 1] = static_cast<uint8_t>(colour >> 8);
  window[x * 3 + 2] = static_cast<uint8_t>(colour >> 16);
}

class Monitor : public ::testing::Test {
 protected:
  void SetUp() override {
    videotest::BootMachine();
    pc::internal::UseClock(FakeNow);
    pc::internal::UseOutput(pc::internal::StartMonitor(
        [this] { return std::make_unique<RecordingScreen>(&log_); }));
    ASSERT_TRUE(pc::internal::MonitorRuns());
  }
  void TearDown() override {
    Int10(0x0003, 0);
    pc::internal::UseOutput(pc::MakeNoOutput());
    EXPECT_FALSE(pc::internal::MonitorRuns());
    pc::internal::UseClock(nullptr);
  }

  size_t Shows() {
    std::lock_guard<std::mutex> lock(log_.mutex);
    return log_.reasons.size();
  }
  pc::RefreshReason LastReason() {
    std::lock_guard<std::mutex> lock(log_.mutex);
    return log_.reasons.back();
  }
  // Packed 0xRRGGBB of the last frame's pixel (x, y).
  uint32_t Shown(int x, int y) {
    std::lock_guard<std::mutex> lock(log_.mutex);
    const uint8_t* p = &log_.rgb[(static_cast<size_t>(y) * log_.width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
  RecordingScreen::Log log_;
};

TEST_F(Monitor, ShowsWhatIsDrawnFromItsOwnThread) {
  Int10(0x4F02, 0x0112);
  ASSERT_EQ(Shows(), 1u) << "the mode set is shown before Int10 returns";
  EXPECT_EQ(LastReason(), pc::RefreshReason::ModeSet);
  EXPECT_EQ(Shown(10, 0), 0u);

  Paint(10, 0x123456);
  fake_now.store(fake_now.load() + 0.05);
  pc::internal::MonitorActivity();
  pc::internal::MonitorLookNow();
  ASSERT_EQ(Shows(), 2u);
  EXPECT_EQ(LastReason(), pc::RefreshReason::BankChange);
  EXPECT_EQ(Shown(10, 0), 0x123456u);

  // Nothing drawn since: a look shows nothing.
  fake_now.store(fake_now.load() + 0.05);
  pc::internal::MonitorLookNow();
  EXPECT_EQ(Shows(), 2u);

  // Drawing with no look after it: the key wait shows all of it.
  for (int x = 0; x < 640; ++x) Paint(x, 0x010203u * static_cast<uint32_t>(x % 80));
  pc::ReadKey();  // no standard input: returns at once
  ASSERT_EQ(Shows(), 3u);
  EXPECT_EQ(LastReason(), pc::RefreshReason::KeyWait);
  for (int x : {0, 1, 79, 80, 639}) EXPECT_EQ(Shown(x, 0), 0x010203u * (x % 80)) << x;

  pc::SpeakerOn(900);
  pc::SpeakerOff();
  Int10(0x0003, 0);
  {
    std::lock_guard<std::mutex> lock(log_.mutex);
    EXPECT_EQ(log_.text_modes, 1);
  }
  // Text mode: a look has nothing to show.
  pc::internal::MonitorLookNow();
  EXPECT_EQ(Shows(), 3u);

  std::lock_guard<std::mutex> lock(log_.mutex);
  ASSERT_EQ(log_.threads.size(), 1u) << "the output is used from one thread only";
  EXPECT_NE(*log_.threads.begin(), std::this_thread::get_id());
}

// The monitor keeps up with drawing that goes on, by its own looks, while
// the program never waits for it: on the real clock, drawing that stops
// is shown without any further call from the program.
TEST_F(Monitor, ShowsTheLastDrawingWithoutTheProgramsHelp) {
  pc::internal::UseClock(nullptr);
  Int10(0x4F02, 0x0112);
  Paint(3, 0xABCDEF);
  pc::internal::MonitorActivity();
  bool shown = false;
  for (int i = 0; i < 2000 && !shown; ++i) {  // at most 20 s on a loaded machine
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    shown = Shows() >= 2 && Shown(3, 0) == 0xABCDEFu;
  }
  EXPECT_TRUE(shown);
}

// A window started at boot may still be in the making when the program
// starts to draw: the program goes on without waiting, and the window,
// once made, takes the title it was given meanwhile and shows what was
// drawn by itself. An output that takes over standard output (the
// terminal's picture, when the window failed) shows nothing by itself
// then: the program's next refresh shows the mode set before it goes on.
TEST(EarlyOutput, DrawingGoesOnWhileTheWindowIsMade) {
  videotest::BootMachine();
  pc::internal::UseClock(FakeNow);  // no looks at the monitor's own pace
  for (bool takes_over : {false, true}) {
    SCOPED_TRACE(takes_over ? "terminal's picture" : "window");
    RecordingScreen::Log log;
    auto shows = [&] {
      std::lock_guard<std::mutex> lock(log.mutex);
      return log.reasons.size();
    };
    std::atomic<bool> release{false};
    pc::internal::UseOutput(nullptr);  // the output is the one started early
    pc::internal::StartMonitorEarly(
        [&] {
          // At most 20 s, so that a program that waits for it fails
          // rather than hangs.
          for (int i = 0; i < 2000 && !release.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          return std::make_unique<RecordingScreen>(&log, takes_over);
        },
        true);
    EXPECT_TRUE(pc::internal::TitleEarlyOutput("mirvo \u2014 a.jpg"));
    Int10(0x4F02, 0x0112);
    Paint(5, 0x405060);
    EXPECT_TRUE(pc::internal::EarlyOutputStillComing()) << "the mode set waited for the output";

    release.store(true);
    if (!takes_over) {
      for (int i = 0; i < 2000 && shows() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::lock_guard<std::mutex> lock(log.mutex);
      ASSERT_EQ(log.reasons.size(), 1u);
      EXPECT_EQ(log.reasons[0], pc::RefreshReason::BankChange);
      EXPECT_EQ(log.rgb[5 * 3], 0x40);
      EXPECT_EQ(log.rgb[5 * 3 + 2], 0x60);
      EXPECT_EQ(log.titles, std::vector<std::string>{"mirvo \u2014 a.jpg"});
    } else {
      for (int i = 0; i < 2000 && pc::internal::EarlyOutputStillComing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_EQ(shows(), 0u);
      Int10(0x4F05, 0, 0);  // a bank selected: the program refreshes
      std::lock_guard<std::mutex> lock(log.mutex);
      ASSERT_FALSE(log.reasons.empty());
      EXPECT_EQ(log.reasons[0], pc::RefreshReason::ModeSet);
    }
    pc::ReadKey();  // the key wait shows the whole screen
    {
      std::lock_guard<std::mutex> lock(log.mutex);
      EXPECT_EQ(log.reasons.back(), pc::RefreshReason::KeyWait);
      EXPECT_EQ(log.titles.size(), 1u) << "the title is given once";
    }
    Int10(0x0003, 0);
    pc::internal::UseOutput(pc::MakeNoOutput());
    EXPECT_FALSE(pc::internal::MonitorRuns());
  }
  pc::internal::UseClock(nullptr);
}

}  // namespace
