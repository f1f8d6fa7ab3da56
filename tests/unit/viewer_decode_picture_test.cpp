// DecodePicture in process: the rows it leaves in the image store (order of
// the bytes, rows written once per output row that maps to them, clipping),
// its counters and percentage, and its failures: messages, the store closed
// and freed, the store's own failure handling given back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/mode_table.h"
#include "common/viewer_settings.h"
#include "display/geometry.h"
#include "display/image_store.h"
#include "platform/pc.h"
#include "platform/settings.h"
#include "tests/e2e/viewer_picture_model.h"
#include "common/cpu_features.h"
#include "viewer/decode.h"
#include "viewer/ycc_rows.h"

namespace {

// The emulated PC, booted once before the first test: no screen, and
// extended memory for one large store but not for two. The decoding
// library's memory bound is not set either.
void BootOnce() {
  static bool booted = false;
  if (booted) return;
  booted = true;
  unsetenv("JPEGMEM");
  pc::MachineSettings settings;
  settings.screen = "none";
  settings.xms_kb = 3000;
  pc::Boot(settings);
}

class ViewerDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    BootOnce();
    ResetModeTable();
    for (int i = 1; i < ModeRows; ++i) {
      ModeTable[i].mode_number = static_cast<uint16_t>(0x10F + i);
      ModeTable[i].granularity = 64;
    }
    Settings = ViewerSettings{};
    Settings.gamma = 100;
  }
  void TearDown() override {
    StoreClose();
    StoreIsOpen = 0;
  }
  void Use(const model::Setup& s, int loading = 0) {
    Settings.scaling = static_cast<int16_t>(s.scaling);
    Settings.mode = Settings.requested_mode = static_cast<int16_t>(s.mode);
    Settings.loading = static_cast<int16_t>(loading);
  }
  // The stored picture rows, read back from the store.
  std::vector<uint8_t> StoredRows(int32_t rows) {
    const int32_t bytes = Geometry.resized_width * 3;
    std::vector<uint8_t> out(static_cast<size_t>(rows) * bytes);
    for (int32_t r = 0; r < rows; ++r) {
      StoreRead(RowBuffer, r * bytes, bytes);
      std::copy(RowBuffer, RowBuffer + bytes, out.begin() + static_cast<long>(r) * bytes);
    }
    return out;
  }
};

using model::Make;

// How a test picture is coded: luma sampling, progressive or not, restart
// interval in MCU rows.
test::JpegCoding Coding(int h_samp, int v_samp, bool progressive, int restart_rows) {
  test::JpegCoding coding;
  coding.h_samp = h_samp;
  coding.v_samp = v_samp;
  coding.progressive = progressive;
  coding.restart_rows = restart_rows;
  return coding;
}

// Every output row holds its source row resampled through the column map,
// bytes red, blue, green (grey: three equal bytes); the store stays open.
TEST_F(ViewerDecode, StoresEveryMappedRowResampled) {
  struct Case {
    const char* fixture;
    model::Setup setup;
  } cases[] = {
      {"colour.jpg", Make(1, 0)},       // enlarged to 637 x 480
      {"colour444.jpg", Make(2, 5)},    // filled, 800 x 600
      {"grey.jpg", Make(0, 1)},         // as it is
      {"progressive.jpg", Make(1, 7)},  // enlarged to 1020 x 768
      {"large.jpg", Make(1, 0)},        // shrunk to 1023 x 768
      {"one-column.jpg", Make(1, 3)},   // 2 x 480
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Use(c.setup);
    const std::string path = model::Fixture(c.fixture);
    test::Picture picture = model::DecodeWithLibrary(path).picture;
    model::Layout want = model::Geometry(picture.width, picture.height, c.setup);
    ASSERT_EQ(DecodePicture(path.c_str()), 1);
    EXPECT_NE(StoreIsOpen, 0);
    EXPECT_EQ(Settings.mode, want.row);
    ASSERT_EQ(Geometry.resized_width, want.rw);
    ASSERT_EQ(Geometry.resized_height, want.rh);
    EXPECT_EQ(RowsDecoded, picture.height);
    EXPECT_EQ(RowsStored, want.rh);
    EXPECT_TRUE(StoredRows(want.rh) == model::Stored(picture, want));
    StoreClose();
    StoreIsOpen = 0;
  }
}

