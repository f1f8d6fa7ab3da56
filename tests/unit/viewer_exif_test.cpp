// The orientation read from an Exif segment, in both byte orders, and
// what a damaged or odd segment gives (always 1, never a read outside the
// segment); the CMYK conversion of inverted and plain samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/photo_files.h"
#include "viewer/exif.h"

namespace {

int16_t Parse(const std::string& segment) {
  // A copy of exactly the segment's size, so that the sanitizers see any
  // read past its end.
  std::vector<uint8_t> bytes(segment.begin(), segment.end());
  return ExifOrientation(bytes.data(), bytes.size());
}

// Offsets inside ExifSegment: the TIFF header starts at 6, the directory's
// entry count at 14, the orientation entry at 28 (type at 30, count at 32,
// value at 36).
TEST(ExifOrientation, ReadsTheTagOrGivesOne) {
  for (int o = 1; o <= 8; ++o) {
    EXPECT_EQ(Parse(photo::ExifSegment(o, true)), o);
    EXPECT_EQ(Parse(photo::ExifSegment(o, false)), o);
  }
  const std::string good = photo::ExifSegment(6, false);  // big-endian
  auto with = [&](size_t at, std::string bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  struct Case {
    const char* what;
    std::string segment;
  } cases[] = {
      {"empty", ""},
      {"not Exif", with(0, "Exax")},
      {"name only", good.substr(0, 6)},
      {"TIFF header cut", good.substr(0, 12)},
      {"unknown byte order", with(6, "MI")},
      {"not 42", with(8, std::string("\0\x2b", 2))},
      {"directory beyond the end", with(10, std::string("\0\0\xff\xf0", 4))},
      {"directory inside the header", with(10, std::string("\0\0\0\x04", 4))},
      // 65535 entries announced, none of them the orientation.
      {"entries beyond the end",
       with(14, std::string("\xff\xff", 2)).replace(28, 2, std::string("\x01\x13", 2))},
      {"orientation entry cut", good.substr(0, 37)},
      {"orientation 0", with(36, std::string("\0\0", 2))},
      {"orientation 9", with(36, std::string("\0\x09", 2))},
      {"not a short", with(30, std::string("\0\x04", 2))},
      {"two values", with(32, std::string("\0\0\0\x02", 4))},
      {"no orientation tag", with(28, std::string("\x01\x13", 2))},
      {"no entries", with(14, std::string("\0\0", 2))},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.segment), 1) << c.what;
  // Anything after the directory's entries does not matter.
  EXPECT_EQ(Parse(good.substr(0, 6 + 8 + 2 + 2 * 12)), 6);
}

// Inverted samples (255 = no ink) and plain ones (255 = full ink) of the
// same ink give the same colour: red = (255 - cyan) (255 - black) / 255,
// rounded.
TEST(CmykToRgb, InvertedAndPlainSamples) {
  // cyan 0, magenta 255, yellow 127, black 55; then white paper; then full
  // black.
  const int ink[3][4] = {{0, 255, 127, 55}, {0, 0, 0, 0}, {0, 0, 0, 255}};
  const uint8_t want[3][3] = {{200, 0, 100}, {255, 255, 255}, {0, 0, 0}};
  for (bool inverted : {true, false}) {
    std::vector<JSAMPLE> samples;
    for (const auto& k : ink) {
      for (int v : k) samples.push_back(static_cast<JSAMPLE>(inverted ? 255 - v : v));
    }
    CmykToRgb(samples.data(), 3, inverted);
    for (int p = 0; p < 3; ++p) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(samples[static_cast<size_t>(p * 3 + c)], want[p][c])
            << (inverted ? "inverted" : "plain") << " pixel " << p << " channel " << c;
      }
    }
  }
}

}  // namespace
