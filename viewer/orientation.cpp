// Storing a picture that is shown turned or mirrored. The geometry's maps
// say which pixel of the picture as shown feeds each output pixel; here a
// pixel as shown is found in the decoded rows:
//
//   orientation  shown column X, row Y of stored column x, row y (W x H)
//   2            X = W-1-x, Y = y        mirrored
//   3            X = W-1-x, Y = H-1-y    turned 180 degrees
//   4            X = x,     Y = H-1-y    flipped
//   5            X = y,     Y = x        rows become columns
//   6            X = H-1-y, Y = x        turned 90 degrees clockwise
//   7            X = H-1-y, Y = W-1-x
//   8            X = y,     Y = W-1-x    turned 90 degrees anticlockwise
//
// 2 to 4 keep the rows as rows: a decoded row is resampled once (read from
// right to left when mirrored) and written to every output row that maps
// to it, from the bottom up when flipped. 5 to 8 make each decoded row a
// column of the picture as shown: the row's pixels that the row map picks
// go into every output column that maps to it, in a buffer of the resized
// picture (no larger than the screen), which is written to the store when
// the last row is in.
//
// Plain C-style code: the decoder's error exit jumps over these frames.
#include "viewer/orientation.h"

#include "display/geometry.h"
#include "display/image_store.h"
#include "viewer/resample.h"

int32_t ColumnsStored = 0;

namespace {

int16_t Orientation = 1;
int32_t Components = 3;
int32_t StoredHeight = 0;

// Rows as rows (2 to 4): where the first output column's sample is in a
// decoded row, and the step to each next one (negative when mirrored).
int32_t FirstSample = 0;
int32_t Steps[MaxMapColumns];

// Rows as columns (5 to 8): the sample of a decoded row that feeds each
// output row, and the resized picture being gathered (3 bytes a pixel,
// stored order).
int32_t RowSamples[MaxMapRows];
uint8_t* Gathered = nullptr;

bool Backward() { return Orientation == 3 || Orientation == 4; }

// Rows as rows: decoded row y feeds shown row Y; the output rows that map
// to it are the next ones to fill, from the top or from the bottom.
void StoreAsRows(const JSAMPLE* row, int32_t y) {
  const int32_t width = Geometry.resized_width;
  const int32_t height = Geometry.resized_height;
  const int32_t row_bytes = width * 3;
  const int32_t shown = Backward() ? StoredHeight - 1 - y : y;
  bool resampled = false;
  for (;;) {
    const int32_t r = Backward() ? height - 1 - RowsStored : RowsStored;
    if (RowsStored >= height || Geometry.row_map[r] != shown) break;
    if (!resampled) {
      ResampleRow(RowBuffer, row + FirstSample, Steps, width, Components == 1);
      resampled = true;
    }
    if (row_bytes > 0) StoreWrite(r * row_bytes, RowBuffer, row_bytes);
    ++RowsStored;
  }
}

// Rows as columns: decoded row y is shown column X; each output column that
// maps to it gets, for every output row, the sample the row map picks.
void StoreAsColumns(const JSAMPLE* row, int32_t y) {
  const int32_t width = Geometry.resized_width;
  const int32_t height = Geometry.resized_height;
  const bool forward = Orientation == 5 || Orientation == 8;
  const int32_t shown = forward ? y : StoredHeight - 1 - y;
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  for (;;) {
    const int32_t c = forward ? ColumnsStored : width - 1 - ColumnsStored;
    if (ColumnsStored >= width || Geometry.column_map[c] != shown) break;
    uint8_t* out = Gathered + static_cast<size_t>(c) * 3;
    if (Components == 1) {
      for (int32_t r = 0; r < height; ++r, out += row_bytes) {
        out[0] = out[1] = out[2] = row[RowSamples[r]];
      }
    } else {
      for (int32_t r = 0; r < height; ++r, out += row_bytes) {
        const JSAMPLE* p = row + RowSamples[r];
        out[0] = p[0];
        out[1] = p[2];
        out[2] = p[1];
      }
    }
    ++ColumnsStored;
  }
}

}  // namespace

void BeginOrientedRows(j_decompress_ptr cinfo, int16_t orientation, int32_t stored_width,
                       int32_t stored_height, int32_t components) {
  Orientation = orientation;
  Components = components;
  StoredHeight = stored_height;
  ColumnsStored = 0;
  Gathered = nullptr;
  const int32_t width = Geometry.resized_width;
  const int32_t height = Geometry.resized_height;
  if (orientation >= 5) {
    // Shown row Y is stored column Y, or W-1-Y for 7 and 8.
    for (int32_t r = 0; r < height; ++r) {
      const int32_t shown = Geometry.row_map[r];
      const int32_t x = orientation <= 6 ? shown : stored_width - 1 - shown;
      RowSamples[r] = x * components;
    }
    if (width > 0 && height > 0) {
      Gathered = static_cast<uint8_t*>((*cinfo->mem->alloc_large)(
          reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
          static_cast<size_t>(width) * static_cast<size_t>(height) * 3));
    }
    return;
  }
  const bool mirrored = orientation == 2 || orientation == 3;
  FirstSample = mirrored ? (stored_width - 1) * components : 0;
  for (int32_t x = 0; x + 1 < width; ++x) {
    const int32_t step = Geometry.column_steps[x] * components;
    Steps[x] = mirrored ? -step : step;
  }
  if (width > 0) Steps[width - 1] = 0;
}

void OrientedRow(const JSAMPLE* row, int32_t y) {
  if (Orientation >= 5) {
    StoreAsColumns(row, y);
  } else {
    StoreAsRows(row, y);
  }
}

void EndOrientedRows() {
  if (Orientation < 5) return;
  const int32_t row_bytes = Geometry.resized_width * 3;
  if (Gathered != nullptr) {
    for (int32_t r = 0; r < Geometry.resized_height; ++r) {
      StoreWrite(r * row_bytes, Gathered + static_cast<size_t>(r) * row_bytes, row_bytes);
    }
  }
  RowsStored = Geometry.resized_height;
  Gathered = nullptr;  // released with the library's image pool
}
