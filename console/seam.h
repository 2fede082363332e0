// The platform layer's test seam, its one: the system calls that set the
// terminal and the signals up, write to the terminal and put it back, and
// those of the trace writer. The program runs with the system's own; a test
// puts in a call that refuses (or counts), to see each refusal handled.
// Putting a signal's action or the signal stack back after a refused step
// calls the system directly.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>

#include "console/io.h"

namespace Console {

inline int Open_Path(const char* path, int flags) {
  return open(path, flags);
}

struct Tty_Calls {
  int (*open_path)(const char* path, int flags) = Open_Path;
  int (*get_attributes)(int fd, termios* t) = tcgetattr;
  int (*set_attributes)(int fd, int when, const termios* t) = tcsetattr;
  bool (*write_all)(int fd, const void* data, size_t n) = Write_All;
  int (*make_pipe)(int fds[2], int flags) = pipe2;
  int (*alt_stack)(const stack_t* stack, stack_t* old) = sigaltstack;
  // Also asked for a signal's action alone (`action` nullptr).
  int (*set_action)(int sig, const struct sigaction* action, struct sigaction* old) = sigaction;
};

// The trace's system calls (console/trace.h).
struct Trace_Calls {
  ssize_t (*write)(int fd, const void* data, size_t n) = ::write;
  int (*clock_gettime)(clockid_t clock, timespec* ts) = ::clock_gettime;
};

struct Seam {
  Tty_Calls tty;
  Trace_Calls trace;
};
extern Seam seam;

}  // namespace Console
