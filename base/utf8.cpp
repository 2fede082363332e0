// UTF-8 read and written.
#include "base/utf8.h"

namespace Base {

// The lead byte's high bits tell the length and each later byte holds six bits: 0x20AC becomes E2
// 82 AC. `out` needs room for Utf8MaxBytes; no terminator is written.
size_t Utf8_Encode(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void Append_Utf8(Utf8Text& out, uint32_t c) {
  char bytes[Utf8MaxBytes];
  // The length is passed because `bytes` has no terminator and U+0000 is itself a zero byte.
  out.append(bytes, Utf8_Encode(c, bytes));
}

Utf8Piece Utf8_Next(std::string_view s, size_t at) {
  const auto at_byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t b0 = at_byte(at);
  if (b0 < 0x80) return {Utf8Piece::Character, 1, b0};
  size_t n;
  uint32_t code;
  // C0 and C1 are left out: they could only start overlong forms of values below 0x80.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    code = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    code = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    code = b0 & 0x07;
  } else {
    return {Utf8Piece::Invalid, 1, 0};  // a continuation byte, or a lead never valid
  }
  for (size_t k = 1; k < n; ++k) {
    // The bytes present are judged first: E2 82 at the end is Unfinished with Length 2, but E0 80
    // is already Invalid.
    if (at + k >= s.size()) return {Utf8Piece::Unfinished, s.size() - at, 0};
    const uint8_t b = at_byte(at + k);
    uint8_t lo = 0x80, hi = 0xBF;
    if (k == 1) {  // no overlong forms, no surrogates, nothing past U+10FFFF
      // E0 80 would spell a value below 0x800, ED A0 begins U+D800, and F4 90 begins U+110000.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    }
    // The misfit byte is not counted: E2 82 41 gives Length 2, and 41 can then be read as a
    // character.
    if (b < lo || b > hi) return {Utf8Piece::Invalid, k, 0};
    code = (code << 6) | (b & 0x3F);
  }
  return {Utf8Piece::Character, n, code};
}

size_t Utf8_Decode(std::string_view s, size_t at, uint32_t& c) {
  const Utf8Piece piece = Utf8_Next(s, at);
  // Invalid and Unfinished both give 0 and leave `c` as it was.
  if (piece.Kind != Utf8Piece::Character) return 0;
  c = piece.CodePoint;
  return piece.Length;
}

size_t Utf8_Valid_Prefix(std::string_view text) {
  uint32_t c = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (static_cast<uint8_t>(text[at]) < 0x80) {  // ASCII, the most of a table
      ++at;
      continue;
    }
    const size_t n = Utf8_Decode(text, at, c);
    if (n == 0) break;
    at += n;
  }
  return at;
}

bool Is_Utf8(std::string_view text) {
  return Utf8_Valid_Prefix(text) == text.size();
}

std::vector<uint32_t> Utf8_Characters(const Utf8Text& utf8) {
  std::vector<uint32_t> out;
  // The byte count is never below the character count, so one reservation is enough.
  out.reserve(utf8.size());
  uint32_t c = 0;
  for (size_t at = 0; at < utf8.size();) {
    const size_t n = Utf8_Decode(utf8, at, c);
    if (n == 0) break;  // callers check Is_Utf8 first
    out.push_back(c);
    at += n;
  }
  return out;
}

std::string_view Utf8_Prefix(std::string_view text, size_t characters) {
  size_t at = 0;
  for (size_t count = 0; at < text.size() && count < characters; ++count) {
    const Utf8Piece piece = Utf8_Next(text, at);
    // A bad piece moves on by one byte whatever its Length: a trailing E2 82 counts as two.
    at += piece.Kind == Utf8Piece::Character ? piece.Length : 1;
  }
  return text.substr(0, at);
}

}  // namespace Base
