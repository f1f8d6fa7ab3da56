// BIOS tick count, clock and PC speaker.
//
// The tick count follows the real clock (1193182/65536 ticks a second since
// local midnight). While the speaker sounds on an output that cannot play
// it, nobody can hear how long the tone lasts, so every read of the count
// moves the machine's clock one tick ahead instead of waiting for it.
#include <unistd.h>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/monitor_render.h"
#include "platform/pc.h"
#include "platform/timer.h"

namespace pc {
namespace {

uint32_t skipped_ticks = 0;
bool tone_on = false;
bool tone_audible = false;
ToneSink* output_tones = nullptr;

uint32_t RealTicksSinceMidnight() {
  return static_cast<uint32_t>(internal::LocalSecondsSinceMidnight() * 1193182.0 / 65536.0);
}

}  // namespace

void Int1A(Regs& r) {
  internal::CatchUpScreenIfBehind();
  if ((r.ax >> 8) != 0) return;
  if (tone_on && !tone_audible) {
    ++skipped_ticks;
  } else if (tone_on) {
    usleep(1000);  // an audible tone: let real time pass without spinning hard
  }
  uint32_t ticks = RealTicksSinceMidnight() + skipped_ticks;
  r.cx = static_cast<uint16_t>(ticks >> 16);
  r.dx = static_cast<uint16_t>(ticks & 0xFFFF);
  r.ax = 0;  // AL = 0: midnight has not passed since the last read
}

int32_t ClockSeconds() { return static_cast<int32_t>(time(nullptr)); }

void SpeakerOn(uint16_t hz) {
  Trace("tone %u", hz);
  internal::Output();  // made on first use: a window plays the tone
  const uint32_t before = RealTicksSinceMidnight();
  tone_on = true;
  tone_audible = output_tones != nullptr && output_tones->PlaysTone();
  // An output that cannot play the tone may still ring a bell for it (the
  // terminal picture does, as it holds standard output meanwhile).
  if (output_tones != nullptr) output_tones->Tone(hz);
  // The first tone opens the sound device, which may take longer than a
  // beep lasts: the machine's clock stands still meanwhile, so the tone is
  // heard as long as the program lets it sound.
  skipped_ticks -= RealTicksSinceMidnight() - before;
  if (!tone_audible && isatty(STDOUT_FILENO)) {
    std::fflush(stdout);
    ssize_t ignored = write(STDOUT_FILENO, "\a", 1);
    (void)ignored;
  }
}

void SpeakerOff() {
  Trace("tone off");
  if (tone_audible && output_tones != nullptr) output_tones->ToneOff();
  tone_on = false;
  tone_audible = false;
}

namespace internal {

void UseToneSink(ToneSink* tones) { output_tones = tones; }

}  // namespace internal
}  // namespace pc
