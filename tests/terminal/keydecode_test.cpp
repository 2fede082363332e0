// The input decoder, by tables: bytes as terminals send them in, PC keys and
// mouse reports out.
#include "terminal/keydecode.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Console::Event;
using Terminal::Decode_Bytes;
using Terminal::Decode_Deadline;
using Terminal::Decode_Idle;
using Terminal::EscWaitMs;
using Terminal::KeyDecoder;
using Terminal::SequenceWaitMs;

// Events in a readable form: "a" a printable key, "^3" a control character,
// "x59" an extended key with its scan code, "m10,5:1" a mouse report (cell,
// buttons).
std::string Show(const std::vector<Event>& events) {
  std::string s;
  for (const Event& e : events) {
    if (!s.empty()) s += ' ';
    if (e.Kind == Event::Mouse) {
      s += "m" + std::to_string(e.Col) + "," + std::to_string(e.Row) + ":" +
           std::to_string(e.Buttons);
    } else if (e.Kind != Event::Key) {
      s += "?";
    } else if (e.Ch == 0) {
      s += "x" + std::to_string(e.Scan);
    } else if (e.Ch >= 33 && e.Ch <= 126) {
      s += static_cast<char>(e.Ch);
    } else {
      s += "^" + std::to_string(e.Ch);
    }
  }
  return s;
}

// Bytes in a readable form: "\e" is ESC.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string Feed(KeyDecoder& d, const std::string& bytes, int64_t now) {
  std::vector<Event> out;
  Decode_Bytes(d, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now, out);
  return Show(out);
}

std::string Idle(KeyDecoder& d, int64_t now) {
  std::vector<Event> out;
  Decode_Idle(d, now, out);
  return Show(out);
}

struct Case {
  const char* what;
  std::string bytes;
  const char* events;
};

// Every case must be decided the moment its last byte is there, whether the
// bytes come in one piece, split at any point, or one at a time. `like` gives
// the decoder's settings (UTF-8, rxvt).
void Check_Table(const std::vector<Case>& cases, const KeyDecoder& like = KeyDecoder{}) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Hex(c.bytes));
    {
      KeyDecoder d = like;
      EXPECT_EQ(Feed(d, c.bytes, 0), c.events);
      EXPECT_EQ(Decode_Deadline(d, 0), -1) << "left pending";
    }
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder d = like;
      std::string got = Feed(d, c.bytes.substr(0, cut), 0);
      const std::string rest = Feed(d, c.bytes.substr(cut), 1);
      if (!got.empty() && !rest.empty()) got += ' ';
      EXPECT_EQ(got + rest, c.events) << "split after byte " << cut;
    }
    KeyDecoder d = like;
    std::string got;
    for (char ch : c.bytes) {
      const std::string one = Feed(d, std::string(1, ch), 0);
      if (!got.empty() && !one.empty()) got += ' ';
      got += one;
    }
    EXPECT_EQ(got, c.events) << "byte by byte";
  }
}

const std::string E = "\x1b";

KeyDecoder Not_Utf8() {
  KeyDecoder d;
  d.Utf8 = false;
  return d;
}
KeyDecoder Rxvt() {
  KeyDecoder d;
  d.Rxvt = true;
  return d;
}

TEST(KeyDecoder, PlainAndControlKeys) {
  Check_Table({
      {"letters and digits", "aZ0~", "a Z 0 ~"},
      {"space", " ", "^32"},
      {"Tab", "\t", "^9"},
      {"Enter as CR", "\r", "^13"},
      {"Ctrl-J (LF) is no Enter", "\n", "^10"},
      {"Backspace as DEL", "\x7f", "^8"},
      {"Backspace as BS", "\x08", "^8"},
      {"Ctrl-A, Ctrl-C, Ctrl-Z", "\x01\x03\x1a", "^1 ^3 ^26"},
      {"Ctrl-2 (NUL) is an extended key", std::string(1, '\0'), "x3"},
  });
}

