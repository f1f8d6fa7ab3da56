#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/mode_table.h"
#include "common/viewer_settings.h"
#include "display/finish_rows.h"
#include "display/geometry.h"
#include "display/image_store.h"
#include "tests/support/quiet_machine.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int16_t Mode15 = 1, Mode16 = 2, Mode24 = 3;  // the 640x480 rows

std::vector<std::string> failures;
void RecordFailure(const char* message) { failures.push_back(message); }

// A stored picture of width x height pixels plus the spare row, with a
// pattern (or given bytes) in every stored byte.
class FinishTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetModeTable();
    Settings = ViewerSettings{};
    Settings.gamma = 100;
    Settings.mode = Mode16;
    failures.clear();
    SetStoreFailureHandler(RecordFailure);
  }
  void TearDown() override {
    StoreClose();
    SetStoreFailureHandler(nullptr);
    EXPECT_TRUE(failures.empty());
  }

  // Every row of the picture holds row_bytes (repeated to the row length);
  // the spare row holds a pattern of its own.
  void Store(int32_t width, int32_t height, const std::vector<uint8_t>& row_bytes) {
    Geometry.resized_width = width;
    Geometry.resized_height = height;
    const int32_t row = width * 3;
    original_.assign((height + 1) * row, 0);
    for (int32_t r = 0; r <= height; ++r) {
      for (int32_t i = 0; i < row; ++i) {
        original_[r * row + i] =
            r < height ? row_bytes[i % row_bytes.size()] : static_cast<uint8_t>(0xC3 ^ i);
      }
    }
    ASSERT_NE(StoreOpen(static_cast<int32_t>(original_.size())), 0);
    original_.push_back(0);  // even length for the fill; the pad lies in the block
    StoreWrite(0, original_.data(), static_cast<int32_t>(original_.size() & ~size_t{1}));
    original_.resize((height + 1) * row);
  }

  std::vector<uint8_t> Stored() {
    std::vector<uint8_t> all(original_.size() + 1);
    StoreRead(all.data(), 0, static_cast<int32_t>(original_.size()));
    all.resize(original_.size());
    return all;
  }

  // All 256 sample values, then again.
  static std::vector<uint8_t> AllSamples() {
    std::vector<uint8_t> v(258);
    for (int i = 0; i < 258; ++i) v[i] = static_cast<uint8_t>(i);
    return v;
  }

  std::vector<uint8_t> original_;
};

TEST(GammaTables, EveryEntryFollowsThePowerRule) {
  for (int k = 1; k <= 40; ++k) {
    for (int i = 0; i < 256; ++i) {
      const double expected = std::floor(255.0 * std::pow(i / 255.0, 10.0 / k) + 0.5);
      ASSERT_EQ(GammaTables[k - 1][i], expected) << "table " << k << " sample " << i;
    }
  }
  struct Sample {
    int table, in, out;
  };
  const Sample samples[] = {{20, 1, 16},  {20, 64, 128},  {5, 128, 64}, {1, 254, 245},
                            {1, 136, 0},  {1, 137, 1},    {40, 1, 64},  {40, 128, 215},
                            {10, 77, 77}, {20, 255, 255}, {20, 0, 0}};
  for (const Sample& s : samples) {
    EXPECT_EQ(GammaTables[s.table - 1][s.in], s.out) << s.table << ": " << s.in;
  }
}

TEST_F(FinishTest, GammaWithoutDitherMapsEveryByteThroughItsTable) {
  struct Case {
    int16_t gamma;
    int table;
  };
  const Case cases[] = {{200, 20}, {10, 1}, {150, 15}, {155, 15}, {105, 10},   {400, 40}, {409, 40},
                        {5, 1},    {0, 1},  {-20, 1},  {500, 40}, {32767, 40}, {99, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "gamma " << c.gamma);
    Store(86, 3, AllSamples());
    Settings.gamma = c.gamma;
    FinishRows(0, 0, 3);
    const std::vector<uint8_t> after = Stored();
    const int32_t picture = 3 * 86 * 3;
    for (int32_t i = 0; i < picture; ++i) {
      ASSERT_EQ(after[i], GammaTables[c.table - 1][original_[i]]) << i;
    }
    for (size_t i = picture; i < after.size(); ++i) ASSERT_EQ(after[i], original_[i]);  // spare
    StoreClose();
  }
}

