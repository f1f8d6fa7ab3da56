// What the viewer should make of a picture, worked out by the tests on
// their own: the fixtures, the mode choice, the resized size and maps, the
// stored rows, gamma and dither noise, and the screen as the emulated
// monitor shows it. Nothing here calls the viewer's code.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <map>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// The JPEG library's header needs stdio's FILE first.
#include <jpeglib.h>

#include "tests/support/fixtures.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/png_image.h"
#include "tests/support/run_process.h"
#include "tests/support/viewer_output.h"

namespace model {

// ---- fixtures ----------------------------------------------------------------

// The directory of the JPEG fixtures, made once per test program by the
// fixture generator that is built beside the tests (build/tools).
inline const std::string& Fixtures() {
  static test::TempDir dir;
  static const bool made = [] {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw std::runtime_error("cannot find the test program's path");
    self[n] = '\0';
    std::string tests_dir(self);
    tests_dir.resize(tests_dir.rfind('/'));
    std::string tool = tests_dir + "/../tools/make_fixtures";
    if (!test::FileExists(tool)) {
      throw std::runtime_error(tool + " is missing: build the make_fixtures target");
    }
    test::RunResult r = test::Run({tool, dir.path()});
    if (r.status != 0) throw std::runtime_error("make_fixtures failed: " + r.err);
    return true;
  }();
  (void)made;
  return dir.path();
}

inline std::string Fixture(const std::string& name) { return Fixtures() + "/" + name; }

// ---- what the library says about a file -----------------------------------------

// Decoding a file with the library's own message handling: the rows it
// delivered (grey or RGB), every warning it raised and the fatal error, each
// as the library formats it.
struct LibraryOutcome {
  test::Picture picture;
  std::vector<std::string> warnings;
  std::string fatal;  // empty when decoding succeeded
};

namespace detail {
struct Errors {
  jpeg_error_mgr pub;
  jmp_buf resume;
  LibraryOutcome* outcome;
};
inline void OnError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<Errors*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  e->outcome->fatal = text;
  std::longjmp(e->resume, 1);
}
inline void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* e = reinterpret_cast<Errors*>(cinfo->err);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  e->outcome->warnings.push_back(text);
}
}  // namespace detail

inline LibraryOutcome DecodeWithLibrary(const std::string& path) {
  LibraryOutcome outcome;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot read " + path);
  jpeg_decompress_struct d;
  detail::Errors err;
  err.outcome = &outcome;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = detail::OnError;
  err.pub.emit_message = detail::OnMessage;
  if (setjmp(err.resume) == 0) {
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = d.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    test::Picture& p = outcome.picture;
    p.width = static_cast<int>(d.output_width);
    p.height = static_cast<int>(d.output_height);
    p.components = d.output_components;
    const size_t stride = static_cast<size_t>(p.width) * p.components;
    p.samples.resize(stride * p.height);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = &p.samples[d.output_scanline * stride];
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
  }
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  return outcome;
}

// ---- geometry -------------------------------------------------------------------

struct Mode {
  int width, height, bits;
};
// Rows 1-9 of the mode table: 640x480, 800x600, 1024x768 at 15, 16, 24 bits.
inline Mode ModeRow(int row) {
  static const Mode sizes[3] = {{640, 480, 0}, {800, 600, 0}, {1024, 768, 0}};
  static const int bits[3] = {15, 16, 24};
  if (row < 1 || row > 9) return {0, 0, 0};
  Mode m = sizes[(row - 1) / 3];
  m.bits = bits[(row - 1) % 3];
  return m;
}

struct Setup {
  int scaling = 1;    // 0 none, 1 fit, 2 fill
  int mode = 0;       // requested row; 0 chooses by size
  int gamma = 100;
  int dithering = 0;
  bool available[10] = {false, true, true, true, true, true, true, true, true, true};
};

inline Setup Make(int scaling, int mode, int gamma = 100, int dithering = 0) {
  Setup s;
  s.scaling = scaling;
  s.mode = mode;
  s.gamma = gamma;
  s.dithering = dithering;
  return s;
}

// The viewer's switches for a setup (-s, -v, -g, -d).
inline std::vector<std::string> Switches(const Setup& s) {
  return {"-s" + std::to_string(s.scaling), "-v" + std::to_string(s.mode),
          "-g" + std::to_string(s.gamma), "-d" + std::to_string(s.dithering)};
}

