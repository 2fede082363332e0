/*
 * Tests two ways of writing a buffer out in full, one against a scripted write call and one over a
 * real pipe. Scripted_Write reads its steps from the global script and leaves the stored bytes and
 * the call count there, as its signature has no room for them. Each case must therefore reset
 * script before it calls Write_Whole.
 */
#include "console/io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

namespace {

// A write call that follows a script: each step takes at most `take` bytes,
// or fails with `error` when `take` is -1; past the script it takes all.
struct WriteStep {
  ssize_t take;
  int error;
};
struct WriteScript {
  std::vector<WriteStep> steps;
  size_t at = 0;
  int calls = 0;
  std::string stored;
};
WriteScript script;

ssize_t Scripted_Write(int, const void* data, size_t n) {
  ++script.calls;
  // The partial case scripts 3, 1 and 5 bytes, which makes 9 of 10; the fourth call is past the
  // script and takes the last byte.
  const WriteStep step = script.at < script.steps.size() ? script.steps[script.at++]
                                                         : WriteStep{static_cast<ssize_t>(n), 0};
  if (step.take < 0) {
    errno = step.error;
    return -1;
  }
  // A step may allow more than is left to write; the minimum keeps append inside data.
  const size_t took = std::min(n, static_cast<size_t>(step.take));
  script.stored.append(static_cast<const char*>(data), took);
  return static_cast<ssize_t>(took);
}

TEST(WriteWhole, GoesOnUntilAllIsStoredOrAWriteFails) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<WriteStep> steps;
    int error;      // what Write_Whole returns
    size_t stored;  // the bytes of `text` stored, in order
    int calls;
  };
  const std::string text = "0123456789";
  const Case cases[] = {
      {"one write takes all", text, {}, 0, 10, 1},
      {"nothing to write: no call", "", {}, 0, 0, 0},
      {"partial writes go on with the rest", text, {{3, 0}, {1, 0}, {5, 0}}, 0, 10, 4},
      {"a signal's EINTR is written again", text, {{2, 0}, {-1, EINTR}, {-1, EINTR}}, 0, 10, 4},
      {"a failure gives its error number", text, {{4, 0}, {-1, EFBIG}}, EFBIG, 4, 2},
      {"a failure without an error number is EIO", text, {{-1, 0}}, EIO, 0, 1},
      {"a write that stores nothing is a full disk", text, {{3, 0}, {0, 0}}, ENOSPC, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script = WriteScript{};
    script.steps = c.steps;
    EXPECT_EQ(Console::Write_Whole(7, c.text.data(), c.text.size(), Scripted_Write), c.error);
    EXPECT_EQ(script.stored, c.text.substr(0, c.stored));
    EXPECT_EQ(script.calls, c.calls);
  }
}

TEST(WriteAll, AllBytesArriveAndAFailureTellsWhy) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // One thread writes first and reads afterwards, so the text has to fit in the pipe's buffer or
  // the write would block for good.
  const std::string text(3000, 'x');
  EXPECT_TRUE(Console::Write_All(p[1], text.data(), text.size()));
  // The spare byte lets a surplus byte arrive and spoil the comparison below.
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
  // By default SIGPIPE would end the test process before the write could return EPIPE.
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
