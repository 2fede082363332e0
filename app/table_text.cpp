// Characters and CSV of the table formats: the bytes of a text as UTF-8 and
// back, and RFC 4180 fields and rows.
#include <algorithm>
#include <utility>

#include "app/table.h"
#include "console/glyphs.h"

namespace App {
namespace {

// Stands in for byte 0x00 in both directions, since Inverse_Table is filled through
// Table_Character.
constexpr uint32_t NullSymbol = 0x2400;

struct Character_Byte {
  uint32_t character;
  uint8_t byte;
};

// All 256 characters in order, for the way back.
struct Inverse_Table {
  // Sorted by character, as the binary search in Table_Byte requires.
  std::array<Character_Byte, 256> entries;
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

bool Table_Byte(uint32_t character, uint8_t& byte) {
  // Printable ASCII has the same value as byte and as character, so it skips the table; 0x7F is
  // left out because it has a glyph of its own.
  if (character >= 0x20 && character <= 0x7E) {
    byte = static_cast<uint8_t>(character);
    return true;
  }
  // Built once, on the first character outside printable ASCII.
  static const Inverse_Table inverse;
  const auto it =
      std::lower_bound(inverse.entries.begin(), inverse.entries.end(), character,
                       [](const Character_Byte& e, uint32_t c) { return e.character < c; });
  // lower_bound gives the first entry not below the character, so a character between two entries
  // lands on the wrong one and must be compared.
  if (it == inverse.entries.end() || it->character != character) return false;
  byte = it->byte;
  return true;
}

Text Table_Utf8(const Text& bytes) {
  Text out;
  // Only a guess at the size: a byte outside printable ASCII can take two or three bytes, and the
  // string grows if there are many.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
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
    // A length of 0 means a malformed sequence; otherwise it is the step to the next character.
    // Empty text passes.
    const size_t n = Console::Utf8_Decode(text, at, c);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::vector<uint32_t> Utf8_Characters(const Text& utf8) {
  std::vector<uint32_t> out;
  // An upper bound, as each character takes at least one byte.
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

Text Csv_Quoted(const Text& utf8) {
  Text out = "\"";
  for (char c : utf8) {
    // The extra quote goes in before the quote itself: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

bool Read_Csv(std::string_view text, std::vector<Csv_Row>& rows, std::vector<Table_Error>& errors) {
  rows.clear();
  // The caller's list may already hold errors; the result counts only those added here.
  const size_t before = errors.size();
  // The separator: the one the first row holds most often outside quotes.
  char separator = ',';
  {
    int count[3] = {0, 0, 0};
    const char candidates[3] = {',', ';', '\t'};
    bool quoted = false;
    for (char c : text) {
      // A doubled quote flips the state twice and so leaves it as it was. A line feed inside
      // quotes does not end the first row.
      if (c == '"') quoted = !quoted;
      if (!quoted && c == '\n') break;
      if (quoted) continue;
      for (int i = 0; i < 3; ++i) count[i] += c == candidates[i] ? 1 : 0;
    }
    int best = 0;
    // Only a higher count wins, so a tie goes to the earlier candidate. For a;b,c;d the counts are
    // 1, 2 and 0, and the semicolon is taken.
    for (int i = 1; i < 3; ++i)
      if (count[i] > count[best]) best = i;
    separator = candidates[best];
  }

  int line = 1;
  size_t at = 0;
  const size_t n = text.size();
  // A field ends at the separator, a line end or the end of the text.
  const auto field_ends = [&] {
    // A CR without an LF after it is ordinary field text.
    return at == n || text[at] == separator || text[at] == '\n' ||
           (text[at] == '\r' && at + 1 < n && text[at + 1] == '\n');
  };
  while (at < n) {
    // An empty line holds no row.
    if (text[at] == '\n') {
      ++at;
      ++line;
      continue;
    }
    if (text[at] == '\r' && at + 1 < n && text[at + 1] == '\n') {
      at += 2;
      ++line;
      continue;
    }
    Csv_Row row;
    row.line = line;
    bool row_bad = false;
    for (;;) {
      Text field;
      if (at < n && text[at] == '"') {
        // Line breaks inside the field move `line` on, so the opening line is kept for the error.
        const int opened = line;
        ++at;
        bool closed = false;
        while (at < n) {
          const char c = text[at];
          if (c == '"') {
            if (at + 1 < n && text[at + 1] == '"') {
              field += '"';
              at += 2;
              continue;
            }
            ++at;
            closed = true;
            break;
          }
          if (c == '\n') ++line;
          field += c;
          ++at;
        }
        if (!closed) {
          // The open field has swallowed the rest of the text, so there is no later row to go on
          // with.
          errors.push_back({opened, "", "a quoted field is not closed"});
          return false;
        }
        if (!field_ends()) {
          // One error per row; reading goes on so that later rows are checked too.
          if (!row_bad) errors.push_back({line, "", "text after the closing quote of a field"});
          row_bad = true;
        }
      }
      // The rest of an unquoted field, or what follows a quoted one wrongly.
      while (!field_ends()) {
        if (text[at] == '"' && !row_bad) {
          errors.push_back({line, "", "a quote inside a field that does not start with one"});
          row_bad = true;
        }
        field += text[at];
        ++at;
      }
      row.fields.push_back(std::move(field));
      // After a trailing separator the loop runs once more and adds an empty field, even at the
      // end of the text: "a," gives two fields.
      if (at < n && text[at] == separator) {
        ++at;
        continue;
      }
      break;
    }
    // The line end.
    if (at < n && text[at] == '\r') ++at;
    if (at < n && text[at] == '\n') {
      ++at;
      ++line;
    }
    // A faulty row is left out, while the good rows around it stay in `rows` even when the result
    // is false.
    if (!row_bad) rows.push_back(std::move(row));
  }
  return errors.size() == before;
}

}  // namespace App