TEST_F(FinishTest, GammaSamplesOfTheStoredRow) {
  Store(2, 1, {0, 1, 64, 255, 254, 136});
  Settings.gamma = 200;
  FinishRows(0, 0, 1);
  EXPECT_EQ(Stored()[0], 0);
  EXPECT_EQ(Stored()[1], 16);
  EXPECT_EQ(Stored()[2], 128);
  EXPECT_EQ(Stored()[3], 255);
  StoreClose();

  Store(2, 1, {0, 1, 64, 255, 254, 136});
  Settings.gamma = 10;
  FinishRows(0, 0, 1);
  EXPECT_EQ(Stored()[4], 245);
  EXPECT_EQ(Stored()[5], 0);
}

TEST_F(FinishTest, GammaOneWithoutDitherTouchesNothing) {
  Store(4, 2, AllSamples());
  Settings.loading = 1;
  CaptureStdout();
  FinishRows(0, 0, 2);
  EXPECT_EQ(GetCapturedStdout(), "\ndithering (type 0):\n\r    \r");
  EXPECT_EQ(Stored(), original_);

  // 105 uses the identity table but still reads and rewrites every row.
  Settings.gamma = 105;
  CaptureStdout();
  FinishRows(0, 0, 2);
  EXPECT_EQ(GetCapturedStdout(), "\ndithering (type 0):\n\r  0%\r    \r");
  EXPECT_EQ(Stored(), original_);
}

// Noise n (0..7) per pixel on red and blue, n >> 1 on green in 16-bit
// modes, n in 15-bit modes; additions saturate. Blue starts at 0 so it shows
// the pixel's noise; red starts high so some additions saturate.
TEST_F(FinishTest, DitherAddsNoiseWithHalfGreenInSixteenBitModes) {
  struct Case {
    int16_t mode, gamma;
    int green_shift;
  };
  const Case cases[] = {{Mode16, 100, 1}, {Mode15, 100, 0}, {Mode16, 200, 1}, {Mode15, 150, 0},
                        {8, 100, 1},      {99, 100, 0}};  // 99: no such row, no half green
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " gamma " << c.gamma);
    Settings.mode = c.mode;
    Settings.gamma = c.gamma;
    Store(300, 2, {250, 0, 40, 252, 0, 255});
    FinishRows(1, 0, 2);
    const uint8_t* t = GammaTables[c.gamma / 10 - 1];
    const std::vector<uint8_t> after = Stored();
    int seen[8] = {};
    for (int32_t p = 0; p < 2 * 300; ++p) {
      const uint8_t* in = &original_[p * 3];
      const uint8_t* out = &after[p * 3];
      const int n = out[1] - t[in[1]];
      ASSERT_GE(n, 0);
      ASSERT_LE(n, 7);
      ++seen[n];
      ASSERT_EQ(out[0], std::min(t[in[0]] + n, 255)) << p;
      ASSERT_EQ(out[2], std::min(t[in[2]] + (n >> c.green_shift), 255)) << p;
    }
    for (int n = 0; n < 8; ++n) EXPECT_GT(seen[n], 0) << n;
    for (size_t i = 2 * 300 * 3; i < after.size(); ++i) ASSERT_EQ(after[i], original_[i]);
    StoreClose();
  }
}

TEST_F(FinishTest, TwentyFourBitModesGetNoNoise) {
  Settings.mode = Mode24;
  Settings.gamma = 200;
  Settings.loading = 1;
  Store(64, 1, AllSamples());
  CaptureStdout();
  FinishRows(1, 0, 1);
  EXPECT_EQ(GetCapturedStdout(), "\ndithering (type 0):\n\r  1%\r    \r");  // (0 * 100 + 1) / 1
  const std::vector<uint8_t> after = Stored();
  for (int32_t i = 0; i < 64 * 3; ++i) ASSERT_EQ(after[i], GammaTables[19][original_[i]]) << i;

  // With gamma 1.0 nothing changes at all.
  Settings.gamma = 100;
  Settings.loading = 0;
  const std::vector<uint8_t> before = Stored();
  FinishRows(1, 0, 1);
  EXPECT_EQ(Stored(), before);
}