// A picture shrunk to the screen: most decoded rows feed no output row and
// the library skips them, whole rows of MCUs at a time where it can. The
// rows that are stored must be those of a full decode, for every way of
// coding, and a damaged end must warn as in a full decode.
TEST_F(ViewerDecode, ShrinkingStoresTheRowsOfAFullDecode) {
  struct Case {
    const char* name;
    int width, height, components;
    test::JpegCoding coding;
    model::Setup setup;
  } cases[] = {
      {"4:4:4 to 1/9", 120, 4321, 3, Coding(1, 1, false, 0), Make(1, 1)},
      {"4:2:0 to 1/9", 120, 4321, 3, Coding(2, 2, false, 0), Make(1, 1)},
      {"4:2:2 to 1/9", 120, 4321, 3, Coding(2, 1, false, 0), Make(1, 1)},
      {"4:4:0 to 1/9", 120, 4321, 3, Coding(1, 2, false, 0), Make(1, 1)},
      {"grey to 1/9", 120, 4321, 1, Coding(1, 1, false, 0), Make(1, 1)},
      {"4:2:0 restarts to 1/9", 120, 4321, 3, Coding(2, 2, false, 1), Make(1, 1)},
      {"progressive 4:2:0 to 1/9", 120, 4321, 3, Coding(2, 2, true, 0), Make(1, 1)},
      {"progressive 4:4:4 to 1/9", 120, 4321, 3, Coding(1, 1, true, 0), Make(1, 1)},
      {"4:2:0 to 3/4", 700, 641, 3, Coding(2, 2, false, 0), Make(1, 1)},
      {"progressive 4:2:0 filled", 900, 1333, 3, Coding(2, 2, true, 0), Make(2, 4)},
      {"4:2:0 clipped", 900, 1333, 3, Coding(2, 2, false, 0), Make(0, 1)},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.setup);
    const std::string path = dir / "shrunk.jpg";
    test::WriteJpeg(path, test::PatternPicture(c.width, c.height, c.components), c.coding);
    model::LibraryOutcome library = model::DecodeWithLibrary(path);
    ASSERT_EQ(library.picture.height, c.height);
    model::Layout want = model::Geometry(c.width, c.height, c.setup);
    ASSERT_EQ(DecodePicture(path.c_str()), 1);
    EXPECT_EQ(RowsDecoded, c.height);
    ASSERT_EQ(RowsStored, want.rh);
    EXPECT_TRUE(StoredRows(want.rh) == model::Stored(library.picture, want));
    StoreClose();
    StoreIsOpen = 0;

    // Cut off three quarters into the entropy-coded data, and just before
    // its end, where only rows that no output row needs are missing.
    const std::string bytes = test::ReadFile(path);
    for (size_t keep : {bytes.size() * 3 / 4, bytes.size() - 40}) {
      SCOPED_TRACE(keep);
      const std::string cut_path = dir / "cut.jpg";
      test::WriteFile(cut_path, bytes.substr(0, keep));
      model::LibraryOutcome cut = model::DecodeWithLibrary(cut_path);
      ASSERT_FALSE(cut.warnings.empty());
      testing::internal::CaptureStderr();
      ASSERT_EQ(DecodePicture(cut_path.c_str()), 1);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), cut.warnings[0] + "\n");
      EXPECT_EQ(RowsDecoded, c.height);
      EXPECT_TRUE(StoredRows(want.rh) == model::Stored(cut.picture, want));
      StoreClose();
      StoreIsOpen = 0;
    }
  }
}

