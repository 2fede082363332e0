// Scenario fixture for the editor: a temporary directory holding a generated
// data file, the headless console, scripted keys and the program's ending.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "cli/cli.h"
#include "cli/modes.h"
#include "common/files.h"
#include "console/headless.h"
#include "screen/key_script.h"
#include "screen/keys.h"
#include "tables/listing.h"
#include "tools/sample_data.h"

namespace AppTest {

using Bytes = std::vector<uint8_t>;
namespace K = Screen::Key;

using Test_Files::Read_File;
using Test_Files::Sample_Listing;
using Test_Files::With_Listing_Line;
using Test_Files::Write_File;

inline uint8_t* Rec(Bytes& file, int n) {
  return file.data() + n * Records::RecordSize;
}
inline int Price_Of(const Bytes& file, int n) {
  const uint8_t* r = file.data() + n * Records::RecordSize;
  return static_cast<int16_t>(r[32] | (r[33] << 8));
}

// Where the four texts of a record stand: each a length byte, then its characters.
constexpr int Name1At = 0, Name2At = 16, Des1At = 37, Des2At = 116;

// The sample file with the length byte `length` in all four texts of records
// 1 and 2 and characters of every value behind it, the same ones for the same
// length every time; none of them the pad character when `pad_free`.
inline Bytes With_Length_Byte(int length, bool pad_free) {
  const int texts[] = {Name1At, Name2At, Des1At, Des2At};
  const int maxima[] = {15, 15, 78, 78};
  Bytes file = SampleData::Build({});
  uint32_t x = 0x2545F491u + static_cast<uint32_t>(length);
  for (int r : {1, 2}) {
    for (int t = 0; t < 4; ++t) {
      uint8_t* text = Rec(file, r) + texts[t];
      text[0] = static_cast<uint8_t>(length);
      for (int i = 1; i <= maxima[t]; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        uint8_t c = static_cast<uint8_t>(x >> 7);
        if (pad_free && c == 250) c = 'a';  // the pad would hide the end of the text
        text[i] = c;
      }
    }
  }
  return file;
}

// Key presses by their key codes (KeyScript::Push_Code).
inline void Press(Screen::KeyCode code) {
  KeyScript::Push_Code(code);
}
inline void Press(std::initializer_list<Screen::KeyCode> codes) {
  for (auto c : codes) Press(c);
}
inline void Type(const std::string& s) {
  Console::Headless::Push_Keys(s);
}

// A field's text on the screen: the cells without the pad characters.
inline std::string Screen_Field(int col, int row, int len) {
  std::string s = Console::Headless::Row_Text(row, col, col + len - 1);
  while (!s.empty() && static_cast<uint8_t>(s.back()) == 250) s.pop_back();
  return s;
}
inline std::string Shown_Record() {
  return Screen_Field(10, 3, 6);
}
inline std::string Shown_Name1() {
  return Screen_Field(8, 5, 15);
}
inline std::string Shown_Price() {
  return Screen_Field(8, 7, 6);
}
inline std::string Shown_Extra() {
  return Screen_Field(28, 8, 6);
}

// A new run of the program: the editor's state and file operations put
// back, the headless console and the key script started again without a
// mouse. The run itself starts the toolkit and the engine.
inline void Restart() {
  Cli::Reset_State();
  Console::Headless::Start();
  Console::Headless::Set_Mouse(false);
  KeyScript::Reset_Mouse();
}

class Scenario : public ::testing::Test {
 protected:
  std::string old_cwd;
  std::string dir;
  Bytes original;

  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd = cwd;
    char tmpl[] = "/tmp/qv-app-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Restart();
    original = SampleData::Build({});
    Write_File("dalvex.dat", original);
  }

  void TearDown() override {
    Cli::Reset_State();
    if (chdir(old_cwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << old_cwd;
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }

  void Use_File(const Bytes& b) {
    original = b;
    Write_File("dalvex.dat", b);
  }
  Bytes Data() const { return Read_File("dalvex.dat"); }

  // Runs the program to its ending.
  Console::Headless::Halted Run(const std::string& name = "dalvex.dat") {
    try {
      Editor::Edit(name);
    } catch (const Console::Headless::Halted& h) {
      return h;
    } catch (const Console::Headless::InputExhausted&) {
      ADD_FAILURE() << "the program waited for more keys than the script has";
    }
    return Console::Headless::Halted{-1, "", ""};
  }

  // Runs the program until it waits for a key that the script does not
  // hold; the screen then shows the state after the last scripted key.
  void Run_Until_Idle(const std::string& name = "dalvex.dat") {
    try {
      Editor::Edit(name);
    } catch (const Console::Headless::InputExhausted&) {
      return;
    } catch (const Console::Headless::Halted& h) {
      ADD_FAILURE() << "ended early with code " << h.Code << ": " << h.Report << h.Note;
    }
  }
};

inline std::string To_String(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// The names in the current directory, sorted, between blanks.
inline std::string Names_Here() {
  return Test_Files::Names_In(".");
}

// The program in a child process, as a script would run it. `prepare` runs
// in the child first (to close descriptors, say).
struct Outcome {
  int code;  // the exit code, or 128 + the signal that ended it
  std::string out, err;
};

inline Outcome Run_Program(std::vector<std::string> args, void (*prepare)() = nullptr) {
  args.insert(args.begin(), "quilvermarch");
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int o = ::open("child.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open("child.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    if (o > 2) ::close(o);
    if (e > 2) ::close(e);
    if (prepare) prepare();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    _exit(Cli::Run(static_cast<int>(args.size()), argv.data()));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            To_String(Read_File("child.out")), To_String(Read_File("child.err"))};
  unlink("child.out");
  unlink("child.err");
  return r;
}

}  // namespace AppTest
