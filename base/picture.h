// The picture characters of the form's fields, which the tables check their
// cells against as the form checks typing.
#pragma once

#include <cstdint>

#include "base/text.h"

namespace Base {

// The picture characters that take a typed character: ! (upper-cased), #
// (a number's characters), * (anything printable) and @ (letters and a few
// marks). Every other picture character is a literal, shown as it is.
constexpr bool Is_Input_Position(char picture_char) {
  return picture_char == '!' || picture_char == '#' || picture_char == '*' || picture_char == '@';
}
// Whether the picture character accepts a typed character there.
bool Picture_Accepts(char picture, char ch);
// The number of input positions of a picture.
uint8_t Count_Inputs(const Text& picture);
// The picture of an integer field bound with an empty one.
extern const char* const DefaultIntegerPicture;

}  // namespace Base