// Colour pictures in the common layouts are read as planes and converted
// by the viewer when every batch has a needed row and the columns fit its
// plan: the store must hold the same bytes as when the library converts
// (with and without the gamma lookup, odd sizes, a last batch of one row,
// restarts, progressive files), and a cut-off file must warn the same.
// Pictures it must leave to the library are listed too.
TEST_F(ViewerDecode, PlanesStoreWhatTheLibraryConverts) {
  if (!HaveWidePermutes()) GTEST_SKIP() << "no AVX-512 VBMI here: the library converts";
  struct Case {
    const char* name;
    int width, height;
    test::JpegCoding coding;
    model::Setup setup;
    bool planes;
  } cases[] = {
      {"4:2:0 shrunk, gamma", 1283, 721, Coding(2, 2, false, 0), Make(1, 3, 150), true},
      {"4:2:0 enlarged", 333, 211, Coding(2, 2, false, 0), Make(1, 9), true},
      {"4:2:0 one row in the last batch", 801, 785, Coding(2, 2, false, 0), Make(1, 9, 220), true},
      {"4:2:0 restarts", 640, 480, Coding(2, 2, false, 1), Make(1, 3, 130), true},
      {"4:2:0 progressive filled", 900, 1333, Coding(2, 2, true, 0), Make(2, 4, 150), true},
      {"4:2:2 enlarged, gamma", 641, 479, Coding(2, 1, false, 0), Make(1, 9, 180), true},
      {"4:2:2 one row in the last batch", 1001, 777, Coding(2, 1, false, 0), Make(1, 9), true},
      {"4:4:0 filled", 999, 1333, Coding(1, 2, false, 0), Make(2, 5, 150), true},
      {"4:4:4 shrunk nearly 4 times", 3000, 300, Coding(1, 1, false, 0), Make(1, 9, 150), true},
      {"4:2:0 five pixels wide", 5, 3, Coding(2, 2, false, 0), Make(0, 1, 150), true},
      {"4:2:0 four pixels wide", 4, 7, Coding(2, 2, false, 0), Make(0, 1), false},
      {"4:2:0 shrunk 5 times across", 4100, 3000, Coding(2, 2, false, 0), Make(1, 3), false},
      {"4:2:0 whole batches unused", 200, 3000, Coding(2, 2, false, 0), Make(1, 3), false},
      {"4:2:0 clipped", 900, 1333, Coding(2, 2, false, 0), Make(0, 1), false},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(c.setup);
    Settings.gamma = static_cast<int16_t>(c.setup.gamma);
    const std::string path = dir / "planes.jpg";
    test::WriteJpeg(path, test::PatternPicture(c.width, c.height, 3), c.coding);
    const std::string bytes = test::ReadFile(path);
    const std::string cut_path = dir / "cut.jpg";
    test::WriteFile(cut_path, bytes.substr(0, bytes.size() * 2 / 3));
    for (const std::string& file : {path, cut_path}) {
      SCOPED_TRACE(file);
      std::vector<uint8_t> stored[2];
      std::string messages[2];
      int result[2] = {0, 0};
      for (int planes = 0; planes < 2; ++planes) {
        AvoidYccRows(planes == 0);
        Use(c.setup);
        testing::internal::CaptureStderr();
        result[planes] = DecodePicture(file.c_str());
        messages[planes] = testing::internal::GetCapturedStderr();
        if (result[planes] == 0) continue;
        EXPECT_EQ(DecodedAsPlanes(), planes == 1 && c.planes);
        EXPECT_EQ(RowsDecoded, c.height);
        stored[planes] = StoredRows(RowsStored);
        StoreClose();
        StoreIsOpen = 0;
      }
      AvoidYccRows(false);
      EXPECT_EQ(result[1], result[0]);
      EXPECT_EQ(messages[1], messages[0]);
      EXPECT_TRUE(stored[1] == stored[0]);
      if (file == path) {
        EXPECT_EQ(result[0], 1);
      } else {
        EXPECT_NE(messages[0], "");
      }
    }
  }
}

