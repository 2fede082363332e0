// The editor as a user meets it: the built program in a pseudo-terminal on a
// generated data file, which is compared byte for byte after each scenario.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vterm.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"
#include "e2e/harness.h"
#include "tools/sample_data.h"

namespace {

using E2e::Cells;
using E2e::Read_File;
using E2e::Start_Editor;
using E2e::Write_File;
using namespace E2e::Keys;

using Bytes = std::vector<uint8_t>;

TEST(AppEditor, StartUpScreenAndQuitAtOnce) {
  E2e::TempDir dir;
  const Bytes original = SampleData::Build({});
  Write_File(dir.File("dalvex.dat"), original);
  E2e::Session s;
  ASSERT_TRUE(Start_Editor(s, dir));
  // Name1 of record 1 starts at column 8 of row 5. The checks below read the screen once, without
  // waiting, so the record has to be in the form before they start.
  ASSERT_TRUE(s.Wait_Until([&] { return Cells(s, 8, 5, 6) == "DAGGER"; })) << s.Screen_Text();
  struct Text_At {
    int col, row;
    const char* text;
    // The foreground as a DOS colour number from 0 to 15. DOS and ANSI number red and blue the
    // other way round: light red is 12 here and 9 in ANSI, so a cell's colour goes through
    // Ansi_To_Dos before it is compared.
    int fg;
  };
  const Text_At texts[] = {
      {21, 1, "Edit Quilvermarch v1.00 by Zendrakovish", 12},
      {7, 25, "F1:Save  PgUp:Up  PgDn:Down  F2:Find  F3:FndNxt  F4:Write  F10:Quit", 12},
      {2, 3, "Record #", 15},
      {40, 6, "Search String:", 15},
      {2, 10, "Description :", 15},
  };
  for (const Text_At& t : texts) {
    // The length in bytes is also the number of cells because these texts are plain ASCII. A text
    // with box characters, three bytes each in UTF-8, would need its characters counted instead.
    const int len = static_cast<int>(std::strlen(t.text));
    EXPECT_EQ(Cells(s, t.col, t.row, len), t.text);
    EXPECT_EQ(E2e::Ansi_To_Dos(s.Cell_At(t.col, t.row).fg), t.fg) << t.text;
  }
  EXPECT_EQ(s.Cell_At(1, 1).text, "\u250C");
  EXPECT_EQ(s.Cell_At(2, 22).text, "\u2500");  // the banner's last line
  EXPECT_EQ(s.Cell_At(3, 15).text, "\u2588");  // the E of EDIT
  EXPECT_EQ(E2e::Ansi_To_Dos(s.Cell_At(3, 15).fg), 9);
  EXPECT_TRUE(E2e::Quit_Clean(s));
  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
}

// The start-up screen on the sample file, cell by cell: the frame, title, help
// line and labels of the screen map, the banner inside the frame on rows 14 to
// 22, and record 1 in the form. Colours as DOS numbers, one hex digit a cell.
TEST(AppEditor, StartUpScreenMatchesTheScreenMapCellByCell) {
  // Entry r - 1 is screen row r, and each string covers the row's 80 cells, though its byte length
  // is larger where box characters stand. The middle dots are the unfilled cells of a field:
  // DAGGER and nine dots make up the 15 cells of Name1.
  const char* const text[25] = {
      "┌───────────────────Edit Quilvermarch v1.00 by Zendrakovish────────────────────┐",
      "│                                                                              │",
      "│Record #1·····                                                                │",
      "│                                                                              │",
      "│Name1:DAGGER·········                                                         │",
      "│Name2:KNIFE··········                 Search String: ···············          │",
      "│Price:-298··                                                                  │",
      "│Prob :8·····        ?    :65····                                              │",
      "│                                                                              │",
      "│Description :                                                                 │",
      "│Carried out of the sunken abbey, light in the hand.···························│",
      "│Found in the Ostrakmoor catacombs, heavy but true.····························│",
      "│                                                                              │",
      "│                                                                              │",
      "│─█████──████───███──█████─────────────────────────────────────────────────────│",
      "│─█──────█───█───█─────█─────▄▄▄  ▄ ▄ ▄ ▄   ▄ ▄ ▄▄▄ ▄▄▄ ▄▄▄▄▄ ▄▄▄ ▄▄▄ ▄▄▄ ▄ ▄──│",
      "│─████───█───█───█─────█─────█ █  █ █ █ █   █ █ █▄  █▄█ █ █ █ █▄█ █▄█ █   █▄█──│",
      "│─█──────█───█───█─────█─────█▄█\\ █▄█ █ █▄▄ \\▄/ █▄▄ █ \\ █ █ █ █ █ █ \\ █▄▄ █ █──│",
      "│─█████──████───███────█───────────────────────────────────────────────────────│",
      "│                                                                              │",
      "│─────Quilvermarch item editor by Zendrakovish - (c) Harrowmere Softworks──────│",
      "│──────────────────────────────────────────────────────────────────────────────│",
      "│                                                                              │",
      "│                                                                              │",
      "└─────F1:Save  PgUp:Up  PgDn:Down  F2:Find  F3:FndNxt  F4:Write  F10:Quit──────┘",
  };
  // Digit c - 1 of a row is the colour of column c. In row 15 the third digit is 9, the light blue
  // of the first banner letter, while the frame's cell before it in column 1 is 1, blue.
  const char* const fg[25] = {
      "11111111111111111111CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC111111111111111111111",
      "17777777777777777777777777777777777777777777777777777777777777777777777777777771",
      "1FFFFFFFFFFFFFF77777777777777777777777777777777777777777777777777777777777777771",
      "17777777777777777777777777777777777777777777777777777777777777777777777777777771",
      "1FFFFFF1111111111111117777777777777777777777777777777777777777777777777777777771",
      "1FFFFFF11111111111111177777777777777777FFFFFFFFFFFFFFF11111111111111177777777771",
      "1FFFFFF1111117777777777777777777777777777777777777777777777777777777777777777771",
      "1FFFFFF11111177777777F7777F11111177777777777777777777777777777777777777777777771",
      "17777777777777777777777777777777777777777777777777777777777777777777777777777771",
      "1FFFFFFFFFFFFF777777777777777777777777777777777777777777777777777777777777777771",
      "11111111111111111111111111111111111111111111111111111111111111111111111111111111",
      "11111111111111111111111111111111111111111111111111111111111111111111111111111111",
      "17777777777777777777777777777777777777777777777777777777777777777777777777777771",
      "17777777777777777777777777777777777777777777777777777777777777777777777777777771",
      "11999991199991119991199999114444444444444444444444444444444444444444444444444441",
      "11911111191119111911111911114CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC441",
      "11999911191119111911111911114CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC441",
      "11911111191119111911111911114CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC441",
      "11999991199991119991111911114444444444444444444444444444444444444444444444444441",
      "17777777777777777777777777777777777777777777777777777777777777777777777777777771",
      "122222AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA2222221",
      "12222222222222222222222222222222222222222222222222222222222222222222222222222221",
      "17777777777777777777777777777777777777777777777777777777777777777777777777777771",
      "17777777777777777777777777777777777777777777777777777777777777777777777777777771",
      "111111CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC1111111",
  };
  // Read together with the foregrounds, this map shows which field is active. Record #, where the
  // cursor starts, is F on 1 in columns 10 to 15, white on blue; the other fields, such as Name1
  // in columns 8 to 22, are 1 on 7, blue on grey. The labels and the frame stay on black.
  const char* const bg[25] = {
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000011111100000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000007777777777777770000000000000000000000000000000000000000000000000000000000",
      "00000007777777777777770000000000000000000000000000000077777777777777700000000000",
      "00000007777770000000000000000000000000000000000000000000000000000000000000000000",
      "00000007777770000000000000077777700000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "07777777777777777777777777777777777777777777777777777777777777777777777777777770",
      "07777777777777777777777777777777777777777777777777777777777777777777777777777770",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
      "00000000000000000000000000000000000000000000000000000000000000000000000000000000",
  };
  E2e::TempDir dir;
  Write_File(dir.File("dalvex.dat"), SampleData::Build({}));
  E2e::Session s;
  ASSERT_TRUE(Start_Editor(s, dir));
  // Both the help line on the bottom row and the record's name are awaited, since the loop below
  // reads each cell only once and a half-drawn screen would fail it.
  ASSERT_TRUE(s.Wait_Until([&] { return s.Row_Text(25) == text[24]; })) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Until([&] { return Cells(s, 8, 5, 6) == "DAGGER"; })) << s.Screen_Text();
  const char* const hex = "0123456789ABCDEF";
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(s.Row_Text(r), text[r - 1]) << "row " << r;
    // The colours of a row are gathered into strings, so a mismatch shows the whole row beside the
    // expected one instead of up to 80 separate failures.
    std::string f, b;
    for (int c = 1; c <= 80; ++c) {
      const E2e::Cell cell = s.Cell_At(c, r);
      // The mask keeps the index within the 16 digits of hex, whatever number the conversion
      // returns.
      f += hex[E2e::Ansi_To_Dos(cell.fg) & 15];
      b += hex[E2e::Ansi_To_Dos(cell.bg) & 15];
    }
    EXPECT_EQ(f, fg[r - 1]) << "foregrounds of row " << r;
    EXPECT_EQ(b, bg[r - 1]) << "backgrounds of row " << r;
  }
  s.Send(F10);
  EXPECT_EQ(s.Wait_Exit().Shell_Status(), 0);
}