// The xterm forms, normal and application cursor mode, with modifiers.
TEST(KeyDecoder, XtermKeys) {
  Check_Table({
      {"F1-F4", E + "OP" + E + "OQ" + E + "OR" + E + "OS", "x59 x60 x61 x62"},
      {"F5-F8", E + "[15~" + E + "[17~" + E + "[18~" + E + "[19~", "x63 x64 x65 x66"},
      {"F9-F12", E + "[20~" + E + "[21~" + E + "[23~" + E + "[24~", "x67 x68 x133 x134"},
      {"Shift-F1, Shift-F4", E + "[1;2P" + E + "[1;2S", "x84 x87"},
      {"Shift-F5, Shift-F10", E + "[15;2~" + E + "[21;2~", "x88 x93"},
      {"Ctrl-F1, Ctrl-F10", E + "[1;5P" + E + "[21;5~", "x94 x103"},
      {"Alt-F1, Alt-F10", E + "[1;3P" + E + "[21;3~", "x104 x113"},
      {"Shift-F11/F12", E + "[23;2~" + E + "[24;2~", "x135 x136"},
      {"Ctrl-F11/F12", E + "[23;5~" + E + "[24;5~", "x137 x138"},
      {"Alt-F11/F12", E + "[23;3~" + E + "[24;3~", "x139 x140"},
      {"Ctrl-Shift-F1: Ctrl counts", E + "[1;6P", "x94"},
      {"Alt-Ctrl-F2: Alt counts", E + "[1;7Q", "x105"},
      {"Meta (8 in m - 1) counts as Alt: Meta-F1, Meta-Ctrl-Left, Meta-e",
       E + "[1;9P" + E + "[1;13D" + E + "[27;9;101~", "x104 x155 x18"},
      {"old form ESC O 2 P", E + "O2P" + E + "O5Q", "x84 x95"},
      {"arrows", E + "[A" + E + "[B" + E + "[D" + E + "[C", "x72 x80 x75 x77"},
      {"arrows, application mode", E + "OA" + E + "OB" + E + "OD" + E + "OC", "x72 x80 x75 x77"},
      {"Home, End", E + "[H" + E + "[F" + E + "OH" + E + "OF", "x71 x79 x71 x79"},
      {"Ins, Del, PgUp, PgDn", E + "[2~" + E + "[3~" + E + "[5~" + E + "[6~", "x82 x83 x73 x81"},
      {"Ctrl-Left, Ctrl-Right", E + "[1;5D" + E + "[1;5C", "x115 x116"},
      {"Ctrl-Home, Ctrl-End", E + "[1;5H" + E + "[1;5F", "x119 x117"},
      {"Ctrl-PgUp, Ctrl-PgDn", E + "[5;5~" + E + "[6;5~", "x132 x118"},
      {"Shift-arrows are arrows", E + "[1;2A" + E + "[1;2D", "x72 x75"},
      {"Ctrl-Up, Alt-Up: PC codes outside the table", E + "[1;5A" + E + "[1;3A", "x141 x152"},
      {"Shift-Tab", E + "[Z", "x15"},
      {"keypad in application mode", E + "Op" + E + "Oy" + E + "Ok" + E + "OM", "0 9 + ^13"},
      {"modifyOtherKeys Ctrl-a, Alt-e", E + "[27;5;97~" + E + "[27;3;101~", "^1 x18"},
      {"CSI u Shift-Tab, Alt-d", E + "[9;2u" + E + "[100;3u", "x15 x32"},
  });
}

TEST(KeyDecoder, TmuxScreenAndLinuxConsoleKeys) {
  Check_Table({
      {"Home/End", E + "[1~" + E + "[4~", "x71 x79"},
      {"Ctrl-Home/End under tmux", E + "[1;5~" + E + "[4;5~", "x119 x117"},
      {"Linux F1-F5", E + "[[A" + E + "[[B" + E + "[[C" + E + "[[D" + E + "[[E",
       "x59 x60 x61 x62 x63"},
      {"Linux Shift-Tab as ESC Tab", E + "\t", "x15"},
      {"Linux Shift-F3, Shift-F8", E + "[25~" + E + "[32~", "x86 x91"},
  });
}

TEST(KeyDecoder, RxvtKeys) {
  Check_Table({
      {"Home/End", E + "[7~" + E + "[8~", "x71 x79"},
      {"F1-F4", E + "[11~" + E + "[12~" + E + "[13~" + E + "[14~", "x59 x60 x61 x62"},
      {"Shift-F3..F10", E + "[25~" + E + "[26~" + E + "[28~" + E + "[29~" + E + "[31~" + E + "[34~",
       "x86 x87 x88 x89 x90 x93"},
      {"Shift-F11/F12 with $", E + "[23$" + E + "[24$", "x135 x136"},
      {"Ctrl-F1, Ctrl-F12 with ^", E + "[11^" + E + "[24^", "x94 x138"},
      {"Ctrl-Shift-F3 with ^ is Ctrl-F3", E + "[25^", "x96"},
      {"Ctrl-PgUp, Ctrl-Home, Ctrl-End with ^", E + "[5^" + E + "[7^" + E + "[8^",
       "x132 x119 x117"},
      {"Ctrl-Shift-Del with @", E + "[3@", "x147"},
      {"Shift-arrows", E + "[a" + E + "[d", "x72 x75"},
      {"Ctrl-arrows", E + "Od" + E + "Oc" + E + "Oa", "x115 x116 x141"},
  });
}

