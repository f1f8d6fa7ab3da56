// The orientation a camera records in its Exif data (APP1 segment "Exif",
// a TIFF structure in either byte order whose first directory may hold tag
// 0112h), and the conversion of CMYK samples into RGB.
#include "viewer/exif.h"

#include <cstring>

#include "platform/pc.h"

namespace {

// The orientation of the current picture, and whether its first Exif
// segment has been read.
int16_t Orientation = 1;
bool ExifSeen = false;

// An APP1 segment holds at most 65533 bytes.
uint8_t Segment[65536];

constexpr uint8_t ExifName[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t OrientationTag = 0x0112;
constexpr uint16_t TypeShort = 3;

// One byte of the input; -1 when a suspending source has none yet (the
// viewer's file source never suspends: at the end of the file it hands
// out an end-of-image marker and warns).
int NextByte(j_decompress_ptr cinfo) {
  jpeg_source_mgr* src = cinfo->src;
  if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) return -1;
  --src->bytes_in_buffer;
  return *src->next_input_byte++;
}

// The library's reader for APP1 segments: keeps at most one segment (the
// first that is Exif data) and skips every other one, so the memory used
// is the same whatever the file holds.
boolean ReadApp1(j_decompress_ptr cinfo) {
  int high = NextByte(cinfo);
  int low = high < 0 ? -1 : NextByte(cinfo);
  if (low < 0) return FALSE;
  long remaining = (high << 8 | low) - 2;
  size_t kept = 0;
  if (!ExifSeen) {
    // The name first; the rest only when it is Exif data.
    while (remaining > 0 && kept < sizeof ExifName) {
      int c = NextByte(cinfo);
      if (c < 0) return FALSE;
      Segment[kept++] = static_cast<uint8_t>(c);
      --remaining;
    }
    if (kept == sizeof ExifName && std::memcmp(Segment, ExifName, sizeof ExifName) == 0) {
      while (remaining > 0 && kept < sizeof Segment) {
        int c = NextByte(cinfo);
        if (c < 0) return FALSE;
        Segment[kept++] = static_cast<uint8_t>(c);
        --remaining;
      }
      ExifSeen = true;
      if (pc::ApplyExifOrientation()) Orientation = ExifOrientation(Segment, kept);
    }
  }
  if (remaining > 0) (*cinfo->src->skip_input_data)(cinfo, remaining);
  return TRUE;
}

}  // namespace

int16_t ExifOrientation(const uint8_t* segment, size_t size) {
  if (size < sizeof ExifName || std::memcmp(segment, ExifName, sizeof ExifName) != 0) return 1;
  // The TIFF structure: byte order, 42, the offset of the first directory;
  // offsets count from its first byte.
  const uint8_t* tiff = segment + sizeof ExifName;
  const size_t n = size - sizeof ExifName;
  if (n < 8) return 1;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    little = true;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    little = false;
  } else {
    return 1;
  }
  // Callers check that at + 2 (or + 4) <= n.
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? (tiff[at] | tiff[at + 1] << 8) : (tiff[at] << 8 | tiff[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
  };
  if (u16(2) != 42) return 1;
  const size_t directory = u32(4);
  if (directory < 8 || directory > n - 2) return 1;
  const size_t entries = u16(directory);
  // Twelve bytes an entry: tag, type, count, value (a short value sits in
  // the value's first two bytes).
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + i * 12;
    if (entry + 12 > n) return 1;
    if (u16(entry) != OrientationTag) continue;
    if (u16(entry + 2) != TypeShort || u32(entry + 4) != 1) return 1;
    const uint32_t value = u16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int16_t>(value) : 1;
  }
  return 1;
}

void WatchOrientation(j_decompress_ptr cinfo) {
  Orientation = 1;
  ExifSeen = false;
  jpeg_set_marker_processor(cinfo, JPEG_APP0 + 1, ReadApp1);
}

int16_t PictureOrientation() { return Orientation; }

void CmykToRgb(JSAMPLE* samples, JDIMENSION n, bool inverted) {
  const JSAMPLE* in = samples;
  JSAMPLE* out = samples;
  // Pixel i is read from 4i..4i+3 before 3i..3i+2 is written; the writes
  // stay below the next pixel's samples.
  for (JDIMENSION i = 0; i < n; ++i) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    // A quotient by 255 is never exactly half way, so adding 127 rounds.
    out[0] = static_cast<JSAMPLE>((c * k + 127) / 255);
    out[1] = static_cast<JSAMPLE>((m * k + 127) / 255);
    out[2] = static_cast<JSAMPLE>((y * k + 127) / 255);
    in += 4;
    out += 3;
  }
}
