// A program in a pseudo-terminal, its output timed to the read and shown on
// a terminal emulator (libvterm), and what /proc says about it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "bench/bound.h"
#include "pty/driver.h"

namespace Bench {

using Pty_Driver::Now_Ns;

// Numbers that the screen shows at one place during a step, read whenever a
// run of glyphs has ended (before each escape sequence and at the end).
struct Watch {
  int row = 3;
  int col = 20;
  std::set<int> seen;
  int last = -1;
  std::vector<Shot> frames;  // the screen each time a new number showed
};

struct Step {
  int64_t sent_ns = 0;
  int64_t first_ns = -1;  // first byte of the answer
  int64_t last_ns = -1;   // last byte of the answer
  int64_t bell_ns = -1;   // first BEL
  std::string bytes;
  size_t fed = 0;  // bytes already given to the emulator
  int bells = 0;
  bool ended = false;  // the program ended (its terminal closed)
  double Latency_Ms() const { return last_ns < 0 ? 0.0 : double(last_ns - sent_ns) / 1e6; }
  double First_Ms() const { return first_ns < 0 ? -1.0 : double(first_ns - sent_ns) / 1e6; }
  double Bell_Ms() const { return bell_ns < 0 ? -1.0 : double(bell_ns - sent_ns) / 1e6; }
};

struct ProcStats {
  bool ok = false;
  long ticks = 0;         // utime + stime, clock ticks
  long long run_ns = -1;  // time on a CPU (schedstat), -1 unknown
  long switches = 0;      // voluntary + nonvoluntary, all threads
  long hwm_kb = 0;        // VmHWM
  long private_kb = 0;    // Private_Clean + Private_Dirty
};
ProcStats Read_Proc(pid_t pid);

// Whether the terminfo entry of `term` has back-colour erase (bce): without
// it an erase leaves the terminal's own background, whatever colour is set.
bool Entry_Has_Bce(const std::string& term);

class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Starts argv[0] (a path) in `cwd` with TERM=`term` and LANG=C.UTF-8 on an
  // 80 x 25 terminal. The returned step's sent_ns is the moment just before
  // the fork; Settle() then reads the first paint.
  bool Start(const std::vector<std::string>& argv, const std::string& cwd, Step& step,
             std::string& error, const std::string& term = "xterm-256color");
  // Sends the bytes; the step's sent_ns is the moment just before the write.
  // While the terminal's input is full the call blocks, taking the program's
  // output into the step, for at most SendBoundMs.
  Step Send(const std::string& bytes);
  static constexpr int SendBoundMs = 15000;
  // Reads until no byte came for settle_ms (or bound_ms passed, or the
  // program ended) into the step. With wait_first the settle time counts
  // only from the first byte of the answer.
  void Settle(Step& step, int settle_ms, int bound_ms, Watch* watch = nullptr,
              bool wait_first = false);
  // Waits up to bound_ms for the program to end; kills it otherwise.
  int Finish(int bound_ms);

  pid_t Pid() const { return pid_; }
  Shot Screen() const;
  std::string Screen_Text() const;

 private:
  // Reads once what the program wrote into the step; false when its side of
  // the terminal is closed.
  bool Take(Step& step);
  void Feed(const char* data, size_t n, Watch* watch);
  void Sample(Watch& watch);

  pid_t pid_ = -1;
  int master_ = -1;
  Pty_Driver::Emulator emu_;
};

}  // namespace Bench
