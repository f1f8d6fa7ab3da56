// Pictures as cameras and editors write them, for the tests: an Exif APP1
// segment with an orientation tag, CMYK and YCCK files, and a picture
// turned the way an orientation says it is to be shown.
#pragma once
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// The JPEG library's header needs stdio's FILE first.
#include <jpeglib.h>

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

struct JpegOptions {
  J_COLOR_SPACE in = JCS_RGB;          // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK samples
  J_COLOR_SPACE file = JCS_UNKNOWN;    // the file's colour space; UNKNOWN: the default
  bool adobe_marker = true;            // for CMYK and YCCK files
  bool subsample = true;               // 4:2:0 for YCbCr files
  int quality = 95;
  std::vector<std::string> app1;       // APP1 segments, written in order
};

// A JPEG file of samples (width x height, components a pixel).
inline void WriteJpeg(const std::string& path, int width, int height, int components,
                      const std::vector<uint8_t>& samples, const JpegOptions& o) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = o.in;
  jpeg_set_defaults(&c);
  if (o.file != JCS_UNKNOWN) jpeg_set_colorspace(&c, o.file);
  if (o.in == JCS_CMYK) c.write_Adobe_marker = o.adobe_marker ? TRUE : FALSE;
  jpeg_set_quality(&c, o.quality, TRUE);
  if (!o.subsample) {
    for (int i = 0; i < c.num_components; ++i) {
      c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&c, TRUE);
  for (const std::string& segment : o.app1) {
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(segment.data()),
                      static_cast<unsigned>(segment.size()));
  }
  const size_t stride = static_cast<size_t>(width) * components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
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
