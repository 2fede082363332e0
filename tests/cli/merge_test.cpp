// The merge as a player runs it: two mods of the game's file, ours in the
// data file and theirs as a data file, a table or a change set, put
// together over the game's file; the conflicts and --prefer; a merge run
// again; the values of a table checked against the base; what lies outside
// the records; the dry run; the refusals; and a merge killed after each of
// its file calls.
#include "tables/merge.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "records/output.h"

namespace AppTest {
namespace {

// The program in a child process, as a script runs it; `input` is its
// standard input.
Outcome Run_Merge(const std::vector<std::string>& args, const std::string& input = "") {
  Write_File("child.in", Bytes(input.begin(), input.end()));
  const Outcome r = Run_Program(args, [] {
    const int in = ::open("child.in", O_RDONLY);
    dup2(in, 0);
    if (in > 0) ::close(in);
  });
  unlink("child.in");
  return r;
}

void Put_Text(uint8_t* text, const std::string& s) {
  text[0] = static_cast<uint8_t>(s.size());
  std::memcpy(text + 1, s.data(), s.size());
}
void Put_Number(uint8_t* at, int16_t v) {
  Records::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(at), v);
}
int Number_At(const Bytes& file, int n, int offset) {
  const uint8_t* r = file.data() + n * Records::RecordSize + offset;
  return static_cast<int16_t>(r[0] | (r[1] << 8));
}
// The text at `offset` of record n: its characters within its length.
std::string Text_At(const Bytes& file, int n, int offset) {
  const uint8_t* t = file.data() + n * Records::RecordSize + offset;
  return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

constexpr int PriceAt = 32, ProbAt = 34, ExtraAt = 36;

// The game's file (game.dat), our mod of it (the data file) and theirs
// (mod.dat): each changes fields of its own, both change two the same way,
// and both change record 20's Prob, each to a value of its own.
class Merge : public Scenario {
 protected:
  Bytes game, ours, theirs;
  Bytes merged;  // ours with theirs's changes and record 20's Prob theirs

  void SetUp() override {
    Scenario::SetUp();
    game = original;
    ours = game;
    Put_Text(Rec(ours, 1), "DAGGER +1");             // Name1
    Put_Number(Rec(ours, 2) + PriceAt, 900);         // Price
    Rec(ours, 3)[ExtraAt] = 7;                       // Extra, as theirs
    Put_Text(Rec(ours, 10) + 37, "Our own words.");  // Des1
    Put_Number(Rec(ours, 20) + ProbAt, 50);
    theirs = game;
    Put_Number(Rec(theirs, 2) + ProbAt, 30);  // another field of a record we changed
    Rec(theirs, 3)[ExtraAt] = 7;
    Put_Text(Rec(theirs, 4) + 16, "FLAME");                      // Name2
    Put_Text(Rec(theirs, 200) + 116, "Their words \xAB fine.");  // Des2, with ½
    Put_Number(Rec(theirs, 20) + ProbAt, 60);
    merged = ours;
    for (int n : {2, 4, 20, 200}) {
      const int at = n * Records::RecordSize;
      for (int off : {ProbAt, ProbAt + 1}) merged[at + off] = theirs[at + off];
    }
    std::memcpy(Rec(merged, 4) + 16, Rec(theirs, 4) + 16, 16);
    std::memcpy(Rec(merged, 200) + 116, Rec(theirs, 200) + 116, 79);
    // The bytes after the new Name2's length are ours, which are the game's.
    Write_File("game.dat", game);
    Write_File("dalvex.dat", ours);
    Write_File("mod.dat", theirs);
  }
  std::string Conflict(const std::string& place) {
    return place + " 20 Prob: base " + std::to_string(Number_At(game, 20, ProbAt)) +
           ", ours 50, theirs 60";
  }
};

// Their mod as a data file, as the change sets --changes-from exports in
// each format, and as whole tables: the same fields are taken, the
// conflict is the same, and only its place differs.
TEST_F(Merge, TheirModAsADataFileATableOrAChangeSet) {
  const struct {
    const char* file;
    std::vector<std::string> made_by;  // the export that writes it from mod.dat
    const char* place;                 // where the conflict is in it
  } forms[] = {
      {"mod.dat", {}, "mod.dat:"},
      {"mod.jsonl",
       {"--export", "--format=jsonl", "--changes-from=game.dat", "--output=mod.jsonl", "mod.dat"},
       "mod.jsonl:4:"},
      {"mod.csv",
       {"--export", "--format=csv", "--changes-from=game.dat", "--output=mod.csv", "mod.dat"},
       "mod.csv:5:"},
      {"all.csv", {"--export", "--format=csv", "--output=all.csv", "mod.dat"}, "all.csv:21:"},
      // Through the workbook program, as the import reads a workbook; its
      // place is the sheet's row.
      {"mod.xlsx",
       {"--export", "--format=xlsx", "--changes-from=game.dat", "--output=mod.xlsx", "mod.dat"},
       "mod.xlsx:5:"},
      {"all.jsonl",
       {"--export", "--format=jsonl", "--output=all.jsonl", "mod.dat"},
       "all.jsonl:20:"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.file);
    if (!f.made_by.empty()) {
      ASSERT_EQ(Run_Merge(f.made_by).code, 0);
    }
    Write_File("dalvex.dat", ours);
    const std::string theirs_arg = std::string("--merge=") + f.file;
    Outcome r = Run_Merge({theirs_arg, "--base=game.dat"});
    EXPECT_EQ(r.code, Base::DataErrorExitCode);
    EXPECT_EQ(r.err, Conflict(f.place) + "\nquilvermarch: \"" + f.file +
                         "\": 1 conflict; \"dalvex.dat\" was not changed (--prefer=ours or "
                         "--prefer=theirs settles every conflict)\n");
    EXPECT_EQ(Data(), ours);
    r = Run_Merge({theirs_arg, "--base=game.dat", "--prefer=theirs"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, Conflict(f.place) +
                         ": settled for theirs\nquilvermarch: \"dalvex.dat\": 4 fields of 4 "
                         "records taken from \"" +
                         f.file + "\": 2, 4, 20, 200; 1 conflict settled for theirs\n");
    EXPECT_TRUE(Data() == merged);
    // Again, with or without --prefer: nothing left to take.
    for (const char* prefer : {"--prefer=theirs", "--prefer=ours"}) {
      r = Run_Merge({theirs_arg, "--base=game.dat", prefer});
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "quilvermarch: \"dalvex.dat\": no field taken from \"" +
                           std::string(f.file) + "\"\n");
    }
    EXPECT_TRUE(Data() == merged);
    EXPECT_EQ(Read_File("game.dat"), game);
    EXPECT_EQ(Read_File("mod.dat"), theirs);
  }
  // From standard input, a table only.
  const Outcome jl =
      Run_Merge({"--export", "--format=jsonl", "--changes-from=game.dat", "--output=-", "mod.dat"});
  Write_File("dalvex.dat", ours);
  const Outcome r = Run_Merge({"--merge=-", "--base=game.dat", "--prefer=theirs"}, jl.out);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            Conflict("standard input:4:") + ": settled for theirs");
  EXPECT_TRUE(Data() == merged);
}

// Settled for ours, the conflict stays: told again at each merge, and a
// conflict once more without --prefer.
TEST_F(Merge, AConflictSettledForOursComesBackWithoutPrefer) {
  Outcome r = Run_Merge({"--merge=mod.dat", "--base=game.dat", "--prefer=ours"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, Conflict("mod.dat:") +
                       ": settled for ours\nquilvermarch: \"dalvex.dat\": 3 fields of 3 records "
                       "taken from \"mod.dat\": 2, 4, 200; 1 conflict settled for ours\n");
  Bytes want = merged;
  Put_Number(Rec(want, 20) + ProbAt, 50);
  EXPECT_TRUE(Data() == want);
  const Bytes after = Data();
  r = Run_Merge({"--merge=mod.dat", "--base=game.dat", "--prefer=ours"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, Conflict("mod.dat:") +
                       ": settled for ours\nquilvermarch: \"dalvex.dat\": no field taken from "
                       "\"mod.dat\"; 1 conflict settled for ours\n");
  r = Run_Merge({"--merge=mod.dat", "--base=game.dat"});
  EXPECT_EQ(r.code, Base::DataErrorExitCode);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), Conflict("mod.dat:"));
  EXPECT_TRUE(Data() == after);
}

// The conflicts of every record: the first 50 shown, then how many there
// are in all.
TEST_F(Merge, ManyConflictsTheFirstFiftyAndACount) {
  for (int n = 1; n <= 200; ++n) {
    Put_Number(Rec(ours, n) + PriceAt, static_cast<int16_t>(n));
    Put_Number(Rec(theirs, n) + PriceAt, static_cast<int16_t>(-n));
  }
  Write_File("dalvex.dat", ours);
  Write_File("mod.dat", theirs);
  const Outcome r = Run_Merge({"--merge=mod.dat", "--base=game.dat"});
  EXPECT_EQ(r.code, Base::DataErrorExitCode);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.err.substr(at, end - at));
  ASSERT_EQ(lines.size(), 51u) << r.err;
  EXPECT_EQ(lines[0], "mod.dat: 1 Price: base " + std::to_string(Number_At(game, 1, PriceAt)) +
                          ", ours 1, theirs -1");
  // In record and column order: record 20's Price, then its Prob.
  EXPECT_EQ(lines[1].substr(0, 18), "mod.dat: 2 Price: ");
  EXPECT_EQ(lines[19].substr(0, 19), "mod.dat: 20 Price: ");
  EXPECT_EQ(lines[20], Conflict("mod.dat:"));
  EXPECT_EQ(lines[49].substr(0, 19), "mod.dat: 49 Price: ");
  EXPECT_EQ(lines[50],
            "quilvermarch: \"mod.dat\": 151 more conflicts, 201 in all; \"dalvex.dat\" was not "
            "changed (--prefer=ours or --prefer=theirs settles every conflict)");
  EXPECT_EQ(Data(), ours);
}