// Enlarging 3 rows to 5 writes decoded row 0 to stored rows 0 and 1, row 1
// to rows 2 and 3, row 2 to row 4.
TEST_F(ViewerDecode, EnlargingWritesARowOncePerOutputRow) {
  Use(Make(1, 3));
  const std::string path = model::Fixture("three-rows.jpg");
  ASSERT_EQ(DecodePicture(path.c_str()), 1);
  ASSERT_EQ(Geometry.resized_width, 640);
  ASSERT_EQ(Geometry.resized_height, 5);
  EXPECT_EQ(RowsDecoded, 3);
  EXPECT_EQ(RowsStored, 5);
  std::vector<uint8_t> rows = StoredRows(5);
  test::Picture picture = model::DecodeWithLibrary(path).picture;
  const int sources[5] = {0, 0, 1, 1, 2};
  for (int r = 0; r < 5; ++r) {
    // Column x of 640 comes from source column 384 * x / 640.
    for (int x : {0, 1, 2, 317, 639}) {
      const uint8_t* s = &picture.samples[(sources[r] * 384 + 384 * x / 640) * 3];
      const uint8_t* d = &rows[(r * 640 + x) * 3];
      EXPECT_EQ(d[0], s[0]) << r << "," << x;
      EXPECT_EQ(d[1], s[2]) << r << "," << x;
      EXPECT_EQ(d[2], s[1]) << r << "," << x;
    }
  }
  // The three source rows differ, so a row written to the wrong place shows.
  EXPECT_NE(std::vector<uint8_t>(rows.begin(), rows.begin() + 1920),
            std::vector<uint8_t>(rows.begin() + 2 * 1920, rows.begin() + 3 * 1920));
}

// Without scaling, a picture taller than the screen stores the screen's
// rows only, but every decoded row is received and counted; the percentage
// stays at 100 once the last stored row is in.
TEST_F(ViewerDecode, TallerThanTheScreenStoresTheTopRows) {
  Use(Make(0, 3), 1);
  const std::string path = model::Fixture("large.jpg");
  testing::internal::CaptureStdout();
  ASSERT_EQ(DecodePicture(path.c_str()), 1);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(RowsDecoded, 1500);
  EXPECT_EQ(RowsStored, 480);
  EXPECT_EQ(Geometry.resized_width, 640);
  test::Picture picture = model::DecodeWithLibrary(path).picture;
  EXPECT_TRUE(StoredRows(480) == model::Stored(picture, model::Geometry(2000, 1500, Make(0, 3))));
  // Rows 480 to 1499 arrive after the last stored row: their batches show
  // 100 each (batches hold at most 16 rows).
  size_t first_full = out.find("\r100%");
  ASSERT_NE(first_full, std::string::npos) << out;
  std::string tail = out.substr(first_full);
  size_t hundreds = 0;
  for (size_t at = 0; (at = tail.find("\r100%", at)) != std::string::npos; at += 5) ++hundreds;
  EXPECT_EQ(hundreds * 5, tail.size()) << "something other than 100 after 100";
  EXPECT_GE(hundreds, (1500u - 480u) / 16u);
}

// Rows come in batches of one row of MCUs: 8 rows for a picture without
// vertical subsampling, 16 with it, the last batch whatever is left. The
// percentage is printed once a batch, from the rows stored after it.
TEST_F(ViewerDecode, PercentageOncePerRowOfMcus) {
  struct Case {
    const char* fixture;
    int batch;
  } cases[] = {
      {"colour444.jpg", 8},  // 157 rows: 20 batches
      {"colour.jpg", 16},    // 4:2:0, 251 rows: 16 batches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    Use(Make(1, 3), 1);
    const std::string path = model::Fixture(c.fixture);
    test::Picture picture = model::DecodeWithLibrary(path).picture;
    model::Layout g = model::Geometry(picture.width, picture.height, Make(1, 3));
    std::string want;
    for (int decoded = 0; decoded < picture.height;) {
      decoded = std::min(decoded + c.batch, picture.height);
      int stored = 0;
      while (stored < g.rh && g.rows[stored] < decoded) ++stored;
      char line[16];
      std::snprintf(line, sizeof line, "\r%3d%%", (stored * 100 + 1) / g.rh);
      want += line;
    }
    testing::internal::CaptureStdout();
    ASSERT_EQ(DecodePicture(path.c_str()), 1);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    size_t at = out.find("decoding:\n");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at + 10), want);
    StoreClose();
    StoreIsOpen = 0;
  }
}