// A left click in the pointer's centre cell acts as Tab; where the mouse is
// turned off the editor switches no mouse mode on and a report that comes
// anyway does nothing. The Tab after the click shows when it was read.
TEST(AppEditor, TheMouseTurnedOffByOptionOrEnvironment) {
  E2e::TempDir dir;
  Write_File(dir.File("dalvex.dat"), SampleData::Build({}));
  // The settings can share one data file because the loop body types no text and stores nothing:
  // it only moves between the fields and quits.
  for (const E2e::Mouse_Setting& c : E2e::Mouse_Settings()) {
    SCOPED_TRACE(c.name);
    E2e::Session s;
    ASSERT_TRUE(Start_Editor(s, dir, {.args = c.args, .env = c.env}));
    // Mode 1003 asks a terminal to report all pointer movement and mode 1006 selects the report
    // format that is sent below. Both have to be on together when the mouse is in use, and neither
    // when it is turned off.
    EXPECT_EQ(s.Private_Mode(1003), c.mouse ? 1 : -1);
    EXPECT_EQ(s.Private_Mode(1006), c.mouse ? 1 : -1);
    EXPECT_EQ(s.Mouse_Mode(), c.mouse ? VTERM_PROP_MOUSE_MOVE : 0);
    // The cursor in the first field, then in the next two (Tab, Tab).
    int col[3], row[3];
    s.Cursor(col[0], row[0]);
    // Each Tab is awaited before the next one is sent, so col[i] and row[i] hold the place of
    // field i and not a position passed on the way. Either coordinate may be the one that changes.
    for (int i = 1; i < 3; ++i) {
      s.Send("\t");
      ASSERT_TRUE(s.Wait_Until([&] {
        s.Cursor(col[i], row[i]);
        return col[i] != col[i - 1] || row[i] != row[i - 1];
      }));
    }
    s.Send("\x1b[Z\x1b[Z");  // Shift-Tab twice: the first field again
    // The return to field 0 must be complete before the click is sent, because the index in want
    // counts the steps from there.
    ASSERT_TRUE(s.Wait_Until([&] {
      int c0, r0;
      s.Cursor(c0, r0);
      return c0 == col[0] && r0 == row[0];
    }));
    // The report says button 0 at column 40, row 13: the capital M is the press and the small m
    // the release. With the mouse on, the click and the Tab make two steps and the cursor ends in
    // field 2; with it off, only the Tab counts and it ends in field 1.
    s.Send("\x1b[<0;40;13M\x1b[<0;40;13m\t");
    const int want = c.mouse ? 2 : 1;
    EXPECT_TRUE(s.Wait_Until([&] {
      int cn, rn;
      s.Cursor(cn, rn);
      return cn == col[want] && rn == row[want];
    })) << s.Screen_Text();
    s.Send(F10);
    ASSERT_TRUE(s.Wait_Exit().ended);
    EXPECT_EQ(s.Terminal_Left_Clean(), "");
  }
}

