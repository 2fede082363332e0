// The table of ending signals against the system itself: it holds every
// signal whose default action ends a process, found by sending each one to
// a child, and no other.
#include "console/endings.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/signals.h"

namespace {

using Test_Signals::Signal_Name;

TEST(EndingSignals, TheTableHoldsEverySignalThatEndsAProcessAndNoOther) {
  const std::vector<int> ending = Test_Signals::Signals_That_End_A_Process();
  // The child's test itself: the signals that surely end a process or surely
  // do not are told apart.
  for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGRTMIN, SIGRTMAX})
    ASSERT_NE(std::find(ending.begin(), ending.end(), sig), ending.end()) << Signal_Name(sig);
  for (int sig : {SIGCHLD, SIGWINCH, SIGCONT, SIGTSTP, SIGURG})
    ASSERT_EQ(std::find(ending.begin(), ending.end(), sig), ending.end()) << Signal_Name(sig);

  std::string missing, extra;
  for (int sig = 1; sig <= SIGRTMAX; ++sig) {
    const bool ends = std::find(ending.begin(), ending.end(), sig) != ending.end();
    const bool in_table = Console::Ending_Row_Of(sig) != nullptr;
    if (ends && !in_table) missing += " " + Signal_Name(sig);
    if (!ends && in_table) extra += " " + Signal_Name(sig);
  }
  EXPECT_EQ(missing, "") << "ending signals the table misses";
  EXPECT_EQ(extra, "") << "signals in the table that do not end a process";
  // Each row holds a signal of its own.
  for (const Console::EndingRow& row : Console::Ending_Table()) {
    if (row.Signal == Console::RealTimeSignals) continue;
    EXPECT_EQ(Console::Ending_Row_Of(row.Signal), &row) << row.Name;
  }
}

// What each guard holds back while it lives, and the mask it found comes back
// after it, a signal held before it included; an inner guard leaves the outer
// one's in force.
TEST(EndingSignals, SignalsHeldHoldsItsSignalsAndPutsTheMaskBack) {
  const auto blocked = [](int sig) {
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
  };
  sigset_t before, usr2;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigprocmask(SIG_BLOCK, &usr2, &before);
  struct Case {
    Console::Held which;
    std::vector<int> held, not_held;
  };
  const Case cases[] = {
      {Console::Held::All, {SIGTERM, SIGINT, SIGPIPE, SIGXFSZ, SIGCHLD, SIGWINCH, SIGRTMIN}, {}},
      {Console::Held::Ending,
       {SIGTERM, SIGHUP, SIGINT, SIGPIPE, SIGSEGV, SIGRTMIN, SIGRTMAX},
       {SIGXFSZ, SIGCHLD, SIGWINCH, SIGCONT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which == Console::Held::All ? "All" : "Ending");
    {
      Console::SignalsHeld held(c.which);
      for (int sig : c.held) EXPECT_TRUE(blocked(sig)) << Signal_Name(sig);
      for (int sig : c.not_held) EXPECT_FALSE(blocked(sig)) << Signal_Name(sig);
      EXPECT_TRUE(blocked(SIGUSR2));
      { Console::SignalsHeld inner(Console::Held::Ending); }
      for (int sig : c.held) EXPECT_TRUE(blocked(sig)) << Signal_Name(sig);
    }
    for (int sig : {SIGTERM, SIGINT, SIGXFSZ, SIGCHLD, SIGRTMIN})
      EXPECT_FALSE(blocked(sig)) << Signal_Name(sig);
    EXPECT_TRUE(blocked(SIGUSR2)) << "held before, and still";
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
