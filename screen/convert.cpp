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

int16_t Text_To_Integer(const Text& text) {
  // Strict: an optional minus sign, then one or more digits and nothing else,
  // read as a 32-bit value of at most 2147483647 in magnitude. No blanks, no
  // plus sign. The result is the low 16 bits of that value.
  constexpr int64_t Limit = 2147483647;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  if (i == text.size()) return 0;  // empty, or a lone minus sign
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > Limit) return 0;
  }
  if (negative) value = -value;
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

}  // namespace Screen
