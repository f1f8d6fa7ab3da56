// The emulated PC's clocks, all read here: the real monotonic clock, the
// clock of the screen's pacing (which tests step) and the time of day.
#pragma once
#include <cstdint>

namespace pc::internal {

// The real monotonic clock, in seconds: for measuring what work costs.
double RealSeconds();

// The clock of the screen's pacing, in seconds. The monitor and the
// refresh throttle read it; tests put in a clock they step, and the
// monitor thread then looks only when MonitorLookNow asks.
using SecondsClock = double (*)();
void UseClock(SecondsClock clock);  // nullptr: the real monotonic clock
double ClockNow();
// Whether a test's clock is in use.
bool ClockIsStepped();

// Seconds since local midnight, by the time of day.
double LocalSecondsSinceMidnight();

}  // namespace pc::internal
