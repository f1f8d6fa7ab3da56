// Where mirvo.cfg lives. Both programs look in the same places, in this
// order: the current folder, the folder of the program file itself, then
// the user's own configuration folder ($XDG_CONFIG_HOME/mirvo, or
// ~/.config/mirvo when XDG_CONFIG_HOME is not set), which is where an
// installed copy keeps it. Only a regular file counts as found.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/config_record.h"

enum ConfigPlace { PlaceCurrentFolder, PlaceBesideProgram, PlacePerUser, ConfigPlaces };

// The per-user place: $XDG_CONFIG_HOME/mirvo/mirvo.cfg, or
// $HOME/.config/mirvo/mirvo.cfg when XDG_CONFIG_HOME is unset, empty or not
// an absolute path (the home folder from the password database when HOME
// is unset). Returns false, with out empty, when no home folder is known or
// the path would not fit.
bool PerUserConfigPath(char out[ConfigPathSize]);

// The path of one place: "mirvo.cfg" for the current folder. Returns false,
// with out empty, when that place cannot be had (the program's own path is
// unknown, no home folder); such a place is skipped.
bool ConfigPlacePath(int place, const char* program_path, char out[ConfigPathSize]);

// Tries the places in order and reads the first regular file found (at most
// 60 bytes). Returns the number of bytes read with path set to where the
// file is, or -1 when no place holds one.
long FindConfigFile(const char* program_path, char path[ConfigPathSize],
                    uint8_t bytes[ConfigFileSize]);

// Where a new file goes when none was found: beside the program when the
// user may write in its folder, else the per-user place, else beside the
// program anyway (the write then reports the failure), else the current
// folder.
void NewConfigPath(const char* program_path, char out[ConfigPathSize]);

// Makes the folder that path lies in, and any missing parent, so that the
// file can be written there: new folders get mode 0700, as the user's own
// configuration folders should. Returns true when the folder exists
// afterwards.
bool MakeConfigFolder(const char* path);
