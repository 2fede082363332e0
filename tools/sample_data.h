// Sample item data files: record 0 with a recognisable pattern and invented
// items, the same bytes for the same settings on every machine. Used by the
// sample generator and by the tests, which build their fixtures in-process.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../records/record.h"

namespace SampleData {

struct Settings {
  uint32_t seed = 1;
  int records = 200;     // item records after record 0
  long long bytes = -1;  // >= 0: the file is cut or extended to this length
};

// Record 0 is never an item; its bytes spell this, over and over.
inline const char* Record_Zero_Text() {
  return "[record 0: no item here] ";
}

namespace Detail {

// A small generator with a fixed sequence for each seed (xorshift32).
struct Random {
  uint32_t s;
  explicit Random(uint32_t seed) : s(seed * 2654435761u + 0x9E3779B9u) {
    if (s == 0) s = 0x1234567u;
  }
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

inline const char* const Materials[] = {"IRON",    "STEEL", "BRONZE", "SILVER", "ELVEN", "DWARF",
                                        "BONE",    "OAK",   "RUNED",  "GILDED", "RUSTY", "CURSED",
                                        "BLESSED", "GRIM",  "FROST",  "EMBER"};
inline const char* const Things[] = {"SWORD",   "AXE",    "MACE", "DAGGER", "SHIELD",   "HELM",
                                     "BOOTS",   "CLOAK",  "RING", "AMULET", "STAFF",    "WAND",
                                     "POTION",  "SCROLL", "BOW",  "LANCE",  "GAUNTLET", "TORCH",
                                     "LANTERN", "ROPE",   "KEY",  "GEM",    "HAMMER",   "SPEAR"};
inline const char* const Second[] = {"OF MIGHT", "OF DUSK", "+1",      "+2",       "OF WARDS",
                                     "OLD",      "FINE",    "WORN",    "OF HASTE", "MK II",
                                     "LESSER",   "GREATER", "OF RUIN", "PLAIN",    "RARE"};
inline const char* const Openings[] = {"Found in the ",       "Sold only in the ",
                                       "Forged near the ",    "Lost below the ",
                                       "Carried out of the ", "Traded along the "};
inline const char* const Places[] = {"Ostrakmoor catacombs", "marsh of Vellin", "grey keep",
                                     "salt mines",           "old harbour",     "sunken abbey",
                                     "north road",           "tinker's market"};
inline const char* const Remarks[] = {
    ", heavy but true.",     ". Glows faintly at night.", ". Worth more to a collector.",
    ", nicked and dull.",    ". Smells of smoke.",        ". Said to bring luck.",
    ". Do not drink twice.", ", light in the hand."};

template <size_t N>
void Put_Text(uint8_t (&t)[N], const std::string& s) {
  Records::Set_Text(t, s);
}

// The bytes after a text's length are never zero: old leftovers.
template <size_t N>
void Fill_Leftovers(uint8_t (&t)[N], Random& r) {
  for (size_t i = 1 + t[0]; i < N; ++i) t[i] = static_cast<uint8_t>(1 + r.Below(255));
}

inline std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

inline std::string Capitalised(std::string s) {
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] >= 'A' && s[i] <= 'Z' && s[i - 1] != ' ') s[i] = static_cast<char>(s[i] - 'A' + 'a');
  return s;
}

template <typename T, size_t N>
const char* Pick(const T (&list)[N], Random& r) {
  return list[r.Below(static_cast<int>(N))];
}

inline std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace Detail

// Item n (from 1). A few records carry fixed values that are worth testing:
// a name SWORD and its near misses, extreme numbers, the control bytes as
// the "?" byte, lower-case and empty names, empty descriptions.
inline Records::ItemRecord Item(int n, uint32_t seed) {
  using namespace Detail;
  Random r(seed * 7919u + static_cast<uint32_t>(n));
  Records::ItemRecord rec;
  std::memset(&rec, 0, sizeof rec);

  std::string name1 =
      Cut(std::string(Pick(Materials, r)) + " " + Pick(Things, r), Records::NameMax);
  std::string name2 = Cut(Pick(Second, r), Records::NameMax);
  int price = r.Below(4000) - 300;
  int prob = r.Below(101);
  int extra = r.Below(256);
  std::string des1 =
      Cut(std::string(Pick(Openings, r)) + Pick(Places, r) + Pick(Remarks, r), Records::DesMax);
  std::string des2 = r.Below(3) == 0
                         ? std::string()
                         : Cut(std::string(Pick(Openings, r)) + Pick(Places, r) + Pick(Remarks, r),
                               Records::DesMax);
  if (n % 11 == 4) name1 = Capitalised(name1);  // stored with lower-case letters
  if (n % 17 == 9) name2 = Lower(name2);
  if (n % 13 == 0) prob = -prob;

  switch (n) {
    case 1:
      name1 = "DAGGER";
      name2 = "KNIFE";
      extra = 65;  // 'A'
      break;
    case 2:
      extra = 0;
      break;
    case 3:
      extra = 10;
      break;
    case 4:
      extra = 13;
      break;
    case 5:
      extra = 26;
      break;
    case 6:
      extra = 255;
      break;
    case 7:
      name2 = "SWORD";
      break;
    case 8:
      name1 = "Sword";
      break;
    case 9:
      name1 = "SWORDS";
      break;
    case 10:
      price = -5;
      des2.clear();
      break;
    case 11:
      price = 32767;
      prob = -32767;
      break;
    case 12:
      price = 0;
      prob = 0;
      extra = 0;
      break;
    case 37:
      name1.clear();
      name2.clear();
      break;
    case 120:
      name1.clear();
      des1.clear();
      des2.clear();
      break;
    case 150:
      name2 = "SWORD";
      break;
    case 200:
      price = -32767;
      prob = 32767;
      break;
    default:
      break;
  }

  Put_Text(rec.Name1, name1);
  Put_Text(rec.Name2, name2);
  Records::Put_Int16(rec.Price, static_cast<int16_t>(price));
  Records::Put_Int16(rec.Prob, static_cast<int16_t>(prob));
  rec.Extra = static_cast<uint8_t>(extra);
  Put_Text(rec.Des1, des1);
  Put_Text(rec.Des2, des2);
  Fill_Leftovers(rec.Name1, r);
  Fill_Leftovers(rec.Name2, r);
  Fill_Leftovers(rec.Des1, r);
  Fill_Leftovers(rec.Des2, r);
  return rec;
}

// The whole file. Bytes added by `bytes` beyond the records follow a fixed
// pattern, so a change to them shows.
inline std::vector<uint8_t> Build(const Settings& s) {
  std::vector<uint8_t> file;
  const char* zero = Record_Zero_Text();
  const size_t zn = std::strlen(zero);
  for (int i = 0; i < Records::RecordSize; ++i) file.push_back(static_cast<uint8_t>(zero[i % zn]));
  for (int n = 1; n <= s.records; ++n) {
    const Records::ItemRecord rec = Item(n, s.seed);
    const auto* b = reinterpret_cast<const uint8_t*>(&rec);
    file.insert(file.end(), b, b + Records::RecordSize);
  }
  if (s.bytes >= 0) {
    const auto want = static_cast<size_t>(s.bytes);
    for (size_t i = file.size(); i < want; ++i) file.push_back(static_cast<uint8_t>((i * 37 + 11)));
    file.resize(want);
  }
  return file;
}

}  // namespace SampleData
