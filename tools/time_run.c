/* Runs one program and prints how long it took, for tools/bench_viewer.sh:
 *
 *   time_run OUTFILE ERRFILE PROGRAM [ARG...]
 *
 * The program runs with standard input from /dev/null, standard output to
 * OUTFILE and standard error to ERRFILE. Printed on one line: the wall time
 * from just before the fork until the program has ended, in microseconds;
 * its peak memory (resident set) in KB; its processor time (user + system)
 * in microseconds. The exit status is the program's (1 when it could not
 * be run or was ended by a signal).
 *
 * Timing from here rather than with date(1) and time(1) around the program
 * leaves out those programs' own starts, which took as long as a small
 * picture's whole decode and brought every ratio close to 1. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long Micros(const struct timespec* t) {
  return (long long)t->tv_sec * 1000000 + t->tv_nsec / 1000;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: time_run OUTFILE ERRFILE PROGRAM [ARG...]\n");
    return 2;
  }
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0 || err < 0) {
    perror("time_run");
    return 2;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) {
    perror("time_run: fork");
    return 2;
  }
  if (pid == 0) {
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execvp(argv[3], argv + 3);
    perror(argv[3]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    perror("time_run: wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  long long cpu = (long long)usage.ru_utime.tv_sec * 1000000 + usage.ru_utime.tv_usec +
                  (long long)usage.ru_stime.tv_sec * 1000000 + usage.ru_stime.tv_usec;
  printf("%lld %ld %lld\n", Micros(&end) - Micros(&start), usage.ru_maxrss, cpu);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
