// The input decoder: terminal bytes and the time they arrived in, PC keys and
// mouse reports out. Pure: no file descriptor, no clock of its own.
//
// Keys come out in the PC keyboard's form: ch != 0 is a plain character (code
// page 437), ch == 0 is an extended key with the scan code the PC keyboard
// service reports for it (F1 59, Ctrl-Left 115, Alt-E 18, Alt-9 128...). Keys
// that the PC keyboard reports with a scan code the key code table has no entry
// for (Ctrl-Up 141, Alt-Up 152) come out with that scan code all the same;
// the keyboard layer above drops them like the PC does.
//
// What the terminal sends, and what it becomes:
// - xterm and its kin: CSI and SS3 forms (ESC [ A, ESC O A, ESC O P, ESC [ 15 ~),
//   modifiers as CSI 1 ; m X and CSI n ; m ~ with m = 1 + Shift 1 + Alt 2 +
//   Ctrl 4 (ESC [ 1 ; 5 D is Ctrl-Left: 5 = 1 + Ctrl 4). When several
//   modifiers are held, Alt counts before Ctrl and Ctrl before Shift, as on
//   the PC (Ctrl-Shift-F1 is Ctrl-F1).
// - tmux, screen and the Linux console: ESC [ 1 ~ Home, ESC [ 4 ~ End; the
//   Linux console's F1-F5 as ESC [ [ A .. E and Shift-Tab as ESC Tab.
// - rxvt: ESC [ 7 ~ / 8 ~ Home/End, ESC [ 11 ~ .. 14 ~ F1-F4, Shift-F3..F10 as
//   ESC [ 25 ~ .. 34 ~ (Shift-F1/F2 equal F11/F12 there and count as those),
//   the suffixes $ Shift, ^ Ctrl, @ Ctrl-Shift in place of ~ (ESC [ 5 ^ is
//   Ctrl-PgUp), ESC [ a..d Shift-arrows, ESC O a..d Ctrl-arrows.
// - Alt+key arrives as ESC and the key (xterm is switched to that form with
//   its mode 1036). ESC ESC x is Alt-x. ESC before a whole CSI or SS3
//   sequence is a lone Esc and then the key of that sequence (GNU screen
//   holds a lone Esc back and sends it with the next key: ESC ESC [ 2 1 ~ is
//   Esc, then F10), except on rxvt-type terminals (`Rxvt`), which send Alt
//   with a function key so: there it adds Alt to that key (ESC ESC [ 11 ~ is
//   Alt-F1). Alt with a letter gives the
//   letter key's scan code (Alt-E 18), with a digit 120..129, minus 130,
//   equals 131; shifted characters count as their unshifted key (US layout).
// - A byte with the high bit set is never Alt: it is a typed character. In
//   UTF-8 mode it starts a UTF-8 character; otherwise it is a character of the
//   terminal's own 8-bit set and comes out as a plain character with that
//   byte (code page 437 need not share that set: the value is only known to
//   lie above 127). A character such as U+00E1 is a real character, so
//   xterm's default Alt-a (C3 A1, or E1 on an 8-bit terminal) types that
//   character, never Alt-A. This is why xterm is asked for the ESC form.
// - Typed UTF-8 characters that code page 437 holds become that code; others
//   and invalid UTF-8 are dropped. DEL and BS are Backspace (8), which is
//   what the Backspace key sends; NUL is Ctrl-2 (extended key, scan 3). LF
//   is Ctrl-J (10), a control character like the others: the Enter key sends
//   CR (13) on every terminal.
// - A lone Esc is told from the start of a sequence or an Alt+key by time:
//   when the Esc wait (EscWaitMs, or what ESCDELAY asks for) passes after the
//   last byte without the rest, the Esc counts as the Esc key; ESC ESC that
//   times out is two Esc keys. A sequence that has begun (ESC [, ESC O, ESC P,
//   ESC ] and kin) is waited for much longer, SequenceWaitMs after its last
//   byte, as a line that splits it in pieces tens of milliseconds apart needs
//   (ESC [ 1 and then ; 5 D is Ctrl-Left). ESC O and ESC P that time out with
//   nothing after them are Alt-O and Alt-P; every other unfinished sequence
//   (ESC [ among them) is dropped whole, and an unfinished UTF-8 character,
//   which waits EscWaitMs, too.
// - A complete sequence that means no key (unknown finals, focus reports,
//   paste brackets, replies to queries) is dropped whole, never turned into
//   characters. A DCS, OSC, APC or PM string of any length is skipped byte by
//   byte without being kept, up to its end: ST (ESC \), BEL for OSC, CAN or
//   SUB, another ESC (which starts what follows), or SequenceWaitMs without a
//   byte. So a terminal's long answer (an OSC 52 clipboard) types nothing, and
//   a stray ESC P swallows what is typed after it until SequenceWaitMs pass
//   without a byte.
// - CSI P, Q, R and S are F1-F4 only in the forms terminals send for them: no
//   parameter, or 1 ; m with a modifier m of 2 to 16 (ESC [ 1 ; 5 P is
//   Ctrl-F1). With other parameters (ESC [ 2 P, a cursor position report
//   ESC [ 12 ; 40 R) the sequence is dropped. A report of row 1 and a column
//   of 2 to 16 looks like a modified F3 and is read as one: the console never
//   asks for the cursor position.
// - Mouse: SGR reports ESC [ < b ; x ; y M (press, motion) and m (release), the
//   X10 form ESC [ M b x y (each byte + 32, release is button 3) and the
//   decimal form ESC [ b ; x ; y M. Buttons 0 left and 2 right are kept in
//   `Buttons` (bit 0 left, bit 1 right); the middle button, the wheel and the
//   modifier bits are ignored; motion without a button (b = 35) and an X10
//   release clear all buttons, and so does any key: a press whose release
//   never came (the pointer left the window) is held no longer. Each report
//   gives one Mouse event with the 1-based cell and the buttons held after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/ecma48.h"

