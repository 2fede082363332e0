// The picture characters of the form's fields.
#include "base/picture.h"

namespace Base {

bool Picture_Accepts(char picture, char ch) {
  switch (picture) {
    case '#':
      // Each character is judged alone, so "1-.e" passes one by one although the whole is no
      // number.
      return (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' || ch == 'E' || ch == 'e';
    case '@':
      return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == ' ' || ch == ',' ||
             ch == '.' || ch == ':' || ch == ';';
    case '*':
    case '!':
      return ch >= 32 && ch <= 126;
    default:
      return false;
  }
}

uint8_t Count_Inputs(const Text& picture) {
  unsigned n = 0;
  for (char c : picture) n += Is_Input_Position(c) ? 1U : 0U;
  // A Text holds at most 255 characters, so the count fits; 256 input positions would wrap to 0.
  return static_cast<uint8_t>(n);
}

const char* const DefaultIntegerPicture = "######";

}  // namespace Base
