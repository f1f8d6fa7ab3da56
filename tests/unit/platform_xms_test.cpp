#include <gtest/gtest.h>

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/page_warmer.h"
#include "platform/pc.h"
#include "platform/settings.h"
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

// ---- the block made ready at boot ------------------------------------------------

// Reads a whole block back through the driver.
std::vector<uint8_t> ReadBlock(uint16_t h, uint32_t bytes) {
  std::vector<uint8_t> back(bytes, 0xEE);
  EXPECT_TRUE(Move(bytes, h, 0, 0, Address(back.data())));
  return back;
}

// A whole block: it reads all zero, then holds what is written into it
// (returned).
std::vector<uint8_t> ExpectFreshAndWritable(uint16_t h, uint32_t bytes, uint8_t seed) {
  EXPECT_EQ(ReadBlock(h, bytes), std::vector<uint8_t>(bytes, 0)) << "handle " << h;
  std::vector<uint8_t> data(bytes);
  for (uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 12));
  EXPECT_TRUE(Move(bytes, 0, Address(data.data()), h, 0));
  EXPECT_EQ(ReadBlock(h, bytes), data) << "handle " << h;
  return data;
}

// Gives the machine back the extended memory it booted with when a test
// ends, however it ends.
struct BootedXms {
  ~BootedXms() {
    pc::internal::ConfigureXms(pc::internal::Settings().xms_kb,
                               pc::internal::Settings().first_xms_block);
  }
};

TEST(Xms, FirstBlockThatFitsTakesTheMemoryMadeReady) {
  BootedXms restore;
  constexpr uint32_t Ready = (1u << 20) + 100;  // 257 pages once rounded up
  constexpr uint16_t Fits = 1028;               // 1052672 bytes: all 257 pages
  pc::internal::ConfigureXms(65536, Ready);

  uint16_t a = 0, b = 0, c = 0;
  ASSERT_TRUE(pc::XmsAllocate(Fits, &a));
  const std::vector<uint8_t> a_data = ExpectFreshAndWritable(a, Fits * 1024u, 1);
  ASSERT_TRUE(pc::XmsAllocate(Fits, &b));  // the ready memory is used once
  ExpectFreshAndWritable(b, Fits * 1024u, 2);
  EXPECT_EQ(ReadBlock(a, Fits * 1024u), a_data);
  ASSERT_TRUE(pc::XmsFree(a));
  ASSERT_TRUE(pc::XmsAllocate(Fits, &c));
  ExpectFreshAndWritable(c, Fits * 1024u, 3);
  ASSERT_TRUE(pc::XmsAllocate(Fits, &a));
  ExpectFreshAndWritable(a, Fits * 1024u, 4);
  for (uint16_t h : {a, b, c}) EXPECT_TRUE(pc::XmsFree(h));

  // A first block larger than the memory made ready gets memory of its
  // own; the next one that fits takes the ready memory, which a smaller
  // block than said may use.
  pc::internal::ConfigureXms(65536, Ready);
  ASSERT_TRUE(pc::XmsAllocate(Fits + 1, &a));
  const std::vector<uint8_t> large = ExpectFreshAndWritable(a, (Fits + 1) * 1024u, 5);
  ASSERT_TRUE(pc::XmsAllocate(3, &b));
  ExpectFreshAndWritable(b, 3 * 1024u, 6);
  EXPECT_EQ(ReadBlock(a, (Fits + 1) * 1024u), large);
  EXPECT_TRUE(pc::XmsFree(b));
  EXPECT_TRUE(pc::XmsFree(a));

  // Configured again before it was used: memory made ready anew, and the
  // capacity still counts every block.
  pc::internal::ConfigureXms(2000, Ready);
  pc::internal::ConfigureXms(1500, Ready);
  ASSERT_TRUE(pc::XmsAllocate(Fits, &a));
  EXPECT_FALSE(pc::XmsAllocate(1500 - Fits + 1, &b));
  ExpectFreshAndWritable(a, Fits * 1024u, 7);
  EXPECT_TRUE(pc::XmsFree(a));
}

// ---- memory made present on the warming thread -----------------------------------

constexpr size_t Mb = 1u << 20;

// Whether the page holding p is mapped.
bool Mapped(const void* p) {
  unsigned char v;
  void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t{4095});
  return mincore(page, 4096, &v) == 0 || errno != ENOMEM;
}

// How many of the pages of [p, p + length) are present.
size_t PresentPages(void* p, size_t length) {
  std::vector<unsigned char> v(length / 4096);
  EXPECT_EQ(mincore(p, length, v.data()), 0);
  size_t n = 0;
  for (unsigned char c : v) n += c & 1;
  return n;
}

// Whether this kernel can make pages present ahead of time (where it
// cannot, the warming thread changes nothing and pages come on first use).
bool KernelMakesPagesPresent() {
  void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  const bool can = probe != MAP_FAILED && madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
  if (probe != MAP_FAILED) munmap(probe, 4096);
  return can;
}

// Waits until the thread has done everything queued so far: a page of its
// own queued behind it to be unmapped is gone. (A wait for work to end, at
// most a minute, not a measure of time.)
void WaitForTheWarmer() {
  void* mark = pc::internal::MapFreshMemory(4096, 0);
  ASSERT_NE(mark, nullptr);
  pc::internal::ReleasePages(mark, 4096);
  const timespec pause{0, 1000000};
  for (int i = 0; i < 60000 && Mapped(mark); ++i) nanosleep(&pause, nullptr);
  ASSERT_FALSE(Mapped(mark)) << "the warming thread did not get to the end of its queue";
}

