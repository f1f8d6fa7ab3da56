// Photos as cameras and editors write them: the orientation a camera
// records in its Exif data, and CMYK samples turned into RGB.
#pragma once
#include <cstddef>
#include <cstdint>

// The JPEG library's header needs stdio's FILE first.
#include <cstdio>
#include <jpeglib.h>

// The orientation tag of an APP1 segment's contents (the bytes after the
// marker's length): 1 to 8 as Exif defines them, or 1 when the segment is
// not Exif data or the tag is absent, damaged or out of range. Reads
// nothing outside the size bytes.
int16_t ExifOrientation(const uint8_t* segment, size_t size);

// Has the library hand every APP1 segment of the picture to a reader that
// keeps the orientation of the first Exif segment; call before the header
// is read. PictureOrientation() is 1 until such a segment was read, and
// always 1 when the orientation is not to be applied (MIRVO_EXIF=ignore).
void WatchOrientation(j_decompress_ptr cinfo);
int16_t PictureOrientation();

// Whether an orientation shows the stored rows as columns (90 or 270
// degrees, with or without mirroring): 5 to 8.
inline bool OrientationTurns(int16_t orientation) { return orientation >= 5; }

// Turns n pixels of CMYK samples (4 a pixel) into RGB (3 a pixel), in place
// from the front. Samples stored inverted (as files with an Adobe marker
// keep them: 255 is no ink) give red = cyan * black / 255, rounded, and so
// on; plain samples (255 is full ink) are inverted first.
void CmykToRgb(JSAMPLE* samples, JDIMENSION n, bool inverted);
