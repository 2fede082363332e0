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

struct Tty_Calls {
  int (*open_path)(const char* path, int flags) = Open_Path;
  int (*get_attributes)(int fd, termios* t) = tcgetattr;
  int (*set_attributes)(int fd, int when, const termios* t) = tcsetattr;
  bool (*write_all)(int fd, const void* data, size_t n) = Console::Write_All;
  int (*make_pipe)(int fds[2], int flags) = pipe2;
};

struct Seam {
  Tty_Calls tty;
};
extern Seam seam;

}  // namespace Terminal
