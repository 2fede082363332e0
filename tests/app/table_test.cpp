// The records as a table: the characters of the texts, CSV reading and
// writing, export and import round trips on files of every shape, the import's
// refusals, the change set, the lock and the dry run.
#include "app/table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "app/output.h"
#include "app_fixture.h"

namespace AppTest {
namespace {

using App::Record_Set;
using App::Table_Format;
using Table = Scenario;

// The program in a child process, as a script runs it; `input` is its
// standard input.
Outcome Run_Batch(const std::vector<std::string>& args, const std::string& input = "") {
  // The input goes through a file, so the child gets a regular file as its standard input. With no
  // input the file is empty, and a child that reads it meets the end at once instead of waiting on
  // the test runner's own input.
  Write_File("child.in", Bytes(input.begin(), input.end()));
  const Outcome r = Run_Program(args, [] {
    const int in = ::open("child.in", O_RDONLY);
    dup2(in, 0);
    // If descriptor 0 was free, open returns 0 and the file already is the standard input, so
    // closing it would undo the set-up. A failed open gives -1, which is not closed either.
    if (in > 0) ::close(in);
  });
  unlink("child.in");
  return r;
}

// Record n starts at byte n * 195, so the file must hold at least 201 * 195 = 39195 bytes; a
// shorter one would be read past its end. Slot 0 belongs to no record and stays zero, which lets
// whole sets be compared byte by byte.
Record_Set Records_Of(const Bytes& file) {
  Record_Set s{};
  for (int n = 1; n <= 200; ++n) std::memcpy(&s[n], file.data() + n * 195, 195);
  return s;
}

// A text is a length byte with its characters behind it, and bytes after the new text keep their
// old values. Within a record Name1 starts at 0, Name2 at 16, Price at 32, Prob at 34, Extra at
// 36, Des1 at 37 and Des2 at 116, so a name holds 15 characters and a description 78. Nothing here
// checks that limit: a longer text would run into the next field.
void Put_Text(uint8_t* text, const std::string& s) {
  text[0] = static_cast<uint8_t>(s.size());
  std::memcpy(text + 1, s.data(), s.size());
}

// The UTF-8 of one character below U+10000, written out here by hand.
std::string Utf8(uint32_t c) {
  // Does not use the program's own encoder, so an error there cannot cancel itself out in the
  // expected values.
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes carry 5 + 6 bits: U+00E9 gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes carry 4 + 6 + 6 bits: U+20AC gives 0xE0 | 2 = E2, then 0x80 | 2 = 82, then 0x80
    // | 0x2C = AC.
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// --- Characters -----------------------------------------------------------------

TEST(TableCharacters, EveryByteHasACharacterOfItsOwnAndComesBack) {
  std::set<uint32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const uint32_t c = App::Table_Character(static_cast<uint8_t>(b));
    // The insertion fails if an earlier byte gave the same character. Two bytes sharing one could
    // not be told apart on import, and a round trip would change the file.
    EXPECT_TRUE(seen.insert(c).second) << "byte " << b << " shares U+" << std::hex << c;
    // Never a control character, so no byte is written as one.
    EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "byte " << b;
    uint8_t back = 0;
    ASSERT_TRUE(App::Table_Byte(c, back)) << "byte " << b;
    EXPECT_EQ(back, b);
  }
  // Every byte value in one text, through UTF-8 and back.
  std::string all;
  // Appending char by char keeps byte 0 in the string; built from a C string, the text would end
  // there.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = App::Table_Utf8(all);
  ASSERT_TRUE(App::Is_Utf8(utf8));
  std::string back;
  for (uint32_t c : App::Utf8_Characters(utf8)) {
    uint8_t b = 0;
    ASSERT_TRUE(App::Table_Byte(c, b));
    back += static_cast<char>(b);
  }
  EXPECT_EQ(back, all);
}

TEST(TableCharacters, TheScreensCharactersAndTheBytesWithoutAVisibleForm) {
  const struct {
    uint8_t byte;
    uint32_t character;
  } cases[] = {
      {'A', 'A'},     {' ', ' '},     {0x82, 0x00E9},  // é
      {0xAB, 0x00BD},                                  // ½
      {0xB0, 0x2591},                                  // ░
      {0x00, 0x2400},                                  // the symbol for null, not a blank
      {0x01, 0x263A}, {0x0A, 0x25D9}, {0x0D, 0x266A},
      {0x1A, 0x2192}, {0x7F, 0x2302}, {0xFF, 0x00A0},
  };
  // The braces turn the byte into an int, so a failure prints its number and not a raw character.
  for (const auto& c : cases) EXPECT_EQ(App::Table_Character(c.byte), c.character) << int{c.byte};
  uint8_t b = 0;
  // A code point is not taken for the byte of the same value: byte 0x0A is written as U+25D9, so a
  // real U+000A has no byte and is refused. The last two lie outside the character set altogether.
  for (uint32_t none : {0x00u, 0x09u, 0x0Au, 0x7Fu, 0x85u, 0x20ACu, 0x1F600u})
    EXPECT_FALSE(App::Table_Byte(none, b)) << std::hex << none;
}

TEST(TableCharacters, WellFormedUtf8Only) {
  // The refusals cover a lead byte with nothing behind it, a continuation byte without a lead, and
  // forms longer than needed, such as E0 80 AF for U+002F. F4 90 80 80 would be U+110000, one past
  // the last code point, U+10FFFF.
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xE2\x96\x91", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xE9", false},  // Latin-1 é
      {"\xC3", false},
      {"\xC0\x80", false},  // overlong NUL
      {"\xE0\x80\xAF", false},
      {"\xED\xA0\x80", false},  // a surrogate
      {"\xF4\x90\x80\x80", false},
      {"\xFF", false},
      {"a\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(App::Is_Utf8(c.text), c.ok) << c.text;
}

// --- CSV ------------------------------------------------------------------------

TEST(TableCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  // A comma, a quote, a CR or an LF brings quotes. A semicolon does not, although the reader can
  // take it as a separator: the header decides which separator counts, and the exported header
  // uses commas.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"DAGGER", "DAGGER"},
      {"a b", "a b"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"a\rb", "\"a\rb\""},
      {"a\nb", "\"a\nb\""},
      {"a;b", "a;b"},
      {" lead", " lead"},
  };
  for (const auto& c : cases) EXPECT_EQ(App::Csv_Field(c.in), c.out) << c.in;
}

TEST(TableCsv, ReadingCases) {
  using Rows = std::vector<std::vector<std::string>>;
  const struct {
    const char* what;
    std::string text;
    Rows rows;
    std::vector<int> lines;
  } cases[] = {
      {"plain, CRLF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"LF, no last line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"empty fields", "a,,b\r\n,,\r\n", {{"a", "", "b"}, {"", "", ""}}, {1, 2}},
      {"quoted separator and quote",
       "\"a,b\",\"say \"\"hi\"\"\"\r\n",
       {{"a,b", "say \"hi\""}},
       {1}},
      {"quoted CRLF and LF",
       "\"x\r\ny\",\"p\nq\"\r\nnext,row\r\n",
       {{"x\r\ny", "p\nq"}, {"next", "row"}},
       {1, 4}},
      {"empty quoted field", "\"\",b\n", {{"", "b"}}, {1}},
      {"semicolon", "a;b;c\n1;2,5;3\n", {{"a", "b", "c"}, {"1", "2,5", "3"}}, {1, 2}},
      {"tab", "a\tb\n1\t\"x\ty\"\n", {{"a", "b"}, {"1", "x\ty"}}, {1, 2}},
      {"separator chosen by the header", "a;b\n1,5;2\n", {{"a", "b"}, {"1,5", "2"}}, {1, 2}},
      {"empty trailing lines", "a,b\r\n1,2\r\n\r\n\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
      {"empty line between", "a\n\n1\n", {{"a"}, {"1"}}, {1, 3}},
      {"blanks kept", " a , b \n", {{" a ", " b "}}, {1}},
      {"a lone CR is data", "a\rb,c\n", {{"a\rb", "c"}}, {1}},
      {"nothing", "", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<App::Csv_Row> rows;
    std::vector<App::Table_Error> errors;
    EXPECT_TRUE(App::Read_Csv(c.text, rows, errors)) << c.what;
    EXPECT_TRUE(errors.empty()) << c.what << ": " << (errors.empty() ? "" : errors[0].message);
    Rows got;
    std::vector<int> lines;
    for (const auto& r : rows) {
      got.push_back(r.fields);
      lines.push_back(r.line);
    }
    EXPECT_EQ(got, c.rows) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

TEST(TableCsv, TextThatIsNotCsv) {
  const struct {
    std::string text;
    int line;
    const char* message;
  } cases[] = {
      {"a,b\n\"open,2\n3,4\n", 2, "a quoted field is not closed"},
      {"a,b\n\"x\"y,2\n", 2, "text after the closing quote of a field"},
      {"a,b\nx\"y,2\n", 2, "a quote inside a field that does not start with one"},
      {"a\n\"two\nlines\"z\n", 3, "text after the closing quote of a field"},
  };
  for (const auto& c : cases) {
    std::vector<App::Csv_Row> rows;
    std::vector<App::Table_Error> errors;
    EXPECT_FALSE(App::Read_Csv(c.text, rows, errors)) << c.text;
    // Has to stop the test on a mismatch, since the lines below read errors[0].
    ASSERT_EQ(errors.size(), 1u) << c.text;
    EXPECT_EQ(errors[0].line, c.line) << c.text;
    EXPECT_EQ(errors[0].message, c.message) << c.text;
  }
}

// --- The command line -------------------------------------------------------------

TEST(TableOptions, FormatsOutputsAndTheImport) {
  struct Case {
    std::vector<const char*> args;
    Table_Format format;
    const char* output;
    const char* changes_from;
    const char* import_file;
    bool dry_run;
    const char* data_file;
    const char* usage_error;
  };
  // Listing is also the format when none is given, so `--import=t.csv` shows it without having
  // asked for it. After "--" an argument that starts with a dash is a file name. The cases with a
  // usage error still expect the other options to be recorded as they were read.
  const Case cases[] = {
      {{"--export"}, Table_Format::Listing, "", "", "", false, "dalvex.dat", ""},
      {{"--export", "--format=csv", "--output=-"},
       Table_Format::Csv,
       "-",
       "",
       "",
       false,
       "dalvex.dat",
       ""},
      {{"--export", "--format=jsonl", "--changes-from=o.dat", "m.dat"},
       Table_Format::Jsonl,
       "",
       "o.dat",
       "",
       false,
       "m.dat",
       ""},
      {{"--import=t.csv", "--dry-run", "--", "-x.dat"},
       Table_Format::Listing,
       "",
       "",
       "t.csv",
       true,
       "-x.dat",
       ""},
      {{"--import=-", "--format=jsonl"}, Table_Format::Jsonl, "", "", "-", false, "dalvex.dat", ""},
      {{"--export", "--format=csv", "--output="},
       Table_Format::Csv,
       "",
       "",
       "",
       false,
       "dalvex.dat",
       "--output needs a file name"},
      {{"--import="},
       Table_Format::Listing,
       "",
       "",
       "",
       false,
       "dalvex.dat",
       "--import needs a file name"},
      {{"--export", "--changes-from=o.dat"},
       Table_Format::Listing,
       "",
       "o.dat",
       "",
       false,
       "dalvex.dat",
       "--changes-from goes with --format=csv or jsonl"},
      {{"--output=x.csv"},
       Table_Format::Listing,
       "x.csv",
       "",
       "",
       false,
       "dalvex.dat",
       "--output goes with --export"},
  };
  for (const Case& c : cases) {
    // The parser gets its arguments as main does, with the program's name in front; without it the
    // first option would be taken for the name.
    std::vector<const char*> argv = {"quilvermarch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const App::Options o = App::Parse_Options(static_cast<int>(argv.size()), argv.data());
    const std::string what = c.args[0];
    EXPECT_EQ(o.format, c.format) << what;
    EXPECT_EQ(o.output, c.output) << what;
    EXPECT_EQ(o.changes_from, c.changes_from) << what;
    EXPECT_EQ(o.import_file, c.import_file) << what;
    EXPECT_EQ(o.dry_run, c.dry_run) << what;
    EXPECT_EQ(o.data_file, c.data_file) << what;
    EXPECT_EQ(o.usage_error, c.usage_error) << what;
    // Wrong combinations and empty values go into usage_error; bad_option has to stay empty for
    // them.
    EXPECT_EQ(o.bad_option, "") << what;
  }
}

// --- Round trips ------------------------------------------------------------------

// Export then import, in memory, for both formats: nothing changes.
void Expect_Round_Trip(const Bytes& file, const std::string& what) {
  // The table is imported against the very records it was made from, so a field reported as
  // changed means that writing or reading altered it.
  const Record_Set records = Records_Of(file);
  for (Table_Format f : {Table_Format::Csv, Table_Format::Jsonl}) {
    const std::string table = App::Table_Text(f, records, nullptr);
    EXPECT_EQ(App::Detect_Format(table), f) << what;
    // One static plan serves each pass, so records, errors or counts left from an earlier import
    // would show up in the checks of the next.
    static App::Import_Plan plan;
    App::Plan_Import(table, f, records, plan);
    ASSERT_TRUE(plan.errors.empty()) << what << ": line " << plan.errors[0].line << " "
                                     << plan.errors[0].field << " " << plan.errors[0].message;
    EXPECT_EQ(plan.changed_count(), 0) << what;
    // Compares whole records, including the bytes behind each text's length. The table does not
    // show those, so the plan has to take them over from the old records; comparing field values
    // alone would not notice their loss.
    EXPECT_EQ(std::memcmp(plan.records.data(), records.data(), sizeof records), 0) << what;
  }
}

// The texts of records 1 and 2 with every length byte 0-255 and characters of
// every value behind them, as the shapes tests make them.
TEST_F(Table, RoundTripWithEveryLengthByteInEveryText) {
  for (int length = 0; length <= 255; ++length) {
    Bytes file = With_Length_Byte(length, false);
    // The lengths go up to 255, far past the 15 and 78 characters the fields hold, because a file
    // can contain such a length byte and an untouched record must survive it.
    for (int r : {1, 2}) Rec(file, r)[36] = static_cast<uint8_t>(length);  // every Extra too
    Expect_Round_Trip(file, "length byte " + std::to_string(length));
  }
}

// The program on files of every length: export then import changes no byte;
// a file too short for 200 records gives no table and takes no import.
TEST_F(Table, RoundTripThroughTheProgramOnEveryLengthOfTheFile) {
  // -32768 is refused when it is typed into an import as a new value, yet a file may already hold
  // it. Exported and imported unchanged it must pass, which shows that the range check does not
  // fall on values that stay as they are.
  Bytes extremes = SampleData::Build({});
  App::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(extremes, 20) + 32), -32768);
  App::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(extremes, 21) + 34), -32768);
  // Record 200 ends at 201 * 195 = 39195, so 39195 is the shortest file that works and 39194
  // misses by one byte. 39000 ends just before record 200. The last length adds three more records
  // and 7 stray bytes, which the import must leave alone.
  const long long lengths[] = {0, 194, 390, 39000, 39194, 39195, 39196, 39195 + 195 * 3 + 7};
  for (const long long length : lengths) {
    SampleData::Settings settings;
    settings.bytes = length;
    Use_File(length == 39195 ? extremes : SampleData::Build(settings));
    for (const char* format : {"csv", "jsonl"}) {
      const std::string what = "length " + std::to_string(length) + ", " + format;
      const std::string table = std::string("dalvex.") + format;
      // Removes the table of the previous length. If it stayed, a failed export would seem to have
      // left a file, and the import would read an old table.
      unlink(table.c_str());
      const Outcome e = Run_Batch({"--export", std::string("--format=") + format});
      // Runs even after a refused export. The table is then missing and the data file too short as
      // well; the exit code expected below shows that the missing import file is what gets
      // reported.
      const Outcome i = Run_Batch({"--import=" + table});
      if (length >= 39195) {
        EXPECT_EQ(e.code, 0) << what << ": " << e.err;
        EXPECT_EQ(e.err, "") << what;
        EXPECT_EQ(i.code, 0) << what << ": " << i.err;
        EXPECT_EQ(i.err, "quilvermarch: \"dalvex.dat\": no record changed\n") << what;
      } else {
        EXPECT_EQ(e.code, App::ShortReadError) << what;
        EXPECT_NE(e.err.find("lies beyond its end"), std::string::npos) << what << ": " << e.err;
        EXPECT_NE(access(table.c_str(), F_OK), 0) << what;
        EXPECT_EQ(i.code, App::ImportFileExitCode) << what;
      }
      EXPECT_EQ(Data(), original) << what;
    }
  }
}

TEST_F(Table, ExportedTextsNumbersAndQuoting) {
  Bytes file = original;
  Put_Text(Rec(file, 1), "\x82P\xAB\xB0");                      // éP½░
  // The length is passed because the text has a zero byte in the middle; as a plain C string it
  // would end after "a".
  Put_Text(Rec(file, 1) + 16, std::string("a\0b\x01\xFF", 5));  // a␀b☺ + no-break space
  Put_Text(Rec(file, 1) + 37, "say \"hi\", then go");
  App::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(file, 1) + 32), -32768);
  App::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(file, 1) + 34), 0);
  Rec(file, 1)[36] = 255;
  Put_Text(Rec(file, 1) + 116, "");
  Use_File(file);
  const Outcome csv = Run_Batch({"--export", "--format=csv", "--output=-"});
  EXPECT_EQ(csv.code, 0) << csv.err;
  const std::string name2 = "a" + Utf8(0x2400) + "b" + Utf8(0x263A) + Utf8(0xA0);
  // The line ends in a comma because Des2 is empty. Des1 is quoted since it has both a comma and
  // quotes in it, and its quotes are doubled.
  const std::string row1 = "1," + Utf8(0xE9) + "P" + Utf8(0xBD) + Utf8(0x2591) + "," + name2 +
                           ",-32768,0,255,\"say \"\"hi\"\", then go\",\r\n";
  const std::string header = "Rec,Name1,Name2,Price,Prob,Extra,Des1,Des2\r\n";
  EXPECT_EQ(csv.out.substr(0, header.size() + row1.size()), header + row1);
  // The header and 200 rows. Counting line feeds counts rows because no text can add one: byte
  // 0x0A is written as U+25D9.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 201);
  EXPECT_EQ(csv.out.substr(csv.out.size() - 2), "\r\n");
  // The export starts without a byte order mark, although the import accepts a file that has one.
  EXPECT_NE(csv.out.substr(0, 3), "\xEF\xBB\xBF");

  const Outcome jl = Run_Batch({"--export", "--format=jsonl", "--output=-"});
  EXPECT_EQ(jl.code, 0) << jl.err;
  const std::string line1 = jl.out.substr(0, jl.out.find('\n') + 1);
  EXPECT_EQ(line1, "{\"Rec\":1,\"Name1\":\"" + Utf8(0xE9) + "P" + Utf8(0xBD) + Utf8(0x2591) +
                       "\",\"Name2\":\"" + name2 +
                       "\",\"Price\":-32768,\"Prob\":0,\"Extra\":255,\"Des1\":\"say \\\"hi\\\", "
                       "then go\",\"Des2\":\"\"}\n");
  EXPECT_EQ(std::count(jl.out.begin(), jl.out.end(), '\n'), 200);
  // Every line is a JSON object with the keys in column order.
  size_t at = 0;
  for (int n = 1; n <= 200; ++n) {
    const size_t end = jl.out.find('\n', at);
    // ordered_json keeps the keys as they were read, while the plain json type sorts them and
    // would make the order check below meaningless. With exceptions turned off, a broken line
    // gives a discarded value, which the is_object check catches.
    const auto j = nlohmann::ordered_json::parse(jl.out.substr(at, end - at), nullptr, false);
    ASSERT_TRUE(j.is_object()) << n;
    EXPECT_EQ(j["Rec"], n);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"Rec", "Name1", "Name2", "Price", "Prob", "Extra",
                                              "Des1", "Des2"}));
    at = end + 1;
  }
  // The default names, written beside the data file's folder: the current one.
  EXPECT_EQ(Run_Batch({"--export", "--format=csv"}).code, 0);
  // The file under its default name must hold the same bytes as the export to standard output.
  EXPECT_EQ(To_String(Read_File("dalvex.csv")), csv.out);
  EXPECT_EQ(Run_Batch({"--export", "--format=jsonl"}).code, 0);
  EXPECT_EQ(To_String(Read_File("dalvex.jsonl")), jl.out);
  EXPECT_EQ(Data(), file);
}

