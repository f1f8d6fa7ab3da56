// The emulated XMS driver: version 3.00, blocks allocated in kilobytes out
// of a fixed capacity (MIRVO_XMS_KB; 0 means no driver), Move Extended
// Memory Block with even lengths only, and free.
#include <sys/mman.h>

#include <cstring>

#include "platform/machine.h"
#include "platform/monitor_render.h"
#include "platform/page_warmer.h"
#include "platform/settings.h"

namespace pc {
namespace {

// A real driver has a fixed number of handles (HIMEM allows up to 128).
constexpr int MaxHandles = 128;

// Plain data with no destructor: blocks still held at exit go with the
// process.
struct Block {
  bool used;
  uint16_t kb;
  uint8_t* data;     // kb * 1024 bytes of a mapping of its own
  uint64_t present;  // the bytes from the start made present for writing
  size_t mapped;     // the size of that mapping (at least kb * 1024)
};
Block blocks[MaxHandles];
long allocated_kb = 0;

// The driver's capacity, as configured at boot (0: no driver).
long capacity_kb = 0;

// Memory made ready at boot for the first block that fits in it: the
// program said how large its first block will be at most, and the pages
// are brought in on the warming thread before it asks. Used once.
uint8_t* ready = nullptr;
size_t ready_size = 0;

long CapacityKb() {
  internal::RequireBooted("extended memory");
  return capacity_kb;
}

// The block of a live handle (1..MaxHandles), or nullptr.
Block* Lookup(uint16_t handle) {
  if (handle == 0 || handle > MaxHandles) return nullptr;
  Block* b = &blocks[handle - 1];
  return b->used ? b : nullptr;
}

// The address of length bytes at offset of a handle, or nullptr when the
// range lies outside the block (or the handle is not live).
uint8_t* Address(uint16_t handle, uint64_t offset, uint32_t length) {
  if (handle == 0) return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(offset));
  Block* b = Lookup(handle);
  if (b == nullptr) return nullptr;
  uint64_t size = static_cast<uint64_t>(b->kb) * 1024;
  if (offset > size || length > size - offset) return nullptr;
  return b->data + offset;
}

// A block is filled from its start onward, one row after another. Where
// the warming thread cannot take a block, the pages just ahead of a write
// are made present in one call, which costs less than a page fault for
// every 4 KB; at most this much more than has been written is taken ahead
// of time. (Where the kernel cannot do it, the pages come on first write.)
constexpr uint64_t PageSize = 4096;
constexpr uint64_t WriteAhead = 256 * 1024;

void PrepareWrite(Block* b, uint64_t offset, uint32_t length) {
  uint64_t end = offset + length;
  if (end <= b->present) return;
  uint64_t size = static_cast<uint64_t>(b->kb) * 1024;
  uint64_t start = offset & ~(PageSize - 1);
  if (start < b->present) start = b->present;
  uint64_t stop = (end + WriteAhead + PageSize - 1) & ~(PageSize - 1);
  if (stop > size) stop = size;
  madvise(b->data + start, stop - start, MADV_POPULATE_WRITE);
  b->present = stop;
}

}  // namespace

bool XmsPresent() { return CapacityKb() > 0; }

uint16_t XmsVersion() { return XmsPresent() ? 0x0300 : 0; }

bool XmsAllocate(uint16_t kb, uint16_t* handle) {
  if (!XmsPresent() || handle == nullptr) return false;
  if (allocated_kb + kb > CapacityKb()) return false;
  for (int i = 0; i < MaxHandles; ++i) {
    if (blocks[i].used) continue;
    uint8_t* data = nullptr;
    const size_t size = static_cast<size_t>(kb) * 1024;
    size_t mapped = size;
    bool warming = false;
    if (kb > 0 && ready != nullptr && size <= ready_size) {
      // The memory made ready at boot: zero, and present or on its way.
      data = ready;
      mapped = ready_size;
      ready = nullptr;
      warming = true;
    } else if (kb > 0) {
      // A mapping of its own: zero pages that cost memory only once they
      // are written, all given back at free whatever the heap does.
      void* p = internal::MapFreshMemory(size, size);
      if (p == nullptr) return false;
      data = static_cast<uint8_t*>(p);
      // Brought in on the warming thread while the caller starts filling
      // the block; writes then find their pages present.
      warming = internal::WarmPages(data, size, true);
    }
    blocks[i] = Block{true, kb, data, warming ? size : 0, mapped};
    allocated_kb += kb;
    *handle = static_cast<uint16_t>(i + 1);
    return true;
  }
  return false;  // out of handles
}

bool XmsMove(const XmsMoveRecord& move) {
  internal::CatchUpScreenIfBehind();
  if (!XmsPresent()) return false;
  if (move.length % 2 != 0) return false;  // the driver moves words only
  uint8_t* source = Address(move.source_handle, move.source_offset, move.length);
  uint8_t* dest = Address(move.dest_handle, move.dest_offset, move.length);
  if (source == nullptr || dest == nullptr) return false;
  if (move.dest_handle != 0) PrepareWrite(Lookup(move.dest_handle), move.dest_offset, move.length);
  if (move.length > 0) std::memmove(dest, source, move.length);
  return true;
}

bool XmsFree(uint16_t handle) {
  Block* b = Lookup(handle);
  if (b == nullptr) return false;
  if (b->data != nullptr) internal::ReleasePages(b->data, b->mapped);
  allocated_kb -= b->kb;
  *b = Block{false, 0, nullptr, 0, 0};
  return true;
}

void internal::ConfigureXms(long kb, size_t first_block_bytes) {
  capacity_kb = kb;
  if (ready != nullptr) internal::ReleasePages(ready, ready_size);
  ready = nullptr;
  ready_size = 0;
  if (kb <= 0 || first_block_bytes == 0) return;
  // No block is larger than the driver's capacity.
  const size_t capacity = static_cast<size_t>(kb) * 1024;
  if (first_block_bytes > capacity) first_block_bytes = capacity;
  ready_size = (first_block_bytes + PageSize - 1) & ~(PageSize - 1);
  void* p = internal::MapFreshMemory(ready_size, ready_size);
  if (p == nullptr || !internal::WarmPages(p, ready_size, true)) {
    if (p != nullptr) munmap(p, ready_size);
    ready_size = 0;
    return;
  }
  ready = static_cast<uint8_t*>(p);
}

}  // namespace pc
