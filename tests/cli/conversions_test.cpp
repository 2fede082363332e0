// Spreadsheet conversions: what real round trips through a spreadsheet made of
// number-like texts is recognised with its cause, ordinary edits never are,
// and the import refuses a conversion unless it is told to store it.
#include "records/conversions.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app_fixture.h"
#include "records/table.h"

namespace AppTest {
namespace {

using App::Conversion;
using App::Spreadsheet_Conversion;

// tests/fixtures/conversions/roundtrips.tsv: a text sent through the
// spreadsheet, then what came back in each run (made by make.sh beside it).
struct Round_Trip {
  std::string sent;
  std::vector<std::string> back;
};

std::vector<Round_Trip> Round_Trips(std::vector<std::string>& runs) {
  const char* source = std::getenv("QV_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") +
                   "/tests/fixtures/conversions/roundtrips.tsv");
  std::vector<Round_Trip> trips;
  std::string line;
  auto split = [](const std::string& l) {
    std::vector<std::string> cells;
    std::stringstream s(l);
    std::string cell;
    while (std::getline(s, cell, '\t')) cells.push_back(cell);
    if (!l.empty() && l.back() == '\t') cells.push_back("");
    return cells;
  };
  while (std::getline(in, line)) {
    std::vector<std::string> cells = split(line);
    if (line.rfind("# ", 0) == 0) {
      runs.assign(cells.begin() + 1, cells.end());
      continue;
    }
    trips.push_back({cells[0], {cells.begin() + 1, cells.end()}});
  }
  return trips;
}

TEST(Conversions, EveryRewritingOfARealRoundTripIsOne) {
  std::vector<std::string> runs;
  const std::vector<Round_Trip> trips = Round_Trips(runs);
  ASSERT_EQ(runs.size(), 4u) << "the fixture's header";
  int rewritten = 0;
  for (const Round_Trip& t : trips) {
    ASSERT_EQ(t.back.size(), runs.size()) << t.sent;
    for (size_t r = 0; r < runs.size(); ++r) {
      if (t.back[r] == t.sent) {
        EXPECT_EQ(Spreadsheet_Conversion(t.sent, t.back[r]), Conversion::None);
        continue;
      }
      ++rewritten;
      EXPECT_NE(Spreadsheet_Conversion(t.sent, t.back[r]), Conversion::None)
          << "\"" << t.sent << "\" came back as \"" << t.back[r] << "\" (" << runs[r] << ")";
    }
  }
  EXPECT_GT(rewritten, 0) << "the fixture holds no rewritten text";
}

TEST(Conversions, EachIsNamedByItsCause) {
  const struct {
    const char* old_text;
    const char* new_text;
    Conversion cause;
  } cases[] = {
      {"+2", "2", Conversion::LostPlus},
      {"+1.5", "1.5", Conversion::LostPlus},
      {"007", "7", Conversion::LeadingZeros},
      {"-007", "-7", Conversion::LeadingZeros},
      {"1E5", "100000", Conversion::Exponent},
      {"1E5", "1,00E+05", Conversion::Exponent},
      {"2E-3", "0,002", Conversion::Exponent},
      {"99999999999999999999", "1E+020", Conversion::Exponent},
      {"1e400", "1.79769313486232E+308", Conversion::Exponent},
      {"12.50", "12.5", Conversion::Decimals},
      {".5", "0.5", Conversion::Decimals},
      {"12,50", "12,5", Conversion::Decimals},
      {"2.000", "2", Conversion::Decimals},
      {"1,234", "1234", Conversion::Thousands},
      {"2.000", "2000", Conversion::Thousands},
      {"1.234,5", "1234,5", Conversion::Thousands},
      {"(5)", "-5", Conversion::Sign},
      {"5-", "-5", Conversion::Sign},
      {"-0", "0", Conversion::Sign},
      {"1/2", "01/02/26", Conversion::Date},
      {"12.3.2024", "12.03.24", Conversion::Date},
      {"1.2.", "01.02.26", Conversion::Date},
      {"12:30", "12:30:00 PM", Conversion::Date},
      {"50%", "50.00%", Conversion::Percent},
      {"50%", "0.5", Conversion::Percent},
      {"$1,200", "$1,200.00", Conversion::Currency},
      {"5 \xE2\x82\xAC", "5", Conversion::Currency},
      {"false", "FALSE", Conversion::Truth},
      {"  ", "", Conversion::BlankEmptied},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Spreadsheet_Conversion(c.old_text, c.new_text), c.cause)
        << "\"" << c.old_text << "\" -> \"" << c.new_text << "\"";
}

TEST(Conversions, OrdinaryEditsAreNone) {
  const struct {
    const char* old_text;
    const char* new_text;
  } cases[] = {
      {"DAGGER", "DIRK"}, {"12", "15"},    {"7", "007"},     {"+2", "+3"},       {"+2", "-2"},
      {"007", "008"},     {"12.5", "13"},  {"15", "15.0"},   {"-5", "5"},        {"", "5"},
      {"5", ""},          {"A", ""},       {"1/2", "3/4"},   {"1/2", "1/3"},     {"12:30", "13:30"},
      {"1-2", "01-02"},   {"TRUE", "YES"}, {"true", "True"}, {"0x10", "16"},     {"E5", "5"},
      {"1 000", "1000"},  {"$5", "$6"},    {"50%", "0.6"},   {"sword", "SWORD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Spreadsheet_Conversion(c.old_text, c.new_text), Conversion::None)
        << "\"" << c.old_text << "\" -> \"" << c.new_text << "\"";
}

using ConversionGuard = Scenario;

void Set_Text(Bytes& file, int record, int offset, const std::string& text) {
  uint8_t* t = Rec(file, record) + offset;
  t[0] = static_cast<uint8_t>(text.size());
  std::memcpy(t + 1, text.data(), text.size());
}

// Record 4 holds number-like texts; a table that comes back converted is
// refused in every format and nothing is written, unless the conversions are
// accepted; an ordinary edit beside them goes through either way.
TEST_F(ConversionGuard, TheImportRefusesConversionsUnlessTheyAreAccepted) {
  Bytes file = original;
  Set_Text(file, 4, 16, "+2");          // Name2
  Set_Text(file, 4, 37, "12.50 each");  // Des1: no number, edited freely
  Set_Text(file, 4, 116, "  ");         // Des2
  Use_File(file);
  const struct {
    const char* what;
    std::string table;
    std::string errors;
  } cases[] = {
      {"CSV", "Rec,Name2,Price\r\n4,2,5\r\n",
       "t:2: Name2: \"2\": was \"+2\": a spreadsheet drops a leading +; import the text columns "
       "as text, or use the workbook (--accept-conversions stores it)\n"},
      {"JSON Lines", "{\"Rec\":4,\"Des2\":\"\",\"Price\":5}\n",
       "t:1: Des2: \"\": was \"  \": a spreadsheet empties a text of blanks only; import the "
       "text columns as text, or use the workbook (--accept-conversions stores it)\n"},
  };
  for (const auto& c : cases) {
    Write_File("t", Bytes(c.table.begin(), c.table.end()));
    const Outcome refused = Run_Program({"--import=t"});
    EXPECT_EQ(refused.code, 65) << c.what;
    EXPECT_EQ(refused.err.substr(0, c.errors.size()), c.errors) << c.what;
    EXPECT_EQ(Data(), file) << c.what;
    const Outcome accepted = Run_Program({"--import=t", "--accept-conversions"});
    EXPECT_EQ(accepted.code, 0) << c.what << ": " << accepted.err;
    EXPECT_EQ(Price_Of(Data(), 4), 5) << c.what;
    Use_File(file);
  }
  // An edit of a text that merely holds a number is no conversion.
  const std::string edit = "Rec,Des1\r\n4,12.5 each\r\n";
  Write_File("t", Bytes(edit.begin(), edit.end()));
  EXPECT_EQ(Run_Program({"--import=t"}).code, 0);
}

// A JSON true or false in a text column is a truth value, as a workbook's
// TRUE or FALSE cell is (csvjson writes one for a column of such words): no
// change over the stored TRUE or FALSE in any case of letters, its bytes
// kept; over another text a conversion, which --accept-conversions stores as
// TRUE or FALSE; in a number column no number.
TEST_F(ConversionGuard, AJsonTruthValueIsTheStoredTextOnlyWhereItShowsIt) {
  const struct {
    const char* stored;  // record 4's Des2
    const char* value;   // in the JSON
    const char* shown;   // what the report shows; nullptr: no change
  } cases[] = {
      {"TRUE", "true", nullptr}, {"true", "true", nullptr}, {"False", "false", nullptr},
      {"FALSE", "true", "TRUE"}, {"yes", "true", "TRUE"},   {"WAHR", "true", "TRUE"},
      {"", "false", "FALSE"},
  };
  for (const auto& c : cases) {
    Bytes file = original;
    Set_Text(file, 4, 116, c.stored);
    Use_File(file);
    const std::string table = std::string("{\"Rec\":4,\"Des2\":") + c.value + "}\n";
    Write_File("t", Bytes(table.begin(), table.end()));
    const Outcome plain = Run_Program({"--import=t"});
    if (!c.shown) {
      EXPECT_EQ(plain.code, 0) << c.stored << ": " << plain.err;
      EXPECT_EQ(Data(), file) << c.stored;
      continue;
    }
    EXPECT_EQ(plain.code, 65) << c.stored;
    EXPECT_EQ(
        plain.err.substr(0, plain.err.find('\n') + 1),
        std::string("t:1: Des2: \"") + c.shown + "\": was \"" + c.stored +
            "\": a JSON true or false in a text column, which keeps only TRUE or FALSE of the "
            "text; write the text as a string (csvjson: --no-inference) "
            "(--accept-conversions stores it)\n");
    EXPECT_EQ(Data(), file) << c.stored;
    const Outcome accepted = Run_Program({"--import=t", "--accept-conversions"});
    EXPECT_EQ(accepted.code, 0) << c.stored << ": " << accepted.err;
    Set_Text(file, 4, 116, c.shown);
    EXPECT_EQ(Data(), file) << c.stored;
  }
  // As csvjson writes them (Debian csvkit): it makes true of yes and TRUE.
  for (const char* stored : {"TRUE", "yes"}) {
    Bytes file = original;
    Set_Text(file, 4, 116, stored);
    Use_File(file);
    const std::string csv = std::string("Rec,Des2\r\n4,") + stored + "\r\n";
    Write_File("c.csv", Bytes(csv.begin(), csv.end()));
    ASSERT_EQ(std::system("/usr/bin/csvjson --stream c.csv > t"), 0);
    ASSERT_NE(Read_File("t"), Bytes()) << "csvjson wrote nothing";
    const Outcome r = Run_Program({"--import=t"});
    EXPECT_EQ(r.code, std::string(stored) == "TRUE" ? 0 : 65) << stored << ": " << r.err;
    EXPECT_EQ(Data(), file) << stored;
  }
  const std::string number = "{\"Rec\":4,\"Price\":true}\n";
  Write_File("t", Bytes(number.begin(), number.end()));
  const Outcome refused = Run_Program({"--import=t", "--accept-conversions"});
  EXPECT_EQ(refused.code, 65);
  EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1),
            "t:1: Price: a number is expected\n");
}

// Accepted conversions store what the form takes: the no-break space that
// German LibreOffice writes into "50,00 %" is none of it, and the report says
// so, since accepting the conversion was the remedy the guard named.
TEST_F(ConversionGuard, ANoBreakSpaceIsNamedWithWhyNoOptionStoresIt) {
  std::vector<std::string> runs;
  std::string german;  // what German LibreOffice made of "50%"
  for (const Round_Trip& t : Round_Trips(runs))
    if (t.sent == "50%") german = t.back.back();
  ASSERT_EQ(german, "50,00\xC2\xA0%") << "the fixture's de_DE special numbers run";
  Bytes file = original;
  Set_Text(file, 4, 37, "50%");
  Use_File(file);
  const std::string table = "Rec,Des1\r\n4,\"" + german + "\"\r\n";
  Write_File("t", Bytes(table.begin(), table.end()));
  const Outcome refused = Run_Program({"--import=t", "--accept-conversions"});
  EXPECT_EQ(refused.code, 65);
  EXPECT_EQ(
      refused.err.substr(0, refused.err.find('\n') + 1),
      "t:2: Des1: \"" + german +
          "\": U+00A0 (byte 255) cannot be typed into the field: it is a no-break space, "
          "which a spreadsheet writes before \"%\" or a currency sign (\"50,00 %\"), and "
          "--accept-conversions stores only what the form takes; put a blank in its place, or "
          "import the column as text\n");
  EXPECT_EQ(Data(), file);
}

// --quote=texts puts every text in quotes and no number; the table still
// comes back as no change.
TEST_F(ConversionGuard, QuotedTextsAreReadBackUnchanged) {
  const Outcome out = Run_Program({"--export", "--format=csv", "--quote=texts", "--output=-"});
  ASSERT_EQ(out.code, 0) << out.err;
  std::istringstream rows(out.out);
  std::string header, row;
  std::getline(rows, header);
  EXPECT_EQ(header, "Rec,Name1,Name2,Price,Prob,Extra,Des1,Des2\r");
  std::getline(rows, row);
  auto text = [&](int offset) {
    const uint8_t* t = Rec(original, 1) + offset;
    return "\"" + App::Table_Utf8(std::string(reinterpret_cast<const char*>(t + 1), t[0])) + "\"";
  };
  const std::string numbers =
      std::to_string(Price_Of(original, 1)) + "," +
      std::to_string(static_cast<int16_t>(Rec(original, 1)[34] | Rec(original, 1)[35] << 8)) + "," +
      std::to_string(Rec(original, 1)[36]);
  EXPECT_EQ(row, "1," + text(0) + "," + text(16) + "," + numbers + "," + text(37) + "," +
                     text(116) + "\r");
  Write_File("t.csv", Bytes(out.out.begin(), out.out.end()));
  const Outcome back = Run_Program({"--import=t.csv"});
  EXPECT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(Data(), original);
}

TEST(ConversionOptions, GoOnlyWithTheirModes) {
  const struct {
    std::vector<const char*> args;
    const char* usage_error;
  } cases[] = {
      {{"--import=t", "--accept-conversions"}, ""},
      {{"--export", "--accept-conversions"}, "--accept-conversions goes with --import"},
      {{"--export", "--format=csv", "--quote=texts"}, ""},
      {{"--export", "--format=jsonl", "--quote=texts"},
       "--quote=texts goes with --export --format=csv"},
      {{"--import=t", "--quote=texts"}, "--quote=texts goes with --export --format=csv"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"quilvermarch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const App::Options o = App::Parse_Options(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(o.usage_error, c.usage_error) << c.args.back();
  }
}

}  // namespace
}  // namespace AppTest
