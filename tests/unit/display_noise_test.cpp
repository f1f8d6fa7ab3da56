#include <gtest/gtest.h>

#include <vector>

#include "common/mode_table.h"
#include "common/viewer_settings.h"
#include "display/finish_rows.h"
#include "display/geometry.h"
#include "display/image_store.h"
#include "tests/support/quiet_machine.h"

namespace {

// The generator as described: s = s * 22695477 + 1, value (s >> 16) & 0x7FFF.
struct ReferenceNoise {
  uint32_t s = 1;
  uint16_t Next() {
    s = s * 22695477u + 1;
    return static_cast<uint16_t>((s >> 16) & 0x7FFF);
  }
};

std::vector<uint8_t> FinishOneRow(const std::vector<uint8_t>& pixels) {
  const int32_t width = static_cast<int32_t>(pixels.size() / 3);
  Geometry.resized_width = width;
  Geometry.resized_height = 1;
  EXPECT_NE(StoreOpen(2 * width * 3), 0);
  std::vector<uint8_t> row = pixels;
  row.resize(pixels.size() + 1);
  StoreWrite(0, row.data(), static_cast<int32_t>(pixels.size()));
  FinishRows(1, 0, 1);
  StoreRead(row.data(), 0, static_cast<int32_t>(pixels.size()));
  StoreClose();
  row.resize(pixels.size());
  return row;
}

// Its own program so that the generator is fresh: the noise of a run always
// starts the same way, and carries on across calls.
TEST(Noise, FirstDitheredPixelsAfterStartThenCarriesOn) {
  ReferenceNoise ref;
  EXPECT_EQ(ref.Next(), 346);
  EXPECT_EQ(ref.Next(), 130);
  EXPECT_EQ(ref.Next(), 10982);

  ResetModeTable();
  Settings = ViewerSettings{};
  Settings.gamma = 100;
  Settings.mode = 2;  // 640x480x16
  // Noise 2, 4, 7; green gets 1, 2, 3; 250 + 7 saturates at 255.
  EXPECT_EQ(FinishOneRow({10, 20, 30, 10, 20, 30, 250, 20, 30}),
            (std::vector<uint8_t>{12, 22, 31, 14, 24, 32, 255, 27, 33}));

  // The next row goes on from the fourth value, in a 15-bit mode.
  Settings.mode = 1;
  const int n4 = (ref.Next() >> 5) & 7;
  const int n5 = (ref.Next() >> 5) & 7;
  EXPECT_EQ(FinishOneRow({0, 0, 0, 100, 100, 100}),
            (std::vector<uint8_t>{static_cast<uint8_t>(n4), static_cast<uint8_t>(n4),
                                  static_cast<uint8_t>(n4), static_cast<uint8_t>(100 + n5),
                                  static_cast<uint8_t>(100 + n5), static_cast<uint8_t>(100 + n5)}));

  // NextNoise draws from the same generator.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(NextNoise(), ref.Next()) << i;
}

}  // namespace