// --- The import ------------------------------------------------------------------

// Each refused import: its exact report on standard error, exit 65, and the
// data file untouched. Record 1 is DAGGER, KNIFE, -298, 8, 65.
TEST_F(Table, ImportErrorsAreReportedAndNothingIsWritten) {
  const std::string summary1 = "quilvermarch: \"t\": 1 error; \"dalvex.dat\" was not changed\n";
  const struct {
    const char* what;
    std::string input;
    std::string report;  // the error lines before the summary
  } cases[] = {
      {"a name too long", "Rec,Name1\r\n1,ABCDEFGHIJKLMNOP\r\n",
       "t:2: Name1: 16 characters, the field holds 15\n"},
      {"a description too long", "Rec,Des1\n1," + std::string(79, 'x') + "\n",
       "t:2: Des1: 79 characters, the field holds 78\n"},
      {"a control character", "Rec,Name1\n1,A" + Utf8(0x263A) + "\n",
       "t:2: Name1: U+263A (byte 1) cannot be typed into the field\n"},
      {"byte 255 in a changed text", "Rec,Des2\n1,x" + Utf8(0xA0) + "\n",
       "t:2: Des2: U+00A0 (byte 255) cannot be typed into the field\n"},
      {"a line break in a text", "Rec,Des1\n1,\"two\nlines\"\n",
       "t:2: Des1: U+000A is a control character, which no text holds\n"},
      {"no code page 437 form", "Rec,Name2\n1," + Utf8(0x20AC) + "5\n",
       "t:2: Name2: U+20AC has no code page 437 form\n"},
      {"-32768 typed", "Rec,Price\n1,-32768\n",
       "t:2: Price: Error value must be in the range -32767 to 32767 - press any key & correct\n"},
      {"not a number", "Rec,Prob\n1,1.5\n",
       "t:2: Prob: Invalid number - press any key ... and make correction!\n"},
      {"a letter in a number", "Rec,Price\n1,12a\n",
       "t:2: Price: \"a\" cannot be typed into the field\n"},
      {"a letter beyond ASCII in a number", "Rec,Prob\n1,1" + Utf8(0xBD) + "\n",
       "t:2: Prob: U+00BD cannot be typed into the field\n"},
      {"a number too long", "Rec,Price\n1,0000001\n",
       "t:2: Price: 7 characters, the field holds 6\n"},
      {"Extra above 255", "Rec,Extra\n1,256\n",
       "t:2: Extra: Error value must be in the range 0 to 255 - press any key & correct\n"},
      {"record 0", "Rec,Price\n0,5\n",
       "t:2: Rec: Error value must be in the range 1 to 200 - press any key & correct\n"},
      {"record 201", "Rec\n201\n",
       "t:2: Rec: Error value must be in the range 1 to 200 - press any key & correct\n"},
      {"no record number", "Rec,Price\n,5\n",
       "t:2: Rec: Error value must be in the range 1 to 200 - press any key & correct\n"},
      {"a record twice", "Rec,Price\n7,1\n007,2\n", "t:3: Rec: record 7 is on line 2 already\n"},
      {"an unknown column", "Rec,Colour\n1,red\n", "t:1: Colour: unknown column\n"},
      {"no Rec column", "Name1,Price\nX,1\n", "t:1: Rec: missing column\n"},
      {"a column twice", "Rec,Price,Price\n1,1,2\n", "t:1: Price: is in the header twice\n"},
      {"a short row", "Rec,Price,Prob\n1,2\n", "t:2: 2 fields, the header has 3\n"},
      {"a trailing separator in the header", "Rec,Price,\n1,2,\n",
       "t:1: a column without a name\n"},
      {"Latin-1, not UTF-8", "Rec,Name1\n1,CAF\xC9\n", "t:2: not UTF-8\n"},
      {"an open quote", "Rec,Name1\n1,\"ABC\n", "t:2: a quoted field is not closed\n"},
      {"JSON: not an object", "[1,2]\n", "t:1: not a JSON object\n"},
      {"JSON: broken", "{\"Rec\":1,\n", "t:1: not a JSON object\n"},
      {"JSON: no Rec", "{\"Rec\":1}\n{\"Price\":1}\n", "t:2: Rec: missing\n"},
      {"JSON: an unknown key", "{\"Rec\":1,\"price\":1}\n", "t:1: price: unknown key\n"},
      {"JSON: a key twice", "{\"Rec\":1,\"Price\":1,\"Price\":2}\n",
       "t:1: Price: is in the object twice\n"},
      {"JSON: a number as text", "{\"Rec\":1,\"Price\":\"5\"}\n",
       "t:1: Price: a number is expected\n"},
      {"JSON: a text as number", "{\"Rec\":1,\"Name1\":5}\n", "t:1: Name1: a string is expected\n"},
      {"JSON: a fraction", "{\"Rec\":1.0}\n",
       "t:1: Rec: Invalid number - press any key ... and make correction!\n"},
      {"JSON: not UTF-8", "{\"Rec\":1,\"Name1\":\"\xE9\"}\n", "t:1: not UTF-8\n"},
      {"a control character in a name shown escaped", "{\"Rec\":1,\"\\u001b[2J\":1}\n",
       "t:1: \\x1b[2J: unknown key\n"},
  };
  for (const auto& c : cases) {
    Write_File("t", Bytes(c.input.begin(), c.input.end()));
    // No format is given and the name "t" has no extension, so the content alone tells CSV from
    // JSON. "[1,2]" is reported as JSON that is not an object, not as a CSV header.
    const Outcome r = Run_Batch({"--import=t"});
    EXPECT_EQ(r.code, App::DataErrorExitCode) << c.what;
    EXPECT_EQ(r.err, c.report + summary1) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(Data(), original) << c.what;
  }
  // Every error of the file, in line order; the good rows are not written either.
  Write_File("t", Bytes{});
  const std::string many =
      "Rec,Name1,Price\n2,GOOD,5\n3,,99999\n0,X,1\n4,B" + Utf8(0x20AC) + ",x\n5,short\n";
  Write_File("t", Bytes(many.begin(), many.end()));
  const Outcome r = Run_Batch({"--import=t"});
  EXPECT_EQ(r.code, App::DataErrorExitCode);
  EXPECT_EQ(r.err,
            "t:3: Price: Error value must be in the range -32767 to 32767 - press any key & "
            "correct\n"
            "t:4: Rec: Error value must be in the range 1 to 200 - press any key & correct\n"
            "t:5: Name1: U+20AC has no code page 437 form\n"
            "t:5: Price: \"x\" cannot be typed into the field\n"
            "t:6: 2 fields, the header has 3\n"
            "quilvermarch: \"t\": 5 errors; \"dalvex.dat\" was not changed\n");
  EXPECT_EQ(Data(), original);
}

