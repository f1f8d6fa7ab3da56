// Writes the JPEG files the viewer's tests decode, with libjpeg's
// compressor, into the directory given as the only argument:
//
//   colour.jpg        333x251, 4:2:0 (odd size, enlarged by fit)
//   colour444.jpg     203x157, 4:4:4
//   grey.jpg          301x203, one component
//   progressive.jpg   517x389, 4:2:0, progressive
//   one-row.jpg       640x1
//   one-column.jpg    1x300
//   three-rows.jpg    384x3 (fit on 640x480 gives 640x5)
//   large.jpg         2000x1500, 4:2:0
//   truncated.jpg     colour.jpg cut off in its entropy-coded data
//   corrupt.jpg       damaged entropy-coded data: several corrupt-data warnings
//   second-scan.jpg   a baseline picture followed by a second scan: a fatal
//                     error after every row was delivered
//   cmyk.jpg          64x48, four components (CMYK, Adobe marker)
//   ycck.jpg          64x48, YCCK (Adobe marker)
//   turned.jpg        203x157, 4:2:0, Exif orientation 6 (big-endian Exif)
//   mirrored.jpg      203x157, 4:4:4, Exif orientation 3 (little-endian)
//   turned-cmyk.jpg   64x48, CMYK, Exif orientation 7
//   not-a-jpeg.jpg    text
//
// Exits with status 1 when a file cannot be written or a damaged file does
// not damage the way it should.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The JPEG library's header needs stdio's FILE first.
#include <jpeglib.h>

namespace {

using Bytes = std::vector<unsigned char>;

struct Image {
  int width;
  int height;
  int components;  // 1 grey, 3 RGB, 4 CMYK
  Bytes samples;
};

// A busy picture: smooth ramps, rings and a little hashed texture, so that
// a wrong column, row or channel shows in a comparison.
Image Pattern(int width, int height, int components) {
  Image im{width, height, components, Bytes(static_cast<size_t>(width) * height * components)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double fx = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
      double fy = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
      double ring = 0.5 + 0.5 * std::cos(std::hypot(x - width * 0.4, y - height * 0.6) / 9.0);
      unsigned hash = static_cast<unsigned>(x * 73856093u ^ y * 19349663u) % 41;
      int v[4] = {
          static_cast<int>(255 * fx * (0.6 + 0.4 * ring)),
          static_cast<int>(255 * fy),
          static_cast<int>(200 * ring + hash),
          static_cast<int>(255 * (1 - fx) * fy),
      };
      unsigned char* p = &im.samples[(static_cast<size_t>(y) * width + x) * components];
      if (components == 1) {
        p[0] = static_cast<unsigned char>(std::min(255, (v[0] + v[1] + v[2]) / 3));
      } else {
        for (int c = 0; c < components; ++c) p[c] = static_cast<unsigned char>(std::min(255, v[c]));
      }
    }
  }
  return im;
}

struct Options {
  bool subsample = true;  // 4:2:0 for colour pictures, else 4:4:4
  bool progressive = false;
  int restart_rows = 0;
  int quality = 90;
  J_COLOR_SPACE file_space = JCS_UNKNOWN;  // the file's colour space; UNKNOWN: default
  int orientation = 0;                     // an Exif orientation tag, when not 0
  bool big_endian = false;                 // byte order of the Exif data
};

// An Exif APP1 segment's contents with one orientation tag in the first
// directory.
Bytes ExifSegment(int orientation, bool big_endian) {
  Bytes b = {'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&](unsigned v) {
    unsigned char hi = static_cast<unsigned char>(v >> 8), lo = static_cast<unsigned char>(v);
    if (big_endian) {
      b.push_back(hi), b.push_back(lo);
    } else {
      b.push_back(lo), b.push_back(hi);
    }
  };
  auto u32 = [&](unsigned v) {
    if (big_endian) {
      u16(v >> 16), u16(v & 0xFFFF);
    } else {
      u16(v & 0xFFFF), u16(v >> 16);
    }
  };
  b.push_back(big_endian ? 'M' : 'I');
  b.push_back(big_endian ? 'M' : 'I');
  u16(42), u32(8), u16(1);
  u16(0x0112), u16(3), u32(1), u16(static_cast<unsigned>(orientation)), u16(0);
  u32(0);
  return b;
}

