// The terminal's lines in the trace: terminal bytes made safe to keep in a
// file a user sends, the decoded events and the capability record.
#include "terminal/trace_terminal.h"

#include <vector>

#include "console/ecma48.h"
#include "console/trace.h"

namespace Terminal {
namespace {

const char* Yes(bool b) {
  return b ? "yes" : "no";
}

// Appends a space, the name and the quoted value, so an empty value still shows, as in TERM "".
// The space in front is what Capabilities_Text cuts off its first field.
void Add_Escaped_Field(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += " \"";
  Console::Trace::Escape(out, value.data(), value.size());
  out += '"';
}

}  // namespace

// Decodes the bytes on a copy, so the caller's decoder keeps its state and the events made here
// are dropped.
std::string Read_Text(const KeyDecoder& decoder, const uint8_t* data, size_t n, int64_t now_ms) {
  KeyDecoder copy = decoder;
  std::vector<Console::Event> events;
  std::string text = std::to_string(n) + (n == 1 ? " byte: " : " bytes: ");
  size_t left_out = 0;  // body bytes not yet counted into text
  for (size_t i = 0; i < n; ++i) {
    // One byte at a time, because the state after each byte decides whether it is written out or
    // only counted. A byte that takes the copy out of the string state is therefore written.
    Decode_Bytes(copy, &data[i], 1, now_ms, events);
    if (copy.Skipping == SkipState::String && data[i] != Console::Esc) {
      ++left_out;
      continue;
    }
    // The count goes in before the next byte shown, so the text keeps the order of the input.
    if (left_out > 0) Console::Trace::Left_Out(text, left_out);
    left_out = 0;
    Console::Trace::Escape(text, &data[i], 1);
  }
  // The input may end inside a string; without this its last run would go uncounted.
  if (left_out > 0) Console::Trace::Left_Out(text, left_out);
  return text;
}

std::string Event_Text(const Console::Event& e) {
  using E = Console::Event;
  switch (e.Kind) {
    case E::Key:
      // A key with a character is told by it alone; the scan code appears only when Ch is 0.
      return e.Ch != 0 ? "key ch " + std::to_string(e.Ch) : "key scan " + std::to_string(e.Scan);
    case E::Quit:
      return "quit key scan " + std::to_string(e.Scan);
    case E::Mouse:
      return "mouse col " + std::to_string(e.Col) + " row " + std::to_string(e.Row) + " buttons " +
             std::to_string(e.Buttons);
    case E::Break:
      return "break";
    case E::Resize:
      return "resize";
    case E::Closed:
      return "closed";
  }
  // A kind with no case above is still told, by its number.
  return "event " + std::to_string(static_cast<int>(e.Kind));
}

// `mouse` is what the session took, `caps.Mouse` what the terminal offers: with the mouse opted
// out, a capable terminal gives "mouse yes mouse_taken no".
std::string Capabilities_Text(const Capabilities& caps, const Environment& env, bool mouse) {
  const RenderCaps& r = caps.Render;
  std::string t;
  Add_Escaped_Field(t, "TERM", env.Term);
  Add_Escaped_Field(t, "COLORTERM", env.Colorterm);
  t += std::string(" tmux ") + Yes(env.Tmux) + " no_color " + Yes(env.NoColor) + " utf8_locale " +
       Yes(env.Utf8);
  t += std::string(" addressable ") + Yes(caps.Addressable) + " monochrome " +
       Yes(caps.Monochrome) + " truecolour " + Yes(caps.Truecolour) + " mouse " + Yes(caps.Mouse) +
       " mouse_taken " + Yes(mouse) + " ask_cursor_style " + Yes(caps.AskCursorStyle) +
       " esc_prefix_is_alt " + Yes(caps.EscPrefixIsAlt);
  Add_Escaped_Field(t, "cursor_style_reset", caps.CursorStyleReset);
  Add_Escaped_Field(t, "alt_screen_on", caps.AltScreenOn);
  Add_Escaped_Field(t, "alt_screen_off", caps.AltScreenOff);
  t += std::string(" render: utf8 ") + Yes(r.Utf8) + " colours " + std::to_string(r.Colours) +
       " cursor_shape " + Yes(r.CursorShape) + " bce " + Yes(r.Bce) + " monochrome " +
       Yes(r.Monochrome) + " vga_palette " + Yes(r.VgaPalette);
  Add_Escaped_Field(t, "pad_stand_in", r.PadStandIn);
  // Never empty here, since the TERM field is always added.
  return t.substr(1);
}

}  // namespace Terminal
