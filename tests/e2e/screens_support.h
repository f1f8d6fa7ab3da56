// Helpers for the tests that look at the real screens: a viewer left
// running in the background, an X server of their own, and the test
// pictures.
#pragma once
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/jpeg_writer.h"
#include "tests/support/png_image.h"
#include "tests/support/run_process.h"

namespace screens {

// A program running in the background, its standard input from /dev/null
// and its output in files; killed when the object goes.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::string& cwd,
             const std::map<std::string, std::string>& env,
             const std::vector<std::string>& unset_env = {})
      : out_path_(cwd + "/background.out"), err_path_(cwd + "/background.err") {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(cwd.c_str()) != 0) _exit(127);
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      for (const auto& k : unset_env) unsetenv(k.c_str());
      int in = open("/dev/null", O_RDONLY);
      int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Background() {
    if (running()) {
      kill(pid_, SIGKILL);
      Wait(5);
    }
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  pid_t pid() const { return pid_; }
  bool running() {
    if (pid_ <= 0 || status_ >= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return false;
    }
    return true;
  }
  // The exit status (128 + signal), or -1 if it is still running then.
  int Wait(double seconds) {
    test::WaitFor([this] { return !running(); }, seconds);
    return status_;
  }
  std::string out() const { return test::ReadFile(out_path_); }
  std::string err() const { return test::ReadFile(err_path_); }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  std::string out_path_;
  std::string err_path_;
};

// An X server of its own for the tests, 1280x1024 in 24 bits.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The server goes with the test, however the test ends, and holds
      // none of its files open (a death test waits for its pipe to close).
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      dup2(fds[1], 3);
      close_range(4, ~0U, 0);
      std::string fd = "3";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes the display number it took once it accepts clients.
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// For runs that start SDL. With a sanitizer build the graphics libraries'
// memory shows as leaked from libraries already unloaded at exit, which no
// suppression can name, so leak checking is off there (other builds ignore
// this). The viewer's own memory is leak-checked by the runs without SDL.
inline std::pair<std::string, std::string> QuietLeakChecks() {
  return {"ASAN_OPTIONS", "detect_leaks=0"};
}

// The test picture: four quadrants of distinct colours, each a soft
// gradient, so that scaled copies stay close to the original everywhere
// except at the quadrant borders.
inline constexpr uint8_t QuadrantColours[4][3] = {
    {200, 40, 40}, {40, 180, 60}, {50, 70, 210}, {220, 200, 50}};

inline test::Picture QuadrantPicture(int width, int height) {
  test::Picture p;
  p.width = width;
  p.height = height;
  p.components = 3;
  p.samples.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int q = (y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1);
      // -64..62 across a quadrant, both ways; about 0 in its middle
      int shade = (x % (width / 2)) * 64 / (width / 2) + (y % (height / 2)) * 64 / (height / 2);
      for (int c = 0; c < 3; ++c) {
        int v = QuadrantColours[q][c] + shade - 64;
        p.samples[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) *
                      3 +
                  static_cast<size_t>(c)] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
  }
  return p;
}

}  // namespace screens
