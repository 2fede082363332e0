// The table of ending signals against the system itself: it holds every
// signal whose default action ends a process, found by sending each one to
// a child, and no other.
#include "console/endings.h"

#include <gtest/gtest.h>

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
  for (const Console::Ending_Row& row : Console::Ending_Table()) {
    if (row.signal == Console::RealTimeSignals) continue;
    EXPECT_EQ(Console::Ending_Row_Of(row.signal), &row) << row.name;
  }
}

}  // namespace
