// Booting the emulated PC inside a fuzzer.
#pragma once
#include <signal.h>

#include <initializer_list>

#include "platform/pc.h"
#include "platform/settings.h"

namespace fuzz {

// Boots the machine, then leaves crashes to the fuzzer: the machine's
// handlers (which restore the terminal and end by the signal) would
// otherwise stand where libFuzzer installs its own (which save the input),
// since it installs them only where no handler is set.
inline void BootMachine(const pc::MachineSettings& settings) {
  pc::Boot(settings);
  for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGINT, SIGTERM, SIGALRM, SIGUSR1,
                  SIGUSR2, SIGXFSZ, SIGHUP, SIGQUIT}) {
    signal(sig, SIG_DFL);
  }
}

}  // namespace fuzz
