/*
 * Sends a block through a pipe with Console::Write_All and reads it back, then makes the call fail
 * on a closed reader and on a bad descriptor to check that errno keeps the cause.
 */
#include "console/io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

TEST(WriteAll, AllBytesArriveAndAFailureTellsWhy) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The text fits in the pipe's buffer, so the write can return before the reading below begins.
  const std::string text(3000, 'x');
  EXPECT_TRUE(Console::Write_All(p[1], text.data(), text.size()));
  std::string got(text.size() + 1, '\0');
  size_t have = 0;
  while (have < text.size()) {
    ssize_t n = read(p[0], got.data() + have, got.size() - have);
    ASSERT_GT(n, 0);
    have += static_cast<size_t>(n);
  }
  EXPECT_EQ(got.substr(0, have), text);

  // A reader that went away: the write fails with EPIPE (SIGPIPE ignored here).
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &before);
  close(p[0]);
  errno = 0;
  EXPECT_FALSE(Console::Write_All(p[1], "y", 1));
  EXPECT_EQ(errno, EPIPE);
  sigaction(SIGPIPE, &before, nullptr);
  close(p[1]);

  errno = 0;
  EXPECT_FALSE(Console::Write_All(-1, "y", 1));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
