#include <gtest/gtest.h>

#include <cstring>

#include "common/config_record.h"
#include "tests/support/fixtures.h"

TEST(ConfigRecord, RoundTripsLittleEndian) {
  ConfigRecord r = test::VesaRecord();
  r.gamma = -2;
  r.mode_number[9] = 0xABCD;
  std::string bytes = test::ConfigBytes(r);
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(bytes.substr(0, 8), "MIRV0.95");
  EXPECT_EQ(static_cast<uint8_t>(bytes[16]), 0xFE);  // gamma low byte first
  EXPECT_EQ(static_cast<uint8_t>(bytes[17]), 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bytes[38]), 0xCD);  // mode_number[9]
  EXPECT_EQ(static_cast<uint8_t>(bytes[39]), 0xAB);
  ConfigRecord back;
  DecodeConfigRecord(reinterpret_cast<const uint8_t*>(bytes.data()), back);
  EXPECT_EQ(back.gamma, -2);
  EXPECT_EQ(back.mode_number[9], 0xABCD);
  EXPECT_EQ(back.granularity[3], 64);
}

TEST(ConfigRecord, ValidityNeedsAllSixtyBytesAndTheSignature) {
  std::string good = test::ConfigBytes(test::VesaRecord());
  auto valid = [](const std::string& s, size_t n) {
    return ConfigImageIsValid(reinterpret_cast<const uint8_t*>(s.data()), n);
  };
  EXPECT_TRUE(valid(good, 60));
  EXPECT_FALSE(valid(good, 59));
  std::string other = good;
  other[7] = '4';  // another version's signature
  EXPECT_FALSE(valid(other, 60));
}

TEST(ConfigRecord, PathBesideProgram) {
  struct Case {
    const char* program;
    const char* expected;
  } cases[] = {
      {"/usr/local/bin/mirvo", "/usr/local/bin/mirvo.cfg"},
      {"mirvo", "mirvomirvo.cfg"},  // no separator: nothing is cut
      {"/mirvo", "/mirvo.cfg"},
  };
  for (const Case& c : cases) {
    char out[ConfigPathSize];
    ConfigPathBesideProgram(c.program, out);
    EXPECT_STREQ(out, c.expected) << c.program;
  }
  std::string long_path = "/" + std::string(400, 'd') + "/mirvo";
  char out[ConfigPathSize];
  ConfigPathBesideProgram(long_path.c_str(), out);
  EXPECT_EQ(std::strlen(out), ConfigPathSize - 1);
  EXPECT_STREQ(out + ConfigPathSize - 10, "mirvo.cfg");
}
