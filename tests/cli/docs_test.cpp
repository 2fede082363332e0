// The README's and the manual's tables held against the program: the exit
// codes the program names (Base::Exit_Codes) and the options its --help
// lists. A code or an option added to the program and not to the documents,
// or a row left in them that the program no longer has, fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/exit_codes.h"
#include "cli/options.h"
#include "common/files.h"

namespace {

using Names = std::set<std::string>;

// A file of the source tree (the build gives every test QV_SOURCE_DIR).
std::string Source_Text(const std::string& name) {
  const char* src = std::getenv("QV_SOURCE_DIR");
  if (src == nullptr) return "";
  return Test_Files::Read_Text(std::string(src) + "/" + name);
}

// The text from the line `first` up to the next line that begins with
// `next` (or the end); empty when `first` is not there.
std::string Part(const std::string& text, const std::string& first, const std::string& next) {
  const size_t from = text.find("\n" + first + "\n");
  if (from == std::string::npos) return "";
  const size_t body = from + first.size() + 2;
  const size_t to = text.find("\n" + next, body);
  return text.substr(body, to == std::string::npos ? std::string::npos : to - body);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A manual page's line as it reads: the escaped minus and the font changes
// taken out.
std::string Unroff(std::string line) {
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  return line;
}

// The long options a text names, by their names ("--format", not
// "--format=csv"); "--" alone is none.
Names Options_In(const std::string& text) {
  Names names;
  const std::regex option(R"(--[a-z][a-z-]*)");
  for (auto m = std::sregex_iterator(text.begin(), text.end(), option); m != std::sregex_iterator();
       ++m)
    names.insert(m->str());
  return names;
}

// The first cell of each row of the markdown table in `part`, its header
// row left out (the rule under it, "|---|", is no row).
std::vector<std::string> First_Cells(const std::string& part) {
  std::vector<std::string> cells;
  bool header = true;
  for (const std::string& line : Lines(part)) {
    if (line.rfind("| ", 0) != 0) continue;
    const size_t end = line.find(" |", 2);
    if (!header) cells.push_back(line.substr(2, end == std::string::npos ? end : end - 2));
    header = false;
  }
  return cells;
}

std::string Shown(const Names& names) {
  std::string all;
  for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
  return all.empty() ? "(none)" : all;
}

// --- The exit codes ---------------------------------------------------------

// The codes of the README's "Exit codes" table.
Names Readme_Codes(const std::string& readme) {
  Names codes;
  for (const std::string& cell : First_Cells(Part(readme, "## Exit codes", "## ")))
    codes.insert(cell);
  return codes;
}

// The codes of the manual's EXIT STATUS: the tag line after each .TP.
Names Manual_Codes(const std::string& manual) {
  Names codes;
  const std::vector<std::string> lines = Lines(Part(manual, ".SH EXIT STATUS", ".SH "));
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].rfind(".TP", 0) == 0 && lines[i + 1].rfind(".B ", 0) == 0)
      codes.insert(Unroff(lines[i + 1].substr(3)));
  return codes;
}

// The codes of --help's "Exit status:" lines: two blanks, the code.
Names Help_Codes(const std::string& help) {
  Names codes;
  const size_t from = help.find("Exit status:\n");
  if (from == std::string::npos) return codes;
  const size_t to = help.find("\n\n", from);
  const std::regex row(R"(^  ([0-9]+|other) )");
  for (const std::string& line : Lines(help.substr(from, to - from))) {
    std::smatch m;
    if (std::regex_search(line, m, row)) codes.insert(m[1]);
  }
  return codes;
}

TEST(Documents, ExitCodeTablesListExactlyTheProgramsCodes) {
  const std::string readme = Source_Text("README.md");
  const std::string manual = Source_Text("docs/quilvermarch.1");
  ASSERT_FALSE(readme.empty()) << "README.md not found (QV_SOURCE_DIR)";
  ASSERT_FALSE(manual.empty()) << "docs/quilvermarch.1 not found (QV_SOURCE_DIR)";
  Names program;
  for (const Base::ExitCodeRow& row : Base::Exit_Codes()) program.insert(std::to_string(row.Code));
  // Each table, and the rows it holds beside the program's codes: what no
  // constant can name (a signal's code, the system's error numbers).
  struct Table {
    const char* where;
    Names codes;
    Names documentation_only;
  };
  const Table tables[] = {
      {"README.md, Exit codes", Readme_Codes(readme), {"128 + N", "other"}},
      {"docs/quilvermarch.1, EXIT STATUS", Manual_Codes(manual), {"128+N", "other"}},
      {"--help, Exit status", Help_Codes(Cli::Usage_Text()), {"other"}},
  };
  for (const Table& t : tables) {
    Names expected = program;
    expected.insert(t.documentation_only.begin(), t.documentation_only.end());
    Names missing, extra;
    for (const std::string& c : expected)
      if (!t.codes.count(c)) missing.insert(c);
    for (const std::string& c : t.codes)
      if (!expected.count(c)) extra.insert(c);
    EXPECT_TRUE(missing.empty()) << t.where << " lacks " << Shown(missing);
    EXPECT_TRUE(extra.empty()) << t.where << " names codes the program does not: " << Shown(extra);
  }
}

// --- The options ------------------------------------------------------------

// The options of the README's "Options" table, from its first cells.
Names Readme_Options(const std::string& readme) {
  Names options;
  for (const std::string& cell : First_Cells(Part(readme, "## Options", "## "))) {
    const Names in = Options_In(cell);
    options.insert(in.begin(), in.end());
  }
  return options;
}

// The options of the manual's SYNOPSIS.
Names Synopsis_Options(const std::string& manual) {
  return Options_In(Unroff(Part(manual, ".SH SYNOPSIS", ".SH ")));
}

// The options that have an entry of their own under the manual's OPTIONS:
// the tag line after each .TP.
Names Manual_Options(const std::string& manual) {
  Names options;
  const std::vector<std::string> lines = Lines(Part(manual, ".SH OPTIONS", ".SH "));
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].rfind(".TP", 0) == 0) {
      const Names in = Options_In(Unroff(lines[i + 1]));
      options.insert(in.begin(), in.end());
    }
  return options;
}

TEST(Documents, EveryOptionOfTheHelpIsInTheManualAndTheReadme) {
  const std::string readme = Source_Text("README.md");
  const std::string manual = Source_Text("docs/quilvermarch.1");
  ASSERT_FALSE(readme.empty()) << "README.md not found (QV_SOURCE_DIR)";
  ASSERT_FALSE(manual.empty()) << "docs/quilvermarch.1 not found (QV_SOURCE_DIR)";
  const Names help = Options_In(Cli::Usage_Text());
  ASSERT_TRUE(help.count("--export") && help.count("--merge")) << Shown(help);
  struct List {
    const char* where;
    Names options;
  };
  const List lists[] = {
      {"docs/quilvermarch.1, SYNOPSIS", Synopsis_Options(manual)},
      {"docs/quilvermarch.1, OPTIONS", Manual_Options(manual)},
      {"README.md, Options", Readme_Options(readme)},
  };
  for (const List& l : lists) {
    Names missing, extra;
    for (const std::string& o : help)
      if (!l.options.count(o)) missing.insert(o);
    for (const std::string& o : l.options)
      if (!help.count(o)) extra.insert(o);
    EXPECT_TRUE(missing.empty()) << l.where << " lacks " << Shown(missing);
    EXPECT_TRUE(extra.empty()) << l.where << " names options --help does not: " << Shown(extra);
  }
}

}  // namespace
