// Photos as cameras and editors write them: a picture with an Exif
// orientation is shown as the camera held it, exactly as the same decoded
// pixels would be shown stored upright (mode choice, resizing, finishing,
// drawing, with and without the loading display); CMYK and YCCK files are
// shown in the colours their ink stands for.
#include <gtest/gtest.h>

#include <regex>

#include "tests/e2e/viewer_picture_model.h"
#include "tests/support/photo_files.h"

namespace {

// A busy picture: ramps, rings and hashed texture, so that a wrong row,
// column or mirror shows.
test::Picture Busy(int width, int height) {
  test::Picture p;
  p.width = width;
  p.height = height;
  p.samples.resize(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* d = &p.samples[(static_cast<size_t>(y) * width + x) * 3];
      unsigned hash = static_cast<unsigned>(x * 73856093u ^ y * 19349663u) % 37;
      d[0] = static_cast<uint8_t>(x * 230 / width + hash / 2);
      d[1] = static_cast<uint8_t>(y * 230 / height + hash / 3);
      d[2] = static_cast<uint8_t>((x / 7 + y / 5) % 2 ? 200 : 40 + hash);
    }
  }
  return p;
}

struct ShowCase {
  const char* what;
  std::vector<std::string> switches;  // beyond -s -v -g -d
  model::Setup setup;
};

using model::Make;
using model::Switches;

// The percentages printed while decoding: they only grow and end at 100.
void ExpectPercentages(const std::string& out) {
  std::string decoding = out.substr(0, out.find("\ndithering"));
  std::regex one("\r([ \\d]{2}\\d)%");
  std::vector<int> shown;
  for (auto it = std::sregex_iterator(decoding.begin(), decoding.end(), one);
       it != std::sregex_iterator(); ++it) {
    shown.push_back(std::stoi((*it)[1]));
  }
  ASSERT_FALSE(shown.empty()) << out;
  EXPECT_EQ(shown.back(), 100) << out;
  for (size_t i = 1; i < shown.size(); ++i) EXPECT_GE(shown[i], shown[i - 1]) << out;
}

bool HaveExiftool() {
  return test::Run({"/bin/sh", "-c", "command -v exiftool"}).status == 0;
}

class ViewerOrientation : public ::testing::TestWithParam<int> {
 protected:
  test::TempDir dir;
  void SetUp() override { test::WriteVesaConfig(dir.path()); }

  // The screen of the file's decoded pixels turned by `shown_as`.
  static model::Screen Expected(const std::string& file, int shown_as, const model::Setup& s) {
    test::Picture p = photo::Turn(model::DecodeWithLibrary(file).picture, shown_as);
    model::Layout g = model::Geometry(p.width, p.height, s);
    std::vector<uint8_t> px = model::Stored(p, g);
    uint32_t noise = 1;
    model::Finish(px, g, s, &noise);
    return model::Draw(px, g);
  }
};

