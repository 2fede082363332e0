// The spreadsheet conversions the import guards against. Each text is read as
// a spreadsheet reads a cell: as a number (with an English, a German or a
// Swedish choice of separators), as a date or a time, or as a truth value; two texts
// are one conversion apart when they read as the same value and the old one
// is written in a way a spreadsheet does not keep. Besides, a stored text
// comes back empty when a script took it for a missing value, and without
// its blanks at the ends from an import that trims them.
#include "tables/conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/number.h"
#include "base/text.h"

namespace Tables {
namespace {

// What a number's text holds beyond plain digits; each is a way of writing
// that a spreadsheet rewrites.
enum Feature : unsigned {
  Plus = 1u << 0,           // a leading +
  Zeros = 1u << 1,          // a leading zero before another digit
  HasExponent = 1u << 2,    // E5, e-3
  HasDecimals = 1u << 3,    // a decimal separator
  Grouped = 1u << 4,        // thousands separators
  Bracketed = 1u << 5,      // (5): a negative number in brackets
  TrailingMinus = 1u << 6,  // 5-
  NegativeZero = 1u << 7,   // -0
  HasPercent = 1u << 8,     // 50%, 50,00 %
  HasCurrency = 1u << 9,    // $5, 5 €
};

struct NumberReading {
  double Value;  // a percentage as its fraction: 50% is 0.5
  unsigned Features;
};

struct Separators {
  char Group;
  char Decimal;
};
constexpr Separators English{',', '.'};
constexpr Separators German{'.', ','};
constexpr Separators Swedish{' ', ','};  // and French: a blank between the groups

bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// The currency signs a spreadsheet's locale takes: $, £, € and ¥ (UTF-8).
size_t Currency_Sign(std::string_view s, size_t at) {
  static constexpr std::array<std::string_view, 4> Signs = {"$", "\xC2\xA3", "\xE2\x82\xAC",
                                                            "\xC2\xA5"};
  for (std::string_view sign : Signs)
    if (s.substr(at, sign.size()) == sign) return sign.size();
  return 0;
}

// The length of the blank at the end of `s`: a space, or the no-break space
// (U+00A0) or narrow no-break space (U+202F) that locales put before "%"
// and a currency sign.
size_t Blank_Before(std::string_view s) {
  for (std::string_view blank :
       {std::string_view(" "), std::string_view("\xC2\xA0"), std::string_view("\xE2\x80\xAF")})
    if (s.size() >= blank.size() && s.substr(s.size() - blank.size()) == blank) return blank.size();
  return 0;
}

// What stands around a number's digits, which lie in [Start, Stop), and
// the features it shows.
struct NumberAffixes {
  size_t Start = 0, Stop = 0;
  bool Negative = false;
  unsigned Features = 0;
};

// "(5)": a negative number in brackets. False for an opening bracket that is
// not closed.
bool Strip_Brackets(std::string_view s, NumberAffixes& a) {
  if (a.Start == a.Stop || s[a.Start] != '(') return true;
  if (s[a.Stop - 1] != ')') return false;
  a.Features |= Bracketed;
  a.Negative = true;
  ++a.Start;
  --a.Stop;
  return true;
}

// A leading "+" or "-" (none inside brackets).
void Take_Sign(std::string_view s, NumberAffixes& a) {
  if (a.Start == a.Stop || (s[a.Start] != '+' && s[a.Start] != '-') || (a.Features & Bracketed))
    return;
  if (s[a.Start] == '+') a.Features |= Plus;
  a.Negative = a.Negative || s[a.Start] == '-';
  ++a.Start;
}

// The end of the text: a percent sign or a currency sign, perhaps after a
// blank; a trailing minus.
void Strip_Suffix(std::string_view s, NumberAffixes& a) {
  if (a.Stop > a.Start && s[a.Stop - 1] == '%') {
    a.Features |= HasPercent;
    --a.Stop;
  } else {
    for (size_t back = 1; back <= 3 && back <= a.Stop - a.Start; ++back)
      if (Currency_Sign(s, a.Stop - back) == back && !(a.Features & HasCurrency)) {
        a.Features |= HasCurrency;
        a.Stop -= back;
        break;
      }
  }
  if (a.Features & (HasPercent | HasCurrency))
    a.Stop -= Blank_Before(s.substr(a.Start, a.Stop - a.Start));
  if (a.Stop > a.Start && s[a.Stop - 1] == '-' && !a.Negative) {
    a.Features |= TrailingMinus;
    a.Negative = true;
    --a.Stop;
  }
}

// The affixes of a number's text: [sign or "("] [currency] [sign] before its
// digits, [")"] ["-"] [" "] ["%" or currency] after them. False when the
// text is no number whatever its digits.
bool Strip_Affixes(std::string_view s, NumberAffixes& a) {
  a = NumberAffixes{0, s.size()};
  if (!Strip_Brackets(s, a)) return false;
  Take_Sign(s, a);
  if (const size_t n = Currency_Sign(s, a.Start)) {
    a.Features |= HasCurrency;
    a.Start += n;
    Take_Sign(s, a);
  }
  Strip_Suffix(s, a);
  return true;
}

// What the digits show beyond their value.
unsigned Digit_Features(const Base::Decimal& d) {
  return (d.Grouped ? Grouped : 0u) | (d.LeadingZero ? Zeros : 0u) |
         (d.HasPoint ? HasDecimals : 0u) | (d.HasExponent ? HasExponent : 0u);
}

// The text as a number with the given separators: its affixes, then digits
// in groups of three [decimals] [exponent]. False when it is no number.
bool Read_Number(std::string_view s, Separators sep, NumberReading& reading) {
  NumberAffixes a;
  if (!Strip_Affixes(s, a)) return false;
  const std::string_view digits = s.substr(a.Start, a.Stop - a.Start);
  const Base::DecimalSyntax syntax{
      .Sign = false, .Group = sep.Group, .Point = sep.Decimal, .Exponent = true};
  const Base::Decimal d = Base::Scan_Decimal(digits, syntax);
  if (!d.WellFormed) return false;
  unsigned f = a.Features | Digit_Features(d);
  const std::string plain = (a.Negative ? "-" : "") + Base::Plain_Decimal(digits, syntax);
  double value = std::strtod(plain.c_str(), nullptr);
  if (value == 0 && a.Negative && !(f & (Bracketed | TrailingMinus))) f |= NegativeZero;
  if (f & HasPercent) value /= 100;
  reading = {value, f};
  return true;
}

std::vector<NumberReading> Number_Readings(std::string_view s) {
  std::vector<NumberReading> readings;
  for (Separators sep : {English, German, Swedish}) {
    NumberReading r{};
    if (Read_Number(s, sep, r)) readings.push_back(r);
  }
  return readings;
}

bool Same_Number(double a, double b) {
  if (std::isinf(a) || std::isinf(b))  // beyond a double: the largest one shown
    return std::fabs(std::isinf(a) ? b : a) >= 1e300 && std::signbit(a) == std::signbit(b);
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

// Why a number written with these features comes back otherwise; the first
// that applies names it.
Conversion Number_Cause(unsigned old_features, unsigned new_features) {
  if (old_features & HasPercent) return Conversion::Percent;
  if (old_features & HasCurrency) return Conversion::Currency;
  if (old_features & (Bracketed | TrailingMinus | NegativeZero)) return Conversion::Sign;
  if (old_features & Grouped) return Conversion::Thousands;
  if ((old_features | new_features) & HasExponent) return Conversion::Exponent;
  if (old_features & Plus) return Conversion::LostPlus;
  if (old_features & Zeros) return Conversion::LeadingZeros;
  if (old_features & HasDecimals) return Conversion::Decimals;
  return Conversion::None;
}

Conversion Number_Conversion(std::string_view old_text, std::string_view new_text) {
  for (const NumberReading& o : Number_Readings(old_text))
    for (const NumberReading& n : Number_Readings(new_text))
      if (Same_Number(o.Value, n.Value)) {
        const Conversion c = Number_Cause(o.Features, n.Features);
        if (c != Conversion::None) return c;
      }
  return Conversion::None;
}

// The numbers of a time: "12:30", "1:2:3", "01:02:03 AM", "00:00:00.000".
// False when the text is none.
bool Time_Parts(std::string_view s, std::vector<long>& parts) {
  parts.clear();
  if (s.size() >= 3 && (s.substr(s.size() - 3) == " AM" || s.substr(s.size() - 3) == " PM"))
    s = s.substr(0, s.size() - 3);
  size_t at = 0;
  while (at < s.size() && parts.size() < 3) {
    long v = 0;
    const size_t digits = Base::Digits_At(s, at, 3, v);  // three tell a number too long
    at += digits;
    if (digits == 0 || digits > 2) return false;
    parts.push_back(v);
    if (at == s.size()) break;
    if (parts.size() == 3 && s[at] == '.') {  // the fraction of a second
      for (++at; at < s.size() && Digit(s[at]);) ++at;
      break;
    }
    if (s[at++] != ':') return false;
  }
  return at == s.size() && parts.size() >= 2;
}

// A date as a text shows it: its day, month and year, each -1 where the text
// does not show it.
struct DateReading {
  int Day = -1, Month = -1, Year = -1;
};

// The month an English name or its abbreviation names ("Jan", "JAN",
// "January"), 1 to 12; 0 for none.
int Month_Named(std::string_view word) {
  static constexpr std::array<std::string_view, 12> Names = {
      "january", "february", "march",     "april",   "may",      "june",
      "july",    "august",   "september", "october", "november", "december"};
  if (word.size() < 3) return 0;
  const std::string lower = Base::Ascii_Lower(word);
  for (size_t m = 0; m < Names.size(); ++m)
    if (lower == Names[m] || lower == Names[m].substr(0, 3)) return static_cast<int>(m + 1);
  return 0;
}

// One part of a date: a number as written, or a month by its name.
struct DateItem {
  long Value = 0;     // the number, or the month
  size_t Digits = 0;  // 0 for a month's name
};

// The part of a date at `at`, which moves past it: a number of four digits
// at most, or a month's name. False when there is none.
bool Date_Item_At(std::string_view s, size_t& at, DateItem& item) {
  const size_t start = at;
  if (Digit(s[at])) {
    item.Digits = Base::Digits_At(s, at, 5, item.Value);  // five tell a number too long
    at += item.Digits;
    return item.Digits <= 4;
  }
  while (at < s.size() && (s[at] | 0x20) >= 'a' && (s[at] | 0x20) <= 'z') ++at;
  item.Value = Month_Named(s.substr(start, at - start));
  return item.Value != 0;
}

// The parts of a date (two or three, at most one of them a month's name)
// and the separator between them: the same one of "/", "-" and "." between
// numbers only ("1/2", "2027-01-02", "1.2." with the closing point German
// dates have), or any of "-", " ", "/", "." and ", " beside a name ("2-Jan",
// "2 Jan 2027", "Jan 2, 2027"). False when the text is none.
bool Date_Items(std::string_view s, std::vector<DateItem>& items, char& separator) {
  items.clear();
  separator = 0;
  std::string separators;
  for (size_t at = 0; at < s.size();) {
    DateItem item;
    if (items.size() == 3 || !Date_Item_At(s, at, item)) return false;
    items.push_back(item);
    if (at == s.size() || (s[at] == '.' && at + 1 == s.size())) break;  // "1.2."
    separators += s[at++];
    if (separators.back() == ',' && at < s.size() && s[at] == ' ') ++at;  // "Jan 2, 2027"
    if (at == s.size()) return false;
  }
  size_t names = 0;
  for (const DateItem& item : items) names += item.Digits == 0 ? 1 : 0;
  if (items.size() < 2 || names > 1) return false;
  separator = separators[0];
  if (names == 1) return separators.find_first_not_of("-/. ,") == std::string::npos;
  if (separators.find_first_not_of(separator) != std::string::npos) return false;
  if (separator != '/' && separator != '-' && separator != '.') return false;
  // Two numbers with a point between them are a decimal number, not a date.
  return !(separator == '.' && items.size() == 2 && s.back() != '.');
}

bool Valid(const DateReading& r) {
  return r.Month >= 1 && r.Month <= 12 && (r.Day < 0 || (r.Day >= 1 && r.Day <= 31));
}

// The ways a date's text can be read, in either order of day and month, a
// year of four digits first or last: "1/2" is the 2nd of January or the 1st
// of February, "2027-01-02" and "02.01.2027" the 2nd of January, "JAN-5"
// the 5th of January or January 2005 (as a spreadsheet reads it). Empty when
// the text is no date.
std::vector<DateReading> Date_Readings(std::string_view s) {
  std::vector<DateItem> items;
  char separator = 0;
  std::vector<DateReading> readings;
  if (!Date_Items(s, items, separator)) return readings;
  auto add = [&](DateReading r) {
    if (Valid(r)) readings.push_back(r);
  };
  auto value = [&](size_t i) { return static_cast<int>(items[i].Value); };
  size_t name = items.size();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].Digits == 0) name = i;
  if (name < items.size()) {
    const int month = value(name);
    if (items.size() == 2) {
      const int other = value(1 - name);
      add({other, month, -1});
      add({-1, month, other});
    } else if (name == 1) {  // 2-Jan-27
      add({value(0), month, value(2)});
    } else if (name == 0) {  // Jan 2, 2027
      add({value(1), month, value(2)});
    }
    return readings;
  }
  if (items.size() == 2) {
    if (items[0].Digits == 4) {
      add({-1, value(1), value(0)});
    } else if (items[1].Digits == 4) {
      add({-1, value(0), value(1)});
    } else {
      add({value(1), value(0), -1});
      add({value(0), value(1), -1});
    }
    return readings;
  }
  if (items[0].Digits == 4 || value(0) > 31) {
    add({value(2), value(1), value(0)});
    return readings;
  }
  add({value(1), value(0), value(2)});
  add({value(0), value(1), value(2)});
  if (separator == '-') add({value(2), value(1), value(0)});  // 27-02-01
  return readings;
}

// A date written with a time after it ("1/2/2027 0:00", "2027-01-02
// 00:00:00", "2027-01-02T00:00:00") as its date alone.
std::string_view Without_Time(std::string_view s) {
  const size_t at = s.find_first_of(" T");
  std::vector<long> parts;
  for (size_t cut = at; cut != s.npos; cut = s.find_first_of(" T", cut + 1))
    if (Time_Parts(s.substr(cut + 1), parts)) return s.substr(0, cut);
  return s;
}

bool Same_Year(int a, int b) {
  return a % 100 == b % 100;  // a year may come back with two digits: 2024 as 24
}

// What `o` shows, `n` shows too: the same month, and the same day and year
// where `o` shows them.
bool Shown_In(const DateReading& o, const DateReading& n) {
  return o.Month == n.Month && (o.Day < 0 || o.Day == n.Day) &&
         (o.Year < 0 || (n.Year >= 0 && Same_Year(o.Year, n.Year)));
}

Conversion Date_Conversion(std::string_view old_text, std::string_view new_text) {
  std::vector<long> o_time, n_time;
  if (Time_Parts(old_text, o_time)) {
    if (!Time_Parts(new_text, n_time) || n_time.size() < o_time.size()) return Conversion::None;
    for (size_t i = 0; i < o_time.size(); ++i)
      if (o_time[i] != n_time[i]) return Conversion::None;
    return Conversion::Date;
  }
  const std::vector<DateReading> o = Date_Readings(old_text);
  if (o.empty()) return Conversion::None;
  for (const DateReading& n : Date_Readings(Without_Time(new_text)))
    for (const DateReading& r : o)
      if (Shown_In(r, n)) return Conversion::Date;
  return Conversion::None;
}

bool Blank_Only(std::string_view s) {
  return !s.empty() && s.find_first_not_of(' ') == s.npos;
}

// `new_text` is `old_text` with blanks taken from one of its ends or both:
// "  a  " as "a", "a  " or " a".
bool Blanks_Trimmed(std::string_view old_text, std::string_view new_text) {
  const size_t first = old_text.find_first_not_of(' ');
  if (first == old_text.npos || new_text.size() >= old_text.size()) return false;
  const size_t last = old_text.find_last_not_of(' ');
  for (size_t at = 0; at <= first; ++at)
    if (old_text.substr(at, new_text.size()) == new_text && at + new_text.size() > last)
      return true;
  return false;
}

// The text without what Python's strip() takes from its ends among the
// characters a text of the table can hold: blanks and U+00A0.
std::string_view Strip_Whitespace(std::string_view s) {
  for (bool again = true; again;) {
    again = false;
    for (std::string_view blank : {std::string_view(" "), std::string_view("\xC2\xA0")}) {
      while (s.size() >= blank.size() && s.substr(0, blank.size()) == blank) {
        s.remove_prefix(blank.size());
        again = true;
      }
      while (s.size() >= blank.size() && s.substr(s.size() - blank.size()) == blank) {
        s.remove_suffix(blank.size());
        again = true;
      }
    }
  }
  return s;
}

// A stored text written back empty: which of the tools took it for a missing value.
Conversion Missing_Conversion(std::string_view old_text) {
  if (Blank_Only(old_text)) return Conversion::BlankEmptied;
  const bool pandas = Pandas_Reads_As_Missing(old_text);
  const bool csvkit = Csvkit_Reads_As_Missing(old_text);
  if (pandas && csvkit) return Conversion::MissingValue;
  if (pandas) return Conversion::PandasMissing;
  if (csvkit) return Conversion::CsvkitMissing;
  return Conversion::None;
}

}  // namespace

