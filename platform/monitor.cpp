// The emulated monitor's thread: it makes the output, takes a look at
// display memory whenever the program has been drawing (at most about 30
// times a second and a tenth of the time, or at the output's own pace),
// shows what changed, and
// runs every call that the main thread makes on the output.
//
// Display memory is read while the program may be writing it, as a real
// monitor reads video memory: a frame may show a row half drawn, the next
// look shows it whole. When the program waits for a key it first has the
// monitor show display memory as it is (the main thread waits meanwhile),
// so the screen it waits on is complete.
#include "platform/monitor.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/monitor_render.h"
#include "platform/pc.h"
#include "platform/terminal.h"

namespace pc::internal {
namespace {

constexpr double LookInterval = 1.0 / 30;

class Monitor;
// The running monitor; set and cleared by the main thread.
Monitor* running = nullptr;

// True on a monitor thread.
thread_local bool on_monitor_thread = false;
// The status the program was asked to end with from a monitor thread; -1
// while nobody asked.
std::atomic<int> end_request{-1};

// The signal the program was asked to end by from a monitor thread; 0
// while nobody asked.
std::atomic<int> end_signal{0};

[[noreturn]] void EndBySignal(int sig) {
  Shutdown();
  terminal::RaiseDefault(sig);
}

// On the main thread: ends the program when a monitor thread asked for it.
// Each request is taken once: ending runs the exit handlers, which show
// the screen through the monitor again and so come back here.
void EndIfAsked() {
  if (on_monitor_thread) return;
  if (const int sig = end_signal.exchange(0); sig != 0) EndBySignal(sig);
  if (const int status = end_request.exchange(-1); status >= 0) std::exit(status);
}

class Monitor : public ScreenOutput, public KeySource, public ToneSink {
 public:
  Monitor() = default;
  ~Monitor() override {
    Stop();
    if (running == this) running = nullptr;
  }
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // Starts the thread, which makes the output. With look_when_made, the
  // first look at display memory follows at once (the program may have
  // been drawing meanwhile).
  void Start(const OutputMaker& make, bool look_when_made = false) {
    look_when_made_ = look_when_made;
    thread_ = std::thread([this, make] { Run(make); });
  }

  // Whether the program draws on while the output is made.
  bool LooksWhenMade() const { return look_when_made_; }