TEST_F(FinishTest, UnknownDitherTypeLeavesTheRowsAsDecoded) {
  for (int16_t kind : {int16_t{2}, int16_t{-1}}) {
    Settings.gamma = 150;
    Store(16, 2, AllSamples());
    CaptureStdout();
    FinishRows(kind, 0, 2);
    EXPECT_EQ(GetCapturedStdout(), "Unknown dither type " + std::to_string(kind) + "\n");
    EXPECT_EQ(Stored(), original_);
    StoreClose();
  }
  Settings.loading = 1;
  Store(16, 2, AllSamples());
  CaptureStdout();
  FinishRows(2, 0, 2);
  EXPECT_EQ(GetCapturedStdout(), "\ndithering (type 2):\nUnknown dither type 2\n\r    \r");
  EXPECT_EQ(Stored(), original_);
}

TEST_F(FinishTest, ProgressEverySixteenthRow) {
  Settings.loading = 1;
  Settings.gamma = 150;
  Store(2, 480, {1, 2, 3});
  CaptureStdout();
  FinishRows(0, 0, 480);
  const std::string out = GetCapturedStdout();
  std::string expected = "\ndithering (type 0):\n";
  for (int r = 0; r < 480; r += 16) {
    char line[16];
    std::snprintf(line, sizeof line, "\r%3d%%", (r * 100 + 1) / 480);
    expected += line;
  }
  expected += "\r    \r";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out.substr(0, 31), "\ndithering (type 0):\n\r  0%\r  3%");
  EXPECT_NE(out.find("\r 96%\r    \r"), std::string::npos);
  EXPECT_EQ(out.find("100%"), std::string::npos);

  // Rows count from the top of the picture, not from the first row finished.
  CaptureStdout();
  FinishRows(0, 8, 40);
  EXPECT_EQ(GetCapturedStdout(), "\ndithering (type 0):\n\r  3%\r  6%\r    \r");
}

TEST_F(FinishTest, BatchFinishesOnlyItsRowsAndPrintsNothing) {
  for (int16_t loading : {int16_t{2}, int16_t{0}}) {
    Settings.loading = loading;
    Settings.gamma = 200;
    Store(5, 64, {64, 1, 128});
    CaptureStdout();
    FinishRows(0, 32, 48);
    EXPECT_EQ(GetCapturedStdout(), "");
    const std::vector<uint8_t> after = Stored();
    const int32_t row = 5 * 3;
    for (int32_t i = 0; i < static_cast<int32_t>(after.size()); ++i) {
      const bool in_batch = i >= 32 * row && i < 48 * row;
      ASSERT_EQ(after[i], in_batch ? GammaTables[19][original_[i]] : original_[i]) << i;
    }
    StoreClose();
  }
}

// 641 pixels make 1923-byte rows: the last byte of every row is finished
// and the spare row after the last one keeps its bytes.
TEST_F(FinishTest, OddWidthRowsNextToTheSpareRow) {
  Settings.gamma = 200;
  Store(641, 3, {0, 1, 64});
  FinishRows(1, 0, 3);
  const std::vector<uint8_t> after = Stored();
  const int32_t row = 641 * 3;
  for (int32_t r = 0; r < 3; ++r) {
    const uint8_t* last = &after[r * row + row - 3];
    const int n = last[0];  // red was 0
    EXPECT_LE(n, 7);
    EXPECT_EQ(last[1], 16 + n);
    EXPECT_EQ(last[2], 128 + (n >> 1));
  }
  for (int32_t i = 3 * row; i < 4 * row; ++i) ASSERT_EQ(after[i], original_[i]) << i;
}

TEST_F(FinishTest, RowsOutsideThePictureAreNeverTouched) {
  Settings.gamma = 200;
  Store(3, 4, {64});
  FinishRows(0, -5, 100);
  const std::vector<uint8_t> after = Stored();
  for (int32_t i = 0; i < 4 * 9; ++i) ASSERT_EQ(after[i], 128) << i;
  for (int32_t i = 4 * 9; i < 5 * 9; ++i) ASSERT_EQ(after[i], original_[i]) << i;
  FinishRows(0, 4, 5);  // the spare row alone: nothing
  FinishRows(0, 3, 1);  // an empty range
  EXPECT_EQ(Stored(), after);
}

// ---- finishing as rows are stored ------------------------------------------------

uint32_t Advance(uint32_t s, int steps) {
  for (int k = 0; k < steps; ++k) s = s * 22695477u + 1;
  return s;
}

// The noise generator's state: the next outputs show bits 16..30 of each
// state, and the low 16 bits are found by trying them all (bit 31 never
// reaches an output or a noise value).
uint32_t NoiseStateNow() {
  uint16_t seen[4];
  for (uint16_t& v : seen) v = NextNoise();
  for (uint32_t low = 0; low < 0x10000; ++low) {
    uint32_t s = static_cast<uint32_t>(seen[0]) << 16 | low;
    bool fits = true;
    for (int k = 1; k < 4 && fits; ++k) {
      s = Advance(s, 1);
      fits = ((s >> 16) & 0x7FFF) == seen[k];
    }
    if (fits) return s;
  }
  ADD_FAILURE() << "no state gives these outputs";
  return 0;
}

