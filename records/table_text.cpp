// Characters and CSV of the table formats: the bytes of a text as UTF-8 and
// back, and RFC 4180 fields and rows.
#include <algorithm>
#include <utility>

#include "records/table.h"
#include "console/glyphs.h"

namespace App {
namespace {

// U+2400 stands for byte 0 in table text, so a zero byte is written as a visible character;
// Table_Byte finds its way back through the inverse table.
constexpr uint32_t NullSymbol = 0x2400;

struct Character_Byte {
  uint32_t character;
  uint8_t byte;
};

// All 256 characters in order, for the way back.
struct Inverse_Table {
  std::array<Character_Byte, 256> entries;
  // Filled through Table_Character itself, so the two directions cannot drift apart, then sorted
  // by character, which the binary search in Table_Byte depends on.
  Inverse_Table() {
    for (int b = 0; b < 256; ++b)
      entries[b] = {Table_Character(static_cast<uint8_t>(b)), static_cast<uint8_t>(b)};
    std::sort(entries.begin(), entries.end(), [](const Character_Byte& a, const Character_Byte& z) {
      return a.character < z.character;
    });
  }
};

void Append_Utf8(Text& out, uint32_t c) {
  char bytes[Console::Utf8MaxBytes];
  out.append(bytes, Console::Utf8_Encode(c, bytes));
}

}  // namespace

uint32_t Table_Character(uint8_t byte) {
  return byte == 0 ? NullSymbol : Console::Cp437_To_Unicode(byte);
}

// False, with `byte` left as it was, when none of the 256 bytes is shown as `character`.
bool Table_Byte(uint32_t character, uint8_t& byte) {
  // Printable ASCII stands for itself in both directions (Table_Utf8 has the same range), so the
  // inverse table is not needed for it; 0x7F is outside and goes through the table.
  if (character >= 0x20 && character <= 0x7E) {
    byte = static_cast<uint8_t>(character);
    return true;
  }
  static const Inverse_Table inverse;
  const auto it =
      std::lower_bound(inverse.entries.begin(), inverse.entries.end(), character,
                       [](const Character_Byte& e, uint32_t c) { return e.character < c; });
  // lower_bound stops at the first entry not below `character`, which may be a larger one, hence
  // the second test.
  if (it == inverse.entries.end() || it->character != character) return false;
  byte = it->byte;
  return true;
}

Text Table_Utf8(const Text& bytes) {
  Text out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    // Through uint8_t first: where char is signed, a byte from 0x80 up would be negative.
    const auto b = static_cast<uint8_t>(ch);
    if (b >= 0x20 && b <= 0x7E)
      out += ch;
    else
      Append_Utf8(out, Table_Character(b));
  }
  return out;
}

bool Is_Utf8(std::string_view text) {
  uint32_t c = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t n = Console::Utf8_Decode(text, at, c);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

// No UTF-8 character is shorter than a byte, so the byte count reserved is enough for all of them.
std::vector<uint32_t> Utf8_Characters(const Text& utf8) {
  std::vector<uint32_t> out;
  out.reserve(utf8.size());
  uint32_t c = 0;
  for (size_t at = 0; at < utf8.size();) {
    const size_t n = Console::Utf8_Decode(utf8, at, c);
    if (n == 0) break;  // callers check Is_Utf8 first
    out.push_back(c);
    at += n;
  }
  return out;
}

Text Csv_Field(const Text& utf8) {
  if (utf8.find_first_of(",\"\r\n") == Text::npos) return utf8;
  return Csv_Quoted(utf8);
}

// A quote inside is doubled: say "hi" becomes "say ""hi""".
Text Csv_Quoted(const Text& utf8) {
  Text out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Errors past ShownErrors are counted but not kept; Report_Errors gets its "more errors" from the
// difference.
void Add_Error(Table_Errors& errors, Table_Error error) {
  if (errors.first.size() < ShownErrors) errors.first.push_back(std::move(error));
  ++errors.count;
}

void Start_Csv(Csv_Reader& reader, std::string_view text) {
  reader = Csv_Reader{};
  reader.text = text;
  // The separator: the one the first row holds most often outside quotes.
  int count[3] = {0, 0, 0};
  const char candidates[3] = {',', ';', '\t'};
  // A doubled quote flips this twice and so changes nothing. Separators and line ends inside
  // quotes do not count: a first row of a;b;"c,d" gives two semicolons and no comma, so the
  // semicolon wins.
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '\n') break;
    if (quoted) continue;
    for (int i = 0; i < 3; ++i) count[i] += c == candidates[i] ? 1 : 0;
  }
  int best = 0;
  // Strictly more is needed to win, so a tie goes to the earlier candidate, and a first row
  // without a separator gets the comma.
  for (int i = 1; i < 3; ++i)
    if (count[i] > count[best]) best = i;
  reader.separator = candidates[best];
}