  // Returns once the output is made.
  void WaitMade() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return made_; });
  }

  // Whether the output is made, without waiting.
  bool Made() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_;
  }

  // The picture's title for the output still being made: given to it on
  // the monitor thread as soon as it is there. False once it is made (the
  // caller then reaches the output as usual).
  bool TitleWhenMade(const std::string& title) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (made_) return false;
    title_when_made_ = title;
    return true;
  }

  // The made output when it shows no drawing (the thread has ended then).
  std::unique_ptr<ScreenOutput> TakeStillOutput() {
    if (shows_drawing_) return nullptr;
    Stop();
    return std::move(output_);
  }

  // ---- the main thread's calls, run on the monitor thread ----
  void Show(const Frame& frame, RefreshReason why) override {
    Call([&] { output_->Show(frame, why); });
  }
  bool Wants(RefreshReason why) const override {
    return Call([&] { return output_->Wants(why); });
  }
  bool ShowsDrawing() const override { return shows_drawing_; }
  bool TakesOverStandardOutput() const override { return takes_over_; }
  void Title(const std::string& title) override {
    Call([&] { output_->Title(title); });
  }
  void TextMode() override {
    Call([&] {
      output_->TextMode();
      view_ = MonitorView{};
    });
  }
  // The output's keys and speaker, reached on the monitor thread too.
  KeySource* Keys() override { return keys_ != nullptr ? this : nullptr; }
  ToneSink* Tones() override { return tones_ != nullptr ? this : nullptr; }
  bool HasKeys() const override { return Call([&] { return keys_->HasKeys(); }); }
  bool PollKey(int* key) override { return Call([&] { return keys_->PollKey(key); }); }
  bool WaitKey(int* key) override { return Call([&] { return keys_->WaitKey(key); }); }
  // The first tone may take the output a while (it opens the sound device):
  // what was drawn is shown first.
  bool PlaysTone() const override {
    return Call([&] {
      if (looking_.load(std::memory_order_relaxed)) {
        const_cast<Monitor*>(this)->Look(RefreshReason::BankChange);
      }
      return tones_->PlaysTone();
    });
  }
  void Tone(uint16_t hz) override { Call([&] { tones_->Tone(hz); }); }
  void ToneOff() override { Call([&] { tones_->ToneOff(); }); }
  void Close() override {
    if (closed_) return;
    Call([&] { output_->Close(); });
    closed_ = true;
    Stop();
  }

  // ---- hooks ----
  void ScreenChanged(RefreshReason why) {
    // A mode set is shown before the program goes on: an output may take
    // over the program's standard output while a picture is up (the
    // terminal does), and that must happen before the program prints on.
    if (why == RefreshReason::ModeSet) Call([this] { Look(RefreshReason::ModeSet); });
    Activity();
  }

  void Activity() {
    EndIfAsked();
    activity_.fetch_add(1, std::memory_order_relaxed);
    if (looking_.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    looking_.store(true, std::memory_order_relaxed);
    wake_.notify_one();
  }

  void ShowNow(RefreshReason why) {
    Call([&] {
      int width = 0, height = 0;
      RenderForMonitor(&view_, &width, &height);
      if (width > 0 && output_->Wants(why)) {
        output_->Show(Frame{view_.rgb.data(), width, height}, why);
      }
    });
  }

  void LookNow() {
    Call([this] { Look(RefreshReason::BankChange); });
  }

 private:
  bool OnMonitorThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Runs f on the monitor thread and returns its result; the main thread
  // waits meanwhile. On the monitor thread itself (the output's own calls
  // back into the machine) f runs at once.
  template <typename F>
  auto Call(F f) const -> decltype(f()) {
    using Result = decltype(f());
    if (!thread_.joinable() || OnMonitorThread()) return f();
    if constexpr (std::is_void_v<Result>) {
      RunThere([&] { f(); });
      EndIfAsked();
    } else {
      Result result{};
      RunThere([&] { result = f(); });
      EndIfAsked();
      return result;
    }
  }

  void RunThere(const std::function<void()>& job) const {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    wake_.notify_one();
    done_.wait(lock, [this] { return job_ == nullptr; });
  }

  void Run(const OutputMaker& make) {
    on_monitor_thread = true;
    // Signals go to the main thread, as before there was a monitor (the
    // threads the output starts, such as SDL's sound, inherit this).
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_ptr<ScreenOutput> made = make();
    std::string title;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      output_ = std::move(made);
      shows_drawing_ = output_->ShowsDrawing();
      takes_over_ = output_->TakesOverStandardOutput();
      keys_ = output_->Keys();
      tones_ = output_->Tones();
      made_ = true;
      title.swap(title_when_made_);
      done_.notify_all();
    }
    // (An output that shows no drawing is handed to the main thread once
    // this thread has ended.)
    if (!title.empty()) output_->Title(title);
    if (!shows_drawing_) return;
    // The program may have drawn while the output was made: that is shown
    // first, before any call the program has made meanwhile (the first
    // tone opens the sound device, which may take a while). An output
    // that takes over standard output waits for the program's next
    // refresh instead, which shows the mode set before the program goes on.
    if (look_when_made_ && !takes_over_) Look(RefreshReason::BankChange);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (job_ != nullptr) {
        const std::function<void()>* job = job_;
        lock.unlock();
        (*job)();
        lock.lock();
        job_ = nullptr;
        done_.notify_all();
        continue;
      }
      if (stop_) break;
      const bool stepped = ClockIsStepped();
      const bool looking = looking_.load(std::memory_order_relaxed);
      const double now = ClockNow();
      if (look_now_ || (looking && !stepped && now >= next_look_)) {
        look_now_ = false;
        lock.unlock();
        const uint64_t seen = activity_.load(std::memory_order_relaxed);
        const double started = RealSeconds();
        const bool changed = Look(RefreshReason::BankChange);
        const double cost = RealSeconds() - started;
        lock.lock();
        // On a busy machine the monitor's looks take time from the program
        // itself: they never take more than a tenth of the time.
        next_look_ = now + (stepped ? LookInterval : std::max(LookInterval, 9 * cost));
        if (!changed && seen == activity_.load(std::memory_order_relaxed)) {
          looking_.store(false, std::memory_order_relaxed);
        }
        continue;
      }
      if (looking && !stepped) {
        wake_.wait_for(lock, std::chrono::duration<double>(next_look_ - now));
      } else {
        wake_.wait(lock);
      }
    }
  }

  // One look at display memory: shows it when it changed since the last
  // look (always after a mode set). Returns whether to look again later.
  bool Look(RefreshReason why) {
    if (!output_->ShowsDrawing()) return false;
    if (!output_->Wants(why)) return true;  // the output's own pace: later
    int width = 0, height = 0;
    const bool changed = RenderForMonitor(&view_, &width, &height);
    if (width == 0) return false;  // text mode: nothing to show
    if (!changed && why != RefreshReason::ModeSet) return false;
    output_->Show(Frame{view_.rgb.data(), width, height}, why);
    return true;
  }

  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      wake_.notify_one();
    }
    if (OnMonitorThread()) {
      thread_.detach();  // the program ends from the output's own call
    } else {
      thread_.join();
    }
  }

  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;  // the monitor thread waits here
  mutable std::condition_variable done_;  // the main thread waits here
  mutable const std::function<void()>* job_ = nullptr;
  bool made_ = false;
  bool look_when_made_ = false;  // set before the thread starts
  std::string title_when_made_;
  bool stop_ = false;
  bool look_now_ = false;
  double next_look_ = 0;
  std::atomic<bool> looking_{false};
  std::atomic<uint64_t> activity_{0};

  // Made by the monitor thread before made_ is set; used on it only after.
  std::unique_ptr<ScreenOutput> output_;
  bool shows_drawing_ = false;
  bool takes_over_ = false;
  KeySource* keys_ = nullptr;   // the output's own, or nullptr
  ToneSink* tones_ = nullptr;
  bool closed_ = false;

  // What the monitor thread has seen and shown of display memory.
  MonitorView view_;
};