// What finishing makes of rows, pixel by pixel in order from the generator
// state s: the gamma table (none at 100), plus noise n on red and blue and
// n >> green_shift on green when dithering, saturating. Returns the state
// after the last pixel.
uint32_t ModelFinish(std::vector<uint8_t>& bytes, int16_t gamma, bool dither, int green_shift,
                     uint32_t s) {
  int table = gamma / 10;
  table = table < 1 ? 1 : table > 40 ? 40 : table;
  auto t = [&](uint8_t v) { return gamma == 100 ? v : GammaTables[table - 1][v]; };
  for (size_t p = 0; p + 3 <= bytes.size(); p += 3) {
    int n = 0;
    if (dither) {
      s = Advance(s, 1);
      n = static_cast<int>((s >> 21) & 7);
    }
    bytes[p] = static_cast<uint8_t>(std::min(t(bytes[p]) + n, 255));
    bytes[p + 1] = static_cast<uint8_t>(std::min(t(bytes[p + 1]) + n, 255));
    bytes[p + 2] = static_cast<uint8_t>(std::min(t(bytes[p + 2]) + (n >> green_shift), 255));
  }
  return s;
}

// Rows finished on their way into the store, then FinishRows over the
// whole picture, leave the store as FinishRows alone does: the same bytes,
// the same noise drawn in the same order, the same messages.
class FinishAsStoredTest : public FinishTest {
 protected:
  static constexpr int32_t Width = 37, Height = 6, RowBytes = Width * 3;

  void TearDown() override {
    StoreClose();
    FinishTest::TearDown();
  }

  // Varied rows, with bytes near 255 so that some noise saturates.
  static std::vector<uint8_t> RawRows() {
    std::vector<uint8_t> v(static_cast<size_t>(Height) * RowBytes);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 89 + (i >> 4) * 7 + 250);
    return v;
  }

  void OpenStore() {
    Geometry.resized_width = Width;
    Geometry.resized_height = Height;
    ASSERT_NE(StoreOpen(StoreBytes(Width, Height)), 0);
  }

  std::vector<uint8_t> StoredPicture() {
    std::vector<uint8_t> all(static_cast<size_t>(Height) * RowBytes + 1);
    StoreRead(all.data(), 0, Height * RowBytes);
    all.resize(static_cast<size_t>(Height) * RowBytes);
    return all;
  }

  // Stores raw row r as the decoder does: through FinishRowAsStored, with
  // the lookup applied first when asked to and there is one; returns
  // whether the row came back finished into the buffer given for it.
  bool StoreThroughFinishing(const std::vector<uint8_t>& raw, int32_t r, bool look_up) {
    std::vector<uint8_t> in(raw.begin() + r * RowBytes, raw.begin() + (r + 1) * RowBytes);
    const uint8_t* lookup = look_up ? FinishingLookup() : nullptr;
    if (lookup != nullptr) {
      for (uint8_t& b : in) b = lookup[b];
    }
    std::vector<uint8_t> out(RowBytes, 0xEE);
    const uint8_t* row = FinishRowAsStored(out.data(), in.data(), r, lookup != nullptr);
    EXPECT_TRUE(row == in.data() || row == out.data());
    StoreWrite(r * RowBytes, row, RowBytes);
    return row == out.data();
  }
};

