// Writes small JPEG files for tests with libjpeg's compressor.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A picture of width x height pixels, RGB (3 bytes a pixel) or grey (1).
struct Picture {
  int width = 0;
  int height = 0;
  int components = 3;
  std::vector<uint8_t> samples;
};

// A picture filled with one colour.
Picture SolidPicture(int width, int height, uint8_t r, uint8_t g, uint8_t b);

// Writes a baseline JPEG (quality 95, 4:4:4 unless subsample is set).
void WriteJpeg(const std::string& path, const Picture& picture, bool subsample = false,
               bool progressive = false);

}  // namespace test