bool Pandas_Reads_As_Missing(std::string_view text) {
  // pandas 1.5's default na_values, and "None", which pandas 2 adds.
  static constexpr std::array<std::string_view, 19> Words = {
      "",     "#N/A",   "#N/A N/A", "#NA",  "-1.#IND", "-1.#QNAN", "-NaN",
      "-nan", "1.#IND", "1.#QNAN",  "<NA>", "N/A",     "NA",       "NULL",
      "NaN",  "n/a",    "nan",      "null", "None"};
  for (std::string_view word : Words)
    if (text == word) return true;
  return false;
}

bool Csvkit_Reads_As_Missing(std::string_view text) {
  // Its null values, compared after strip() and in lower case.
  const std::string lower = Base::Ascii_Lower(Strip_Whitespace(text));
  for (std::string_view word : {"", "na", "n/a", "none", "null", "."})
    if (lower == word) return true;
  return false;
}

Conversion Spreadsheet_Conversion(std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) return Conversion::None;
  // No conversion makes a text this long, and none is read beyond it.
  if (old_text.size() > GuardedTextBytes || new_text.size() > GuardedTextBytes)
    return Conversion::None;
  if (new_text.empty()) return Missing_Conversion(old_text);
  if (Blanks_Trimmed(old_text, new_text)) return Conversion::Trimmed;
  if (old_text.size() == 4 || old_text.size() == 5) {
    const std::string upper = Base::Ascii_Upper(old_text);
    if ((upper == "TRUE" || upper == "FALSE") && new_text == upper) return Conversion::Truth;
  }
  // A date, a time and a number each read at least one digit of the old
  // text: without one, neither reading can be made of it.
  if (std::none_of(old_text.begin(), old_text.end(), Digit)) return Conversion::None;
  const Conversion date = Date_Conversion(old_text, new_text);
  if (date != Conversion::None) return date;
  return Number_Conversion(old_text, new_text);
}

