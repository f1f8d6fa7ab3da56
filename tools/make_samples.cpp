// Writes the sample pictures in samples/: smooth gradients (where dithering
// shows), a fractal and a grey ramp. Build and run by hand:
//   g++ -O2 -std=c++20 -I. tools/make_samples.cpp tests/support/jpeg_writer.cpp -ljpeg -o /tmp/make_samples
//   /tmp/make_samples samples
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/jpeg_writer.h"

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "samples";

  // A sky-like gradient with a sun: long smooth ramps.
  test::Picture sky;
  sky.width = 1024;
  sky.height = 768;
  sky.samples.resize(1024 * 768 * 3);
  for (int y = 0; y < 768; ++y) {
    for (int x = 0; x < 1024; ++x) {
      double t = y / 767.0;
      double dx = x - 700.0, dy = y - 250.0;
      double sun = std::exp(-(dx * dx + dy * dy) / (2 * 90.0 * 90.0));
      double r = 40 + 180 * t + 200 * sun, g = 70 + 120 * t + 170 * sun, b = 160 + 60 * t + 60 * sun;
      uint8_t* p = &sky.samples[(y * 1024 + x) * 3];
      p[0] = static_cast<uint8_t>(std::fmin(255, r));
      p[1] = static_cast<uint8_t>(std::fmin(255, g));
      p[2] = static_cast<uint8_t>(std::fmin(255, b));
    }
  }
  test::WriteJpeg(dir + "/1-sky.jpg", sky, true);

  // A Mandelbrot set in colour.
  test::Picture fractal;
  fractal.width = 800;
  fractal.height = 600;
  fractal.samples.resize(800 * 600 * 3);
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      double cr = -2.2 + x * 3.0 / 800, ci = -1.125 + y * 2.25 / 600;
      double zr = 0, zi = 0;
      int n = 0;
      while (n < 200 && zr * zr + zi * zi < 4) {
        double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        ++n;
      }
      double v = n == 200 ? 0 : std::sqrt(n / 200.0);
      uint8_t* p = &fractal.samples[(y * 800 + x) * 3];
      p[0] = static_cast<uint8_t>(255 * v);
      p[1] = static_cast<uint8_t>(255 * v * v);
      p[2] = static_cast<uint8_t>(255 * std::sqrt(v));
    }
  }
  test::WriteJpeg(dir + "/2-fractal.jpg", fractal, true, true);

  // A grey ramp with rings.
  test::Picture grey;
  grey.width = 640;
  grey.height = 480;
  grey.components = 1;
  grey.samples.resize(640 * 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      double d = std::hypot(x - 320.0, y - 240.0);
      grey.samples[y * 640 + x] =
          static_cast<uint8_t>(std::fmin(255, x * 255.0 / 639 * (0.75 + 0.25 * std::cos(d / 12))));
    }
  }
  test::WriteJpeg(dir + "/3-grey.jpg", grey);
  return 0;
}
