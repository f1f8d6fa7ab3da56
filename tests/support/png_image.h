// Pictures as the tests compare them: 8-bit RGB images, read from the PNG
// files that the screen output writes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// An 8-bit RGB image, rows top to bottom, three bytes a pixel.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
  }
};

// The PNG file's pixels as 8-bit RGB; an empty image when it cannot be
// read. rgb8, when given, tells whether the file itself holds 8-bit RGB
// without alpha or palette (and was read whole).
Image ReadPng(const std::string& path, bool* rgb8 = nullptr);

}  // namespace test
