// The input decoder. Every call re-reads the pending bytes from their start:
// a token is a plain byte, a UTF-8 character, an Esc-prefixed key, a whole
// control sequence or the start of a string, and it is taken only once it is
// complete. A string's body and an overlong sequence's rest are skipped byte
// by byte and never kept.
#include "terminal/keydecode.h"

#include <algorithm>

#include "base/cp437.h"
#include "base/number.h"
#include "base/utf8.h"
#include "console/ecma48.h"

namespace Terminal {

using Console::Can;
using Console::Ends_String;
using Console::Esc;
using Console::Event;
using Console::Is_Final;
using Console::Is_Intermediate;
using Console::Is_Parameter;
using Console::MaxSequence;
using Console::Parameters;
using Console::String_Introducer;
using Console::StringKind;

namespace {

// The largest number a parameter holds; more digits leave it there.
constexpr int MaxParameter = 100000;

using enum NamedKey;
static_assert(static_cast<int>(BackTab) + 1 == NamedKeyCount);

// The PC keyboard's scan codes of each key: plain, with Shift, Ctrl, Alt.
struct PcScans {
  uint8_t Plain, Shift, Ctrl, Alt;
};
constexpr PcScans Scans[NamedKeyCount] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    {71, 71, 119, 151}, {79, 79, 117, 159}, {73, 73, 132, 153},   {81, 81, 118, 161},
    {82, 82, 146, 162}, {83, 83, 147, 163}, {72, 72, 141, 152},   {80, 80, 145, 160},
    {75, 75, 115, 155}, {77, 77, 116, 157}, {15, 15, 148, 165},
};

// Every spelling of a named key, `_` for the modifier (see keydecode.h).
constexpr KeySpelling Spellings[] = {
    // CSI 1 ; m and a letter: xterm's cursor keys, Home/End, F1-F4, Shift-Tab.
    {"\x1b[1;_A", Up, 0},
    {"\x1b[1;_B", Down, 0},
    {"\x1b[1;_C", Right, 0},
    {"\x1b[1;_D", Left, 0},
    {"\x1b[1;_H", Home, 0},
    {"\x1b[1;_F", End, 0},
    {"\x1b[1;_P", F1, 0},
    {"\x1b[1;_Q", F2, 0},
    {"\x1b[1;_R", F3, 0},
    {"\x1b[1;_S", F4, 0},
    {"\x1b[1;_Z", BackTab, 0},
    // SS3 and a letter: application cursor mode and F1-F4; older forms put
    // the modifier alone after the O (ESC O 2 P is Shift-F1).
    {"\x1bO_A", Up, 0},
    {"\x1bO_B", Down, 0},
    {"\x1bO_C", Right, 0},
    {"\x1bO_D", Left, 0},
    {"\x1bO_H", Home, 0},
    {"\x1bO_F", End, 0},
    {"\x1bO_P", F1, 0},
    {"\x1bO_Q", F2, 0},
    {"\x1bO_R", F3, 0},
    {"\x1bO_S", F4, 0},
    // CSI n ; m ~: the editing keys and the function keys.
    {"\x1b[1;_~", Home, 0},  // tmux, screen, the Linux console
    {"\x1b[7;_~", Home, 0},  // rxvt
    {"\x1b[2;_~", Ins, 0},
    {"\x1b[3;_~", Del, 0},
    {"\x1b[4;_~", End, 0},  // tmux, screen, the Linux console
    {"\x1b[8;_~", End, 0},  // rxvt
    {"\x1b[5;_~", PgUp, 0},
    {"\x1b[6;_~", PgDn, 0},
    {"\x1b[11;_~", F1, 0},  // rxvt's F1-F4
    {"\x1b[12;_~", F2, 0},
    {"\x1b[13;_~", F3, 0},
    {"\x1b[14;_~", F4, 0},
    {"\x1b[15;_~", F5, 0},
    {"\x1b[17;_~", F6, 0},
    {"\x1b[18;_~", F7, 0},
    {"\x1b[19;_~", F8, 0},
    {"\x1b[20;_~", F9, 0},
    {"\x1b[21;_~", F10, 0},
    {"\x1b[23;_~", F11, 0},
    {"\x1b[24;_~", F12, 0},
    // rxvt and the Linux console send Shift-F3..F10 as numbers of their own
    // (Shift-F1/F2 equal F11/F12 there and count as those).
    {"\x1b[25;_~", F3, ModShift},
    {"\x1b[26;_~", F4, ModShift},
    {"\x1b[28;_~", F5, ModShift},
    {"\x1b[29;_~", F6, ModShift},
    {"\x1b[31;_~", F7, ModShift},
    {"\x1b[32;_~", F8, ModShift},
    {"\x1b[33;_~", F9, ModShift},
    {"\x1b[34;_~", F10, ModShift},
    // The Linux console's F1-F5, never with a modifier.
    {"\x1b[[A", F1, 0},
    {"\x1b[[B", F2, 0},
    {"\x1b[[C", F3, 0},
    {"\x1b[[D", F4, 0},
    {"\x1b[[E", F5, 0},
};

// The row of `spelling`, the sequence with its modifier written as `_`, or
// nullptr.
const KeySpelling* Spelled(const std::string& spelling) {
  for (const KeySpelling& row : Spellings)
    if (spelling == row.Bytes) return &row;
  return nullptr;
}
// CSI n ; m ~ (and rxvt's CSI n $, ^, @) as the table spells it.
std::string Number_Spelling(int n) {
  return "\x1b[" + std::to_string(n) + ";_~";
}

// The PC's keys that give a scan code with Alt: their characters, unshifted
// first, in the US layout.
constexpr AltKey AltTable[] =
    {
        {"1!", 120},  {"2@", 121}, {"3#", 122},    {"4$", 123}, {"5%", 124},
        {"6^", 125},  {"7&", 126}, {"8*", 127},    {"9(", 128}, {"0)", 129},
        {"-_", 130},  {"=+", 131}, {"qQ", 16},     {"wW", 17},  {"eE", 18},
        {"rR", 19},   {"tT", 20},  {"yY", 21},     {"uU", 22},  {"iI", 23},
        {"oO", 24},   {"pP", 25},  {"[{", 26},     {"]}", 27},  {"aA", 30},
        {"sS", 31},   {"dD", 32},  {"fF", 33},     {"gG", 34},  {"hH", 35},
        {"jJ", 36},   {"kK", 37},  {"lL", 38},     {";:", 39},  {"'\"", 40},
        {"`~", 41},   {"\\|", 43}, {"zZ", 44},     {"xX", 45},  {"cC", 46},
        {"vV", 47},   {"bB", 48},  {"nN", 49},     {"mM", 50},  {",<", 51},
        {".>", 52},   {"/?", 53},  {"\b\x7f", 14},  // Alt-Backspace, as BS or DEL
        {"\r\n", 28},                               // Alt-Enter, as CR or LF
        {"\t", 15},                                 // ESC Tab: the Linux console's Shift-Tab
};

// One decoded token.
struct Token {
  enum TokenKind : uint8_t { Nothing, Char, Byte, Named, Scan, Mouse, String };
  size_t Used = 0;  // bytes it takes; 0: it needs more bytes
  TokenKind Kind = Nothing;
  uint32_t Cp = 0;       // Char: the character (Unicode; below 0x80 also controls);
                         // Byte: the byte; String: its introducer (P, ], _ or ^)
  NamedKey Key = F1;     // Named
  uint8_t Mods = 0;      // Named
  uint8_t ScanCode = 0;  // Scan: a PC scan code as it is
  int16_t Col = 0;       // Mouse: the cell
  int16_t Row = 0;
  uint8_t Press = 0;  // Mouse: button bits set and cleared by the report
  uint8_t Release = 0;
};

Token Need() {
  return Token{};
}
Token Drop(size_t used) {
  Token t;
  t.Used = used;
  return t;
}
Token Char_Token(uint32_t cp, size_t used) {
  Token t;
  t.Used = used;
  t.Kind = Token::Char;
  t.Cp = cp;
  return t;
}
// A byte 0x80-0xFF when the terminal does not speak UTF-8: a character of its
// own 8-bit set (a national letter), which code page 437 need not share.
Token Byte_Token(uint8_t b) {
  Token t;
  t.Used = 1;
  t.Kind = Token::Byte;
  t.Cp = b;
  return t;
}
Token Named_Token(NamedKey key, uint8_t mods, size_t used) {
  Token t;
  t.Used = used;
  t.Kind = Token::Named;
  t.Key = key;
  t.Mods = mods;
  return t;
}
Token Scan_Token(uint8_t scan, size_t used) {
  Token t;
  t.Used = used;
  t.Kind = Token::Scan;
  t.ScanCode = scan;
  return t;
}

// The PC scan code of Alt with a character, or 0 when the PC gives no
// extended key.
uint8_t Alt_Char_Scan(uint32_t c) {
  for (const AltKey& key : AltTable)
    for (const char* ch = key.Chars; *ch; ++ch)
      if (static_cast<uint8_t>(*ch) == c) return key.Scan;
  return 0;
}

// The token with Alt held as well.
Token With_Alt(Token t) {
  switch (t.Kind) {
    case Token::Char:
      if (t.Cp == ' ') return t;  // Alt-Space types a space on the PC
      if (const uint8_t scan = Alt_Char_Scan(t.Cp)) return Scan_Token(scan, t.Used);
      return Drop(t.Used);
    case Token::Byte:
      return Drop(t.Used);  // no key of the PC is Alt with a national letter
    case Token::Named:
      t.Mods |= ModAlt;
      return t;
    default:
      return t;  // an Alt key already, a mouse report or nothing
  }
}

// A character typed with modifiers (CSI 27 ; m ; c ~ and CSI c ; m u).
Token Modified_Char(int c, int m, size_t used) {
  if (c <= 0 || c > 0x10FFFF) return Drop(used);
  const uint8_t mods = Mods_From_Param(m);
  const auto cp = static_cast<uint32_t>(c);
  if (mods & ModAlt) return With_Alt(Char_Token(cp, used));
  if (mods & ModCtrl) {
    if (cp >= 0x40 && cp <= 0x7F) return Char_Token(cp & 0x1F, used);
    if (cp == ' ' || cp == '2') return Char_Token(0, used);  // Ctrl-2
  }
  if (cp == 9 && (mods & ModShift)) return Named_Token(BackTab, mods, used);
  return Char_Token(cp, used);
}

Token Mouse_Token(int b, int x, int y, bool release, size_t used) {
  Token t;
  t.Used = used;
  t.Kind = Token::Mouse;
  t.Col = static_cast<int16_t>(std::clamp(x, 1, 32767));
  t.Row = static_cast<int16_t>(std::clamp(y, 1, 32767));
  if (b & (64 | 128)) return t;  // the wheel and the extra buttons
  const int button = b & 3;
  if (button == 3) {
    t.Release = 3;  // X10 release, or motion without a button
  } else if (button != 1) {
    const uint8_t bit = button == 0 ? 1 : 2;
    if (release)
      t.Release = bit;
    else
      t.Press = bit;
  }
  return t;
}

// The numbers of the parameter bytes s[from, to) (see Parameters).
std::vector<int> Params(const std::string& s, size_t from, size_t to) {
  return Parameters(std::string_view(s).substr(from, to - from), MaxParameter);
}

int Param(const std::vector<int>& p, size_t i) {
  return i < p.size() ? p[i] : 0;
}

// Whether the parameters s[from, to) before a final P, Q, R or S are a form
// terminals send F1-F4 in: none, or 1 ; m with a modifier m of 2 to 16
// (ESC [ 1 ; 5 P is Ctrl-F1: 5 = 1 + Ctrl 4).
bool Function_Key_Form(const std::string& s, size_t from, size_t to) {
  if (from == to) return true;
  if (to - from < 3 || s.compare(from, 2, "1;") != 0 || s[from + 2] == '0') return false;
  int m = 0;
  for (size_t i = from + 2; i < to; ++i) {
    if (s[i] < '0' || s[i] > '9' || i - from > 3) return false;
    m = m * 10 + (s[i] - '0');
  }
  return m >= 2 && m <= 16;
}

// --- Control sequences: first the bytes are scanned into their parts, then
// the parts are given their meaning.

// Where a control sequence's scan ends.
enum class CsiEnd : uint8_t {
  Need,      // more bytes are to come
  Complete,  // at its final byte
  Broken,    // at a byte that is neither a part nor a final: what came is dropped
};

// The parts of ECMA-48's form that the scan goes through in turn.
enum class CsiPart : uint8_t {
  Leader,         // the first byte: a private marker (< = > ?) or a parameter
  Parameters,     // 0x30-0x3F
  Intermediates,  // 0x20-0x2F
};

// A control sequence's bytes, read without their meaning.
struct CsiScan {
  CsiEnd End = CsiEnd::Need;
  uint8_t Marker = 0;     // the private marker, or 0
  size_t ParamsFrom = 0;  // the parameter bytes s[ParamsFrom, ParamsEnd), the marker left out
  size_t ParamsEnd = 0;
  bool DigitsOnly = false;     // the parameters are one bare number
  bool Intermediates = false;  // intermediate bytes came before the final
  size_t Stop = 0;             // where the scan ended: the final byte, or the byte that broke it
  uint8_t Final = 0;           // the final byte (Complete)
};

CsiScan Stop_Scan(CsiScan scan, size_t at, uint8_t c, CsiEnd end) {
  scan.End = end;
  scan.Stop = at;
  scan.Final = c;
  return scan;
}

// Scans ESC [ ... from q, the first byte after the bracket.
CsiScan Scan_Csi(const std::string& s, size_t q) {
  CsiScan scan;
  scan.ParamsFrom = scan.ParamsEnd = q;
  bool digits = true;
  CsiPart part = CsiPart::Leader;
  for (size_t i = q; i < s.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(s[i]);
    switch (part) {
      case CsiPart::Leader:
        part = CsiPart::Parameters;
        if (c >= '<' && c <= '?') {
          scan.Marker = c;
          scan.ParamsFrom = scan.ParamsEnd = i + 1;
          digits = false;
          continue;
        }
        [[fallthrough]];
      case CsiPart::Parameters:
        if (Is_Parameter(c)) {
          scan.ParamsEnd = i + 1;
          digits = digits && c >= '0' && c <= '9';
          continue;
        }
        part = CsiPart::Intermediates;
        scan.DigitsOnly = digits && scan.ParamsEnd > scan.ParamsFrom;
        // rxvt ends a key with $ (Shift) after a bare number: ESC [ 2 3 $ is
        // Shift-F11, whole without a final byte.
        if (c == '$' && scan.DigitsOnly) return Stop_Scan(scan, i, c, CsiEnd::Complete);
        [[fallthrough]];
      case CsiPart::Intermediates:
        if (Is_Intermediate(c)) {
          scan.Intermediates = true;
          continue;
        }
        return Stop_Scan(scan, i, c, Is_Final(c) ? CsiEnd::Complete : CsiEnd::Broken);
    }
  }
  return scan;
}

// X10 mouse: ESC [ M b x y at p, each byte + 32.
Token X10_Mouse(const std::string& s, size_t p) {
  const size_t q = p + 2;
  if (q + 3 >= s.size()) return Need();
  const auto at = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const auto coord = [](int v) { return v < 1 ? 223 : v; };  // past 223: unknown
  return Mouse_Token((at(q + 1) - 32) & 0xFF, coord(at(q + 2) - 32), coord(at(q + 3) - 32), false,
                     q + 4 - p);
}

// The Linux console's F1-F5: ESC [ [ A .. E at p.
Token Linux_Function_Key(const std::string& s, size_t p) {
  const size_t q = p + 2;
  if (q + 1 >= s.size()) return Need();
  const uint8_t c = static_cast<uint8_t>(s[q + 1]);
  if (const KeySpelling* row = Spelled(std::string("\x1b[[") + static_cast<char>(c)))
    return Named_Token(row->Key, row->Mods, q + 2 - p);
  return Drop(Is_Final(c) ? q + 2 - p : q + 1 - p);
}

// rxvt's CSI n $: the key of CSI n ~ with Shift.
Token Rxvt_Shifted_Number(const std::vector<int>& v, size_t used) {
  if (const KeySpelling* row = Spelled(Number_Spelling(Param(v, 0))))
    return Named_Token(row->Key, ModShift | row->Mods, used);
  return Drop(used);
}

// SGR mouse: ESC [ < b ; x ; y M (press, motion) and m (release).
Token Sgr_Mouse(const std::vector<int>& v, uint8_t final, size_t used) {
  if ((final != 'M' && final != 'm') || v.size() < 3) return Drop(used);
  return Mouse_Token(v[0], v[1], v[2], final == 'm', used);
}

// CSI n ; m ~ and rxvt's CSI n ^ (Ctrl) and CSI n @ (Ctrl-Shift); CSI 27 ;
// m ; c ~ is a character typed with modifiers.
Token Tilde_Key(const std::vector<int>& v, uint8_t final, uint8_t mods, size_t used) {
  const int n = Param(v, 0);
  if (final == '~' && n == 27) return Modified_Char(Param(v, 2), Param(v, 1), used);
  const KeySpelling* row = Spelled(Number_Spelling(n));
  if (!row) return Drop(used);  // paste brackets among them
  const uint8_t m = final == '~' ? mods : final == '^' ? ModCtrl : ModCtrl | ModShift;
  return Named_Token(row->Key, m | row->Mods, used);
}

// rxvt's Shift-arrows: ESC [ a .. d, without parameters.
Token Rxvt_Shift_Arrow(const std::vector<int>& v, uint8_t final, size_t used) {
  if (!v.empty()) return Drop(used);
  static constexpr NamedKey Arrows[] = {Up, Down, Right, Left};
  return Named_Token(Arrows[final - 'a'], ModShift, used);
}

// The decimal mouse form: ESC [ b ; x ; y M, b + 32.
Token Decimal_Mouse(const std::vector<int>& v, size_t used) {
  if (v.size() < 3) return Drop(used);
  return Mouse_Token(v[0] - 32, v[1], v[2], false, used);
}

// A final letter: cursor keys, F1-F4 and kin, as ESC [ 1 ; _ X spells them.
Token Final_Letter_Key(uint8_t final, uint8_t mods, size_t used) {
  if (const KeySpelling* row = Spelled(std::string("\x1b[1;_") + static_cast<char>(final)))
    return Named_Token(row->Key, mods | row->Mods, used);
  return Drop(used);  // focus reports, keypad 5, replies...
}

// The meaning of the complete control sequence at p, as scanned.
Token Dispatch_Csi(const std::string& s, size_t p, const CsiScan& scan) {
  const size_t used = scan.Stop + 1 - p;
  const std::vector<int> v = Params(s, scan.ParamsFrom, scan.ParamsEnd);
  if (scan.Final == '$') return Rxvt_Shifted_Number(v, used);
  if (scan.Intermediates) return Drop(used);  // replies, not keys
  if (scan.Marker != 0) return scan.Marker == '<' ? Sgr_Mouse(v, scan.Final, used) : Drop(used);
  const uint8_t mods = Mods_From_Param(Param(v, 1));
  // ESC [ 2 P, or a cursor position report ESC [ 12 ; 40 R, is no F1-F4.
  if (scan.Final >= 'P' && scan.Final <= 'S' &&
      !Function_Key_Form(s, scan.ParamsFrom, scan.ParamsEnd))
    return Drop(used);
  switch (scan.Final) {
    case '~':
    case '^':
    case '@':
      return Tilde_Key(v, scan.Final, mods, used);
    case 'a':
    case 'b':
    case 'c':
    case 'd':
      return Rxvt_Shift_Arrow(v, scan.Final, used);
    case 'u':
      return Modified_Char(Param(v, 0), Param(v, 1), used);
    case 'M':
      return Decimal_Mouse(v, used);
    default:
      return Final_Letter_Key(scan.Final, mods, used);
  }
}

// ESC [ ... at p; s[p + 2] is the first byte after the bracket. The X10
// mouse report and the Linux console's F1-F5 break ECMA-48's form and are
// read apart.
Token Parse_Csi(const std::string& s, size_t p) {
  const size_t q = p + 2;
  if (q >= s.size()) return Need();
  if (s[q] == 'M') return X10_Mouse(s, p);
  if (s[q] == '[') return Linux_Function_Key(s, p);
  const CsiScan scan = Scan_Csi(s, q);
  switch (scan.End) {
    case CsiEnd::Need:
      return Need();
    case CsiEnd::Broken:
      return Drop(scan.Stop - p);  // broken off: drop what came so far
    case CsiEnd::Complete:
      break;
  }
  return Dispatch_Csi(s, p, scan);
}

// ESC O ... at p. A byte after ESC O that cannot continue it makes ESC O Alt-O.
Token Parse_Ss3(const std::string& s, size_t p, bool final) {
  const size_t q = p + 2;
  const auto at = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  size_t i = q;
  while (i < s.size() && (at(i) == ';' || (at(i) >= '0' && at(i) <= '9'))) ++i;
  if (i >= s.size()) {
    if (!final) return Need();
    return i == q ? With_Alt(Char_Token('O', 2)) : Drop(i - p);
  }
  const uint8_t c = at(i);
  if (!Is_Final(c)) return i == q ? With_Alt(Char_Token('O', 2)) : Drop(i - p);
  const size_t used = i + 1 - p;
  // Older forms put the modifier alone after the O: ESC O 2 P is Shift-F1.
  const std::vector<int> v = Params(s, q, i);
  const uint8_t mods = v.empty() ? 0 : Mods_From_Param(v.back());
  if (const KeySpelling* row = Spelled(std::string("\x1bO_") + static_cast<char>(c)))
    return Named_Token(row->Key, mods | row->Mods, used);
  switch (c) {
    case 'a':
      return Named_Token(Up, ModCtrl, used);  // rxvt Ctrl-arrows
    case 'b':
      return Named_Token(Down, ModCtrl, used);
    case 'c':
      return Named_Token(Right, ModCtrl, used);
    case 'd':
      return Named_Token(Left, ModCtrl, used);
    case 'M':
      return Char_Token(13, used);  // the keypad's Enter
    case 'X':
      return Char_Token('=', used);
    default:
      if (c >= 'j' && c <= 'y')
        return Char_Token(static_cast<uint32_t>("*+,-./0123456789"[c - 'j']), used);
      return Drop(used);
  }
}

// Whether the byte after an ESC starts a string the decoder skips: a DCS,
// OSC, PM or APC string. ESC X, which starts an SOS string, is Alt-X here: a
// key that is typed comes before a string that no terminal sends as input.
bool Starts_String(uint8_t after_esc) {
  const StringKind string = String_Introducer(after_esc);
  return string != StringKind::None && string != StringKind::Sos;
}

// The start of a DCS, OSC, APC or PM string at p (ESC P, ESC ], ESC _, ESC ^):
// once a byte follows the introducer, the string has begun and its body is
// skipped (see Skip_String). With nothing after it, ESC P is Alt-P once the
// wait is over.
Token Parse_String(const std::string& s, size_t p, bool final) {
  if (p + 2 >= s.size()) {
    if (!final) return Need();
    return With_Alt(Char_Token(static_cast<uint8_t>(s[p + 1]), 2));  // Alt-P and kin
  }
  Token t;
  t.Used = 2;
  t.Kind = Token::String;
  t.Cp = static_cast<uint8_t>(s[p + 1]);
  return t;
}

// A UTF-8 character at p. Bytes that start no character are dropped up to
// the first that does not fit (it is read afresh); the start of a character
// waits for its rest until the input is final.
Token Parse_Utf8(const std::string& s, size_t p, bool final) {
  const Base::Utf8Piece piece = Base::Utf8_Next(s, p);
  if (piece.Kind == Base::Utf8Piece::Character) return Char_Token(piece.CodePoint, piece.Length);
  if (piece.Kind == Base::Utf8Piece::Unfinished && !final) return Need();
  return Drop(piece.Length);
}

Token Parse(const std::string& s, size_t p, bool final, const KeyDecoder& d);

// ESC at p, followed by at least one byte.
Token Parse_Esc(const std::string& s, size_t p, bool final, const KeyDecoder& d) {
  const uint8_t c = static_cast<uint8_t>(s[p + 1]);
  if (Starts_String(c)) return Parse_String(s, p, final);
  switch (c) {
    case '[': {
      const Token t = Parse_Csi(s, p);
      if (t.Used == 0 && final) return Drop(s.size() - p);
      return t;
    }
    case 'O':
      return Parse_Ss3(s, p, final);
    case Esc: {
      // ESC ESC x is Alt-x; a third ESC makes the first a plain Esc.
      if (p + 2 >= s.size()) return final ? Char_Token(Esc, 1) : Need();
      const uint8_t next = static_cast<uint8_t>(s[p + 2]);
      if (next == Esc) return Char_Token(Esc, 1);
      // ESC before a whole sequence is Alt with that key only on rxvt; a
      // terminal program that holds a lone Esc back (GNU screen) sends it
      // so together with the next key: Esc, then that key.
      if ((next == '[' || next == 'O') && !d.Rxvt) return Char_Token(Esc, 1);
      Token t = Parse_Esc(s, p + 1, final, d);
      if (t.Used == 0) return t;
      t = With_Alt(t);
      t.Used += 1;
      return t;
    }
    default: {
      Token t = Parse(s, p + 1, final, d);
      if (t.Used == 0) return t;
      t = With_Alt(t);
      t.Used += 1;
      return t;
    }
  }
}

// One token at p; used == 0 when it needs more bytes (never when final).
Token Parse(const std::string& s, size_t p, bool final, const KeyDecoder& d) {
  const uint8_t b = static_cast<uint8_t>(s[p]);
  if (b == Esc) {
    if (p + 1 >= s.size()) return final ? Char_Token(Esc, 1) : Need();
    return Parse_Esc(s, p, final, d);
  }
  if (b < 0x80) return Char_Token(b, 1);
  if (!d.Utf8) return Byte_Token(b);  // a character of the terminal's own 8-bit set
  return Parse_Utf8(s, p, final);
}

void Push_Key(std::vector<Event>& out, uint8_t ch, uint8_t scan) {
  Event e;
  e.Kind = Event::Key;
  e.Ch = ch;
  e.Scan = scan;
  out.push_back(e);
}

void Emit_Token(KeyDecoder& d, const Token& t, std::vector<Event>& out) {
  switch (t.Kind) {
    case Token::Nothing:
      return;
    case Token::Char: {
      const uint32_t cp = t.Cp;
      if (cp == 0) return Push_Key(out, 0, 3);  // NUL is Ctrl-2, an extended key
      if (cp == 0x7F || cp == 8) return Push_Key(out, 8, 0);
      if (cp < 0x80) return Push_Key(out, static_cast<uint8_t>(cp), 0);
      uint8_t c = 0;
      if (Base::Unicode_To_Cp437(cp, c) && c != 0) Push_Key(out, c, 0);
      return;
    }
    case Token::Byte:
      return Push_Key(out, static_cast<uint8_t>(t.Cp), 0);
    case Token::Named:
      return Push_Key(out, 0, Pc_Scan(t.Key, t.Mods));
    case Token::Scan:
      return Push_Key(out, 0, t.ScanCode);
    case Token::String:
      d.Skipping = SkipState::String;
      d.SkippedString = String_Introducer(static_cast<uint8_t>(t.Cp));
      return;
    case Token::Mouse: {
      d.Buttons = static_cast<uint8_t>((d.Buttons & ~t.Release) | t.Press) & 3;
      Event e;
      e.Kind = Event::Mouse;
      e.Col = t.Col;
      e.Row = t.Row;
      e.Buttons = d.Buttons;
      out.push_back(e);
      return;
    }
  }
}

void Emit(KeyDecoder& d, const Token& t, std::vector<Event>& out) {
  const size_t before = out.size();
  Emit_Token(d, t, out);
  // A key ends a press whose release never came, as a release would.
  if (out.size() > before && out.back().Kind == Event::Key) d.Buttons = 0;
}

// A sequence still unfinished after its first MaxSequence + 1 bytes is
// overlong: those bytes are dropped and the rest of a control sequence is
// skipped up to its final byte. The decision looks at exactly those bytes, so
// it is the same however the input was split into reads.
void Drop_Overlong(KeyDecoder& d, const std::string& s, size_t& p) {
  const size_t intro = static_cast<uint8_t>(s[p + 1]) == Esc ? p + 2 : p + 1;
  d.Skipping = s[intro] == '[' ? SkipState::ControlSequence : SkipState::Nothing;
  p += MaxSequence + 1;
}

// Skips a control sequence's rest at p: parameters and intermediates, then its
// final byte. Any other byte breaks it off and is read as itself.
void Skip_Control(KeyDecoder& d, const std::string& s, size_t& p) {
  const uint8_t b = static_cast<uint8_t>(s[p]);
  if (Is_Parameter(b) || Is_Intermediate(b)) {
    ++p;
    return;
  }
  d.Skipping = SkipState::Nothing;
  if (Is_Final(b)) ++p;
}

// Skips a string's body at p, up to its end: ST (ESC \), or the byte that
// ends its kind of string (Ends_String: BEL for OSC, CAN or SUB). Another
// ESC ends the string too and starts what follows. An ESC that is
// the last byte so far stays pending until the next byte tells which it is;
// false then.
bool Skip_String(KeyDecoder& d, const std::string& s, size_t& p) {
  const uint8_t b = static_cast<uint8_t>(s[p]);
  if (b == Esc) {
    if (p + 1 >= s.size()) return false;
    d.Skipping = SkipState::Nothing;
    if (s[p + 1] == '\\') p += 2;
    return true;
  }
  if (Ends_String(d.SkippedString, b)) d.Skipping = SkipState::Nothing;
  ++p;
  return true;
}

void Run(KeyDecoder& d, bool final, std::vector<Event>& out) {
  const std::string& s = d.Pending;
  size_t p = 0;
  while (p < s.size()) {
    if (d.Skipping == SkipState::ControlSequence) {
      Skip_Control(d, s, p);
      continue;
    }
    if (d.Skipping != SkipState::Nothing) {
      if (!Skip_String(d, s, p)) break;
      continue;
    }
    if (static_cast<uint8_t>(s[p]) == Esc && s.size() - p > MaxSequence &&
        Parse(s.substr(p, MaxSequence + 1), 0, false, d).Used == 0) {
      Drop_Overlong(d, s, p);
      continue;
    }
    const Token t = Parse(s, p, final, d);
    if (t.Used == 0) break;
    Emit(d, t, out);
    p += t.Used;
  }
  d.Pending.erase(0, p);
}

bool Is_Sequence_Intro(uint8_t c) {
  return c == '[' || c == 'O' || Starts_String(c);
}

// How long what is pending may wait for its next byte: a begun sequence or
// string (ESC [, ESC O, ESC P, ESC ], ESC _, ESC ^, each also after an Alt's
// ESC) the sequence wait, but never less than a lone Esc; a lone Esc (ESC, or
// ESC ESC) the Esc wait; an unfinished UTF-8 character EscWaitMs.
int Wait_Ms(const KeyDecoder& d) {
  const int sequence = std::max(SequenceWaitMs, d.EscDelayMs);
  if (d.Skipping != SkipState::Nothing) return sequence;
  const std::string& s = d.Pending;
  if (s.empty() || static_cast<uint8_t>(s[0]) != Esc) return EscWaitMs;
  size_t intro = 1;
  if (intro < s.size() && static_cast<uint8_t>(s[intro]) == Esc) ++intro;
  if (intro < s.size() && Is_Sequence_Intro(static_cast<uint8_t>(s[intro]))) return sequence;
  return d.EscDelayMs;
}

}  // namespace

