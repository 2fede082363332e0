// Conversions between texts and numbers.
#include "screen/convert.h"

#include <cstdio>
#include <vector>

namespace Screen {

Text Pad_Centred(const Text& text, uint8_t width, char fill) {
  const size_t l = text.size();
  const size_t w = width;
  if (l <= w) {
    const size_t left = (w - l) / 2;  // an odd extra fill character goes to the right
    return Text(left, fill) + text + Text(w - l - left, fill);
  }
  // Too long: the middle w characters; an odd surplus drops one more on the right.
  return text.substr((l - w) / 2, w);
}

Text Integer_Text(int32_t value) {
  return std::to_string(value);
}

Text Real_Text(double value, uint8_t decimals) {
  // Right-aligned in 20 characters, then the leading blanks removed; a wider
  // result is not cut.
  const int n = std::snprintf(nullptr, 0, "%20.*f", decimals, value);
  if (n <= 0) return Text();
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::snprintf(buf.data(), buf.size(), "%20.*f", decimals, value);
  Text t(buf.data(), static_cast<size_t>(n));
  const size_t first = t.find_first_not_of(' ');
  return first == Text::npos ? Text() : t.substr(first);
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

}  // namespace Screen
