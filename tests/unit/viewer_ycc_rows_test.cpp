// Colour conversion of decoded planes straight into resampled rows: every
// byte as the library's fancy upsampling and YCbCr to RGB conversion,
// written out here after the library's own code (its tables, its loops,
// its edge cases), followed by nearest-pixel resampling, would give it;
// and nothing written past the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/cpu_features.h"
#include "viewer/ycc_rows.h"

namespace {

constexpr uint8_t Guard = 0x5A;
constexpr size_t GuardBytes = 256;

uint32_t Next(uint32_t* s) {
  *s ^= *s << 13;
  *s ^= *s >> 17;
  *s ^= *s << 5;
  return *s;
}

// A plane row of n samples and its slack: random bytes, with runs of 0
// and 255 so that colours leave the 0..255 range and are limited.
std::vector<uint8_t> PlaneRow(int32_t n, uint32_t seed) {
  std::vector<uint8_t> row(static_cast<size_t>(n) + YccSlack);
  uint32_t s = seed * 2654435761u + 7;
  for (size_t i = 0; i < row.size(); ++i) {
    const uint32_t r = Next(&s);
    row[i] = (r & 0x300) == 0 ? 0 : (r & 0x300) == 0x100 ? 255 : static_cast<uint8_t>(r >> 16);
  }
  return row;
}

// The library's upsampling of one chroma row to `width` samples, as
// jdsample.c does it (h2v2_fancy_upsample, h2v1_fancy_upsample,
// h1v2_fancy_upsample; fullsize otherwise).
std::vector<int> Upsampled(const YccLayout& l, const uint8_t* near, const uint8_t* far,
                           bool below) {
  const int n = l.chroma_width;
  std::vector<int> out(static_cast<size_t>(2 * n + 2));
  if (l.half_across && l.half_down) {
    auto sum = [&](int x) { return near[x] * 3 + far[x]; };
    out[0] = (sum(0) * 4 + 8) >> 4;
    out[1] = (sum(0) * 3 + sum(1) + 7) >> 4;
    for (int x = 1; x < n - 1; ++x) {
      out[2 * x] = (sum(x) * 3 + sum(x - 1) + 8) >> 4;
      out[2 * x + 1] = (sum(x) * 3 + sum(x + 1) + 7) >> 4;
    }
    out[2 * n - 2] = (sum(n - 1) * 3 + sum(n - 2) + 8) >> 4;
    out[2 * n - 1] = (sum(n - 1) * 4 + 7) >> 4;
  } else if (l.half_across) {
    out[0] = near[0];
    out[1] = (near[0] * 3 + near[1] + 2) >> 2;
    for (int x = 1; x < n - 1; ++x) {
      out[2 * x] = (near[x] * 3 + near[x - 1] + 1) >> 2;
      out[2 * x + 1] = (near[x] * 3 + near[x + 1] + 2) >> 2;
    }
    out[2 * n - 2] = (near[n - 1] * 3 + near[n - 2] + 1) >> 2;
    out[2 * n - 1] = near[n - 1];
  } else if (l.half_down) {
    for (int x = 0; x < n; ++x) out[x] = (near[x] * 3 + far[x] + (below ? 2 : 1)) >> 2;
  } else {
    for (int x = 0; x < n; ++x) out[x] = near[x];
  }
  return out;
}

// The library's YCbCr to RGB tables (jdcolor.c, build_ycc_rgb_table).
struct Tables {
  int cr_r[256], cb_b[256];
  long cr_g[256], cb_g[256];
  Tables() {
    constexpr long One = 1L << 16, Half = 1L << 15;
    for (int i = 0; i < 256; ++i) {
      const long x = i - 128;
      cr_r[i] = static_cast<int>((static_cast<long>(1.40200 * One + 0.5) * x + Half) >> 16);
      cb_b[i] = static_cast<int>((static_cast<long>(1.77200 * One + 0.5) * x + Half) >> 16);
      cr_g[i] = -static_cast<long>(0.71414 * One + 0.5) * x;
      cb_g[i] = -static_cast<long>(0.34414 * One + 0.5) * x + Half;
    }
  }
};

uint8_t Limit(long v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The expected output: the row converted whole, then resampled through
// `columns`, red, blue, green, each byte through the table if any.
std::vector<uint8_t> Expected(const YccLayout& l, const YccRowSources& from, bool below,
                              const std::vector<int32_t>& columns, const uint8_t* table) {
  static const Tables t;
  const std::vector<int> cb = Upsampled(l, from.cb_near, from.cb_far, below);
  const std::vector<int> cr = Upsampled(l, from.cr_near, from.cr_far, below);
  std::vector<uint8_t> out;
  for (int32_t c : columns) {
    const int y = from.luma[c];
    const uint8_t rgb[3] = {Limit(y + t.cr_r[cr[c]]),
                            Limit(y + ((t.cb_g[cb[c]] + t.cr_g[cr[c]]) >> 16)),
                            Limit(y + t.cb_b[cb[c]])};
    for (int k : {0, 2, 1}) out.push_back(table != nullptr ? table[rgb[k]] : rgb[k]);
  }
  return out;
}

// A nearest-pixel column map of `source` pixels onto `width` columns, and
// its steps.
std::vector<int32_t> Columns(int32_t source, int32_t width) {
  std::vector<int32_t> map(width);
  for (int32_t i = 0; i < width; ++i) {
    map[i] = static_cast<int32_t>(static_cast<int64_t>(source) * i / width);
  }
  return map;
}

std::vector<int32_t> StepsOf(const std::vector<int32_t>& map) {
  std::vector<int32_t> steps(map.size(), 0);
  for (size_t x = 0; x + 1 < map.size(); ++x) steps[x] = map[x + 1] - map[x];
  return steps;
}

YccLayout LayoutOf(int h, int v, int32_t width) {
  YccLayout l{};
  l.half_across = h == 2;
  l.half_down = v == 2;
  l.width = width;
  l.chroma_width = h == 2 ? (width + 1) / 2 : width;
  return l;
}

class YccRows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveWidePermutes()) GTEST_SKIP() << "no AVX-512 VBMI here: the library converts";
  }
  void TearDown() override { AvoidYccRows(false); }

  // Converts one row and checks it against the expectation and the guard.
  void Check(const YccLayout& l, const std::vector<int32_t>& columns, uint32_t seed,
             bool below, const uint8_t* table) {
    const auto width = static_cast<int32_t>(columns.size());
    const std::vector<uint8_t> luma = PlaneRow(l.width, seed);
    const std::vector<uint8_t> cb_near = PlaneRow(l.chroma_width, seed + 1);
    const std::vector<uint8_t> cb_far = PlaneRow(l.chroma_width, seed + 2);
    const std::vector<uint8_t> cr_near = PlaneRow(l.chroma_width, seed + 3);
    const std::vector<uint8_t> cr_far = PlaneRow(l.chroma_width, seed + 4);
    const YccRowSources from{luma.data(), cb_near.data(), cb_far.data(), cr_near.data(),
                             cr_far.data()};
    std::vector<uint8_t> scratch(static_cast<size_t>(YccScratchBytes(l)));
    std::vector<uint8_t> out(static_cast<size_t>(width) * 3 + GuardBytes, Guard);
    YccToResampledRow(out.data(), from, below, table, scratch.data());
    const std::vector<uint8_t> want = Expected(l, from, below, columns, table);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin()))
        << "first difference at byte "
        << (std::mismatch(want.begin(), want.end(), out.begin()).first - want.begin());
    for (size_t i = want.size(); i < out.size(); ++i) ASSERT_EQ(out[i], Guard) << i;
  }
};

