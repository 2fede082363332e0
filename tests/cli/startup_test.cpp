// Start-up, the banner, the missing-file ending and shutdown.
#include <cerrno>
#include <cstring>

#include "app_fixture.h"

namespace AppTest {
namespace {

using Startup = Scenario;

// No key is queued, so the program stops at its first wait for input with the whole start-up
// screen in place. The checks then read that screen cell by cell.
TEST_F(Startup, ScreenMapAndRecordOne) {
  Run_Until_Idle();
  struct Text_At {
    int col, row;
    const char* text;
    uint8_t attr;
  };
  const Text_At texts[] = {
      {21, 1, "Edit Quilvermarch v1.00 by Zendrakovish", 0x0C},
      {7, 25, "F1:Save  PgUp:Up  PgDn:Down  F2:Find  F3:FndNxt  F4:Write  F10:Quit", 0x0C},
      {2, 3, "Record #", 0x0F},
      {2, 5, "Name1:", 0x0F},
      {2, 6, "Name2:", 0x0F},
      {40, 6, "Search String:", 0x0F},
      {2, 7, "Price:", 0x0F},
      {2, 8, "Prob :", 0x0F},
      {22, 8, "?    :", 0x0F},
      {2, 10, "Description :", 0x0F},
      {7, 21, Editor::CreditText, 0x0A},
  };
  for (const Text_At& t : texts) {
    const int len = static_cast<int>(std::strlen(t.text));
    // Columns count from 1 and both ends are included, hence the - 1: "Record #" at column 2 has 8
    // characters and fills columns 2 to 9.
    EXPECT_EQ(Console::Headless::Row_Text(t.row, t.col, t.col + len - 1), t.text) << t.text;
    for (int c = t.col; c < t.col + len; ++c)
      EXPECT_EQ(Console::Headless::Attr_At(c, t.row), t.attr) << t.text << " column " << c;
  }
  // The frame in blue on black, over which the two lines stand.
  EXPECT_EQ(Console::Headless::Char_At(1, 1), 218);
  // Cell (80, 25) is the corner opposite (1, 1). 218, 217, 179 and 196 are the code page 437 line
  // characters for the two corners, the side and the top.
  EXPECT_EQ(Console::Headless::Char_At(80, 25), 217);
  EXPECT_EQ(Console::Headless::Char_At(1, 13), 179);
  EXPECT_EQ(Console::Headless::Attr_At(1, 13), 0x01);
  // Column 20 is the last frame cell before the title, which starts at column 21.
  EXPECT_EQ(Console::Headless::Char_At(20, 1), 196);
  // The banner inside the frame: EDIT in bright blue blocks on a blue line,
  // the title in bright red on red line segments, the green lines below.
  EXPECT_EQ(Console::Headless::Row_Text(14, 2, 79), std::string(78, ' '));
  EXPECT_EQ(Console::Headless::Char_At(2, 15), 196);
  EXPECT_EQ(Console::Headless::Attr_At(2, 15), 0x01);
  EXPECT_EQ(Console::Headless::Char_At(3, 15), 219);
  EXPECT_EQ(Console::Headless::Attr_At(3, 15), 0x09);
  EXPECT_EQ(Console::Headless::Char_At(29, 16), 196);
  EXPECT_EQ(Console::Headless::Attr_At(29, 16), 0x04);
  EXPECT_EQ(Console::Headless::Char_At(30, 16), 220);
  EXPECT_EQ(Console::Headless::Attr_At(30, 16), 0x0C);
  // Columns 29 to 79 are 51 cells, counting both ends; 2 to 79 in the other rows are the 78 cells
  // between the frame's sides.
  EXPECT_EQ(Console::Headless::Row_Text(15, 29, 79), std::string(51, static_cast<char>(196)));
  EXPECT_EQ(Console::Headless::Row_Text(22, 2, 79), std::string(78, static_cast<char>(196)));
  EXPECT_EQ(Console::Headless::Attr_At(79, 22), 0x02);
  EXPECT_EQ(Console::Headless::Row_Text(20, 2, 79), std::string(78, ' '));
  // Record 1 in the form, the cursor after its number.
  EXPECT_EQ(Shown_Record(), "1");
  EXPECT_EQ(Shown_Name1(), "DAGGER");
  EXPECT_EQ(Shown_Extra(), "65");
  // The label ends at column 9 and the one-digit number stands at 10, which leaves the cursor at
  // 11.
  EXPECT_EQ(Console::Where_X(), 11);
  EXPECT_EQ(Console::Where_Y(), 3);
}

// The banner as bytes: nine lines, each ended by CR LF, none wider than 79
// cells, only the sequences and characters the layout allows.
TEST_F(Startup, BannerBytesWhenStandardOutputIsRedirected) {
  Console::Headless::Set_Stdout_Is_Screen(false);
  // The key is queued before the run; without it the program would have nothing to end it once the
  // banner is out.
  Press(K::F10);
  EXPECT_EQ(Run().Code, 0);
  const std::string out = Console::Headless::Stdout_Capture();
  // The sequences are listed without their escape byte, because the loop below matches byte 27
  // first and compares from the byte after it.
  const char* allowed[] = {"[40m",   "[39m", "[1C",  "[0;34m", "[0;31m",
                           "[0;32m", "[34m", "[31m", "[32m",   "[1m"};
  int lines = 0;
  size_t i = 0;
  while (i < out.size()) {
    size_t end = out.find("\r\n", i);
    ASSERT_NE(end, std::string::npos) << "unterminated line " << lines + 1;
    int cells = 0;
    for (size_t j = i; j < end; ++j) {
      const auto ch = static_cast<uint8_t>(out[j]);
      if (ch == 27) {
        bool known = false;
        for (const char* seq : allowed)
          if (out.compare(j + 1, std::strlen(seq), seq) == 0) {
            known = true;
            // This sequence moves the cursor right by one cell without printing, so it counts
            // towards the line's width; the colour sequences take no cell.
            if (std::strcmp(seq, "[1C") == 0) ++cells;
            // This leaves j on the sequence's last byte, and the loop's ++j then steps past it.
            // With the escape at 10, "[1C" gives 13, and reading goes on at 14.
            j += std::strlen(seq);
            break;
          }
        // An unknown sequence has no known length, so the cells after it could not be counted; the
        // test stops here.
        ASSERT_TRUE(known) << "line " << lines + 1 << ": unknown sequence at " << j - i;
        continue;
      }
      // lines counts from 0, so only the eighth line may hold any printable ASCII character.
      EXPECT_TRUE(ch == ' ' || ch == 196 || ch == 219 || ch == 220 || ch == 200 || ch == '/' ||
                  ch == '\\' || (lines == 7 && ch >= 32 && ch < 127))
          << "line " << lines + 1 << " byte " << int(ch);
      ++cells;
    }
    // The first and seventh lines may hold sequences but no cells.
    EXPECT_EQ(cells, (lines == 0 || lines == 6) ? 0 : 79) << "line " << lines + 1;
    ++lines;
    i = end + 2;
  }
  EXPECT_EQ(lines, 9);
  // Seven bytes: the escape, the four of "[40m", then CR and LF.
  EXPECT_EQ(out.substr(0, 7), "\x1b[40m\r\n");
}

TEST_F(Startup, FinishAtOnceLeavesTheFileAndAnEmptyScreen) {
  Press(K::F10);
  const Console::Headless::Halted h = Run();
  EXPECT_EQ(h.Code, 0);
  EXPECT_EQ(h.Report, "");
  EXPECT_EQ(Data(), original);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(Console::Headless::Row_Text(row), std::string(80, ' ')) << row;
    EXPECT_EQ(Console::Headless::Attr_At(40, row), 0x07) << row;
  }
  // On a terminal: blank in the terminal's own colours.
  EXPECT_TRUE(Console::Headless::Last_Frame_Ending_Clear());
  // -1 is no valid descriptor: the data file must not still be open after the end.
  EXPECT_EQ(Records::RecordFile.DataFile, -1);
}

TEST_F(Startup, MissingFileShowsTwoMessagesAndWaitsForOneKey) {
  Run_Until_Idle("nothere.dat");
  EXPECT_EQ(Console::Headless::Row_Text(5, 3, 78),
            "ERROR: This program needs the Ostrakmoor v1.03d data file called DALVEX.DAT.");
  EXPECT_EQ(Console::Headless::Row_Text(10, 3, 63),
            "              Press any key to continue or any other to exit.");
  // Written through standard output, in its green.
  EXPECT_EQ(Console::Headless::Attr_At(3, 5), 0x02);
}

TEST_F(Startup, MissingFileEndingForEveryKindOfKey) {
  struct Case {
    const char* what;
    Screen::KeyCode key;
    bool refuse_open;  // the file is there but cannot be opened for writing
  };
  const Case cases[] = {
      {"plain key", 'x', false}, {"extended key", K::F1, false}, {"not writable", K::Enter, true}};
  for (const Case& c : cases) {
    // The fixture prepares only one run per test, so each further run needs the program's state
    // reset and the console started again before its key is queued.
    Cli::Reset_State();
    Console::Headless::Start();
    if (c.refuse_open)
      Records::Seam.Files.Open = [](const char*, int, mode_t) {
        // The replacement fails as the system call does, with -1 and errno set; the note is
        // checked below for this error's text.
        errno = EACCES;
        return -1;
      };
    Press(c.key);
    const Console::Headless::Halted h = Run(c.refuse_open ? "dalvex.dat" : "nothere.dat");
    EXPECT_EQ(h.Code, 1) << c.what;
    // The reason goes into the note, with the file's name, while the report stays empty: this
    // ending is not a runtime error.
    EXPECT_EQ(h.Report, "") << c.what;
    EXPECT_NE(h.Note.find(c.refuse_open ? "\"dalvex.dat\"" : "\"nothere.dat\""), std::string::npos)
        << c.what << ": " << h.Note;
    EXPECT_NE(h.Note.find(std::strerror(c.refuse_open ? EACCES : ENOENT)), std::string::npos)
        << c.what << ": " << h.Note;
    // The clear-screen in the colour set last: blue on black.
    EXPECT_EQ(Console::Headless::Row_Text(5), std::string(80, ' ')) << c.what;
    EXPECT_EQ(Console::Headless::Attr_At(1, 1), 0x01) << c.what;
    EXPECT_TRUE(Console::Headless::Last_Frame_Ending_Clear()) << c.what;
  }
  EXPECT_EQ(Data(), original);
}

// A record takes 195 bytes and record 0 comes first, so record 1 fills bytes 195 to 389. With 390
// bytes it is complete, and PgUp then asks for record 2, which would start at byte 390.
TEST_F(Startup, FileSizesAroundRecordOne) {
  // 390 bytes hold record 1: the editor starts; the next record is missing.
  Use_File(Bytes(original.begin(), original.begin() + 390));
  Press(K::PgUp);
  Console::Headless::Halted h = Run();
  EXPECT_EQ(h.Code, 100);
  EXPECT_EQ(h.Report, "Runtime error 100 at LoadRecord/read.\r\n");
  // Use_File also makes its bytes the new original, so this compares with the shortened file, not
  // the full one.
  EXPECT_EQ(Data(), original);
  EXPECT_FALSE(Console::Headless::Last_Frame_Ending_Clear()) << "a failure's screen is not cleared";
  // 389 bytes do not.
  Cli::Reset_State();
  Console::Headless::Start();
  // One byte less cuts off the end of record 1. No key is queued, as the run must fail while
  // loading it.
  Use_File(Bytes(original.begin(), original.begin() + 389));
  h = Run();
  EXPECT_EQ(h.Code, 100);
  EXPECT_EQ(Data(), original);
}

TEST_F(Startup, FailedStandardOutputWrite) {
  Console::Headless::Set_Stdout_Is_Screen(false);
  // The failure is set before the run because the banner is written during start-up; the run ends
  // there and needs no key.
  Console::Headless::Fail_Stdout(EIO);
  const Console::Headless::Halted h = Run();
  // The exit code is the errno value itself, and the report shows the same number padded to three
  // digits: EIO is 5, hence 005.
  EXPECT_EQ(h.Code, EIO);
  EXPECT_EQ(h.Report, "Runtime error 005 at WriteBanner/write.\r\n");
}

}  // namespace
}  // namespace AppTest
