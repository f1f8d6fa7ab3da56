// What an output that shows drawing as it happens gets to see when the
// adapter refreshes it itself (no monitor thread): a bank change refreshes
// the screen before the new bank is drawn into, and refreshes are
// throttled, so the end of a picture is shown a little later, at the next
// XMS move, tick count read or key check, while the program goes on
// working. The throttle runs on a clock that the tests step.
#include <gtest/gtest.h>

#include <vector>

#include "platform/monitor.h"
#include "tests/unit/video_test_helpers.h"

namespace {

double fake_now = 1000.0;
double FakeNow() { return fake_now; }

// Counts the frames it is shown and keeps the last one.
class CountingScreen : public pc::ScreenOutput {
 public:
  bool Wants(pc::RefreshReason why) const override { return why != pc::RefreshReason::Exit; }
  bool ShowsDrawing() const override { return true; }
  void Show(const pc::Frame& frame, pc::RefreshReason) override {
    ++shows;
    width = frame.width;
    rgb.assign(frame.rgb, frame.rgb + static_cast<size_t>(frame.width) * frame.height * 3);
  }
  // Packed 0xRRGGBB of the last frame's pixel (x, y).
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  }
  int shows = 0;
  int width = 0;
  std::vector<uint8_t> rgb;
};

constexpr double RefreshInterval = 1.0 / 30;

using videotest::Int10;

class CatchUp : public ::testing::Test {
 protected:
  void SetUp() override {
    videotest::BootMachine();
    pc::internal::UseClock(FakeNow);
    auto screen = std::make_unique<CountingScreen>();
    screen_ = screen.get();
    pc::internal::UseOutput(std::move(screen));
  }
  void TearDown() override {
    Int10(0x0003, 0);
    pc::internal::UseOutput(pc::MakeNoOutput());
    pc::internal::UseClock(nullptr);
  }

  // 640 x 480 in 24 bits, then the second bank selected and one pixel
  // drawn into it: the pixel at (86, 34) starts at byte 65538.
  void DrawIntoTheLastBank(uint32_t colour) {
    Int10(0x4F02, 0x0112);
    Int10(0x4F05, 0x0000, 1);
    Paint(colour);
  }
  static void Paint(uint32_t colour) {
    uint8_t* window = pc::DisplayWindow();
    window[2] = static_cast<uint8_t>(colour);         // blue
    window[3] = static_cast<uint8_t>(colour >> 8);    // green
    window[4] = static_cast<uint8_t>(colour >> 16);   // red
  }
  uint32_t Shown() const { return screen_->At(86, 34); }

  static void Wait() { fake_now += 0.050; }

  CountingScreen* screen_ = nullptr;
};

void MoveToXms() {
  static uint16_t handle = 0;
  if (handle == 0) {
    ASSERT_TRUE(pc::XmsAllocate(1, &handle));
  }
  uint8_t bytes[2] = {1, 2};
  pc::XmsMoveRecord move{2, 0, reinterpret_cast<uintptr_t>(bytes), handle, 0};
  ASSERT_TRUE(pc::XmsMove(move));
}
void ReadTicks() {
  pc::Regs r;
  r.SetAX(0x0000);
  pc::Int1A(r);
}
void CheckForKey() { pc::KeyWaiting(); }

TEST_F(CatchUp, LastBankIsShownAtTheNextCallAfterTheInterval) {
  struct Point {
    const char* name;
    void (*call)();
  } points[] = {{"XMS move", MoveToXms}, {"tick count", ReadTicks}, {"key check", CheckForKey}};
  uint32_t colour = 0x20A0E0;
  for (const Point& p : points) {
    SCOPED_TRACE(p.name);
    colour += 0x010101;
    DrawIntoTheLastBank(colour);
    ASSERT_GE(screen_->shows, 1) << "the mode set is shown";
    EXPECT_NE(Shown(), colour) << "nothing refreshes the screen after the drawing by itself";
    Wait();
    p.call();
    EXPECT_EQ(Shown(), colour);
    // Nothing new drawn: the next look shows nothing, and no more looks
    // are taken.
    int shows = screen_->shows;
    Wait();
    p.call();
    p.call();
    EXPECT_EQ(screen_->shows, shows);
  }
}

TEST_F(CatchUp, DrawingThatGoesOnIsShownAtTheBankChangePace) {
  DrawIntoTheLastBank(0x000001);
  int before = screen_->shows;
  // 300 ms of drawing, a store transfer every millisecond.
  uint32_t colour = 1;
  for (int ms = 0; ms < 300; ++ms) {
    Paint(++colour);
    MoveToXms();
    fake_now += 0.001;
  }
  int shows = screen_->shows - before;
  EXPECT_GE(shows, static_cast<int>(0.300 / RefreshInterval) - 1);
  EXPECT_LE(shows, static_cast<int>(0.300 / RefreshInterval) + 1);
  Wait();
  MoveToXms();
  EXPECT_EQ(Shown(), colour);
}

}  // namespace