TEST_P(ViewerOrientation, ShownAsTheSamePixelsStoredUpright) {
  const int orientation = GetParam();
  struct Picture {
    int width, height;
    std::vector<ShowCase> cases;
  } pictures[] = {
      // Wider than 1024 stored, taller than 768 turned: clipped either way
      // without scaling; fill enlarges one way and shrinks the other.
      {1100, 151,
       {{"none, clipped", {}, Make(0, 0, 100, 0)},
        {"fit, percentage", {"-l1"}, Make(1, 0, 100, 0)},
        {"fill, while loading", {"-l2"}, Make(2, 0, 100, 0)},
        {"fit, while loading, dithered 16 bits", {"-l2"}, Make(1, 8, 150, 1)},
        {"fill, dithered 15 bits", {}, Make(2, 4, 100, 1)},
        {"none, while loading", {"-l2"}, Make(0, 0, 100, 0)}}},
      // 640x480 holds it stored, 800x600 turned: the shown size picks the mode.
      {600, 400,
       {{"fit, auto mode", {}, Make(1, 0, 100, 0)},
        {"fit, auto mode, while loading", {"-l2"}, Make(1, 0, 100, 0)},
        {"fill, percentage, 4:4:4", {"-l1"}, Make(2, 0, 100, 0)}}},
  };
  for (const Picture& pic : pictures) {
    for (const ShowCase& c : pic.cases) {
      SCOPED_TRACE(std::to_string(pic.width) + "x" + std::to_string(pic.height) + " " + c.what);
      test::JpegCoding coding;
      coding.app1 = {photo::ExifSegment(orientation, orientation % 2 == 0)};
      // 4:2:0 unless the case says 4:4:4.
      if (std::string(c.what).find("4:4:4") == std::string::npos) coding.h_samp = coding.v_samp = 2;
      test::Picture p = Busy(pic.width, pic.height);
      const std::string file = dir / "photo.jpg";
      test::WriteJpeg(file, p, coding);

      std::vector<std::string> args = Switches(c.setup);
      args.insert(args.end(), c.switches.begin(), c.switches.end());
      args.push_back(file);
      model::Run run = model::RunMirvo(dir.path(), args);
      EXPECT_EQ(run.result.status, 0);
      EXPECT_EQ(run.result.err, "");
      if (c.switches == std::vector<std::string>{"-l1"}) ExpectPercentages(run.after_banner);
      ASSERT_EQ(run.pngs.size(), 1u);
      EXPECT_EQ(model::Difference(test::ReadPng(run.pngs[0]), Expected(file, orientation, c.setup)),
                "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orientations, ViewerOrientation, ::testing::Range(1, 9),
                         [](const auto& info) { return "Orientation" + std::to_string(info.param); });

// MIRVO_EXIF=ignore shows the stored rows as they are; a value that is
// neither apply nor ignore is reported, and the orientation applied. A
// damaged Exif segment counts as no orientation; only the first Exif
// segment counts.
TEST(ViewerExifSetting, IgnoreAndBadValues) {
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  test::Picture p = Busy(300, 200);
  std::string damaged = photo::ExifSegment(6, true);
  damaged.resize(20);  // the directory is cut off
  struct Case {
    const char* what;
    std::vector<std::string> app1;
    std::map<std::string, std::string> env;
    int shown_as;
    std::string err;
    int exiftool = 0;  // an orientation that exiftool writes into the file
  } cases[] = {
      {"ignored", {photo::ExifSegment(6, true)}, {{"MIRVO_EXIF", "ignore"}}, 1, ""},
      {"applied", {photo::ExifSegment(6, false)}, {{"MIRVO_EXIF", "apply"}}, 6, ""},
      {"bad setting", {photo::ExifSegment(8, true)}, {{"MIRVO_EXIF", "sideways"}}, 8,
       "mirvo: MIRVO_EXIF='sideways' is not apply or ignore; using apply\n"},
      {"damaged", {damaged}, {}, 1, ""},
      {"XMP first, then Exif", {"http://ns.adobe.com/xap/1.0/\0<x/>", photo::ExifSegment(3, true)},
       {}, 3, ""},
      {"two Exif segments", {photo::ExifSegment(5, true), photo::ExifSegment(7, true)}, {}, 5, ""},
      // As another program writes the tag.
      {"written by exiftool", {}, {}, 7, "", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::JpegCoding coding;
    coding.h_samp = coding.v_samp = 2;
    coding.app1 = c.app1;
    const std::string file = dir / "photo.jpg";
    test::WriteJpeg(file, p, coding);
    if (c.exiftool != 0) {
      if (!HaveExiftool()) continue;
      test::RunResult r = test::Run({"/usr/bin/env", "exiftool", "-q", "-overwrite_original", "-n",
                                     "-Orientation=" + std::to_string(c.exiftool), file});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    model::Run run = model::RunMirvo(dir.path(), {"-s1", file}, c.env);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, c.err);
    ASSERT_EQ(run.pngs.size(), 1u);
    test::Picture shown = photo::Turn(model::DecodeWithLibrary(file).picture, c.shown_as);
    model::Setup s = Make(1, 0, 100, 0);
    model::Layout g = model::Geometry(shown.width, shown.height, s);
    uint32_t noise = 1;
    std::vector<uint8_t> px = model::Stored(shown, g);
    model::Finish(px, g, s, &noise);
    EXPECT_EQ(model::Difference(test::ReadPng(run.pngs[0]), model::Draw(px, g)), "");
  }
}

// CMYK and YCCK files: four patches of ink, each shown (24 bits, no
// scaling) within a small error of the colour its ink stands for, worked
// out here from the ink: red = (255 - cyan) x (255 - black) / 255 and so
// on. Files with an Adobe marker keep the samples inverted (255 is no
// ink), as print software writes them; files without one keep the ink.
TEST(ViewerCmyk, ShownInTheColoursOfTheirInk) {
  const int ink[4][4] = {
      {0, 200, 255, 20},   // cyan, magenta, yellow, black: a red
      {230, 10, 120, 0},   // a green-blue
      {40, 40, 40, 150},   // a dark grey
      {0, 60, 200, 90},    // an olive brown
  };
  const int width = 64, height = 48;
  struct Case {
    const char* what;
    J_COLOR_SPACE file;
    bool adobe;
  } cases[] = {
      {"CMYK, Adobe", JCS_CMYK, true},
      {"YCCK, Adobe", JCS_YCCK, true},
      {"CMYK, no Adobe marker", JCS_CMYK, false},
  };
  test::TempDir dir;
  test::WriteVesaConfig(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Picture ink_picture;
    ink_picture.width = width;
    ink_picture.height = height;
    ink_picture.components = 4;
    std::vector<uint8_t>& samples = ink_picture.samples;
    samples.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int* k = ink[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
        for (int i = 0; i < 4; ++i) {
          samples[(static_cast<size_t>(y) * width + x) * 4 + i] =
              static_cast<uint8_t>(c.adobe ? 255 - k[i] : k[i]);
        }
      }
    }
    test::JpegCoding coding;
    coding.file_color_space = c.file;
    coding.adobe_marker = c.adobe;
    coding.quality = 100;
    const std::string file = dir / "ink.jpg";
    test::WriteJpeg(file, ink_picture, coding);
    model::Run run = model::RunMirvo(dir.path(), {"-s0", "-v3", file});
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, "");
    ASSERT_EQ(run.pngs.size(), 1u);
    model::Screen screen = test::ReadPng(run.pngs[0]);
    ASSERT_EQ(screen.width, 640);
    const int left = (640 - width) / 2, top = (480 - height) / 2;
    for (int q = 0; q < 4; ++q) {
      const int x = left + (q % 2 ? width * 3 / 4 : width / 4);
      const int y = top + (q < 2 ? height / 4 : height * 3 / 4);
      const uint8_t* got = &screen.rgb[(static_cast<size_t>(y) * 640 + x) * 3];
      for (int ch = 0; ch < 3; ++ch) {
        double want = (255.0 - ink[q][ch]) * (255.0 - ink[q][3]) / 255.0;
        EXPECT_NEAR(got[ch], want, 3.0) << "patch " << q << " channel " << ch;
      }
    }
  }
}

}  // namespace
