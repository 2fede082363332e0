// What a spreadsheet makes of a text that looks like a number, a date or a
// truth value when it opens a CSV and saves it again: "+2" comes back as "2",
// "007" as "7", "1E5" as "100000", "1/2" as "01/02/26", "50%" as "50.00%".
// The import refuses a changed text whose new value is such a rewriting of the
// stored one, unless it is told to accept conversions. The rule is narrow:
// the new text must have the value of the old one in one of the readings a
// spreadsheet applies (English or German separators), and the old one must
// carry what spreadsheets rewrite; an ordinary edit ("12" to "15", "DAGGER"
// to "DIRK") is never taken for one.
#pragma once

#include <cstdint>
#include <string_view>

namespace App {

enum class Conversion : uint8_t {
  None,
  LostPlus,      // "+2" -> "2"
  LeadingZeros,  // "007" -> "7"
  Exponent,      // "1E5" -> "100000", "99999999999999999999" -> "1E+020"
  Decimals,      // "12.50" -> "12.5", ".5" -> "0.5"
  Thousands,     // "1,234" -> "1234"
  Sign,          // "(5)" -> "-5", "5-" -> "-5", "-0" -> "0"
  Date,          // "1/2" -> "01/02/26", "12:30" -> "12:30:00"
  Percent,       // "50%" -> "50.00%"
  Currency,      // "$5" -> "$5.00", "5 €" -> "5"
  Truth,         // "false" -> "FALSE"
  BlankEmptied,  // "  " -> ""
};

// The conversion that turns `old_text` into `new_text`, both UTF-8 as the
// table holds them (the new one as the spreadsheet wrote it, before any
// upper-casing); None when the change is not one.
Conversion Spreadsheet_Conversion(std::string_view old_text, std::string_view new_text);

// What the spreadsheet did, for the import's report: "a spreadsheet drops a
// leading +".
const char* Conversion_Cause(Conversion conversion);

}  // namespace App
