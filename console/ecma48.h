// The bytes of ECMA-48 control functions, for both readers of them: the
// console driver behind standard output (console/ansi.cpp) and the real
// terminal's key decoder (terminal/keydecode.cpp). Each reader keeps its own
// states; what a byte is, where a string ends and what a parameter list holds
// are written here once.
//
// A control sequence is CSI (ESC [), parameter bytes 0x30-0x3F, intermediate
// bytes 0x20-0x2F and one final byte 0x40-0x7E: ESC [ 1 ; 5 D. An escape
// sequence is ESC, intermediates and a final byte 0x30-0x7E: ESC ( B. A
// string is an introducer (ESC P, ESC ], ESC X, ESC ^, ESC _), a body of any
// length and its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Console {

constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Bel = 0x07;
constexpr uint8_t Can = 0x18;  // cancels a sequence or a string
constexpr uint8_t Sub = 0x1A;  // cancels a sequence or a string too

// The bytes of a sequence a reader keeps: a longer sequence is junk, read on
// to its end and dropped whole.
constexpr size_t MaxSequence = 64;

// A C0 control: 0x00-0x1F.
constexpr bool Is_C0(uint8_t c) {
  return c < 0x20;
}
// A control sequence's parameter byte, 0x30-0x3F: digits, ':' and ';', and
// the private markers < = > ? where the list starts.
constexpr bool Is_Parameter(uint8_t c) {
  return c >= 0x30 && c <= 0x3F;
}
// An intermediate byte of a control or escape sequence, 0x20-0x2F.
constexpr bool Is_Intermediate(uint8_t c) {
  return c >= 0x20 && c <= 0x2F;
}
// A control sequence's final byte, 0x40-0x7E.
constexpr bool Is_Final(uint8_t c) {
  return c >= 0x40 && c <= 0x7E;
}
// An escape sequence's final byte, 0x30-0x7E (ESC 7, ESC c, ESC ( B).
constexpr bool Is_Escape_Final(uint8_t c) {
  return c >= 0x30 && c <= 0x7E;
}

// The strings: device control (ESC P), operating system command (ESC ]),
// start of string (ESC X), privacy message (ESC ^), application program
// command (ESC _).
enum class StringKind : uint8_t { None, Dcs, Osc, Sos, Pm, Apc };

// The string that the byte after an ESC introduces; None when it starts none.
StringKind String_Introducer(uint8_t after_esc);

// Whether byte c, read inside a string of this kind, ends it on its own:
// CAN and SUB end any string, BEL an OSC only (the one string terminals end
// with BEL as well as with ST). An ESC ends every string too: ESC \ is the
// string terminator ST, and any other ESC starts what follows; each reader
// takes it as the start of an escape.
bool Ends_String(StringKind kind, uint8_t c);

// The numbers of a parameter list "1;5": one for each field between the
// ';', an empty field 0, none for an empty list. A field's sub-fields after
// ':' count for nothing, nor do other bytes (a private marker). A number
// above `cap` is `cap`.
std::vector<int> Parameters(std::string_view list, int cap);

}  // namespace Console
