// Makes a large photo for the benchmarks: a JPEG picture enlarged to the
// given size (bilinear), written as a baseline 4:2:0 JPEG of quality 90
// (progressive with -p). Only the source picture is held in memory; the
// enlarged rows are made and compressed one at a time.
//
//   make_large_photo SOURCE.jpg WIDTH HEIGHT OUT.jpg [-p]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: make_large_photo SOURCE.jpg WIDTH HEIGHT OUT.jpg [-p]\n");
    return 1;
  }
  const long width = std::atol(argv[2]);
  const long height = std::atol(argv[3]);
  const bool progressive = argc > 5 && std::strcmp(argv[5], "-p") == 0;
  if (width <= 0 || height <= 0 || width > 65500 || height > 65500) {
    std::fprintf(stderr, "make_large_photo: sizes go from 1 to 65500\n");
    return 1;
  }
  FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  jpeg_decompress_struct d;
  jpeg_error_mgr derr;
  d.err = jpeg_std_error(&derr);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, in);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  const long sw = d.output_width, sh = d.output_height;
  std::vector<unsigned char> src(static_cast<size_t>(sw) * sh * 3);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &src[static_cast<size_t>(d.output_scanline) * sw * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(in);

  FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) {
    std::perror(argv[4]);
    return 1;
  }
  jpeg_compress_struct c;
  jpeg_error_mgr cerr;
  c.err = jpeg_std_error(&cerr);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Source position of each output column in 1/256 pixels.
  std::vector<long> xs(static_cast<size_t>(width));
  for (long x = 0; x < width; ++x) xs[x] = width > 1 ? x * (sw - 1) * 256 / (width - 1) : 0;
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  for (long y = 0; y < height; ++y) {
    const long fy = height > 1 ? y * (sh - 1) * 256 / (height - 1) : 0;
    const long y0 = fy >> 8, y1 = y0 + 1 < sh ? y0 + 1 : y0, wy = fy & 255;
    const unsigned char* r0 = &src[static_cast<size_t>(y0) * sw * 3];
    const unsigned char* r1 = &src[static_cast<size_t>(y1) * sw * 3];
    for (long x = 0; x < width; ++x) {
      const long x0 = xs[x] >> 8, x1 = x0 + 1 < sw ? x0 + 1 : x0, wx = xs[x] & 255;
      for (int k = 0; k < 3; ++k) {
        const long top = r0[x0 * 3 + k] * (256 - wx) + r0[x1 * 3 + k] * wx;
        const long bottom = r1[x0 * 3 + k] * (256 - wx) + r1[x1 * 3 + k] * wx;
        row[x * 3 + k] = static_cast<unsigned char>((top * (256 - wy) + bottom * wy) >> 16);
      }
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(out);
  return 0;
}