TEST_F(Table, ImportFileAndDataFileFailures) {
  // A valid import that names record 1 and no field, so the failures expected of the cases using
  // it can come only from the data file or the options.
  Write_File("good.csv", Bytes{'R', 'e', 'c', '\n', '1', '\n'});
  Write_File("short.dat", Bytes(original.begin(), original.begin() + 39194));
  mkdir("folder", 0755);
  // Refused options end with the line pointing to --help, while file failures give just their
  // reason. `--format=listing` is refused with an import although Listing is also the format when
  // none is given, so the two must be told apart.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"--import=missing.csv"},
       App::ImportFileExitCode,
       "quilvermarch: cannot read the import file \"missing.csv\": No such file or directory\n"},
      {{"--import=folder"},
       App::ImportFileExitCode,
       "quilvermarch: cannot read the import file \"folder\": Is a directory\n"},
      {{"--import=good.csv", "missing.dat"},
       App::MissingFileExitCode,
       "quilvermarch: cannot open the data file \"missing.dat\": No such file or directory\n"},
      {{"--import=good.csv", "short.dat"},
       App::ShortReadError,
       "quilvermarch: \"short.dat\" holds 39194 bytes: record 200 lies beyond its end (200 "
       "records need 39195)\n"},
      {{"--import=good.csv", "--format=listing"},
       App::UsageExitCode,
       "quilvermarch: the listing cannot be imported; --format=csv or jsonl\nTry 'quilvermarch "
       "--help' for more information.\n"},
      {{"--dry-run"},
       App::UsageExitCode,
       "quilvermarch: --dry-run goes with --import\nTry 'quilvermarch --help' for more "
       "information.\n"},
      {{"--export", "--format=xml"},
       App::UsageExitCode,
       "quilvermarch: unknown format 'xml' (listing, csv, jsonl or xlsx)\nTry 'quilvermarch "
       "--help' "
       "for more information.\n"},
      {{"--export", "--output=x.txt"},
       App::UsageExitCode,
       "quilvermarch: the listing is always written to dalvex.txt; --output goes with csv or "
       "jsonl\nTry 'quilvermarch --help' for more information.\n"},
      {{"--changes-from=a.dat"},
       App::UsageExitCode,
       "quilvermarch: --changes-from goes with --export\nTry 'quilvermarch --help' for more "
       "information.\n"},
      {{"--import=good.csv", "--export"},
       App::UsageExitCode,
       "quilvermarch: --import and --export do not go together\nTry 'quilvermarch --help' for "
       "more information.\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Run_Batch(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
  EXPECT_EQ(Data(), original);
  EXPECT_EQ(Read_File("short.dat"), Bytes(original.begin(), original.begin() + 39194));
}