// Follows one edit from the form into the data file and the text listing, then makes the listing
// again in batch mode from the changed file. The expected bytes are built from the original data
// and the sample listing, not from anything the editor wrote.
TEST(AppEditor, EditStoreAndExportThroughTheTerminal) {
  E2e::TempDir dir;
  const Bytes original = SampleData::Build({});
  Write_File(dir.File("dalvex.dat"), original);
  E2e::Session s;
  ASSERT_TRUE(Start_Editor(s, dir));
  // Record 2: Name1 becomes "Xy", upper-cased when it is left; F1 stores it.
  s.Send(PgUp);
  // PgUp goes up in record number, from 1 to 2. The number at column 10 of row 3 has to change
  // before the next keys are sent, so that the edit surely goes to record 2.
  ASSERT_TRUE(s.Wait_Until([&] { return Cells(s, 10, 3, 1) == "2"; })) << s.Screen_Text();
  s.Send("\t");
  s.Send(AltD);
  s.Send("Xy\t");
  // The capitals appear only once the Tab has left the field, so this wait also shows that the
  // edit was taken before F1 is sent.
  ASSERT_TRUE(s.Wait_Until([&] { return Cells(s, 8, 5, 2) == "XY"; })) << s.Screen_Text();
  Bytes want = original;
  // Records are 195 bytes long and record n starts at n * 195, so record 2 starts at byte 390. A
  // name is a length byte followed by its letters. Only the length and two letters are changed
  // here: the rest of the old name is expected to stay in the file behind the new length.
  uint8_t* r2 = want.data() + 2 * 195;
  r2[0] = 2;
  r2[1] = 'X';
  r2[2] = 'Y';
  const std::string listing_wanted =
      Test_Files::With_Listing_Line(Test_Files::Sample_Listing(), 2, "Name1 : ", "XY");
  // The store comes before the listing, because both the data file and the listing are expected to
  // hold the new name.
  s.Send(F1);
  s.Send(F4);
  // Only the size is awaited, as the listing may still be growing when it is read. The content is
  // compared after the editor has ended, so a wrong byte shows up as a difference and not as a
  // wait that runs out.
  ASSERT_TRUE(s.Wait_Until(
      [&] { return Read_File(dir.File("dalvex.txt")).size() == listing_wanted.size(); }));
  EXPECT_TRUE(E2e::Quit_Clean(s));

  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), want);
  const Bytes listing = Read_File(dir.File("dalvex.txt"));
  EXPECT_EQ(std::string(listing.begin(), listing.end()), listing_wanted);

  // The batch listing, with no terminal at all, is the same file.
  std::remove(dir.File("dalvex.txt").c_str());
  // The listing made by F4 has just been removed, so the file compared at the end can only come
  // from this run. It reads the data file with the edit in it and must therefore give XY for
  // record 2 as well.
  E2e::Session batch;
  E2e::RunOptions o;
  o.program = "quilvermarch";
  o.args = {"--export", "dalvex.dat"};
  o.cwd = dir.Path();
  o.no_terminal = true;
  ASSERT_TRUE(batch.Start(o)) << batch.Error();
  const E2e::ExitStatus bst = batch.Wait_Exit();
  EXPECT_EQ(bst.Shell_Status(), 0) << batch.Errors();
  EXPECT_EQ(batch.Output(), "");
  EXPECT_EQ(Read_File(dir.File("dalvex.txt")), listing);
}

