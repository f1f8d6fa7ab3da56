// Writes small JPEG files for tests with libjpeg's compressor.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A picture of width x height pixels, RGB (3 bytes a pixel), grey (1) or
// CMYK (4).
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

// How a picture is coded: the luminance sampling factors of an RGB picture
// (the colour components keep 1 x 1), progressive or baseline, a restart
// interval in MCU rows (0: none), the quality, the file's colour space and
// APP1 segments. A picture of 4 components holds CMYK samples.
struct JpegCoding {
  int h_samp = 1;
  int v_samp = 1;
  bool progressive = false;
  int restart_rows = 0;
  int quality = 95;
  // A J_COLOR_SPACE value; 0 (JCS_UNKNOWN): the library's choice for the
  // samples.
  int file_color_space = 0;
  bool adobe_marker = true;        // for CMYK and YCCK files
  std::vector<std::string> app1;   // APP1 segments, written in order
};
void WriteJpeg(const std::string& path, const Picture& picture, const JpegCoding& coding);

// A picture in which every pixel of a row differs from its neighbours
// and every row from the rows around it.
Picture PatternPicture(int width, int height, int components = 3);

}  // namespace test
