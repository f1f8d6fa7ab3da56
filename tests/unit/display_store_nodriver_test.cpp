#include <gtest/gtest.h>

#include <cstdlib>

#include "display/image_store.h"
#include "platform/pc.h"

namespace {

// Its own program: the machine reads MIRVO_XMS_KB when it boots, on the
// first platform call, which comes after this.
TEST(StoreWithoutDriver, OpenFails) {
  setenv("MIRVO_XMS_KB", "0", 1);
  EXPECT_FALSE(pc::XmsPresent());
  uint16_t handle = 0;
  EXPECT_FALSE(pc::XmsAllocate(1, &handle));
  EXPECT_EQ(StoreOpen(640 * 481 * 3), 0);
  EXPECT_EQ(StoreOpen(0), 0);
}

}  // namespace
