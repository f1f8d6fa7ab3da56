/*
 * Checks that ComputeGeometry picks a screen row from the global ModeTable, sizes the resized
 * picture and builds the row and column maps (with column steps) used to resample. Each test
 * writes Geometry.image_width/height, Settings.scaling and Settings.mode, calls ComputeGeometry,
 * then reads Geometry, Settings.mode, RowsDecoded/RowsStored and captured stdout. All of these are
 * globals, so the fixture rebuilds them before each test and restores the mode table afterwards.
 * The last test checks that ForeseeMaps predicts, before any decoding, the same map entries
 * ComputeGeometry later builds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/mode_table.h"
#include "common/viewer_settings.h"
#include "display/geometry.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Every row available unless a test says otherwise; a fresh settings record.
class GeometryTest : public testing::Test {
 protected:
  // Every test starts from the same globals, since ComputeGeometry reads and writes ModeTable,
  // Settings and Geometry and they survive between tests.
  void SetUp() override {
    ResetModeTable();
    // A non-zero mode number marks a row as available. Rows 1 up to ModeRows-1 get distinct
    // numbers, and row 0 keeps whatever ResetModeTable gives it.
    for (int row = 1; row < ModeRows; ++row) ModeTable[row].mode_number = 0x10F + row;
    Settings = ViewerSettings{};
    Settings.gamma = 100;
    Geometry = DisplayGeometry{};
  }
  void TearDown() override { ResetModeTable(); }

  void OnlyRows(const std::vector<int>& rows) {
    // Row 0 is cleared as well, so an empty list leaves no available row at all.
    for (int row = 0; row < ModeRows; ++row) ModeTable[row].mode_number = 0;
    for (int row : rows) ModeTable[row].mode_number = 0x10F + row;
  }

  // Runs ComputeGeometry for a picture; expects success.
  void Compute(int32_t width, int32_t height, int16_t scaling, int16_t mode) {
    Geometry.image_width = width;
    Geometry.image_height = height;
    Settings.scaling = scaling;
    Settings.mode = mode;
    // A null result means success; on failure ComputeGeometry returns the message text instead.
    ASSERT_EQ(ComputeGeometry(), nullptr);
  }
};

// For these pictures the starting row depends on size: 640x480 starts at row 3, one pixel more in
// either direction starts at row 6, and more than 600 rows or 800 columns starts at row 9. From
// there the search steps down to the first available row.
TEST_F(GeometryTest, AutomaticChoiceStartsBySizeAndStepsDown) {
  struct Case {
    std::vector<int> available;
    int32_t width, height;
    int16_t expected;
  };
  // In {7, 8} at 700x500 the search starts at row 6, finds rows 6..0 empty, then searches again
  // from row 9 downward and stops at 8.
  const Case cases[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 640, 480, 3},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 641, 480, 6},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 640, 481, 6},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 640, 601, 9},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 801, 10, 9},
      {{2, 5, 8}, 700, 500, 5},  // only 16-bit modes
      {{1}, 5000, 4000, 1},      // only 640x480x15: every picture gets it
      {{1}, 10, 10, 1},
      {{7, 8}, 700, 500, 8},  // 6..0 empty: second pass from row 9 down
      {{4, 9}, 100, 100, 9},  // 3..0 empty: the largest screen next
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    OnlyRows(c.available);
    Compute(c.width, c.height, 1, 0);
    EXPECT_EQ(Settings.mode, c.expected);
    EXPECT_EQ(Geometry.screen_width, ModeTable[c.expected].width);
    EXPECT_EQ(Geometry.screen_height, ModeTable[c.expected].height);
  }
}

TEST_F(GeometryTest, NoAvailableModeFailsAndKeepsThePreviousGeometry) {
  Compute(320, 200, 1, 0);
  const DisplayGeometry before = Geometry;
  OnlyRows({});
  Geometry.image_width = 1000;
  Geometry.image_height = 700;
  Settings.mode = 0;
  // The row counters are reset even though the call fails, while every geometry field keeps its
  // earlier value.
  RowsDecoded = RowsStored = 5;
  EXPECT_STREQ(ComputeGeometry(), "What? No available video modes?!\n");
  EXPECT_EQ(Settings.mode, 0);
  EXPECT_EQ(Geometry.screen_width, before.screen_width);
  EXPECT_EQ(Geometry.resized_width, before.resized_width);
  EXPECT_EQ(Geometry.resized_height, before.resized_height);
  EXPECT_EQ(Geometry.column_map[5], before.column_map[5]);
  EXPECT_EQ(RowsDecoded, 0);
  EXPECT_EQ(RowsStored, 0);
}

TEST_F(GeometryTest, RequestedRowIsUsedAsGivenAndRowsOutsideTheTableChooseBySize) {
  OnlyRows({3});
  // A requested row inside the table is taken without checking its mode number. Row 7 is
  // unavailable here, yet its 1024-wide screen is used.
  Compute(100, 100, 2, 7);  // row 7 has no mode number: still used
  EXPECT_EQ(Settings.mode, 7);
  EXPECT_EQ(Geometry.screen_width, 1024);

  // A row outside 0..ModeRows-1 is treated like 0, an automatic choice, so the only available row,
  // 3, wins and fill stretches the picture to 640.
  for (int16_t odd : {int16_t{-1}, int16_t{10}, int16_t{32767}}) {
    Compute(100, 100, 2, odd);
    EXPECT_EQ(Settings.mode, 3) << odd;
    EXPECT_EQ(Geometry.resized_width, 640);
  }
}

// One scale factor is applied to both axes and truncated, so 1600x1200 on 1024x768 gives 1023
// columns rather than 1024. A side that would round to zero is kept at 1.
TEST_F(GeometryTest, FitKeepsTheAspectWithATruncatedFactor) {
  struct Case {
    int32_t width, height;
    int16_t mode;
    int32_t resized_width, resized_height;
  };
  const Case cases[] = {
      {1600, 1200, 9, 1023, 768},  {800, 600, 3, 640, 480}, {700, 500, 3, 640, 457},
      {10, 10, 3, 480, 480},       {1281, 1, 3, 639, 1},  // would be 0 rows
      {1, 1281, 3, 1, 479},                               // would be 0 columns
      {65500, 65500, 9, 768, 768},
  };
  // Each case checks that every used map entry indexes inside the source picture and that
  // column_steps[i-1] equals the difference between consecutive column entries.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Compute(c.width, c.height, 1, c.mode);
    EXPECT_EQ(Geometry.resized_width, c.resized_width);
    EXPECT_EQ(Geometry.resized_height, c.resized_height);
    EXPECT_EQ(Geometry.column_map[0], 0);
    EXPECT_EQ(Geometry.row_map[0], 0);
    // Every used entry is a valid source index, and the steps walk the map.
    for (int32_t i = 0; i < Geometry.resized_width; ++i) {
      ASSERT_LT(Geometry.column_map[i], c.width);
      if (i > 0) {
        ASSERT_EQ(Geometry.column_steps[i - 1],
                  Geometry.column_map[i] - Geometry.column_map[i - 1]);
      }
    }
    for (int32_t i = 0; i < Geometry.resized_height; ++i) {
      ASSERT_GE(Geometry.row_map[i], 0);
      ASSERT_LT(Geometry.row_map[i], c.height);
    }
  }
}

// In both cases column_map[i] is width*i/resized_width. For 5 to 3 this gives 0, 1, 3 with steps 1
// and 2. For 3 to 5 it gives 0, 0, 1, 1, 2, where a step of 0 repeats the previous source column.
TEST_F(GeometryTest, ShrinkingAndEnlargingMaps) {
  // 5x800 fits 640x480 as 3x480: five columns shrink to three.
  Compute(5, 800, 1, 1);
  ASSERT_EQ(Geometry.resized_width, 3);
  EXPECT_EQ(Geometry.column_map[0], 0);
  EXPECT_EQ(Geometry.column_map[1], 1);
  EXPECT_EQ(Geometry.column_map[2], 3);
  EXPECT_EQ(Geometry.column_steps[0], 1);
  EXPECT_EQ(Geometry.column_steps[1], 2);
  EXPECT_EQ(Geometry.row_map[479], 800 * 479 / 480);

  // 3x300 fits as 5x480: three columns grow to five.
  Compute(3, 300, 1, 1);
  ASSERT_EQ(Geometry.resized_width, 5);
  const int32_t map[] = {0, 0, 1, 1, 2};
  const int32_t steps[] = {0, 1, 0, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Geometry.column_map[i], map[i]) << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Geometry.column_steps[i], steps[i]) << i;
}

// Fill scales each axis on its own: 100 columns over 640 reuse each source column 6 or 7 times
// (640/100 = 6.4), and the 50 rows map by 50*i/480.
TEST_F(GeometryTest, FillStretchesToTheScreen) {
  Compute(100, 50, 2, 3);
  EXPECT_EQ(Geometry.resized_width, 640);
  EXPECT_EQ(Geometry.resized_height, 480);
  std::vector<int> uses(100, 0);
  for (int32_t i = 0; i < 640; ++i) {
    ASSERT_EQ(Geometry.column_map[i], 100 * i / 640) << i;
    ++uses[Geometry.column_map[i]];
  }
  for (int u : uses) EXPECT_TRUE(u == 6 || u == 7) << u;
  for (int32_t i = 0; i < 480; ++i) ASSERT_EQ(Geometry.row_map[i], 50 * i / 480) << i;
  EXPECT_EQ(Geometry.column_steps[638], Geometry.column_map[639] - Geometry.column_map[638]);
}

// With no scaling the size is clipped to the 800x600 screen. Source columns beyond it map to 800,
// the screen width, and source rows beyond it map to -1.
TEST_F(GeometryTest, NoneClipsAPictureLargerThanTheScreen) {
  Settings.loading = 1;
  CaptureStdout();
  Compute(1000, 700, 0, 5);
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(Geometry.resized_width, 800);
  EXPECT_EQ(Geometry.resized_height, 600);
  for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(Geometry.column_map[i], i < 800 ? i : 800) << i;
  for (int32_t i = 0; i < 700; ++i) ASSERT_EQ(Geometry.row_map[i], i < 600 ? i : -1) << i;
  for (int32_t i = 0; i < 799; ++i) ASSERT_EQ(Geometry.column_steps[i], 1) << i;
  // The report goes out only when Settings.loading is 1, and "(VESA)" is the adapter name for the
  // default settings.
  EXPECT_EQ(out,
            "screen:800x600x16b (VESA)\n"
            "image :1000x700\n"
            "resize:800x600\n"
            "\n"
            "decoding:\n");
}

TEST_F(GeometryTest, NoneKeepsASmallPictureWhole) {
  Compute(320, 200, 0, 3);
  EXPECT_EQ(Geometry.resized_width, 320);
  EXPECT_EQ(Geometry.resized_height, 200);
  for (int32_t i = 0; i < 320; ++i) ASSERT_EQ(Geometry.column_map[i], i);
  for (int32_t i = 0; i < 200; ++i) ASSERT_EQ(Geometry.row_map[i], i);
}

// Larger than the maps: only entries below the screen are read, and nothing
// is written past the maps (the sanitizer build checks the bounds).
TEST_F(GeometryTest, NoneWithAPictureLargerThanTheMaps) {
  // With no scaling, only entries below the screen size are checked here, even for sources far
  // larger than the maps.
  Compute(4000, 3000, 0, 9);
  EXPECT_EQ(Geometry.resized_width, 1024);
  EXPECT_EQ(Geometry.resized_height, 768);
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(Geometry.column_map[i], i);
  for (int32_t i = 0; i < 768; ++i) ASSERT_EQ(Geometry.row_map[i], i);
  for (int32_t i = 0; i < 1023; ++i) ASSERT_EQ(Geometry.column_steps[i], 1);

  Compute(65500, 65500, 0, 9);
  EXPECT_EQ(Geometry.resized_width, 1024);
  EXPECT_EQ(Geometry.resized_height, 768);
  EXPECT_EQ(Geometry.column_map[1023], 1023);
  EXPECT_EQ(Geometry.row_map[767], 767);
}

// 40000 columns on a 1024-wide screen use factor 26 (1016 columns, 300*26/1000 = 8 rows). Products
// such as 40000*1015 exceed 16 bits, so the expected map is computed in 64 bits.
TEST_F(GeometryTest, PanoramaMapsBeyondSixteenBits) {
  Compute(40000, 300, 1, 9);
  ASSERT_EQ(Geometry.resized_width, 1016);  // f = 26
  ASSERT_EQ(Geometry.resized_height, 8);
  int64_t walked = 0;
  for (int32_t i = 0; i < 1016; ++i) {
    ASSERT_EQ(Geometry.column_map[i], static_cast<int32_t>(40000LL * i / 1016)) << i;
    if (i < 1015) walked += Geometry.column_steps[i];
  }
  EXPECT_EQ(Geometry.column_map[1015], 39960);
  // Summing the 1015 steps from column 0 must land exactly on the last map entry, 39960, with the
  // first step 40000/1016 = 39.
  EXPECT_EQ(walked, 39960);  // stepping from column 0 reaches the last entry
  EXPECT_EQ(Geometry.column_steps[0], 39);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(Geometry.row_map[i], 300 * i / 8);
}

// An unknown scaling prints a message but still succeeds and still sets the screen size from the
// requested row.
TEST_F(GeometryTest, UnknownScalingKeepsThePreviousSize) {
  CaptureStdout();
  Compute(100, 50, 7, 3);
  EXPECT_EQ(GetCapturedStdout(), "Unknown scaling (7)!\n");
  EXPECT_EQ(Geometry.resized_width, 0);  // nothing before the first picture
  EXPECT_EQ(Geometry.resized_height, 0);
  EXPECT_EQ(Geometry.screen_width, 640);

  Compute(300, 200, 1, 3);
  CaptureStdout();
  // The earlier 640x427 size stays, yet the maps are rebuilt for the new 100-column picture over
  // it, so column_map[639] is 100*639/640 = 99.
  Compute(100, 50, -3, 3);
  EXPECT_EQ(GetCapturedStdout(), "Unknown scaling (-3)!\n");
  EXPECT_EQ(Geometry.resized_width, 640);
  EXPECT_EQ(Geometry.resized_height, 427);
  EXPECT_EQ(Geometry.column_map[639], 100 * 639 / 640);
}

TEST_F(GeometryTest, UnknownScalingNeverLeavesASizeLargerThanTheScreen) {
  Compute(1024, 768, 2, 9);
  CaptureStdout();
  // Here the earlier 1024x768 size is cut down to the 640x480 screen of row 1.
  Compute(1024, 768, 9, 1);
  GetCapturedStdout();
  EXPECT_EQ(Geometry.resized_width, 640);
  EXPECT_EQ(Geometry.resized_height, 480);
}

TEST_F(GeometryTest, ReportOnlyWithPercentageLoading) {
  struct Case {
    int16_t loading, adapter, mode;
    const char* expected;
  };
  // Adapter 1 prints Trident and 2 prints Paradise. Any other adapter code, including 5 and -1,
  // prints "?", and loading values 0 and 2 print no report.
  const Case cases[] = {
      {1, 1, 9, "screen:1024x768x24b (Trident)\nimage :1600x1200\nresize:1023x768\n\ndecoding:\n"},
      {1, 2, 1, "screen:640x480x15b (Paradise)\nimage :1600x1200\nresize:639x479\n\ndecoding:\n"},
      {1, 5, 1, "screen:640x480x15b (?)\nimage :1600x1200\nresize:639x479\n\ndecoding:\n"},
      {1, -1, 1, "screen:640x480x15b (?)\nimage :1600x1200\nresize:639x479\n\ndecoding:\n"},
      {0, 0, 9, ""},
      {2, 0, 9, ""},
  };
  for (const Case& c : cases) {
    Settings.loading = c.loading;
    Settings.adapter = c.adapter;
    CaptureStdout();
    Compute(1600, 1200, 1, c.mode);
    EXPECT_EQ(GetCapturedStdout(), c.expected);
  }
}

TEST_F(GeometryTest, ResetsTheRowCounters) {
  RowsDecoded = 17;
  RowsStored = 12;
  Compute(320, 200, 1, 3);
  EXPECT_EQ(RowsDecoded, 0);
  EXPECT_EQ(RowsStored, 0);
}

}  // namespace

// The maps foreseen before decoding are the maps ComputeGeometry makes, for
// every scaling, a requested row and the automatic choice, pictures
// smaller and larger than the screen; foreseeing changes nothing and prints
// nothing, and an unknown scaling or no available mode foresees nothing.
TEST(GeometryForecast, ForeseesTheMapsComputeGeometryMakes) {
  struct Case {
    int32_t width, height;
    int16_t scaling, mode;
  } cases[] = {
      {1680, 1050, 1, 9}, {1680, 1050, 1, 0}, {1001, 777, 2, 5},  {640, 6000, 1, 3},
      {900, 1333, 0, 1},  {300, 200, 0, 9},   {65500, 3, 1, 0},   {7, 65500, 2, 0},
      {5000, 4000, 0, 0}, {1024, 768, 1, 9},  {3, 5, 1, 4},
  };
  // This test has no fixture, so each case rebuilds the mode table and settings itself before
  // forecasting.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " -s" << c.scaling << " -v"
                                    << c.mode);
    ResetModeTable();
    for (int row = 1; row < ModeRows; ++row) ModeTable[row].mode_number = 0x10F + row;
    Settings = ViewerSettings{};
    Settings.scaling = c.scaling;
    Settings.mode = c.mode;
    MapForecast forecast{};
    CaptureStdout();
    // ForeseeMaps must print nothing and leave Settings.mode as requested. Geometry is then
    // cleared so that ComputeGeometry builds its maps from nothing.
    ASSERT_TRUE(ForeseeMaps(c.width, c.height, &forecast));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(Settings.mode, c.mode);
    Geometry = DisplayGeometry{};
    Geometry.image_width = c.width;
    Geometry.image_height = c.height;
    ASSERT_EQ(ComputeGeometry(), nullptr);
    // The forecast covers at most MaxMapRows rows and MaxMapColumns columns, even when the resized
    // picture is larger.
    EXPECT_EQ(forecast.rows, std::min(Geometry.resized_height, MaxMapRows));
    EXPECT_EQ(forecast.columns, std::min(Geometry.resized_width, MaxMapColumns));
    for (int32_t i = 0; i < forecast.rows; ++i) {
      ASSERT_EQ(ForecastRow(forecast, i), Geometry.row_map[i]) << "row " << i;
    }
    for (int32_t i = 0; i < forecast.columns; ++i) {
      ASSERT_EQ(ForecastColumn(forecast, i), Geometry.column_map[i]) << "column " << i;
    }
  }
  ResetModeTable();
  Settings = ViewerSettings{};
  MapForecast forecast{};
  Settings.scaling = 7;
  // An unknown scaling makes ForeseeMaps fail, unlike ComputeGeometry, which still succeeds;
  // clearing every mode number fails it too.
  EXPECT_FALSE(ForeseeMaps(100, 100, &forecast));
  Settings.scaling = 1;
  for (int row = 0; row < ModeRows; ++row) ModeTable[row].mode_number = 0;
  EXPECT_FALSE(ForeseeMaps(100, 100, &forecast));
  // The global table is restored so that later tests start with the usual rows.
  ResetModeTable();
}
