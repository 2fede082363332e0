// The input decoder: terminal bytes and the time between them in, PC keys and
// mouse reports out. Pure: no file descriptor, no clock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/backend.h"

namespace Console {

// How long a lone Esc waits for the rest of a sequence or an Alt+key.
constexpr int EscWaitMs = 25;

struct KeyDecoder {
  bool utf8 = true;       // typed characters arrive as UTF-8
  std::string pending;    // bytes of an unfinished sequence or character
  int64_t pending_since = 0;
  uint8_t buttons = 0;    // mouse buttons held, as the reports left them
};

// Decodes the bytes that arrived at now_ms and appends the events.
void Decode_Bytes(KeyDecoder& decoder, const uint8_t* data, size_t n, int64_t now_ms,
                  std::vector<Event>& out);
// Called when no byte came: decides a pending lone Esc once EscWaitMs passed.
void Decode_Idle(KeyDecoder& decoder, int64_t now_ms, std::vector<Event>& out);
// Milliseconds until Decode_Idle must run, or -1 when nothing is pending.
int Decode_Deadline(const KeyDecoder& decoder, int64_t now_ms);

}  // namespace Console
