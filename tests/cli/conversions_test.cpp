// Spreadsheet conversions: what real round trips through a spreadsheet made of
// number-like texts is recognised with its cause, ordinary edits never are,
// and the import refuses a conversion unless it is told to store it.
#include "tables/conversions.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <sstream>

#include "app_fixture.h"
#include "tables/table.h"

namespace AppTest {
namespace {

using Tables::Conversion;
using Tables::Spreadsheet_Conversion;

// tests/fixtures/conversions/roundtrips.tsv: a text sent through a
// spreadsheet or a script, then what came back in each run of its part of
// the file (made by make.sh beside it). Each part starts with a line that
// names its runs.
struct Round_Trip {
  std::string sent;
  std::vector<std::string> back;
  const std::vector<std::string>* runs;  // the names of the runs of its part
};

std::vector<Round_Trip> Round_Trips(std::list<std::vector<std::string>>& parts) {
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
      parts.emplace_back(cells.begin() + 1, cells.end());
      continue;
    }
    if (parts.empty()) break;  // no part's names: the fixture is broken
    trips.push_back({cells[0], {cells.begin() + 1, cells.end()}, &parts.back()});
  }
  return trips;
}

TEST(Conversions, EveryRewritingOfARealRoundTripIsOne) {
  std::list<std::vector<std::string>> parts;
  const std::vector<Round_Trip> trips = Round_Trips(parts);
  ASSERT_FALSE(trips.empty()) << "the fixture holds no round trip";
  // Each tool that the fixture holds rewrote something.
  std::map<std::string, int> rewritten;
  for (const Round_Trip& t : trips) {
    const std::vector<std::string>& runs = *t.runs;
    ASSERT_EQ(t.back.size(), runs.size()) << t.sent;
    for (size_t r = 0; r < runs.size(); ++r) {
      const std::string tool = runs[r].substr(0, runs[r].find(' '));
      rewritten[tool] += 0;
      if (t.back[r] == t.sent) {
        EXPECT_EQ(Spreadsheet_Conversion(t.sent, t.back[r]), Conversion::None);
        continue;
      }
      ++rewritten[tool];
      EXPECT_NE(Spreadsheet_Conversion(t.sent, t.back[r]), Conversion::None)
          << "\"" << t.sent << "\" came back as \"" << t.back[r] << "\" (" << runs[r] << ")";
    }
  }
  for (const char* tool : {"LibreOffice", "pandas", "csvkit"})
    EXPECT_GT(rewritten[tool], 0) << "the fixture holds no text that " << tool << " rewrote";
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
      {"1 000", "1000", Conversion::Thousands},  // a Swedish or French spreadsheet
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
      // Dates: day and month in either order, the month as a number or a
      // name, with a year or a time or without.
      {"1/2", "2027-01-02", Conversion::Date},
      {"1/2", "2027/02/01", Conversion::Date},
      {"1/2", "02.01.2027", Conversion::Date},
      {"1/2", "2-Jan", Conversion::Date},
      {"1/2", "02-JAN", Conversion::Date},
      {"1/2", "Jan 2", Conversion::Date},
      {"1/2", "January 2, 2027", Conversion::Date},
      {"1/2", "2 Jan 2027", Conversion::Date},
      {"1/2", "2-Jan-27", Conversion::Date},
      {"1/2", "1/2/2027 0:00", Conversion::Date},
      {"1/2", "2027-01-02 00:00:00", Conversion::Date},
      {"1/2", "01/02/27 12:00 AM", Conversion::Date},
      {"1/2", "2/1", Conversion::Date},
      {"1-2", "01-02", Conversion::Date},
      {"1.2.", "2027-02-01", Conversion::Date},
      {"13/5", "2027-05-13", Conversion::Date},
      {"JAN-5", "2026-01-05", Conversion::Date},
      {"JAN-5", "5-Jan", Conversion::Date},
      {"JAN-5", "01.01.05", Conversion::Date},  // read as January 2005
      {"5-JAN", "01/05/27", Conversion::Date},
      {"2-Jan-27", "01/02/2027", Conversion::Date},
      // What pandas and csvkit read as a missing value comes back empty.
      {"NA", "", Conversion::MissingValue},
      {"N/A", "", Conversion::MissingValue},
      {"null", "", Conversion::MissingValue},
      {"None", "", Conversion::MissingValue},
      {"#N/A", "", Conversion::PandasMissing},
      {"NaN", "", Conversion::PandasMissing},
      {"-1.#IND", "", Conversion::PandasMissing},
      {"<NA>", "", Conversion::PandasMissing},
      {"none", "", Conversion::CsvkitMissing},
      {"Null", "", Conversion::CsvkitMissing},
      {".", "", Conversion::CsvkitMissing},
      {" na ", "", Conversion::CsvkitMissing},
      // Blanks trimmed at either end.
      {"  leading and trailing  ", "leading and trailing", Conversion::Trimmed},
      {"  12  ", "12", Conversion::Trimmed},
      {" a", "a", Conversion::Trimmed},
      {"  a  ", "a  ", Conversion::Trimmed},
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
      {"1-2", "1-3"},     {"TRUE", "YES"}, {"true", "True"}, {"0x10", "16"},     {"E5", "5"},
      {"1 000", "1001"},  {"$5", "$6"},    {"50%", "0.6"},   {"sword", "SWORD"},
      // Look-alikes of the dates, the missing values and the blanks.
      {"1/2", ""},        {"1/2", "2027-01-03"},   {"1/2", "Feb 3"},  {"1/2", "2027/03/01"},
      {"JAN-5", "JAN-6"}, {"JAN-5", "2026-01-06"}, {"NA", "NB"},      {"NA", "na"},
      {"N/A", "x"},       {"DAGGER", ""},          {"  a  ", "  b  "}, {"  a  ", "b"},
      {"a", " a "},       {"ab", "a"},             {"May", "5"},
      // Next to the limits of the readings.
      {"1.0001", "1"},    {"1234,567", "1234567"}, {"1,23", "123"},   {"13/5", "2013/5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Spreadsheet_Conversion(c.old_text, c.new_text), Conversion::None)
        << "\"" << c.old_text << "\" -> \"" << c.new_text << "\"";
}

using ConversionGuard = Scenario;

// Writes a record's text as its length byte and characters, in memory only; Use_File puts it on
// disk. Bytes behind a shorter text keep their old values. The length is not checked, so the text
// must fit its field: 15 characters for a name, 78 for a description.
void Set_Text(Bytes& file, int record, int offset, const std::string& text) {
  uint8_t* t = Rec(file, record) + offset;
  t[0] = static_cast<uint8_t>(text.size());
  std::memcpy(t + 1, text.data(), text.size());
}

// Records 4 and 5 hold texts that spreadsheets and scripts rewrite; a table
// that comes back converted is refused in every format and nothing is
// written, unless the conversions are accepted; an ordinary edit beside them
// goes through either way. Each report names its cause and the remedy that
// fits it.
TEST_F(ConversionGuard, TheImportRefusesConversionsUnlessTheyAreAccepted) {
  Bytes file = original;
  Set_Text(file, 4, 16, "+2");                        // Name2
  Set_Text(file, 4, 37, "12.50 each");                // Des1: no number, edited freely
  Set_Text(file, 4, 116, "  ");                       // Des2
  Set_Text(file, 5, 0, "NA");                         // Name1
  Set_Text(file, 5, 16, "1/2");                       // Name2
  Set_Text(file, 5, 37, "  leading and trailing  ");  // Des1
  Set_Text(file, 5, 116, "50%");                      // Des2
  Use_File(file);
  ASSERT_NE(Price_Of(file, 4), 5);
  ASSERT_NE(Price_Of(file, 5), 5);
  const std::string spreadsheet =
      "; import the text columns as text, or use the workbook (--accept-conversions stores it)\n";
  const std::string missing =
      ": was \"NA\": pandas and csvkit read this as a missing value and write it back empty "
      "(null in JSON); read the table with keep_default_na=False (pandas) or give csvkit "
      "--blanks (csvjson --blanks) (--accept-conversions stores it)\n";
  const struct {
    const char* what;
    std::string table;
    std::string errors;
    int rec;            // the record whose Price the table sets to 5
    int accepted_code;  // with --accept-conversions
  } cases[] = {
      {"CSV", "Rec,Name2,Price\r\n4,2,5\r\n",
       "t:2: Name2: \"2\": was \"+2\": a spreadsheet drops a leading +" + spreadsheet, 4, 0},
      {"JSON Lines", "{\"Rec\":4,\"Des2\":\"\",\"Price\":5}\n",
       "t:1: Des2: \"\": was \"  \": a text of blanks only comes back empty from a "
       "spreadsheet that trims spaces, and from csvkit, which reads it as a missing value; "
       "import the text columns as text without trimming spaces, or give csvkit --blanks "
       "(--accept-conversions stores it)\n",
       4, 0},
      {"a missing value emptied by pandas", "Rec,Name1,Price\r\n5,,5\r\n",
       "t:2: Name1: \"\"" + missing, 5, 0},
      {"a missing value as csvjson's null", "{\"Rec\":5,\"Name1\":null,\"Price\":5}\n",
       "t:1: Name1: \"\"" + missing, 5, 0},
      {"blanks trimmed", "Rec,Des1,Price\r\n5,leading and trailing,5\r\n",
       "t:2: Des1: \"leading and trailing\": was \"  leading and trailing  \": the blanks at "
       "the ends of the text are gone, as a spreadsheet that trims spaces and csvkit's number "
       "and date columns drop them; import the text columns as text without trimming spaces, "
       "or give csvkit -I (--accept-conversions stores it)\n",
       5, 0},
      // A conversion is told as such, even where the new text is longer
      // than its field; stored, it is too long, so the option that stores
      // conversions is not offered. Nor for a character the form never
      // takes, the no-break space of a German spreadsheet's "50,00 %".
      {"a date longer than its field", "Rec,Name2,Price\r\n5,2027-01-02 00:00:00,5\r\n",
       "t:2: Name2: \"2027-01-02 00:00:00\": was \"1/2\": a spreadsheet takes this for a date or "
       "a time; import the text columns as text, or use the workbook\n",
       5, 65},
      {"a percentage with a no-break space", "Rec,Des2,Price\r\n5,\"50,00\xC2\xA0%\",5\r\n",
       "t:2: Des2: \"50,00\xC2\xA0%\": was \"50%\": a spreadsheet takes this for a percentage; "
       "import the text columns as text, or use the workbook\n",
       5, 65},
      // A text longer than the guard reads is told by its length alone.
      {"a text of 301 characters", "Rec,Name2,Price\r\n4," + std::string(300, '0') + "2,5\r\n",
       "t:2: Name2: \"" + std::string(40, '0') + "...\": 301 characters, the field holds 15\n",
       4, 65},
  };
  for (const auto& c : cases) {
    Write_File("t", Bytes(c.table.begin(), c.table.end()));
    const Outcome refused = Run_Program({"--import=t"});
    EXPECT_EQ(refused.code, 65) << c.what;
    EXPECT_EQ(refused.err.substr(0, c.errors.size()), c.errors) << c.what;
    EXPECT_EQ(Data(), file) << c.what;
    const Outcome accepted = Run_Program({"--import=t", "--accept-conversions"});
    EXPECT_EQ(accepted.code, c.accepted_code) << c.what << ": " << accepted.err;
    EXPECT_EQ(Price_Of(Data(), c.rec), c.accepted_code == 0 ? 5 : Price_Of(file, c.rec))
        << c.what;
    Use_File(file);
  }
  // An edit of a text that merely holds a number is no conversion.
  const std::string edit = "Rec,Des1\r\n4,12.5 each\r\n";
  Write_File("t", Bytes(edit.begin(), edit.end()));
  EXPECT_EQ(Run_Program({"--import=t"}).code, 0);
}

// A name the form upper-cases into the text it already holds is no change,
// and no conversion either: the table that stored it imports again.
TEST_F(ConversionGuard, ANameThatUpperCasesToTheStoredOneIsNoChange) {
  const struct {
    const char* stored;  // record 9's Name2, as an import of `value` stored it
    const char* value;
  } cases[] = {{"00E9", "00e9"}, {"1E5", "1e5"}, {"JAN-5", "jan-5"}, {"2-JAN", "2-Jan"}};
  for (const auto& c : cases) {
    Bytes file = original;
    Set_Text(file, 9, 16, c.stored);
    Use_File(file);
    const std::string table = std::string("Rec,Name2\r\n9,") + c.value + "\r\n";
    Write_File("t", Bytes(table.begin(), table.end()));
    const Outcome r = Run_Program({"--import=t"});
    EXPECT_EQ(r.code, 0) << c.value << ": " << r.err;
    EXPECT_EQ(Data(), file) << c.value;
  }
  // Imported twice, the second import finds nothing to change.
  Use_File(original);
  const std::string table = "Rec,Name2\r\n9,00e9\r\n";
  Write_File("t", Bytes(table.begin(), table.end()));
  ASSERT_EQ(Run_Program({"--import=t"}).code, 0);
  const Bytes once = Data();
  const Outcome again = Run_Program({"--import=t"});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(Data(), once);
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
  std::list<std::vector<std::string>> parts;
  std::string german;  // what German LibreOffice made of "50%"
  for (const Round_Trip& t : Round_Trips(parts))
    for (size_t r = 0; t.sent == "50%" && r < t.runs->size(); ++r)
      if ((*t.runs)[r] == "LibreOffice de_DE special numbers") german = t.back[r];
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

// A command line of real tools, run by the shell in the test's folder: its
// exit code (127 when a tool is missing, which fails the test).
int Shell(const std::string& command) {
  std::fflush(nullptr);
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// JSON as csvkit and sqlite3 write it from the CSV export: csvjson writes
// null for an empty text, csvjson -I and sqlite3 every number as a string.
// Read back, it changes nothing, and an edit made in sqlite is taken; where
// a stored text is a word csvkit reads as a missing value, its null is
// refused with the remedy, and --blanks keeps the word.
TEST_F(ConversionGuard, JsonAsCsvkitAndSqliteWriteItIsReadAsTheCsvIs) {
  const std::string sqlite =
      "/usr/bin/sqlite3 :memory: '.import --csv t.csv t' '.mode json' ";
  const struct {
    const char* tool;
    std::string command;  // writes t.json from t.csv
    bool nulls;           // writes null for csvkit's missing values
  } tools[] = {
      {"csvjson --stream", "/usr/bin/csvjson --stream t.csv", true},
      {"csvjson -I", "/usr/bin/csvjson -I t.csv", true},
      {"csvjson --stream --blanks", "/usr/bin/csvjson --stream --blanks t.csv", false},
      {"csvjson -I --blanks", "/usr/bin/csvjson -I --blanks t.csv", false},
      {"sqlite3 .mode json", sqlite + "'select * from t'", false},
  };
  Bytes words = original;
  Set_Text(words, 7, 16, "NA");     // Name2
  Set_Text(words, 8, 37, "none");   // Des1
  Set_Text(words, 9, 116, ".");     // Des2
  const std::string both =
      "pandas and csvkit read this as a missing value and write it back empty (null in JSON); "
      "read the table with keep_default_na=False (pandas) or give csvkit --blanks (csvjson "
      "--blanks) (--accept-conversions stores it)\n";
  const std::string csvkit =
      "csvkit reads this as a missing value and writes it back empty (null in JSON); give "
      "csvkit --blanks (csvjson --blanks) (--accept-conversions stores it)\n";
  for (const auto& t : tools) {
    for (const Bytes& file : {original, words}) {
      Use_File(file);
      ASSERT_EQ(Run_Program({"--export", "--format=csv", "--output=t.csv"}).code, 0);
      ASSERT_EQ(Shell(t.command + " > t.json"), 0) << t.tool;
      const Outcome r = Run_Program({"--import=t.json"});
      EXPECT_EQ(Data(), file) << t.tool;
      if (file == words && t.nulls) {
        // csvjson -I writes one line; --stream one line a record.
        const bool one_line = t.command.find("-I") != std::string::npos;
        auto at = [&](int rec) { return "t.json:" + std::to_string(one_line ? 1 : rec) + ": "; };
        EXPECT_EQ(r.code, 65) << t.tool;
        EXPECT_EQ(r.err, at(7) + "Name2: \"\": was \"NA\": " + both + at(8) +
                             "Des1: \"\": was \"none\": " + csvkit + at(9) +
                             "Des2: \"\": was \".\": " + csvkit +
                             "quilvermarch: \"t.json\": 3 errors; \"dalvex.dat\" was not changed\n")
            << t.tool;
        continue;
      }
      EXPECT_EQ(r.code, 0) << t.tool << ": " << r.err;
      EXPECT_EQ(r.err,
                "quilvermarch: \"dalvex.dat\": no record changed; the table held all 200 records\n")
          << t.tool;
    }
  }
  // A Price set in sqlite comes back as the string "3200".
  Use_File(original);
  ASSERT_NE(Price_Of(original, 3), 3200);
  ASSERT_EQ(Run_Program({"--export", "--format=csv", "--output=t.csv"}).code, 0);
  ASSERT_EQ(Shell(sqlite + "\"update t set Price = '3200' where Rec = '3'\" 'select * from t'" +
                  " > t.json"),
            0);
  const Outcome edited = Run_Program({"--import=t.json"});
  EXPECT_EQ(edited.code, 0) << edited.err;
  EXPECT_EQ(edited.err,
            "quilvermarch: \"dalvex.dat\": 1 record changed: 3; the table held all 200 records\n");
  Bytes want = original;
  Rec(want, 3)[32] = 3200 & 0xFF;
  Rec(want, 3)[33] = 3200 >> 8;
  EXPECT_EQ(Data(), want);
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
    return "\"" + Tables::Table_Utf8(std::string(reinterpret_cast<const char*>(t + 1), t[0])) +
           "\"";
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
      {{"--export", "--accept-conversions"}, "--accept-conversions goes with --import or --merge"},
      {{"--export", "--format=csv", "--quote=texts"}, ""},
      {{"--export", "--format=jsonl", "--quote=texts"},
       "--quote=texts goes with --export --format=csv"},
      {{"--import=t", "--quote=texts"}, "--quote=texts goes with --export --format=csv"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = {"quilvermarch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Cli::Options o = Cli::Parse_Options(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(o.UsageError, c.usage_error) << c.args.back();
  }
}

}  // namespace
}  // namespace AppTest
