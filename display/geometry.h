// Mode choice and scaling geometry of the current picture.
#pragma once
#include <cstdint>

constexpr int MaxMapColumns = 3072;
constexpr int MaxMapRows = 2048;

struct DisplayGeometry {
  int32_t image_width;
  int32_t image_height;
  int32_t screen_width;
  int32_t screen_height;
  int32_t resized_width;
  int32_t resized_height;
  // Map entries and steps are 32-bit: a valid JPEG may be up to 65500 wide.
  int32_t column_map[MaxMapColumns];
  int32_t row_map[MaxMapRows];
  int32_t column_steps[MaxMapColumns];
};

extern DisplayGeometry Geometry;

// Row counters of the decoder's row delivery; ComputeGeometry resets them.
// Widened to 32 bits so a picture taller than 32767 rows counts right.
extern int32_t RowsDecoded;
extern int32_t RowsStored;

// Chooses the mode (when Settings.mode is 0) and fills Geometry from
// Geometry.image_width/image_height and the settings. Returns nullptr on
// success, else the message text for the decoder's error exit.
const char* ComputeGeometry();

// The maps ComputeGeometry will make, worked out beforehand from the
// picture's size and the settings without changing anything (no mode is
// chosen, nothing printed): output rows 0 .. rows - 1 come from source
// rows ForecastRow(forecast, i), output columns 0 .. columns - 1 from
// source columns ForecastColumn(forecast, i).
struct MapForecast {
  int32_t source_rows;
  int32_t resized_height;
  int32_t rows;
  int32_t source_columns;
  int32_t resized_width;
  int32_t columns;
};

// False when ComputeGeometry would fail or keep an earlier size (an
// unknown scaling).
bool ForeseeMaps(int32_t image_width, int32_t image_height, MapForecast* forecast);
int32_t ForecastRow(const MapForecast& forecast, int32_t i);
int32_t ForecastColumn(const MapForecast& forecast, int32_t i);
