// The real terminal's test seam, its one: the system calls that open the
// terminal, set its modes, write to it and make the wake-up pipe. The
// program runs with the system's own; a test puts in a call that refuses (or
// counts), to see each refusal handled. The signals' calls, which the set-up
// makes too, are the console's (console/seam.h).
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>

#include "console/io.h"

namespace Terminal {

inline int Open_Path(const char* path, int flags) {
  return open(path, flags);
}

struct TtyCalls {
  int (*OpenPath)(const char* path, int flags) = Open_Path;
  int (*GetAttributes)(int fd, termios* t) = tcgetattr;
  int (*SetAttributes)(int fd, int when, const termios* t) = tcsetattr;
  bool (*WriteAll)(int fd, const void* data, size_t n) = Console::Write_All;
  int (*MakePipe)(int fds[2], int flags) = pipe2;
};

struct TerminalSeam {
  TtyCalls Tty;
};
extern TerminalSeam Seam;

}  // namespace Terminal
