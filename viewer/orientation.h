// The store filled for a picture shown turned or mirrored (orientations 2
// to 8): the geometry describes the picture as it is shown, the decoded
// rows come as they are stored in the file.
#pragma once
#include <cstdint>

// The JPEG library's header needs stdio's FILE first.
#include <cstdio>
#include <jpeglib.h>

// Output columns filled so far of a turned picture (orientations 5 to 8),
// where each decoded row becomes columns; for the percentage.
extern int32_t ColumnsStored;

// Prepares the current picture, after the geometry has been computed for
// the shown size and the store opened: decoded rows are stored_width
// pixels of components samples (3 RGB, 1 grey). A turned picture's
// resized rows are gathered in a buffer of the library's image pool, so
// that an error exit releases it with the rest.
void BeginOrientedRows(j_decompress_ptr cinfo, int16_t orientation, int32_t stored_width,
                       int32_t stored_height, int32_t components);
// Decoded row y (0 at the top of the file): the output rows or columns it
// feeds are stored (RowsStored or ColumnsStored grows).
void OrientedRow(const JSAMPLE* row, int32_t y);
// After the last decoded row: a turned picture is written into the store.
void EndOrientedRows();
