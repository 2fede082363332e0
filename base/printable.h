// Outside text (a file name, a value of a table, a command line) made safe
// for a terminal or standard error.
#pragma once

#include <string>

#include "base/text.h"

namespace Base {

// Outside text made safe for a terminal or standard error: the control
// characters 0x00-0x1F and 0x7F, the C1 controls U+0080-U+009F in UTF-8, and
// bytes 0x80-0x9F that are no part of a UTF-8 character, written as "\x1b".
// Everything else (UTF-8 letters, code page bytes above 0x9F) stays.
Utf8Text Printable_Text(const std::string& text);
// A name or a value for a report: made printable, in double quotes.
Utf8Text Quoted(const std::string& name);

}  // namespace Base
