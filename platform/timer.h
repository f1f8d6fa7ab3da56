// The BIOS tick count, clock and PC speaker as the rest of the machine
// sees them.
#pragma once

#include "platform/screen_output.h"

namespace pc::internal {

// Where the speaker's tones go (a window plays them, the terminal rings
// its bell); nullptr: nowhere. Handed over by the machine when it makes
// the screen output.
void UseToneSink(ToneSink* tones);

}  // namespace pc::internal
