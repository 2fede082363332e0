// The fields of an item record as the form binds them and as the table
// formats name them: one table that the editor and the batch modes share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "records/record.h"

namespace Records {

inline constexpr const char* NamePicture = "***************";
inline constexpr const char* NumberPicture = "######";
inline constexpr const char* DesPicture =
    "******************************************************************************";
static_assert(std::char_traits<char>::length(NamePicture) == NameMax);
static_assert(std::char_traits<char>::length(DesPicture) == DesMax);

struct ItemField {
  const char* Name;            // the column of the table formats, the key of JSON Lines
  bool Integer;                // an integer field, else a text field
  const char* Picture;         // as the form binds it; "" gives the engine's integer picture
  int16_t MinValue, MaxValue;  // the range of an integer field
  uint8_t Capacity;            // the characters a text holds
  bool UpperCase;              // leaving any field upper-cases a to z of this text
};

// The record number and the record's seven fields, in the order of the form
// and of the table columns.
enum ItemColumn : uint8_t {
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
inline constexpr ItemField ItemFields[ItemColumns] = {
    {.Name = "Rec", .Integer = true, .Picture = "",
     .MinValue = FirstRecord, .MaxValue = LastRecord, .Capacity = 0, .UpperCase = false},
    {.Name = "Name1", .Integer = false, .Picture = NamePicture,
     .MinValue = 0, .MaxValue = 0, .Capacity = NameMax, .UpperCase = true},
    {.Name = "Name2", .Integer = false, .Picture = NamePicture,
     .MinValue = 0, .MaxValue = 0, .Capacity = NameMax, .UpperCase = true},
    {.Name = "Price", .Integer = true, .Picture = NumberPicture,
     .MinValue = -32767, .MaxValue = 32767, .Capacity = 0, .UpperCase = false},
    {.Name = "Prob", .Integer = true, .Picture = NumberPicture,
     .MinValue = -32767, .MaxValue = 32767, .Capacity = 0, .UpperCase = false},
    {.Name = "Extra", .Integer = true, .Picture = NumberPicture,
     .MinValue = 0, .MaxValue = 255, .Capacity = 0, .UpperCase = false},
    {.Name = "Des1", .Integer = false, .Picture = DesPicture,
     .MinValue = 0, .MaxValue = 0, .Capacity = DesMax, .UpperCase = false},
    {.Name = "Des2", .Integer = false, .Picture = DesPicture,
     .MinValue = 0, .MaxValue = 0, .Capacity = DesMax, .UpperCase = false},
};
// The form's Search String: edited through a name's fifteen positions.
inline constexpr ItemField SearchField = {
    .Name = "Search", .Integer = false, .Picture = NamePicture,
    .MinValue = 0, .MaxValue = 0, .Capacity = 255, .UpperCase = true};
// clang-format on

// Calls `use` with the text member of a text column (of a record or a const
// record) and returns what it returns. A number column, or a number that is
// no column, has no text: that is a mistake of the caller, and the program
// stops there rather than touch another field's bytes.
template <typename Record, typename Use>
auto With_Text(Record& r, int column, Use use) {
  switch (static_cast<ItemColumn>(column)) {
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
    chars[i] = static_cast<uint8_t>(Base::Ascii_Upper(static_cast<char>(chars[i])));
}

}  // namespace Records
