/*
 * Reads a PNG through libpng's simplified API and has libpng convert any stored format to 8-bit
 * RGB.
 */
#include "tests/support/png_image.h"

#include <png.h>

namespace test {

Image ReadPng(const std::string& path, bool* rgb8) {
  if (rgb8 != nullptr) *rgb8 = false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Image result;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
  // This is checked before the next line replaces image.format with the output format wanted.
  const bool stored_rgb8 = image.format == PNG_FORMAT_RGB;
  image.format = PNG_FORMAT_RGB;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.rgb.resize(PNG_IMAGE_SIZE(image));
  // A failed finish gives an empty Image, not a half-filled one.
  if (!png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr)) return Image{};
  if (rgb8 != nullptr) *rgb8 = stored_rgb8;
  return result;
}

}  // namespace test