TEST(AppEditor, RuntimeErrorReportIsReadableAfterTheEnd) {
  E2e::TempDir dir;
  // 390 bytes are two blocks of 195: the one before record 1, and record 1 itself. The editor can
  // start, but record 2 would begin exactly at the end of the file, so PgUp makes the read fail.
  const Bytes original = SampleData::Build({.bytes = 390});
  Write_File(dir.File("dalvex.dat"), original);
  E2e::Session s;
  ASSERT_TRUE(Start_Editor(s, dir));
  s.Send(PgUp);
  // No key follows PgUp: the editor has to end by itself, with the number of the runtime error as
  // its exit status.
  const E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);
  EXPECT_EQ(st.Shell_Status(), 100);
  // The screen is read after the exit, so the report has to outlast whatever the editor does to
  // give the terminal back.
  EXPECT_TRUE(s.Screen_Contains("Runtime error 100 at LoadRecord/read.")) << s.Screen_Text();
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
}

// The data file named on the command line is not there. The message shows DALVEX.DAT whatever name
// was given, so nothere.dat is looked for separately, on the screen left after the exit.
TEST(AppEditor, MissingFileEndsAfterOneKey) {
  E2e::TempDir dir;
  E2e::Session s;
  E2e::RunOptions o;
  o.program = "quilvermarch";
  o.args = {"nothere.dat"};
  o.cwd = dir.Path();
  ASSERT_TRUE(s.Start(o)) << s.Error();
  ASSERT_TRUE(s.Wait_For_Text("called DALVEX.DAT.")) << s.Screen_Text();
  // Until the terminal is in raw mode its driver collects input by lines, and a key sent too early
  // could be held back or thrown away.
  ASSERT_TRUE(s.Wait_Raw());
  // The text awaited above is only part of the message; once the output has gone quiet, the prompt
  // can be checked without a wait of its own.
  ASSERT_TRUE(s.Wait_Idle()) << s.Screen_Text();
  EXPECT_TRUE(s.Screen_Contains("Press any key to continue or any other to exit."));
  // F1 arrives as a sequence of several bytes, and the whole of it has to count as the one key
  // that ends the program.
  s.Send(F1);
  const E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);
  EXPECT_EQ(st.Shell_Status(), 1);
  EXPECT_TRUE(s.Screen_Contains("nothere.dat")) << s.Screen_Text();
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
}

