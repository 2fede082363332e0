// Test inputs and outputs made of escape bytes, shown readably in failures.
#pragma once

#include <cstdio>
#include <string>

// ESC as "ESC", other control bytes and bytes above 0x7E as <hex>.
inline std::string Show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 0x1B) {
      out += "ESC";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "<%02X>", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}