// Each call gives one field or one row end. The state goes from Between_Rows to In_Row, stays
// there while separators follow, then passes through Row_Ending back to Between_Rows; once Done,
// further calls give End again.
Csv_Step Next_Csv(Csv_Reader& r, Text& field, Table_Errors& errors) {
  const std::string_view text = r.text;
  const size_t n = text.size();
  const auto line_end = [&](size_t at) {
    // A carriage return counts only with a line feed behind it; alone it is part of the field.
    return text[at] == '\n' || (text[at] == '\r' && at + 1 < n && text[at + 1] == '\n');
  };
  // A field ends at the separator, a line end or the end of the text.
  const auto field_ends = [&](size_t at) {
    return at == n || text[at] == r.separator || line_end(at);
  };
  switch (r.state) {
    case Csv_State::Done:
      return Csv_Step::End;
    case Csv_State::Row_Ending:
      // The last row may end with the text instead of a line end: nothing is skipped then, but its
      // Row_End is still given.
      if (r.at < n && text[r.at] == '\r') ++r.at;
      if (r.at < n && text[r.at] == '\n') {
        ++r.at;
        ++r.line;
      }
      r.state = Csv_State::Between_Rows;
      return Csv_Step::Row_End;
    case Csv_State::Between_Rows:
      // An empty line holds no row.
      while (r.at < n && line_end(r.at)) {
        r.at += text[r.at] == '\r' ? 2 : 1;
        ++r.line;
      }
      if (r.at == n) {
        r.state = Csv_State::Done;
        return Csv_Step::End;
      }
      // Kept apart from `line`, which moves on when a quoted field spans lines.
      r.row_line = r.line;
      r.row_bad = false;
      r.state = Csv_State::In_Row;
      break;
    // Reached after a separator, so a field is due even at the end of the text: "a," gives "a" and
    // an empty field.
    case Csv_State::In_Row:
      break;
  }
  field.clear();
  if (r.at < n && text[r.at] == '"') {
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
      if (text[end] == '\n') ++lines;
      ++end;
    }
    if (!closed) {
      // Reported at the line of the opening quote, since the search ran to the end of the text. No
      // Row_End follows, so Read_Csv drops the row.
      Add_Error(errors, {opened, "", "a quoted field is not closed"});
      r.state = Csv_State::Done;
      return Csv_Step::End;
    }
    // For "a""b" from position 0 the closing quote is at 5 with one pair doubled: 5 - 0 - 1 - 1 =
    // 3 characters, a"b.
    field.reserve(end - r.at - 1 - doubled);
    for (size_t i = r.at + 1; i < end; ++i) {
      field += text[i];
      if (text[i] == '"') ++i;  // the second quote of a pair
    }
    r.line += lines;
    r.at = end + 1;
    if (!field_ends(r.at)) {
      // row_bad holds a row to one error of this kind or the next, while its remaining fields are
      // still read so that the following row starts in the right place.
      if (!r.row_bad) Add_Error(errors, {r.line, "", "text after the closing quote of a field"});
      r.row_bad = true;
    }
  }
  // The rest of an unquoted field, or what follows a quoted one wrongly.
  const size_t start = r.at;
  // After a well-formed quoted field this stops at once and appends nothing.
  while (!field_ends(r.at)) {
    if (text[r.at] == '"' && !r.row_bad) {
      Add_Error(errors, {r.line, "", "a quote inside a field that does not start with one"});
      r.row_bad = true;
    }
    ++r.at;
  }
  field.append(text.substr(start, r.at - start));
  if (r.at < n && text[r.at] == r.separator)
    ++r.at;
  else
    r.state = Csv_State::Row_Ending;
  return Csv_Step::Field;
}

// `rows` is replaced but `errors` is added to. A row with an error is left out while the others
// are kept, so the result must be looked at before `rows` is taken as the whole table.
bool Read_Csv(std::string_view text, std::vector<Csv_Row>& rows, std::vector<Table_Error>& errors) {
  rows.clear();
  Csv_Reader reader;
  Start_Csv(reader, text);
  Table_Errors found;
  Csv_Row row;
  Text field;
  for (Csv_Step step; (step = Next_Csv(reader, field, found)) != Csv_Step::End;) {
    if (step == Csv_Step::Field) {
      // The moved-from `field` can be used again because Next_Csv clears it before filling it.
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

}  // namespace App
