// Data files of every shape: every length around the records the editor can
// reach, and every value of every text's length byte. Each gives a clear
// ending, and the file changes only in the records stored, only in the bytes
// the user changed.
#include <cstring>
#include <string>

#include "app_fixture.h"

namespace AppTest {
namespace {

using Shapes = Scenario;

// What leaving a field does to the names of the record in the buffer: a to z
// within the text's length become A to Z.
void Upper_Names(uint8_t* rec) {
  for (int at : {Name1At, Name2At}) {
    const int n = rec[at] > 15 ? 15 : rec[at];
    for (int i = 1; i <= n; ++i)
      if (rec[at + i] >= 'a' && rec[at + i] <= 'z')
        rec[at + i] = static_cast<uint8_t>(rec[at + i] - 32);
  }
}

// Empties the current field and types a new text into it.
void Retype_Keys(const std::string& s) {
  Press(K::AltD);
  Type(s);
}

void Put_Name(uint8_t* rec, int at, const char* text) {
  rec[at] = static_cast<uint8_t>(std::strlen(text));
  std::memcpy(rec + at + 1, text, std::strlen(text));
}

TEST_F(Shapes, EveryLengthOfTheFile) {
  const long long lengths[] = {0,   1,     194,   195,   389,   390,   391,   584,
                               585, 20000, 38999, 39000, 39194, 39195, 39196, 39195 + 195 * 3 + 7};
  for (const long long length : lengths) {
    SampleData::Settings settings;
    settings.bytes = length;
    Use_File(SampleData::Build(settings));
    Restart();
    unlink(Tables::ExportFileName);
    // Record 1: Name1 becomes ZZ and is stored; record 200 (PgDn): Name2
    // becomes YY and is stored; then the listing.
    Press(K::Tab);
    Retype_Keys("zz");
    Press({K::Enter, K::F1, K::PgDn});
    Retype_Keys("yy");
    Press({K::Enter, K::F1, K::F4, K::F10});
    const Console::Headless::Halted h = Run();
    const std::string what = "length " + std::to_string(length);

    Bytes want = original;
    const auto size = static_cast<long long>(original.size());
    if (size >= 390) {
      Put_Name(Rec(want, 1), Name1At, "ZZ");
      Upper_Names(Rec(want, 1));
    }
    if (size >= 39195) {
      Put_Name(Rec(want, 200), Name2At, "YY");
      Upper_Names(Rec(want, 200));
    }
    EXPECT_EQ(Data(), want) << what;
    if (size >= 39195) {
      EXPECT_EQ(h.Code, 0) << what << ": " << h.Report;
      const std::string listing = With_Listing_Line(
          With_Listing_Line(Sample_Listing(), 200, "Name2 : ", "YY"), 1, "Name1 : ", "ZZ");
      EXPECT_EQ(To_String(Read_File(Tables::ExportFileName)), listing) << what;
    } else {
      EXPECT_EQ(h.Code, Base::ShortReadError) << what;
      EXPECT_EQ(h.Report, "Runtime error 100 at LoadRecord/read.\r\n") << what;
      EXPECT_NE(access(Tables::ExportFileName, F_OK), 0) << what;
    }
  }
}

// Every length byte from 0 to 255 in all four texts of records 1 and 2, with
// characters of every value behind them. Record 1 is shown, every field is
// left once and the record stored; record 2 is stored right after its load;
// then the listing. A length above the field's maximum shows and lists the
// maximum; a field left unchanged is not stored, so only the names'
// upper-casing changes the record and every length byte stays as it was.
TEST_F(Shapes, EveryLengthByteInEveryText) {
  const int texts[] = {Name1At, Name2At, Des1At, Des2At};
  const int maxima[] = {15, 15, 78, 78};
  for (int length = 0; length <= 255; ++length) {
    Bytes file = With_Length_Byte(length, true);
    const std::string what = "length byte " + std::to_string(length);

    // What the screen shows.
    Use_File(file);
    Restart();
    Run_Until_Idle();
    const auto shown = [&](int t) {
      const int n = length > maxima[t] ? maxima[t] : length;
      return std::string(reinterpret_cast<const char*>(Rec(file, 1) + texts[t] + 1),
                         static_cast<size_t>(n));
    };
    EXPECT_EQ(Screen_Field(8, 5, 15), shown(0)) << what;
    EXPECT_EQ(Screen_Field(8, 6, 15), shown(1)) << what;
    EXPECT_EQ(Screen_Field(2, 11, 78), shown(2)) << what;
    EXPECT_EQ(Screen_Field(2, 12, 78), shown(3)) << what;

    // What is stored.
    Restart();
    unlink(Tables::ExportFileName);
    for (int i = 0; i < 9; ++i) Press(K::Tab);
    Press({K::F1, K::PgUp, K::F1, K::F4, K::F10});
    const Console::Headless::Halted h = Run();
    EXPECT_EQ(h.Code, 0) << what << ": " << h.Report;
    Bytes after = Data();
    ASSERT_EQ(after.size(), file.size()) << what;

    Bytes want = file;
    Upper_Names(Rec(want, 1));
    for (int t = 0; t < 4; ++t)
      EXPECT_EQ(Rec(after, 1)[texts[t]], length) << what << ", text " << t;
    EXPECT_TRUE(after == want) << what << ": bytes changed that were not stored";
    // The sample's listing with the four texts of records 2 and 1 as stored,
    // each cut to its maximum (from the last line up, so that no text put in
    // is searched through).
    std::string listing = Sample_Listing();
    const char* const labels[] = {"Name1 : ", "Name2 : ", "Des1  : ", "Des2  : "};
    for (int r : {2, 1})
      for (int t = 3; t >= 0; --t) {
        const uint8_t* text = Rec(after, r) + texts[t];
        const int n = text[0] > maxima[t] ? maxima[t] : text[0];
        listing = With_Listing_Line(
            listing, r, labels[t],
            std::string(reinterpret_cast<const char*>(text + 1), static_cast<size_t>(n)));
      }
    EXPECT_EQ(To_String(Read_File(Tables::ExportFileName)), listing) << what;
  }
}

}  // namespace
}  // namespace AppTest
