#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/pc.h"
#include "tests/support/quiet_machine.h"

namespace {

// Move between conventional memory (handle 0) and a block.
bool Move(uint32_t length, uint16_t from, uint64_t from_offset, uint16_t to, uint64_t to_offset) {
  pc::XmsMoveRecord m;
  m.length = length;
  m.source_handle = from;
  m.source_offset = from_offset;
  m.dest_handle = to;
  m.dest_offset = to_offset;
  return pc::XmsMove(m);
}

uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// The default machine: 65536 KB of extended memory.
TEST(Xms, DriverVersionThree) {
  EXPECT_TRUE(pc::XmsPresent());
  EXPECT_EQ(pc::XmsVersion(), 0x0300);
}

TEST(Xms, MovesEvenCountsWithinABlock) {
  uint16_t h = 0;
  ASSERT_TRUE(pc::XmsAllocate(2, &h));
  EXPECT_NE(h, 0);
  std::vector<uint8_t> out(2048), back(2048, 0xEE);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7);

  EXPECT_TRUE(Move(2048, 0, Address(out.data()), h, 0));
  EXPECT_TRUE(Move(2048, h, 0, 0, Address(back.data())));
  EXPECT_EQ(back, out);
  EXPECT_TRUE(Move(0, h, 2048, 0, Address(back.data())));  // empty move at the end
  EXPECT_TRUE(Move(2, h, 2046, 0, Address(back.data())));  // last pair
  EXPECT_EQ(back[0], out[2046]);

  EXPECT_FALSE(Move(3, 0, Address(out.data()), h, 0));      // odd length
  EXPECT_FALSE(Move(4, 0, Address(out.data()), h, 2046));   // past the end
  EXPECT_FALSE(Move(2, h, 2048, 0, Address(back.data())));  // starts at the end
  EXPECT_FALSE(Move(2, h, UINT64_MAX - 1, 0, Address(back.data())));
  EXPECT_FALSE(Move(2, static_cast<uint16_t>(h + 1), 0, 0, Address(back.data())));

  EXPECT_TRUE(pc::XmsFree(h));
  EXPECT_FALSE(pc::XmsFree(h));                          // already free
  EXPECT_FALSE(Move(2, h, 0, 0, Address(back.data())));  // freed handle
  EXPECT_FALSE(pc::XmsFree(0));
}

TEST(Xms, AllocationsStayWithinTheCapacity) {
  uint16_t a = 0, b = 0, c = 0;
  ASSERT_TRUE(pc::XmsAllocate(60000, &a));
  EXPECT_FALSE(pc::XmsAllocate(5537, &b));  // 65537 KB in all
  ASSERT_TRUE(pc::XmsAllocate(5536, &b));
  EXPECT_NE(a, b);
  EXPECT_FALSE(pc::XmsAllocate(1, &c));
  ASSERT_TRUE(pc::XmsAllocate(0, &c));  // an empty block still gets a handle
  EXPECT_TRUE(pc::XmsFree(a));
  EXPECT_TRUE(pc::XmsAllocate(1, &a));  // freed memory can be had again
  EXPECT_TRUE(pc::XmsFree(a));
  EXPECT_TRUE(pc::XmsFree(b));
  EXPECT_TRUE(pc::XmsFree(c));
}

}  // namespace
