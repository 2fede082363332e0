// The field table's access to a record's texts.
#include "records/item_fields.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Records;

// Each text column reaches its own bytes and no others.
TEST(ItemFields, EachTextColumnReachesItsOwnText) {
  struct Case {
    Item_Column column;
    size_t offset, size;
  } cases[] = {{ColName1, offsetof(ItemRecord, Name1), sizeof(ItemRecord::Name1)},
               {ColName2, offsetof(ItemRecord, Name2), sizeof(ItemRecord::Name2)},
               {ColDes1, offsetof(ItemRecord, Des1), sizeof(ItemRecord::Des1)},
               {ColDes2, offsetof(ItemRecord, Des2), sizeof(ItemRecord::Des2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Item_Fields[c.column].name);
    ItemRecord r;
    std::memset(&r, 0xAA, sizeof r);
    ItemRecord before = r;
    With_Text(r, c.column, [](auto& t) { Set_Text(t, "OK"); });
    const auto* now = reinterpret_cast<const uint8_t*>(&r);
    const auto* was = reinterpret_cast<const uint8_t*>(&before);
    for (size_t i = 0; i < sizeof r; ++i) {
      const bool own = i >= c.offset && i < c.offset + c.size;
      if (!own) {
        ASSERT_EQ(now[i], was[i]) << "byte " << i;
      }
    }
    EXPECT_EQ(With_Text(static_cast<const ItemRecord&>(r), c.column,
                        [](const auto& t) { return Text_Of(t); }),
              "OK");
  }
}

// A number column has no text: asking for one stops the program instead of
// writing into another field.
TEST(ItemFieldsDeathTest, ANumberColumnHasNoText) {
  for (int column : {int{ColRec}, int{ColPrice}, int{ColProb}, int{ColExtra}, ItemColumns}) {
    SCOPED_TRACE(column);
    ItemRecord r{};
    EXPECT_DEATH(With_Text(r, column, [](auto& t) { Set_Text(t, "LOST"); }), "");
  }
}

}  // namespace
