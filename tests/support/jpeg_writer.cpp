/*
 * Builds test pictures in memory and compresses them with libjpeg into files. The two-flag
 * WriteJpeg turns its flags into a JpegCoding. The full WriteJpeg then applies the settings in the
 * order the library needs: defaults for the input colour space, an optional file colour space, the
 * Adobe marker, quality and sampling. After that come the restart interval and the progressive
 * script, then any APP1 segments, then the rows one at a time. Errors go to the library's standard
 * handler.
 */
#include "tests/support/jpeg_writer.h"

#include <cstdio>
#include <stdexcept>

// The JPEG library's headers need stdio's FILE first.
#include <jpeglib.h>

namespace test {

Picture SolidPicture(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  Picture p;
  p.width = width;
  p.height = height;
  p.samples.resize(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < p.samples.size(); i += 3) {
    p.samples[i] = r;
    p.samples[i + 1] = g;
    p.samples[i + 2] = b;
  }
  return p;
}

void WriteJpeg(const std::string& path, const Picture& picture, bool subsample, bool progressive) {
  JpegCoding coding;
  // Subsampling gives luminance 2 x 2 against colour 1 x 1, which is 4:2:0.
  coding.h_samp = coding.v_samp = subsample ? 2 : 1;
  coding.progressive = progressive;
  WriteJpeg(path, picture, coding);
}

Picture PatternPicture(int width, int height, int components) {
  Picture p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.samples.resize(static_cast<size_t>(width) * height * components);
  size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < components; ++c) {
        // For example, x=3, y=2, c=1 gives 21+26+85 = 132, and (6>>4) is 0, so the sample is 132;
        // c*85 shifts each component.
        p.samples[i++] = static_cast<uint8_t>((x * 7 + y * 13 + c * 85) ^ ((x * y) >> 4));
      }
    }
  }
  return p;
}

void WriteJpeg(const std::string& path, const Picture& picture, const JpegCoding& coding) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(picture.width);
  c.image_height = static_cast<JDIMENSION>(picture.height);
  c.input_components = picture.components;
  c.in_color_space = picture.components == 1   ? JCS_GRAYSCALE
                     : picture.components == 4 ? JCS_CMYK
                                               : JCS_RGB;
  // The defaults depend on in_color_space, so it must be set first; jpeg_set_colorspace then
  // overrides the file's colour space.
  jpeg_set_defaults(&c);
  if (coding.file_color_space != JCS_UNKNOWN) {
    jpeg_set_colorspace(&c, static_cast<J_COLOR_SPACE>(coding.file_color_space));
  }
  if (picture.components == 4) c.write_Adobe_marker = coding.adobe_marker ? TRUE : FALSE;
  // TRUE keeps quantisation values within baseline's 8-bit range.
  jpeg_set_quality(&c, coding.quality, TRUE);
  if (picture.components == 3) {
    // All components are reset to 1 x 1 first, because the defaults give the first component 2 x
    // 2.
    for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    c.comp_info[0].h_samp_factor = coding.h_samp;
    c.comp_info[0].v_samp_factor = coding.v_samp;
  }
  c.restart_in_rows = coding.restart_rows;
  // The progression script depends on the component count, so it comes after the colour space is
  // chosen.
  if (coding.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  // Markers are allowed only between jpeg_start_compress and the first scanline.
  for (const std::string& segment : coding.app1) {
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(segment.data()),
                      static_cast<unsigned>(segment.size()));
  }
  const size_t stride = static_cast<size_t>(picture.width) * picture.components;
  while (c.next_scanline < c.image_height) {
    // JSAMPROW is non-const, but the library only reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(picture.samples.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

}  // namespace test
