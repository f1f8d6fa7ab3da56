/* Times how long a program takes to show a picture on an X display: starts
 * the program and looks at the middle of the screen every millisecond until
 * the mean colour of a small square there comes within a tolerance of the
 * expected colour. Prints the time in milliseconds, then ends the program.
 *
 *   first_picture R G B [TOLERANCE] -- PROGRAM [ARGUMENT...]
 *
 * R G B is the mean colour of the middle of the picture (the caller works
 * it out, for instance with ImageMagick). The display is $DISPLAY. Gives up
 * after 20 s (prints "timeout" and exits with 1). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  int dash = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) {
      dash = i;
      break;
    }
  }
  if (dash < 4 || dash + 1 >= argc) {
    fprintf(stderr, "usage: first_picture R G B [TOLERANCE] -- PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const int want[3] = {atoi(argv[1]), atoi(argv[2]), atoi(argv[3])};
  const int tolerance = dash > 4 ? atoi(argv[4]) : 12;
  Display* d = XOpenDisplay(NULL);
  if (d == NULL) {
    fprintf(stderr, "first_picture: cannot open the display\n");
    return 2;
  }
  Window root = DefaultRootWindow(d);
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  const int size = 16;

  const double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[dash + 1], argv + dash + 1);
    _exit(127);
  }
  double shown = -1;
  while (now() - start < 20) {
    XImage* image = XGetImage(d, root, sw / 2 - size / 2, sh / 2 - size / 2, size, size, AllPlanes,
                              ZPixmap);
    if (image != NULL) {
      long sum[3] = {0, 0, 0};
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          unsigned long p = XGetPixel(image, x, y);
          sum[0] += (p >> 16) & 255;
          sum[1] += (p >> 8) & 255;
          sum[2] += p & 255;
        }
      }
      XDestroyImage(image);
      int close = 1;
      for (int c = 0; c < 3; ++c) close = close && abs((int)(sum[c] / (size * size)) - want[c]) <= tolerance;
      if (close) {
        shown = now() - start;
        break;
      }
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = 0;
      break;
    }
    usleep(1000);
  }
  if (pid > 0) {
    /* A program that does not end on SIGTERM within a second is killed. */
    kill(pid, SIGTERM);
    double asked = now();
    while (waitpid(pid, NULL, WNOHANG) != pid) {
      if (now() - asked > 1) {
        kill(pid, SIGKILL);
        waitpid(pid, NULL, 0);
        break;
      }
      usleep(1000);
    }
  }
  XCloseDisplay(d);
  if (shown < 0) {
    printf("timeout\n");
    return 1;
  }
  printf("%.0f\n", shown * 1000);
  return 0;
}
