// The emulated PC's clocks: the real monotonic clock, the pacing clock that
// tests may replace, and the time of day the BIOS tick count follows.
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>
#include <ctime>

namespace pc::internal {
namespace {

std::atomic<SecondsClock> test_clock{nullptr};

}  // namespace

double RealSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void UseClock(SecondsClock clock) { test_clock.store(clock); }

double ClockNow() {
  SecondsClock clock = test_clock.load();
  return clock != nullptr ? clock() : RealSeconds();
}

bool ClockIsStepped() { return test_clock.load() != nullptr; }

double LocalSecondsSinceMidnight() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t now = tv.tv_sec;
  struct tm local;
  localtime_r(&now, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + tv.tv_usec / 1e6;
}

}  // namespace pc::internal
