// The picture cycle: each found picture is decoded into the image store,
// finished, announced (from the second picture on) and drawn; after the
// walk the run ends with a lower beep, a key and text mode.
#include "viewer/picture_cycle.h"

#include <cstdio>
#include <cstdlib>

#include "common/viewer_settings.h"
#include "display/finish_rows.h"
#include "display/geometry.h"
#include "display/image_store.h"
#include "platform/pc.h"
#include "video/video.h"
#include "viewer/decode.h"

namespace {

constexpr uint16_t NextPictureTone = 1200;
constexpr uint16_t EndTone = 900;
constexpr uint16_t TextMode = 3;

int16_t PicturesShown = 0;
int32_t StartTime = 0;   // before the picture is decoded
int32_t EndTime = 0;     // after decoding, then after the picture is shown
int32_t DecodeTime = 0;  // end of decoding minus start

// Throws away every key typed ahead, then waits for one more and throws it
// away too. At the end of the input the wait returns at once.
void WaitForKey() {
  while (pc::KeyWaiting()) pc::ReadKey();
  pc::ReadKey();
}

// The BIOS tick count (interrupt 1Ah, AH = 00h) as CX:DX.
uint32_t ReadTicks() {
  pc::Regs r;
  r.SetAX(0x0000);
  pc::Int1A(r);
  return static_cast<uint32_t>(r.cx) << 16 | r.dx;
}

}  // namespace

void Beep(uint16_t hz) {
  // Start where adding 2 to the low word cannot wrap.
  uint32_t start = ReadTicks();
  while ((start & 0xFFFF) > 0xFFFD) start = ReadTicks();
  const uint16_t target = static_cast<uint16_t>((start & 0xFFFF) + 2);
  pc::SpeakerOn(hz);
  for (;;) {
    uint32_t now = ReadTicks();
    if ((now & 0xFFFF) >= target) break;
    // The count starts again from 0 at midnight: the tone has lasted long
    // enough then, rather than until the low word climbs back up.
    if (now < start) break;
  }
  pc::SpeakerOff();
}

void ShowPicture(const char* name, int32_t place, int32_t count) {
  Settings.mode = Settings.requested_mode;
  StartTime = pc::ClockSeconds();
  // The screen names the picture when it appears: at once when it is drawn
  // while loading, else when it is drawn after decoding.
  if (Settings.loading == 2) pc::ShowingPicture(name, place, count);
  if (DecodePicture(name) == 0) {
    // The reason has been printed; whatever is on the screen stays there.
    std::fflush(stdout);
    std::exit(2);
  }
  EndTime = pc::ClockSeconds();
  DecodeTime = EndTime - StartTime;

  const int32_t rows = Geometry.resized_height;
  if (Settings.loading != 2) FinishRows(Settings.dithering, 0, rows);
  if (Settings.loading == 0 && PicturesShown > 0) {
    Beep(NextPictureTone);
    WaitForKey();
  }
  if (Settings.loading != 2) {
    pc::ShowingPicture(name, place, count);
    DrawRows(0, rows);
  }
  StoreClose();
  StoreIsOpen = 0;

  EndTime = pc::ClockSeconds();
  // The loading display (percentage or drawing while loading) is for the
  // first picture only: every later one is decoded while the previous one
  // stays on screen, so it is decoded quietly and drawn after the key.
  Settings.loading = 0;
  ++PicturesShown;
}

void EndRun() {
  if (PicturesShown == 0) return;
  Beep(EndTone);
  WaitForKey();
  SetVideoMode(TextMode);
  if (PicturesShown == 1) {
    std::printf("\ntime to decode :%ld\ntime to display:%ld\n", static_cast<long>(DecodeTime),
                static_cast<long>(EndTime - StartTime));
  }
}
