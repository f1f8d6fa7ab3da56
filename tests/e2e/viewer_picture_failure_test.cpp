// Pictures that cannot be shown, and damaged pictures that can: the
// messages on standard error byte for byte, the exit status, and whether a
// mode was ever set.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/e2e/viewer_picture_model.h"

namespace {

class ViewerPictureFailure : public ::testing::Test {
 protected:
  test::TempDir dir;
  ConfigRecord record = test::VesaRecord();
  model::Run Show(const std::string& fixture, std::map<std::string, std::string> env = {}) {
    test::WriteFile(dir / "mirvo.cfg", test::ConfigBytes(record));
    test::WriteFile(dir / "pic.jpg", test::ReadFile(model::Fixture(fixture)));
    return model::RunMirvo(dir.path(), {"pic.jpg"}, env);
  }
};

// Fatal errors before the picture's mode is set: the message, then a
// newline, on standard error; status 2; nothing drawn, no beep, no text
// mode set, no screen written.
TEST_F(ViewerPictureFailure, FatalBeforeDrawingEndsWithStatus2) {
  struct Case {
    const char* what;
    const char* fixture;
    std::map<std::string, std::string> env;
    std::string err;  // empty: the library's own message for the file
  } cases[] = {
      {"not a JPEG", "not-a-jpeg.jpg", {}, ""},
      // Without extended memory the store could not even be opened: the
      // library's message shows it was never tried.
      {"not a JPEG, no XMS", "not-a-jpeg.jpg", {{"MIRVO_XMS_KB", "0"}}, ""},
      {"no XMS driver", "colour.jpg", {{"MIRVO_XMS_KB", "0"}}, "no memory for RGB image!\n\n"},
      // 637 x 481 x 3 bytes need 898 KB.
      {"too little XMS", "colour.jpg", {{"MIRVO_XMS_KB", "897"}}, "no memory for RGB image!\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model::Run run = Show(c.fixture, c.env);
    std::string err = c.err;
    if (err.empty()) {
      err = model::DecodeWithLibrary(model::Fixture(c.fixture)).fatal + "\n";
      EXPECT_NE(err, "\n");
    }
    EXPECT_EQ(run.result.status, 2);
    EXPECT_EQ(run.result.err, err);
    EXPECT_EQ(run.after_banner, "");
    EXPECT_EQ(run.trace, "");
    EXPECT_TRUE(run.pngs.empty());
  }
}

// Just enough extended memory for the store is enough.
TEST_F(ViewerPictureFailure, StoreFitsExactly) {
  model::Run run = Show("colour.jpg", {{"MIRVO_XMS_KB", "898"}});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.err, "");
}

// With no mode in the table, the automatic choice finds none.
TEST_F(ViewerPictureFailure, NoAvailableModes) {
  for (int i = 0; i < ModeRows; ++i) record.mode_number[i] = 0;
  model::Run run = Show("colour.jpg");
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(run.result.err, "What? No available video modes?!\n\n");
  EXPECT_EQ(run.after_banner, "");
  EXPECT_EQ(run.trace, "");
}

// JPEGMEM is the library's own setting and sets the viewer's limit: a
// progressive picture needs a whole-picture buffer, which a limit of 1000
// bytes refuses before decoding starts.
TEST_F(ViewerPictureFailure, JpegMemLimitsTheLibrary) {
  model::Run run = Show("progressive.jpg", {{"JPEGMEM", "1"}});
  EXPECT_EQ(run.result.status, 2);
  EXPECT_EQ(run.result.err,
            "Picture needs 1 MB to decode, more than the limit of 1 KB (JPEGMEM=1m raises it)\n");
  EXPECT_EQ(run.trace, "");
}

// Damaged entropy-coded data: the library warns and fills in what is
// missing; only the first warning of the picture is printed, and the
// picture is shown as the library delivered it.
TEST_F(ViewerPictureFailure, DamagedDataWarnsOnceAndShows) {
  for (const char* fixture : {"corrupt.jpg", "truncated.jpg"}) {
    SCOPED_TRACE(fixture);
    model::LibraryOutcome library = model::DecodeWithLibrary(model::Fixture(fixture));
    ASSERT_EQ(library.fatal, "");
    ASSERT_FALSE(library.warnings.empty());
    if (std::string(fixture) == "corrupt.jpg") {
      ASSERT_GE(library.warnings.size(), 2u);
    }
    model::Run run = Show(fixture);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, library.warnings[0] + "\n");
    ASSERT_EQ(run.pngs.size(), 1u);
    uint32_t noise = 1;
    EXPECT_EQ(model::Difference(test::ReadPng(run.pngs[0]),
                                model::Expected(model::Fixture(fixture), model::Setup(), &noise)),
              "");
  }
}

}  // namespace
