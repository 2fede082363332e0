// The trace for bug reports (QUILVERMARCH_TRACE) as a user sends it: what the
// editor read, decoded and sent, the capability record and the file
// operations, with a terminal's answer kept out; the files a trace must never
// be; a trace that cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "common/files.h"
#include "e2e/harness.h"
#include "tools/sample_data.h"

namespace {

using E2e::Read_File;
using E2e::Start_Editor;
using E2e::Write_File;
using namespace E2e::Keys;

using Bytes = std::vector<uint8_t>;

std::string Text_Of(const std::string& path) {
  const Bytes b = Read_File(path);
  return std::string(b.begin(), b.end());
}

// The trace's lines of `kind` ("read", "event", ...), without their times.
std::vector<std::string> Lines_Of(const std::string& trace, const std::string& kind) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < trace.size()) {
    size_t end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(at, end - at);
    const size_t time_end = line.find_first_not_of(" 0123456789");
    if (time_end != std::string::npos && time_end > 0 &&
        line.compare(time_end, kind.size() + 1, kind + " ") == 0)
      lines.push_back(line.substr(time_end + kind.size() + 1));
    at = end + 1;
  }
  return lines;
}

bool Has_Line(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// A short session: PgUp and a digit, an OSC 52 clipboard answer (which a
// terminal could send with anything in it), F10.
TEST(Trace, ShortSessionReadDecodedSentAndFiles) {
  E2e::TempDir dir;
  const Bytes original = SampleData::Build({});
  Write_File(dir.File("dalvex.dat"), original);
  const std::string trace = dir.File("trace.log");
  E2e::Session s;
  ASSERT_TRUE(
      Start_Editor(s, dir, {.env = {"QUILVERMARCH_TRACE=" + trace, "TERM=xterm-256color"}}));
  s.Send(PgUp);
  s.Send("7");
  ASSERT_TRUE(s.Wait_Until([&] {
    return Has_Line(Lines_Of(Text_Of(trace), "event"), "key ch 55");
  })) << Text_Of(trace);
  const std::string secret = "52;c;U0VDUkVUIFNUVUZG";  // the answer's body: 21 bytes
  s.Send("\x1b]" + secret + "\a");
  ASSERT_TRUE(s.Wait_Until([&] {
    return Has_Line(Lines_Of(Text_Of(trace), "read"), "\\{21 bytes}");
  })) << Text_Of(trace);
  EXPECT_TRUE(E2e::Quit_Clean(s));
  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);

  const std::string t = Text_Of(trace);
  EXPECT_EQ(t.find("U0VDUkVU"), std::string::npos) << "the answer's contents are in the trace";
  // Reads are as the terminal delivered them: the keys may share one.
  const std::string reads = Joined(Lines_Of(t, "read"));
  for (const char* sent : {"\\e[5~", "7", "\\e]\\{21 bytes}\\a", "\\e[21~"})
    EXPECT_NE(reads.find(sent), std::string::npos) << sent << " in\n" << reads;
  // The terminal's answer to the cursor-style question (DCS) is counted too.
  EXPECT_NE(reads.find("\\eP\\{"), std::string::npos) << reads;
  const auto events = Lines_Of(t, "event");
  EXPECT_TRUE(Has_Line(events, "key scan 73")) << Joined(events);  // PgUp
  EXPECT_TRUE(Has_Line(events, "key scan 68")) << Joined(events);  // F10
  const auto caps = Lines_Of(t, "capabilities");
  ASSERT_EQ(caps.size(), 1u) << t;
  EXPECT_NE(caps[0].find("TERM \"xterm-256color\""), std::string::npos) << caps[0];
  EXPECT_NE(caps[0].find("addressable yes"), std::string::npos) << caps[0];
  EXPECT_NE(caps[0].find("mouse_taken yes"), std::string::npos) << caps[0];
  // A frame that paints the form: its bytes as the terminal got them.
  EXPECT_TRUE(Has_Line(Lines_Of(t, "frame"), "Record #")) << t;
  EXPECT_FALSE(Lines_Of(t, "modes").empty()) << t;
  EXPECT_FALSE(Lines_Of(t, "reset").empty()) << t;
  const auto files = Lines_Of(t, "file");
  EXPECT_TRUE(Has_Line(files, "open \"dalvex.dat\" O_RDWR")) << Joined(files);
  EXPECT_TRUE(Has_Line(files, "count 195 = 195")) << Joined(files);  // a record read
  EXPECT_TRUE(Has_Line(files, "open \"dalvex.dat.journal\" O_RDONLY"))
      << Joined(files);  // no journal: the failure with its reason
  EXPECT_TRUE(Has_Line(files, "= -1 errno 2 (No such file or directory)")) << Joined(files);
  // The times count up from the start line.
  EXPECT_EQ(t.rfind("      0 start quilvermarch ", 0), 0u) << t.substr(0, 200);
}

