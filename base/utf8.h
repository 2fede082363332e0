// UTF-8: one reading of it for every layer, whether its bytes came from a
// file, a table or the terminal, and the way there from a code point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace Base {

// The longest UTF-8 form of one character.
constexpr size_t Utf8MaxBytes = 4;
// Writes the UTF-8 form of code point c (at most 0x10FFFF) into out; returns
// its length (1 to Utf8MaxBytes).
size_t Utf8_Encode(uint32_t c, char* out);
// The UTF-8 form of code point c appended to `out`.
void Append_Utf8(Utf8Text& out, uint32_t c);
// What starts at `at` (< s.size()) in s, read as UTF-8: the one reading for
// every layer, whether its bytes came from a file or from the terminal.
// Well formed is the shortest form of a code point up to 0x10FFFF that is no
// surrogate; each byte is judged as it comes, so a wrong one ends the piece
// where it stands.
struct Utf8Piece {
  enum PieceKind : uint8_t {
    Character,   // a well-formed character of `Length` bytes, `CodePoint`
    Invalid,     // `Length` bytes (1 to 3) that start no character: a byte that
                 // is never a lead, or a lead and the bytes that fitted it
                 // before one that does not (overlong forms, surrogates,
                 // beyond 0x10FFFF, a missing continuation)
    Unfinished,  // the `Length` bytes up to the end of s begin a character
  };
  PieceKind Kind = Invalid;
  size_t Length = 1;
  uint32_t CodePoint = 0;
};
Utf8Piece Utf8_Next(std::string_view s, size_t at);
// The length of the well-formed UTF-8 character that starts at `at` in s, its
// code point in c; 0 when the bytes there are not UTF-8 (overlong forms,
// surrogates, beyond 0x10FFFF, cut short).
size_t Utf8_Decode(std::string_view s, size_t at, uint32_t& c);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool Is_Utf8(std::string_view text);
// The bytes of `text` before its first byte that is not well-formed UTF-8;
// its size when there is none.
size_t Utf8_Valid_Prefix(std::string_view text);
// The characters of well-formed UTF-8.
std::vector<uint32_t> Utf8_Characters(const Utf8Text& utf8);
// The first `characters` characters of `text` (all of it when it holds no
// more), each byte that is not UTF-8 counted as one: a long text cut for a
// report, never inside a character.
std::string_view Utf8_Prefix(std::string_view text, size_t characters);

}  // namespace Base