const char* Conversion_Cause(Conversion conversion) {
  switch (conversion) {
    case Conversion::None:
      return "";
    case Conversion::LostPlus:
      return "a spreadsheet drops a leading +";
    case Conversion::LeadingZeros:
      return "a spreadsheet drops leading zeros";
    case Conversion::Exponent:
      return "a spreadsheet rewrites a number with or without its exponent";
    case Conversion::Decimals:
      return "a spreadsheet rewrites the decimals of a number";
    case Conversion::Thousands:
      return "a spreadsheet drops a thousands separator";
    case Conversion::Sign:
      return "a spreadsheet rewrites the sign of a number";
    case Conversion::Date:
      return "a spreadsheet takes this for a date or a time";
    case Conversion::Percent:
      return "a spreadsheet takes this for a percentage";
    case Conversion::Currency:
      return "a spreadsheet takes this for an amount of money";
    case Conversion::Truth:
      return "a spreadsheet takes this for a truth value";
    case Conversion::BlankEmptied:
      return "a text of blanks only comes back empty from a spreadsheet that trims spaces, and "
             "from csvkit, which reads it as a missing value";
    case Conversion::Trimmed:
      return "the blanks at the ends of the text are gone, as a spreadsheet that trims spaces "
             "and csvkit's number and date columns drop them";
    case Conversion::PandasMissing:
      return "pandas reads this as a missing value and writes it back empty";
    case Conversion::CsvkitMissing:
      return "csvkit reads this as a missing value and writes it back empty (null in JSON)";
    case Conversion::MissingValue:
      return "pandas and csvkit read this as a missing value and write it back empty (null in "
             "JSON)";
  }
  return "";
}

const char* Conversion_Remedy(Conversion conversion) {
  switch (conversion) {
    case Conversion::BlankEmptied:
      return "import the text columns as text without trimming spaces, or give csvkit --blanks";
    case Conversion::Trimmed:
      return "import the text columns as text without trimming spaces, or give csvkit -I";
    case Conversion::PandasMissing:
      return "read the table with keep_default_na=False";
    case Conversion::CsvkitMissing:
      return "give csvkit --blanks (csvjson --blanks)";
    case Conversion::MissingValue:
      return "read the table with keep_default_na=False (pandas) or give csvkit --blanks "
             "(csvjson --blanks)";
    default:
      return "import the text columns as text, or use the workbook";
  }
}

}  // namespace Tables
