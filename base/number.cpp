// Numbers as text.
#include "base/number.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Base {

Text Integer_Text(int32_t value) {
  return std::to_string(value);
}

namespace {

bool Is_Digit(char c) {
  return c >= '0' && c <= '9';
}

// The whole part from d.End on, which moves past it: its digits, in groups
// where the syntax has a separator. False when the groups are wrong: a first
// one of more than three digits, a later one of other than three.
bool Scan_Whole_Part(std::string_view text, const DecimalSyntax& syntax, Decimal& d) {
  const size_t first = d.End;
  uint64_t value = 0;
  size_t group = 0;  // the digits since the last separator
  size_t at = first;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (Is_Digit(c)) {
      if (syntax.MaxDigits != 0 && d.Digits == syntax.MaxDigits) break;
      value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), DecimalMagnitudeCap);
      ++d.Digits;
      ++group;
    } else if (syntax.Group != 0 && c == syntax.Group && d.Digits > 0) {
      if (group > 3 || (d.Grouped && group != 3)) return false;
      d.Grouped = true;
      group = 0;
    } else {
      break;
    }
  }
  d.End = at;
  d.Magnitude = static_cast<uint32_t>(value);
  d.LeadingZero = d.Digits > 1 && text[first] == '0';
  return !d.Grouped || group == 3;
}

// The decimal separator at d.End and the digits after it, if the syntax has one.
void Scan_Fraction(std::string_view text, const DecimalSyntax& syntax, Decimal& d) {
  if (syntax.Point == 0 || d.End >= text.size() || text[d.End] != syntax.Point) return;
  d.HasPoint = true;
  for (++d.End; d.End < text.size() && Is_Digit(text[d.End]); ++d.End) ++d.Decimals;
}

// The exponent at d.End, if the syntax has one; an "e" that no digit follows
// is none, and the number ends before it.
void Scan_Exponent(std::string_view text, const DecimalSyntax& syntax, Decimal& d) {
  size_t at = d.End;
  if (!syntax.Exponent || at >= text.size() || (text[at] != 'e' && text[at] != 'E')) return;
  ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t digits = at;
  while (at < text.size() && Is_Digit(text[at])) ++at;
  if (at == digits) return;
  d.HasExponent = true;
  d.End = at;
}

}  // namespace

Decimal Scan_Decimal_At(std::string_view text, size_t at, DecimalSyntax syntax) {
  Decimal d;
  d.End = at;
  if (syntax.Sign && at < text.size() && text[at] == '-') {
    d.Negative = true;
    ++d.End;
  }
  if (!Scan_Whole_Part(text, syntax, d)) return d;
  Scan_Fraction(text, syntax, d);
  if (d.Digits + d.Decimals == 0) return d;  // empty, a lone sign or a lone point
  Scan_Exponent(text, syntax, d);
  d.WellFormed = true;
  return d;
}

Decimal Scan_Decimal(std::string_view text, DecimalSyntax syntax) {
  Decimal d = Scan_Decimal_At(text, 0, syntax);
  if (d.End != text.size()) d.WellFormed = false;
  return d;
}

std::string Plain_Decimal(std::string_view text, DecimalSyntax syntax) {
  std::string plain;
  if (!Scan_Decimal(text, syntax).WellFormed) return plain;
  plain.reserve(text.size());
  // In a well-formed text a separator is only where the syntax put it.
  for (const char c : text) {
    if (syntax.Group != 0 && c == syntax.Group) continue;
    plain += syntax.Point != 0 && c == syntax.Point ? '.' : c;
  }
  return plain;
}

int16_t Text_To_Integer(const Text& text) {
  const Decimal d = Scan_Decimal(text);
  if (!d.WellFormed || d.Magnitude >= DecimalMagnitudeCap) return 0;
  const int64_t value = d.Negative ? -static_cast<int64_t>(d.Magnitude) : d.Magnitude;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

bool Read_Number(const Text& text, int32_t& value) {
  const Decimal d = Scan_Decimal(text);
  if (!d.WellFormed) return false;
  // The scanner holds a larger magnitude at 2147483648: as a negative number
  // that is the lower bound itself, as a positive one it is held at the upper.
  const int64_t v = d.Negative ? -static_cast<int64_t>(d.Magnitude) : d.Magnitude;
  value = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
  return true;
}

DecimalKind Read_Whole_Decimal(std::string_view text, int32_t& whole) {
  const Decimal d = Scan_Decimal(text, {.Point = '.', .Exponent = true});
  if (!d.WellFormed || !(d.HasPoint || d.HasExponent)) return DecimalKind::NotDecimal;
  // The text is in the form strtod reads already.
  const double v = std::strtod(std::string(text).c_str(), nullptr);
  if (!(std::fabs(v) <= INT32_MAX)) return DecimalKind::Beyond;
  // The nearest whole number (|v| fits an int64_t); an exact half is a
  // fraction either way. No call into the maths library, which the editor's
  // program then does not map.
  const double rounded = static_cast<double>(static_cast<int64_t>(v < 0 ? v - 0.5 : v + 0.5));
  if (std::fabs(v - rounded) > 1e-9) return DecimalKind::Fraction;
  whole = static_cast<int32_t>(rounded);
  return DecimalKind::Whole;
}

bool Read_Digits(std::string_view text, uint32_t max, uint32_t& value) {
  const Decimal d = Scan_Decimal(text, {.Sign = false});
  if (!d.WellFormed || d.Magnitude > max) return false;
  value = d.Magnitude;
  return true;
}

size_t Digits_At(std::string_view text, size_t at, size_t max_digits, long& value) {
  const Decimal d = Scan_Decimal_At(text, at, {.Sign = false, .MaxDigits = max_digits});
  value = d.Magnitude;
  return d.Digits;
}

}  // namespace Base
