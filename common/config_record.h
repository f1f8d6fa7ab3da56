// mirvo.cfg: the 60-byte record shared by the viewer and the configuration
// program. On disk every field after the signature is a 16-bit little-endian
// integer, whatever the host's byte order.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

#include "common/adapters.h"  // the record names an AdapterKind
#include "common/mode_table.h"

constexpr size_t ConfigFileSize = 60;
constexpr char ConfigSignature[8] = {'M', 'I', 'R', 'V', '0', '.', '9', '5'};
constexpr const char* ConfigFileName = "mirvo.cfg";
// Room for any path the system can open, terminating zero included.
constexpr size_t ConfigPathSize = PATH_MAX;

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

// Reads at most 60 bytes of the file at path into bytes. Only a regular
// file counts: a folder, a pipe or a device of that name is taken as no
// file at all, and opening it never blocks.
// Returns -1 when there is no such file or it cannot be opened, else the
// number of bytes read.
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
// Returns false, with out empty, when the program's path is empty or the
// result would not fit: a path is never cut.
bool ConfigPathBesideProgram(const char* program_path, char out[ConfigPathSize]);
