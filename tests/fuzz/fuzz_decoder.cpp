// The terminal input decoder under arbitrary bytes and arbitrary timing.
//
// Input: the first byte chooses UTF-8 mode (bit 0), rxvt (bit 1) and the lone
// Esc's wait (bits 2-3: 25, 0, 100 or 1000 ms, as ESCDELAY may set it). Then
// a sequence of steps: a step byte of 0xC0 to 0xDF lets (byte - 0xC0)
// milliseconds pass, one of 0xE0 or more (byte - 0xE0) * 20 milliseconds, and
// runs the idle decision; any other byte is followed by (byte % 32) + 1 bytes
// of terminal input that arrive together at the current time.
//
// Checked: the events are well formed (keys and mouse reports only, mouse
// cells 1-based, buttons within two bits); the pending bytes stay bounded (a
// string's body is never kept) and the deadline within the longest wait;
// bytes that arrive in one read decode exactly as the same bytes arriving one
// by one at the same moment; and once the longest wait has passed nothing is
// left pending.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "terminal/keydecode.h"

namespace {

using Console::Event;
using Terminal::KeyDecoder;

void Fail(const char* what) {
  std::fprintf(stderr, "decoder invariant broken: %s\n", what);
  std::abort();
}

void Check_Events(const std::vector<Event>& events) {
  for (const Event& e : events) {
    if (e.Kind == Event::Key) continue;
    if (e.Kind != Event::Mouse) Fail("an event that is neither a key nor a mouse report");
    if (e.Col < 1 || e.Row < 1) Fail("a mouse cell outside the 1-based range");
    if (e.Buttons > 3) Fail("mouse buttons beyond left and right");
  }
}

// The longest wait: a begun sequence's, or a longer lone Esc's.
int Longest_Wait(const KeyDecoder& d) {
  return d.EscDelayMs > Terminal::SequenceWaitMs ? d.EscDelayMs : Terminal::SequenceWaitMs;
}

void Check_State(const KeyDecoder& d, int64_t now) {
  // The longest thing that may wait is an unfinished control sequence of 64
  // bytes after an Alt's ESC; inside a string, its introducer or its last ESC.
  if (d.Pending.size() > 64 + 2) Fail("pending bytes grow without bound");
  if (d.Skipping != Terminal::SkipState::Nothing && d.Pending.size() > 2)
    Fail("a string's body is kept");
  const int deadline = Terminal::Decode_Deadline(d, now);
  if (deadline < -1 || deadline > Longest_Wait(d)) Fail("deadline outside the longest wait");
  if (deadline == -1 && !d.Pending.empty()) Fail("bytes pending but no deadline");
}

bool Same(const std::vector<Event>& a, const std::vector<Event>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Kind != b[i].Kind || a[i].Ch != b[i].Ch || a[i].Scan != b[i].Scan ||
        a[i].Col != b[i].Col || a[i].Row != b[i].Row || a[i].Buttons != b[i].Buttons)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  KeyDecoder whole;     // each read decoded in one call
  KeyDecoder bytewise;  // the same read one byte per call
  whole.Utf8 = bytewise.Utf8 = (data[0] & 1) != 0;
  whole.Rxvt = bytewise.Rxvt = (data[0] & 2) != 0;
  static constexpr int EscWaits[] = {Terminal::EscWaitMs, 0, 100, 1000};
  whole.EscDelayMs = bytewise.EscDelayMs = EscWaits[(data[0] >> 2) & 3];
  std::vector<Event> out_whole, out_bytewise;
  int64_t now = 1000;
  size_t i = 1;
  while (i < size) {
    const uint8_t step = data[i++];
    if (step >= 0xC0) {
      now += step >= 0xE0 ? (step - 0xE0) * 20 : step - 0xC0;
      Terminal::Decode_Idle(whole, now, out_whole);
      Terminal::Decode_Idle(bytewise, now, out_bytewise);
    } else {
      size_t n = static_cast<size_t>(step % 32) + 1;
      if (n > size - i) n = size - i;
      Terminal::Decode_Bytes(whole, data + i, n, now, out_whole);
      for (size_t k = 0; k < n; ++k)
        Terminal::Decode_Bytes(bytewise, data + i + k, 1, now, out_bytewise);
      i += n;
    }
    Check_State(whole, now);
    Check_State(bytewise, now);
    if (!Same(out_whole, out_bytewise)) Fail("a read decodes differently when split into bytes");
  }
  now += Longest_Wait(whole);
  Terminal::Decode_Idle(whole, now, out_whole);
  Terminal::Decode_Idle(bytewise, now, out_bytewise);
  if (!whole.Pending.empty() || Terminal::Decode_Deadline(whole, now) != -1)
    Fail("input still pending after the longest wait");
  if (!Same(out_whole, out_bytewise)) Fail("a read decodes differently when split into bytes");
  Check_Events(out_whole);
  return 0;
}
