// Mode choice and scaling geometry: which screen mode shows the picture,
// its resized size, and which source column and row feed each output
// column and row.
#include "display/geometry.h"

#include <cstdio>

#include "common/adapters.h"
#include "common/mode_table.h"
#include "common/viewer_settings.h"

DisplayGeometry Geometry;
int32_t RowsDecoded = 0;
int32_t RowsStored = 0;

namespace {

// The automatic choice: start at the deepest mode of the smallest screen
// size that holds the picture and step down through the table; when row 1
// is passed without a mode, search once more from the top row down. Row 0
// is the empty row and is never chosen, even when a damaged file gives it
// a mode number. Returns the row, or -1 when no row is available.
int16_t ChooseMode(int32_t width, int32_t height) {
  int16_t start = 3;
  if (width > 640 || height > 480) start = 6;
  if (width > 800 || height > 600) start = 9;
  for (int pass = 0; pass < 2; ++pass) {
    for (int16_t row = pass == 0 ? start : ModeRows - 1; row >= 1; --row) {
      if (ModeTable[row].mode_number != 0) return row;
    }
  }
  return -1;
}

// Source index for output index i of count outputs over size sources.
// 64-bit so that no picture size can overflow the product.
int32_t MapEntry(int32_t size, int32_t i, int32_t count) {
  return static_cast<int32_t>(static_cast<int64_t>(size) * i / count);
}

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// The mode row a picture is shown in: the requested row, or the automatic
// choice when row 0 or a row outside the table is requested; -1 when no
// row is available.
int16_t ModeRowFor(int32_t width, int32_t height) {
  const int16_t row = Settings.mode;
  if (row > 0 && row < ModeRows) return row;
  return ChooseMode(width, height);
}

// The resized size of a picture of image_width x image_height on a screen
// of screen_width x screen_height: its own size (none), the largest that
// fits keeping its proportions (fit), the screen's (fill). False for an
// unknown scaling, which leaves the size as it was.
bool ResizedSize(int16_t scaling, int32_t screen_width, int32_t screen_height,
                 int32_t image_width, int32_t image_height, int32_t* width, int32_t* height) {
  switch (scaling) {
    case 0:
      *width = image_width;
      *height = image_height;
      return true;
    case 1: {
      // Factor in 1/1024 units; both products stay below screen size * 1024.
      if (image_width <= 0 || image_height <= 0) {
        *width = 0;
        *height = 0;
        return true;
      }
      int32_t fx = screen_width * 1024 / image_width;
      int32_t fy = screen_height * 1024 / image_height;
      int32_t f = fx < fy ? fx : fy;
      *width = (f * image_width + 512) >> 10;
      *height = (f * image_height + 512) >> 10;
      // A very wide or very tall picture keeps at least one column and row.
      if (*width == 0) *width = 1;
      if (*height == 0) *height = 1;
      return true;
    }
    case 2:
      *width = screen_width;
      *height = screen_height;
      return true;
    default:
      return false;
  }
}

}  // namespace

const char* ComputeGeometry() {
  DisplayGeometry& g = Geometry;
  RowsDecoded = 0;
  RowsStored = 0;

  const int16_t row = ModeRowFor(g.image_width, g.image_height);
  if (row < 0) {
    Settings.mode = 0;
    return "What? No available video modes?!\n";
  }
  Settings.mode = row;
  const ModeEntry& mode = ModeTable[Settings.mode];
  g.screen_width = mode.width;
  g.screen_height = mode.height;

  const int16_t scaling = Settings.scaling;
  if (!ResizedSize(scaling, g.screen_width, g.screen_height, g.image_width, g.image_height,
                   &g.resized_width, &g.resized_height)) {
    std::printf("Unknown scaling (%d)!\n", scaling);
  }

  // The maps cover the unclipped size as far as they have room; only the
  // entries below the clipped size (at most the screen size) are ever read.
  const int32_t columns = Min(g.resized_width, MaxMapColumns);
  for (int32_t i = 0; i < columns; ++i) {
    int32_t v = MapEntry(g.image_width, i, g.resized_width);
    if (scaling == 0 && v >= g.screen_width) v = g.screen_width;
    g.column_map[i] = v;
  }
  const int32_t rows = Min(g.resized_height, MaxMapRows);
  for (int32_t i = 0; i < rows; ++i) {
    int32_t v = MapEntry(g.image_height, i, g.resized_height);
    if (scaling == 0 && v >= g.screen_height) v = -1;
    g.row_map[i] = v;
  }
  for (int32_t i = 0; i < columns - 1; ++i) {
    g.column_steps[i] = g.column_map[i + 1] - g.column_map[i];
  }

  // A picture larger than the screen shows its top-left part. An unknown
  // scaling keeps an earlier size, which must not exceed this screen either.
  if (scaling != 1 && scaling != 2) {
    if (g.screen_width < g.resized_width) g.resized_width = g.screen_width;
    if (g.screen_height < g.resized_height) g.resized_height = g.screen_height;
  }

  if (Settings.loading == 1) {
    std::printf("screen:%ldx%ldx%db (%s)\n", static_cast<long>(g.screen_width),
                static_cast<long>(g.screen_height), static_cast<int>(mode.bits),
                AdapterName(Settings.adapter));
    std::printf("image :%ldx%ld\nresize:%ldx%ld\n\ndecoding:\n", static_cast<long>(g.image_width),
                static_cast<long>(g.image_height), static_cast<long>(g.resized_width),
                static_cast<long>(g.resized_height));
  }
  return nullptr;
}

bool ForeseeMaps(int32_t image_width, int32_t image_height, MapForecast* forecast) {
  const int16_t row = ModeRowFor(image_width, image_height);
  if (row < 0) return false;
  const ModeEntry& mode = ModeTable[row];
  int32_t width = 0;
  int32_t height = 0;
  if (!ResizedSize(Settings.scaling, mode.width, mode.height, image_width, image_height, &width,
                   &height)) {
    return false;
  }
  // As in ComputeGeometry: with no scaling, rows and columns beyond the
  // screen are left out.
  forecast->source_rows = image_height;
  forecast->resized_height = height;
  forecast->rows = Min(Min(height, mode.height), MaxMapRows);
  forecast->source_columns = image_width;
  forecast->resized_width = width;
  forecast->columns = Min(Min(width, mode.width), MaxMapColumns);
  return true;
}

int32_t ForecastRow(const MapForecast& forecast, int32_t i) {
  return MapEntry(forecast.source_rows, i, forecast.resized_height);
}

int32_t ForecastColumn(const MapForecast& forecast, int32_t i) {
  return MapEntry(forecast.source_columns, i, forecast.resized_width);
}
