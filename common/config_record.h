// mirvo.cfg: the 60-byte record shared by the viewer and the configuration
// program. On disk every field after the signature is a 16-bit little-endian
// integer, whatever the host's byte order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/mode_table.h"

constexpr size_t ConfigFileSize = 60;
constexpr char ConfigSignature[8] = {'M', 'I', 'R', 'V', '0', '.', '9', '5'};
constexpr const char* ConfigFileName = "mirvo.cfg";
constexpr size_t ConfigPathSize = 256;

struct ConfigRecord {
  char signature[8];
  int16_t adapter;
  int16_t dithering;
  int16_t scaling;
  int16_t loading;
  int16_t gamma;
  int16_t default_mode;
  uint16_t mode_number[ModeRows];
  int16_t granularity[ModeRows];
};

// Unpacks a file image into a record; packs a record into a file image.
void DecodeConfigRecord(const uint8_t bytes[ConfigFileSize], ConfigRecord& record);
void EncodeConfigRecord(const ConfigRecord& record, uint8_t bytes[ConfigFileSize]);

// The validity rule: all 60 bytes were read and the signature matches.
bool ConfigImageIsValid(const uint8_t* bytes, size_t count);

// Reads at most 60 bytes of an open-able file at path into bytes.
// Returns -1 when the file cannot be opened, else the number of bytes read.
long ReadConfigImage(const char* path, uint8_t bytes[ConfigFileSize]);

// Writes the 60-byte image of record to path: into a new file in the same
// folder, synced, then renamed over path, so a failed write never harms the
// file that was there (a link at path is followed; a path that is neither
// a regular file nor absent is not replaced). Returns -1 when the file
// cannot be made, else the number of bytes written (less than 60 after a
// failure, which leaves the old file and no new one).
long WriteConfigImage(const char* path, const ConfigRecord& record);

// The second place to look: the program's own path with everything after
// its last '/' cut off (nothing cut when there is none), then "mirvo.cfg".
// Always zero-terminated; never writes more than ConfigPathSize bytes.
void ConfigPathBesideProgram(const char* program_path, char out[ConfigPathSize]);