TEST_F(FinishAsStoredTest, SameStoreAsFinishingAfterwards) {
  struct Case {
    const char* name;
    int16_t mode, kind, gamma;
    bool look_up;  // the gamma lookup done while resampling
    int green_shift;
  };
  const Case cases[] = {
      {"24 bits gamma 2.0", Mode24, 1, 200, false, 0},
      {"24 bits gamma 1.5 looked up", Mode24, 0, 150, true, 0},
      {"24 bits gamma 1.0", Mode24, 0, 100, false, 0},
      {"16 bits dither", Mode16, 1, 100, false, 1},
      {"16 bits dither gamma 2.0", Mode16, 1, 200, true, 1},
      {"15 bits dither gamma 1.5", Mode15, 1, 150, false, 0},
      {"16 bits gamma without dither", Mode16, 0, 250, false, 0},
  };
  const std::vector<uint8_t> raw = RawRows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings.mode = c.mode;
    Settings.gamma = c.gamma;
    Settings.loading = 1;
    const bool dither = c.kind == 1 && c.mode != Mode24;

    // Finished as stored.
    OpenStore();
    uint32_t s = NoiseStateNow();
    std::vector<uint8_t> want = raw;
    const uint32_t after = ModelFinish(want, c.gamma, dither, c.green_shift, s);
    BeginFinishingAsStored(c.kind, true);
    EXPECT_EQ(FinishingLookup() != nullptr, !dither && c.gamma != 100);
    // A looked-up row comes back as it was given, finished already.
    const bool into_buffer = dither || (c.gamma != 100 && !c.look_up);
    for (int32_t r = 0; r < Height; ++r) {
      EXPECT_EQ(StoreThroughFinishing(raw, r, c.look_up), into_buffer) << "row " << r;
    }
    CaptureStdout();
    FinishRows(c.kind, 0, Height);
    const std::string as_stored_messages = GetCapturedStdout();
    EXPECT_EQ(StoredPicture(), want);
    // (Bit 31 is not known.)
    EXPECT_EQ(NoiseStateNow() & 0x7FFFFFFF, Advance(after, 4) & 0x7FFFFFFF)
        << "noise drawn beyond the picture's pixels";
    StoreClose();

    // Finished afterwards only.
    OpenStore();
    s = NoiseStateNow();
    want = raw;
    ModelFinish(want, c.gamma, dither, c.green_shift, s);
    StoreWrite(0, raw.data(), static_cast<int32_t>(raw.size()));
    CaptureStdout();
    FinishRows(c.kind, 0, Height);
    EXPECT_EQ(GetCapturedStdout(), as_stored_messages);
    EXPECT_EQ(StoredPicture(), want);
    StoreClose();
  }
}

// Rows come back finished only while they come in order from row 0; the
// rest are left to FinishRows, which finishes them in order after the ones
// done, so the noise is drawn as for a picture finished afterwards.
TEST_F(FinishAsStoredTest, RowsOutOfOrderAreLeftToFinishRows) {
  for (int16_t mode : {Mode24, Mode16}) {
    SCOPED_TRACE(mode);
    Settings.mode = mode;
    Settings.gamma = 200;
    OpenStore();
    const std::vector<uint8_t> raw = RawRows();
    std::vector<uint8_t> want = raw;
    ModelFinish(want, 200, mode == Mode16, 1, NoiseStateNow());
    BeginFinishingAsStored(1, true);
    const struct {
      int32_t row;
      bool finished;
    } order[] = {{0, true}, {1, true}, {3, false}, {2, true}, {4, false}, {5, false}};
    for (const auto& o : order) {
      EXPECT_EQ(StoreThroughFinishing(raw, o.row, false), o.finished) << "row " << o.row;
    }
    FinishRows(1, 0, Height);
    EXPECT_EQ(StoredPicture(), want);
    StoreClose();

    // Rows not stored in order: none is finished on the way.
    OpenStore();
    want = raw;
    ModelFinish(want, 200, mode == Mode16, 1, NoiseStateNow());
    BeginFinishingAsStored(1, false);
    for (int32_t r = 0; r < Height; ++r) EXPECT_FALSE(StoreThroughFinishing(raw, r, false));
    FinishRows(1, 0, Height);
    EXPECT_EQ(StoredPicture(), want);
    StoreClose();
  }
}

// What is remembered of one store says nothing of the next: its rows are
// not finished on the way in, and FinishRows finishes all of them.
TEST_F(FinishAsStoredTest, NextStoreIsFinishedWhole) {
  Settings.mode = Mode16;
  Settings.gamma = 150;
  const std::vector<uint8_t> raw = RawRows();
  // A picture given up after two rows.
  OpenStore();
  BeginFinishingAsStored(1, true);
  for (int32_t r = 0; r < 2; ++r) EXPECT_TRUE(StoreThroughFinishing(raw, r, false));
  StoreClose();

  OpenStore();
  std::vector<uint8_t> want = raw;
  ModelFinish(want, 150, true, 1, NoiseStateNow());
  for (int32_t r = 0; r < Height; ++r) EXPECT_FALSE(StoreThroughFinishing(raw, r, false)) << r;
  FinishRows(1, 0, Height);
  EXPECT_EQ(StoredPicture(), want);
}

}  // namespace