TEST(FreshMemory, AlignedZeroWritableAndUnmapped) {
  struct Case {
    size_t length, used;
  } cases[] = {
      {1, 1}, {4096, 0}, {5 * Mb + 12345, 4 * Mb + 100}, {2 * Mb, 2 * Mb}, {3 * Mb, 10 * Mb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    auto* p = static_cast<uint8_t*>(pc::internal::MapFreshMemory(c.length, c.used));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2 * Mb), 0u);
    size_t nonzero = 0;
    for (size_t i = 0; i < c.length; ++i) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    for (size_t i = 0; i < c.length; i += 4093) p[i] = static_cast<uint8_t>(i | 1);
    p[c.length - 1] = 0x77;
    for (size_t i = 0; i + 1 < c.length; i += 4093) ASSERT_EQ(p[i], static_cast<uint8_t>(i | 1));
    EXPECT_EQ(p[c.length - 1], 0x77);
    EXPECT_EQ(munmap(p, c.length), 0);
    EXPECT_FALSE(Mapped(p));
    EXPECT_FALSE(Mapped(p + c.length - 1));
  }
  EXPECT_EQ(pc::internal::MapFreshMemory(0, 0), nullptr);
}

// Bringing pages in changes nothing they hold: what was written before,
// during and after reads back, all else reads zero.
TEST(FreshMemory, WarmingKeepsTheContents) {
  constexpr size_t Length = 6 * Mb;
  auto* p = static_cast<uint8_t*>(pc::internal::MapFreshMemory(Length, Length));
  ASSERT_NE(p, nullptr);
  std::vector<uint8_t> want(Length, 0);
  auto write = [&](size_t at, uint8_t v) { p[at] = want[at] = v; };
  write(100, 1);
  write(Length - 1, 2);
  ASSERT_TRUE(pc::internal::WarmPages(p, Length, false));
  ASSERT_TRUE(pc::internal::WarmPages(p + Mb + 7, 3 * 4096 + 5, true));
  for (size_t i = 0; i < Length; i += 4097) write(i, static_cast<uint8_t>(i * 7 | 1));
  WaitForTheWarmer();
  for (size_t i = 3; i < Length; i += 8191) write(i, static_cast<uint8_t>(i | 0x80));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), p));
  pc::internal::ForgetPages(p, Length);
  EXPECT_EQ(munmap(p, Length), 0);
}

// A range forgotten is not touched again, even when it is unmapped and
// mapped anew at once; the rest of what was queued around it is still
// brought in. Memory given back goes.
TEST(FreshMemory, ForgottenRangesAreLeftAloneAndReleasedOnesUnmapped) {
  constexpr size_t Length = 24 * Mb;
  auto* p = static_cast<uint8_t*>(pc::internal::MapFreshMemory(Length, 0));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(pc::internal::WarmPages(p, Length, false));
  uint8_t* middle = p + 8 * Mb;
  pc::internal::ForgetPages(middle, 8 * Mb);
  ASSERT_EQ(munmap(middle, 8 * Mb), 0);
  ASSERT_EQ(mmap(middle, 8 * Mb, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0),
            middle);
  WaitForTheWarmer();
  EXPECT_EQ(PresentPages(middle, 8 * Mb), 0u);
  if (KernelMakesPagesPresent()) {
    EXPECT_EQ(PresentPages(p, 8 * Mb), 8 * Mb / 4096);
    EXPECT_EQ(PresentPages(p + 16 * Mb, 8 * Mb), 8 * Mb / 4096);
  }

  // Queued to be warmed, then given back whole.
  ASSERT_TRUE(pc::internal::WarmPages(p, Length, true));
  pc::internal::ReleasePages(p, Length);
  WaitForTheWarmer();
  EXPECT_FALSE(Mapped(p));
  EXPECT_FALSE(Mapped(middle));
  EXPECT_FALSE(Mapped(p + Length - 1));
}

// The process's threads, the main one included.
int Threads() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Waits until the process is down to its main thread again (at most a
// minute, a wait for work to end rather than a measure of time).
bool BackToOneThread() {
  const timespec pause{0, 1000000};
  for (int i = 0; i < 60000 && Threads() > 1; ++i) nanosleep(&pause, nullptr);
  return Threads() == 1;
}

// The thread ends once it has nothing left to do (a process whose helper
// thread is still there pays for waking it when it ends) and is started
// again for the next range; what is given back while no thread works is
// unmapped at once.
TEST(FreshMemory, TheThreadEndsWhenIdleAndComesBackForMoreWork) {
  constexpr size_t Length = 4 * Mb;
  auto* p = static_cast<uint8_t*>(pc::internal::MapFreshMemory(Length, Length));
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(BackToOneThread());
  for (size_t half = 0; half < 2; ++half) {
    SCOPED_TRACE(half);
    uint8_t* part = p + half * 2 * Mb;
    ASSERT_TRUE(pc::internal::WarmPages(part, 2 * Mb, half == 1));
    EXPECT_TRUE(BackToOneThread()) << "the thread stays after its work";
    if (KernelMakesPagesPresent()) {
      EXPECT_EQ(PresentPages(part, 2 * Mb), 2 * Mb / 4096);
    }
  }
  pc::internal::ReleasePages(p, Length);
  EXPECT_FALSE(Mapped(p));
  EXPECT_EQ(Threads(), 1);
}

}  // namespace