struct Layout {
  int row = 0;  // chosen mode row; 0 when none was available
  Mode mode{0, 0, 0};
  int rw = 0, rh = 0;    // resized (and clipped) size
  std::vector<int> cols;  // source column of each output column
  std::vector<int> rows;  // source row of each output row, -1 for none
};

inline Layout Geometry(int w, int h, const Setup& s) {
  Layout g;
  g.row = s.mode;
  if (g.row == 0) {
    int start = w > 800 || h > 600 ? 9 : w > 640 || h > 480 ? 6 : 3;
    for (int r = start; r >= 1 && g.row == 0; --r) {
      if (s.available[r]) g.row = r;
    }
    for (int r = 9; r >= 1 && g.row == 0; --r) {
      if (s.available[r]) g.row = r;
    }
    if (g.row == 0) return g;
  }
  g.mode = ModeRow(g.row);
  const int sw = g.mode.width, sh = g.mode.height;
  int rw = w, rh = h;
  if (s.scaling == 1) {
    long f = std::min(sw * 1024L / w, sh * 1024L / h);
    rw = static_cast<int>((f * w + 512) >> 10);
    rh = static_cast<int>((f * h + 512) >> 10);
    if (rw == 0) rw = 1;
    if (rh == 0) rh = 1;
  } else if (s.scaling == 2) {
    rw = sw;
    rh = sh;
  }
  g.rw = std::min(rw, sw);
  g.rh = std::min(rh, sh);
  for (int x = 0; x < g.rw; ++x) g.cols.push_back(static_cast<int>(static_cast<long>(w) * x / rw));
  for (int y = 0; y < g.rh; ++y) g.rows.push_back(static_cast<int>(static_cast<long>(h) * y / rh));
  return g;
}

// ---- stored rows, finishing ----------------------------------------------------

// The resized picture as stored: 3 bytes a pixel, red, blue, green.
inline std::vector<uint8_t> Stored(const test::Picture& p, const Layout& g) {
  std::vector<uint8_t> out(static_cast<size_t>(g.rw) * g.rh * 3);
  for (int y = 0; y < g.rh; ++y) {
    for (int x = 0; x < g.rw; ++x) {
      const uint8_t* s = &p.samples[(static_cast<size_t>(g.rows[y]) * p.width + g.cols[x]) * p.components];
      uint8_t* d = &out[(static_cast<size_t>(y) * g.rw + x) * 3];
      if (p.components == 1) {
        d[0] = d[1] = d[2] = s[0];
      } else {
        d[0] = s[0];
        d[1] = s[2];
        d[2] = s[1];
      }
    }
  }
  return out;
}

// Gamma and dither noise, in place; noise carries on across calls.
inline void Finish(std::vector<uint8_t>& px, const Layout& g, const Setup& s, uint32_t* noise) {
  int k = std::max(1, std::min(40, s.gamma / 10));
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<uint8_t>(std::floor(255.0 * std::pow(i / 255.0, 10.0 / k) + 0.5));
  }
  const bool dither = s.dithering == 1 && g.mode.bits != 24;
  for (size_t i = 0; i < px.size(); i += 3) {
    for (int c = 0; c < 3; ++c) {
      if (s.gamma != 100) px[i + c] = table[px[i + c]];
    }
    if (!dither) continue;
    *noise = *noise * 22695477u + 1u;
    int n = (((*noise >> 16) & 0x7FFF) >> 5) & 7;
    int green_n = g.mode.bits == 16 ? n >> 1 : n;
    px[i] = static_cast<uint8_t>(std::min(255, px[i] + n));
    px[i + 1] = static_cast<uint8_t>(std::min(255, px[i + 1] + n));
    px[i + 2] = static_cast<uint8_t>(std::min(255, px[i + 2] + green_n));
  }
}

// ---- the screen -------------------------------------------------------------------

using Screen = test::Image;