// GNU screen holds a lone Esc back until the next key and sends both at once:
// ESC before a whole sequence is Esc, then that key. rxvt sends Alt with a
// function key in that form, so there it stays the Alt key.
TEST(KeyDecoder, EscBeforeASequenceIsEscThenThatKey) {
  Check_Table({
      {"Esc, then F10", E + E + "[21~", "^27 x68"},
      {"Esc, then F1 in SS3 form", E + E + "OP", "^27 x59"},
      {"Esc, then Up", E + E + "[A", "^27 x72"},
      {"Esc, then Ctrl-Left", E + E + "[1;5D", "^27 x115"},
      {"Esc, then PgUp", E + E + "[5~", "^27 x73"},
      {"Esc, then a mouse report", E + E + "[<0;10;5M", "^27 m10,5:1"},
      {"Esc twice, then F10", E + E + E + "[21~", "^27 ^27 x68"},
      {"ESC ESC and a letter is still Alt with it", E + E + "x", "x45"},
  });
  // The Esc is decided at once; what follows it waits as a sequence's start.
  {
    KeyDecoder d;
    EXPECT_EQ(Feed(d, E + E + "[", 0), "^27");
    EXPECT_EQ(Idle(d, SequenceWaitMs), "") << "ESC [ alone is dropped";
    EXPECT_EQ(Feed(d, E + E + "O", 1000), "^27");
    EXPECT_EQ(Idle(d, 1000 + SequenceWaitMs), "x24") << "ESC O alone is Alt-O";
  }
  Check_Table(
      {
          {"Alt-F1 as ESC ESC [ 11 ~", E + E + "[11~", "x104"},
          {"Alt-F10", E + E + "[21~", "x113"},
          {"Alt-Up", E + E + "[A", "x152"},
          {"Alt-Ctrl-Left counts as Alt-Left", E + E + "[1;5D", "x155"},
          {"Alt-F1 in SS3 form", E + E + "OP", "x104"},
          {"ESC ESC and a letter is Alt with it", E + E + "x", "x45"},
          {"a third ESC makes the first a plain Esc", E + E + E + "[11~", "^27 x104"},
      },
      Rxvt());
}

TEST(KeyDecoder, AltKeys) {
  Check_Table({
      {"Alt-Q, Alt-P", E + "q" + E + "p", "x16 x25"},
      {"Alt-A, Alt-L", E + "a" + E + "l", "x30 x38"},
      {"Alt-Z, Alt-M", E + "z" + E + "m", "x44 x50"},
      {"Alt-E, Alt-D", E + "e" + E + "d", "x18 x32"},
      {"Alt with capitals", E + "E" + E + "D", "x18 x32"},
      {"Alt-1..Alt-8", E + "1" + E + "8", "x120 x127"},
      {"Alt-9, Alt-0", E + "9" + E + "0", "x128 x129"},
      {"Alt-minus, Alt-equals", E + "-" + E + "=", "x130 x131"},
      {"Alt-Shift-9 is Alt-9", E + "(", "x128"},
      {"ESC ESC x is Alt-x", E + E + "x", "x45"},
      {"ESC ESC ESC x is Esc, Alt-x", E + E + E + "x", "^27 x45"},
      {"Alt-Space types a space", E + " ", "^32"},
      {"Alt with a character that has no key code", E + "\xc3\xa9", ""},
  });
}

// Without UTF-8 a byte above 127 is a character of the terminal's 8-bit set,
// never Alt with the byte's lower seven bits (E4 is not Alt-D, E5 not Alt-E,
// 89 not Alt-Tab).
TEST(KeyDecoder, EightBitCharactersWhenNotUtf8) {
  Check_Table(
      {
          {"national letters", "\xe4\xe5\xe9", "^228 ^229 ^233"},
          {"bytes with a control below them", "\x89\x9b\x80", "^137 ^155 ^128"},
          {"the last byte", "\xff", "^255"},
          {"plain bytes still plain", "ab", "a b"},
          {"ESC with such a byte: no key", E + "\xe4" + "a", "a"},
          {"ESC and a letter is still Alt", E + "d", "x32"},
      },
      Not_Utf8());
}

TEST(KeyDecoder, Utf8Characters) {
  Check_Table({
      {"xterm's default Alt-a is the character U+00E1", "\xc3\xa1", "^160"},
      {"e acute", "\xc3\xa9", "^130"},
      {"a box-drawing line", "\xe2\x94\x80", "^196"},
      {"a character outside code page 437", "\xe2\x82\xac", ""},
      {"a four-byte character outside it", "\xf0\x9f\x98\x80x", "x"},
      {"a stray continuation byte",
       "\x80"
       "a",
       "a"},
      {"a lead without its continuation",
       "\xc3"
       "a",
       "a"},
      {"an overlong form",
       "\xc0\x80"
       "a",
       "a"},
      {"a surrogate",
       "\xed\xa0\x80"
       "a",
       "a"},
      {"past U+10FFFF",
       "\xf4\x90\x80\x80"
       "a",
       "a"},
      {"never a lead",
       "\xff"
       "a",
       "a"},
  });
}

