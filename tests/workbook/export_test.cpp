// The workbook export read back through openpyxl: every record's values in
// cells of the right kind, texts in a text format, the header frozen, the
// field table's checks as validations, the chart; and where it is written.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/exit_codes.h"
#include "cli/cli.h"
#include "records/item_fields.h"
#include "tables/table.h"
#include "workbook/workbook.h"
#include "workbook_fixture.h"

namespace WorkbookTest {
namespace {

using Records::ItemFields;

class WorkbookExport : public Scratch {};

std::string Stored(const Bytes& f, int n, int at, int max) {
  const uint8_t* t = f.data() + n * Records::RecordSize + at;
  return std::string(reinterpret_cast<const char*>(t + 1), t[0] > max ? max : t[0]);
}
int Number(const Bytes& f, int n, int at) {
  const uint8_t* p = f.data() + n * Records::RecordSize + at;
  return static_cast<int16_t>(p[0] | (p[1] << 8));
}

TEST_F(WorkbookExport, EveryRecordReadsBackAsItsValuesWithTheFieldTablesChecks) {
  // Texts as inline strings, and with an escape's spelling in a text, as
  // shared strings.
  for (const bool escapes : {false, true}) {
    SCOPED_TRACE(escapes ? "a text holds an escape's spelling" : "no text holds one");
    const Bytes file = Awkward_File(escapes);
    Write_File("dalvex.dat", file);
    const Outcome e = Quilvermarch({"--export", "--format=xlsx"});
    ASSERT_EQ(e.code, 0) << e.err;
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(Names_Here(), "dalvex.dat dalvex.xlsx");  // nothing left beside it
    // Its own import reads it as the records it came from.
    const Outcome back = Quilvermarch({"--import=dalvex.xlsx", "--dry-run"});
    EXPECT_EQ(back.code, 0) << back.err;
    EXPECT_EQ(back.out, "");
    const nlohmann::json j = Read_Back("dalvex.xlsx");
    ASSERT_TRUE(j.contains("rows"));

    EXPECT_EQ(j["sheets"], nlohmann::json({"Records", "Price and Prob"}));
    EXPECT_EQ(j["chartsheets"], nlohmann::json({"Price and Prob"}));
    ASSERT_EQ(j["charts"].size(), 1u);
    EXPECT_EQ(j["charts"][0]["type"], "scatterChart");
    EXPECT_EQ(j["charts"][0]["x"], "Records!$E$2:$E$201");  // Prob across
    EXPECT_EQ(j["charts"][0]["y"], "Records!$D$2:$D$201");  // Price up
    EXPECT_EQ(j["freeze"], "A2");

    const auto& rows = j["rows"];
    ASSERT_EQ(rows.size(), 201u);
    for (int c = 0; c < Records::ItemColumns; ++c) {
      EXPECT_EQ(rows[0][c]["v"], ItemFields[c].Name);
      EXPECT_EQ(rows[0][c]["fmt"], "@");
    }
    const int text_at[] = {0, Name1At, Name2At, 0, 0, 0, Des1At, Des2At};
    for (int n = 1; n <= 200; ++n) {
      const auto& row = rows[static_cast<size_t>(n)];
      EXPECT_EQ(row[0]["v"], n);
      for (int c = 1; c < Records::ItemColumns; ++c) {
        const Records::ItemField& f = ItemFields[c];
        const auto& cell = row[static_cast<size_t>(c)];
        if (f.Integer) {
          const int v = c == Records::ColExtra
                            ? file[n * Records::RecordSize + ExtraAt]
                            : Number(file, n, c == Records::ColPrice ? PriceAt : ProbAt);
          EXPECT_EQ(cell["t"], "n") << "record " << n << " " << f.Name;
          EXPECT_EQ(cell["v"], v) << "record " << n << " " << f.Name;
          continue;
        }
        // A text, in a text format, whatever it looks like; an empty one blank.
        EXPECT_EQ(cell["fmt"], "@") << "record " << n << " " << f.Name;
        const std::string want = Tables::Table_Utf8(Stored(file, n, text_at[c], f.Capacity));
        if (want.empty()) {
          EXPECT_TRUE(cell["v"].is_null()) << "record " << n << " " << f.Name;
        } else {
          EXPECT_EQ(cell["t"], "s") << "record " << n << " " << f.Name;
          EXPECT_EQ(cell["v"], want) << "record " << n << " " << f.Name;
        }
      }
    }

    // One validation for each column, over the rows of the 200 records.
    const auto& v = j["validations"];
    ASSERT_EQ(v.size(), static_cast<size_t>(Records::ItemColumns));
    for (int c = 0; c < Records::ItemColumns; ++c) {
      const Records::ItemField& f = ItemFields[c];
      const std::string col(1, static_cast<char>('A' + c));
      const auto* found = static_cast<const nlohmann::json*>(nullptr);
      for (const auto& x : v)
        if (x["sqref"] == col + "2:" + col + "201") found = &x;
      ASSERT_NE(found, nullptr) << f.Name;
      EXPECT_TRUE((*found)["stop"]) << f.Name;
      EXPECT_TRUE((*found)["shown"]) << f.Name;
      if (f.Integer) {
        EXPECT_EQ((*found)["type"], "whole") << f.Name;
        EXPECT_EQ((*found)["f1"], std::to_string(f.MinValue)) << f.Name;
        EXPECT_EQ((*found)["f2"], std::to_string(f.MaxValue)) << f.Name;
      } else {
        EXPECT_EQ((*found)["type"], "textLength") << f.Name;
        EXPECT_EQ((*found)["op"], "lessThanOrEqual") << f.Name;
        EXPECT_EQ((*found)["f1"], std::to_string(f.Capacity)) << f.Name;
      }
      // Wide enough for the longest value the column holds.
      const double width = j["widths"].value(col, 0.0);
      EXPECT_GE(width, f.Integer ? 6.0 : static_cast<double>(f.Capacity)) << f.Name;
    }
  }
}

TEST_F(WorkbookExport, AChangeSetHoldsOnlyTheRecordsThatDiffer) {
  // A change in the first and in the last text column, and in a number.
  Bytes mod = original;
  Put_Text(Rec(mod, 4) + Name1At, "NEW NAME");
  Put_Number(Rec(mod, 7) + PriceAt, 1234);
  Put_Text(Rec(mod, 150) + Des2At, "NEW");
  Write_File("mod.dat", mod);
  const Outcome e = Quilvermarch(
      {"--export", "--format=xlsx", "--changes-from=dalvex.dat", "--output=c.xlsx", "mod.dat"});
  ASSERT_EQ(e.code, 0) << e.err;
  const nlohmann::json j = Read_Back("c.xlsx");
  ASSERT_EQ(j["rows"].size(), 4u);
  EXPECT_EQ(j["rows"][1][0]["v"], 4);
  EXPECT_EQ(j["rows"][1][1]["v"], "NEW NAME");
  EXPECT_EQ(j["rows"][2][0]["v"], 7);
  EXPECT_EQ(j["rows"][2][3]["v"], 1234);
  EXPECT_EQ(j["rows"][3][0]["v"], 150);
  EXPECT_EQ(j["rows"][3][7]["v"], "NEW");
  // Applied to the original, it makes the mod.
  const Outcome i = Quilvermarch({"--import=c.xlsx"});
  ASSERT_EQ(i.code, 0) << i.err;
  EXPECT_EQ(Read_File("dalvex.dat"), mod);
}

// The chart's scales reach from the least to the greatest of the values it
// shows, with little room beside them; -32768, -32767 and 32767, the markers
// of a game's data, lie outside them and the title says so. Where every
// value of an axis is such a marker, the spreadsheet scales it.
TEST_F(WorkbookExport, TheChartIsScaledToTheItemsWithoutTheMarkers) {
  // The sample holds 32767 and -32767 in records 11 and 200: made ordinary here.
  Bytes plain = original;
  for (int n : {11, 200}) {
    Put_Number(Rec(plain, n) + PriceAt, 100 + n);
    Put_Number(Rec(plain, n) + ProbAt, 10);
  }
  struct Change {
    int record, at, value;
  };
  const struct {
    const char* what;
    Bytes file;
    std::vector<Change> changes;
    bool changes_only;  // a change set against `plain`
  } cases[] = {
      {"no marker", plain, {}, false},
      {"-32768 in a Price", plain, {{5, PriceAt, -32768}}, false},
      {"-32767 in a Prob", plain, {{5, ProbAt, -32767}}, false},
      {"32767 in a Price", plain, {{5, PriceAt, 32767}}, false},
      {"32766, no marker", plain, {{5, PriceAt, 32766}, {6, ProbAt, -32766}}, false},
      {"the sample: markers on both axes", original, {}, false},
      {"a change set of markers only",
       plain,
       {{11, PriceAt, 32767}, {11, ProbAt, -32767}, {200, PriceAt, -32768}, {200, ProbAt, 32767}},
       true},
  };
  Write_File("plain.dat", plain);
  for (const auto& c : cases) {
    Bytes file = c.file;
    for (const Change& ch : c.changes) Put_Number(Rec(file, ch.record) + ch.at, ch.value);
    Write_File("chart.dat", file);
    std::vector<std::string> args = {"--export", "--format=xlsx", "--output=chart.xlsx"};
    if (c.changes_only) args.push_back("--changes-from=plain.dat");
    args.push_back("chart.dat");
    const Outcome e = Quilvermarch(args);
    ASSERT_EQ(e.code, 0) << c.what << ": " << e.err;
    const nlohmann::json j = Read_Back("chart.xlsx");
    ASSERT_EQ(j["charts"].size(), 1u) << c.what;
    const nlohmann::json& chart = j["charts"][0];
    // The values the chart shows are the sheet's; each axis is checked on them.
    bool left_out = false;
    for (const auto& [axis, column] : {std::pair{"y_scale", 3}, std::pair{"x_scale", 4}}) {
      std::vector<int> values, markers;
      for (size_t r = 1; r < j["rows"].size(); ++r) {
        const int v = j["rows"][r][column]["v"];
        (v == -32768 || v == -32767 || v == 32767 ? markers : values).push_back(v);
      }
      const nlohmann::json& scale = chart[axis];
      if (values.empty()) {
        EXPECT_TRUE(scale[0].is_null() && scale[1].is_null()) << c.what << ": " << axis << scale;
        continue;
      }
      ASSERT_TRUE(scale[0].is_number() && scale[1].is_number()) << c.what << ": " << axis;
      const double min = scale[0], max = scale[1];
      const int least = *std::min_element(values.begin(), values.end());
      const int greatest = *std::max_element(values.begin(), values.end());
      EXPECT_LE(min, least) << c.what << ": " << axis;
      EXPECT_GE(max, greatest) << c.what << ": " << axis;
      EXPECT_LE(max - min, 1.2 * (greatest - least) + 2) << c.what << ": " << axis;
      for (const int m : markers) EXPECT_TRUE(m < min || m > max) << c.what << ": " << axis << m;
      left_out = left_out || !markers.empty();
    }
    EXPECT_EQ(chart["title"],
              std::string(left_out ? "Price against Prob (-32768, -32767 and 32767 left out "
                                     "of the scale)"
                                   : "Price against Prob"))
        << c.what;
  }
}

TEST_F(WorkbookExport, StandardOutputTakesTheWorkbookButATerminalNever) {
  // Through a pipe into a file: the same workbook as one written by name.
  const int fd = ::open("piped.xlsx", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Outcome piped = Quilvermarch({"--export", "--format=xlsx", "--output=-"}, "", fd);
  ::close(fd);
  ASSERT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(Names_Here(), "dalvex.dat piped.xlsx");  // no scratch file left here
  EXPECT_EQ(Read_Back("piped.xlsx")["rows"].size(), 201u);

  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string tty = ttyname(slave);
  for (const std::string& output : {std::string("-"), tty}) {
    const Outcome r = Quilvermarch({"--export", "--format=xlsx", "--output=" + output}, "", slave);
    EXPECT_EQ(r.code, Base::UsageExitCode) << output;
    EXPECT_NE(r.err.find("a workbook is not written to a terminal"), std::string::npos) << r.err;
    // Nothing reached the terminal.
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[64];
    EXPECT_LE(::read(master, buffer, sizeof buffer), 0) << output;
  }
  struct stat st {};
  EXPECT_TRUE(::stat(tty.c_str(), &st) == 0 && S_ISCHR(st.st_mode));  // still the terminal
  ::close(master);
  ::close(slave);
}

TEST_F(WorkbookExport, ANamedOutputIsWrittenWhereItPoints) {
  const Outcome named = Quilvermarch({"--export", "--format=xlsx", "--output=named.xlsx"});
  ASSERT_EQ(named.code, 0) << named.err;
  const Bytes workbook = Read_File("named.xlsx");
  ASSERT_FALSE(workbook.empty());
  ::unlink("named.xlsx");

  // A FIFO with a reader: the reader gets the workbook, the FIFO stays. The
  // reader has a bound, so that a FIFO replaced by a file fails the case.
  ASSERT_EQ(::mkfifo("out.fifo", 0644), 0);
  std::fflush(nullptr);
  const pid_t reader = fork();
  if (reader == 0) {
    alarm(20);
    const int in = ::open("out.fifo", O_RDONLY);
    const int got = ::open("got.xlsx", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buffer[4096];
    ssize_t n;
    while (in >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0)
      if (::write(got, buffer, static_cast<size_t>(n)) != n) _exit(1);
    _exit(in < 0 ? 1 : 0);
  }
  const Outcome fifo = Quilvermarch({"--export", "--format=xlsx", "--output=out.fifo"});
  EXPECT_EQ(fifo.code, 0) << fifo.err;
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct stat st {};
  EXPECT_TRUE(::lstat("out.fifo", &st) == 0 && S_ISFIFO(st.st_mode));
  EXPECT_EQ(Read_Back("got.xlsx")["rows"].size(), 201u);

  // A descriptor by its name, written as "-" is; a device written directly.
  for (const std::string& name : {std::string("/dev/stdout"), std::string("/dev/fd/1")}) {
    const int fd = ::open("by-name.xlsx", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const Outcome r = Quilvermarch({"--export", "--format=xlsx", "--output=" + name}, "", fd);
    ::close(fd);
    EXPECT_EQ(r.code, 0) << name << r.err;
    EXPECT_EQ(Read_Back("by-name.xlsx")["rows"].size(), 201u) << name;
  }
  // A device of this folder's own (the null device), where the system lets
  // us make one: a wrong write replaces it here, never /dev/null.
  if (::mknod("null.dev", S_IFCHR | 0666, makedev(1, 3)) == 0) {
    const Outcome device = Quilvermarch({"--export", "--format=xlsx", "--output=null.dev"});
    EXPECT_EQ(device.code, 0) << device.err;
    EXPECT_TRUE(::lstat("null.dev", &st) == 0 && S_ISCHR(st.st_mode));
    ::unlink("null.dev");
  }
  EXPECT_EQ(Names_Here(), "by-name.xlsx dalvex.dat got.xlsx out.fifo");
}

TEST_F(WorkbookExport, StandardOutputClosedAtTheStartIsAFailure) {
  // Closed when the program starts, standard output is /dev/null inside it:
  // the workbook would be lost without a word.
  for (const std::string& output : {std::string("-"), std::string("/dev/stdout")}) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int err = ::open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      ::close(err);
      ::close(1);
      const std::string program = Build_Dir() + "/quilvermarch";
      const std::string out = "--output=" + output;
      execl(program.c_str(), program.c_str(), "--export", "--format=xlsx", out.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == EBADF) << output << " " << status;
    EXPECT_NE(Text_Of(Read_File("run.err")).find(std::strerror(EBADF)), std::string::npos)
        << output << Text_Of(Read_File("run.err"));
  }
}

TEST_F(WorkbookExport, TheScratchFileTakesNoNameAnotherProgramHolds) {
  // The workbook for standard output is made in a scratch file first; a file
  // or a folder of any name in the scratch folder is left alone.
  ASSERT_EQ(::mkdir("scratch", 0755), 0);
  ASSERT_EQ(::mkdir("scratch/quilvermarch.xlsx", 0755), 0);
  ASSERT_EQ(::setenv("TMPDIR", (dir + "/scratch").c_str(), 1), 0);
  const int fd = ::open("piped.xlsx", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const Outcome r = Quilvermarch({"--export", "--format=xlsx", "--output=-"}, "", fd);
  ::close(fd);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Read_Back("piped.xlsx")["rows"].size(), 201u);
  struct stat st {};
  EXPECT_TRUE(::stat("scratch/quilvermarch.xlsx", &st) == 0 && S_ISDIR(st.st_mode));
}

TEST_F(WorkbookExport, TheDataFileIsNeverTheTarget) {
  ASSERT_EQ(::link("dalvex.dat", "linked.xlsx"), 0);
  for (const std::string& target : {std::string("dalvex.dat"), std::string("linked.xlsx")}) {
    const Outcome r = Quilvermarch({"--export", "--format=xlsx", "--output=" + target});
    EXPECT_EQ(r.code, Base::SameFileError) << target << r.err;
    EXPECT_EQ(Read_File("dalvex.dat"), original) << target;
  }
  EXPECT_EQ(Names_Here(), "dalvex.dat linked.xlsx");
}

TEST_F(WorkbookExport, TheEditorDoesNotLoadTheWorkbookLibraries) {
  // Each program and the workbook libraries it links (with what they link).
  // None links utf8proc: an import loads it when a text needs composing.
  const struct {
    const char* program;
    bool xlsxwriter, minizip, expat;
  } programs[] = {
      {"quilvermarch", false, false, false},
      {"quilvermarch-workbook", true, true, true},
      {"quilvermarch-workbook-import", false, true, true},
  };
  for (const auto& p : programs) {
    const Outcome r = Run_Program("/usr/bin/ldd", {Build_Dir() + "/" + p.program});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("libxlsxwriter") != std::string::npos, p.xlsxwriter) << p.program << r.out;
    EXPECT_EQ(r.out.find("libminizip") != std::string::npos, p.minizip) << p.program << r.out;
    EXPECT_EQ(r.out.find("libexpat") != std::string::npos, p.expat) << p.program << r.out;
    EXPECT_EQ(r.out.find("libutf8proc"), std::string::npos) << p.program << r.out;
  }
}

// The libraries that each mode loads, as the dynamic loader tells them
// (LD_DEBUG=files): the listing and the tables none of the workbook's, the
// workbook export libxlsxwriter and the crypto library it needs, the import
// of a workbook minizip and expat and neither of those two; utf8proc only
// an import with a text to compose.
TEST_F(WorkbookExport, EachModeLoadsOnlyTheLibrariesItNeeds) {
  ASSERT_EQ(Quilvermarch({"--export", "--format=xlsx"}).code, 0);
  const std::string composed = "Rec,Name1\n1,E\xcc\x81PEE\n";  // E, a combining acute accent
  Write_File("composed.csv", Bytes(composed.begin(), composed.end()));
  const struct {
    std::vector<std::string> args;
    bool xlsxwriter, crypto, zip_reader;  // zip_reader: minizip and expat
    bool utf8proc;
  } cases[] = {
      {{"--export"}, false, false, false, false},
      {{"--export", "--format=csv"}, false, false, false, false},
      {{"--export", "--format=xlsx", "--output=again.xlsx"}, true, true, true, false},
      {{"--import=dalvex.xlsx", "--dry-run"}, false, false, true, false},
      {{"--import=dalvex.xlsx"}, false, false, true, false},
      {{"--dry-run", "--import=composed.csv"}, false, false, false, true},
  };
  ::setenv("LD_DEBUG", "files", 1);
  for (const auto& c : cases) {
    const Outcome r = Quilvermarch(c.args);
    const std::string mode = c.args.back();
    EXPECT_EQ(r.code, 0) << mode << r.err;
    auto loaded = [&](const char* soname) {
      return r.err.find(std::string("file=") + soname) != std::string::npos;
    };
    EXPECT_EQ(loaded("libxlsxwriter.so"), c.xlsxwriter) << mode;
    EXPECT_EQ(loaded("libcrypto.so"), c.crypto) << mode;
    EXPECT_EQ(loaded("libminizip.so"), c.zip_reader) << mode;
    EXPECT_EQ(loaded("libexpat.so"), c.zip_reader) << mode;
    EXPECT_EQ(loaded("libutf8proc.so"), c.utf8proc) << mode;
    EXPECT_TRUE(loaded("libc.so")) << mode << ": the loader told nothing\n" << r.err;
  }
  ::unsetenv("LD_DEBUG");
}

// The editor runs the workbook programs beside itself or in
// ../libexec/quilvermarch, never ones found through PATH.
TEST_F(WorkbookExport, TheWorkbookProgramIsFoundByTheEditorsOwnPlace) {
  const struct {
    const char* program;
    std::vector<std::string> args;
  } modes[] = {
      {"quilvermarch-workbook", {"--export", "--format=xlsx"}},
      {"quilvermarch-workbook-import", {"--import=dalvex.xlsx", "--dry-run"}},
  };
  ASSERT_EQ(std::system(("mkdir -p bin libexec/quilvermarch fake && cp '" + Build_Dir() +
                         "/quilvermarch' bin/ && printf '#!/bin/sh\\ntouch used\\n' > "
                         "fake/quilvermarch-workbook && chmod +x fake/quilvermarch-workbook && "
                         "cp fake/quilvermarch-workbook fake/quilvermarch-workbook-import")
                            .c_str()),
            0);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  for (const auto& m : modes) {
    ::setenv("PATH", (dir + "/fake:" + path).c_str(), 1);
    const std::string before = Names_Here();
    const Outcome missing = Run_Program(dir + "/bin/quilvermarch", m.args);
    EXPECT_EQ(missing.code, 69) << m.program;
    EXPECT_EQ(missing.err, "quilvermarch: the workbook modes need the program " +
                               std::string(m.program) + ", which is neither in \"" + dir +
                               "/bin\" nor in \"" + dir + "/bin/../libexec/quilvermarch/\"\n");
    EXPECT_EQ(Names_Here(), before) << m.program;  // nothing written, PATH not used
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(
        std::system(("cp '" + Build_Dir() + "/" + m.program + "' libexec/quilvermarch/").c_str()),
        0);
    const Outcome found = Run_Program(dir + "/bin/quilvermarch", m.args);
    EXPECT_EQ(found.code, 0) << m.program << found.err;
  }
  EXPECT_EQ(Read_Back("dalvex.xlsx")["rows"].size(), 201u);
}

}  // namespace
}  // namespace WorkbookTest
