// The spreadsheet conversions the import guards against. Each text is read as
// a spreadsheet reads a cell: as a number (with an English or a German
// choice of separators), as a date or a time, or as a truth value; two texts
// are one conversion apart when they read as the same value and the old one
// is written in a way a spreadsheet does not keep.
#include "records/conversions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace App {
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

struct Number_Reading {
  double value;  // a percentage as its fraction: 50% is 0.5
  unsigned features;
};

struct Separators {
  char group;
  char decimal;
};
constexpr Separators English{',', '.'};
constexpr Separators German{'.', ','};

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

// The text as a number with the given separators: [sign or "("] [currency]
// [sign] digits in groups of three [decimals] [exponent] [")"] ["-"]
// [" "] ["%" or currency]. False when it is no number.
bool Read_Number(std::string_view s, Separators sep, Number_Reading& reading) {
  unsigned f = 0;
  bool negative = false;
  size_t at = 0;
  const size_t end = s.size();
  size_t stop = end;
  if (at < stop && s[at] == '(') {
    if (s[stop - 1] != ')') return false;
    f |= Bracketed;
    negative = true;
    ++at;
    --stop;
  }
  auto sign = [&] {
    if (at < stop && (s[at] == '+' || s[at] == '-') && !(f & Bracketed)) {
      if (s[at] == '+') f |= Plus;
      negative = negative || s[at] == '-';
      ++at;
    }
  };
  sign();
  if (const size_t n = Currency_Sign(s, at)) {
    f |= HasCurrency;
    at += n;
    sign();
  }
  // The end of the text: a percent sign or a currency sign, perhaps after a
  // blank; a trailing minus.
  if (stop > at && s[stop - 1] == '%') {
    f |= HasPercent;
    --stop;
  } else {
    for (size_t back = 1; back <= 3 && back <= stop - at; ++back)
      if (Currency_Sign(s, stop - back) == back && !(f & HasCurrency)) {
        f |= HasCurrency;
        stop -= back;
        break;
      }
  }
  if (f & (HasPercent | HasCurrency)) stop -= Blank_Before(s.substr(at, stop - at));
  if (stop > at && s[stop - 1] == '-' && !negative) {
    f |= TrailingMinus;
    negative = true;
    --stop;
  }
  std::string plain = negative ? "-" : "";
  // The digits before the decimal separator, in groups of three when grouped.
  size_t digits = 0, group = 0;
  bool first_group = true;
  const size_t start = at;
  for (; at < stop; ++at) {
    const char c = s[at];
    if (Digit(c)) {
      plain += c;
      ++digits;
      ++group;
    } else if (c == sep.group && digits > 0) {
      if ((first_group && group > 3) || (!first_group && group != 3)) return false;
      f |= Grouped;
      first_group = false;
      group = 0;
    } else {
      break;
    }
  }
  if ((f & Grouped) && group != 3) return false;
  if (digits > 1 && s[start] == '0') f |= Zeros;
  size_t decimals = 0;
  if (at < stop && s[at] == sep.decimal) {
    f |= HasDecimals;
    plain += '.';
    for (++at; at < stop && Digit(s[at]); ++at, ++decimals) plain += s[at];
  }
  if (digits + decimals == 0) return false;
  if (at < stop && (s[at] == 'e' || s[at] == 'E')) {
    f |= HasExponent;
    plain += 'e';
    ++at;
    if (at < stop && (s[at] == '+' || s[at] == '-')) plain += s[at++];
    size_t exponent_digits = 0;
    for (; at < stop && Digit(s[at]); ++at, ++exponent_digits) plain += s[at];
    if (exponent_digits == 0) return false;
  }
  if (at != stop) return false;
  double value = std::strtod(plain.c_str(), nullptr);
  if (value == 0 && negative && !(f & (Bracketed | TrailingMinus))) f |= NegativeZero;
  if (f & HasPercent) value /= 100;
  reading = {value, f};
  return true;
}

std::vector<Number_Reading> Number_Readings(std::string_view s) {
  std::vector<Number_Reading> readings;
  for (Separators sep : {English, German}) {
    Number_Reading r{};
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
  for (const Number_Reading& o : Number_Readings(old_text))
    for (const Number_Reading& n : Number_Readings(new_text))
      if (Same_Number(o.value, n.value)) {
        const Conversion c = Number_Cause(o.features, n.features);
        if (c != Conversion::None) return c;
      }
  return Conversion::None;
}

// The numbers of a date or a time: "1/2/3", "12.3.2024", "1.2.", "2024-01-02",
// "12:30", "01:02:03 AM". Empty when the text is none.
std::vector<long> Date_Parts(std::string_view s, bool& is_time) {
  std::vector<long> parts;
  if (s.size() >= 3 && (s.substr(s.size() - 3) == " AM" || s.substr(s.size() - 3) == " PM"))
    s = s.substr(0, s.size() - 3);
  char separator = 0;
  size_t at = 0;
  while (at < s.size()) {
    size_t digits = 0;
    long v = 0;
    for (; at < s.size() && Digit(s[at]) && digits < 5; ++at, ++digits) v = v * 10 + (s[at] - '0');
    if (digits == 0 || digits > 4) return {};
    parts.push_back(v);
    if (at == s.size()) break;
    const char c = s[at];
    if (c != '/' && c != '.' && c != '-' && c != ':') return {};
    if (separator != 0 && c != separator) return {};
    separator = c;
    ++at;
    if (at == s.size() && c == '.') break;  // "1.2." as German dates are written
  }
  if (parts.size() < 2 || parts.size() > 3) return {};
  // A dash only in the year-first form, as "1-2" stays a text.
  if (separator == '-' && (parts.size() != 3 || s.find('-') != 4)) return {};
  // Two numbers with a point between them are a decimal number, not a date.
  if (separator == '.' && parts.size() == 2 && s.back() != '.') return {};
  is_time = separator == ':';
  return parts;
}

Conversion Date_Conversion(std::string_view old_text, std::string_view new_text) {
  bool old_time = false, new_time = false;
  const std::vector<long> o = Date_Parts(old_text, old_time);
  if (o.empty()) return Conversion::None;
  const std::vector<long> n = Date_Parts(new_text, new_time);
  if (n.size() < o.size() || old_time != new_time) return Conversion::None;
  for (size_t i = 0; i < o.size(); ++i) {
    // A year may come back with two digits: 2024 as 24.
    const bool year = i == 2 || (i == 0 && o[i] > 31);
    if (o[i] != n[i] && !(year && o[i] % 100 == n[i] % 100)) return Conversion::None;
  }
  return Conversion::Date;
}

bool Blank_Only(std::string_view s) {
  return !s.empty() && s.find_first_not_of(' ') == s.npos;
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

}  // namespace

Conversion Spreadsheet_Conversion(std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) return Conversion::None;
  if (Blank_Only(old_text) && new_text.empty()) return Conversion::BlankEmptied;
  const std::string upper = Upper(old_text);
  if ((upper == "TRUE" || upper == "FALSE") && new_text == upper) return Conversion::Truth;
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
      return "a spreadsheet empties a text of blanks only";
  }
  return "";
}

}  // namespace App