void Decode_Bytes(KeyDecoder& decoder, const uint8_t* data, size_t n, int64_t now_ms,
                  std::vector<Event>& out) {
  // Bytes that came at the same moment as the pending ones continue them, even
  // with a wait of 0 (a read fed in pieces).
  if (now_ms > decoder.PendingSince) Decode_Idle(decoder, now_ms, out);
  if (n == 0) return;
  decoder.Pending.append(reinterpret_cast<const char*>(data), n);
  decoder.PendingSince = now_ms;
  Run(decoder, false, out);
}

void Decode_Idle(KeyDecoder& decoder, int64_t now_ms, std::vector<Event>& out) {
  if (decoder.Pending.empty() && decoder.Skipping == SkipState::Nothing) return;
  if (now_ms - decoder.PendingSince < Wait_Ms(decoder)) return;
  if (decoder.Skipping != SkipState::Nothing) {
    // What is skipped ends here; all that can be pending then is a string's
    // last ESC, which belongs to the string.
    decoder.Skipping = SkipState::Nothing;
  } else {
    Run(decoder, true, out);
  }
  decoder.Pending.clear();
}

int Decode_Deadline(const KeyDecoder& decoder, int64_t now_ms) {
  if (decoder.Pending.empty() && decoder.Skipping == SkipState::Nothing) return -1;
  const int wait = Wait_Ms(decoder);
  const int64_t left = decoder.PendingSince + wait - now_ms;
  return static_cast<int>(std::clamp<int64_t>(left, 0, wait));
}

uint8_t Mods_From_Param(int m) {
  if (m < 2) return 0;
  const int v = m - 1;
  uint8_t mods = 0;
  if (v & 1) mods |= ModShift;
  if (v & (2 | 8)) mods |= ModAlt;
  if (v & 4) mods |= ModCtrl;
  return mods;
}

uint8_t Pc_Scan(NamedKey key, uint8_t mods) {
  const PcScans& s = Scans[static_cast<size_t>(key)];
  if (mods & ModAlt) return s.Alt;
  if (mods & ModCtrl) return s.Ctrl;
  if (mods & ModShift) return s.Shift;
  return s.Plain;
}

std::span<const KeySpelling> Key_Spellings() {
  return Spellings;
}

std::span<const AltKey> Alt_Keys() {
  return AltTable;
}

int Esc_Wait_From_Environment(const char* value) {
  uint32_t ms = 0;
  if (value == nullptr || !Base::Read_Digits(value, MaxEscDelayMs, ms)) return EscWaitMs;
  return static_cast<int>(ms);
}

}  // namespace Terminal
