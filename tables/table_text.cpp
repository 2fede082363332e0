// Characters and CSV of the table formats: the bytes of a text as UTF-8 and
// back, RFC 4180 fields and rows, and a table's errors as a report shows them.
#include <algorithm>
#include <string>
#include <utility>

#include "base/cp437.h"
#include "base/printable.h"
#include "base/utf8.h"
#include "records/output.h"
#include "tables/table.h"

namespace Tables {
namespace {

constexpr uint32_t NullSymbol = 0x2400;

struct Character_Byte {
  uint32_t character;
  uint8_t byte;
};

// All 256 characters in order, for the way back.
struct Inverse_Table {
  std::array<Character_Byte, 256> entries;
  Inverse_Table() {
    for (int b = 0; b < 256; ++b)
      entries[b] = {Table_Character(static_cast<uint8_t>(b)), static_cast<uint8_t>(b)};
    std::sort(entries.begin(), entries.end(), [](const Character_Byte& a, const Character_Byte& z) {
      return a.character < z.character;
    });
  }
};

}  // namespace

uint32_t Table_Character(uint8_t byte) {
  return byte == 0 ? NullSymbol : Base::Cp437_To_Unicode(byte);
}

bool Table_Byte(uint32_t character, uint8_t& byte) {
  if (character >= 0x20 && character <= 0x7E) {
    byte = static_cast<uint8_t>(character);
    return true;
  }
  static const Inverse_Table inverse;
  const auto it =
      std::lower_bound(inverse.entries.begin(), inverse.entries.end(), character,
                       [](const Character_Byte& e, uint32_t c) { return e.character < c; });
  if (it == inverse.entries.end() || it->character != character) return false;
  byte = it->byte;
  return true;
}

Utf8Text Table_Utf8(const Text& bytes) {
  Utf8Text out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 0x20 && b <= 0x7E)
      out += ch;
    else
      Base::Append_Utf8(out, Table_Character(b));
  }
  return out;
}

Utf8Text Csv_Field(const Utf8Text& utf8) {
  if (utf8.find_first_of(",\"\r\n") == Text::npos) return utf8;
  return Csv_Quoted(utf8);
}

Utf8Text Csv_Quoted(const Utf8Text& utf8) {
  Text out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void Add_Error(Table_Errors& errors, Table_Error error) {
  if (errors.first.size() < ShownErrors) errors.first.push_back(std::move(error));
  ++errors.count;
}

namespace {

// A first line "sep=;" names the separator, as spreadsheets write it; it is
// no row of the table. True when the text starts with one: the reader is
// then past it.
bool Read_Sep_Line(Csv_Reader& reader) {
  const std::string_view text = reader.text;
  if (text.size() < 5 || (text.substr(0, 4) != "sep=" && text.substr(0, 4) != "SEP=") ||
      text[4] == '"' || (text[4] != '\t' && (text[4] < 0x20 || text[4] >= 0x7F)))
    return false;
  const size_t end = text.size() == 5 ? 0 : Csv_Line_End(reader, 5);
  if (text.size() != 5 && end == 0) return false;
  reader.separator = text[4];
  reader.at = 5 + end;
  reader.line = 2;
  return true;
}

// The separator: the one the first row holds most often outside quotes,
// past the rows of empty cells before it.
char Guess_Separator(const Csv_Reader& reader) {
  const std::string_view text = reader.text;
  int count[3] = {0, 0, 0};
  const char candidates[3] = {',', ';', '\t'};
  bool quoted = false;
  bool cells = false;  // the row holds something besides separators
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') quoted = !quoted;
    if (!quoted && Csv_Line_End(reader, at) > 0) {
      if (cells) break;
      count[0] = count[1] = count[2] = 0;
      continue;
    }
    cells = cells || (c != ',' && c != ';' && c != '\t' && c != '"' && c != '\r');
    if (quoted) continue;
    for (int i = 0; i < 3; ++i) count[i] += c == candidates[i] ? 1 : 0;
  }
  int best = 0;
  for (int i = 1; i < 3; ++i)
    if (count[i] > count[best]) best = i;
  return candidates[best];
}

}  // namespace

void Start_Csv(Csv_Reader& reader, std::string_view text) {
  reader = Csv_Reader{};
  reader.text = text;
  // Lines end with a lone CR in a text that holds no LF at all, as old Mac
  // programs and some exports write them.
  reader.cr_lines = text.find('\n') == std::string_view::npos;
  if (!Read_Sep_Line(reader)) reader.separator = Guess_Separator(reader);
}

size_t Csv_Line_End(const Csv_Reader& r, size_t at) {
  const std::string_view text = r.text;
  if (at >= text.size()) return 0;
  if (text[at] == '\n') return 1;
  if (text[at] != '\r') return 0;
  if (at + 1 < text.size() && text[at + 1] == '\n') return 2;
  return r.cr_lines ? 1 : 0;
}