TEST(AppEditor, RedirectedStandardOutputGetsTheBannerWhileTheScreenShows) {
  E2e::TempDir dir;
  const Bytes original = SampleData::Build({.bytes = 390});  // record 1 only: it still starts
  Write_File(dir.File("dalvex.dat"), original);
  E2e::Session s;
  ASSERT_TRUE(Start_Editor(s, dir, {.stdout_file = dir.File("out.txt")}));
  ASSERT_TRUE(s.Wait_Until([&] { return Cells(s, 8, 5, 6) == "DAGGER"; })) << s.Screen_Text();
  // The toolkit's drawing is on the terminal; the banner rows inside the frame stay blank.
  EXPECT_EQ(s.Cell_At(1, 1).text, "\u250C");
  // With standard output on the terminal, these ten cells of row 15 hold the top of the first
  // banner letters. Here they have to be spaces, which proves that the banner went elsewhere.
  EXPECT_EQ(Cells(s, 2, 15, 10), std::string(10, ' '));
  EXPECT_TRUE(E2e::Quit_Clean(s));
  // The file received the banner's nine lines, escape sequences and all.
  const std::string out = s.Output();
  // A search backwards from position 0 can match only at the very start, so this tests a prefix:
  // the banner opens with a black background and a line end.
  EXPECT_EQ(out.rfind("\x1b[40m\r\n", 0), 0u) << out.substr(0, 40);
  size_t lines = 0;
  // Counts the line ends, stepping over both bytes of each pair. The first line, which holds only
  // the colour, counts too, which gives nine lines for the rows 14 to 22 that the banner takes on
  // the screen.
  for (size_t i = 0; (i = out.find("\r\n", i)) != std::string::npos; i += 2) ++lines;
  EXPECT_EQ(lines, 9u);
  // This sequence selects green, the colour 2 that the last banner rows have in the colour map
  // above.
  EXPECT_NE(out.find("\x1b[0;32m"), std::string::npos);
  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
}