// A monitor started early, whose output is still being made.
std::unique_ptr<Monitor> early;

std::unique_ptr<ScreenOutput> Finish(std::unique_ptr<Monitor> monitor) {
  monitor->WaitMade();
  if (std::unique_ptr<ScreenOutput> still = monitor->TakeStillOutput()) return still;
  running = monitor.get();
  return monitor;
}

}  // namespace

std::unique_ptr<ScreenOutput> StartMonitor(const OutputMaker& make) {
  auto monitor = std::make_unique<Monitor>();
  monitor->Start(make);
  return Finish(std::move(monitor));
}

void StartMonitorEarly(const OutputMaker& make, bool draws_before_made) {
  if (early) return;
  early = std::make_unique<Monitor>();
  early->Start(make, draws_before_made);
}

std::unique_ptr<ScreenOutput> TakeEarlyOutput() {
  if (!early) return nullptr;
  return Finish(std::move(early));
}

bool EarlyOutputStillComing() { return early && early->LooksWhenMade() && !early->Made(); }

bool TitleEarlyOutput(const std::string& title) { return early && early->TitleWhenMade(title); }


bool MonitorRuns() { return running != nullptr; }

void MonitorScreenChanged(RefreshReason why) {
  if (running != nullptr) running->ScreenChanged(why);
}

void MonitorActivity() {
  if (running != nullptr) running->Activity();
}

void MonitorShowNow(RefreshReason why) {
  if (running != nullptr) running->ShowNow(why);
}

void MonitorLookNow() {
  if (running != nullptr) running->LookNow();
}

void EndProgram(int status) {
  if (!on_monitor_thread) std::exit(status);
  int none = -1;
  end_request.compare_exchange_strong(none, status);
}

void EndProgramBySignal(int sig) {
  if (!on_monitor_thread) EndBySignal(sig);
  int none = 0;
  end_signal.compare_exchange_strong(none, sig);
}

}  // namespace pc::internal
