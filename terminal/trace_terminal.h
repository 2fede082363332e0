// What the terminal code writes into the trace (console/trace.h): the bytes
// read with the contents of the terminal's strings left out, the events
// decoded, the capability record chosen. Pure: texts in, texts out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/backend.h"
#include "terminal/capabilities.h"
#include "terminal/keydecode.h"

namespace Terminal {

// The trace text of one read that the decoder, as it is now, takes at
// `now_ms`: "3 bytes: \e[A". The body of a DCS, OSC, APC or PM string (an
// OSC 52 clipboard answer can hold anything) is left out and counted:
// "\e]" "\{15 bytes}" "\a"; a string split over reads counts in each. What
// is a string's body is what the decoder skips as one (a copy of it is run
// on the bytes): every byte that leaves it inside a string but an ESC, which
// ends the string (ST, or the start of what follows).
std::string Read_Text(const KeyDecoder& decoder, const uint8_t* data, size_t n, int64_t now_ms);

// "key ch 65", "key scan 68", "mouse col 3 row 5 buttons 1", "resize", ...
std::string Event_Text(const Console::Event& e);

// The chosen record, every choice by name: "addressable yes colours 256 ...".
std::string Capabilities_Text(const Capabilities& caps, const Environment& env, bool mouse);

}  // namespace Terminal
