#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/image_store.h"
#include "tests/support/quiet_machine.h"

namespace {

std::vector<std::string> failures;
void RecordFailure(const char* message) { failures.push_back(message); }

// A store with a pattern in every byte; failures are recorded, not fatal.
class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    failures.clear();
    SetStoreFailureHandler(RecordFailure);
  }
  void TearDown() override {
    StoreClose();
    SetStoreFailureHandler(nullptr);
  }

  // Opens a store of rows x width pixels plus the spare row and fills it.
  void OpenFilled(int32_t width, int32_t rows) {
    row_bytes_ = width * 3;
    total_ = (rows + 1) * row_bytes_;
    ASSERT_NE(StoreOpen(total_), 0);
    std::vector<uint8_t> fill(total_);
    for (int32_t i = 0; i < total_; ++i) fill[i] = Pattern(i);
    // Even lengths only here, so this does not depend on the odd path.
    StoreWrite(0, fill.data(), total_ & ~1);
    if (total_ & 1) {
      uint8_t pair[2] = {fill[total_ - 1], 0};
      StoreWrite(total_ - 1, pair, 2);
    }
    ASSERT_TRUE(failures.empty());
  }
  static uint8_t Pattern(int32_t i) { return static_cast<uint8_t>(i * 31 + 7); }

  std::vector<uint8_t> ReadAll() {
    std::vector<uint8_t> all(total_ + 1);
    StoreRead(all.data(), 0, (total_ + 1) & ~1);
    all.resize(total_);
    return all;
  }

  int32_t row_bytes_ = 0;
  int32_t total_ = 0;
};

TEST_F(StoreTest, RowsReadBackAsWritten) {
  OpenFilled(640, 480);
  std::memset(RowBuffer, 0xA5, row_bytes_);
  StoreWrite(479 * row_bytes_, RowBuffer, row_bytes_);
  std::memset(RowBuffer, 0, sizeof RowBuffer);
  StoreRead(RowBuffer, 479 * row_bytes_, row_bytes_);
  for (int32_t i = 0; i < row_bytes_; ++i) ASSERT_EQ(RowBuffer[i], 0xA5) << i;
  StoreRead(RowBuffer, 478 * row_bytes_, row_bytes_);
  for (int32_t i = 0; i < row_bytes_; ++i) ASSERT_EQ(RowBuffer[i], Pattern(478 * row_bytes_ + i));
  EXPECT_TRUE(failures.empty());
}

// 641 pixels: 1923-byte rows, each completed by a two-byte transfer.
TEST_F(StoreTest, OddRowsTouchOnlyTheirOwnBytes) {
  const int32_t rows = 4;
  OpenFilled(641, rows);
  std::vector<uint8_t> expected = ReadAll();
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t i = 0; i < row_bytes_; ++i) RowBuffer[i] = static_cast<uint8_t>(r * 50 + i);
    // A write that rounded the length up would carry this byte into the next row.
    RowBuffer[row_bytes_] = static_cast<uint8_t>(~expected[(r + 1) * row_bytes_]);
    StoreWrite(r * row_bytes_, RowBuffer, row_bytes_);
    for (int32_t i = 0; i < row_bytes_; ++i) expected[r * row_bytes_ + i] = RowBuffer[i];
    // The next row's first byte (the spare row's for the last row) keeps its value.
    ASSERT_EQ(ReadAll(), expected) << "row " << r;
  }
  // A read fills exactly the row: the buffer byte after it stays.
  RowBuffer[row_bytes_] = 0x5A;
  StoreRead(RowBuffer, (rows - 1) * row_bytes_, row_bytes_);
  EXPECT_EQ(RowBuffer[row_bytes_ - 1], static_cast<uint8_t>((rows - 1) * 50 + row_bytes_ - 1));
  EXPECT_EQ(RowBuffer[row_bytes_], 0x5A);
  EXPECT_TRUE(failures.empty());
}

TEST_F(StoreTest, SingleByteTransfers) {
  OpenFilled(1, 3);  // 12 bytes
  uint8_t b = 0x42;
  StoreWrite(5, &b, 1);
  uint8_t two[2] = {0, 0};
  StoreRead(two, 4, 2);
  EXPECT_EQ(two[0], Pattern(4));
  EXPECT_EQ(two[1], 0x42);
  uint8_t one[2] = {0, 0x77};
  StoreRead(one, 6, 1);
  EXPECT_EQ(one[0], Pattern(6));
  EXPECT_EQ(one[1], 0x77);
  EXPECT_TRUE(failures.empty());
}

TEST_F(StoreTest, FailedTransfersReportThroughTheHandler) {
  OpenFilled(640, 1);  // 3840 bytes in a 4 KB block
  StoreRead(RowBuffer, 4096 - 1920, 1922);
  StoreWrite(4095, RowBuffer, 1);  // the pair would reach past the block
  StoreRead(RowBuffer, -2, 2);
  StoreWrite(0, RowBuffer, -1);
  EXPECT_EQ(failures, (std::vector<std::string>{
                          "read from extended memory failed", "write to extended memory failed",
                          "read from extended memory failed", "write to extended memory failed"}));
  failures.clear();
  StoreRead(RowBuffer, 4096 - 1920, 1920);  // the last bytes of the block are fine
  EXPECT_TRUE(failures.empty());

  StoreClose();
  StoreClose();  // closing twice changes nothing
  StoreRead(RowBuffer, 0, 2);
  StoreWrite(0, RowBuffer, 2);
  EXPECT_EQ(failures.size(), 2u);
}

TEST_F(StoreTest, OpenAllocatesWholeKilobytesWithinTheDriver) {
  // 1024x768 with the spare row: 2307 KB, freed again by StoreClose.
  for (int i = 0; i < 40; ++i) {
    ASSERT_NE(StoreOpen(769 * 1024 * 3), 0) << i;
    StoreWrite(769 * 1024 * 3 - 2, RowBuffer, 2);
    StoreClose();
  }
  // Rounded up to whole kilobytes: the byte pair after 1025 bytes is there.
  ASSERT_NE(StoreOpen(1025), 0);
  StoreWrite(2046, RowBuffer, 2);
  StoreWrite(2048, RowBuffer, 2);
  EXPECT_EQ(failures.size(), 1u);
  StoreClose();

  EXPECT_NE(StoreOpen(65535 * 1024), 0);  // the largest 16-bit count
  StoreClose();
  EXPECT_EQ(StoreOpen(65535 * 1024 + 1), 0);  // 65536 KB needs more than 16 bits
  EXPECT_EQ(StoreOpen(-1), 0);
  EXPECT_NE(StoreOpen(0), 0);
}

TEST_F(StoreTest, OpeningAgainReplacesTheOpenStore) {
  ASSERT_NE(StoreOpen(40000 * 1024), 0);
  // The first block is given back, so a second large one fits the driver.
  EXPECT_NE(StoreOpen(40000 * 1024), 0);
}

TEST(StoreFailure, DefaultHandlerEndsTheRunWithStatusTwo) {
  SetStoreFailureHandler(nullptr);
  StoreClose();
  EXPECT_EXIT(StoreRead(RowBuffer, 0, 2), testing::ExitedWithCode(2),
              "^read from extended memory failed\n$");
  EXPECT_EXIT(StoreWrite(0, RowBuffer, 2), testing::ExitedWithCode(2),
              "^write to extended memory failed\n$");
}

}  // namespace
