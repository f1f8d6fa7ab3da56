// Resampling through a per-picture plan: whichever path the processor
// takes, every row comes out byte for byte as the plain resampler makes it,
// and nothing is written past the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/cpu_features.h"
#include "display/image_store.h"
#include "viewer/resample.h"

namespace {

constexpr uint8_t Guard = 0xA5;
constexpr size_t GuardBytes = 256;

// A mapping of every byte value that differs from the identity and reaches
// all four quarters of the table from every quarter.
std::vector<uint8_t> ScrambledTable() {
  std::vector<uint8_t> t(256);
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i * 167 + 13);
  return t;
}

// One decoded row: varied bytes, then the slack the planned path may read.
std::vector<uint8_t> DecodedRow(int32_t samples, uint32_t seed) {
  std::vector<uint8_t> row(static_cast<size_t>(samples) + ResampleSlack);
  uint32_t s = seed * 2654435761u + 1;
  for (uint8_t& b : row) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b = static_cast<uint8_t>(s >> 8);
  }
  return row;
}

// Steps as the decoder makes them from a nearest-pixel column map of
// `decoded` pixels onto `width` columns: (map[x + 1] - map[x]) times the
// components, the last step 0. A mirrored map runs from the last pixel.
std::vector<int32_t> Steps(int32_t decoded, int32_t width, int32_t components, bool mirrored) {
  std::vector<int32_t> map(width);
  for (int32_t i = 0; i < width; ++i) {
    const int32_t v = static_cast<int32_t>(static_cast<int64_t>(decoded) * i / width);
    map[i] = mirrored ? decoded - 1 - v : v;
  }
  std::vector<int32_t> steps(width, 0);
  for (int32_t x = 0; x + 1 < width; ++x) steps[x] = (map[x + 1] - map[x]) * components;
  return steps;
}

class PlannedResampling : public ::testing::Test {
 protected:
  void TearDown() override { AvoidPermutedResampling(false); }
};

struct Case {
  const char* name;
  int32_t decoded, width;
  bool grey;
  bool mirrored;
  // Whether the permuted path takes this plan on a processor that has it.
  bool permuted;
};

// From enlargement (steps of 0) through 1:1 to a picture shrunk twelve
// times, whose pieces' samples lie too far apart for one 128-byte window;
// widths whose rows are not a whole number of pieces; one column; the
// widest row the buffers hold; a row read from right to left.
const Case Cases[] = {
    {"widest 1:1", RowBufferPixels, RowBufferPixels, false, false, true},
    {"widest shrunk", 4000, RowBufferPixels, false, false, true},
    {"widest grey", RowBufferPixels, RowBufferPixels, true, false, true},
    {"enlarged", 100, 1024, false, false, true},
    {"enlarged grey", 100, 1021, true, false, true},
    {"1:1", 1024, 1024, false, false, true},
    {"1:1 grey", 1024, 1024, true, false, true},
    {"1680 to 1024", 1680, 1024, false, false, true},
    {"1680 to 1024 grey", 1680, 1024, true, false, true},
    {"3.75x", 3840, 1024, false, false, true},
    {"3.75x grey", 3840, 1024, true, false, true},
    {"8x", 8192, 1024, false, false, true},
    {"8x grey", 8192, 1024, true, false, true},
    {"12x", 12288, 1024, false, false, false},
    {"12x grey", 12288, 1024, true, false, true},
    {"30x grey", 30720, 1024, true, false, false},
    {"1999 to 1021", 1999, 1021, false, false, true},
    {"2000 to 333", 2000, 333, false, false, true},
    {"7 columns", 50, 7, false, false, true},
    {"5 columns grey", 13, 5, true, false, true},
    {"one column", 640, 1, false, false, true},
    {"one column grey", 640, 1, true, false, true},
    {"one pixel", 1, 1, false, false, true},
    {"mirrored", 1680, 1024, false, true, false},
    {"mirrored grey", 1680, 1021, true, true, false},
};

TEST_F(PlannedResampling, SameBytesAsThePlainResamplerAndNothingPastTheRow) {
  const std::vector<uint8_t> scrambled = ScrambledTable();
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    const int32_t components = c.grey ? 1 : 3;
    const std::vector<int32_t> steps = Steps(c.decoded, c.width, components, c.mirrored);
    PlanResampling(steps.data(), c.width, c.grey);
    EXPECT_EQ(ResamplingIsPermuted(), HaveWidePermutes() && c.permuted);

    const size_t bytes = static_cast<size_t>(c.width) * 3;
    for (const uint8_t* table : {static_cast<const uint8_t*>(nullptr), scrambled.data()}) {
      SCOPED_TRACE(table == nullptr ? "no table" : "table");
      // Two rows through the same plan.
      for (uint32_t seed : {1u, 2u}) {
        const std::vector<uint8_t> row = DecodedRow(c.decoded * components, seed);
        const uint8_t* first = row.data() + (c.mirrored ? (c.decoded - 1) * components : 0);
        std::vector<uint8_t> want(bytes), got(bytes + GuardBytes, Guard);
        ResampleRow(want.data(), first, steps.data(), c.width, c.grey, table);
        ResamplePlanned(got.data(), first, table);
        for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
        for (size_t i = bytes; i < got.size(); ++i) ASSERT_EQ(got[i], Guard) << "byte " << i;
      }
    }
  }
}

// The reference itself: red, blue, green of the nearest pixel, a grey
// sample three times, each through the table.
TEST_F(PlannedResampling, PlainResamplerOrderAndTable) {
  const uint8_t rgb[] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const int32_t steps[] = {6, 0};
  uint8_t out[6];
  ResampleRow(out, rgb, steps, 2, false);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{10, 30, 20, 70, 90, 80}));
  const std::vector<uint8_t> t = ScrambledTable();
  ResampleRow(out, rgb + 1, steps, 2, true, t.data());
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6),
            (std::vector<uint8_t>{t[20], t[20], t[20], t[80], t[80], t[80]}));
}

TEST_F(PlannedResampling, PlainPathWhenAskedGivesTheSameBytes) {
  const std::vector<int32_t> steps = Steps(1680, 1021, 3, false);
  const std::vector<uint8_t> row = DecodedRow(1680 * 3, 7);
  const std::vector<uint8_t> table = ScrambledTable();
  PlanResampling(steps.data(), 1021, false);
  EXPECT_EQ(ResamplingIsPermuted(), HaveWidePermutes());
  std::vector<uint8_t> planned(1021 * 3 + GuardBytes, Guard);
  ResamplePlanned(planned.data(), row.data(), table.data());

  AvoidPermutedResampling(true);
  EXPECT_FALSE(ResamplingIsPermuted());
  std::vector<uint8_t> plain(1021 * 3 + GuardBytes, Guard);
  ResamplePlanned(plain.data(), row.data(), table.data());
  EXPECT_EQ(plain, planned);

  AvoidPermutedResampling(false);
  EXPECT_EQ(ResamplingIsPermuted(), HaveWidePermutes());
}

}  // namespace
