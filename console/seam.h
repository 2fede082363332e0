// The console's test seam, its one: the system calls that set the
// signals up (the ending signals' handlers and their stack, which the real
// terminal's set-up takes too) and those of the trace writer. The program
// runs with the system's own; a test puts in a call that refuses (or
// counts), to see each refusal handled. Putting a signal's action or the
// signal stack back after a refused step calls the system directly. The
// terminal's own calls are the real terminal's seam (terminal/seam.h).
#pragma once

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>

namespace Console {

struct SignalCalls {
  int (*AltStack)(const stack_t* stack, stack_t* old) = sigaltstack;
  // Also asked for a signal's action alone (`action` nullptr).
  int (*SetAction)(int sig, const struct sigaction* action, struct sigaction* old) = sigaction;
};

// The trace's system calls (console/trace.h).
struct TraceCalls {
  ssize_t (*Write)(int fd, const void* data, size_t n) = ::write;
  int (*ClockGettime)(clockid_t clock, timespec* ts) = ::clock_gettime;
};

struct ConsoleSeam {
  SignalCalls Signals;
  TraceCalls Trace;
};
extern ConsoleSeam Seam;

}  // namespace Console