namespace Terminal {

// How long a lone Esc waits for the rest of a sequence or an Alt+key, unless
// ESCDELAY says otherwise; an unfinished UTF-8 character waits as long.
constexpr int EscWaitMs = 25;
// How long a sequence that has begun waits for its next byte.
constexpr int SequenceWaitMs = 500;
// The ESCDELAY values taken, in milliseconds, as curses programs take them.
constexpr int MaxEscDelayMs = 10000;

// What the decoder is skipping byte by byte, without keeping it.
enum class SkipState : uint8_t {
  Nothing,
  ControlSequence,  // an overlong CSI: up to its final byte
  String,           // a DCS, OSC, PM or APC string: up to its end (Ends_String) or ST
};

struct KeyDecoder {
  bool Utf8 = true;            // typed characters arrive as UTF-8
  bool Rxvt = false;           // an rxvt-type terminal: ESC before a key's sequence is Alt
  int EscDelayMs = EscWaitMs;  // how long a lone Esc waits
  std::string Pending;         // bytes of an unfinished sequence or character
  int64_t PendingSince = 0;    // when the newest byte arrived
  uint8_t Buttons = 0;         // mouse buttons held, as the reports left them
  SkipState Skipping = SkipState::Nothing;
  Console::StringKind SkippedString = Console::StringKind::None;  // while skipping a String: which
};

// --- Key spellings, as data.

// The keys that have scan codes of their own.
enum class NamedKey : uint8_t {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Home,
  End,
  PgUp,
  PgDn,
  Ins,
  Del,
  Up,
  Down,
  Left,
  Right,
  BackTab,
};
constexpr int NamedKeyCount = 23;

// Modifier bits, as the terminal's parameter m - 1 gives them.
constexpr uint8_t ModShift = 1, ModAlt = 2, ModCtrl = 4;
// The modifiers of a parameter m = 1 + Shift 1 + Alt 2 + Ctrl 4 (+ Meta 8,
// taken as Alt); none for m below 2.
uint8_t Mods_From_Param(int m);
// The PC keyboard's scan code of the key with these modifiers: Alt counts
// before Ctrl, Ctrl before Shift.
uint8_t Pc_Scan(NamedKey key, uint8_t mods);

// One way terminals spell a key: its bytes, with `_` where the modifier
// parameter m stands (ESC [ 1 ; _ D is Left: ESC [ 1 ; 5 D is Ctrl-Left).
// Without a modifier the `_` is left out with the `;` before it, and a CSI
// that ends in a letter leaves out its 1 as well: ESC [ D, ESC [ 2 ~, and
// ESC O D for ESC O _ D. A spelling without `_` takes no modifier. `Mods` are
// the modifiers the spelling holds itself (rxvt's ESC [ 25 ~ is Shift-F3).
struct KeySpelling {
  const char* Bytes;
  NamedKey Key;
  uint8_t Mods;
};
// Every spelling of the keys that have scan codes, one row each; no two make
// the same bytes. The decoder looks a sequence up by its spelling: CSI ... X
// with a final letter as ESC [ 1 ; _ X whatever its parameters, CSI n ; m ~
// as ESC [ n ; _ ~ (rxvt ends it with $ for Shift, ^ Ctrl and @ Ctrl-Shift
// instead), SS3 ... X as ESC O _ X.
std::span<const KeySpelling> Key_Spellings();

// One key of the PC keyboard (US layout) with the characters it types,
// unshifted first, and the scan code the PC gives it with Alt: ESC 1 and
// ESC ! are Alt-1, 120.
struct AltKey {
  const char* Chars;
  uint8_t Scan;
};
// Every key that has a scan code with Alt, one row each; no character is in
// two rows. Alt with any other character (Alt-Space types a space) gives no
// extended key.
std::span<const AltKey> Alt_Keys();

// The lone Esc's wait that the ESCDELAY environment variable asks for: a
// decimal number of milliseconds from 0 to MaxEscDelayMs; any other value,
// or none (nullptr), leaves EscWaitMs.
int Esc_Wait_From_Environment(const char* value);

// Decodes the bytes that arrived at now_ms and appends the events. Input that
// has waited its time is decided first, as by Decode_Idle, unless it came at
// now_ms too: bytes of one moment belong together, whatever the wait.
void Decode_Bytes(KeyDecoder& decoder, const uint8_t* data, size_t n, int64_t now_ms,
                  std::vector<Console::Event>& out);
// Called when no byte came: once what is pending has waited its time since the
// last byte (the Esc wait, or SequenceWaitMs for a begun sequence), decides
// it (a lone Esc becomes the Esc key, a begun sequence is dropped).
void Decode_Idle(KeyDecoder& decoder, int64_t now_ms, std::vector<Console::Event>& out);
// Milliseconds until Decode_Idle must run, or -1 when nothing is pending.
int Decode_Deadline(const KeyDecoder& decoder, int64_t now_ms);

}  // namespace Terminal