// Complete sequences that mean no key vanish without a trace.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
  Check_Table({
      {"unknown ~ number", E + "[99~a", "a"},
      {"keypad 5", E + "[E" + E + "[1;5E" + E + "OE" + "a", "a"},
      {"focus reports", E + "[I" + E + "[O" + "a", "a"},
      {"paste brackets keep the pasted text", E + "[200~hi" + E + "[201~", "h i"},
      {"device attributes reply", E + "[?64;1;2c" + "a", "a"},
      {"mode report reply", E + "[?1036;1$y" + "a", "a"},
      {"cursor shape reply (DCS)", E + "P1$r2 q" + E + "\\a", "a"},
      {"colour reply (OSC with BEL)", E + "]11;rgb:0000/0000/0000\a" + "a", "a"},
      {"unknown Linux console key", E + "[[Za", "a"},
      {"a sequence broken off by a control key", E + "[1;\x03", "^3"},
      {"a sequence broken off by a new one", E + "[1" + E + "[A", "x72"},
      {"an overlong sequence up to its final byte", E + "[" + std::string(200, '1') + "~a", "a"},
      {"an overlong sequence with an intermediate", E + "[" + std::string(70, '1') + "*5xa", "a"},
      {"an overlong mouse report", E + "[<0;" + std::string(60, '0') + "405;1Ma", "a"},
  });
}

// CSI P..S is F1-F4 only as terminals send it; garbled input or a terminal's
// cursor position report with other parameters is no command key.
TEST(KeyDecoder, FunctionKeysOnlyInTheirOwnForms) {
  Check_Table({
      {"no parameter", E + "[P" + E + "[Q" + E + "[R" + E + "[S", "x59 x60 x61 x62"},
      {"1 ; and a modifier", E + "[1;2P" + E + "[1;5Q" + E + "[1;3R" + E + "[1;16S",
       "x84 x95 x106 x107"},
      {"a number alone", E + "[2P" + E + "[7653S" + E + "[1Q" + "a", "a"},
      {"a cursor position report", E + "[12;40R" + E + "[25;80R" + "a", "a"},
      {"no modifier after 1 ;", E + "[1;1P" + E + "[1;P" + E + "[1;0S" + "a", "a"},
      {"a modifier past 16", E + "[1;17P" + E + "[1;99Q" + "a", "a"},
      {"another first number", E + "[0;5P" + E + "[2;5Q" + E + "[;5R" + "a", "a"},
      {"a leading zero", E + "[1;05S" + E + "[01;5S" + "a", "a"},
      {"three numbers or a sub-parameter", E + "[1;5;1P" + E + "[1;5:1Q" + "a", "a"},
  });
}

// A terminal's answer can be as long as the clipboard: any length of string
// is dropped whole, up to its end.
TEST(KeyDecoder, StringsAreDroppedWholeUpToTheirEnd) {
  Check_Table({
      {"OSC ended by BEL", E + "]52;c;aGk=\a" + "x", "x"},
      {"OSC ended by ST", E + "]52;c;aGk=" + E + "\\x", "x"},
      {"DCS ended by ST", E + "P1$r2 q" + E + "\\x", "x"},
      {"BEL does not end a DCS", E + "Pab\acd" + E + "\\x", "x"},
      {"CAN ends a string", E + "]52;c;aGk=\x18x", "x"},
      {"SUB ends a string", E + "P1$r\x1ax", "x"},
      {"APC and PM up to ST", E + "_ab\acd" + E + "\\" + E + "^ef" + E + "\\x", "x"},
      {"control characters inside", E + "]0;a\tb\rc\x03\a" + "x", "x"},
      {"another ESC ends it and starts a key", E + "P1$r" + E + "[Ax", "x72 x"},
      {"Alt with a string", E + E + "]11;?\ax", "x"},
  });
}

TEST(KeyDecoder, LongStringsTypeNothingInAnyReads) {
  const std::string osc52 = E + "]52;c;" + std::string(5000, 'Q') + "\a";
  const std::string dcs = E + "P" + std::string(100000, '7') + E + "\\";
  for (const std::string& answer : {osc52, dcs}) {
    for (size_t read : {answer.size() + 1, size_t{4096}, size_t{1}}) {
      SCOPED_TRACE(std::to_string(answer.size()) + " bytes in reads of " + std::to_string(read));
      const std::string bytes = "a" + answer + "b";
      KeyDecoder d;
      std::string got;
      for (size_t at = 0; at < bytes.size(); at += read) {
        const std::string more = Feed(d, bytes.substr(at, read), 0);
        if (!got.empty() && !more.empty()) got += ' ';
        got += more;
        EXPECT_LE(d.Pending.size(), 2u) << "more kept than an introducer or a last ESC";
      }
      EXPECT_EQ(got, "a b");
    }
  }
}

// A string without its end stops once no byte came for the sequence wait, and
// only then.
TEST(KeyDecoder, AStringWithoutItsEndEndsAfterTheSequenceWait) {
  KeyDecoder d;
  EXPECT_EQ(Feed(d, E + "]52;c;aGk", 0), "");
  EXPECT_EQ(Decode_Deadline(d, 0), SequenceWaitMs);
  EXPECT_EQ(Feed(d, "x", SequenceWaitMs - 1), "") << "still inside the string";
  EXPECT_EQ(Idle(d, 2 * SequenceWaitMs - 2), "");
  EXPECT_EQ(Feed(d, "y", 2 * SequenceWaitMs - 2), "") << "the wait counts from the last byte";
  EXPECT_EQ(Decode_Deadline(d, 2 * SequenceWaitMs - 2), SequenceWaitMs);
  EXPECT_EQ(Feed(d, "z", 3 * SequenceWaitMs - 2), "z");
  EXPECT_EQ(Decode_Deadline(d, 3 * SequenceWaitMs - 2), -1);
}

