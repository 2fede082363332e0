#include "console/ecma48.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The one parameter reader of the console driver (cap 9999) and the key
// decoder (cap 100000).
TEST(Ecma48, ParameterLists) {
  struct Case {
    const char* list;
    int cap;
    std::vector<int> numbers;
  };
  const Case cases[] = {
      {"", 9999, {}},  // no parameter at all: each reader chooses its default
      {"5", 9999, {5}},
      {"1;5", 9999, {1, 5}},
      {";", 9999, {0, 0}},  // empty fields are 0
      {";5;", 9999, {0, 5, 0}},
      {"007", 9999, {7}},
      {"99999999999999999999;5", 9999, {9999, 5}},  // held at the cap, never wrapped
      {"123456", 100000, {100000}},
      {"100000", 100000, {100000}},
      {"38:2:1:2:3;4", 9999, {38, 4}},  // sub-fields after ':' count for nothing
      {":5", 9999, {0}},
      {"?1049", 9999, {1049}},  // a private marker counts for nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(Console::Parameters(c.list, c.cap), c.numbers);
  }
}

}  // namespace
