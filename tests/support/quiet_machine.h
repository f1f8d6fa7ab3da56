// Boots the test program's emulated PC before its first test: a viewer
// machine with no screen output and every other setting as it starts (no
// trace, 64 MB of extended memory, the built-in VESA modes). Included by
// one file of a test program that needs a machine and no more.
#pragma once
#include <gtest/gtest.h>

#include "platform/pc.h"
#include "platform/settings.h"

namespace test {

class QuietMachine : public ::testing::Environment {
 public:
  void SetUp() override {
    pc::MachineSettings settings;
    settings.screen = "none";
    pc::Boot(settings);
  }
};

inline ::testing::Environment* const quiet_machine =
    ::testing::AddGlobalTestEnvironment(new QuietMachine);

}  // namespace test
