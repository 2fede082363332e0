// Numbers as text.
#include "base/number.h"

#include <string>

namespace Base {

Text Integer_Text(int32_t value) {
  return std::to_string(value);
}

Decimal Scan_Decimal(const Text& text) {
  Decimal d;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    d.negative = true;
    ++i;
  }
  if (i == text.size()) return d;  // empty, or a lone minus sign
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return d;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > DecimalMagnitudeCap) value = DecimalMagnitudeCap;
  }
  d.well_formed = true;
  d.magnitude = static_cast<uint32_t>(value);
  return d;
}

int16_t Text_To_Integer(const Text& text) {
  const Decimal d = Scan_Decimal(text);
  if (!d.well_formed || d.magnitude >= DecimalMagnitudeCap) return 0;
  const int64_t value = d.negative ? -static_cast<int64_t>(d.magnitude) : d.magnitude;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

bool Read_Number(const Text& text, int32_t& value) {
  const Decimal d = Scan_Decimal(text);
  if (!d.well_formed) return false;
  // The scanner holds a larger magnitude at 2147483648: as a negative number
  // that is the lower bound itself, as a positive one it is held at the upper.
  const int64_t v = d.negative ? -static_cast<int64_t>(d.magnitude) : d.magnitude;
  value = static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v);
  return true;
}

}  // namespace Base