namespace {

// A field ends at the separator, a line end or the end of the text.
bool Csv_Field_Ends(const Csv_Reader& r, size_t at) {
  return at == r.text.size() || r.text[at] == r.separator || Csv_Line_End(r, at) > 0;
}

// A row of empty cells only (",,,", or quoted ones) at `at`, as a
// spreadsheet writes the rows it has emptied: the place after it, or 0.
size_t Empty_Row_End(const Csv_Reader& r, size_t at) {
  const std::string_view text = r.text;
  const size_t n = text.size();
  for (;;) {
    if (at == n) return n;
    if (const size_t end = Csv_Line_End(r, at)) return at + end;
    if (text[at] == r.separator) {
      ++at;
    } else if (text[at] == '"' && at + 1 < n && text[at + 1] == '"' && Csv_Field_Ends(r, at + 2)) {
      at += 2;
    } else {
      return 0;
    }
  }
}

// The step between fields: the end of the text or of a row (true, with the
// step), or a field to read (false), past the empty lines and the rows of
// empty cells before a row.
bool Next_Row_Step(Csv_Reader& r, Csv_Step& step) {
  const size_t n = r.text.size();
  switch (r.state) {
    case Csv_State::Done:
      step = Csv_Step::End;
      return true;
    case Csv_State::Row_Ending:
      if (const size_t end = Csv_Line_End(r, r.at)) {
        r.at += end;
        ++r.line;
      }
      r.state = Csv_State::Between_Rows;
      step = Csv_Step::Row_End;
      return true;
    case Csv_State::Between_Rows:
      // An empty line holds no row, nor does a line of empty cells.
      for (size_t end; r.at < n && (end = Empty_Row_End(r, r.at)) > 0; r.at = end) ++r.line;
      if (r.at == n) {
        r.state = Csv_State::Done;
        step = Csv_Step::End;
        return true;
      }
      r.row_line = r.line;
      r.row_bad = false;
      r.state = Csv_State::In_Row;
      return false;
    case Csv_State::In_Row:
      break;
  }
  return false;
}

// The quoted field at r.at, its quotes taken off and its pairs of quotes
// made one. False when it is not closed: its error is added and the text
// ends.
bool Read_Quoted_Field(Csv_Reader& r, Utf8Text& field, Table_Errors& errors) {
  const std::string_view text = r.text;
  const size_t n = text.size();
  const int opened = r.line;
  // The closing quote first, so that the field is taken in one piece.
  size_t end = r.at + 1;
  size_t doubled = 0;
  int lines = 0;
  bool closed = false;
  while (end < n) {
    if (text[end] == '"') {
      if (end + 1 < n && text[end + 1] == '"') {
        end += 2;
        ++doubled;
        continue;
      }
      closed = true;
      break;
    }
    if (text[end] == '\n' || (r.cr_lines && text[end] == '\r')) ++lines;
    ++end;
  }
  if (!closed) {
    Add_Error(errors, {opened, "", "a quoted field is not closed"});
    r.state = Csv_State::Done;
    return false;
  }
  field.reserve(end - r.at - 1 - doubled);
  for (size_t i = r.at + 1; i < end; ++i) {
    field += text[i];
    if (text[i] == '"') ++i;  // the second quote of a pair
  }
  r.line += lines;
  r.at = end + 1;
  if (!Csv_Field_Ends(r, r.at)) {
    if (!r.row_bad) Add_Error(errors, {r.line, "", "text after the closing quote of a field"});
    r.row_bad = true;
  }
  return true;
}

// The rest of an unquoted field, or what follows a quoted one wrongly, and
// the separator after it.
void Read_Field_Rest(Csv_Reader& r, Utf8Text& field, Table_Errors& errors) {
  const std::string_view text = r.text;
  const size_t start = r.at;
  while (!Csv_Field_Ends(r, r.at)) {
    if (text[r.at] == '"' && !r.row_bad) {
      Add_Error(errors, {r.line, "", "a quote inside a field that does not start with one"});
      r.row_bad = true;
    }
    ++r.at;
  }
  field.append(text.substr(start, r.at - start));
  if (r.at < text.size() && text[r.at] == r.separator)
    ++r.at;
  else
    r.state = Csv_State::Row_Ending;
}

}  // namespace

Csv_Step Next_Csv(Csv_Reader& r, Utf8Text& field, Table_Errors& errors) {
  Csv_Step step = Csv_Step::Field;
  if (Next_Row_Step(r, step)) return step;
  field.clear();
  if (r.at < r.text.size() && r.text[r.at] == '"' && !Read_Quoted_Field(r, field, errors))
    return Csv_Step::End;
  Read_Field_Rest(r, field, errors);
  return Csv_Step::Field;
}

bool Read_Csv(std::string_view text, std::vector<Csv_Row>& rows, std::vector<Table_Error>& errors) {
  rows.clear();
  Csv_Reader reader;
  Start_Csv(reader, text);
  Table_Errors found;
  Csv_Row row;
  Text field;
  for (Csv_Step step; (step = Next_Csv(reader, field, found)) != Csv_Step::End;) {
    if (step == Csv_Step::Field) {
      row.fields.push_back(std::move(field));
      continue;
    }
    row.line = reader.row_line;
    if (!reader.row_bad) rows.push_back(std::move(row));
    row = Csv_Row{};
  }
  errors.insert(errors.end(), found.first.begin(), found.first.end());
  return found.empty();
}

Utf8Text Table_Error_Text(const std::string& file_name, const Table_Error& error) {
  // An error of the file as a whole has no place of its own.
  const Text place = !error.cell.empty() ? Base::Printable_Text(error.cell)
                     : error.line > 0    ? std::to_string(error.line)
                                         : Text();
  Text line = Base::Printable_Text(file_name) + ":" + (place.empty() ? "" : place + ":") + " ";
  if (!error.field.empty()) line += Base::Printable_Text(error.field) + ": ";
  return line + Base::Printable_Text(error.message);
}

}  // namespace Tables
