// The workbook modes as a user runs them: the built quilvermarch (which runs
// the workbook programs) in a scratch folder, and workbooks read back or
// saved again through openpyxl, Debian's python3-openpyxl.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "records/record.h"
#include "common/files.h"
#include "tools/sample_data.h"

namespace WorkbookTest {

using Bytes = std::vector<uint8_t>;
using Test_Files::Read_File;
using Test_Files::Write_File;
inline std::string Names_Here() {
  return Test_Files::Names_In(".");
}

inline std::string Build_Dir() {
  const char* d = std::getenv("QV_BUILD_DIR");
  return d ? d : ".";
}

inline std::string Text_Of(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

struct Outcome {
  int code;  // the exit code, or 128 + the signal
  std::string out, err;
};

// Runs `program` with `args` in the current folder; standard input from the
// file `input` (or /dev/null), standard output and error kept. With
// `stdout_fd` >= 0 standard output is that descriptor instead.
inline Outcome Run_Program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input = "", int stdout_fd = -1) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out =
        stdout_fd >= 0 ? stdout_fd : ::open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (int fd : {in, out, err})
      if (fd > 2) ::close(fd);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            Text_Of(Read_File("run.out")), Text_Of(Read_File("run.err"))};
  unlink("run.out");
  unlink("run.err");
  return r;
}

inline Outcome Quilvermarch(const std::vector<std::string>& args, const std::string& input = "",
                            int stdout_fd = -1) {
  return Run_Program(Build_Dir() + "/quilvermarch", args, input, stdout_fd);
}

// Debian's own Python, where python3-openpyxl is; a script given inline.
inline Outcome Python(const std::string& script, const std::vector<std::string>& args = {}) {
  Write_File("script.py", Bytes(script.begin(), script.end()));
  std::vector<std::string> all{"script.py"};
  all.insert(all.end(), args.begin(), args.end());
  const Outcome r = Run_Program("/usr/bin/python3", all);
  unlink("script.py");
  return r;
}

// A scratch folder as the current one, with the sample data file in it.
class Scratch : public ::testing::Test {
 protected:
  std::string old_cwd, dir;
  Bytes original;

  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd = cwd;
    char tmpl[] = "/tmp/qv-workbook-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    original = SampleData::Build({});
    Write_File("dalvex.dat", original);
  }
  void TearDown() override {
    if (chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd;
    const std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }
};

inline uint8_t* Rec(Bytes& file, int n) {
  return file.data() + n * Records::RecordSize;
}
inline void Put_Text(uint8_t* text, const std::string& s) {
  text[0] = static_cast<uint8_t>(s.size());
  std::memcpy(text + 1, s.data(), s.size());
}
inline void Put_Number(uint8_t* at, int v) {
  const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
  at[0] = static_cast<uint8_t>(u & 0xFF);
  at[1] = static_cast<uint8_t>(u >> 8);
}
constexpr int Name1At = 0, Name2At = 16, PriceAt = 32, ProbAt = 34, ExtraAt = 36, Des1At = 37,
              Des2At = 116;

// The sample with the values a spreadsheet is most likely to convert or to
// mangle: number-like texts, the bytes without a visible form, a stored
// -32768 and the ends of the ranges; with `escapes`, texts that look like the
// escapes _xHHHH_ of a workbook (which a writer must escape in turn, and
// openpyxl does not).
inline Bytes Awkward_File(bool escapes = true) {
  Bytes f = SampleData::Build({});
  Put_Text(Rec(f, 1) + Name1At, "007");
  Put_Text(Rec(f, 1) + Name2At, "+2");
  Put_Text(Rec(f, 1) + Des1At,
           escapes ? "1E5 12.50 1/2 50% _x000D_, _x0000_ and _x0041_" : "1E5 12.50 1/2 50% x000D");
  Put_Text(Rec(f, 1) + Des2At, " ");
  Put_Text(Rec(f, 2) + Name1At, std::string("A\0B\x01\x0A\xFF", 6));
  Put_Text(Rec(f, 2) + Name2At, "lower case");
  Put_Text(Rec(f, 2) + Des1At, "");
  Put_Text(Rec(f, 2) + Des2At, "=1+1");
  Put_Number(Rec(f, 3) + PriceAt, -32768);
  Put_Number(Rec(f, 3) + ProbAt, 32767);
  Rec(f, 3)[ExtraAt] = 255;
  Put_Text(Rec(f, 3) + Des1At, std::string(78, 'W'));
  return f;
}

}  // namespace WorkbookTest

namespace WorkbookTest {

// What openpyxl reads of a workbook, as JSON: the sheets, the chart of the
// chart sheet (its series, its title and its axes' scales, null where the
// spreadsheet chooses), the frozen pane, every cell of the records' sheet
// with its type and number format, the validations and the column widths.
inline const char* const Read_Back_Script = R"(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "chartsheets": [c.title for c in wb.chartsheets]}
charts = []
for cs in wb.chartsheets:
    for c in cs._charts:
        s = c.series[0]
        title = "".join(r.t for p in c.title.tx.rich.p for r in (p.r or [])) if c.title else None
        charts.append({"type": c.tagname, "x": s.xVal.numRef.f, "y": s.yVal.numRef.f,
                       "title": title,
                       "x_scale": [c.x_axis.scaling.min, c.x_axis.scaling.max],
                       "y_scale": [c.y_axis.scaling.min, c.y_axis.scaling.max]})
out["charts"] = charts
ws = wb["Records"]
out["freeze"] = ws.freeze_panes
out["rows"] = [[{"v": c.value, "t": c.data_type, "fmt": c.number_format} for c in row]
               for row in ws.iter_rows()]
out["validations"] = [{"sqref": str(v.sqref), "type": v.type, "op": v.operator,
                       "f1": v.formula1, "f2": v.formula2, "stop": v.errorStyle in (None, "stop"),
                       "shown": bool(v.showErrorMessage)}
                      for v in ws.data_validations.dataValidation]
out["widths"] = {k: d.width for k, d in ws.column_dimensions.items()}
print(json.dumps(out))
)";

inline nlohmann::json Read_Back(const std::string& workbook) {
  const Outcome r = Python(Read_Back_Script, {workbook});
  EXPECT_EQ(r.code, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << r.out << r.err;
  return j.is_discarded() ? nlohmann::json::object() : j;
}

}  // namespace WorkbookTest