// A counting layer over the system calls: what the import writes, and when.
struct Write_Log {
  // `at` gets the offset set by the last lseek, and a write does not move it on. The offsets are
  // therefore right only when the code seeks before each write; two writes after one seek would be
  // logged at the same place.
  std::vector<off_t> at;
  std::vector<size_t> sizes;
  off_t position = 0;
  int syncs = 0;
  int fail_write = 0;  // > 0: this write fails with ENOSPC
} Log;

off_t Logged_Lseek(int fd, off_t offset, int whence) {
  const off_t r = ::lseek(fd, offset, whence);
  Log.position = r;
  return r;
}
ssize_t Logged_Write(int fd, const void* data, size_t size) {
  Log.at.push_back(Log.position);
  Log.sizes.push_back(size);
  // The attempt has been logged by now, so the first write is number 1 and a fail_write of 0 never
  // matches. A failing write still appears in the log but puts no byte into the file.
  if (static_cast<int>(Log.at.size()) == Log.fail_write) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, size);
}
int Logged_Sync(int fd) {
  ++Log.syncs;
  // Counts and then really syncs, so the import sees the system's own result.
  return ::fdatasync(fd);
}

App::Options Import_Options(const std::string& file, bool dry_run = false) {
  App::Options o;
  o.import_file = file;
  o.dry_run = dry_run;
  return o;
}

