// The emulated console's services on the headless backend and with none.
#include "console/console.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "console/backend.h"
#include "console/headless.h"

namespace {

// The memory figure is the system's unless the headless console is told one.
TEST(ConsoleMemory, TheSystemsFigureOrTheHeadlessConsolesOwn) {
  Console::Headless::Start();
  const double system = Console::Memory_Available();
  EXPECT_GT(system, 1e6) << "a machine that runs the tests has more than a megabyte free";
  EXPECT_GT(Console::System_Memory_Available(), 1e6);
  Console::Headless::Set_Memory_Available(4096.0);
  EXPECT_EQ(Console::Memory_Available(), 4096.0);
  Console::Headless::Set_Memory_Available(0.0);
  EXPECT_EQ(Console::Memory_Available(), 0.0) << "none left is a figure too";
  Console::Headless::Start();
  EXPECT_NE(Console::Memory_Available(), 0.0) << "a fresh console gives the system's again";
}

// Without a backend there is no standard output device: the bytes are not
// dropped as if written, the write fails with its reason.
TEST(ConsoleStdout, WithoutABackendAWriteFails) {
  Console::Set_Backend(nullptr);
  int error = 0;
  EXPECT_FALSE(Console::Stdout_Write("lost?", 5, error));
  EXPECT_EQ(error, ENODEV);
  EXPECT_FALSE(Console::Stdout_Is_Console());
  Console::Headless::Start();
  Console::Headless::Set_Stdout_Is_Screen(false);
  EXPECT_TRUE(Console::Stdout_Write("kept", 4, error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Console::Headless::Stdout_Capture(), "kept");
}

}  // namespace
