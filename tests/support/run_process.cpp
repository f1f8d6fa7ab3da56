/*
 * Runs a program in a forked child with its standard streams on pipes, feeds it the whole input,
 * then reads its output and error until both close, and reaps it. Before execv, the child sets its
 * folder, environment and standard input, and when it runs as root it also sets its group and
 * user. In the child, exit code 127 marks a failed chdir or exec and 126 a failed change of
 * identity. The other helpers find an unprivileged user, look for a program on PATH and poll for a
 * condition.
 */
#include "tests/support/run_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace test {

RunResult Run(const std::vector<std::string>& argv, const RunOptions& options) {
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    // The user's own configuration folder is no place for a test to find or
    // leave mirvo.cfg: unless a test names one, it is a path under a file,
    // which never holds a file and can never be made.
    setenv("XDG_CONFIG_HOME", "/dev/null/mirvo-tests", 1);
    // These run after XDG_CONFIG_HOME is set, so an env entry replaces it and unset_env, applied
    // last, removes it.
    for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
    for (const auto& k : options.unset_env) unsetenv(k.c_str());
    // Non-empty input always goes through the pipe, even when input_is_devnull is left true.
    if (options.input_is_devnull && options.input.empty()) {
      int fd = open("/dev/null", O_RDONLY);
      dup2(fd, 0);
      close(fd);
    } else {
      dup2(in_pipe[0], 0);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child keeps only descriptors 0 to 2; a copy of in_pipe[1] left open here would keep its
    // own standard input from ever reaching end of file.
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]})
      close(fd);
    // Only root can become another user; anyone else already is one.
    if (geteuid() == 0 && options.gid >= 0 &&
        (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.gid)) != 0)) {
      _exit(126);
    }
    // The user changes last, because a process that is no longer root could not drop its groups or
    // change its group.
    if (geteuid() == 0 && options.uid >= 0 && setuid(static_cast<uid_t>(options.uid)) != 0) {
      _exit(126);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // execv does no PATH search, so argv[0] must be a path; it returns only on failure.
    execv(args[0], args.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  // A child that exits without reading its input then makes write fail instead of killing the test
  // process.
  signal(SIGPIPE, SIG_IGN);
  // Feed the input in full (small scripts), then close it.
  size_t written = 0;
  while (written < options.input.size()) {
    ssize_t n = write(in_pipe[1], options.input.data() + written, options.input.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  close(in_pipe[1]);

  RunResult result;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  // The deadline is checked only after each poll, which waits at most a second, with time() in
  // whole seconds, so the kill comes somewhat after timeout_seconds. After the kill the loop still
  // reads both pipes until they close.
  time_t deadline = time(nullptr) + options.timeout_seconds;
  bool killed = false;
  while (open_count > 0) {
    int r = poll(fds, 2, 1000);
    if (time(nullptr) > deadline && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (r <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed stream's fd is -1, and poll skips it; POLLHUP also sets revents, and the read of
      // 0 that follows closes the stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  // The child is reaped only after both pipes close; a child killed by the timeout reports 128 +
  // 9.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

bool UnprivilegedUser(int* uid, int* gid) {
  if (geteuid() != 0) {
    *uid = static_cast<int>(geteuid());
    *gid = static_cast<int>(getegid());
    return true;
  }
  const struct passwd* nobody = getpwnam("nobody");
  // An account mapped to uid 0 would not have its permissions enforced, so it counts as none.
  if (nobody == nullptr || nobody->pw_uid == 0) return false;
  *uid = static_cast<int>(nobody->pw_uid);
  *gid = static_cast<int>(nobody->pw_gid);
  return true;
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The <= bound tries the last entry after the final colon. An empty entry gives "/" + name, so
  // for example "a::b" also tries "/name".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string file = dirs.substr(start, end - start) + "/" + name;
    if (access(file.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // done() is tried before the deadline test, so it is called at least once even when seconds is
    // zero or less.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace test