TEST_F(Table, OnlyChangedRecordsAreWrittenAsF1WritesThem) {
  // Record 3 gets a shorter name (its old bytes after the length stay) and a
  // name in lower case (upper-cased as leaving the field does); record 150
  // a new Extra; record 8's "Sword" and every other field come back as they
  // are and are not written.
  const std::string input =
      "\xEF\xBB\xBFRec;Extra;Name1;Name2;Price\r\n"
      "3;10;XY;\"m" +
      Utf8(0xE4) +
      "gic \"\"1\"\"\";1576\r\n"
      "8;" +
      std::to_string(Rec(original, 8)[36]) + ";Sword;" +
      App::Table_Utf8(
          std::string(reinterpret_cast<const char*>(Rec(original, 8) + 17), Rec(original, 8)[16])) +
      ";" + std::to_string(Price_Of(original, 8)) +
      "\r\n"
      "150;7;" +
      std::string(reinterpret_cast<const char*>(Rec(original, 150) + 1), Rec(original, 150)[0]) +
      ";" +
      std::string(reinterpret_cast<const char*>(Rec(original, 150) + 17), Rec(original, 150)[16]) +
      ";" + std::to_string(Price_Of(original, 150)) + "\r\n";
  // The input names this price as a literal. Were the sample's price another, record 3 would
  // change in one more field and the expected bytes below would be wrong.
  ASSERT_EQ(Price_Of(original, 3), 1576);
  Write_File("t.csv", Bytes(input.begin(), input.end()));
  Log = Write_Log{};
  // Batch_Import is called in this process and not through Run_Batch, because what a child process
  // counted in Log would not come back here.
  App::Files.lseek = Logged_Lseek;
  App::Files.write = Logged_Write;
  App::Files.fdatasync = Logged_Sync;

  // The dry run reads and checks, writes nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(App::Batch_Import(Import_Options("t.csv", true)), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quilvermarch: \"dalvex.dat\": 2 records would change: 3, 150 (dry run: nothing was "
            "written)\n");
  EXPECT_TRUE(Log.at.empty());
  EXPECT_EQ(Data(), original);

  testing::internal::CaptureStderr();
  EXPECT_EQ(App::Batch_Import(Import_Options("t.csv")), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quilvermarch: \"dalvex.dat\": 2 records changed: 3, 150\n");
  // Record 8 is in the import file too but is missing here, since none of its values differ. Each
  // changed record goes out in one write of its full 195 bytes, at 585 and 29250, and a single
  // sync covers both.
  EXPECT_EQ(Log.at, (std::vector<off_t>{3 * 195, 150 * 195}));
  EXPECT_EQ(Log.sizes, (std::vector<size_t>{195, 195}));
  EXPECT_EQ(Log.syncs, 1);
  Bytes want = original;
  // Sets the length and two characters by hand; the rest of the old name stays behind them, as the
  // import must leave it.
  Rec(want, 3)[0] = 2;
  std::memcpy(Rec(want, 3) + 1, "XY", 2);
  // The letters m, g, i and c are upper-cased, but byte 0x84, the a with two dots, stays as it is:
  // the conversion does not reach beyond ASCII here.
  Put_Text(Rec(want, 3) + 16, "M\x84GIC \"1\"");
  Rec(want, 3)[36] = 10;
  Rec(want, 150)[36] = 7;
  EXPECT_EQ(Data(), want);

  // The same file again: nothing left to change, nothing written.
  Log = Write_Log{};
  testing::internal::CaptureStderr();
  // The file still has the name in lower case while the record now holds it in capitals, so a text
  // must be compared after upper-casing to count as unchanged. Record 8's "Sword" needs the
  // opposite: a text equal as it stands must be kept without upper-casing. An import that did only
  // one of the two would write again here.
  EXPECT_EQ(App::Batch_Import(Import_Options("t.csv")), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quilvermarch: \"dalvex.dat\": no record changed\n");
  EXPECT_TRUE(Log.at.empty());
  EXPECT_EQ(Log.syncs, 0);
}

