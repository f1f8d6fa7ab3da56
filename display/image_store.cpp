// The image store: one block of extended memory per picture, reached one
// row at a time through the XMS driver's move function.
#include "display/image_store.h"

#include <cstdio>
#include <cstdlib>

#include "platform/pc.h"

uint8_t RowBuffer[RowBufferPixels * 3];
int16_t StoreIsOpen = 0;

namespace {

// Largest allocation the driver's 16-bit kilobyte count can express.
constexpr int64_t MaxStoreKb = 0xFFFF;

bool store_open = false;
uint32_t store_serial = 0;
uint16_t store_handle = 0;

void DefaultFailure(const char* message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", message);
  std::exit(2);
}

StoreFailureHandler failure_handler = DefaultFailure;

// Moves length bytes (even) between conventional memory and the store.
bool MoveToStore(int64_t offset, const uint8_t* source, uint32_t length) {
  pc::XmsMoveRecord move;
  move.length = length;
  move.source_handle = 0;
  move.source_offset = reinterpret_cast<uintptr_t>(source);
  move.dest_handle = store_handle;
  move.dest_offset = static_cast<uint64_t>(offset);
  return pc::XmsMove(move);
}

bool MoveFromStore(uint8_t* dest, int64_t offset, uint32_t length) {
  pc::XmsMoveRecord move;
  move.length = length;
  move.source_handle = store_handle;
  move.source_offset = static_cast<uint64_t>(offset);
  move.dest_handle = 0;
  move.dest_offset = reinterpret_cast<uintptr_t>(dest);
  return pc::XmsMove(move);
}

// Writes length bytes at offset. The driver moves even counts only, so an
// odd last byte is completed by reading the pair it starts, replacing its
// first byte and writing the pair back (the byte after the range is
// rewritten with its own value).
bool Write(int32_t offset, const uint8_t* source, int32_t length) {
  if (!store_open || offset < 0 || length < 0) return false;
  uint32_t even = static_cast<uint32_t>(length) & ~1u;
  if (!MoveToStore(offset, source, even)) return false;
  if (even == static_cast<uint32_t>(length)) return true;
  int64_t last = static_cast<int64_t>(offset) + length - 1;
  uint8_t pair[2];
  if (!MoveFromStore(pair, last, 2)) return false;
  pair[0] = source[length - 1];
  return MoveToStore(last, pair, 2);
}

// Reads length bytes from offset; an odd last byte comes from a two-byte
// read into a scratch pair.
bool Read(uint8_t* dest, int32_t offset, int32_t length) {
  if (!store_open || offset < 0 || length < 0) return false;
  uint32_t even = static_cast<uint32_t>(length) & ~1u;
  if (!MoveFromStore(dest, offset, even)) return false;
  if (even == static_cast<uint32_t>(length)) return true;
  uint8_t pair[2];
  if (!MoveFromStore(pair, static_cast<int64_t>(offset) + length - 1, 2)) return false;
  dest[length - 1] = pair[0];
  return true;
}

}  // namespace

void SetStoreFailureHandler(StoreFailureHandler handler) {
  failure_handler = handler != nullptr ? handler : DefaultFailure;
}

int16_t StoreOpen(int32_t total) {
  if (store_open) StoreClose();  // at most one store at a time
  if (total < 0) return 0;
  if (!pc::XmsPresent() || pc::XmsVersion() < 0x0200) return 0;
  int64_t kb = (static_cast<int64_t>(total) + 1023) / 1024;
  // The count is 16 bits wide: a larger store cannot be had, and a
  // truncated count would give a block smaller than the picture.
  if (kb > MaxStoreKb) return 0;
  uint16_t handle = 0;
  if (!pc::XmsAllocate(static_cast<uint16_t>(kb), &handle)) return 0;
  store_handle = handle;
  store_open = true;
  ++store_serial;
  return 1;
}

void StoreWrite(int32_t offset, const uint8_t* source, int32_t length) {
  if (!Write(offset, source, length)) failure_handler("write to extended memory failed");
}

void StoreRead(uint8_t* dest, int32_t offset, int32_t length) {
  if (!Read(dest, offset, length)) failure_handler("read from extended memory failed");
}

void StoreClose() {
  if (!store_open) return;
  pc::XmsFree(store_handle);  // an error from the driver changes nothing here
  store_open = false;
  store_handle = 0;
}

uint32_t StoreSerial() { return store_serial; }
