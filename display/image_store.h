// The image store: the resized picture's rows, 3 bytes a pixel in the order
// red, blue, green, kept in extended memory between decoding and display.
// The order is red, blue, green because resampling copies the decoder's
// components 0, 2, 1 into bytes 0, 1, 2; finishing then knows byte 2 is the
// green it must dither with half the noise in 16-bit modes, and the
// frame-buffer writers take red, blue and green from bytes 0, 1 and 2.
#pragma once
#include <cstdint>

constexpr int RowBufferPixels = 3072;

// One stored row in conventional memory; every store transfer goes through it.
extern uint8_t RowBuffer[RowBufferPixels * 3];

// Non-zero while the current picture's store is open; owned by the callers.
extern int16_t StoreIsOpen;

// Opens the store for total bytes; non-zero on success, 0 without memory.
int16_t StoreOpen(int32_t total);

// The bytes a picture resized to width x height keeps in the store: its
// rows and one spare row after them.
constexpr int32_t StoreBytes(int32_t width, int32_t height) { return (height + 1) * width * 3; }
// Transfers of at most one row. A failed transfer reports through the
// store's failure handler (see SetStoreFailureHandler).
void StoreWrite(int32_t offset, const uint8_t* source, int32_t length);
void StoreRead(uint8_t* dest, int32_t offset, int32_t length);
void StoreClose();

// Counts the stores opened: rows remembered about one store say nothing
// about the next.
uint32_t StoreSerial();

// Called with "read from extended memory failed" or "write to extended
// memory failed" when a transfer fails. The decoder installs its error exit
// while it runs; outside decoding the default prints the text on standard
// error and ends the run with status 2.
using StoreFailureHandler = void (*)(const char* message);
void SetStoreFailureHandler(StoreFailureHandler handler);
