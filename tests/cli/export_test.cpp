// The text listing (F4 and the batch listing) and the command line.
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "app_fixture.h"

namespace AppTest {
namespace {

using Export = Scenario;

// A file whose records also carry length bytes above their maximum and the
// control bytes as the "?" byte.
Bytes Listing_Fixture() {
  // Each length byte set here is above its field's maximum, from one too many (79 for 78) up to
  // 255, the largest a byte can hold. The text behind it is left alone, so a listing that trusted
  // the length would run on into the next field.
  Bytes file = SampleData::Build({});
  Rec(file, 3)[0] = 200;    // Name1: 15 characters are listed
  Rec(file, 5)[37] = 79;    // Des1: 78
  Rec(file, 6)[116] = 255;  // Des2: 78
  return file;
}

// Use_File also makes the fixture the new `original`, so the expected texts and the final
// comparison both refer to the altered records, not to the plain sample.
TEST_F(Export, F4ListingEqualsTheListingBuiltFromTheRawBytes) {
  Use_File(Listing_Fixture());
  // With standard output not the screen, the progress numbers can be read back from Stdout_Capture
  // further down.
  Console::Headless::Set_Stdout_Is_Screen(false);
  Press({K::F4, K::F10});
  EXPECT_EQ(Run().Code, 0);
  const std::string listing = To_String(Read_File("dalvex.txt"));
  // The sample's listing with the three long texts at their maximum: the
  // bytes behind each length byte, as many as the field holds.
  const auto bytes = [&](int n, int at, size_t count) {
    // The + 1 steps over the length byte. The explicit count keeps zero bytes in the string, where
    // a plain C string would end at the first one.
    return std::string(reinterpret_cast<const char*>(Rec(original, n) + at + 1), count);
  };
  // Des2 takes bytes 117 to 194, the last of the 195-byte record, and Des1 takes 38 to 115, right
  // up to Des2's length byte at 116. One character more in either would come from outside the
  // field. Each call works on the result of the one before, so all three lines end up in `want`.
  std::string want = With_Listing_Line(Sample_Listing(), 6, "Des2  : ", bytes(6, 116, 78));
  want = With_Listing_Line(want, 5, "Des1  : ", bytes(5, 37, 78));
  want = With_Listing_Line(want, 3, "Name1 : ", bytes(3, 0, 15));
  EXPECT_EQ(listing, want);
  // The equality above relies on the helpers that build the expected text. These literal searches
  // pin the format independently of them: CR LF line ends, a signed Price, and a control byte
  // written as it is.
  EXPECT_NE(listing.find("Rec   : 10\r\nName1 : "), std::string::npos);
  EXPECT_NE(listing.find("Price : -5\r\n"), std::string::npos);
  EXPECT_NE(listing.find("?     : \x1a\r\n"), std::string::npos);
  // The last 63 bytes are the 61 characters of the rule and its CR LF, so the listing ends with a
  // closed record and nothing follows it.
  EXPECT_EQ(listing.substr(listing.size() - 63),
            "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-\r\n");
  // Progress: every record number at (20, 3), then five blanks.
  std::string progress;
  // The numbers run together without separators because each one is written over the one before:
  // "123" up to "200" gives 9 + 180 + 303 = 492 digits, and the blanks make it 497 characters.
  for (int n = 1; n <= 200; ++n) progress += std::to_string(n);
  progress += "     ";
  const std::string& out = Console::Headless::Stdout_Capture();
  // Only the tail is compared, since the program may have written other output before the export
  // began.
  EXPECT_EQ(out.substr(out.size() - progress.size()), progress);
  EXPECT_EQ(Data(), original);
}

TEST_F(Export, SecondExportReplacesTheFirstAndTheEditsStay) {
  // An unsaved Price stays through F4, on the screen and in the record
  // buffer, and the next key does not read the record again; each F4
  // replaces what dalvex.txt held (an older, longer listing, or the F4
  // before) with the whole listing.
  struct Case {
    // `to_record` is the key that leads from the first record to `record`: PgUp goes on to 2, PgDn
    // wraps round to 200. Record 200 is also the last one an export reads, so there the export
    // ends on the very number being edited.
    const char* what;
    Screen::KeyCode to_record;
    int exports;
    int16_t record;
  };
  const Case cases[] = {
      {"record 2", K::PgUp, 1, 2},
      {"record 2, F4 twice", K::PgUp, 2, 2},
      {"record 200", K::PgDn, 1, 200},
  };
  for (const Case& c : cases) {
    Restart();
    // The old content is one repeated byte that no listing consists of, so a file overwritten in
    // place without being cut would show a tail of z.
    Write_File("dalvex.txt", Bytes(100000, 'z'));
    // Three Tabs reach Price, and the old value has to be gone before the typing, because the
    // field is later expected to show exactly 555. No key that stores the record follows, so the
    // edit exists in memory only.
    Press({c.to_record, K::Tab, K::Tab, K::Tab, K::AltD});
    Type("555");
    Press(K::Tab);
    for (int i = 0; i < c.exports; ++i) Press(K::F4);
    // End is the key after the export. If F4 had left the editor believing another record was
    // loaded, handling this key would fetch the record from the file and lose the 555.
    Press(K::End);
    // The session is left running instead of being ended with F10, so the screen and the editor's
    // state can still be looked at.
    Run_Until_Idle();
    EXPECT_EQ(Shown_Price(), "555") << c.what;
    // Both numbers have to name the edited record: the export reads through all 200, and a
    // LastLoadedRec left at its last one would no longer match CurrentRec.
    EXPECT_EQ(Editor::Editing.LastLoadedRec, c.record) << c.what;
    EXPECT_EQ(Editor::Editing.CurrentRec, c.record) << c.what;
    // Columns 20 to 24 of row 3 are where the progress numbers stood; the five blanks have to
    // cover them again.
    EXPECT_EQ(Console::Headless::Row_Text(3, 20, 24), "     ") << c.what;
    // The plain sample listing is expected, without the 555: the export takes the records from the
    // data file, not from the edit in progress.
    EXPECT_EQ(To_String(Read_File("dalvex.txt")), Sample_Listing()) << c.what;
  }
  EXPECT_EQ(Data(), original);
}

// A short text that cannot be confused with a listing, so the failure tests can tell an untouched
// file from a replaced or emptied one.
const Bytes OldListing = {'o', 'l', 'd', '\r', '\n'};

TEST_F(Export, AShortDataFileEndsTheExportWithError100) {
  // The listing is renamed into place only when it is whole: the old one
  // stays, and nothing of the new one is left.
  Use_File(Bytes(original.begin(), original.begin() + 195 * 10 + 100));  // records 1..9
  Write_File("dalvex.txt", OldListing);
  // No F10 follows, since the error itself has to end the program.
  Press(K::F4);
  const Console::Headless::Halted h = Run();
  EXPECT_EQ(h.Code, 100);
  // The report names the reading of the record, not the export that asked for it.
  EXPECT_EQ(h.Report, "Runtime error 100 at LoadRecord/read.\r\n");
  EXPECT_EQ(Read_File("dalvex.txt"), OldListing);
  // The directory's names are compared as a whole, so a half-written new listing under any name
  // would show up as an extra entry.
  EXPECT_EQ(Names_Here(), "dalvex.dat dalvex.txt");
  EXPECT_EQ(Data(), original);
}

// The hooks in Records::Seam.Files are plain function pointers and cannot carry state, so the
// error number and the write count are shared through these variables. Each case sets both before
// its run.
int export_errno = 0;
int writes = 0;
// A substring test, because the listing is first written to a new file whose name only contains
// the final one.
bool Is_Listing(const char* path) {
  return std::strstr(path, Tables::ExportFileName) != nullptr;
}
// Opens of other files go through to the system, so the program starts and reads its data file as
// usual and meets the error only at F4.
int Refuse_Export_Open(const char* path, int flags, mode_t mode) {
  if (Is_Listing(path)) {
    errno = export_errno;
    return -1;
  }
  return ::open(path, flags, mode);
}
ssize_t Fill_Disk(int fd, const void* b, size_t n) {
  // The descriptor is tested first, so only writes to the listing are counted. Two succeed and the
  // third is refused, which leaves a partly written new file for the program to clear away.
  if (fd == Records::RecordFile.Listing.Fd && ++writes == 3) {
    errno = export_errno;
    return -1;
  }
  return ::write(fd, b, n);
}
int Refuse_Export_Close(int fd) {
  // The descriptor is compared before the close, while it still identifies the listing. The real
  // close is done even when a failure is reported, so no descriptor stays open, and errno is set
  // after it because the system call may change errno itself.
  const bool listing = fd == Records::RecordFile.Listing.Fd;
  const int r = ::close(fd);
  if (listing) {
    errno = export_errno;
    return -1;
  }
  return r;
}
int Refuse_Export_Fsync(int fd) {
  if (fd == Records::RecordFile.Listing.Fd) {
    errno = export_errno;
    return -1;
  }
  return ::fsync(fd);
}
// By this point the new file has been written, flushed and closed; only putting it in place fails,
// which is the latest moment at which the old listing can still be kept.
int Refuse_Rename(const char*, const char*) {
  errno = export_errno;
  return -1;
}

TEST_F(Export, FailuresOfTheListingFile) {
  // `err` is what the hook puts in errno and `code` is the exit code expected from it. They differ
  // only for ENOSPC, which becomes 101; the others pass through. The report pads the number to
  // three digits, so EACCES, 13, reads 013.
  struct Case {
    const char* what;
    void (*inject)();
    int err;
    int code;
    const char* report;
    const char* reason;
  };
  const Case cases[] = {
      {"open", [] { Records::Seam.Files.Open = Refuse_Export_Open; }, EACCES, EACCES,
       "Runtime error 013 at ExportRecords/open.\r\n", "Permission denied"},
      {"disk full", [] { Records::Seam.Files.Write = Fill_Disk; }, ENOSPC, 101,
       "Runtime error 101 at ExportRecords/write.\r\n", "No space left on device"},
      {"write EIO", [] { Records::Seam.Files.Write = Fill_Disk; }, EIO, EIO,
       "Runtime error 005 at ExportRecords/write.\r\n", "Input/output error"},
      {"flush", [] { Records::Seam.Files.Fsync = Refuse_Export_Fsync; }, EIO, EIO,
       "Runtime error 005 at ExportRecords/fsync.\r\n", "Input/output error"},
      {"close", [] { Records::Seam.Files.Close = Refuse_Export_Close; }, EIO, EIO,
       "Runtime error 005 at ExportRecords/close.\r\n", "Input/output error"},
      {"rename", [] { Records::Seam.Files.Rename = Refuse_Rename; }, EXDEV, EXDEV,
       "Runtime error 018 at ExportRecords/rename.\r\n", "Invalid cross-device link"},
  };
  for (const Case& c : cases) {
    // The restart comes before the injection and has to clear the hook of the previous case: a
    // refusal of open left in place would stop each later case at open, with the wrong report.
    Restart();
    Write_File("dalvex.txt", OldListing);
    export_errno = c.err;
    // Without this reset the second case using Fill_Disk would go on from 3, its first write would
    // count as 4, and the failure at exactly 3 would not happen.
    writes = 0;
    c.inject();
    Press(K::F4);
    const Console::Headless::Halted h = Run();
    EXPECT_EQ(h.Code, c.code) << c.what;
    EXPECT_EQ(h.Report, c.report) << c.what;
    // The note carries the system's own wording of the error and the final file name, even though
    // the operation failed on the new file beside it.
    EXPECT_EQ(h.Note, std::string("quilvermarch: cannot write \"dalvex.txt\": ") + c.reason)
        << c.what;
    EXPECT_EQ(Read_File("dalvex.txt"), OldListing) << c.what;
    EXPECT_EQ(Names_Here(), "dalvex.dat dalvex.txt") << c.what << ": the new file was left";
  }
  EXPECT_EQ(Data(), original);
}

// F4 is pressed on record 2 here, so the comparison also shows that the listing does not depend on
// which record is being edited.
TEST_F(Export, BatchListingEqualsF4) {
  Use_File(Listing_Fixture());
  Press({K::PgUp, K::F4, K::F10});
  EXPECT_EQ(Run().Code, 0);
  const Bytes f4 = Read_File("dalvex.txt");
  // The file from F4 is removed after its bytes are kept, so the next comparison can only succeed
  // on a file the batch run has written.
  ASSERT_EQ(unlink("dalvex.txt"), 0);
  Cli::Reset_State();

  Outcome r = Run_Program({"--export"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Read_File("dalvex.txt"), f4);
  Write_File("other.dat", original);
  // The name after "--" is the data file and the second name is ignored. other.dat holds the same
  // bytes as dalvex.dat, so the same listing is expected.
  r = Run_Program({"--export", "--", "other.dat", "ignored"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Read_File("dalvex.txt"), f4);
  EXPECT_EQ(Data(), original);
}

TEST_F(Export, BatchListingEndings) {
  // 5000 bytes are 25 slots of 195 (4875) and 125 bytes more, so the file ends inside a record.
  Write_File("short.dat", Bytes(original.begin(), original.begin() + 5000));
  // `out` must match exactly, while `err` only has to occur somewhere. An empty `err` is found in
  // any text and so demands nothing of standard error.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* out;
    const char* err;  // a part of standard error
  };
  // The runtime error goes to standard output, as in the editor, and usage messages go to standard
  // error. The line with both --bogus and short.dat ends with 64, not 100: the options are judged
  // before the data file is read.
  const Case cases[] = {
      {{"--export", "missing.dat"}, 1, "", "\"missing.dat\""},
      {{"--export", "short.dat"}, 100, "Runtime error 100 at LoadRecord/read.\r\n", ""},
      {{"--bogus"}, 64, "", "unrecognized option '--bogus'"},
      {{"--export", "--bogus", "short.dat"}, 64, "", "--help"},
      {{"--version"}, 0, "quilvermarch " QV_VERSION "\n", ""},
  };
  for (const Case& c : cases) {
    const Outcome r = Run_Program(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[0] << ": " << r.err;
  }
  const Outcome help = Run_Program({"--help", "--no-mouse"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, Cli::Usage_Text());
  // Comparing the output with Usage_Text would pass even if that text had lost a section, so its
  // main parts are looked for by name.
  for (const char* part :
       {"Usage:", "--export", "--no-mouse", "F10", "Exit status", "100", "QUILVERMARCH_NO_MOUSE"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

// The batch listing only reads: a data file its user may not write will do,
// one they may not read is missing. As root every file opens, whatever its
// mode: the runs are user nobody's then.
TEST_F(Export, TheBatchListingReadsAReadOnlyDataFile) {
  // The listing is made as a new file and then renamed, which needs write permission on the
  // directory, for user nobody too.
  ASSERT_EQ(chmod(".", 0777), 0);
  const auto as_nobody = [] {
    // The group is changed first, because a process that has given up root may no longer change
    // it. If either step fails, the run ends with 99 instead of going on as root, where the file
    // modes would have no effect.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
  };
  ASSERT_EQ(chmod("dalvex.dat", 0444), 0);
  Outcome r = Run_Program({"--export"}, as_nobody);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Comparing inside EXPECT_TRUE keeps a failure to one short message instead of printing two
  // whole listings.
  EXPECT_TRUE(To_String(Read_File("dalvex.txt")) == Sample_Listing()) << "not the listing";
  EXPECT_EQ(Data(), original);

  // The first run's listing is removed so that the later look at the directory shows whether the
  // refused run created anything.
  ASSERT_EQ(unlink("dalvex.txt"), 0);
  ASSERT_EQ(chmod("dalvex.dat", 0), 0);
  r = Run_Program({"--export"}, as_nobody);
  EXPECT_EQ(r.code, Base::MissingFileExitCode) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quilvermarch: cannot open the data file \"dalvex.dat\" for reading: Permission "
            "denied\n");
  EXPECT_EQ(Names_Here(), "dalvex.dat");
  // The mode is restored before the last comparison, since a test not run as root could not read
  // the file back at mode 0.
  ASSERT_EQ(chmod("dalvex.dat", 0644), 0);
  EXPECT_EQ(Data(), original);
}

// The exit codes that --help lists, each in the README's table and the
// manual's EXIT STATUS; and Ctrl-C named a key, Ctrl-Break the signal.
TEST(CommandLine, HelpReadmeAndManualListEveryExitCode) {
  // The build gives every test the source directory.
  const char* src_env = std::getenv("QV_SOURCE_DIR");
  // This has to stop the test, because building a std::string from a null pointer is undefined.
  ASSERT_NE(src_env, nullptr) << "QV_SOURCE_DIR is not set";
  const std::string src = src_env;
  const std::string readme = To_String(Read_File(src + "/README.md"));
  const std::string manual = To_String(Read_File(src + "/docs/quilvermarch.1"));
  ASSERT_FALSE(readme.empty());
  ASSERT_FALSE(manual.empty());
  const std::string help = Cli::Usage_Text();
  const size_t from = help.find("Exit status:\n");
  ASSERT_NE(from, std::string::npos);
  std::istringstream lines(help.substr(from));
  std::string line;
  std::vector<std::string> codes;
  while (std::getline(lines, line)) {
    // A code's line has exactly two blanks before its digits; a deeper indented continuation line
    // has a third blank there and is passed over. For "  100 text" the next blank is at 5, so 5 -
    // 2 = 3 characters are taken: "100".
    if (line.size() > 2 && line[0] == ' ' && line[1] == ' ' && std::isdigit(line[2]))
      codes.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  // If the layout of the help changed and the loop above found no codes, the checks below would
  // pass without testing anything. These known codes prevent that.
  for (const char* must : {"75", "129", "201", "202", "203", "204"})
    EXPECT_NE(std::find(codes.begin(), codes.end(), must), codes.end()) << must;
  const std::string exit_status = manual.substr(manual.find(".SH EXIT STATUS"));
  for (const std::string& code : codes) {
    // The delimiters on both sides make the match exact: the code has to be the first cell of a
    // table row, and in the manual a line of its own, so 20 is not satisfied by 201.
    EXPECT_NE(readme.find("\n| " + code + " | "), std::string::npos) << code << " in the README";
    EXPECT_NE(exit_status.find(".B " + code + "\n"), std::string::npos) << code << " in the manual";
  }
  EXPECT_NE(help.find("Ctrl-C             an ordinary key"), std::string::npos);
  EXPECT_NE(help.find("kill -INT"), std::string::npos);
  EXPECT_EQ(help.find("(Ctrl-C)"), std::string::npos);
  // The manual is searched as roff source, where the hyphen is written with a backslash.
  EXPECT_NE(manual.find(".B Ctrl\\-C\nAn ordinary key"), std::string::npos);
}

TEST(CommandLine, OptionsAndTheDataFileName) {
  // `file` is the name the parser settles on, dalvex.dat when none or an empty one is given. An
  // empty first name still takes the place of DATAFILE, so in {"", "--export", "b.dat"} the b.dat
  // counts as the ignored second name.
  struct Case {
    std::vector<const char*> args;
    const char* file;
    bool no_mouse, batch, help;
    const char* bad;
  };
  const Case cases[] = {
      {{}, "dalvex.dat", false, false, false, ""},
      {{"items.dat", "second"}, "items.dat", false, false, false, ""},
      {{""}, "dalvex.dat", false, false, false, ""},
      {{"--no-mouse", "a.dat"}, "a.dat", true, false, false, ""},
      {{"--", "-odd.dat"}, "-odd.dat", false, false, false, ""},
      {{"-"}, "-", false, false, false, ""},
      {{"--export"}, "dalvex.dat", false, true, false, ""},
      {{"-x", "a.dat"}, "a.dat", false, false, false, "-x"},
      {{"--help", "--helpme"}, "dalvex.dat", false, false, true, "--helpme"},
      // Options after DATAFILE count as those before it, up to "--".
      {{"a.dat", "--no-mouse"}, "a.dat", true, false, false, ""},
      {{"a.dat", "b.dat", "--export"}, "a.dat", false, true, false, ""},
      {{"a.dat", "--bogus"}, "a.dat", false, false, false, "--bogus"},
      {{"a.dat", "--", "--export"}, "a.dat", false, false, false, ""},
      {{"--", "--export", "--no-mouse"}, "--export", false, false, false, ""},
      {{"", "--export", "b.dat"}, "dalvex.dat", false, true, false, ""},
      // No abbreviations, and no value where an option takes none.
      {{"--exp"}, "dalvex.dat", false, false, false, "--exp"},
      {{"a.dat", "--no-mouse=yes"}, "a.dat", false, false, false, "--no-mouse=yes"},
      {{"--export="}, "dalvex.dat", false, false, false, "--export="},
      // Several unknown options: the first is named, wherever the others stand.
      {{"--bogus", "a.dat", "--other", "-x"}, "a.dat", false, false, false, "--bogus"},
  };
  for (const Case& c : cases) {
    // The program's name goes first, as in main. The array has no null pointer at its end, so the
    // parser must go by the count.
    std::vector<const char*> argv = {"quilvermarch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Cli::Options o = Cli::Parse_Options(static_cast<int>(argv.size()), argv.data());
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.DataFile, c.file) << what;
    EXPECT_EQ(o.NoMouse, c.no_mouse) << what;
    EXPECT_EQ(o.BatchExport, c.batch) << what;
    EXPECT_EQ(o.Help, c.help) << what;
    EXPECT_EQ(o.BadOption, c.bad) << what;
  }
  // The palette: named by the option, left to the environment without it.
  struct PaletteCase {
    // A value that is not known, or none at all, makes the whole word the bad option and leaves
    // the palette Unset.
    std::vector<const char*> args;
    Cli::PaletteChoice palette;
    const char* bad;
  } palettes[] = {
      {{}, Cli::PaletteChoice::Unset, ""},
      {{"--palette=vga"}, Cli::PaletteChoice::Vga, ""},
      {{"--palette=terminal"}, Cli::PaletteChoice::Terminal, ""},
      {{"--palette=ega"}, Cli::PaletteChoice::Unset, "--palette=ega"},
      {{"--palette"}, Cli::PaletteChoice::Unset, "--palette"},
  };
  for (const PaletteCase& c : palettes) {
    std::vector<const char*> argv = {"quilvermarch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Cli::Options o = Cli::Parse_Options(static_cast<int>(argv.size()), argv.data());
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(o.Palette, c.palette) << what;
    EXPECT_EQ(o.BadOption, c.bad) << what;
  }
}

// Each option at most once, and only where it means something; wherever it
// stands on the command line.
TEST(CommandLine, OptionsThatComeTwiceOrDoNotGoTogether) {
  struct Case {
    std::vector<const char*> args;
    const char* usage_error;  // empty: the options go together
  };
  // Repeats and bad values are reported in the order they stand, so an unknown format before a
  // second --export wins. Whether options fit together can depend on a later word, as with
  // --ignore-columns before --import. Column names are compared exactly: "price" and " Price" are
  // accepted as foreign columns, and "Price" is refused.
  const Case cases[] = {
      {{"--export", "--format=csv", "--output=-", "--changes-from=o.dat", "m.dat"}, ""},
      {{"m.dat", "--import=t.csv", "--format=jsonl", "--dry-run"}, ""},
      {{"--no-mouse", "m.dat", "--palette=vga"}, ""},
      {{"m.dat", "--export", "--format=listing", "--no-mouse"}, ""},
      // Given twice, the same value or another.
      {{"--export", "m.dat", "--export"}, "--export is given more than once"},
      {{"--export", "--format=csv", "--format=jsonl"}, "--format is given more than once"},
      {{"--export", "--format=csv", "--format=csv"}, "--format is given more than once"},
      {{"--palette=vga", "m.dat", "--palette=terminal"}, "--palette is given more than once"},
      {{"--no-mouse", "--no-mouse"}, "--no-mouse is given more than once"},
      {{"--import=a.csv", "--import=b.csv"}, "--import is given more than once"},
      {{"--import=a.csv", "--dry-run", "m.dat", "--dry-run"}, "--dry-run is given more than once"},
      {{"--export", "--format=csv", "--output=a.csv", "--output=b.csv"},
       "--output is given more than once"},
      {{"--export", "--format=csv", "--changes-from=a.dat", "--changes-from=b.dat"},
       "--changes-from is given more than once"},
      // The first problem on the line is the one reported.
      {{"--export", "--format=xml", "--export"},
       "unknown format 'xml' (listing, csv, jsonl or xlsx)"},
      {{"--dry-run", "--dry-run"}, "--dry-run is given more than once"},
      // Where they mean nothing.
      {{"--dry-run"}, "--dry-run goes with --import or --merge"},
      {{"m.dat", "--export", "--dry-run"}, "--dry-run goes with --import or --merge"},
      {{"--format=csv"}, "--format goes with --export, --import or --merge"},
      {{"m.dat", "--format=jsonl"}, "--format goes with --export, --import or --merge"},
      {{"--output=x.csv"}, "--output goes with --export"},
      {{"--import=t.csv", "--output=x.csv"}, "--output goes with --export"},
      {{"--changes-from=o.dat"}, "--changes-from goes with --export"},
      {{"--import=t.csv", "--changes-from=o.dat"}, "--changes-from goes with --export"},
      {{"--export", "--changes-from=o.dat"},
       "--changes-from goes with --format=csv, jsonl or xlsx"},
      {{"--export", "--format=listing", "--output=x.txt"},
       "the listing is always written to dalvex.txt; --output goes with csv, jsonl or xlsx"},
      {{"m.dat", "--import=t.csv", "--export"}, "--import and --export do not go together"},
      {{"--import=t.csv", "--format=listing"},
       "the listing cannot be imported; --format=csv, jsonl or xlsx"},
      // The columns an import leaves out: exact names, none of the records' own.
      {{"--import=t.csv", "--ignore-columns=PriceK,Note,price, Price"}, ""},
      {{"--ignore-columns=PriceK"}, "--ignore-columns goes with --import or --merge"},
      {{"--export", "--format=csv", "--ignore-columns=PriceK"},
       "--ignore-columns goes with --import or --merge"},
      {{"--import=t.csv", "--ignore-columns="}, "--ignore-columns needs a column's name"},
      {{"--import=t.csv", "--ignore-columns=PriceK,,Note"},
       "--ignore-columns: an empty name in \"PriceK,,Note\""},
      {{"--import=t.csv", "--ignore-columns=PriceK,"},
       "--ignore-columns: an empty name in \"PriceK,\""},
      {{"--import=t.csv", "--ignore-columns=PriceK,Price"},
       "--ignore-columns: Price is a column of the records; a table without it leaves that "
       "field alone"},
      {{"--ignore-columns=Rec", "--import=t.csv"},
       "--ignore-columns: Rec is a column of the records; a table without it leaves that field "
       "alone"},
      {{"--import=t.csv", "--ignore-columns=A", "--ignore-columns=B"},
       "--ignore-columns is given more than once"},
      {{"--import=t.csv", "--exact", "--accept-conversions"},
       "--exact stores every value as it is; --accept-conversions means nothing with it"},
      // The merge: THEIRS over BASE, and what goes with it.
      {{"--merge=t.dat", "--base=g.dat", "--prefer=ours", "--dry-run", "m.dat"}, ""},
      {{"--merge=-", "--base=g.dat", "--format=csv", "--exact", "--prefer=theirs"}, ""},
      {{"--merge=t.csv", "--base=g.dat", "--accept-conversions"}, ""},
      {{"--merge=t.dat"}, "--merge needs --base=BASE, the data file both sides were made from"},
      {{"--base=g.dat"}, "--base goes with --merge"},
      {{"m.dat", "--prefer=theirs"}, "--prefer goes with --merge"},
      {{"--base=g.dat", "--prefer=ours", "--dry-run"}, "--base goes with --merge"},
      {{"--merge=t.dat", "--base=g.dat", "--import=x.csv"},
       "--merge and --import do not go together"},
      {{"--export", "--merge=t.dat", "--base=g.dat"}, "--merge and --export do not go together"},
      {{"--merge=t.dat", "--base=g.dat", "--prefer=mine"},
       "unknown --prefer 'mine' (ours or theirs)"},
      {{"--merge=t.dat", "--base=g.dat", "--prefer="}, "unknown --prefer '' (ours or theirs)"},
      {{"--merge=t.dat", "--base=g.dat", "--format=listing"},
       "the listing cannot be merged; --format=csv, jsonl or xlsx"},
      {{"--merge=", "--base=g.dat"}, "--merge needs a file name"},
      {{"--merge=t.dat", "--base="}, "--base needs a file name"},
      {{"--merge=a.dat", "--base=g.dat", "--merge=b.dat"}, "--merge is given more than once"},
      {{"--merge=t.dat", "--base=g.dat", "--prefer=ours", "--prefer=ours"},
       "--prefer is given more than once"},
      {{"--merge=t.dat", "--base=g.dat", "--output=x.csv"}, "--output goes with --export"},
      {{"--merge=t.csv", "--base=g.dat", "--exact", "--accept-conversions"},
       "--exact stores every value as it is; --accept-conversions means nothing with it"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"quilvermarch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Cli::Options o = Cli::Parse_Options(static_cast<int>(argv.size()), argv.data());
    std::string what;
    // The whole command line is the label here, because many cases begin with the same option and
    // the first word would not tell them apart.
    for (const char* a : c.args) what += std::string(" ") + a;
    EXPECT_EQ(o.UsageError, c.usage_error) << what;
    // Misused options and unknown ones are kept in separate fields; each word in these cases is a
    // known option, so BadOption has to stay empty.
    EXPECT_EQ(o.BadOption, "") << what;
  }
}

// The same command lines as scripts give them: an option after DATAFILE does
// what it does before it.
TEST_F(Export, OptionsAfterTheDataFileAreTaken) {
  Write_File("f.dat", original);
  // One row that would change Name1 of record 1. If --dry-run after the file name were overlooked,
  // f.dat would be rewritten and the comparison after the run would fail.
  const std::string csv = "Rec,Name1\r\n1,CHANGED\r\n";
  Write_File("cs.csv", Bytes(csv.begin(), csv.end()));
  // Without a terminal: the editor would end with 254.
  const auto no_terminal = [] { (void)!setsid(); };
  Outcome r = Run_Program({"--import=cs.csv", "f.dat", "--dry-run"}, no_terminal);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(
      r.err,
      "quilvermarch: \"f.dat\": 1 record would change: 1; the table held 1 of the 200 records; "
      "the others are kept (dry run: nothing was written)\n");
  EXPECT_EQ(Read_File("f.dat"), original);
  // The data file stands before --export here; if the option were not taken, the editor would
  // start and fail for want of a terminal.
  r = Run_Program({"f.dat", "--export"}, no_terminal);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(To_String(Read_File("dalvex.txt")), Sample_Listing());
  r = Run_Program({"f.dat", "--bogus"}, no_terminal);
  EXPECT_EQ(r.code, Base::UsageExitCode);
  EXPECT_EQ(r.err,
            "quilvermarch: unrecognized option '--bogus'\nTry 'quilvermarch --help' for more "
            "information.\n");
  r = Run_Program({"f.dat", "--export", "--export"}, no_terminal);
  EXPECT_EQ(r.code, Base::UsageExitCode);
  EXPECT_EQ(r.err,
            "quilvermarch: --export is given more than once\nTry 'quilvermarch --help' for more "
            "information.\n");
  // After "--" nothing is an option: a second name is ignored, as always.
  ASSERT_EQ(unlink("dalvex.txt"), 0);
  r = Run_Program({"--export", "f.dat", "--", "--bogus"}, no_terminal);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(To_String(Read_File("dalvex.txt")), Sample_Listing());
  EXPECT_EQ(Read_File("f.dat"), original);
}

}  // namespace
}  // namespace AppTest