TEST(KeyDecoder, LoneEscWaitsEscWaitMs) {
  KeyDecoder d;
  EXPECT_EQ(Feed(d, E, 100), "");
  EXPECT_EQ(Decode_Deadline(d, 100), EscWaitMs);
  EXPECT_EQ(Decode_Deadline(d, 110), EscWaitMs - 10);
  EXPECT_EQ(Idle(d, 100 + EscWaitMs - 1), "");
  EXPECT_EQ(Decode_Deadline(d, 100 + EscWaitMs - 1), 1);
  EXPECT_EQ(Idle(d, 100 + EscWaitMs), "^27");
  EXPECT_EQ(Decode_Deadline(d, 100 + EscWaitMs), -1);
  EXPECT_EQ(Idle(d, 1000), "");
}

// The wait itself, in milliseconds: long enough for a sequence's bytes that a
// terminal sends together, short enough that Esc answers at once.
TEST(KeyDecoder, LoneEscWaitIs25Ms) {
  const struct {
    int64_t idle_at;
    const char* events;
  } cases[] = {{24, ""}, {25, "^27"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idle_at);
    KeyDecoder d;
    Feed(d, E, 0);
    EXPECT_EQ(Idle(d, c.idle_at), c.events);
  }
}

TEST(KeyDecoder, KeyAfterEscOnBothSidesOfTheWait) {
  const struct {
    const char* what;
    std::string middle;  // fed at EscWaitMs - 1 after the ESC, when not empty
    std::string last;
    int64_t last_at;
    const char* events;  // what the last bytes give
  } cases[] = {
      {"in time: Alt-x", "", "x", EscWaitMs - 1, "x45"},
      {"too late: Esc, then x", "", "x", EscWaitMs, "^27 x"},
      {"the wait counts from the last byte that came", "[", "A", 2 * EscWaitMs - 2, "x72"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder d;
    Feed(d, E, 0);
    if (!c.middle.empty()) Feed(d, c.middle, EscWaitMs - 1);
    EXPECT_EQ(Feed(d, c.last, c.last_at), c.events);
  }
}

// What is pending is decided once its wait has passed since the last byte: a
// lone Esc and an unfinished character the Esc wait, a begun sequence the
// sequence wait.
TEST(KeyDecoder, UnfinishedInputThatTimesOut) {
  const struct {
    const char* what;
    std::string bytes;
    int wait_ms;
    const char* events;
  } cases[] = {
      {"ESC ESC is two Escs", E + E, EscWaitMs, "^27 ^27"},
      {"half a UTF-8 character", "\xe2\x94", EscWaitMs, ""},
      {"ESC [ is dropped", E + "[", SequenceWaitMs, ""},
      {"ESC [ 1 ; is dropped", E + "[1;", SequenceWaitMs, ""},
      {"ESC O is Alt-O", E + "O", SequenceWaitMs, "x24"},
      {"ESC O 1 ; is dropped", E + "O1;", SequenceWaitMs, ""},
      {"ESC P is Alt-P", E + "P", SequenceWaitMs, "x25"},
      {"a DCS string without its end is dropped", E + "P1$r", SequenceWaitMs, ""},
      {"an OSC string ending in an ESC is dropped", E + "]11;rgb" + E, SequenceWaitMs, ""},
      {"an overlong sequence skipped to no end", E + "[" + std::string(100, '1'), SequenceWaitMs,
       ""},
      {"ESC ESC [ on rxvt is dropped", E + E + "[", SequenceWaitMs, ""},
      {"half an X10 mouse report", E + "[M !", SequenceWaitMs, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + Hex(c.bytes));
    KeyDecoder d;
    d.Rxvt = std::string(c.what).find("rxvt") != std::string::npos;
    EXPECT_EQ(Feed(d, c.bytes, 0), "");
    EXPECT_EQ(Decode_Deadline(d, 0), c.wait_ms);
    EXPECT_EQ(Idle(d, c.wait_ms - 1), "");
    EXPECT_EQ(Idle(d, c.wait_ms), c.events);
    EXPECT_EQ(Decode_Deadline(d, c.wait_ms), -1);
    EXPECT_EQ(Feed(d, "a", 1000), "a") << "the decoder starts afresh";
  }
}

// Over ssh a sequence can arrive in pieces tens of milliseconds apart: a piece
// that comes within the sequence wait of the last byte still belongs to it.
TEST(KeyDecoder, ASequenceSplitByASlowLineIsStillOneKey) {
  const struct {
    const char* what;
    std::string first;
    int64_t gap_ms;
    std::string rest;
    const char* events;  // what the rest gives
  } cases[] = {
      {"Ctrl-Left 30 ms apart", E + "[1", 30, ";5D", "x115"},
      {"Ctrl-Left at the end of the wait", E + "[1", SequenceWaitMs - 1, ";5D", "x115"},
      {"Ctrl-Left too late: typed", E + "[1", SequenceWaitMs, ";5D", "; 5 D"},
      {"F10 split after its bracket", E + "[", SequenceWaitMs - 1, "21~", "x68"},
      {"Up in application mode", E + "O", SequenceWaitMs - 1, "A", "x72"},
      {"ESC O too late: Alt-O, then the letter", E + "O", SequenceWaitMs, "A", "x24 A"},
      {"a mouse report", E + "[<0;1", 200, "0;5M", "m10,5:1"},
      {"the cursor style's answer", E + "P1$r", SequenceWaitMs - 1, "2 q" + E + "\\a", "a"},
      {"the answer too late: its rest typed", E + "P1$r", SequenceWaitMs, "2 q" + E + "\\a",
       "2 ^32 q x43 a"},
      {"a lone Esc is not such a start", E, EscWaitMs, "[1;5D", "^27 [ 1 ; 5 D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyDecoder d;
    EXPECT_EQ(Feed(d, c.first, 0), "");
    EXPECT_EQ(Feed(d, c.rest, c.gap_ms), c.events);
  }
}

// ESCDELAY, as curses programs read it: milliseconds from 0 to 10000.
TEST(KeyDecoder, EscDelayFromTheEnvironment) {
  const struct {
    const char* value;
    int wait_ms;
  } cases[] = {
      {nullptr, EscWaitMs},
      {"", EscWaitMs},
      {"0", 0},
      {"10", 10},
      {"007", 7},
      {"10000", 10000},
      {"10001", EscWaitMs},
      {"-1", EscWaitMs},
      {"+10", EscWaitMs},
      {" 10", EscWaitMs},
      {"10ms", EscWaitMs},
      {"abc", EscWaitMs},
      {"99999999999999999999", EscWaitMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(Terminal::Esc_Wait_From_Environment(c.value), c.wait_ms);
  }
}

// The lone Esc's wait is the decoder's setting, on both sides; a begun
// sequence waits the longer of the two waits.
TEST(KeyDecoder, TheEscWaitIsASetting) {
  const struct {
    int esc_wait_ms;
    std::string bytes;
    int64_t idle_at;
    const char* events;
  } cases[] = {
      {100, E, 99, ""},
      {100, E, 100, "^27"},
      {0, E, 0, "^27"},
      {0, E + "[", SequenceWaitMs - 1, ""},
      {0, E + "O", SequenceWaitMs, "x24"},
      {1000, E + "O", 999, ""},
      {1000, E + "O", 1000, "x24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.esc_wait_ms) + " ms: " + Hex(c.bytes) + " at " +
                 std::to_string(c.idle_at));
    KeyDecoder d;
    d.EscDelayMs = c.esc_wait_ms;
    EXPECT_EQ(Feed(d, c.bytes, 0), "");
    EXPECT_EQ(Idle(d, c.idle_at), c.events);
  }
  KeyDecoder d;
  d.EscDelayMs = 0;
  EXPECT_EQ(Feed(d, E, 0), "");
  EXPECT_EQ(Decode_Deadline(d, 0), 0) << "decided once no more bytes came";
  // The terminal backend feeds a read one byte at a time, all at the moment
  // it came: those bytes belong together even without a wait.
  EXPECT_EQ(Feed(d, "[", 0), "");
  EXPECT_EQ(Feed(d, "A", 0), "x72");
  EXPECT_EQ(Feed(d, E, 10), "");
  EXPECT_EQ(Feed(d, "x", 10), "x45");
  EXPECT_EQ(Feed(d, E, 20), "");
  EXPECT_EQ(Idle(d, 20), "^27");
  EXPECT_EQ(Feed(d, E, 30), "");
  EXPECT_EQ(Feed(d, "x", 31), "^27 x");
}

TEST(KeyDecoder, ThreeEscsInARow) {
  KeyDecoder d;
  EXPECT_EQ(Feed(d, E + E + E, 0), "^27") << "the third makes the first a plain Esc";
  EXPECT_EQ(Idle(d, EscWaitMs - 1), "");
  EXPECT_EQ(Idle(d, EscWaitMs), "^27 ^27");
}

TEST(KeyDecoder, OverlongSequenceSkipsToItsEndAcrossReads) {
  KeyDecoder d;
  EXPECT_EQ(Feed(d, E + "[" + std::string(100, '1'), 0), "");
  EXPECT_EQ(Feed(d, "2;3", 1), "");
  EXPECT_EQ(Feed(d, "~b", 2), "b");
}

TEST(KeyDecoder, SgrMouse) {
  Check_Table({
      {"left press and release", E + "[<0;10;5M" + E + "[<0;10;5m", "m10,5:1 m10,5:0"},
      {"right press and release", E + "[<2;80;25M" + E + "[<2;80;25m", "m80,25:2 m80,25:0"},
      {"motion without a button", E + "[<35;40;13M" + E + "[<35;42;13M", "m40,13:0 m42,13:0"},
      {"motion with the left button", E + "[<0;40;13M" + E + "[<32;40;15M", "m40,13:1 m40,15:1"},
      {"motion with the right button", E + "[<34;41;13M", "m41,13:2"},
      {"both buttons", E + "[<0;1;1M" + E + "[<2;1;1M" + E + "[<0;1;1m" + E + "[<2;1;1m",
       "m1,1:1 m1,1:3 m1,1:2 m1,1:0"},
      {"middle button ignored", E + "[<1;5;5M" + E + "[<1;5;5m", "m5,5:0 m5,5:0"},
      {"wheel ignored", E + "[<0;5;5M" + E + "[<64;5;5M" + E + "[<65;5;5M", "m5,5:1 m5,5:1 m5,5:1"},
      {"the wheel and the extra buttons press no button",
       E + "[<64;5;5M" + E + "[<65;5;5M" + E + "[<66;5;5M" + E + "[<67;5;5M" + E + "[<128;5;5M" +
           E + "[<130;5;5M",
       "m5,5:0 m5,5:0 m5,5:0 m5,5:0 m5,5:0 m5,5:0"},
      {"modifiers ignored", E + "[<4;3;3M" + E + "[<26;3;3M", "m3,3:1 m3,3:3"},
      {"a missed release: motion without a button clears", E + "[<0;3;3M" + E + "[<35;4;3M",
       "m3,3:1 m4,3:0"},
      {"a missed release: a key clears", E + "[<0;3;3M" + "a" + E + "[<2;3;3M" + E + "[<2;3;3m",
       "m3,3:1 a m3,3:2 m3,3:0"},
      {"a missed release: F10 clears", E + "[<2;3;3M" + E + "[21~" + E + "[<0;3;3m",
       "m3,3:2 x68 m3,3:0"},
      {"large coordinates", E + "[<0;300;200M", "m300,200:1"},
      {"a report without coordinates is dropped", E + "[<0M" + "a", "a"},
  });
}

TEST(KeyDecoder, X10AndDecimalMouse) {
  Check_Table({
      {"X10 left press, release", E + "[M *%" + E + "[M#*%", "m10,5:1 m10,5:0"},
      {"X10 right press", E + "[M\"!!", "m1,1:2"},
      {"X10 both, then release clears both", E + "[M !!" + E + "[M\"!!" + E + "[M#!!",
       "m1,1:1 m1,1:3 m1,1:0"},
      {"X10 motion with the left button", E + "[M !!" + E + "[M@\"!", "m1,1:1 m2,1:1"},
      {"X10 motion without a button", E + "[MC\"!", "m2,1:0"},
      {"X10 at column 223", E + "[M \xff!", "m223,1:1"},
      {"X10 wheel presses no button", E + "[M`!!" + E + "[Ma!!", "m1,1:0 m1,1:0"},
      {"X10 bytes that look like ESC", E + "[M \x1b!a", "m223,1:1 a"},
      {"decimal form", E + "[32;10;5M" + E + "[35;10;5M", "m10,5:1 m10,5:0"},
  });
}

TEST(KeyDecoder, ButtonsLastAcrossCalls) {
  KeyDecoder d;
  EXPECT_EQ(Feed(d, E + "[<0;10;10M", 0), "m10,10:1");
  EXPECT_EQ(d.Buttons, 1);
  EXPECT_EQ(Feed(d, E + "[<2;10;10M", 500), "m10,10:3");
  EXPECT_EQ(Feed(d, E + "[<0;11;10m", 900), "m11,10:2");
  EXPECT_EQ(d.Buttons, 2);
}

// However a stream of bytes is cut into reads, as long as they all come at
// once the events are the same; after the wait nothing stays pending.
TEST(KeyDecoder, ReadBoundariesNeverChangeTheEvents) {
  static const char alphabet[] = "\x1b\x1b\x1b[[[O;;12345~~<MmPA$^@az\t\r\x7f\a\\\xc3\xa9\x80\xe2";
  uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    const unsigned len = 1 + next() % 24;
    for (unsigned i = 0; i < len; ++i) bytes += alphabet[next() % (sizeof alphabet - 1)];
    SCOPED_TRACE(Hex(bytes));
    KeyDecoder whole;
    whole.Utf8 = round % 2 == 0;
    whole.Rxvt = round % 3 == 0;
    std::string expected = Feed(whole, bytes, 0);
    const std::string tail = Idle(whole, SequenceWaitMs);
    if (!expected.empty() && !tail.empty()) expected += ' ';
    expected += tail;
    EXPECT_EQ(Decode_Deadline(whole, SequenceWaitMs), -1);

    KeyDecoder parts;
    parts.Utf8 = whole.Utf8;
    parts.Rxvt = whole.Rxvt;
    std::string got;
    const auto add = [&got](const std::string& more) {
      if (!got.empty() && !more.empty()) got += ' ';
      got += more;
    };
    for (size_t at = 0; at < bytes.size();) {
      const size_t n = 1 + next() % 4;
      add(Feed(parts, bytes.substr(at, n), 0));
      at += n;
    }
    add(Idle(parts, SequenceWaitMs));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(parts.Buttons, whole.Buttons);
  }
}

// --- The key spellings, as data ---------------------------------------------

// The spelling of a key without a modifier: `;_` left out, and in a CSI that
// ends in a letter the 1 too (ESC [ 1 ; _ A is ESC [ A); after ESC O the `_`
// alone (ESC O P). A spelling without `_` is sent as it is.
std::string Plain(const std::string& spelling) {
  const size_t at = spelling.find('_');
  std::string s = spelling;
  if (at == std::string::npos) return s;
  if (s[at - 1] != ';') return s.erase(at, 1);
  if (s.back() != '~' && s.compare(0, at, E + "[1;") == 0) return s.erase(2, 3);
  return s.erase(at - 1, 2);
}

// A sequence and the key it is, as Show writes it.
struct Form {
  std::string bytes;
  std::string key;
};

// Every sequence a row of the table makes: the plain form, each modifier m
// of 2 to 16 in place of `_`, and for CSI n ~ rxvt's endings $ (Shift), ^
// (Ctrl) and @ (Ctrl-Shift).
std::vector<Form> Forms_Of(const Terminal::KeySpelling& row) {
  std::vector<Form> forms;
  const auto add = [&](const std::string& bytes, uint8_t mods) {
    forms.push_back({bytes, "x" + std::to_string(Terminal::Pc_Scan(row.Key, mods | row.Mods))});
  };
  const std::string spelling = row.Bytes;
  const std::string plain = Plain(spelling);
  add(plain, 0);
  if (plain != spelling) {
    for (int m = 2; m <= 16; ++m) {
      std::string bytes = spelling;
      add(bytes.replace(bytes.find('_'), 1, std::to_string(m)), Terminal::Mods_From_Param(m));
    }
  }
  if (plain.back() == '~') {
    const std::string number = plain.substr(0, plain.size() - 1);
    add(number + "$", Terminal::ModShift);
    add(number + "^", Terminal::ModCtrl);
    add(number + "@", Terminal::ModCtrl | Terminal::ModShift);
  }
  return forms;
}

TEST(KeyDecoder, EverySpellingOfTheTableIsItsKeyWithEveryModifier) {
  for (const Terminal::KeySpelling& row : Terminal::Key_Spellings()) {
    SCOPED_TRACE("the row " + Hex(row.Bytes));
    const std::vector<Form> forms = Forms_Of(row);
    std::vector<Case> cases;
    for (const Form& f : forms) cases.push_back({"a form of the row", f.bytes, f.key.c_str()});
    Check_Table(cases);
  }
}

// Two rows that make one sequence would hide one of them.
TEST(KeyDecoder, NoTwoSpellingsMakeTheSameSequence) {
  std::map<std::string, std::string> made;  // each sequence and the row that made it
  for (const Terminal::KeySpelling& row : Terminal::Key_Spellings()) {
    for (const Form& f : Forms_Of(row)) {
      const auto [first, fresh] = made.emplace(f.bytes, row.Bytes);
      EXPECT_TRUE(fresh) << Hex(f.bytes) << " is made by the rows " << Hex(first->second) << " and "
                         << Hex(row.Bytes);
    }
  }
}

// Alt with each character of each key: ESC and the character, and the form
// ESC [ c ; 3 u. ESC [, ESC ], ESC _ and ESC ^ begin a sequence or a string,
// so Alt with those four comes only in the second form; ESC O and ESC P are
// Alt-O and Alt-P once the sequence wait is over.
TEST(KeyDecoder, EveryAltKeyOfTheTableWithEachOfItsCharacters) {
  std::map<char, uint8_t> key_of;  // each character and its key's scan code
  std::map<uint8_t, std::string> scans;
  for (const Terminal::AltKey& key : Terminal::Alt_Keys()) {
    const auto [first, fresh] = scans.emplace(key.Scan, key.Chars);
    EXPECT_TRUE(fresh) << "scan " << int{key.Scan} << " in the rows " << Hex(first->second)
                       << " and " << Hex(key.Chars);
    for (const char* c = key.Chars; *c; ++c) {
      SCOPED_TRACE(Hex(std::string(1, *c)));
      EXPECT_TRUE(key_of.emplace(*c, key.Scan).second) << "in two rows";
      const std::string expected = "x" + std::to_string(key.Scan);
      KeyDecoder csi_u;
      EXPECT_EQ(Feed(csi_u, E + "[" + std::to_string(static_cast<uint8_t>(*c)) + ";3u", 0),
                expected);
      if (std::string("[]_^").find(*c) != std::string::npos) continue;
      KeyDecoder esc;
      std::string got = Feed(esc, E + *c, 0);
      got += Idle(esc, SequenceWaitMs);
      EXPECT_EQ(got, expected);
    }
  }
}

}  // namespace
