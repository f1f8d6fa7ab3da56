// Pictures as cameras write them, for the tests: an Exif APP1 segment with
// an orientation tag (written with test::WriteJpeg's JpegCoding::app1), and
// a picture turned the way an orientation says it is to be shown.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/jpeg_writer.h"

namespace photo {

// The contents of an APP1 segment (after the length): "Exif", two zero
// bytes, a TIFF header in the given byte order and a first directory of
// three entries, image width, the orientation and a resolution whose
// value lies after the directory, as cameras write them.
inline std::string ExifSegment(int orientation, bool little_endian) {
  std::string t;
  auto u16 = [&](uint32_t v) {
    if (little_endian) {
      t += static_cast<char>(v & 0xFF);
      t += static_cast<char>(v >> 8 & 0xFF);
    } else {
      t += static_cast<char>(v >> 8 & 0xFF);
      t += static_cast<char>(v & 0xFF);
    }
  };
  auto u32 = [&](uint32_t v) {
    if (little_endian) {
      u16(v & 0xFFFF);
      u16(v >> 16);
    } else {
      u16(v >> 16);
      u16(v & 0xFFFF);
    }
  };
  t += little_endian ? "II" : "MM";
  u16(42);
  u32(8);
  u16(3);
  u16(0x0100), u16(4), u32(1), u32(4000);                 // width, LONG
  u16(0x0112), u16(3), u32(1), u16(static_cast<uint32_t>(orientation)), u16(0);  // SHORT
  u16(0x011A), u16(5), u32(1), u32(8 + 2 + 3 * 12 + 4);   // RATIONAL at the end
  u32(0);                                                  // no next directory
  u32(72), u32(1);
  return std::string("Exif\0\0", 6) + t;
}

// Shown column X, row Y of a picture of stored width W and height H comes
// from stored column x, row y: the Exif orientations, each read as "where
// the stored picture's first row and first column are shown".
inline void StoredPixel(int orientation, int W, int H, int X, int Y, int* x, int* y) {
  switch (orientation) {
    case 2: *x = W - 1 - X, *y = Y; break;          // first row at the top, read leftwards
    case 3: *x = W - 1 - X, *y = H - 1 - Y; break;  // at the bottom, leftwards
    case 4: *x = X, *y = H - 1 - Y; break;          // at the bottom, rightwards
    case 5: *x = Y, *y = X; break;                  // at the left, downwards
    case 6: *x = Y, *y = H - 1 - X; break;          // at the right, downwards
    case 7: *x = W - 1 - Y, *y = H - 1 - X; break;  // at the right, upwards
    case 8: *x = W - 1 - Y, *y = X; break;          // at the left, upwards
    default: *x = X, *y = Y; break;
  }
}

// The picture as an orientation shows it.
inline test::Picture Turn(const test::Picture& p, int orientation) {
  const bool turns = orientation >= 5;
  test::Picture out;
  out.width = turns ? p.height : p.width;
  out.height = turns ? p.width : p.height;
  out.components = p.components;
  out.samples.resize(p.samples.size());
  for (int Y = 0; Y < out.height; ++Y) {
    for (int X = 0; X < out.width; ++X) {
      int x = 0, y = 0;
      StoredPixel(orientation, p.width, p.height, X, Y, &x, &y);
      for (int c = 0; c < p.components; ++c) {
        out.samples[(static_cast<size_t>(Y) * out.width + X) * p.components + c] =
            p.samples[(static_cast<size_t>(y) * p.width + x) * p.components + c];
      }
    }
  }
  return out;
}

}  // namespace photo