std::vector<uint8_t> ScrambledTable() {
  std::vector<uint8_t> t(256);
  for (int i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i * 167 + 13);
  return t;
}

// Every layout, picture widths odd and even (chroma rows of 3 samples
// upwards), enlarged, at its size and shrunk up to nearly 4 times, rows
// above and below, with and without a table.
TEST_F(YccRows, EveryPixelAsTheLibraryConvertsIt) {
  struct Case {
    int h, v;
    int32_t source, width;
  } cases[] = {
      {2, 2, 1680, 1024}, {2, 2, 1283, 640}, {2, 2, 5, 7},    {2, 2, 6, 6},
      {2, 2, 801, 800},   {2, 2, 3583, 900}, {2, 2, 97, 1024}, {2, 1, 641, 1024},
      {2, 1, 1001, 989},  {2, 1, 2047, 800}, {1, 2, 999, 450}, {1, 2, 31, 640},
      {1, 1, 3840, 1024}, {1, 1, 1283, 1283}, {1, 1, 3, 1},    {1, 1, 4000, 1024},
  };
  const std::vector<uint8_t> table = ScrambledTable();
  uint32_t seed = 1;
  for (const Case& c : cases) {
    const YccLayout l = LayoutOf(c.h, c.v, c.source);
    const std::vector<int32_t> columns = Columns(c.source, c.width);
    const std::vector<int32_t> steps = StepsOf(columns);
    SCOPED_TRACE(testing::Message() << c.h << "x" << c.v << " " << c.source << " -> " << c.width);
    ASSERT_TRUE(PlanYccRows(l, steps.data(), c.width));
    for (bool below : {false, true}) {
      for (const uint8_t* t : {static_cast<const uint8_t*>(nullptr), table.data()}) {
        Check(l, columns, seed++, below, t);
      }
    }
  }
}

