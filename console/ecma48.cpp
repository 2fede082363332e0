// The bytes of ECMA-48 control functions.
#include "console/ecma48.h"

#include <algorithm>

namespace Console {

StringKind String_Introducer(uint8_t after_esc) {
  switch (after_esc) {
    case 'P':
      return StringKind::Dcs;
    case ']':
      return StringKind::Osc;
    case 'X':
      return StringKind::Sos;
    case '^':
      return StringKind::Pm;
    case '_':
      return StringKind::Apc;
    default:
      return StringKind::None;
  }
}

bool Ends_String(StringKind kind, uint8_t c) {
  // BEL inside any kind but an OSC counts as body, so the string reads on.
  return c == Can || c == Sub || (c == Bel && kind == StringKind::Osc);
}

std::vector<int> Parameters(std::string_view list, int cap) {
  std::vector<int> numbers;
  if (list.empty()) return numbers;
  int n = 0;
  bool sub = false;  // in a field's sub-fields
  for (const char c : list) {
    if (c == ';') {
      numbers.push_back(n);
      n = 0;
      sub = false;
    } else if (c == ':') {
      // Digits are skipped from here to the next ';', so "4:3;1" gives 4 and 1.
      sub = true;
    } else if (c >= '0' && c <= '9' && !sub) {
      // Capping at each digit, in 64 bits, keeps a long run from overflowing: with cap 999,
      // "12345" goes 1, 12, 123, 999, 999.
      n = static_cast<int>(std::min<int64_t>(int64_t{n} * 10 + (c - '0'), cap));
    }
  }
  // No ';' closes the last field: "1;" gives 1 and 0.
  numbers.push_back(n);
  return numbers;
}

}  // namespace Console
