// Memory made present before it is first written, on a thread of its own
// (see page_warmer.h).
//
// The thread takes the queue's first range a piece at a time, so a range
// queued "soon" is started after at most one piece of another. It ends
// once the queue is empty and is started again for the next range: a
// process whose helper thread still exists pays for waking it when it
// ends (some 0.1 ms in a virtual machine, whose idle processor has to be
// woken first), and a viewer showing one picture has nothing more for the
// thread to do long before then. Making a
// page present does not change what it holds: a write that reaches a page
// first simply faults it in itself, and a page given back with
// MADV_DONTNEED and brought in again still reads as zero.
#include "platform/page_warmer.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

namespace pc::internal {
namespace {

constexpr size_t Piece = 256 * 1024;
constexpr uintptr_t PageSize = 4096;

struct Range {
  uintptr_t start, end;
  bool release = false;  // unmap it rather than bring it in
};

// A few ranges at a time, in order; plain data, so that the thread never
// allocates (its first allocation would set up a heap of its own).
class Queue {
 public:
  bool empty() const { return count_ == 0; }
  bool full() const { return count_ == Capacity; }
  Range& front() { return ranges_[0]; }
  void pop_front() {
    for (int i = 1; i < count_; ++i) ranges_[i - 1] = ranges_[i];
    --count_;
  }
  void push_front(const Range& r) {
    for (int i = count_; i > 0; --i) ranges_[i] = ranges_[i - 1];
    ranges_[0] = r;
    ++count_;
  }
  void push_back(const Range& r) { ranges_[count_++] = r; }
  int size() const { return count_; }
  Range& operator[](int i) { return ranges_[i]; }

 private:
  static constexpr int Capacity = 16;
  Range ranges_[Capacity];
  int count_ = 0;
};

// Made once and never destroyed: the thread may still run while the
// process's exit handlers do.
struct Warmer {
  std::mutex lock;
  std::condition_variable changed;
  Queue queue;
  Range busy{0, 0, false};  // the piece being brought in (empty: none)
  bool running = false;     // a thread works on the queue
};

Warmer* warmer = nullptr;
bool unavailable = false;

void* Run(void* arg) {
  Warmer* w = static_cast<Warmer*>(arg);
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    if (w->queue.empty()) {
      w->running = false;
      return nullptr;
    }
    Range& first = w->queue.front();
    if (first.release) {
      const Range gone = first;
      w->queue.pop_front();
      hold.unlock();
      munmap(reinterpret_cast<void*>(gone.start), gone.end - gone.start);
      hold.lock();
      continue;
    }
    const uintptr_t start = first.start;
    const uintptr_t end = first.end - first.start > Piece ? first.start + Piece : first.end;
    first.start = end;
    if (first.start >= first.end) w->queue.pop_front();
    w->busy = Range{start, end, false};
    hold.unlock();
    madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
    hold.lock();
    w->busy = Range{0, 0, false};
    w->changed.notify_all();
  }
}

// Starts a thread on w's queue unless one runs; called with w->lock held.
// The thread has every signal blocked, so that signals go to the program's
// own threads as before, and a small stack. It is a bare POSIX thread: it
// never allocates (a thread's first malloc or free sets up a heap of its
// own, 64 MB of address space to map and give back). False when no thread
// can be had.
bool RunThread(Warmer* w) {
  if (w->running) return true;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attributes, 256 * 1024);  // (touched only as far as used)
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_t thread;
  w->running = pthread_create(&thread, &attributes, Run, w) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  pthread_attr_destroy(&attributes);
  return w->running;
}

// The queue's record, made on first use.
Warmer* Start() {
  if (warmer != nullptr || unavailable) return warmer;
  warmer = new (std::nothrow) Warmer;
  if (warmer == nullptr) unavailable = true;
  return warmer;
}

bool Overlap(const Range& a, uintptr_t start, uintptr_t end) {
  return a.start < end && start < a.end;
}

}  // namespace

void* MapFreshMemory(size_t length, size_t used) {
  constexpr size_t Large = 2u << 20;
  if (length == 0) return nullptr;
  // Map one large page more than asked, then give back what lies before the
  // first boundary and after the end.
  const size_t rounded = (length + PageSize - 1) & ~(PageSize - 1);
  void* p = mmap(nullptr, rounded + Large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  const uintptr_t raw = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = (raw + Large - 1) & ~(static_cast<uintptr_t>(Large) - 1);
  if (start > raw) munmap(p, start - raw);
  const uintptr_t end = start + rounded;
  const uintptr_t raw_end = raw + rounded + Large;
  if (raw_end > end) munmap(reinterpret_cast<void*>(end), raw_end - end);
  // Large pages only where whole ones lie within the part that will be
  // used: a large page is brought in whole.
  const size_t large_part = (used < length ? used : length) & ~(Large - 1);
  if (large_part > 0) {
    madvise(reinterpret_cast<void*>(start), large_part, MADV_HUGEPAGE);
  }
  return reinterpret_cast<void*>(start);
}

bool WarmPages(void* start, size_t length, bool soon) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(start) & ~(PageSize - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(start) + length;
  if (length == 0) return true;
  Warmer* w = Start();
  if (w == nullptr) return false;
  std::lock_guard<std::mutex> hold(w->lock);
  if (w->queue.full() || !RunThread(w)) return false;
  if (soon) {
    w->queue.push_front(Range{first, end, false});
  } else {
    w->queue.push_back(Range{first, end, false});
  }
  return true;
}

void ForgetPages(void* start, size_t length) {
  Warmer* w = warmer;
  if (w == nullptr || length == 0) return;
  const uintptr_t first = reinterpret_cast<uintptr_t>(start);
  const uintptr_t end = first + length;
  std::unique_lock<std::mutex> hold(w->lock);
  // The parts outside the range stay queued; a range around it leaves two
  // (when there is no room, a part to bring in is dropped, which only costs
  // page faults later, and one to give back is given back here).
  Queue kept;
  for (int i = 0; i < w->queue.size(); ++i) {
    const Range r = w->queue[i];
    if (r.release || !Overlap(r, first, end)) {
      if (!kept.full()) {
        kept.push_back(r);
      } else if (r.release) {
        munmap(reinterpret_cast<void*>(r.start), r.end - r.start);
      }
      continue;
    }
    if (r.start < first && !kept.full()) kept.push_back(Range{r.start, first, false});
    if (r.end > end && !kept.full()) kept.push_back(Range{end, r.end, false});
  }
  w->queue = kept;
  w->changed.wait(hold, [&] { return !Overlap(w->busy, first, end); });
}

void ReleasePages(void* start, size_t length) {
  if (length == 0) return;
  Warmer* w = warmer;
  if (w == nullptr) {
    munmap(start, length);
    return;
  }
  ForgetPages(start, length);
  const uintptr_t first = reinterpret_cast<uintptr_t>(start);
  std::lock_guard<std::mutex> hold(w->lock);
  // With no thread at work, a thread started for this alone would cost
  // more than the unmapping.
  if (w->queue.full() || !w->running) {
    munmap(start, length);
    return;
  }
  // After whatever is queued to be brought in: the pages still being
  // written want the thread first.
  w->queue.push_back(Range{first, first + length, true});
}

}  // namespace pc::internal