// The colour arithmetic for every luma, Cb and Cr value: a 4:4:4 row of
// the 256 luma values for each of the 65536 chroma pairs.
TEST_F(YccRows, EveryLumaAndChromaValue) {
  static const Tables t;
  const YccLayout l = LayoutOf(1, 1, 256);
  const std::vector<int32_t> columns = Columns(256, 256);
  const std::vector<int32_t> steps = StepsOf(columns);
  ASSERT_TRUE(PlanYccRows(l, steps.data(), 256));
  std::vector<uint8_t> luma(256 + YccSlack), cb(256 + YccSlack), cr(256 + YccSlack);
  for (int i = 0; i < 256; ++i) luma[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> scratch(static_cast<size_t>(YccScratchBytes(l)));
  std::vector<uint8_t> out(256 * 3);
  for (int u = 0; u < 256; ++u) {
    for (int v = 0; v < 256; ++v) {
      std::fill(cb.begin(), cb.begin() + 256, static_cast<uint8_t>(u));
      std::fill(cr.begin(), cr.begin() + 256, static_cast<uint8_t>(v));
      const YccRowSources from{luma.data(), cb.data(), cb.data(), cr.data(), cr.data()};
      YccToResampledRow(out.data(), from, false, nullptr, scratch.data());
      for (int y = 0; y < 256; ++y) {
        const uint8_t red = Limit(y + t.cr_r[v]);
        const uint8_t green = Limit(y + ((t.cb_g[u] + t.cr_g[v]) >> 16));
        const uint8_t blue = Limit(y + t.cb_b[u]);
        ASSERT_EQ(out[3 * y], red) << y << " " << u << " " << v;
        ASSERT_EQ(out[3 * y + 1], blue) << y << " " << u << " " << v;
        ASSERT_EQ(out[3 * y + 2], green) << y << " " << u << " " << v;
      }
    }
  }
}

// What cannot be planned is left to the library: a piece of 32 output
// pixels whose columns span more than 128 (a picture shrunk more than 4
// times), or any plan while the conversion is avoided.
TEST_F(YccRows, RefusesWhatItCannotGather) {
  const YccLayout l = LayoutOf(2, 2, 4400);
  const std::vector<int32_t> shrunk = StepsOf(Columns(4400, 1024));
  EXPECT_FALSE(PlanYccRows(l, shrunk.data(), 1024));
  const std::vector<int32_t> fits = StepsOf(Columns(4096, 1024));  // 124 across a piece
  EXPECT_TRUE(PlanYccRows(l, fits.data(), 1024));
  AvoidYccRows(true);
  EXPECT_FALSE(PlanYccRows(l, fits.data(), 1024));
}

}  // namespace