TEST(AppEditor, ReadOnlyFileCountsAsMissing) {
  E2e::TempDir dir;
  const Bytes original = SampleData::Build({});
  Write_File(dir.File("dalvex.dat"), original);
  // The directory is opened to every user, so that the unprivileged editor can reach the file and
  // only the file's own mode stands in the way of writing.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.File("dalvex.dat").c_str(), 0444), 0);
  E2e::Session s;
  E2e::RunOptions o;
  o.program = "quilvermarch";
  // No file name is passed, so the editor has to look for dalvex.dat in this directory of its own
  // accord.
  o.cwd = dir.Path();
  o.as_nobody = true;  // root could open the file for writing all the same
  ASSERT_TRUE(s.Start(o)) << s.Error();
  ASSERT_TRUE(s.Wait_For_Text("called DALVEX.DAT.")) << s.Screen_Text();
  ASSERT_TRUE(s.Wait_Raw());
  s.Send("q");
  const E2e::ExitStatus st = s.Wait_Exit();
  ASSERT_TRUE(st.ended);
  EXPECT_EQ(st.Shell_Status(), 1);
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
}

// Standard output or error on the data file, as the shell opens it for
// `1<>dalvex.dat` (reading and writing, nothing emptied) or `2>>dalvex.dat`:
// the editor refuses to start, before the banner could land in the records.
TEST(AppEditor, AStandardStreamOnTheDataFileRefusesTheStart) {
  struct Case {
    const char* redirection;
    bool shown;  // the refusal on the terminal (standard error)
  };
  // With 1<> only standard output is on the data file, and the refusal can still be read on the
  // terminal. With 2>> standard error itself leads into the file, so nothing shows, and the
  // comparison at the end also proves that no message was appended to the records.
  for (const Case c : {Case{"1<>dalvex.dat", true}, Case{"2>>dalvex.dat", false}}) {
    E2e::TempDir dir;
    const Bytes original = SampleData::Build({});
    Write_File(dir.File("dalvex.dat"), original);
    E2e::Session s;
    E2e::RunOptions o;
    o.program = "/bin/sh";
    // The argument after the script becomes $0, so the program's path needs no quoting inside it.
    // Through exec the editor takes the shell's place, and the exit status seen below is its own.
    o.args = {"-c", std::string("exec \"$0\" dalvex.dat ") + c.redirection,
              E2e::Built("quilvermarch")};
    o.cwd = dir.Path();
    ASSERT_TRUE(s.Start(o)) << s.Error();
    // No key is sent: a refused start has to end without waiting for one.
    const E2e::ExitStatus st = s.Wait_Exit();
    ASSERT_TRUE(st.ended) << c.redirection << ": still running:\n" << s.Screen_Text();
    // The status is the same in both cases and so tells of the refusal even where its text cannot
    // be seen.
    EXPECT_EQ(st.Shell_Status(), 202) << c.redirection;
    EXPECT_EQ(s.Screen_Contains("standard output is the data file \"dalvex.dat\""), c.shown)
        << c.redirection << ":\n"
        << s.Screen_Text();
    EXPECT_EQ(s.Terminal_Left_Clean(), "") << c.redirection;
    EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original) << c.redirection;
  }
}

}  // namespace