TEST_F(Table, AFailedWriteNamesWhatWasWritten) {
  Write_File("t.jsonl", Bytes{});
  const std::string input = "{\"Rec\":5,\"Price\":1}\n{\"Rec\":9,\"Price\":2}\n";
  Write_File("t.jsonl", Bytes(input.begin(), input.end()));
  Log = Write_Log{};
  // Lets the write of record 5 through and fails that of record 9.
  Log.fail_write = 2;
  App::Files.lseek = Logged_Lseek;
  App::Files.write = Logged_Write;
  testing::internal::CaptureStderr();
  EXPECT_EQ(App::Batch_Import(Import_Options("t.jsonl")), App::ShortWriteError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quilvermarch: cannot write record 9 of \"dalvex.dat\": No space left on device; "
            "written before: 5\n");
  // There is no rollback: a record written before the failure stays in the file. That is why the
  // message has to name it.
  EXPECT_EQ(Price_Of(Data(), 5), 1);
  EXPECT_EQ(Price_Of(Data(), 9), Price_Of(original, 9));
}

TEST_F(Table, AnEditorsLockRefusesTheImportAndTheDryRun) {
  const std::string input = "Rec,Price\n1,5\n";
  Write_File("t.csv", Bytes(input.begin(), input.end()));
  const int held = ::open("dalvex.dat", O_RDWR);
  pid_t holder = 0;
  // The lock is taken by the test's own process and the import runs in a child, so the child meets
  // it as the lock of another process.
  ASSERT_EQ(App::Lock_Data_File(held, holder), 0);  // as an editor holds it
  for (bool dry : {false, true}) {
    std::vector<std::string> args = {"--import=t.csv"};
    if (dry) args.push_back("--dry-run");
    const Outcome r = Run_Batch(args);
    EXPECT_EQ(r.code, App::LockedExitCode) << dry;
    // getpid() is the holder here, so the report must name the process that has the lock and not
    // the one that was refused.
    EXPECT_EQ(r.err, App::Locked_Report("dalvex.dat", getpid()) + "\n") << dry;
    EXPECT_EQ(Data(), original);
  }
  // The export takes no lock.
  EXPECT_EQ(Run_Batch({"--export", "--format=csv"}).code, 0);
  ::close(held);
  // Closing the descriptor gave up the lock, and the same table is now accepted. It comes from
  // standard input, where there is no file name to judge the format by.
  const Outcome r = Run_Batch({"--import=-"}, input);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Price_Of(Data(), 1), 5);
}

