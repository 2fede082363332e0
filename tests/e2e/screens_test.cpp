// Whole terminal screens against the literal screens in tests/fixtures/screens:
// what a terminal without colours shows of the form, and the notice on a
// terminal too small for the 80 x 25 screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "common/screen_fixture.h"
#include "e2e/harness.h"
#include "tools/sample_data.h"

namespace {

// A terminal cell as the screen files write it: its glyph, and its rendition
// as "plain" or the attributes joined by '+', with any colour that is not the
// terminal's own. A blank shows no foreground, bold or blink, so those are
// not read of it.
Screen_Fixture::Cell_Reader Reader(const E2e::Session& s) {
  return [&s](int col, int row, std::string& glyph, std::string& look) {
    const E2e::Cell c = s.Cell_At(col, row);
    const bool blank = c.text == " ";
    std::vector<std::string> parts;
    if (c.bold && !blank) parts.push_back("bold");
    if (c.blink && !blank) parts.push_back("blink");
    if (c.reverse) parts.push_back("reverse");
    if (c.underline) parts.push_back("underline");
    if (c.fg != -1 && !blank) parts.push_back("fg=" + std::to_string(c.fg));
    if (c.bg != -1) parts.push_back("bg=" + std::to_string(c.bg));
    look.clear();
    for (const std::string& p : parts) look += (look.empty() ? "" : "+") + p;
    if (look.empty()) look = "plain";
    glyph = c.text;
  };
}

// The differences once the screen has come whole: the frame may arrive in
// pieces, so the screen is read again as more of it comes, up to the bound.
std::string Differences_From(const std::string& file, E2e::Session& s) {
  const Screen_Fixture::Screen want = Screen_Fixture::Load(file);
  std::string differences;
  s.Wait_Until([&] {
    differences = Screen_Fixture::Differences(want, s.Cols(), s.Rows(), Reader(s));
    return differences.empty();
  });
  return differences;
}

TEST(Screens, TheFormOnATerminalWithoutColours) {
  E2e::TempDir dir;
  E2e::Write_File(dir.File("dalvex.dat"), SampleData::Build({}));
  E2e::Session s;
  ASSERT_TRUE(E2e::Start_Editor(s, dir, {.env = {"TERM=xterm-mono"}}));
  const std::string differences = Differences_From("monochrome.screen", s);
  EXPECT_TRUE(differences.empty()) << differences;
  EXPECT_TRUE(E2e::Quit_Clean(s));
}

TEST(Screens, TheNoticeOnATerminalTooSmall) {
  E2e::TempDir dir;
  E2e::Write_File(dir.File("dalvex.dat"), SampleData::Build({}));
  E2e::Session s;
  ASSERT_TRUE(E2e::Start_Editor(s, dir, {.cols = 79, .rows = 24}));
  const std::string differences = Differences_From("too-small.screen", s);
  EXPECT_TRUE(differences.empty()) << differences;
  EXPECT_TRUE(E2e::Quit_Clean(s));
}

}  // namespace
