// Characters and CSV of the table formats: the bytes of a text as UTF-8 and
// back, RFC 4180 fields and rows, and a table's errors as a report shows them.
#include <algorithm>
#include <string>
#include <utility>

#include "base/cp437.h"
#include "base/printable.h"
#include "base/utf8.h"
#include "tables/table.h"

namespace Tables {
namespace {

constexpr uint32_t NullSymbol = 0x2400;

struct CharacterByte {
  uint32_t Character;
  uint8_t Byte;
};

// All 256 characters in order, for the way back.
struct InverseTable {
  std::array<CharacterByte, 256> Entries;
  InverseTable() {
    for (int b = 0; b < 256; ++b)
      Entries[b] = {Table_Character(static_cast<uint8_t>(b)), static_cast<uint8_t>(b)};
    std::sort(Entries.begin(), Entries.end(), [](const CharacterByte& a, const CharacterByte& z) {
      return a.Character < z.Character;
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
  static const InverseTable inverse;
  const auto it =
      std::lower_bound(inverse.Entries.begin(), inverse.Entries.end(), character,
                       [](const CharacterByte& e, uint32_t c) { return e.Character < c; });
  if (it == inverse.Entries.end() || it->Character != character) return false;
  byte = it->Byte;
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

void Add_Error(TableErrors& errors, TableError error) {
  if (errors.First.size() < ShownErrors) errors.First.push_back(std::move(error));
  ++errors.Count;
}

namespace {

// A first line "sep=;" names the separator, as spreadsheets write it; it is
// no row of the table. True when the text starts with one: the reader is
// then past it.
bool Read_Sep_Line(CsvReader& reader) {
  const std::string_view text = reader.Input;
  if (text.size() < 5 || (text.substr(0, 4) != "sep=" && text.substr(0, 4) != "SEP=") ||
      text[4] == '"' || (text[4] != '\t' && (text[4] < 0x20 || text[4] >= 0x7F)))
    return false;
  const size_t end = text.size() == 5 ? 0 : Csv_Line_End(reader, 5);
  if (text.size() != 5 && end == 0) return false;
  reader.Separator = text[4];
  reader.At = 5 + end;
  reader.Line = 2;
  return true;
}

// The separator: the one the first row holds most often outside quotes,
// past the rows of empty cells before it.
char Guess_Separator(const CsvReader& reader) {
  const std::string_view text = reader.Input;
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

void Start_Csv(CsvReader& reader, std::string_view text) {
  reader = CsvReader{};
  reader.Input = text;
  // Lines end with a lone CR in a text that holds no LF at all, as old Mac
  // programs and some exports write them.
  reader.CrLines = text.find('\n') == std::string_view::npos;
  if (!Read_Sep_Line(reader)) reader.Separator = Guess_Separator(reader);
}

size_t Csv_Line_End(const CsvReader& r, size_t at) {
  const std::string_view text = r.Input;
  if (at >= text.size()) return 0;
  if (text[at] == '\n') return 1;
  if (text[at] != '\r') return 0;
  if (at + 1 < text.size() && text[at + 1] == '\n') return 2;
  return r.CrLines ? 1 : 0;
}

namespace {

// A field ends at the separator, a line end or the end of the text.
bool Csv_Field_Ends(const CsvReader& r, size_t at) {
  return at == r.Input.size() || r.Input[at] == r.Separator || Csv_Line_End(r, at) > 0;
}

// A row of empty cells only (",,,", or quoted ones) at `at`, as a
// spreadsheet writes the rows it has emptied: the place after it, or 0.
size_t Empty_Row_End(const CsvReader& r, size_t at) {
  const std::string_view text = r.Input;
  const size_t n = text.size();
  for (;;) {
    if (at == n) return n;
    if (const size_t end = Csv_Line_End(r, at)) return at + end;
    if (text[at] == r.Separator) {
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
bool Next_Row_Step(CsvReader& r, CsvStep& step) {
  const size_t n = r.Input.size();
  switch (r.State) {
    case CsvState::Done:
      step = CsvStep::End;
      return true;
    case CsvState::RowEnding:
      if (const size_t end = Csv_Line_End(r, r.At)) {
        r.At += end;
        ++r.Line;
      }
      r.State = CsvState::BetweenRows;
      step = CsvStep::RowEnd;
      return true;
    case CsvState::BetweenRows:
      // An empty line holds no row, nor does a line of empty cells.
      for (size_t end; r.At < n && (end = Empty_Row_End(r, r.At)) > 0; r.At = end) ++r.Line;
      if (r.At == n) {
        r.State = CsvState::Done;
        step = CsvStep::End;
        return true;
      }
      r.RowLine = r.Line;
      r.RowBad = false;
      r.State = CsvState::InRow;
      return false;
    case CsvState::InRow:
      break;
  }
  return false;
}

// The quoted field at r.At, its quotes taken off and its pairs of quotes
// made one. False when it is not closed: its error is added and the text
// ends.
bool Read_Quoted_Field(CsvReader& r, Utf8Text& field, TableErrors& errors) {
  const std::string_view text = r.Input;
  const size_t n = text.size();
  const int opened = r.Line;
  // The closing quote first, so that the field is taken in one piece.
  size_t end = r.At + 1;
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
    if (text[end] == '\n' || (r.CrLines && text[end] == '\r')) ++lines;
    ++end;
  }
  if (!closed) {
    Add_Error(errors, {opened, "", "a quoted field is not closed"});
    r.State = CsvState::Done;
    return false;
  }
  field.reserve(end - r.At - 1 - doubled);
  // Each run up to a pair of quotes in one piece, with the pair's first quote.
  for (size_t i = r.At + 1; i < end;) {
    const size_t quote = std::min(text.find('"', i), end);
    field.append(text.substr(i, quote == end ? end - i : quote + 1 - i));
    i = quote + 2;  // past the second quote of a pair
  }
  r.Line += lines;
  r.At = end + 1;
  if (!Csv_Field_Ends(r, r.At)) {
    if (!r.RowBad) Add_Error(errors, {r.Line, "", "text after the closing quote of a field"});
    r.RowBad = true;
  }
  return true;
}

// The rest of an unquoted field, or what follows a quoted one wrongly, and
// the separator after it.
void Read_Field_Rest(CsvReader& r, Utf8Text& field, TableErrors& errors) {
  const std::string_view text = r.Input;
  const size_t start = r.At;
  while (!Csv_Field_Ends(r, r.At)) {
    if (text[r.At] == '"' && !r.RowBad) {
      Add_Error(errors, {r.Line, "", "a quote inside a field that does not start with one"});
      r.RowBad = true;
    }
    ++r.At;
  }
  field.append(text.substr(start, r.At - start));
  if (r.At < text.size() && text[r.At] == r.Separator)
    ++r.At;
  else
    r.State = CsvState::RowEnding;
}

}  // namespace

CsvStep Next_Csv(CsvReader& r, Utf8Text& field, TableErrors& errors) {
  CsvStep step = CsvStep::Field;
  if (Next_Row_Step(r, step)) return step;
  field.clear();
  if (r.At < r.Input.size() && r.Input[r.At] == '"' && !Read_Quoted_Field(r, field, errors))
    return CsvStep::End;
  Read_Field_Rest(r, field, errors);
  return CsvStep::Field;
}

bool Read_Csv(std::string_view text, std::vector<CsvRow>& rows, std::vector<TableError>& errors) {
  rows.clear();
  CsvReader reader;
  Start_Csv(reader, text);
  TableErrors found;
  CsvRow row;
  Text field;
  for (CsvStep step; (step = Next_Csv(reader, field, found)) != CsvStep::End;) {
    if (step == CsvStep::Field) {
      row.Fields.push_back(std::move(field));
      continue;
    }
    row.Line = reader.RowLine;
    if (!reader.RowBad) rows.push_back(std::move(row));
    row = CsvRow{};
  }
  errors.insert(errors.end(), found.First.begin(), found.First.end());
  return found.Empty();
}

Utf8Text Table_Error_Text(const std::string& file_name, const TableError& error) {
  // An error of the file as a whole has no place of its own.
  const Text place = !error.Cell.empty() ? Base::Printable_Text(error.Cell)
                     : error.Line > 0    ? std::to_string(error.Line)
                                         : Text();
  Text line = Base::Printable_Text(file_name) + ":" + (place.empty() ? "" : place + ":") + " ";
  if (!error.Field.empty()) line += Base::Printable_Text(error.Field) + ": ";
  return line + Base::Printable_Text(error.Message);
}

}  // namespace Tables
