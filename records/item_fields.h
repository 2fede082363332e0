// The fields of an item record as the form binds them and as the table
// formats name them: one table that the editor and the batch modes share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/record.h"

namespace Records {

inline constexpr const char* NamePicture = "***************";
inline constexpr const char* NumberPicture = "######";
inline constexpr const char* DesPicture =
    "******************************************************************************";
static_assert(std::char_traits<char>::length(NamePicture) == NameMax);
static_assert(std::char_traits<char>::length(DesPicture) == DesMax);

struct Item_Field {
  const char* name;     // the column of the table formats, the key of JSON Lines
  bool integer;         // an integer field, else a text field
  const char* picture;  // as the form binds it; "" gives the engine's integer picture
  int16_t min, max;     // the range of an integer field
  uint8_t capacity;     // the characters a text holds
  bool upper_case;      // leaving any field upper-cases a to z of this text
};

// The record number and the record's seven fields, in the order of the form
// and of the table columns.
enum Item_Column : uint8_t {
  ColRec,
  ColName1,
  ColName2,
  ColPrice,
  ColProb,
  ColExtra,
  ColDes1,
  ColDes2
};
constexpr int ItemColumns = 8;

// clang-format off
inline constexpr Item_Field Item_Fields[ItemColumns] = {
    {.name = "Rec", .integer = true, .picture = "",
     .min = FirstRecord, .max = LastRecord, .capacity = 0, .upper_case = false},
    {.name = "Name1", .integer = false, .picture = NamePicture,
     .min = 0, .max = 0, .capacity = NameMax, .upper_case = true},
    {.name = "Name2", .integer = false, .picture = NamePicture,
     .min = 0, .max = 0, .capacity = NameMax, .upper_case = true},
    {.name = "Price", .integer = true, .picture = NumberPicture,
     .min = -32767, .max = 32767, .capacity = 0, .upper_case = false},
    {.name = "Prob", .integer = true, .picture = NumberPicture,
     .min = -32767, .max = 32767, .capacity = 0, .upper_case = false},
    {.name = "Extra", .integer = true, .picture = NumberPicture,
     .min = 0, .max = 255, .capacity = 0, .upper_case = false},
    {.name = "Des1", .integer = false, .picture = DesPicture,
     .min = 0, .max = 0, .capacity = DesMax, .upper_case = false},
    {.name = "Des2", .integer = false, .picture = DesPicture,
     .min = 0, .max = 0, .capacity = DesMax, .upper_case = false},
};
// The form's Search String: edited through a name's fifteen positions.
inline constexpr Item_Field Search_Field = {
    .name = "Search", .integer = false, .picture = NamePicture,
    .min = 0, .max = 0, .capacity = 255, .upper_case = true};
// clang-format on

// Calls `use` with the text member of a text column (of a record or a const
// record) and returns what it returns. A number column, or a number that is
// no column, has no text: that is a mistake of the caller, and the program
// stops there rather than touch another field's bytes.
template <typename Record, typename Use>
auto With_Text(Record& r, int column, Use use) {
  switch (static_cast<Item_Column>(column)) {
    case ColName1:
      return use(r.Name1);
    case ColName2:
      return use(r.Name2);
    case ColDes1:
      return use(r.Des1);
    case ColDes2:
      return use(r.Des2);
    case ColRec:
    case ColPrice:
    case ColProb:
    case ColExtra:
      break;
  }
  std::abort();
}

// What the leave hook does to a text: only a to z change, to A to Z.
inline void Upper_Case_Letters(uint8_t* chars, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (chars[i] >= 'a' && chars[i] <= 'z') chars[i] = static_cast<uint8_t>(chars[i] - 'a' + 'A');
}

}  // namespace Records
