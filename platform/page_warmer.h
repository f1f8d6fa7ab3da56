// Memory made present before it is first written, on a thread of its own.
//
// A fresh anonymous page costs a fault, a charge and a clearing the first
// time it is written. The picture's store and display memory are a few
// megabytes written once each; the pages are brought in on the second
// core while the first core decodes, so the writes find them there.
#pragma once
#include <cstddef>

namespace pc::internal {

// Maps length bytes of zero memory, private and anonymous, starting on a 2
// MB boundary, the whole 2 MB pieces of its first `used` bytes marked for
// large pages: the kernel then brings in and gives back 2 MB at a time
// instead of 4 KB. nullptr when it cannot be mapped. Given back with
// munmap(start, length) like any mapping.
void* MapFreshMemory(size_t length, size_t used);

// Queues [start, start + length) to be made present. Soon ranges go before
// those queued earlier (the decoder writes into them within moments);
// others go after. Returns false when no thread can be had: the caller
// then brings the pages in itself as before.
bool WarmPages(void* start, size_t length, bool soon);

// Takes [start, start + length) out of the queue and waits until the
// thread is no longer touching it; called before the range is unmapped.
void ForgetPages(void* start, size_t length);

// Unmaps [start, start + length), a mapping of its own that nothing uses
// any more, on the thread: giving back a few megabytes of pages is then
// not in the caller's way. While no thread is at work (it ends when it has
// nothing left to do) it is unmapped at once.
void ReleasePages(void* start, size_t length);

}  // namespace pc::internal
