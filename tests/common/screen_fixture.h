// Whole screens kept as literal files (tests/fixtures/screens) and compared
// cell by cell, for the editor's tests on the headless console and for the
// end-to-end tests on a terminal alike.
//
// A screen file, readable as text:
//
//   # comment lines, as many as wanted, before the first section
//   glyphs
//   |...|      one line per row, each cell one character (UTF-8) between bars
//   looks
//   |...|      one line per row, each cell one letter of the legend
//   legend
//   f 1f       a letter, the look it stands for, then words for the reader
//
// The look is what the test reads of a cell: on the headless console its
// attribute in two hex digits ("1f"), on a terminal its rendition ("plain",
// "bold+underline", "fg=4+bg=7").
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/files.h"

namespace Screen_Fixture {

struct Screen {
  std::vector<std::vector<std::string>> glyphs;  // [row][col], each one UTF-8 character
  std::vector<std::string> looks;                // [row][col], each a legend letter
  std::map<char, std::string> legend;            // letter -> look
  std::string error;                             // why the file could not be read; "" when read
  int Rows() const { return static_cast<int>(glyphs.size()); }
  int Cols() const { return glyphs.empty() ? 0 : static_cast<int>(glyphs[0].size()); }
};

// The characters of a UTF-8 line, each as its own string.
inline std::vector<std::string> Utf8_Cells(const std::string& line) {
  std::vector<std::string> cells;
  for (size_t i = 0; i < line.size();) {
    const auto b = static_cast<uint8_t>(line[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    cells.push_back(line.substr(i, n));
    i += n;
  }
  return cells;
}

// The screen file tests/fixtures/screens/NAME.
inline Screen Load(const std::string& name) {
  Screen s;
  const std::string path = Test_Files::Fixture_Path("screens/" + name);
  if (path.empty()) {
    s.error = "QV_SOURCE_DIR is not set: no screen file can be found";
    return s;
  }
  std::ifstream in(path);
  if (!in) {
    s.error = "cannot read the screen file \"" + path + "\"";
    return s;
  }
  std::string line, section;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    if (line == "glyphs" || line == "looks" || line == "legend") {
      section = line;
      continue;
    }
    if (section.empty() || line.empty()) continue;  // the comments above the sections
    if (section == "legend") {
      if (line.size() < 3 || line[1] != ' ') {
        s.error = where + "a legend line is a letter, a blank and a look";
        return s;
      }
      const size_t end = line.find(' ', 2);
      s.legend[line[0]] = line.substr(2, end == std::string::npos ? end : end - 2);
      continue;
    }
    if (line.size() < 2 || line.front() != '|' || line.back() != '|') {
      s.error = where + "a row stands between two bars";
      return s;
    }
    const std::string row = line.substr(1, line.size() - 2);
    if (section == "glyphs")
      s.glyphs.push_back(Utf8_Cells(row));
    else
      s.looks.push_back(row);
  }
  if (s.glyphs.empty() || s.looks.size() != s.glyphs.size()) {
    s.error = name + ": the glyphs and the looks need the same number of rows";
    return s;
  }
  for (int r = 0; r < s.Rows(); ++r) {
    if (static_cast<int>(s.glyphs[r].size()) != s.Cols() ||
        static_cast<int>(s.looks[r].size()) != s.Cols()) {
      s.error = name + ": row " + std::to_string(r + 1) + " is not " + std::to_string(s.Cols()) +
                " cells wide in both sections";
      return s;
    }
    for (char letter : s.looks[r])
      if (!s.legend.count(letter)) {
        s.error = name + ": row " + std::to_string(r + 1) + " has the letter '" +
                  std::string(1, letter) + "', which the legend lacks";
        return s;
      }
  }
  return s;
}

// Reads one cell of the screen under test (columns and rows from 1).
using Cell_Reader = std::function<void(int col, int row, std::string& glyph, std::string& look)>;

// The rows in which the screen differs from the file, each as the file has
// it and as it is, the looks as legend letters ('?' for a look the legend
// does not name, listed at the end); "" when the two are the same.
inline std::string Differences(const Screen& want, int cols, int rows, const Cell_Reader& read) {
  if (!want.error.empty()) return want.error;
  if (cols != want.Cols() || rows != want.Rows())
    return "the screen is " + std::to_string(cols) + " x " + std::to_string(rows) +
           ", the file's " + std::to_string(want.Cols()) + " x " + std::to_string(want.Rows());
  std::map<std::string, char> letter_of;
  for (const auto& [letter, look] : want.legend) letter_of[look] = letter;
  std::ostringstream report;
  std::map<std::string, std::string> unnamed;  // look -> the first cell showing it
  for (int r = 1; r <= rows; ++r) {
    std::string want_glyphs, got_glyphs, got_looks;
    bool glyphs_differ = false;
    for (int c = 1; c <= cols; ++c) {
      std::string glyph, look;
      read(c, r, glyph, look);
      const std::string& expected = want.glyphs[r - 1][c - 1];
      want_glyphs += expected;
      got_glyphs += glyph;
      glyphs_differ = glyphs_differ || glyph != expected;
      const auto known = letter_of.find(look);
      got_looks += known == letter_of.end() ? '?' : known->second;
      if (known == letter_of.end() && !unnamed.count(look))
        unnamed[look] = std::to_string(c) + "," + std::to_string(r);
    }
    if (glyphs_differ)
      report << "row " << r << ", glyphs:\n  want |" << want_glyphs << "|\n  got  |" << got_glyphs
             << "|\n";
    if (got_looks != want.looks[r - 1])
      report << "row " << r << ", looks:\n  want |" << want.looks[r - 1] << "|\n  got  |"
             << got_looks << "|\n";
  }
  for (const auto& [look, at] : unnamed)
    report << "'?' is the look \"" << look << "\" (first at column,row " << at << ")\n";
  return report.str();
}

}  // namespace Screen_Fixture
