// What a spreadsheet or a script makes of a text that looks like a number, a
// date, a truth value or a missing value when it reads a CSV and writes it
// again: "+2" comes back as "2", "007" as "7", "1E5" as "100000", "1/2" as
// "01/02/26" or "2027-01-02", "50%" as "50.00%", "NA" (pandas, csvkit) as
// "", "  a  " (a spreadsheet that trims spaces) as "a".
// The import refuses a changed text whose new value is such a rewriting of the
// stored one, unless it is told to accept conversions. The rule is narrow:
// the new text must have the value of the old one in one of the readings a
// spreadsheet applies (English, German or Swedish separators, day and month
// in either order), and the old one must carry what spreadsheets rewrite; an
// ordinary edit ("12" to "15", "DAGGER" to "DIRK", "1/2" to "1/3") is never
// taken for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Tables {

enum class Conversion : uint8_t {
  None,
  LostPlus,       // "+2" -> "2"
  LeadingZeros,   // "007" -> "7"
  Exponent,       // "1E5" -> "100000", "99999999999999999999" -> "1E+020"
  Decimals,       // "12.50" -> "12.5", ".5" -> "0.5"
  Thousands,      // "1,234" -> "1234"
  Sign,           // "(5)" -> "-5", "5-" -> "-5", "-0" -> "0"
  Date,           // "1/2" -> "01/02/26", "12:30" -> "12:30:00"
  Percent,        // "50%" -> "50.00%"
  Currency,       // "$5" -> "$5.00", "5 €" -> "5"
  Truth,          // "false" -> "FALSE"
  BlankEmptied,   // "  " -> ""
  Trimmed,        // "  a  " -> "a"
  PandasMissing,  // "NaN" -> "": pandas's missing values only
  CsvkitMissing,  // "none" -> "", "." -> "": csvkit's only
  MissingValue,   // "NA" -> "": both tools'
};

// The guard reads no more of a text than this: a longer one is no
// conversion of a stored text (78 characters at most), only too long.
constexpr size_t GuardedTextBytes = 255;

// The conversion that turns `old_text` into `new_text`, both UTF-8 as the
// table holds them (the new one as the spreadsheet wrote it, before any
// upper-casing); None when the change is not one, and for a text longer
// than GuardedTextBytes, which is not read.
Conversion Spreadsheet_Conversion(std::string_view old_text, std::string_view new_text);

// What the spreadsheet or the script did, for the import's report: "a
// spreadsheet drops a leading +".
const char* Conversion_Cause(Conversion conversion);
// How to keep the text instead, fitting the cause: "import the text columns
// as text, or use the workbook", "read the table with keep_default_na=False".
const char* Conversion_Remedy(Conversion conversion);

// The words pandas's read_csv takes for a missing value by default (the
// union of versions 1.5 and 2: "NA", "NaN", "#N/A", "null", "None" and the
// rest, in their case), which its to_csv writes back empty.
bool Pandas_Reads_As_Missing(std::string_view text);
// The words csvkit takes for a missing value (null in JSON, empty in CSV):
// "", "na", "n/a", "none", "null" and ".", in any case, blanks around them
// aside.
bool Csvkit_Reads_As_Missing(std::string_view text);

}  // namespace Tables
