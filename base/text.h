// base/: plain text below every layer, without a screen, a file or a record
// of its own: the two string types (this header), code page 437 (cp437.h),
// UTF-8 (utf8.h), numbers as text (number.h), the form's picture characters
// (picture.h), outside text made printable (printable.h) and the program's
// exit codes (exit_codes.h).
//
// The two kinds of text the program carries. Both are std::string; the name
// says what the bytes are. Raw bytes and paths stay std::string.
#pragma once

#include <string>

namespace Base {

// A text of the records, the fields and the screen: length-prefixed on the
// disk and at most 255 characters, each a code page 437 byte.
using Text = std::string;
// UTF-8: what the table formats, the reports and the terminal carry.
using Utf8Text = std::string;

}  // namespace Base
