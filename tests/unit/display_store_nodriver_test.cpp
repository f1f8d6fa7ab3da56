#include <gtest/gtest.h>

#include <cstdlib>

#include "display/image_store.h"
#include "platform/pc.h"
#include "platform/settings.h"

namespace {

// Its own program: the machine boots with no XMS driver.
TEST(StoreWithoutDriver, OpenFails) {
  pc::MachineSettings settings;
  settings.screen = "none";
  settings.xms_kb = 0;
  pc::Boot(settings);
  EXPECT_FALSE(pc::XmsPresent());
  uint16_t handle = 0;
  EXPECT_FALSE(pc::XmsAllocate(1, &handle));
  EXPECT_EQ(StoreOpen(640 * 481 * 3), 0);
  EXPECT_EQ(StoreOpen(0), 0);
}

}  // namespace
