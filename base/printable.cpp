// Outside text made safe to show.
#include "base/printable.h"

#include <cstdint>

#include "base/utf8.h"

namespace Base {

Utf8Text Printable_Text(const std::string& text) {
  static const char* const Hex = "0123456789abcdef";
  Utf8Text out;
  out.reserve(text.size());
  auto escape = [&](uint8_t b) {
    out += "\\x";
    out += Hex[b >> 4];
    out += Hex[b & 0x0F];
  };
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      escape(b);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // A whole UTF-8 character stays, unless it is a C1 control (U+0080 to
    // U+009F, C2 80 to C2 9F); a byte that starts no character is escaped
    // when it would be a C1 control on an 8-bit terminal.
    uint32_t c = 0;
    const size_t len = Utf8_Decode(text, i, c);
    if (len > 0 && c <= 0x9F) {
      for (size_t k = 0; k < len; ++k) escape(static_cast<uint8_t>(text[i + k]));
      i += len;
      continue;
    }
    if (len > 0) {
      out.append(text, i, len);
      i += len;
      continue;
    }
    if (b <= 0x9F)
      escape(b);
    else
      out += static_cast<char>(b);
    ++i;
  }
  return out;
}

Utf8Text Quoted(const std::string& name) {
  return "\"" + Printable_Text(name) + "\"";
}

}  // namespace Base
