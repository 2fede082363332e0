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

}  // namespace Screen