// The monitor's picture of a mode just set (black) with the finished rows
// drawn in the middle, after packing into 15, 16 or 24 bits.
inline Screen Draw(const std::vector<uint8_t>& px, const Layout& g) {
  Screen s{g.mode.width, g.mode.height, {}};
  s.rgb.assign(static_cast<size_t>(s.width) * s.height * 3, 0);
  const int xoff = (s.width - g.rw) / 2, yoff = (s.height - g.rh) / 2;
  auto five = [](int v) { int q = v >> 3; return static_cast<uint8_t>(q << 3 | q >> 2); };
  auto six = [](int v) { int q = v >> 2; return static_cast<uint8_t>(q << 2 | q >> 4); };
  for (int y = 0; y < g.rh; ++y) {
    for (int x = 0; x < g.rw; ++x) {
      const uint8_t* p = &px[(static_cast<size_t>(y) * g.rw + x) * 3];
      const int red = p[0], blue = p[1], green = p[2];
      uint8_t* d = &s.rgb[(static_cast<size_t>(y + yoff) * s.width + x + xoff) * 3];
      if (g.mode.bits == 24) {
        d[0] = static_cast<uint8_t>(red);
        d[1] = static_cast<uint8_t>(green);
        d[2] = static_cast<uint8_t>(blue);
      } else {
        d[0] = five(red);
        d[1] = g.mode.bits == 16 ? six(green) : five(green);
        d[2] = five(blue);
      }
    }
  }
  return s;
}

// The whole way from a JPEG file to the screen (as far as the library
// delivered rows).
inline Screen Expected(const std::string& jpeg, const Setup& s, uint32_t* noise) {
  test::Picture p = DecodeWithLibrary(jpeg).picture;
  Layout g = Geometry(p.width, p.height, s);
  std::vector<uint8_t> px = Stored(p, g);
  Finish(px, g, s, noise);
  return Draw(px, g);
}

// Where two screens differ first, or "" when they are the same.
inline std::string Difference(const Screen& got, const Screen& want) {
  if (got.width != want.width || got.height != want.height) {
    return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
           std::to_string(want.width) + "x" + std::to_string(want.height);
  }
  for (size_t i = 0; i < want.rgb.size(); ++i) {
    if (got.rgb[i] != want.rgb[i]) {
      size_t pixel = i / 3;
      return "pixel (" + std::to_string(pixel % want.width) + ", " +
             std::to_string(pixel / want.width) + ") channel " + std::to_string(i % 3) + ": " +
             std::to_string(got.rgb[i]) + ", want " + std::to_string(want.rgb[i]);
    }
  }
  return "";
}

// ---- running the viewer ----------------------------------------------------------

// A run of build-dir mirvo in dir (which holds mirvo.cfg), with its screens
// written to dir/png and its hardware trace to dir/trace.
struct Run {
  test::RunResult result;
  std::string after_banner;  // standard output without the banner's 7 lines
  std::string trace;
  std::vector<std::string> pngs;  // screen-001.png, ... as written
};

inline Run RunMirvo(const std::string& dir, std::vector<std::string> args,
                    std::map<std::string, std::string> env = {}, const std::string& keys = "") {
  const std::string png = dir + "/png";
  std::string clean = "rm -rf '" + png + "' '" + dir + "/trace'; mkdir '" + png + "'";
  if (std::system(clean.c_str()) != 0) throw std::runtime_error("cannot prepare " + png);
  args.insert(args.begin(), test::MirvoPath());
  test::RunOptions o;
  o.cwd = dir;
  o.env = {{"MIRVO_SCREEN", "png:" + png}, {"MIRVO_TRACE", dir + "/trace"}};
  for (auto& [k, v] : env) o.env[k] = v;
  if (o.env.count("JPEGMEM") == 0) o.unset_env = {"JPEGMEM"};
  if (!keys.empty()) {
    o.input = keys;
    o.input_is_devnull = false;
  }
  Run r;
  r.result = test::Run(args, o);
  std::vector<std::string> banner;
  if (!test::SplitBanner(r.result.out, &banner, &r.after_banner)) r.after_banner = "<no banner>";
  r.trace = test::ReadFile(dir + "/trace");
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/screen-%03d.png", i);
    if (!test::FileExists(png + name)) break;
    r.pngs.push_back(png + name);
  }
  return r;
}

// The trace's mode sets and tones, in order (bank changes and port outputs
// left out).
inline std::vector<std::string> ModesAndTones(const std::string& trace) {
  std::vector<std::string> events;
  size_t pos = 0;
  while (pos < trace.size()) {
    size_t nl = trace.find('\n', pos);
    if (nl == std::string::npos) nl = trace.size();
    std::string line = trace.substr(pos, nl - pos);
    if (line.rfind("int10 AX=4F02", 0) == 0 || line.rfind("tone", 0) == 0) events.push_back(line);
    pos = nl + 1;
  }
  return events;
}

}  // namespace model
