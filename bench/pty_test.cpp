// The benchmark's pseudo-terminal: sending while the program is busy writing.
#include "bench/pty.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The program reads one byte, then writes far more than the terminal holds
// before it reads the rest. Sending those bytes must take its output while
// it waits for the terminal to take the input, or neither side moves again.
TEST(BenchPty, SendingTakesTheOutputOfAProgramThatWritesBeforeItReads) {
  constexpr int Rest = 65536;
  Bench::Pty pty;
  Bench::Step start;
  std::string error;
  const std::string script =
      "stty raw -echo; echo ready; head -c 1 >/dev/null; "
      "head -c 300000 /dev/zero | tr '\\0' x; head -c " +
      std::to_string(Rest) + " >/dev/null";
  ASSERT_TRUE(pty.Start({"/bin/sh", "-c", script}, "/", start, error)) << error;
  pty.Settle(start, 50, 10000, nullptr, true);
  ASSERT_NE(start.bytes.find("ready"), std::string::npos) << start.bytes;

  const Bench::Step sent = pty.Send(std::string(1 + Rest, 'k'));
  EXPECT_FALSE(sent.bytes.empty()) << "the output that arrived meanwhile is the answer's";
  EXPECT_EQ(pty.Finish(10000), 0);
}

}  // namespace