// --- Change sets ------------------------------------------------------------------

TEST_F(Table, AChangeSetFromTwoFilesAppliedToAThird) {
  // The original game file, the modder's file, and a fresh copy of the
  // original that has a change of its own in record 50.
  const Bytes game = original;
  Bytes modded = game;
  Put_Text(Rec(modded, 1), "DAGGER +1");  // Name1
  App::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(modded, 1) + 32), 1234);
  Rec(modded, 77)[36] = 200;                                // Extra
  Put_Text(Rec(modded, 200) + 116, "Changed \xAB words.");  // Des2 with ½
  // The mask is applied to the fifth character position of Des1. The export compares texts up to
  // their length, so record 120 must be absent from both change sets.
  Rec(modded, 120)[37 + 5] ^= 0x55;  // after Des1's length: no change by value
  Bytes fresh = game;
  Put_Text(Rec(fresh, 50), "OWN CHANGE");
  Write_File("game.dat", game);
  Write_File("mod.dat", modded);
  Write_File("fresh.dat", fresh);

  const Outcome jl =
      Run_Batch({"--export", "--format=jsonl", "--changes-from=game.dat", "--output=-", "mod.dat"});
  EXPECT_EQ(jl.code, 0) << jl.err;
  // A JSON line carries the record number and just the fields that differ, so applying it leaves
  // the record's other fields alone.
  EXPECT_EQ(jl.out,
            "{\"Rec\":1,\"Name1\":\"DAGGER +1\",\"Price\":1234}\n"
            "{\"Rec\":77,\"Extra\":200}\n"
            "{\"Rec\":200,\"Des2\":\"Changed " +
                Utf8(0xBD) + " words.\"}\n");
  const Outcome csv = Run_Batch(
      {"--export", "--format=csv", "--changes-from=game.dat", "--output=patch.csv", "mod.dat"});
  EXPECT_EQ(csv.code, 0) << csv.err;
  const std::string patch = To_String(Read_File("patch.csv"));
  EXPECT_EQ(std::count(patch.begin(), patch.end(), '\n'), 4);
  EXPECT_EQ(patch.substr(0, patch.find("\r\n")), "Rec,Name1,Name2,Price,Prob,Extra,Des1,Des2");
  // CSV has fixed columns, so a changed record is written as a full row: KNIFE is there although
  // Name2 did not change. Importing such a row also sets the fields that were equal in the two
  // compared files. The result matches the JSON one because fresh.dat differs from the game file
  // only in record 50.
  EXPECT_NE(patch.find("\r\n1,DAGGER +1,KNIFE,1234,"), std::string::npos);
  EXPECT_NE(patch.find("\r\n77,"), std::string::npos);
  EXPECT_NE(patch.find("\r\n200,"), std::string::npos);

  Bytes want = modded;
  std::memcpy(Rec(want, 50), Rec(fresh, 50), 195);
  // The same mask a second time restores the byte of the original, since x ^ 0x55 ^ 0x55 is x.
  // Together with record 50 taken from the fresh copy, this makes `want` the expected merge.
  Rec(want, 120)[37 + 5] ^= 0x55;  // not part of the change set
  for (const std::string& input : {jl.out, patch}) {
    // Written anew for each format; otherwise the second patch would find its changes already made
    // and report none.
    Write_File("fresh.dat", fresh);
    Write_File("patch", Bytes(input.begin(), input.end()));
    const Outcome r = Run_Batch({"--import=patch", "fresh.dat"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "quilvermarch: \"fresh.dat\": 3 records changed: 1, 77, 200\n");
    EXPECT_EQ(Read_File("fresh.dat"), want);
  }
  EXPECT_EQ(Read_File("game.dat"), game);
  EXPECT_EQ(Read_File("mod.dat"), modded);
  // No difference: the header alone, or nothing; either imports as no change.
  for (const char* format : {"csv", "jsonl"}) {
    // Compares the game file with itself. For JSON the output file is then empty, so the import
    // has to take a file of no bytes as a valid table without records.
    const Outcome empty = Run_Batch({"--export", std::string("--format=") + format,
                                     "--changes-from=game.dat", "--output=empty", "game.dat"});
    EXPECT_EQ(empty.code, 0) << empty.err;
    const Outcome r = Run_Batch({"--import=empty", "fresh.dat"});
    EXPECT_EQ(r.code, 0) << format << ": " << r.err;
    EXPECT_EQ(r.err, "quilvermarch: \"fresh.dat\": no record changed\n") << format;
  }
  EXPECT_EQ(
      Run_Batch({"--export", "--format=jsonl", "--changes-from=game.dat", "--output=-", "game.dat"})
          .out,
      "");
  EXPECT_EQ(
      Run_Batch({"--export", "--format=csv", "--changes-from=game.dat", "--output=-", "game.dat"})
          .out,
      "Rec,Name1,Name2,Price,Prob,Extra,Des1,Des2\r\n");
}