Bytes Compress(const Image& im, const Options& o) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(im.width);
  c.image_height = static_cast<JDIMENSION>(im.height);
  c.input_components = im.components;
  c.in_color_space = im.components == 1 ? JCS_GRAYSCALE : im.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&c);
  if (o.file_space != JCS_UNKNOWN) jpeg_set_colorspace(&c, o.file_space);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (im.components == 3 && !o.subsample) {
    for (int i = 0; i < 3; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  }
  if (o.progressive) jpeg_simple_progression(&c);
  c.restart_in_rows = o.restart_rows;
  jpeg_start_compress(&c, TRUE);
  if (o.orientation != 0) {
    Bytes exif = ExifSegment(o.orientation, o.big_endian);
    jpeg_write_marker(&c, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  const size_t stride = static_cast<size_t>(im.width) * im.components;
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&im.samples[c.next_scanline * stride]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// What decoding a file does: how many corrupt-data warnings it raises and
// whether it ends in a fatal error.
struct Outcome {
  long warnings = 0;
  bool fatal = false;
};

struct CheckErrors {
  jpeg_error_mgr pub;
  jmp_buf resume;
};

void CheckErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<CheckErrors*>(cinfo->err)->resume, 1);
}
void CheckSilent(j_common_ptr) {}

Outcome Decode(const Bytes& bytes) {
  Outcome outcome;
  Bytes row;  // lives outside the jump: nothing with a destructor is skipped
  jpeg_decompress_struct d;
  CheckErrors err;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = CheckErrorExit;
  err.pub.output_message = CheckSilent;
  if (setjmp(err.resume) != 0) {
    outcome.warnings = err.pub.num_warnings;
    outcome.fatal = true;
    jpeg_destroy_decompress(&d);
    return outcome;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  row.resize(static_cast<size_t>(d.output_width) * d.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (d.output_scanline < d.output_height) jpeg_read_scanlines(&d, rows, 1);
  jpeg_finish_decompress(&d);
  outcome.warnings = err.pub.num_warnings;
  jpeg_destroy_decompress(&d);
  return outcome;
}

// Offset of the first byte after the first SOS segment (the entropy-coded
// data), or 0.
size_t ScanDataStart(const Bytes& b) {
  for (size_t i = 2; i + 3 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xDA) return i + 2 + (static_cast<size_t>(b[i + 2]) << 8 | b[i + 3]);
  }
  return 0;
}

size_t ScanStart(const Bytes& b) {
  for (size_t i = 2; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xDA) return i;
  }
  return 0;
}

bool failed = false;

void Fail(const std::string& why) {
  std::fprintf(stderr, "make_fixtures: %s\n", why.c_str());
  failed = true;
}

void Write(const std::string& dir, const char* name, const Bytes& bytes) {
  std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    Fail("cannot write " + path);
  }
  if (f != nullptr) std::fclose(f);
}

// Overwrites stretches of the entropy-coded data with bytes that are no
// valid Huffman codes, at several places in turn, until decoding raises at
// least two corrupt-data warnings and no fatal error.
Bytes Corrupt(const Bytes& good) {
  const size_t data = ScanDataStart(good);
  const size_t end = good.size() - 2;  // EOI
  for (int attempt = 0; attempt < 64 && data != 0; ++attempt) {
    Bytes bad = good;
    const size_t span = end - data;
    for (size_t at : {data + span * (2 + attempt % 5) / 10, data + span * (6 + attempt % 3) / 10}) {
      for (size_t i = 0; i < 24 && at + i < end; ++i) {
        if (bad[at + i] == 0xFF || (at + i > 0 && bad[at + i - 1] == 0xFF)) continue;  // keep markers
        bad[at + i] = static_cast<unsigned char>(0xFE - attempt);
      }
    }
    Outcome o = Decode(bad);
    if (!o.fatal && o.warnings >= 2) return bad;
  }
  Fail("no corruption gave two corrupt-data warnings");
  return good;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixtures DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  Options sub;                      // 4:2:0 baseline
  Options full;                     // 4:4:4 baseline
  full.subsample = false;
  Options progressive;
  progressive.progressive = true;

  const Bytes colour = Compress(Pattern(333, 251, 3), sub);
  Write(dir, "colour.jpg", colour);
  Write(dir, "colour444.jpg", Compress(Pattern(203, 157, 3), full));
  Write(dir, "grey.jpg", Compress(Pattern(301, 203, 1), sub));
  Write(dir, "progressive.jpg", Compress(Pattern(517, 389, 3), progressive));
  Write(dir, "one-row.jpg", Compress(Pattern(640, 1, 3), sub));
  Write(dir, "one-column.jpg", Compress(Pattern(1, 300, 3), sub));
  Write(dir, "three-rows.jpg", Compress(Pattern(384, 3, 3), full));
  Write(dir, "large.jpg", Compress(Pattern(2000, 1500, 3), sub));
  Write(dir, "cmyk.jpg", Compress(Pattern(64, 48, 4), full));
  Options ycck = full;
  ycck.file_space = JCS_YCCK;
  Write(dir, "ycck.jpg", Compress(Pattern(64, 48, 4), ycck));
  Options turned = sub;
  turned.orientation = 6;
  turned.big_endian = true;
  Write(dir, "turned.jpg", Compress(Pattern(203, 157, 3), turned));
  Options mirrored = full;
  mirrored.orientation = 3;
  Write(dir, "mirrored.jpg", Compress(Pattern(203, 157, 3), mirrored));
  Options turned_cmyk = full;
  turned_cmyk.orientation = 7;
  Write(dir, "turned-cmyk.jpg", Compress(Pattern(64, 48, 4), turned_cmyk));

  // Cut in the middle of the entropy-coded data: the library warns and
  // fills in the rest.
  const size_t data = ScanDataStart(colour);
  Bytes truncated(colour.begin(), colour.begin() + static_cast<long>(data + (colour.size() - data) / 2));
  if (Decode(truncated).fatal || Decode(truncated).warnings < 1) Fail("truncated.jpg does not warn");
  Write(dir, "truncated.jpg", truncated);

  Options restarts = sub;
  restarts.restart_rows = 1;
  Write(dir, "corrupt.jpg", Corrupt(Compress(Pattern(320, 240, 3), restarts)));

  // A single-scan picture whose EOI is replaced by a second copy of its
  // scan: every row decodes, then the library stops at the second scan.
  Bytes second = Compress(Pattern(250, 190, 3), full);
  const size_t scan = ScanStart(second);
  Bytes twice(second.begin(), second.end() - 2);
  twice.insert(twice.end(), second.begin() + static_cast<long>(scan), second.end());
  if (!Decode(twice).fatal) Fail("second-scan.jpg decodes without error");
  Write(dir, "second-scan.jpg", twice);

  const char text[] = "no picture here, only some text\n";
  Write(dir, "not-a-jpeg.jpg", Bytes(text, text + sizeof text - 1));
  return failed ? 1 : 0;
}
