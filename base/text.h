// base/: plain text below every layer, without a screen, a file or a record
// of its own: the two string types and ASCII's case (this header), code page 437 (cp437.h),
// UTF-8 (utf8.h), numbers as text (number.h), the form's picture characters
// (picture.h), outside text made printable (printable.h) and the program's
// exit codes (exit_codes.h).
//
// The two kinds of text the program carries. Both are std::string; the name
// says what the bytes are. Raw bytes and paths stay std::string.
#pragma once

#include <string>
#include <string_view>

namespace Base {

// A text of the records, the fields and the screen: length-prefixed on the
// disk and at most 255 characters, each a code page 437 byte.
using Text = std::string;
// UTF-8: what the table formats, the reports and the terminal carry.
using Utf8Text = std::string;

// a-z as A-Z, and A-Z as a-z: the letters of ASCII only. Every other byte,
// code page 437's letters and UTF-8's among them, stays as it is.
constexpr char Ascii_Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char Ascii_Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline std::string Ascii_Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Ascii_Upper(c);
  return out;
}
inline std::string Ascii_Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Ascii_Lower(c);
  return out;
}

}  // namespace Base