TEST_F(Table, AnOutputIsNeverTheDataFileOrTheOriginal) {
  Write_File("game.dat", original);
  // A second name for the same file. Comparing paths would miss it, so the check has to recognise
  // the file itself.
  ASSERT_EQ(link("dalvex.dat", "hard.csv"), 0);
  // The file given to --changes-from is protected like the data file, as the last case shows. Its
  // report has the same name twice, once as the output and once as the file it would overwrite.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--export", "--format=csv", "--output=dalvex.dat"},
       "quilvermarch: cannot write \"dalvex.dat\": it is the same file as \"dalvex.dat\" (a link "
       "to it, or the file itself); nothing was written\n"},
      {{"--export", "--format=jsonl", "--output=hard.csv"},
       "quilvermarch: cannot write \"hard.csv\": it is the same file as \"dalvex.dat\" (a link "
       "to it, or the file itself); nothing was written\n"},
      {{"--export", "--format=csv", "--changes-from=game.dat", "--output=game.dat"},
       "quilvermarch: cannot write \"game.dat\": it is the same file as \"game.dat\" (a link to "
       "it, or the file itself); nothing was written\n"},
  };
  for (const auto& c : cases) {
    const Outcome r = Run_Batch(c.args);
    EXPECT_EQ(r.code, App::SameFileError) << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[2];
  }
  // The refusal must come before the output is opened for writing, because truncating it would
  // already have emptied an input.
  EXPECT_EQ(Data(), original);
  EXPECT_EQ(Read_File("game.dat"), original);
}

}  // namespace
}  // namespace AppTest
