// The emulator the end-to-end tests read the screen from: the program's
// output comes in the pieces the terminal hands over, cut anywhere.
#include <gtest/gtest.h>

#include <string>

#include "pty/driver.h"

namespace {

// A character cut in two by a read is drawn as the one character it is, at
// every cut: two, three and four bytes, and a cut inside an escape sequence.
TEST(Emulator, OutputCutAnywhereDrawsTheSameScreen) {
  const std::string out =
      "a\xc2\xb7"
      "b\xe2\x94\x82"
      "c\xf0\x9f\x98\x80"
      "d\x1b[2;3He";
  Pty_Driver::Emulator whole;
  Pty_Driver::Open(whole, 3, 10);
  Pty_Driver::Feed(whole, out.data(), out.size());
  const std::string row1 = Pty_Driver::Row_Text(whole, 1);
  const std::string row2 = Pty_Driver::Row_Text(whole, 2);
  ASSERT_EQ(row1,
            "a\xc2\xb7"
            "b\xe2\x94\x82"
            "c\xf0\x9f\x98\x80"
            "d  ");
  ASSERT_EQ(row2, "  e       ");
  for (size_t cut = 1; cut < out.size(); ++cut) {
    SCOPED_TRACE("cut after byte " + std::to_string(cut));
    Pty_Driver::Emulator e;
    Pty_Driver::Open(e, 3, 10);
    Pty_Driver::Feed(e, out.data(), cut);
    Pty_Driver::Feed(e, out.data() + cut, out.size() - cut);
    EXPECT_EQ(Pty_Driver::Row_Text(e, 1), row1);
    EXPECT_EQ(Pty_Driver::Row_Text(e, 2), row2);
    Pty_Driver::Close(e);
  }
  Pty_Driver::Close(whole);
}

}  // namespace
