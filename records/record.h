// The item record of the data file, byte for byte. This header is the one
// place that states the layout; it needs nothing but the standard library, so
// the sample-data tool can share it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Records {

constexpr int RecordSize = 195;
constexpr int FirstRecord = 1;  // record 0 is never read or written
constexpr int LastRecord = 200;
constexpr uint8_t NameMax = 15;
constexpr uint8_t DesMax = 78;

// One record: every member is a byte or a byte array, so there is no padding
// and no alignment need. Texts are a length byte and their character bytes;
// the bytes after the length are kept as they are. Price and Prob are 16-bit
// signed, little-endian: use Get_Int16 / Put_Int16.
struct ItemRecord {
  uint8_t Name1[1 + NameMax];
  uint8_t Name2[1 + NameMax];
  uint8_t Price[2];
  uint8_t Prob[2];
  uint8_t Extra;
  uint8_t Des1[1 + DesMax];
  uint8_t Des2[1 + DesMax];
};

static_assert(sizeof(ItemRecord) == RecordSize);
static_assert(offsetof(ItemRecord, Name1) == 0);
static_assert(offsetof(ItemRecord, Name2) == 16);
static_assert(offsetof(ItemRecord, Price) == 32);
static_assert(offsetof(ItemRecord, Prob) == 34);
static_assert(offsetof(ItemRecord, Extra) == 36);
static_assert(offsetof(ItemRecord, Des1) == 37);
static_assert(offsetof(ItemRecord, Des2) == 116);

// Records 1 to 200 by number; slot 0 is not used.
using Record_Set = std::array<ItemRecord, LastRecord + 1>;
// Which of records 1 to 200 a change touches (an import, a merge), by number.
using Record_Flags = std::array<bool, LastRecord + 1>;

// Bytes FF 7F are 32767, 01 80 are -32767.
inline int16_t Get_Int16(const uint8_t (&b)[2]) {
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
}
inline void Put_Int16(uint8_t (&b)[2], int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  b[0] = static_cast<uint8_t>(u & 0xFF);
  b[1] = static_cast<uint8_t>(u >> 8);
}

// The length of a stored text; a length byte above the field's maximum counts
// as the maximum, so nothing beyond the field is ever read.
template <size_t N>
inline uint8_t Text_Length(const uint8_t (&t)[N]) {
  constexpr auto max = static_cast<uint8_t>(N - 1);
  return t[0] > max ? max : t[0];
}
template <size_t N>
inline std::string Text_Of(const uint8_t (&t)[N]) {
  return std::string(reinterpret_cast<const char*>(t + 1), Text_Length(t));
}
// Sets length and characters (cut to the maximum); the bytes after the new
// length stay as they were.
template <size_t N>
inline void Set_Text(uint8_t (&t)[N], const std::string& s) {
  const size_t n = s.size() < N - 1 ? s.size() : N - 1;
  t[0] = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) t[1 + i] = static_cast<uint8_t>(s[i]);
}

}  // namespace Records