// A picture resized to no rows at all (an unknown scaling before any size
// was set) stores nothing and prints no percentage.
TEST_F(ViewerDecode, NoRowsNoPercentage) {
  Use(Make(7, 3), 1);
  Geometry.resized_width = 0;
  Geometry.resized_height = 0;
  testing::internal::CaptureStdout();
  ASSERT_EQ(DecodePicture(model::Fixture("colour.jpg").c_str()), 1);
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("resize:0x0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('%'), std::string::npos) << out;
  EXPECT_EQ(RowsStored, 0);
  EXPECT_EQ(RowsDecoded, 251);
}

// Failures print their reason on standard error and leave no store open.
TEST_F(ViewerDecode, FailuresPrintTheReasonAndCloseTheStore) {
  Use(Make(1, 0));
  struct Case {
    std::string path;
    std::string err;
  } cases[] = {
      {"/nonexistent/pic.jpg", "can't open /nonexistent/pic.jpg\n"},
      {model::Fixture("not-a-jpeg.jpg"),
       model::DecodeWithLibrary(model::Fixture("not-a-jpeg.jpg")).fatal + "\n"},
      // Fails after every row was stored.
      {model::Fixture("second-scan.jpg"),
       model::DecodeWithLibrary(model::Fixture("second-scan.jpg")).fatal + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_NE(c.err, "\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(DecodePicture(c.path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(StoreIsOpen, 0);
  }
  // The store of the picture that failed late was given back: nearly all
  // of the 3000 KB of extended memory can be had again.
  uint16_t handle = 0;
  ASSERT_TRUE(pc::XmsAllocate(2900, &handle));
  pc::XmsFree(handle);
}

// With no mode available the geometry's message goes through the error
// exit: printed with a newline after it, nothing opened.
TEST_F(ViewerDecode, NoModeGoesThroughTheErrorExit) {
  for (int i = 0; i < ModeRows; ++i) ModeTable[i].mode_number = 0;
  Use(Make(1, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(DecodePicture(model::Fixture("colour.jpg").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "What? No available video modes?!\n\n");
  EXPECT_EQ(StoreIsOpen, 0);
}

// Only the first corrupt-data warning of a picture is printed, for every
// picture anew; decoding goes on.
TEST_F(ViewerDecode, FirstWarningOfEachPictureOnly) {
  Use(Make(1, 0));
  const std::string path = model::Fixture("corrupt.jpg");
  model::LibraryOutcome library = model::DecodeWithLibrary(path);
  ASSERT_GE(library.warnings.size(), 2u);
  for (int picture = 0; picture < 2; ++picture) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(DecodePicture(path.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), library.warnings[0] + "\n");
    EXPECT_TRUE(StoredRows(Geometry.resized_height) ==
                model::Stored(library.picture, model::Geometry(320, 240, Make(1, 0))));
    StoreClose();
    StoreIsOpen = 0;
  }
}

// Once DecodePicture has returned, a failed store transfer is no longer
// the decoder's: the store's own handling prints it and ends with status 2.
TEST_F(ViewerDecode, StoreFailuresAfterDecodingAreNotTheDecoders) {
  Use(Make(1, 0));
  ASSERT_EQ(DecodePicture(model::Fixture("colour.jpg").c_str()), 1);
  StoreClose();
  StoreIsOpen = 0;
  EXPECT_EXIT(StoreRead(RowBuffer, 0, 2), ::testing::ExitedWithCode(2),
              "read from extended memory failed");
  testing::internal::CaptureStderr();
  ASSERT_EQ(DecodePicture(model::Fixture("not-a-jpeg.jpg").c_str()), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EXIT(StoreWrite(0, RowBuffer, 2), ::testing::ExitedWithCode(2),
              "write to extended memory failed");
}

}  // namespace