// A second run appends to the trace; a signal's ending traces the signal and
// then the reset that hands the terminal back, from the handler.
TEST(Trace, AppendedAndWrittenFromTheEndingHandler) {
  E2e::TempDir dir;
  Write_File(dir.File("dalvex.dat"), SampleData::Build({}));
  const std::string trace = dir.File("trace.log");
  Write_File(trace, Bytes{'o', 'l', 'd', '\n'});
  E2e::Session s;
  ASSERT_TRUE(Start_Editor(s, dir, {.env = {"QUILVERMARCH_TRACE=" + trace}}));
  s.Signal(SIGTERM);
  const E2e::ExitStatus st = s.Wait_Exit();
  EXPECT_EQ(st.Shell_Status(), 128 + SIGTERM);
  EXPECT_EQ(s.Terminal_Left_Clean(), "");
  const std::string t = Text_Of(trace);
  EXPECT_EQ(t.rfind("old\n", 0), 0u) << t.substr(0, 100);
  const size_t sig = t.find(" signal 15 SIGTERM\n");
  ASSERT_NE(sig, std::string::npos) << t;
  EXPECT_NE(t.find(" reset ", sig), std::string::npos) << t.substr(sig);
}

// A trace that is a file the program must keep is refused before anything is
// done: 202, one line that names both, the file as it was, nothing created.
TEST(Trace, NamingAGuardedFileIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* trace;
    const char* named;  // in the report
  };
  const Case cases[] = {
      {"the data file", {"--export"}, "dalvex.dat", "is the data file \"dalvex.dat\""},
      {"the data file by a hard link", {"--export"}, "link.dat", "is the data file \"dalvex.dat\""},
      {"ORIGINAL",
       {"--export", "--format=csv", "--changes-from=orig.dat"},
       "orig.dat",
       "is the original file \"orig.dat\""},
      {"the journal, not there yet",
       {"--export"},
       "dalvex.dat.journal",
       "is the data file's journal \"dalvex.dat.journal\""},
      {"the journal's new name, where an import writes it first",
       {"--export"},
       "dalvex.dat.journal.new",
       "is the data file's journal \"dalvex.dat.journal.new\""},
      {"the editor's data file", {}, "./dalvex.dat", "is the data file \"dalvex.dat\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    E2e::TempDir dir;
    const Bytes data = SampleData::Build({});
    Write_File(dir.File("dalvex.dat"), data);
    Write_File(dir.File("orig.dat"), data);
    ASSERT_EQ(link(dir.File("dalvex.dat").c_str(), dir.File("link.dat").c_str()), 0);
    E2e::RunOptions o =
        E2e::Editor_Options(dir, {.args = c.args,
                                  .env = {std::string("QUILVERMARCH_TRACE=") + c.trace},
                                  .no_terminal = true});
    E2e::Session s;
    ASSERT_TRUE(s.Start(o)) << s.Error();
    EXPECT_EQ(s.Wait_Exit().Shell_Status(), 202) << s.Errors();
    EXPECT_NE(
        s.Errors().find(std::string("the trace QUILVERMARCH_TRACE=\"") + c.trace + "\" " + c.named),
        std::string::npos)
        << s.Errors();
    EXPECT_EQ(Read_File(dir.File("dalvex.dat")), data);
    EXPECT_EQ(Read_File(dir.File("orig.dat")), data);
    EXPECT_EQ(access(dir.File("dalvex.dat.journal").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir.File("dalvex.dat.journal.new").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir.File("dalvex.txt").c_str(), F_OK), -1) << "the export ran";
  }
}

// A trace that cannot be written stops; the editor runs and quits as ever.
TEST(Trace, UnwritableTraceStopsAndTheEditorGoesOn) {
  E2e::TempDir dir;
  const Bytes original = SampleData::Build({});
  Write_File(dir.File("dalvex.dat"), original);
  E2e::Session s;
  ASSERT_TRUE(Start_Editor(s, dir, {.env = {"QUILVERMARCH_TRACE=/dev/full"}}));
  s.Send(PgUp);
  ASSERT_TRUE(s.Wait_For_Text("Record #2")) << s.Screen_Text();
  EXPECT_TRUE(E2e::Quit_Clean(s));
  EXPECT_EQ(Read_File(dir.File("dalvex.dat")), original);
}

// A trace that cannot be opened is told, and the program does its work.
TEST(Trace, UnopenableTraceIsToldAndTheProgramGoesOn) {
  E2e::TempDir dir;
  Write_File(dir.File("dalvex.dat"), SampleData::Build({}));
  E2e::Session s;
  ASSERT_TRUE(s.Start(E2e::Editor_Options(
      dir,
      {.args = {"--export"}, .env = {"QUILVERMARCH_TRACE=none/trace.log"}, .no_terminal = true})))
      << s.Error();
  EXPECT_EQ(s.Wait_Exit().Shell_Status(), 0) << s.Errors();
  EXPECT_EQ(
      s.Errors(),
      "quilvermarch: cannot write the trace QUILVERMARCH_TRACE=\"none/trace.log\": No such file "
      "or directory; going on without it\n");
  EXPECT_EQ(access(dir.File("dalvex.txt").c_str(), F_OK), 0);
}

}  // namespace
