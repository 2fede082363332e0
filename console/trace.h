// The trace for bug reports, for every layer: what the program reads, decodes,
// sends and does with files, each line with its time, appended to the file
// QUILVERMARCH_TRACE names. While no trace is open every call here returns at
// its first test of Trace::On(), so that tracing off costs no system call.
//
// A line is its time in milliseconds since the trace began (monotonic
// clock), a kind and a text:
//     1234 read 3 bytes: \e[A
// Bytes are written as printable ASCII, "\\", "\e", "\a", "\r", "\n", "\t"
// or "\xHH"; "\{15 bytes}" stands for bytes left out (a terminal answer's
// contents), which no escaped byte can look like.
//
// Every call is async-signal-safe (a buffer on the stack and write(2)), so
// the signal handlers trace too, and a line is one write: a handler's line
// never lands inside another. A write that fails stops the trace; the
// program goes on.
#pragma once

#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/seam.h"

namespace Console::Trace {

// The trace's system calls, which the tests count and make fail, are the
// layer's test seam (console/seam.h: Console::TraceCalls).

// Plain data that a handler may read at any moment.
struct TraceState {
  volatile sig_atomic_t Fd = -1;  // the trace, -1 when none is written
  int64_t BegunMs = 0;            // the monotonic time its line times count from
  // The error number of the write that stopped the trace; 0 while it works.
  volatile sig_atomic_t Error = 0;
};
extern TraceState State;

// Whether a trace is written: every hook asks this first.
inline bool On() {
  return State.Fd >= 0;
}

// The most bytes a line carries as they came: a longer one is written in
// pieces, with every signal held off between them.
constexpr size_t LineBytes = 4096;

// Opens `path` for appending (created 0666 less the umask when missing, no
// terminal made controlling, closed on exec); `created` tells whether this
// open made it. The descriptor, or -1 with errno.
int Open(const char* path, bool& created);
// Traces to `fd` from now on; the first line tells the program and process.
void Begin(int fd, std::string_view program);
// Stops tracing and closes the trace (for the tests, which trace again).
void End();

// One line of `kind` and `text`; text is written as it is (see Escape).
void Line(std::string_view kind, std::string_view text);
// One line of `kind`: "N bytes: " and the bytes escaped.
void Bytes(std::string_view kind, const void* data, size_t n);
// One line of `kind` for `n` bytes left out: "N bytes: \{N bytes}".
void Left_Out_Bytes(std::string_view kind, size_t n);
// The line of an ending signal: "signal 15 SIGTERM".
void Signal(int sig, const char* name);

// Appends the bytes escaped as a line shows them (not async-signal-safe:
// for the hooks that build a text).
void Escape(std::string& out, const void* data, size_t n);
// Appends the mark of `n` bytes left out: \{n bytes}.
void Left_Out(std::string& out, size_t n);

}  // namespace Console::Trace