// A table is their mod over the base: checked as the import checks it, but
// against the base. A value equal to the base's keeps the base's bytes,
// even one the form could not type; another passes the form's rules (or is
// stored as it is with --exact); the guard compares with the base's text.
TEST_F(Merge, ATableIsCheckedAgainstTheBase) {
  // The game's record 5 has a lower-case name and -32768, which ours keeps.
  Put_Text(Rec(game, 5), "sword");
  Put_Number(Rec(game, 5) + PriceAt, -32768);
  std::memcpy(Rec(ours, 5), Rec(game, 5), Records::RecordSize);
  Write_File("game.dat", game);
  Write_File("dalvex.dat", ours);
  const std::string name2 = Text_At(game, 2, 16);
  ASSERT_EQ(name2, "+2");  // the sample's record 2, which a spreadsheet makes 2
  const struct {
    const char* what;
    std::string csv;
    std::vector<std::string> options;
    int code;
    std::string err;
    const char* name1;  // record 5's Name1 after the merge
  } cases[] = {
      {"the base's values as they are",
       "Rec,Name1,Price\n5,sword,-32768\n",
       {},
       0,
       "quilvermarch: \"dalvex.dat\": no field taken from \"t.csv\"\n",
       "sword"},
      {"a new name, upper-cased",
       "Rec,Name1\n5,flame\n",
       {},
       0,
       "quilvermarch: \"dalvex.dat\": 1 field of 1 record taken from \"t.csv\": 5\n",
       "FLAME"},
      {"with --exact, as it is",
       "Rec,Name1,Prob\n5,flame,-32768\n",
       {"--exact"},
       0,
       "quilvermarch: \"dalvex.dat\": 2 fields of 1 record taken from \"t.csv\": 5\n",
       "flame"},
      {"the form's rules",
       "Rec,Prob\n5,-32768\n",
       {},
       65,
       "t.csv:2: Prob: \"-32768\": out of range -32767 to 32767\nquilvermarch: \"t.csv\": 1 "
       "error; \"dalvex.dat\" was not changed\n",
       "sword"},
      {"a spreadsheet's conversion of the base's text",
       "Rec,Name2\n2,2\n",
       {},
       65,
       "t.csv:2: Name2: \"2\": was \"+2\": a spreadsheet drops a leading +; import the text "
       "columns as text, or use the workbook (--accept-conversions stores it)\nquilvermarch: "
       "\"t.csv\": 1 error; \"dalvex.dat\" was not changed\n",
       "sword"},
      {"--accept-conversions takes it",
       "Rec,Name2\n2,2\n",
       {"--accept-conversions"},
       0,
       "quilvermarch: \"dalvex.dat\": 1 field of 1 record taken from \"t.csv\": 2\n",
       "sword"},
      {"a column of their own",
       "Rec,Name1,PriceK\n5,flame,0.1\n",
       {},
       65,
       "t.csv:1: PriceK: unknown column; --ignore-columns=PriceK leaves it out (the records' "
       "columns are Rec, Name1, Name2, Price, Prob, Extra, Des1, Des2)\nquilvermarch: \"t.csv\": "
       "1 error; \"dalvex.dat\" was not changed\n",
       "sword"},
      {"a column of their own left out",
       "Rec,Name1,PriceK\n5,flame,0.1\n",
       {"--ignore-columns=PriceK,Weight"},
       0,
       "quilvermarch: \"t.csv\": no column \"Weight\" to leave out (--ignore-columns)\n"
       "quilvermarch: \"dalvex.dat\": 1 field of 1 record taken from \"t.csv\": 5; the column "
       "\"PriceK\" was left out\n",
       "FLAME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write_File("dalvex.dat", ours);
    Write_File("t.csv", Bytes(c.csv.begin(), c.csv.end()));
    std::vector<std::string> args = {"--merge=t.csv", "--base=game.dat"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome r = Run_Merge(args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    const Bytes now = Data();
    EXPECT_EQ(Text_At(now, 5, 0), c.name1);
    EXPECT_EQ(Number_At(now, 5, PriceAt), -32768);
    if (c.code != 0) {
      EXPECT_EQ(now, ours);
    }
  }
  // A data file's values are its bytes: --exact, --accept-conversions and
  // --ignore-columns mean nothing with it.
  for (const char* option : {"--exact", "--accept-conversions", "--ignore-columns=PriceK"}) {
    const Outcome r = Run_Merge({"--merge=mod.dat", "--base=game.dat", option});
    EXPECT_EQ(r.code, Base::UsageExitCode);
    const std::string name = std::string(option).substr(0, std::string(option).find('='));
    EXPECT_EQ(r.err, std::string("quilvermarch: \"mod.dat\" is a data file, whose values the merge "
                                 "takes byte for byte; ") +
                         name +
                         " goes with a table\nTry 'quilvermarch --help' for more "
                         "information.\n");
  }
}

// Record 0 and the bytes after record 200 are never written: a notice says
// where their file differs from the base there, also past the first 16 MiB.
TEST_F(Merge, RecordZeroAndTheBytesAfterRecord200AreLeftAsTheDataFileHasThem) {
  const std::string tail(17 << 20, 't');  // past what is read of their file at once
  game.insert(game.end(), tail.begin(), tail.end());
  Write_File("game.dat", game);
  ours.push_back('O');  // ours has a tail of its own
  Write_File("ours.dat", ours);
  const std::string notice =
      "quilvermarch: \"mod.dat\" differs from \"game.dat\" in %s, which a merge never writes; they "
      "are left as \"dalvex.dat\" has them\n";
  const struct {
    const char* what;
    void (*change)(Bytes& theirs);
    const char* where;  // empty: no notice
  } cases[] = {
      {"the same outside the records", [](Bytes&) {}, ""},
      {"record 0", [](Bytes& t) { t[194] ^= 1; }, "record 0"},
      {"the last byte", [](Bytes& t) { t.back() ^= 1; }, "the bytes after record 200"},
      {"one byte more", [](Bytes& t) { t.push_back('x'); }, "the bytes after record 200"},
      {"no bytes after record 200", [](Bytes& t) { t.resize(39195); },
       "the bytes after record 200"},
      {"both",
       [](Bytes& t) {
         t[0] ^= 1;
         t.resize(t.size() - 1);
       },
       "record 0 and the bytes after record 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes t = theirs;
    t.insert(t.end(), tail.begin(), tail.end());
    c.change(t);
    Write_File("mod.dat", t);
    Write_File("dalvex.dat", ours);
    const Outcome r = Run_Merge({"--merge=mod.dat", "--base=game.dat", "--prefer=theirs"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string want;
    if (*c.where) {
      want = notice;
      want.replace(want.find("%s"), 2, c.where);
    }
    EXPECT_EQ(r.err.substr(0, want.size()), want);
    EXPECT_EQ(r.err.find("differs", want.size()), std::string::npos) << r.err;
    Bytes expected = merged;
    expected.push_back('O');
    EXPECT_TRUE(Data() == expected);
  }
}

// The dry run: each field the merge would change on standard output, the
// conflicts and the summary on standard error, nothing written; it only
// reads, beside another reader and on a file nobody may write.
TEST_F(Merge, ADryRunOnlyReadsAndTellsWhatWouldChange) {
  const std::string changes = "2 Prob: " + std::to_string(Number_At(game, 2, ProbAt)) +
                              " -> 30\n4 Name2: \"" + Text_At(game, 4, 16) + "\" -> \"FLAME\"\n";
  const std::string des2 =
      "200 Des2: \"" + Text_At(game, 200, 116) + "\" -> \"Their words \xC2\xBD fine.\"\n";
  Outcome r = Run_Merge({"--merge=mod.dat", "--base=game.dat", "--dry-run"});
  EXPECT_EQ(r.code, Base::DataErrorExitCode);
  EXPECT_EQ(r.out, changes + des2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), Conflict("mod.dat:"));
  const int reader = ::open("dalvex.dat", O_RDONLY);
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  r = Run_Merge({"--merge=mod.dat", "--base=game.dat", "--dry-run", "--prefer=theirs"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, changes + "20 Prob: 50 -> 60\n" + des2);
  const std::string would =
      Conflict("mod.dat:") +
      ": settled for theirs\nquilvermarch: \"dalvex.dat\": 4 fields of 4 records would be taken "
      "from \"mod.dat\": 2, 4, 20, 200; 1 conflict settled for theirs (dry run: nothing was "
      "written)\n";
  EXPECT_EQ(r.err, would);
  // The merge itself waits for no reader.
  r = Run_Merge({"--merge=mod.dat", "--base=game.dat", "--prefer=theirs"});
  EXPECT_EQ(r.code, Base::LockedExitCode);
  EXPECT_EQ(r.err, Records::Locked_Report("dalvex.dat", getpid()) + "\n");
  ::close(reader);
  EXPECT_EQ(Data(), ours);
  // Files nobody may write. As root every file is writable: the runs are
  // user nobody's then.
  for (const char* f : {"dalvex.dat", "game.dat", "mod.dat"}) ASSERT_EQ(chmod(f, 0444), 0);
  ASSERT_EQ(chmod(".", 0755), 0);
  auto as_nobody = [] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
  };
  r = Run_Program({"--merge=mod.dat", "--base=game.dat", "--dry-run", "--prefer=theirs"},
                  as_nobody);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, would);
  r = Run_Program({"--merge=mod.dat", "--base=game.dat", "--prefer=theirs"}, as_nobody);
  EXPECT_EQ(r.code, Base::MissingFileExitCode);
  EXPECT_EQ(r.err, "quilvermarch: cannot open the data file \"dalvex.dat\": Permission denied\n");
  EXPECT_EQ(Data(), ours);
}

// A whole journal beside the file `name`, as an import killed after its
// first record leaves it.
void Leave_Journal(const std::string& name) {
  const std::string csv = "Rec,Price\n3,1\n4,2\n";
  Write_File("j.csv", Bytes(csv.begin(), csv.end()));
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    // The one write of records 3 and 4 stores the first of them.
    Records::seam.files.pwrite = [](int fd, const void* b, size_t, off_t at) {
      _exit(::pwrite(fd, b, Records::RecordSize, at) == Records::RecordSize ? 0 : 1);
      return ssize_t{0};
    };
    Cli::Options o;
    o.import_file = "j.csv";
    o.data_file = name;
    _exit(Cli::Batch_Import(o));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  unlink("j.csv");
}

TEST_F(Merge, WhatTheMergeRefuses) {
  Write_File("short.dat", Bytes(game.begin(), game.end() - 1));
  Write_File("notes.txt", Bytes(100, 'n'));
  ASSERT_EQ(link("dalvex.dat", "hard.dat"), 0);
  ASSERT_EQ(symlink("dalvex.dat", "soft.dat"), 0);
  const std::string same =
      "quilvermarch: %s is the data file \"dalvex.dat\" (the same file, by any name); the merge "
      "reads it beside the data file, so nothing was done\n";
  auto same_as = [&](const std::string& what) {
    std::string s = same;
    return s.replace(s.find("%s"), 2, what);
  };
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"--merge=hard.dat", "--base=game.dat"},
       Base::SameFileError,
       same_as("their file \"hard.dat\"")},
      {{"--merge=mod.dat", "--base=soft.dat"},
       Base::SameFileError,
       same_as("the base file \"soft.dat\"")},
      {{"--merge=dalvex.dat", "--base=dalvex.dat"},
       Base::SameFileError,
       same_as("their file \"dalvex.dat\"")},
      {{"--merge=missing.dat", "--base=game.dat"},
       Base::ImportFileExitCode,
       "quilvermarch: cannot read their file \"missing.dat\": No such file or directory\n"},
      {{"--merge=mod.dat", "--base=missing.dat"},
       Base::ImportFileExitCode,
       "quilvermarch: cannot open the base file \"missing.dat\": No such file or directory\n"},
      {{"--merge=mod.dat", "--base=short.dat"},
       Base::ShortReadError,
       "quilvermarch: \"short.dat\" holds 39194 bytes: record 200 lies beyond its end (200 "
       "records need 39195)\n"},
      {{"--merge=notes.txt", "--base=game.dat"},
       Base::ShortReadError,
       "quilvermarch: \"notes.txt\" is no table (a workbook, JSON, or CSV whose header names "
       "Rec) and holds 100 bytes, too few for a data file: record 1 lies beyond its end (200 "
       "records need 39195)\n"},
      {{"--merge=mod.dat", "--base=game.dat", "--format=csv"},
       Base::DataErrorExitCode,
       "mod.dat:1: column 1: not UTF-8 (perhaps Latin-1 or Windows-1252): save the table as "
       "UTF-8\n"
       "quilvermarch: \"mod.dat\": 1 error; \"dalvex.dat\" was not changed\n"},
      {{"--merge=mod.dat"},
       Base::UsageExitCode,
       "quilvermarch: --merge needs --base=BASE, the data file both sides were made from\nTry "
       "'quilvermarch --help' for more information.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Outcome r = Run_Merge(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(Data(), ours);
  }
  // Standard input that is the data file.
  Outcome r = Run_Program({"--merge=-", "--base=game.dat"}, [] {
    const int in = ::open("dalvex.dat", O_RDONLY);
    dup2(in, 0);
  });
  EXPECT_EQ(r.code, Base::SameFileError);
  EXPECT_EQ(r.err, same_as("their file \"-\""));
  // Standard output that is the base.
  r = Run_Program({"--merge=mod.dat", "--base=game.dat", "--dry-run"}, [] {
    const int out = ::open("game.dat", O_WRONLY | O_APPEND);
    dup2(out, 1);
  });
  EXPECT_EQ(r.code, Base::SameFileError);
  EXPECT_EQ(r.err,
            "quilvermarch: standard output is the base file \"game.dat\"; writing there would "
            "overwrite its records, so nothing was done\n");
  EXPECT_EQ(Read_File("game.dat"), game);
  // The base or their file held by an editor.
  for (const char* held : {"game.dat", "mod.dat"}) {
    const int fd = ::open(held, O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    r = Run_Merge({"--merge=mod.dat", "--base=game.dat", "--prefer=theirs"});
    EXPECT_EQ(r.code, Base::LockedExitCode) << held;
    EXPECT_EQ(r.err, Records::Locked_Report(held, getpid()) + "\n");
    ::close(fd);
  }
  EXPECT_EQ(Data(), ours);
  // A journal beside the base or their file: whole, then not whole.
  for (const std::string held : {"game.dat", "mod.dat"}) {
    SCOPED_TRACE(held);
    const Bytes before = Read_File(held);
    Leave_Journal(held);
    const std::string journal = held + ".journal";
    ASSERT_EQ(access(journal.c_str(), F_OK), 0);
    r = Run_Merge({"--merge=mod.dat", "--base=game.dat", "--prefer=theirs"});
    EXPECT_EQ(r.code, Base::JournalPendingError);
    EXPECT_EQ(r.err, "quilvermarch: \"" + held + "\": an import was cut short, and the journal \"" +
                         journal +
                         "\" holds the old bytes of 2 records; start the editor or run the "
                         "import to put them back\n");
    Bytes torn = Read_File(journal);
    torn.pop_back();
    Write_File(journal, torn);
    r = Run_Merge({"--merge=mod.dat", "--base=game.dat", "--prefer=theirs"});
    EXPECT_EQ(r.code, Base::JournalMismatchError);
    EXPECT_EQ(r.err, "quilvermarch: the journal \"" + journal + "\" beside \"" + held +
                         "\" is damaged or no journal of this program (its length does not match "
                         "its count of records); both were left as they are. \"" +
                         held +
                         "\" may be half imported: restore it from a copy and then remove the "
                         "journal, or remove the journal by hand to keep \"" +
                         held + "\" as it is\n");
    EXPECT_EQ(Read_File(journal), torn);
    ASSERT_EQ(unlink(journal.c_str()), 0);
    Write_File(held, before);
  }
  EXPECT_EQ(Data(), ours);
  EXPECT_EQ(Names_Here(), "dalvex.dat game.dat hard.dat mod.dat notes.txt short.dat soft.dat");
}

// --- Killed after each file call ----------------------------------------------

// The exit of a child the layer below ended.
constexpr int KilledCode = 123;

// Counts every file call through the seam and ends the process right after
// call `kill_after`.
struct Counting_Layer {
  std::vector<std::string> calls;
  int kill_after = -1;
} K;

template <typename T>
T Counted(const char* call, T result) {
  K.calls.push_back(call);
  if (static_cast<int>(K.calls.size()) - 1 == K.kill_after) _exit(KilledCode);
  return result;
}

void Use_Counting_Layer(int kill_after) {
  K = Counting_Layer{};
  K.kill_after = kill_after;
  Records::File_Ops& f = Records::seam.files;
  f.open = [](const char* p, int fl, mode_t m) { return Counted("open", ::open(p, fl, m)); };
  f.lseek = [](int fd, off_t at, int w) { return Counted("lseek", ::lseek(fd, at, w)); };
  f.read = [](int fd, void* b, size_t n) { return Counted("read", ::read(fd, b, n)); };
  f.write = [](int fd, const void* b, size_t n) { return Counted("write", ::write(fd, b, n)); };
  f.close = [](int fd) { return Counted("close", ::close(fd)); };
  f.fdatasync = [](int fd) { return Counted("fdatasync", ::fdatasync(fd)); };
  f.fsync = [](int fd) { return Counted("fsync", ::fsync(fd)); };
  f.rename = [](const char* a, const char* b) { return Counted("rename", ::rename(a, b)); };
  f.fstat = [](int fd, struct stat* st) { return Counted("fstat", ::fstat(fd, st)); };
  f.readlink = [](const char* p, char* b, size_t n) {
    return Counted("readlink", ::readlink(p, b, n));
  };
  f.unlink = [](const char* p) { return Counted("unlink", ::unlink(p)); };
  f.pwrite = [](int fd, const void* b, size_t n, off_t at) {
    return Counted("pwrite", ::pwrite(fd, b, n, at));
  };
  f.rename_noreplace = [](const char* a, const char* b) {
    return Counted("rename_noreplace", Records::Rename_Noreplace(a, b));
  };
}

Cli::Options Merge_Options() {
  Cli::Options o;
  o.merge_file = "mod.dat";
  o.base_file = "game.dat";
  o.prefer = Tables::Prefer::Theirs;
  return o;
}

// Killed after any one of its file calls, the merge leaves the data file
// wholly as it was or wholly merged once the next start (an import that
// changes nothing) has run: as it was up to some call, merged from there on.
TEST_F(Merge, KilledAfterEachFileCallTheNextStartFindsItWhole) {
  const std::string same = "Rec,Price\n7," + std::to_string(Number_At(ours, 7, PriceAt)) + "\n";
  Write_File("same.csv", Bytes(same.begin(), same.end()));
  Use_Counting_Layer(-1);
  testing::internal::CaptureStderr();
  ASSERT_EQ(Cli::Batch_Merge(Merge_Options()), 0);
  testing::internal::GetCapturedStderr();
  const std::vector<std::string> calls = K.calls;
  ASSERT_TRUE(Data() == merged);
  bool new_from_here = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    const std::string what = "killed after call " + std::to_string(i) + " (" + calls[i] + ")";
    Cli::Reset_State();
    Write_File("dalvex.dat", ours);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      Use_Counting_Layer(static_cast<int>(i));
      _exit(Cli::Batch_Merge(Merge_Options()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == KilledCode) << what;
    Cli::Reset_State();
    Cli::Options next;
    next.import_file = "same.csv";
    testing::internal::CaptureStderr();
    const int code = Cli::Batch_Import(next);
    const std::string note = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0) << what << ": " << note;
    const Bytes now = Data();
    EXPECT_TRUE(now == ours || now == merged) << what << ": neither as it was nor merged";
    if (now == merged) new_from_here = true;
    EXPECT_TRUE(!new_from_here || now == merged) << what << ": as it was after a merged one";
    EXPECT_EQ(Names_Here(), "dalvex.dat game.dat mod.dat same.csv") << what << ": " << note;
  }
  EXPECT_TRUE(new_from_here);
  EXPECT_EQ(Read_File("game.dat"), game);
  EXPECT_EQ(Read_File("mod.dat"), theirs);
}

}  // namespace
}  // namespace AppTest
