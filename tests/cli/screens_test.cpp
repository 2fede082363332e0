// Whole screens of the editor against the literal screens in
// tests/fixtures/screens: every character and attribute of the 80 x 25 cells.
#include <cstdio>

#include "app_fixture.h"
#include "base/cp437.h"
#include "base/utf8.h"
#include "common/screen_fixture.h"

namespace AppTest {
namespace {

using Screens = Scenario;

// A headless cell as the screen files write it: the code page 437
// character's glyph in UTF-8, the attribute in two hex digits.
void Read_Cell(int col, int row, std::string& glyph, std::string& look) {
  char utf8[Base::Utf8MaxBytes];
  const size_t n =
      Base::Utf8_Encode(Base::Cp437_To_Unicode(Console::Headless::Char_At(col, row)), utf8);
  glyph.assign(utf8, n);
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", Console::Headless::Attr_At(col, row));
  look = hex;
}

std::string Differences_From(const std::string& file) {
  return Screen_Fixture::Differences(Screen_Fixture::Load(file), Console::Columns, 25, Read_Cell);
}

TEST_F(Screens, TheEditorsScreensCellForCell) {
  struct Case {
    const char* file;
    std::vector<Screen::KeyCode> keys;  // then the program waits for the next key
  };
  const Case cases[] = {
      {"start.screen", {}},
      // Field 1 emptied, 201 typed and left: the range message waits for its key.
      {"refused-value.screen", {K::Backspace, '2', '0', '1', K::Enter}},
      {"erase-question.screen", {K::AltE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Restart();
    for (Screen::KeyCode k : c.keys) Press(k);
    Run_Until_Idle();
    const std::string differences = Differences_From(c.file);
    EXPECT_TRUE(differences.empty()) << differences;
  }
}

}  // namespace
}  // namespace AppTest
