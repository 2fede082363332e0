// The records as a table: the characters of the texts, CSV reading and
// writing, export and import round trips on files of every shape, the import's
// refusals, the change set, the lock and the dry run.
#include "tables/table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "app_fixture.h"
#include "base/utf8.h"
#include "records/output.h"

namespace AppTest {
namespace {

using Records::Record_Set;
using Tables::Table_Format;
using Table = Scenario;

// The program in a child process, as a script runs it; `input` is its
// standard input.
Outcome Run_Batch(const std::vector<std::string>& args, const std::string& input = "") {
  Write_File("child.in", Bytes(input.begin(), input.end()));
  const Outcome r = Run_Program(args, [] {
    const int in = ::open("child.in", O_RDONLY);
    dup2(in, 0);
    if (in > 0) ::close(in);
  });
  unlink("child.in");
  return r;
}

// A script run by Debian's own Python, where python3-pandas is: its exit
// code and standard error.
Outcome Run_Python(const std::string& script) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = ::open("python.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    execl("/usr/bin/python3", "python3", "-c", script.c_str(), nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome r{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "",
            To_String(Read_File("python.err"))};
  unlink("python.err");
  return r;
}

Record_Set Records_Of(const Bytes& file) {
  Record_Set s{};
  for (int n = 1; n <= 200; ++n) std::memcpy(&s[n], file.data() + n * 195, 195);
  return s;
}

void Put_Text(uint8_t* text, const std::string& s) {
  text[0] = static_cast<uint8_t>(s.size());
  std::memcpy(text + 1, s.data(), s.size());
}

// The UTF-8 of one character below U+10000, written out here by hand.
std::string Utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string Repeated(const std::string& s, int times) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// `line` `times` over, each "#" in it the line's number, from 1.
std::string Numbered(const std::string& line, int times) {
  std::string out;
  for (int n = 1; n <= times; ++n) {
    std::string l = line;
    for (size_t at; (at = l.find('#')) != std::string::npos;) l.replace(at, 1, std::to_string(n));
    out += l;
  }
  return out;
}

// --- Characters -----------------------------------------------------------------

TEST(TableCharacters, EveryByteHasACharacterOfItsOwnAndComesBack) {
  std::set<uint32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const uint32_t c = Tables::Table_Character(static_cast<uint8_t>(b));
    EXPECT_TRUE(seen.insert(c).second) << "byte " << b << " shares U+" << std::hex << c;
    // Never a control character, so no byte is written as one.
    EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "byte " << b;
    uint8_t back = 0;
    ASSERT_TRUE(Tables::Table_Byte(c, back)) << "byte " << b;
    EXPECT_EQ(back, b);
  }
  // Every byte value in one text, through UTF-8 and back.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Tables::Table_Utf8(all);
  ASSERT_TRUE(Base::Is_Utf8(utf8));
  std::string back;
  for (uint32_t c : Base::Utf8_Characters(utf8)) {
    uint8_t b = 0;
    ASSERT_TRUE(Tables::Table_Byte(c, b));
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
  for (const auto& c : cases)
    EXPECT_EQ(Tables::Table_Character(c.byte), c.character) << int{c.byte};
  uint8_t b = 0;
  for (uint32_t none : {0x00u, 0x09u, 0x0Au, 0x7Fu, 0x85u, 0x20ACu, 0x1F600u})
    EXPECT_FALSE(Tables::Table_Byte(none, b)) << std::hex << none;
}

TEST(TableCharacters, WellFormedUtf8Only) {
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
  for (const auto& c : cases) EXPECT_EQ(Base::Is_Utf8(c.text), c.ok) << c.text;
}

// --- CSV ------------------------------------------------------------------------

TEST(TableCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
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
  for (const auto& c : cases) EXPECT_EQ(Tables::Csv_Field(c.in), c.out) << c.in;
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
      {"empty fields", "a,,b\r\n,,c\r\n", {{"a", "", "b"}, {"", "", "c"}}, {1, 2}},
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
      // As spreadsheets and other programs write them.
      {"sep= names the separator",
       "sep=;\nRec;Price\n1;2,5\n",
       {{"Rec", "Price"}, {"1", "2,5"}},
       {2, 3}},
      {"SEP= and a separator no count would choose", "SEP=|\r\na|b,c\r\n", {{"a", "b,c"}}, {2}},
      {"a sep= line alone", "sep=;", {}, {}},
      {"sep= is a row when more follows on its line", "sep=;x\n", {{"sep=", "x"}}, {1}},
      {"CR line ends in a text without LF",
       "a,b\r1,2\r\r3,4",
       {{"a", "b"}, {"1", "2"}, {"3", "4"}},
       {1, 2, 4}},
      {"a quoted CR in a text of CR line ends",
       "a,\"x\ry\"\r1,2\r",
       {{"a", "x\ry"}, {"1", "2"}},
       {1, 3}},
      {"rows of empty cells",
       ",,\r\na,b\r\n,\r\n\"\",\"\"\r\n1,2\r\n",
       {{"a", "b"}, {"1", "2"}},
       {2, 5}},
      {"an empty quoted cell beside a value", "\"\",x\n", {{"", "x"}}, {1}},
      {"the separator from the first row with cells", ";;\na;b;c,d\n", {{"a", "b", "c,d"}}, {2}},
      {"nothing", "", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<Tables::Csv_Row> rows;
    std::vector<Tables::Table_Error> errors;
    EXPECT_TRUE(Tables::Read_Csv(c.text, rows, errors)) << c.what;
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
    std::vector<Tables::Csv_Row> rows;
    std::vector<Tables::Table_Error> errors;
    EXPECT_FALSE(Tables::Read_Csv(c.text, rows, errors)) << c.text;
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
       "--changes-from goes with --format=csv, jsonl or xlsx"},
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
    std::vector<const char*> argv = {"quilvermarch"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const Cli::Options o = Cli::Parse_Options(static_cast<int>(argv.size()), argv.data());
    const std::string what = c.args[0];
    EXPECT_EQ(o.format, c.format) << what;
    EXPECT_EQ(o.output, c.output) << what;
    EXPECT_EQ(o.changes_from, c.changes_from) << what;
    EXPECT_EQ(o.import_file, c.import_file) << what;
    EXPECT_EQ(o.dry_run, c.dry_run) << what;
    EXPECT_EQ(o.data_file, c.data_file) << what;
    EXPECT_EQ(o.usage_error, c.usage_error) << what;
    EXPECT_EQ(o.bad_option, "") << what;
  }
}

// --- Round trips ------------------------------------------------------------------

// Export then import, in memory, for both formats: nothing changes.
void Expect_Round_Trip(const Bytes& file, const std::string& what) {
  const Record_Set records = Records_Of(file);
  for (Table_Format f : {Table_Format::Csv, Table_Format::Jsonl}) {
    const std::string table = Tables::Table_Text(f, records, nullptr);
    EXPECT_EQ(Tables::Detect_Format(table), f) << what;
    static Tables::Import_Plan plan;
    Tables::Plan_Import(table, f, records, plan);
    ASSERT_TRUE(plan.errors.empty())
        << what << ": line " << plan.errors.first[0].line << " " << plan.errors.first[0].field
        << " " << plan.errors.first[0].message;
    EXPECT_EQ(plan.changed_count(), 0) << what;
    EXPECT_EQ(std::memcmp(plan.records.data(), records.data(), sizeof records), 0) << what;
  }
}

// The texts of records 1 and 2 with every length byte 0-255 and characters of
// every value behind them, as the shapes tests make them.
TEST_F(Table, RoundTripWithEveryLengthByteInEveryText) {
  for (int length = 0; length <= 255; ++length) {
    Bytes file = With_Length_Byte(length, false);
    for (int r : {1, 2}) Rec(file, r)[36] = static_cast<uint8_t>(length);  // every Extra too
    Expect_Round_Trip(file, "length byte " + std::to_string(length));
  }
}

// The program on files of every length: export then import changes no byte;
// a file too short for 200 records gives no table and takes no import.
TEST_F(Table, RoundTripThroughTheProgramOnEveryLengthOfTheFile) {
  Bytes extremes = SampleData::Build({});
  Records::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(extremes, 20) + 32), -32768);
  Records::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(extremes, 21) + 34), -32768);
  const long long lengths[] = {0, 194, 390, 39000, 39194, 39195, 39196, 39195 + 195 * 3 + 7};
  for (const long long length : lengths) {
    SampleData::Settings settings;
    settings.bytes = length;
    Use_File(length == 39195 ? extremes : SampleData::Build(settings));
    for (const char* format : {"csv", "jsonl"}) {
      const std::string what = "length " + std::to_string(length) + ", " + format;
      const std::string table = std::string("dalvex.") + format;
      unlink(table.c_str());
      const Outcome e = Run_Batch({"--export", std::string("--format=") + format});
      const Outcome i = Run_Batch({"--import=" + table});
      if (length >= 39195) {
        EXPECT_EQ(e.code, 0) << what << ": " << e.err;
        EXPECT_EQ(e.err, "") << what;
        EXPECT_EQ(i.code, 0) << what << ": " << i.err;
        EXPECT_EQ(i.err,
                  "quilvermarch: \"dalvex.dat\": no record changed; the table held all 200 "
                  "records\n")
            << what;
      } else {
        EXPECT_EQ(e.code, Base::ShortReadError) << what;
        EXPECT_NE(e.err.find("lies beyond its end"), std::string::npos) << what << ": " << e.err;
        EXPECT_NE(access(table.c_str(), F_OK), 0) << what;
        EXPECT_EQ(i.code, Base::ImportFileExitCode) << what;
      }
      EXPECT_EQ(Data(), original) << what;
    }
  }
}

TEST_F(Table, ExportedTextsNumbersAndQuoting) {
  Bytes file = original;
  Put_Text(Rec(file, 1), "\x82P\xAB\xB0");                      // éP½░
  Put_Text(Rec(file, 1) + 16, std::string("a\0b\x01\xFF", 5));  // a␀b☺ + no-break space
  Put_Text(Rec(file, 1) + 37, "say \"hi\", then go");
  Records::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(file, 1) + 32), -32768);
  Records::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(file, 1) + 34), 0);
  Rec(file, 1)[36] = 255;
  Put_Text(Rec(file, 1) + 116, "");
  Use_File(file);
  const Outcome csv = Run_Batch({"--export", "--format=csv", "--output=-"});
  EXPECT_EQ(csv.code, 0) << csv.err;
  const std::string name2 = "a" + Utf8(0x2400) + "b" + Utf8(0x263A) + Utf8(0xA0);
  const std::string row1 = "1," + Utf8(0xE9) + "P" + Utf8(0xBD) + Utf8(0x2591) + "," + name2 +
                           ",-32768,0,255,\"say \"\"hi\"\", then go\",\r\n";
  const std::string header = "Rec,Name1,Name2,Price,Prob,Extra,Des1,Des2\r\n";
  EXPECT_EQ(csv.out.substr(0, header.size() + row1.size()), header + row1);
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 201);
  EXPECT_EQ(csv.out.substr(csv.out.size() - 2), "\r\n");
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
  EXPECT_EQ(To_String(Read_File("dalvex.csv")), csv.out);
  EXPECT_EQ(Run_Batch({"--export", "--format=jsonl"}).code, 0);
  EXPECT_EQ(To_String(Read_File("dalvex.jsonl")), jl.out);
  EXPECT_EQ(Data(), file);
}

// --- The import ------------------------------------------------------------------

// Each refused import: its exact report on standard error, exit 65, and the
// data file untouched. Record 1 is DAGGER, KNIFE, -298, 8, 65.
TEST_F(Table, ImportErrorsAreReportedAndNothingIsWritten) {
  const std::string Nested =
      "nested deeper than an array of objects; an object holds plain values\n";
  const std::string summary1 = "quilvermarch: \"t\": 1 error; \"dalvex.dat\" was not changed\n";
  const std::string Columns =
      " (the records' columns are Rec, Name1, Name2, Price, Prob, Extra, Des1, Des2)";
  const std::string Keys =
      " (the records' keys are Rec, Name1, Name2, Price, Prob, Extra, Des1, Des2)";
  const struct {
    const char* what;
    std::string input;
    std::string report;  // the error lines before the summary
  } cases[] = {
      {"a name too long", "Rec,Name1\r\n1,ABCDEFGHIJKLMNOP\r\n",
       "t:2: Name1: \"ABCDEFGHIJKLMNOP\": 16 characters, the field holds 15\n"},
      // Record 23's Name1 is BLESSED LANTERN, all 15 characters: one more is
      // no change within the field, and refused all the same.
      {"a full name and one character more", "Rec,Name1\r\n23,BLESSED LANTERNS\r\n",
       "t:2: Name1: \"BLESSED LANTERNS\": 16 characters, the field holds 15\n"},
      // A text of exactly its capacity is taken (counted in characters, not
      // in the bytes of their UTF-8): no report.
      {"a name of 15", "Rec,Name1\r\n1,ABCDEFGHIJKLMN" + Utf8(0xC9) + "\r\n", ""},
      {"a description too long", "Rec,Des1\n1," + std::string(79, 'x') + "\n",
       "t:2: Des1: \"" + std::string(40, 'x') + "...\": 79 characters, the field holds 78\n"},
      {"a description of 78", "Rec,Des1\n1," + std::string(77, 'x') + Utf8(0x2591) + "\n", ""},
      {"a control character", "Rec,Name1\n1,A" + Utf8(0x263A) + "\n",
       "t:2: Name1: \"A" + Utf8(0x263A) + "\": U+263A (byte 1) cannot be typed into the field\n"},
      {"byte 255 in a changed text", "Rec,Des2\n1,x" + Utf8(0xA0) + "\n",
       "t:2: Des2: \"x" + Utf8(0xA0) +
           "\": U+00A0 (byte 255) cannot be typed into the field: it is a no-break space, which a "
           "spreadsheet writes before \"%\" or a currency sign (\"50,00 %\"), and "
           "--accept-conversions stores only what the form takes; put a blank in its place, or "
           "import the column as text\n"},
      {"a line break in a text", "Rec,Des1\n1,\"two\nlines\"\n",
       "t:2: Des1: \"two\\x0alines\": U+000A is a control character, which no text holds\n"},
      {"no code page 437 form", "Rec,Name2\n1," + Utf8(0x20AC) + "5\n",
       "t:2: Name2: \"" + Utf8(0x20AC) + "5\": U+20AC has no code page 437 form\n"},
      {"-32768 typed", "Rec,Price\n1,-32768\n",
       "t:2: Price: \"-32768\": out of range -32767 to 32767\n"},
      {"not a number", "Rec,Prob\n1,1.5\n", "t:2: Prob: \"1.5\": not a whole number\n"},
      {"a letter in a number", "Rec,Price\n1,12a\n",
       "t:2: Price: \"12a\": \"a\" cannot be typed into the field\n"},
      {"a letter beyond ASCII in a number", "Rec,Prob\n1,1" + Utf8(0xBD) + "\n",
       "t:2: Prob: \"1" + Utf8(0xBD) + "\": U+00BD cannot be typed into the field\n"},
      {"a number too long", "Rec,Price\n1,0000001\n",
       "t:2: Price: \"0000001\": 7 characters, the field holds 6\n"},
      {"Extra above 255", "Rec,Extra\n1,256\n", "t:2: Extra: \"256\": out of range 0 to 255\n"},
      {"record 0", "Rec,Price\n0,5\n", "t:2: Rec: \"0\": out of range 1 to 200\n"},
      {"record 201", "Rec\n201\n", "t:2: Rec: \"201\": out of range 1 to 200\n"},
      {"no record number", "Rec,Price\n,5\n",
       "t:2: Rec: \"\": a number is expected; write 0 for zero\n"},
      {"an empty number, whatever is stored", "Rec,Price\n1,\n",
       "t:2: Price: \"\": a number is expected; write 0 for zero\n"},
      {"a comma in a number: its character first", "Rec,Prob\n1,\"-32,767\"\n",
       "t:2: Prob: \"-32,767\": \",\" cannot be typed into the field\n"},
      {"a whole number beyond any field", "Rec,Price\n1,12345678\n",
       "t:2: Price: \"12345678\": out of range -32767 to 32767\n"},
      {"a decimal beyond any field", "Rec,Price\n1,1e12\n",
       "t:2: Price: \"1e12\": out of range -32767 to 32767\n"},
      {"JSON: null is no number", "{\"Rec\":1,\"Extra\":null}\n",
       "t:1: Extra: a number is expected; write 0 for zero\n"},
      {"a record twice", "Rec,Price\n7,1\n007,2\n", "t:3: Rec: record 7 is on line 2 already\n"},
      {"an unknown column", "Rec,Colour\n1,red\n",
       "t:1: Colour: unknown column; --ignore-columns=Colour leaves it out" + Columns + "\n"},
      {"no Rec column", "Name1,Price\nX,1\n", "t:1: Rec: missing column\n"},
      {"a column twice", "Rec,Price,Price\n1,1,2\n", "t:1: Price: is in the header twice\n"},
      {"a short row", "Rec,Price,Prob\n1,2\n",
       "t:2: Prob: missing: the row has 2 fields, the header 3\n"},
      {"a value in a nameless column at the end", "Rec,Price,,\n1,2,,x\n",
       "t:2: column 4: \"x\": a value in a column without a name in the header\n"},
      {"a nameless column before a named one", "Rec,,Price\n1,,2\n",
       "t:1: column 2: a column without a name\n"},
      {"a row longer than the header", "Rec,Price\n1,2,\n",
       "t:2: column 3: the row has 3 fields, the header 2\n"},
      {"an open quote", "Rec,Name1\n1,\"ABC\n", "t:2: Name1: a quoted field is not closed\n"},
      {"JSON: not an object", "[1]\n", "t:1: not a JSON object\n"},
      {"JSON: broken", "{\"Rec\":1,\n", "t:1: not a JSON object\n"},
      {"JSON: no Rec", "{\"Rec\":1}\n{\"Price\":1}\n", "t:2: Rec: missing\n"},
      {"JSON: a key but for its case", "{\"Rec\":1,\"price\":1}\n",
       "t:1: price: unknown key; the records' key is Price (case and blanks count)\n"},
      {"JSON: a key twice", "{\"Rec\":1,\"Price\":1,\"Price\":2}\n",
       "t:1: Price: is in the object twice\n"},
      {"JSON: a text as a number", "{\"Rec\":1,\"Price\":\"5 gold\"}\n",
       "t:1: Price: a number is expected\n"},
      {"JSON: a whole number as a string", "{\"Rec\":\"1\",\"Price\":\"-05\"}\n", ""},
      {"JSON: a fraction as a string", "{\"Rec\":1,\"Price\":\"5.5\"}\n",
       "t:1: Price: a number is expected\n"},
      {"JSON: a sign before a string's number", "{\"Rec\":1,\"Price\":\"+5\"}\n",
       "t:1: Price: a number is expected\n"},
      {"JSON: an empty string as a number", "{\"Rec\":1,\"Price\":\"\"}\n",
       "t:1: Price: a number is expected\n"},
      {"JSON: null as a text", "{\"Rec\":1,\"Name2\":null}\n", ""},
      {"JSON: a text as number", "{\"Rec\":1,\"Name1\":5}\n", "t:1: Name1: a string is expected\n"},
      {"JSON: a fraction", "{\"Rec\":1.5}\n", "t:1: Rec: \"1.5\": not a whole number\n"},
      {"JSON: not UTF-8", "{\"Rec\":1,\"Name1\":\"\xE9\"}\n",
       "t:1: not UTF-8 (perhaps Latin-1 or Windows-1252): save the table as UTF-8\n"},
      {"a control character in a name shown escaped", "{\"Rec\":1,\"\\u001b[2J\":1}\n",
       "t:1: \\x1b[2J: unknown key; remove it from the table" + Keys + "\n"},
      {"JSON: an unknown key twice", "{\"Rec\":1,\"x\":1,\"x\":2}\n",
       "t:1: x: is in the object twice\n"},
      // Nesting: an array of arrays and an object with an array are two
      // deep and keep their own messages; three deep is refused as such,
      // on a line of any length.
      {"JSON: an array of arrays", "[[1]]\n", "t:1: not a JSON object\n"},
      {"JSON: an array as a value", "{\"Rec\":1,\"Name1\":[\"A\"]}\n",
       "t:1: Name1: a string is expected\n"},
      {"JSON: three arrays", "[[[1]]]\n", "t:1: " + Nested},
      {"JSON: an array in an object as a value", "{\"Rec\":1,\"Name1\":{\"a\":[1]}}\n",
       "t:1: " + Nested},
      {"JSON: a million brackets", std::string(1000000, '[') + "\n", "t:1: " + Nested},
      {"JSON: a line too long", "{\"Rec\":1,\"Des1\":\"" + std::string(70000, 'x') + "\"}\n",
       "t:1: longer than 65536 bytes, far more than the object of a record\n"},
      {"a long name cut in the report",
       "Rec," + std::string(30, 'a') + Utf8(0xE9) + std::string(100, 'b') + "\n1,2\n",
       "t:1: " + std::string(30, 'a') + Utf8(0xE9) + std::string(9, 'b') +
           "...: unknown column; remove it from the table" + Columns + "\n"},
  };
  for (const auto& c : cases) {
    Write_File("t", Bytes(c.input.begin(), c.input.end()));
    const Outcome r = Run_Batch({"--import=t"});
    if (c.report.empty()) {  // the neighbour of a refusal, taken
      EXPECT_EQ(r.code, 0) << c.what;
      EXPECT_EQ(r.err,
                "quilvermarch: \"dalvex.dat\": 1 record changed: 1; the table held 1 of the 200 "
                "records; the others are kept\n")
          << c.what;
      Use_File(original);
      continue;
    }
    EXPECT_EQ(r.code, Base::DataErrorExitCode) << c.what;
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
  EXPECT_EQ(r.code, Base::DataErrorExitCode);
  EXPECT_EQ(r.err,
            "t:3: Price: \"99999\": out of range -32767 to 32767\n"
            "t:4: Rec: \"0\": out of range 1 to 200\n"
            "t:5: Name1: \"B" +
                Utf8(0x20AC) +
                "\": U+20AC has no code page 437 form\n"
                "t:5: Price: \"x\": \"x\" cannot be typed into the field\n"
                "t:6: Price: missing: the row has 2 fields, the header 3\n"
                "quilvermarch: \"t\": 5 errors; \"dalvex.dat\" was not changed\n");
  EXPECT_EQ(Data(), original);
}

// Text in UTF-16 of an ASCII text, written out by hand.
std::string Utf16(const std::string& ascii, bool big_endian) {
  std::string out;
  for (char c : ascii) {
    if (big_endian) out += '\0';
    out += c;
    if (!big_endian) out += '\0';
  }
  return out;
}

// What spreadsheets and scripts write, read as they mean it: each input
// sets record 3's Price to 7 and its Des1 to "Café" (é is byte 0x82), and
// changes nothing else; the summary counts the records it held.
TEST_F(Table, WhatSpreadsheetsAndScriptsWriteIsReadAsTheyMeanIt) {
  const std::string e = Utf8(0xE9);
  const std::string decomposed = "e" + Utf8(0x301);
  const struct {
    const char* what;
    std::string input;
    int held = 1;
  } cases[] = {
      {"Excel's sep= line", "sep=;\r\nRec;Price;Des1\r\n3;7;Caf" + e + "\r\n"},
      {"a separator only sep= names", "sep=|\nRec|Price|Des1\n3|7|Caf" + e + "\n"},
      {"sep= after a byte-order mark", "\xEF\xBB\xBFsep=;\nRec;Price;Des1\n3;7;Caf" + e + "\n"},
      {"rows of empty cells", "Rec,Price,Des1\n,,\n3,7,Caf" + e + "\n,,\n\"\",\"\",\"\"\n"},
      {"rows of empty cells before the header", ";;\r\nRec;Price;Des1\r\n3;7;Caf" + e + "\r\n"},
      {"nameless empty columns at the end", "Rec,Price,Des1,,\r\n3,7,Caf" + e + ",,\r\n,,,,\r\n"},
      {"a row that stops before the nameless columns", "Rec,Price,Des1,,\n3,7,Caf" + e + "\n"},
      {"CR line ends", "Rec,Price,Des1\r\r3,7,Caf" + e + "\r"},
      {"a decomposed letter", "Rec,Price,Des1\n3,7,Caf" + decomposed + "\n"},
      {"jq -s: one array of objects", "[{\"Rec\":3,\"Price\":7,\"Des1\":\"Caf" + e + "\"}]\n"},
      {"jq -s .: an array over several lines",
       "[\n  {\n    \"Rec\": 3,\n    \"Price\": 7,\n    \"Des1\": \"Caf" + e +
           "\"\n  },\n  {\n    \"Rec\": 4\n  }\n]\n",
       2},
      {"jq .: objects over several lines",
       "{\n  \"Rec\": 4\n}\n{\n  \"Rec\": 3,\n  \"Price\": 7,\n  \"Des1\": \"Caf" + e + "\"\n}\n",
       2},
      {"JSON with CR line ends", "{\r\"Rec\": 3,\r\"Price\": 7,\r\"Des1\": \"Caf" + e + "\"\r}\r"},
      {"JSON objects side by side",
       "{\"Rec\":4} {\"Rec\":3,\"Price\":7,\"Des1\":\"Caf" + e + "\"}\n{\"Rec\":2}{\"Rec\":5}", 4},
      {"JSON: a decomposed letter escaped", "{\"Rec\":3,\"Price\":7,\"Des1\":\"Cafe\\u0301\"}\n"},
  };
  Bytes expected = original;
  Put_Text(Rec(expected, 3) + Des1At, "Caf\x82");
  Rec(expected, 3)[32] = 7;
  Rec(expected, 3)[33] = 0;
  ASSERT_NE(expected, original);
  for (const auto& c : cases) {
    Write_File("dalvex.dat", original);
    Write_File("t", Bytes(c.input.begin(), c.input.end()));
    const Outcome r = Run_Batch({"--import=t"});
    EXPECT_EQ(r.code, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, "quilvermarch: \"dalvex.dat\": 1 record changed: 3; the table held " +
                         std::to_string(c.held) + " of the 200 records; the others are kept\n")
        << c.what;
    EXPECT_EQ(Data(), expected) << c.what;
  }
}

// Text that is not UTF-8 gets one report, naming the encoding where it can
// tell; the readers' other refusals name the line where a row or an object
// starts, and the column where there is one.
TEST_F(Table, TheReadersRefusalsAreOneReportEachWithItsPlace) {
  const std::string save = ", not UTF-8: save the table as UTF-8\n";
  const std::string latin =
      "not UTF-8 (perhaps Latin-1 or Windows-1252): save the table as UTF-8\n";
  const std::string table = "Rec,Price,Des1\r\n3,7,Cafe\r\n4,8,Caf\xE9\r\n5,9,\xE9\r\n";
  const struct {
    const char* what;
    std::string input;
    std::string report;  // the error lines before the summary
  } cases[] = {
      {"UTF-16 LE with its mark", "\xFF\xFE" + Utf16(table, false),
       "t: UTF-16 (little-endian)" + save},
      {"UTF-16 BE with its mark", "\xFE\xFF" + Utf16(table, true), "t: UTF-16 (big-endian)" + save},
      {"UTF-16 LE without a mark", Utf16(table, false), "t: UTF-16 (little-endian)" + save},
      {"UTF-16 BE without a mark", Utf16(table, true), "t: UTF-16 (big-endian)" + save},
      {"UTF-16 JSON without a mark", Utf16("{\"Rec\":3}\n", false),
       "t: UTF-16 (little-endian)" + save},
      {"UTF-32 LE with its mark", std::string("\xFF\xFE\0\0R\0\0\0", 8),
       "t: UTF-32 (little-endian)" + save},
      {"Latin-1 in many rows: the first", table, "t:3: Des1: " + latin},
      {"Windows-1252 in the header", "Rec,Pr\x80ice\n3,7\n", "t:1: column 2: " + latin},
      {"Latin-1 in a column without a name", "Rec,Price,,\n3,7,,\xE9\n", "t:2: column 4: " + latin},
      {"Latin-1 in a text of CR line ends", "Rec,Des1\r3,ok\r4,Caf\xE9\r", "t:3: Des1: " + latin},
      {"Latin-1 in a quoted field over lines", "Rec,Des1\n3,\"two\nlines \xE9\"\n",
       "t:3: Des1: " + latin},
      {"Latin-1 in JSON over lines", "{\n\"Rec\": 3,\n\"Des1\": \"Caf\xE9\"\n}\n", "t:3: " + latin},
      // Numbers beyond any field, as JSON writes them: no double holds 1e400
      // and no integer 2^64.
      {"JSON: 1e400", "{\"Rec\":3,\"Price\":1e400}\n",
       "t:1: Price: \"1e400\": out of range -32767 to 32767\n"},
      {"JSON: -1e400 beside other numbers", "{\"Rec\":3,\"Prob\":2,\"Extra\":-1e400,\"Price\":1}\n",
       "t:1: Extra: \"-1e400\": out of range 0 to 255\n"},
      {"JSON: 2^64", "{\"Rec\":3,\"Prob\":18446744073709551616}\n",
       "t:1: Prob: \"18446744073709551616\": out of range -32767 to 32767\n"},
      {"CSV: 1e400 and 2^64", "Rec,Price,Prob\n3,1e400,7\n4,1,18446744073709551616\n",
       "t:2: Price: \"1e400\": out of range -32767 to 32767\n"
       "t:3: Prob: \"18446744073709551616\": out of range -32767 to 32767\n"},
      // Texts in their composed form: a mark with no composed form in the
      // code page is refused, by the character it makes.
      {"a mark without a composed form", "Rec,Des1\n3,x" + Utf8(0x301) + "\n",
       "t:2: Des1: \"x" + Utf8(0x301) + "\": U+0301 has no code page 437 form\n"},
      {"a composed form beyond the code page", "Rec,Des1\n3,e" + Utf8(0x303) + "\n",
       "t:2: Des1: \"e" + Utf8(0x303) + "\": U+1EBD has no code page 437 form\n"},
      // Rows that are not CSV name their column.
      {"text after a closing quote", "Rec,Price\n3,\"7\"x\n",
       "t:2: Price: text after the closing quote of a field\n"},
      // JSON over lines: the line where the object starts.
      {"jq .: an error in the second object",
       "{\n  \"Rec\": 3\n}\n{\n  \"Rec\": 4,\n  \"Price\": 99999\n}\n",
       "t:4: Price: \"99999\": out of range -32767 to 32767\n"},
      {"an array element that is no object", "[\n  {\"Rec\": 3},\n  5,\n  {\"Rec\": 4}\n]\n",
       "t:3: not a JSON object\n"},
      {"an array of plain values", "[1,2]\n", "t:1: not a JSON object\nt:1: not a JSON object\n"},
      {"an array without commas", "[{\"Rec\":3}\n{\"Rec\":4}]\n",
       "t:2: not a JSON array of objects: \",\" or \"]\" is expected\n"},
      {"an array not closed", "[{\"Rec\":3},\n{\"Rec\":4}\n",
       "t:1: not a JSON array of objects: its \"]\" is missing\n"},
      {"nested within the array", "[{\"Rec\":3,\"Des1\":[\"x\"]}]\n",
       "t:1: nested deeper than an array of objects; an object holds plain values\n"},
      // An object cut short: the next line that starts one is read on.
      {"a line of JSON Lines cut short", "{\"Rec\":3,\"Des1\":\"abc\n{\"Rec\":4,\"Price\":99999}\n",
       "t:1: not a JSON object\nt:2: Price: \"99999\": out of range -32767 to 32767\n"},
      {"a word, then objects", "[{\"Rec\":3}]\nnull x\n{\"Rec\":40000}\n",
       "t:2: not a JSON object\nt:3: Rec: \"40000\": out of range 1 to 200\n"},
  };
  for (const auto& c : cases) {
    Write_File("t", Bytes(c.input.begin(), c.input.end()));
    const Outcome r = Run_Batch({"--import=t"});
    const auto errors = std::count(c.report.begin(), c.report.end(), '\n');
    EXPECT_EQ(r.code, Base::DataErrorExitCode) << c.what;
    EXPECT_EQ(r.err, c.report + "quilvermarch: \"t\": " + std::to_string(errors) +
                         (errors == 1 ? " error" : " errors") +
                         "; \"dalvex.dat\" was not changed\n")
        << c.what;
    EXPECT_EQ(Data(), original) << c.what;
  }
}

// A modder's own columns and keys (a formula, a note) are left out by their
// exact names, whatever they hold; an unknown one is told once, with what
// to do about it. Each table that is taken sets record 3's Price to 7.
TEST_F(Table, ColumnsAndKeysOfTheModdersOwnAreLeftOutByName) {
  const std::string Columns =
      " (the records' columns are Rec, Name1, Name2, Price, Prob, Extra, Des1, Des2)";
  const std::string Keys =
      " (the records' keys are Rec, Name1, Name2, Price, Prob, Extra, Des1, Des2)";
  const std::string changed = "quilvermarch: \"dalvex.dat\": 1 record changed: 3; the table held ";
  const std::string one = changed + "1 of the 200 records; the others are kept";
  const std::string refused = "quilvermarch: \"t\": 1 error; \"dalvex.dat\" was not changed\n";
  const std::string formula_on_every_line =
      Numbered("{\"Rec\":#,\"PriceK\":0.5}\n", 200) + "{\"Rec\":5,\"Price\":99999}\n";
  const struct {
    const char* what;
    std::string input;
    const char* ignore;  // the option's value; null: no option
    std::string err;
  } cases[] = {
      {"a formula column", "Rec,PriceK,Price\n3,=D2/1000,7\n", "PriceK",
       one + "; the column \"PriceK\" was left out\n"},
      {"whatever it holds",
       "Rec,Note,Price\n3,\"a \"\"long\"\" " + std::string(300, 'x') + "\",7\n", "Note",
       one + "; the column \"Note\" was left out\n"},
      {"a name given twice", "Rec,Note,Price\n3,cheap,7\n", "Note,Note",
       one + "; the column \"Note\" was left out\n"},
      {"two, and a row that lacks the last", "Rec,Note,Price,PriceK\n3,cheap,7\n", "PriceK,Note",
       one + "; the columns \"PriceK\", \"Note\" were left out\n"},
      {"a key on every line",
       "{\"Rec\":3,\"Price\":7,\"PriceK\":0.007}\n{\"PriceK\":[1],\"Rec\":4}\n", "PriceK",
       changed + "2 of the 200 records; the others are kept; the key \"PriceK\" was left out\n"},
      {"a name the table does not hold", "Rec,Note,Price\n3,cheap,7\n", "Note,Weight",
       "quilvermarch: \"t\": no column \"Weight\" to leave out (--ignore-columns)\n" + one +
           "; the column \"Note\" was left out\n"},
      {"a key the table does not hold", "{\"Rec\":3,\"Price\":7}\n", "Weight",
       "quilvermarch: \"t\": no key \"Weight\" to leave out (--ignore-columns)\n" + one + "\n"},
      // Another case or a blank makes another name.
      {"another case", "Rec,pricek,Price\n3,1,7\n", "PriceK",
       "quilvermarch: \"t\": no column \"PriceK\" to leave out (--ignore-columns)\n"
       "t:1: pricek: unknown column; --ignore-columns=pricek leaves it out" +
           Columns + "\n" + refused},
      {"an unknown column twice", "Rec,Note,Price,Note\n3,a,7,b\n", nullptr,
       "t:1: Note: unknown column; --ignore-columns=Note leaves it out" + Columns + "\n" + refused},
      {"a blank", "Rec, PriceK,Price\n3,1,7\n", nullptr,
       "t:1:  PriceK: unknown column; --ignore-columns=' PriceK' leaves it out" + Columns + "\n" +
           refused},
      {"a quote", "Rec,O'Brien,Price\n3,1,7\n", nullptr,
       "t:1: O'Brien: unknown column; --ignore-columns='O'\\''Brien' leaves it out" + Columns +
           "\n" + refused},
      {"a comma, which the option cannot take", "Rec,\"Price, in K\",Price\n3,1,7\n", nullptr,
       "t:1: Price, in K: unknown column; remove it from the table" + Columns + "\n" + refused},
      {"a records' column but for case and blanks", "Rec, price \n3,7\n", nullptr,
       "t:1:  price : unknown column; the records' column is Price (case and blanks count)\n" +
           refused},
      // Told at the first line that holds it, not on each; the other lines
      // are checked as ever.
      {"an unknown key first given twice", "{\"Rec\":3,\"x\":1,\"x\":2}\n{\"Rec\":4,\"x\":1}\n",
       nullptr,
       "t:1: x: is in the object twice\nt:2: x: unknown key; --ignore-columns=x leaves it out" +
           Keys + "\nquilvermarch: \"t\": 2 errors; \"dalvex.dat\" was not changed\n"},
      {"an unknown key on every line", formula_on_every_line, nullptr,
       "t:1: PriceK: unknown key; --ignore-columns=PriceK leaves it out" + Keys +
           "\nt:201: Price: \"99999\": out of range -32767 to 32767\n"
           "quilvermarch: \"t\": 2 errors; \"dalvex.dat\" was not changed\n"},
  };
  Bytes expected = original;
  Rec(expected, 3)[32] = 7;
  Rec(expected, 3)[33] = 0;
  for (const auto& c : cases) {
    Use_File(original);
    Write_File("t", Bytes(c.input.begin(), c.input.end()));
    std::vector<std::string> args = {"--import=t"};
    if (c.ignore) args.push_back(std::string("--ignore-columns=") + c.ignore);
    const Outcome r = Run_Batch(args);
    EXPECT_EQ(r.err, c.err) << c.what;
    const bool taken = c.err.find("was not changed") == std::string::npos;
    EXPECT_EQ(r.code, taken ? 0 : Base::DataErrorExitCode) << c.what;
    EXPECT_EQ(Data(), taken ? expected : original) << c.what;
  }
  // The dry run tells the same; a records' own column cannot be left out.
  Use_File(original);
  const std::string table = "Rec,N,Price\n3,x,7\n";
  Write_File("t", Bytes(table.begin(), table.end()));
  Outcome r = Run_Batch({"--import=t", "--ignore-columns=N", "--dry-run"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "3 Price: " + std::to_string(Price_Of(original, 3)) + " -> 7\n");
  EXPECT_EQ(r.err,
            "quilvermarch: \"dalvex.dat\": 1 record would change: 3; the table held 1 of the 200 "
            "records; the others are kept; the column \"N\" was left out (dry run: nothing was "
            "written)\n");
  r = Run_Batch({"--import=t", "--ignore-columns=N,Price"});
  EXPECT_EQ(r.code, Base::UsageExitCode);
  EXPECT_EQ(r.err,
            "quilvermarch: --ignore-columns: Price is a column of the records; a table without it "
            "leaves that field alone\nTry 'quilvermarch --help' for more information.\n");
  EXPECT_EQ(Data(), original);
}

// The tables a modder makes with pandas: the export read with every text
// kept as it is, a column of prices in thousands added, a row deleted and a
// price changed; written back as CSV and as JSON Lines.
TEST_F(Table, ATableFromPandasWithAColumnOfItsOwnAndARowDeleted) {
  ASSERT_EQ(Run_Batch({"--export", "--format=csv"}).code, 0);
  const Outcome made = Run_Python(
      "import pandas as pd\n"
      "df = pd.read_csv('dalvex.csv', dtype=str, keep_default_na=False)\n"
      "df['PriceK'] = df['Price'].astype(int) / 1000\n"
      "df = df[df['Rec'] != '42']\n"
      "df.loc[df['Rec'] == '5', 'Price'] = '123'\n"
      "df.to_csv('mod.csv', index=False)\n"
      "for c in ['Rec', 'Price', 'Prob', 'Extra']:\n"
      "    df[c] = df[c].astype(int)\n"
      "df.to_json('mod.jsonl', orient='records', lines=True)\n");
  ASSERT_EQ(made.code, 0) << made.err;
  Bytes want = original;
  Records::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(want, 5) + 32), 123);
  for (const auto& [file, word] : {std::pair{"mod.csv", "column"}, std::pair{"mod.jsonl", "key"}}) {
    SCOPED_TRACE(file);
    Use_File(original);
    // Without the option: one report, whatever the number of lines.
    const Outcome refused = Run_Batch({std::string("--import=") + file});
    EXPECT_EQ(refused.code, Base::DataErrorExitCode);
    EXPECT_EQ(refused.err, std::string(file) + ":1: PriceK: unknown " + word +
                               "; --ignore-columns=PriceK leaves it out (the records' " + word +
                               "s are Rec, Name1, Name2, Price, Prob, Extra, Des1, Des2)\n"
                               "quilvermarch: \"" +
                               file + "\": 1 error; \"dalvex.dat\" was not changed\n");
    EXPECT_EQ(Data(), original);
    const Outcome r = Run_Batch({std::string("--import=") + file, "--ignore-columns=PriceK"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, std::string("quilvermarch: \"dalvex.dat\": 1 record changed: 5; the table ") +
                         "held 199 of the 200 records; the others are kept; the " + word +
                         " \"PriceK\" was left out\n");
    EXPECT_EQ(Data(), want);
  }
}

// The report of a file of many errors: the first 50 in the order of their
// lines, whichever step found them, then one line that says how many more
// there are.
TEST_F(Table, TheReportShowsTheFirstFiftyErrorsAndCountsTheRest) {
  const auto bad_rec = [](int n) {
    return n == 1
               ? ""
               : "t:" + std::to_string(n) + ": Rec: \"x\": \"x\" cannot be typed into the field\n";
  };
  const struct {
    const char* what;
    std::string input;
    std::function<std::string(int)> errors;  // every error of line n
    std::string closing;
  } cases[] = {
      {"50 errors", "Rec,Price\n" + Repeated("x,1\n", 50), bad_rec,
       "quilvermarch: \"t\": 50 errors; \"dalvex.dat\" was not changed\n"},
      {"51 errors", "Rec,Price\n" + Repeated("x,1\n", 51), bad_rec,
       "quilvermarch: \"t\": 1 more error, 51 in all; \"dalvex.dat\" was not changed\n"},
      {"a million errors", "Rec,Price\n" + Repeated("x,1\n", 1000000), bad_rec,
       "quilvermarch: \"t\": 999950 more errors, 1000000 in all; \"dalvex.dat\" was not "
       "changed\n"},
      // Three errors a line: the 50th is the second of line 17's.
      {"the cut inside a line", Numbered("{\"a#\":1,\"b#\":2,\"c#\":3}\n", 20),
       [](int n) {
         std::string e;
         for (const char* key : {"a", "b", "c"}) {
           const std::string name = key + std::to_string(n);
           e += "t:" + std::to_string(n) + ": " + name + ": unknown key; --ignore-columns=" + name +
                " leaves it out (the records' keys are Rec, Name1, Name2, Price, Prob, Extra, "
                "Des1, Des2)\n";
         }
         return e;
       },
       "quilvermarch: \"t\": 10 more errors, 60 in all; \"dalvex.dat\" was not changed\n"},
      // Text that is not UTF-8 is all that is reported, once, whatever came
      // first.
      {"UTF-8 first", "Rec\n" + Repeated("x\n", 60) + Repeated("\xFF\n", 60),
       [](int n) {
         return n == 62 ? "t:62: Rec: not UTF-8 (perhaps Latin-1 or Windows-1252): save the "
                          "table as UTF-8\n"
                        : "";
       },
       "quilvermarch: \"t\": 1 error; \"dalvex.dat\" was not changed\n"},
      // Text that is not CSV is all that is reported, however many checks
      // failed before it.
      {"not CSV after 60 failed checks", "Rec\n" + Repeated("x\n", 60) + "a\"b\n",
       [](int n) {
         return n == 62 ? "t:62: Rec: a quote inside a field that does not start with one\n" : "";
       },
       "quilvermarch: \"t\": 1 error; \"dalvex.dat\" was not changed\n"},
  };
  for (const auto& c : cases) {
    Write_File("t", Bytes(c.input.begin(), c.input.end()));
    const Outcome r = Run_Batch({"--import=t", "--dry-run"});
    // The first 50 of all the errors.
    std::string report;
    int shown = 0;
    const int lines = static_cast<int>(std::count(c.input.begin(), c.input.end(), '\n'));
    for (int n = 1; n <= lines && shown < 50; ++n) {
      const std::string e = c.errors(n);
      for (size_t at = 0; at < e.size() && shown < 50; ++shown) {
        const size_t end = e.find('\n', at) + 1;
        report += e.substr(at, end - at);
        at = end;
      }
    }
    EXPECT_EQ(r.code, Base::DataErrorExitCode) << c.what;
    EXPECT_EQ(r.err, report + c.closing) << c.what;
    EXPECT_EQ(Data(), original) << c.what;
  }
}

// The program's peak memory (KiB) when it imports `file` in a process of its
// own, and its exit code. The figure is the child's ru_maxrss, which takes in
// what the child held before it became the program: this test process's
// resident memory at the fork. It is the larger of the two.
long Own_Resident_Kb() {
  const Bytes status = Read_File("/proc/self/status");
  const std::string text(status.begin(), status.end());
  const size_t at = text.find("VmRSS:");
  return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 6);
}

long Import_Peak_Kb(const std::string& file, int& code) {
  const char* dir = std::getenv("QV_BUILD_DIR");
  std::string program = dir && *dir ? std::string(dir) : "";
  if (program.empty()) {
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    program = std::string(self, n > 0 ? static_cast<size_t>(n) : 0);
    program = program.substr(0, program.rfind('/'));
  }
  program += "/quilvermarch";
  const std::string import = "--import=" + file;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execl(program.c_str(), "quilvermarch", import.c_str(), "dalvex.dat", nullptr);
    _exit(127);
  }
  int status = 0;
  struct rusage use {};
  if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return -1;
  code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return use.ru_maxrss;
}

// Whatever the input, an import holds no more than 8 MiB and three times the
// input's size: each shape that once took a copy of itself per row, per
// field, per error or per bracket, at 8 MiB.
TEST_F(Table, AnImportsMemoryStaysWithinEightMiBAndThreeTimesItsInput) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory is not the import's";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's own memory is not the import's";
#endif
#endif
  constexpr size_t Size = 8 << 20;
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(Rec(original, 2) + 17), Rec(original, 2)[16]),
            "+2");
  const struct {
    const char* what;
    std::string head, unit, tail;  // the unit repeated to fill the size
  } cases[] = {
      {"two million rows of errors", "Rec,Price\n", "x,1\n", ""},
      {"empty lines", "Rec\n", "\n", "x\n"},
      {"one quoted field", "Rec,Des1\n1,\"", "a\"\"", "\"\n"},
      {"one unquoted number", "Rec,Price\n1,", "1", "\n"},
      {"a header of unknown names", "", "a,", "Rec\n"},
      {"a row of empty fields", "Rec\n", ",", "x\n"},
      {"lines that are not UTF-8", "Rec\n", "\xFF\n", ""},
      {"a JSON line of brackets", "", "[", "\n"},
      {"a JSON line of an open string", "{\"Rec\":1,\"Des1\":\"", "x", "\n"},
      {"JSON lines of unknown keys", "", "{\"a\":1,\"b\":2,\"c\":3,\"d\":4}\n", ""},
      // Refused for its length; its digits would read as the stored "+2".
      {"one text of zeros and a 2 over a stored +2", "Rec,Name2\n2,", "0", "2\n"},
      {"JSON lines of 64 KiB", "",
       "{\"Rec\":1,\"Des1\":\"" + std::string(Tables::JsonLineLimit - 20, 'x') + "\"}\n", ""},
  };
  for (const auto& c : cases) {
    {
      std::FILE* f = std::fopen("big", "wb");
      ASSERT_NE(f, nullptr);
      std::fputs(c.head.c_str(), f);
      for (size_t n = c.head.size() + c.tail.size(); n + c.unit.size() <= Size; n += c.unit.size())
        std::fwrite(c.unit.data(), 1, c.unit.size(), f);
      std::fputs(c.tail.c_str(), f);
      ASSERT_EQ(std::fclose(f), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat("big", &st), 0);
    const long bound = 8 * 1024 + 3 * static_cast<long>(st.st_size / 1024);
    const long own = Own_Resident_Kb();
    ASSERT_GT(own, 0);
    ASSERT_LT(own, bound) << "this process is too large to measure the import";
    int code = 0;
    const long peak = Import_Peak_Kb("big", code);
    EXPECT_EQ(code, Base::DataErrorExitCode) << c.what;
    EXPECT_GT(peak, 0) << c.what;
    EXPECT_LE(peak, bound) << c.what << ": " << st.st_size << " bytes";
  }
  EXPECT_EQ(Data(), original);
}

TEST_F(Table, ImportFileAndDataFileFailures) {
  Write_File("good.csv", Bytes{'R', 'e', 'c', '\n', '1', '\n'});
  Write_File("short.dat", Bytes(original.begin(), original.begin() + 39194));
  mkdir("folder", 0755);
  // An import of 16 MiB exactly, the most there may be (a table that sets
  // record 3's Price, then empty lines), and one byte more.
  const std::string table = "Rec,Price\n3,7\n";
  Bytes limit(table.begin(), table.end());
  limit.resize(16 << 20, '\n');
  ASSERT_NE(Price_Of(original, 3), 7);
  Write_File("16mib.csv", limit);
  limit.push_back('\n');
  Write_File("more.csv", limit);
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"--import=missing.csv"},
       Base::ImportFileExitCode,
       "quilvermarch: cannot read the import file \"missing.csv\": No such file or directory\n"},
      {{"--import=folder"},
       Base::ImportFileExitCode,
       "quilvermarch: cannot read the import file \"folder\": Is a directory\n"},
      {{"--import=16mib.csv", "--dry-run"},
       0,
       "quilvermarch: \"dalvex.dat\": 1 record would change: 3; the table held 1 of the 200 "
       "records; the others are kept (dry run: nothing was written)\n"},
      {{"--import=more.csv", "--dry-run"},
       Base::DataErrorExitCode,
       "quilvermarch: \"more.csv\": more than 16 MiB, far more than a table of 200 records; "
       "nothing was imported\n"},
      {{"--import=good.csv", "missing.dat"},
       Base::MissingFileExitCode,
       "quilvermarch: cannot open the data file \"missing.dat\": No such file or directory\n"},
      {{"--import=good.csv", "short.dat"},
       Base::ShortReadError,
       "quilvermarch: \"short.dat\" holds 39194 bytes: record 200 lies beyond its end (200 "
       "records need 39195)\n"},
      {{"--import=good.csv", "--format=listing"},
       Base::UsageExitCode,
       "quilvermarch: the listing cannot be imported; --format=csv, jsonl or xlsx\nTry "
       "'quilvermarch --help' for more information.\n"},
      {{"--dry-run"},
       Base::UsageExitCode,
       "quilvermarch: --dry-run goes with --import or --merge\nTry 'quilvermarch --help' for "
       "more information.\n"},
      {{"--export", "--format=xml"},
       Base::UsageExitCode,
       "quilvermarch: unknown format 'xml' (listing, csv, jsonl or xlsx)\nTry 'quilvermarch "
       "--help' "
       "for more information.\n"},
      {{"--export", "--output=x.txt"},
       Base::UsageExitCode,
       "quilvermarch: the listing is always written to dalvex.txt; --output goes with csv, "
       "jsonl or xlsx\nTry 'quilvermarch --help' for more information.\n"},
      {{"--changes-from=a.dat"},
       Base::UsageExitCode,
       "quilvermarch: --changes-from goes with --export\nTry 'quilvermarch --help' for more "
       "information.\n"},
      {{"--import=good.csv", "--export"},
       Base::UsageExitCode,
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
  std::vector<off_t> at;
  std::vector<size_t> sizes;
  int syncs = 0;
  int fail_write = 0;        // > 0: this write fails with ENOSPC
  bool short_write = false;  // it writes part of its bytes instead, as a full disk may
} Log;

// Whether fd is open on dalvex.dat: the journal beside it is not counted.
bool On_Data_File(int fd) {
  struct stat open_file {
  }, named{};
  return ::fstat(fd, &open_file) == 0 && ::stat("dalvex.dat", &named) == 0 &&
         open_file.st_ino == named.st_ino && open_file.st_dev == named.st_dev;
}

ssize_t Logged_Pwrite(int fd, const void* data, size_t size, off_t at) {
  if (!On_Data_File(fd)) return ::pwrite(fd, data, size, at);
  Log.at.push_back(at);
  Log.sizes.push_back(size);
  const int n = static_cast<int>(Log.at.size());
  // A full disk may take part of a write; the next one then fails.
  if (n == Log.fail_write && Log.short_write) return ::pwrite(fd, data, size / 2, at);
  if (n == Log.fail_write + (Log.short_write ? 1 : 0)) {
    errno = ENOSPC;
    return -1;
  }
  return ::pwrite(fd, data, size, at);
}
int Logged_Sync(int fd) {
  Log.syncs += On_Data_File(fd);
  return ::fdatasync(fd);
}

Cli::Options Import_Options(const std::string& file, bool dry_run = false) {
  Cli::Options o;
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
      Tables::Table_Utf8(
          std::string(reinterpret_cast<const char*>(Rec(original, 8) + 17), Rec(original, 8)[16])) +
      ";" + std::to_string(Price_Of(original, 8)) +
      "\r\n"
      "150;7;" +
      std::string(reinterpret_cast<const char*>(Rec(original, 150) + 1), Rec(original, 150)[0]) +
      ";" +
      std::string(reinterpret_cast<const char*>(Rec(original, 150) + 17), Rec(original, 150)[16]) +
      ";" + std::to_string(Price_Of(original, 150)) + "\r\n";
  ASSERT_EQ(Price_Of(original, 3), 1576);
  ASSERT_EQ(Rec(original, 3)[36], 10);  // record 3's Extra comes back as it is
  Write_File("t.csv", Bytes(input.begin(), input.end()));
  Log = Write_Log{};
  Records::seam.files.pwrite = Logged_Pwrite;
  Records::seam.files.fdatasync = Logged_Sync;

  // The dry run reads and checks, writes nothing; it lists each changed
  // field with its old and new value as they would be stored.
  auto text = [&](int n, int offset) {
    const uint8_t* t = Rec(original, n) + offset;
    return Tables::Table_Utf8(std::string(reinterpret_cast<const char*>(t + 1), t[0]));
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Cli::Batch_Import(Import_Options("t.csv", true)), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quilvermarch: \"dalvex.dat\": 2 records would change: 3, 150; the table held 3 of the "
            "200 records; the others are kept (dry run: nothing was written)\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "3 Name1: \"" + text(3, 0) + "\" -> \"XY\"\n" + "3 Name2: \"" + text(3, 16) +
                "\" -> \"M" + Utf8(0xE4) + "GIC \"1\"\"\n" +
                "150 Extra: " + std::to_string(Rec(original, 150)[36]) + " -> 7\n");
  EXPECT_TRUE(Log.at.empty());
  EXPECT_EQ(Data(), original);

  testing::internal::CaptureStderr();
  EXPECT_EQ(Cli::Batch_Import(Import_Options("t.csv")), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quilvermarch: \"dalvex.dat\": 2 records changed: 3, 150; the table held 3 of the 200 "
            "records; the others are kept\n");
  EXPECT_EQ(Log.at, (std::vector<off_t>{3 * 195, 150 * 195}));
  EXPECT_EQ(Log.sizes, (std::vector<size_t>{195, 195}));
  EXPECT_EQ(Log.syncs, 1);
  Bytes want = original;
  Rec(want, 3)[0] = 2;
  std::memcpy(Rec(want, 3) + 1, "XY", 2);
  Put_Text(Rec(want, 3) + 16, "M\x84GIC \"1\"");
  Rec(want, 3)[36] = 10;
  Rec(want, 150)[36] = 7;
  EXPECT_EQ(Data(), want);

  // The same file again: nothing left to change, nothing written.
  Log = Write_Log{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(Cli::Batch_Import(Import_Options("t.csv")), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quilvermarch: \"dalvex.dat\": no record changed; the table held 3 of the 200 records; "
            "the others are kept\n");
  EXPECT_TRUE(Log.at.empty());
  EXPECT_EQ(Log.syncs, 0);
}

// A write that fails and one that writes only part of the record are
// reported alike.
TEST_F(Table, AFailedWriteNamesWhatWasWritten) {
  Write_File("t.jsonl", Bytes{});
  const std::string input = "{\"Rec\":5,\"Price\":1}\n{\"Rec\":9,\"Price\":2}\n";
  Write_File("t.jsonl", Bytes(input.begin(), input.end()));
  for (const bool short_write : {false, true}) {
    SCOPED_TRACE(short_write ? "a short write" : "a failed write");
    Use_File(original);
    Log = Write_Log{};
    Log.fail_write = 2;
    Log.short_write = short_write;
    Records::seam.files.pwrite = Logged_Pwrite;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Cli::Batch_Import(Import_Options("t.jsonl")), Base::ShortWriteError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quilvermarch: cannot write record 9 of \"dalvex.dat\": No space left on device; "
              "the old records were put back: nothing was changed\n");
    // Record 5, written before the failure, is put back from memory at once,
    // and so is what a short write left of record 9; the rest of record 9
    // was never written and is not written again.
    constexpr int Half = 195 / 2;
    if (short_write) {
      EXPECT_EQ(Log.at, (std::vector<off_t>{5 * 195, 9 * 195, 9 * 195 + Half, 5 * 195, 9 * 195}));
      EXPECT_EQ(Log.sizes, (std::vector<size_t>{195, 195, 195 - Half, 195, Half}));
    } else {
      EXPECT_EQ(Log.at, (std::vector<off_t>{5 * 195, 9 * 195, 5 * 195}));
      EXPECT_EQ(Log.sizes, (std::vector<size_t>{195, 195, 195}));
    }
    EXPECT_EQ(Data(), original);
    EXPECT_EQ(Names_Here(), "dalvex.dat t.jsonl");
  }
}

TEST_F(Table, AnEditorsLockRefusesTheImportAndTheDryRun) {
  const std::string input = "Rec,Price\n1,5\n";
  Write_File("t.csv", Bytes(input.begin(), input.end()));
  const int held = ::open("dalvex.dat", O_RDWR);
  pid_t holder = 0;
  ASSERT_EQ(Records::Lock_Data_File(held, holder), 0);  // as an editor holds it
  for (bool dry : {false, true}) {
    std::vector<std::string> args = {"--import=t.csv"};
    if (dry) args.push_back("--dry-run");
    const Outcome r = Run_Batch(args);
    EXPECT_EQ(r.code, Base::LockedExitCode) << dry;
    EXPECT_EQ(r.err, Records::Locked_Report("dalvex.dat", getpid()) + "\n") << dry;
    EXPECT_EQ(Data(), original);
  }
  // The export takes no lock.
  EXPECT_EQ(Run_Batch({"--export", "--format=csv"}).code, 0);
  ::close(held);
  const Outcome r = Run_Batch({"--import=-"}, input);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Price_Of(Data(), 1), 5);
}

// This test program started as a lock holder (see Hold_Lock): it says so on
// standard output, then waits for standard input to end, holding the lock
// it was given under the command line it was given.
const bool Lock_Holder_Started = [] {
  if (std::getenv("QV_TEST_LOCK_HOLDER") == nullptr) return false;
  char c = 'r';
  if (::write(STDOUT_FILENO, &c, 1) == 1)
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
  _exit(0);
}();

// A process that holds a lock of `kind` on dalvex.dat under the command line
// `argv`, until its `release` descriptor is closed: this test program, or
// `program` (which says it has started on standard output and then reads
// standard input to its end).
struct Lock_Holder {
  pid_t pid = -1;
  int release = -1;
  void End() {
    ::close(release);
    int status = 0;
    waitpid(pid, &status, 0);
  }
};
Lock_Holder Hold_Lock(const std::vector<std::string>& argv, int kind,
                      const char* program = "/proc/self/exe") {
  int ready[2], release[2];
  if (pipe(ready) != 0 || pipe(release) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The lock goes with the descriptor through exec.
    const int fd = ::open("dalvex.dat", O_RDWR);
    if (fd < 0 || flock(fd, kind | LOCK_NB) != 0) _exit(98);
    dup2(ready[1], STDOUT_FILENO);
    dup2(release[0], STDIN_FILENO);
    ::close(ready[0]);
    ::close(release[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    setenv("QV_TEST_LOCK_HOLDER", "1", 1);
    execv(program, args.data());
    _exit(97);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char c = 0;
  const bool started = ::read(ready[0], &c, 1) == 1;
  ::close(ready[0]);
  if (!started) ADD_FAILURE() << "the lock holder did not start";
  return {pid, release[1]};
}

// The refusal names what holds the file, as the holder's command line tells.
TEST_F(Table, TheLocksRefusalNamesWhatHoldsTheFile) {
  Write_File("t.csv", Bytes{'R', 'e', 'c', '\n', '1', '\n'});
  const std::string file = "quilvermarch: \"dalvex.dat\" ";
  const struct {
    const char* what;
    std::vector<std::string> argv;
    int kind;
    std::string refusal;  // after the file's name; PID stands for the holder's
    const char* program = "/proc/self/exe";
  } cases[] = {
      {"an editor",
       {"quilvermarch", "dalvex.dat"},
       LOCK_EX,
       "is being edited by another Quilvermarch (process PID: quilvermarch dalvex.dat)"},
      {"an editor by its path, options after the file",
       {"/usr/bin/quilvermarch", "dalvex.dat", "--no-mouse"},
       LOCK_EX,
       "is being edited by another Quilvermarch (process PID: /usr/bin/quilvermarch dalvex.dat "
       "--no-mouse)"},
      {"an import",
       {"quilvermarch", "--import=new.csv", "dalvex.dat"},
       LOCK_EX,
       "is being imported into by another Quilvermarch (process PID: quilvermarch "
       "--import=new.csv dalvex.dat)"},
      {"a dry run",
       {"quilvermarch", "dalvex.dat", "--dry-run", "--import=new.csv"},
       LOCK_SH,
       "is being read by the dry run of another Quilvermarch (process PID: quilvermarch "
       "dalvex.dat --dry-run --import=new.csv)"},
      {"a merge, which writes the file or reads it beside its data file",
       {"quilvermarch", "--merge=mod.dat", "--base=dalvex.dat", "mine.dat"},
       LOCK_SH,
       "is held by the merge of another Quilvermarch (process PID: quilvermarch --merge=mod.dat "
       "--base=dalvex.dat mine.dat)"},
      {"the dry run of a merge",
       {"quilvermarch", "--merge=mod.dat", "--base=game.dat", "--dry-run"},
       LOCK_SH,
       "is being read by the dry run of another Quilvermarch (process PID: quilvermarch "
       "--merge=mod.dat --base=game.dat --dry-run)"},
      {"a file named like an option, after --",
       {"quilvermarch", "--", "--import=x"},
       LOCK_EX,
       "is being edited by another Quilvermarch (process PID: quilvermarch -- --import=x)"},
      {"a name made safe",
       {"quilvermarch",
        "--import=a\x1b[2J\xC2\x9B"
        "b.csv"},
       LOCK_EX,
       "is being imported into by another Quilvermarch (process PID: quilvermarch "
       "--import=a\\x1b[2J\\xc2\\x9bb.csv)"},
      // A program of its own: the same command line in this program is an
      // editor's (further arguments are ignored).
      {"another program",
       {"flock", "-c", "echo; cat >/dev/null", "dalvex.dat"},
       LOCK_EX,
       "is locked by another program (process PID: flock -c echo; cat >/dev/null dalvex.dat)",
       "/bin/sh"},
      {"this program under another name",
       {"flock", "dalvex.dat", "sleep", "60"},
       LOCK_EX,
       "is being edited by another Quilvermarch (process PID: flock dalvex.dat sleep 60)"},
      {"a command line it cannot read as the program's",
       {"quilvermarch", "--bogus", "dalvex.dat"},
       LOCK_EX,
       "is being edited by another Quilvermarch (process PID)"},
  };
  for (const auto& c : cases) {
    Lock_Holder holder = Hold_Lock(c.argv, c.kind, c.program);
    std::string refusal = c.refusal;
    refusal.replace(refusal.find("PID"), 3, std::to_string(holder.pid));
    const Outcome r = Run_Batch({"--import=t.csv"});
    holder.End();
    EXPECT_EQ(r.code, Base::LockedExitCode) << c.what;
    EXPECT_EQ(r.err, file + refusal + "\n") << c.what;
  }
  EXPECT_EQ(Data(), original);
  // A holder that cannot be told: none known, or one that has ended (a
  // process not yet waited for has no command line any more).
  EXPECT_EQ(Records::Locked_Report("dalvex.dat", 0),
            file + "is being edited by another Quilvermarch");
  std::fflush(nullptr);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  int status = 0;
  waitid(P_PID, static_cast<id_t>(ended), nullptr, WEXITED | WNOWAIT);
  EXPECT_EQ(
      Records::Locked_Report("dalvex.dat", ended),
      file + "is being edited by another Quilvermarch (process " + std::to_string(ended) + ")");
  waitpid(ended, &status, 0);
}

TEST_F(Table, ADryRunOnlyReads) {
  const std::string input = "Rec,Price\n1,5\n";
  Write_File("t.csv", Bytes(input.begin(), input.end()));
  const std::string would =
      "quilvermarch: \"dalvex.dat\": 1 record would change: 1; the table held 1 of the 200 "
      "records; the others are kept (dry run: nothing was written)\n";
  // Beside another dry run, which holds the shared lock: the dry run goes on,
  // the import waits for no reader and refuses.
  const int reader = ::open("dalvex.dat", O_RDONLY);
  ASSERT_EQ(flock(reader, LOCK_SH | LOCK_NB), 0);
  Outcome r = Run_Batch({"--import=t.csv", "--dry-run"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, would);
  r = Run_Batch({"--import=t.csv"});
  EXPECT_EQ(r.code, Base::LockedExitCode) << r.err;
  EXPECT_EQ(r.err, Records::Locked_Report("dalvex.dat", getpid()) + "\n");
  EXPECT_EQ(Data(), original);
  ::close(reader);

  // A data file nobody may write: the dry run reads it; the import cannot
  // open it. As root every file is writable: the runs are user nobody's then.
  ASSERT_EQ(chmod("dalvex.dat", 0444), 0);
  ASSERT_EQ(chmod("t.csv", 0444), 0);
  ASSERT_EQ(chmod(".", 0755), 0);
  auto as_nobody = [] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
  };
  r = Run_Program({"--import=t.csv", "--dry-run"}, as_nobody);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, would);
  r = Run_Program({"--import=t.csv"}, as_nobody);
  EXPECT_EQ(r.code, Base::MissingFileExitCode) << r.err;
  EXPECT_EQ(r.err, "quilvermarch: cannot open the data file \"dalvex.dat\": Permission denied\n");
  EXPECT_EQ(Data(), original);
}

// --- Change sets ------------------------------------------------------------------

TEST_F(Table, AChangeSetFromTwoFilesAppliedToAThird) {
  // The original game file, the modder's file, and a fresh copy of the
  // original that has a change of its own in record 50.
  const Bytes game = original;
  Bytes modded = game;
  Put_Text(Rec(modded, 1), "DAGGER +1");  // Name1
  Records::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(modded, 1) + 32), 1234);
  Rec(modded, 77)[36] = 200;                                // Extra
  Put_Text(Rec(modded, 200) + 116, "Changed \xAB words.");  // Des2 with ½
  Rec(modded, 120)[37 + 5] ^= 0x55;  // after Des1's length: no change by value
  Bytes fresh = game;
  Put_Text(Rec(fresh, 50), "OWN CHANGE");
  Write_File("game.dat", game);
  Write_File("mod.dat", modded);
  Write_File("fresh.dat", fresh);

  const Outcome jl =
      Run_Batch({"--export", "--format=jsonl", "--changes-from=game.dat", "--output=-", "mod.dat"});
  EXPECT_EQ(jl.code, 0) << jl.err;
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
  EXPECT_NE(patch.find("\r\n1,DAGGER +1,KNIFE,1234,"), std::string::npos);
  EXPECT_NE(patch.find("\r\n77,"), std::string::npos);
  EXPECT_NE(patch.find("\r\n200,"), std::string::npos);

  Bytes want = modded;
  std::memcpy(Rec(want, 50), Rec(fresh, 50), 195);
  Rec(want, 120)[37 + 5] ^= 0x55;  // not part of the change set
  for (const std::string& input : {jl.out, patch}) {
    Write_File("fresh.dat", fresh);
    Write_File("patch", Bytes(input.begin(), input.end()));
    const Outcome r = Run_Batch({"--import=patch", "fresh.dat"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err,
              "quilvermarch: \"fresh.dat\": 3 records changed: 1, 77, 200; the table held 3 of the "
              "200 records; the others are kept\n");
    EXPECT_EQ(Read_File("fresh.dat"), want);
  }
  EXPECT_EQ(Read_File("game.dat"), game);
  EXPECT_EQ(Read_File("mod.dat"), modded);
  // No difference: the header alone, or nothing; either imports as no change.
  for (const char* format : {"csv", "jsonl"}) {
    const Outcome empty = Run_Batch({"--export", std::string("--format=") + format,
                                     "--changes-from=game.dat", "--output=empty", "game.dat"});
    EXPECT_EQ(empty.code, 0) << empty.err;
    const Outcome r = Run_Batch({"--import=empty", "fresh.dat"});
    EXPECT_EQ(r.code, 0) << format << ": " << r.err;
    EXPECT_EQ(r.err,
              "quilvermarch: \"fresh.dat\": no record changed; the table held none of the 200 "
              "records\n")
        << format;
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

// A mod that holds what the form cannot type: -32768, 0x00, the control
// glyphs, 0xFF, lower case, a text of its whole capacity. Its change set
// applied with --exact to a fresh copy gives the mod's table; the bytes the
// tables do not show (after a text's length, record 0, after record 200)
// stay as in the fresh copy. Without --exact the form's rules refuse it.
TEST_F(Table, AnExactChangeSetReproducesAModThatTheFormCouldNotType) {
  const Bytes game = original;
  Bytes modded = game;
  Records::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(modded, 5) + 32), -32768);
  Records::Put_Int16(*reinterpret_cast<uint8_t(*)[2]>(Rec(modded, 5) + 34), 32767);
  Rec(modded, 5)[36] = 255;
  Put_Text(Rec(modded, 6), std::string("\0\x01low\xFF", 6));  // Name1
  Put_Text(Rec(modded, 6) + 16, "sword");                     // Name2
  Put_Text(Rec(modded, 6) + 37, std::string(78, 'x'));        // Des1, full
  Put_Text(Rec(modded, 6) + 116, "\x7F\x1F");                 // Des2
  Put_Text(Rec(modded, 7) + 116, "");
  Bytes fresh = game;
  std::fill(fresh.begin(), fresh.begin() + 195, 0x55);  // record 0
  fresh.insert(fresh.end(), {'T', 'A', 'I', 'L'});
  Rec(fresh, 6)[1 + 14] = 0xEE;  // after every length Name1 has here
  Write_File("game.dat", game);
  Write_File("mod.dat", modded);
  const Record_Set mod_records = Records_Of(modded);
  for (const char* format : {"csv", "jsonl"}) {
    const Outcome cs = Run_Batch({"--export", std::string("--format=") + format,
                                  "--changes-from=game.dat", "--output=cs", "mod.dat"});
    ASSERT_EQ(cs.code, 0) << cs.err;
    Write_File("fresh.dat", fresh);
    const Outcome typed = Run_Batch({"--import=cs", "fresh.dat"});
    EXPECT_EQ(typed.code, 65) << format << ": the form's rules refuse the mod";
    EXPECT_EQ(Read_File("fresh.dat"), fresh) << format;
    const Outcome r = Run_Batch({"--import=cs", "--exact", "fresh.dat"});
    EXPECT_EQ(r.code, 0) << format << ": " << r.err;
    Bytes got = Read_File("fresh.dat");
    ASSERT_EQ(got.size(), fresh.size()) << format;
    const Record_Set got_records = Records_Of(got);
    for (Table_Format f : {Table_Format::Csv, Table_Format::Jsonl})
      EXPECT_EQ(Tables::Table_Text(f, got_records, nullptr),
                Tables::Table_Text(f, mod_records, nullptr))
          << format;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 195, fresh.begin())) << format;
    EXPECT_TRUE(std::equal(got.end() - 4, got.end(), fresh.end() - 4)) << format;
    EXPECT_EQ(Rec(got, 6)[1 + 14], 0xEE) << format;
  }
  // The capacities still bind, and a number beyond its bytes is refused.
  const std::string too_much = "Rec,Name1,Extra,Price\n1," + std::string(16, 'a') + ",256,-32769\n";
  Write_File("fresh.dat", fresh);
  const Outcome refused = Run_Batch({"--import=-", "--exact", "fresh.dat"}, too_much);
  EXPECT_EQ(refused.code, 65);
  EXPECT_EQ(refused.err,
            "standard input:2: Name1: \"aaaaaaaaaaaaaaaa\": 16 characters, the field holds 15\n"
            "standard input:2: Extra: \"256\": out of range 0 to 255\n"
            "standard input:2: Price: \"-32769\": out of range -32768 to 32767\n"
            "quilvermarch: standard input: 3 errors; \"fresh.dat\" was not changed\n");
  EXPECT_EQ(Read_File("fresh.dat"), fresh);
}

TEST_F(Table, AnOutputIsNeverTheDataFileOrTheOriginal) {
  Write_File("game.dat", original);
  ASSERT_EQ(link("dalvex.dat", "hard.csv"), 0);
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
      {{"--export", "--format=csv", "--output=data.link"},
       "quilvermarch: cannot write \"data.link\": it is the same file as \"dalvex.dat\" (a link "
       "to it, or the file itself); nothing was written\n"},
      {{"--export", "--format=csv", "--changes-from=game.dat", "--output=game.link"},
       "quilvermarch: cannot write \"game.link\": it is the same file as \"game.dat\" (a link to "
       "it, or the file itself); nothing was written\n"},
  };
  ASSERT_EQ(symlink("dalvex.dat", "data.link"), 0);
  ASSERT_EQ(symlink("game.dat", "game.hop"), 0);
  ASSERT_EQ(symlink("game.hop", "game.link"), 0);
  for (const auto& c : cases) {
    const Outcome r = Run_Batch(c.args);
    EXPECT_EQ(r.code, Base::SameFileError) << c.args[2];
    EXPECT_EQ(r.err, c.err) << c.args[2];
  }
  EXPECT_EQ(Data(), original);
  EXPECT_EQ(Read_File("game.dat"), original);
}

// --- Outputs the user names --------------------------------------------------------

// The descriptor a case's child opens "out.csv" on for appending, as the
// shell's ">>" does; -1: none.
int out_fd = -1;

ino_t Inode_Of(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 ? st.st_ino : 0;
}

mode_t Kind_Of(const char* path) {
  struct stat st {};
  return lstat(path, &st) == 0 ? st.st_mode & S_IFMT : 0;
}

TEST_F(Table, AnOutputNamingADescriptorOrADeviceIsWrittenThere) {
  const std::string table = Run_Batch({"--export", "--format=csv", "--output=-"}).out;
  ASSERT_EQ(table.substr(0, 4), "Rec,");
  ASSERT_EQ(symlink("/dev/stdout", "stdout.link"), 0);
  const std::string same =
      "quilvermarch: cannot write \"/dev/fd/6\": it is the same file as "
      "\"dalvex.dat\" (the descriptor is open on it); nothing was written\n";
  const struct {
    const char* output;
    int fd;  // where "out.csv" is open in the child, -1: not at all
    int code;
    std::string err;
  } cases[] = {
      {"/dev/stdout", STDOUT_FILENO, 0, ""},
      {"/dev/stderr", STDERR_FILENO, 0, ""},
      {"/dev/fd/5", 5, 0, ""},
      {"/proc/self/fd/5", 5, 0, ""},
      {"stdout.link", STDOUT_FILENO, 0, ""},  // a link to /dev/stdout
      {"/dev/fd/9", -1, EBADF, "quilvermarch: cannot write \"/dev/fd/9\": Bad file descriptor\n"},
      {"/dev/fd/6", -1, Base::SameFileError, same},  // 6 is the data file
      {"/dev/null", -1, 0, ""},
      {"/dev/full", -1, Base::ShortWriteError,
       "quilvermarch: cannot write \"/dev/full\": No space left on device\n"},
  };
  // As root a program that replaced the names with new files could replace
  // /dev/null itself: the runs are user nobody's then, who may not.
  ASSERT_EQ(chmod(".", 0755), 0);
  for (const auto& c : cases) {
    Write_File("out.csv", {'o', 'l', 'd', '\n'});
    const ino_t inode = Inode_Of("out.csv");
    out_fd = c.fd;
    const Outcome r =
        Run_Program({"--export", "--format=csv", std::string("--output=") + c.output}, [] {
          const int d = ::open("dalvex.dat", O_RDWR | O_APPEND);
          if (d < 0 || dup2(d, 6) != 6) _exit(97);
          const int o = ::open("out.csv", O_WRONLY | O_APPEND);
          if (out_fd >= 0 && dup2(o, out_fd) != out_fd) _exit(98);
          ::close(9);
          if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
        });
    EXPECT_EQ(r.code, c.code) << c.output << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.output;
    EXPECT_EQ(r.out, "") << c.output;
    // The file the descriptor was open on, kept and appended to.
    EXPECT_EQ(Inode_Of("out.csv"), inode) << c.output;
    EXPECT_EQ(To_String(Read_File("out.csv")), c.fd >= 0 ? "old\n" + table : "old\n") << c.output;
    EXPECT_EQ(Names_Here(), "dalvex.dat out.csv stdout.link") << c.output;
    EXPECT_EQ(Data(), original) << c.output;
  }
  EXPECT_EQ(Kind_Of("/dev/null"), static_cast<mode_t>(S_IFCHR));
  EXPECT_EQ(Kind_Of("/dev/full"), static_cast<mode_t>(S_IFCHR));
  EXPECT_EQ(Kind_Of("stdout.link"), static_cast<mode_t>(S_IFLNK));
}

TEST_F(Table, AnOutputNamedByTheUserFollowsItsLinks) {
  const std::string table = Run_Batch({"--export", "--format=csv", "--output=-"}).out;
  ASSERT_EQ(table.substr(0, 4), "Rec,");
  const struct {
    const char* what;
    void (*make)();
    const char* output;
    const char* written;             // the file that holds the table afterwards
    std::vector<const char*> links;  // the names that are still links
  } cases[] = {
      {"a link to a file",
       [] {
         Write_File("real.csv", {'o', 'l', 'd'});
         (void)!chmod("real.csv", 0640);
         (void)!symlink("real.csv", "link.csv");
       },
       "link.csv",
       "real.csv",
       {"link.csv"}},
      {"a chain of links, relative to their folders",
       [] {
         Write_File("real.csv", {'o', 'l', 'd'});
         (void)!chmod("real.csv", 0640);
         (void)!mkdir("sub", 0755);
         (void)!symlink("../real.csv", "sub/b.csv");
         (void)!symlink("sub/b.csv", "a.csv");
       },
       "a.csv",
       "real.csv",
       {"a.csv", "sub/b.csv"}},
      {"a dangling link",
       [] { (void)!symlink("new.csv", "link.csv"); },
       "link.csv",
       "new.csv",
       {"link.csv"}},
      {"a dangling link into a folder",
       [] {
         (void)!mkdir("sub", 0755);
         (void)!symlink("sub/new.csv", "link.csv");
       },
       "link.csv",
       "sub/new.csv",
       {"link.csv"}},
  };
  for (const auto& c : cases) {
    (void)!std::system("rm -rf real.csv new.csv link.csv a.csv sub");
    c.make();
    const ino_t old_inode = Inode_Of(c.written);
    const mode_t old_mode = old_inode != 0 ? 0640 : 0666 & ~0022;
    const mode_t mask = umask(022);
    const Outcome r = Run_Batch({"--export", "--format=csv", std::string("--output=") + c.output});
    umask(mask);
    EXPECT_EQ(r.code, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(To_String(Read_File(c.written)), table) << c.what;
    struct stat st {};
    ASSERT_EQ(lstat(c.written, &st), 0) << c.what;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_mode & 07777, old_mode) << c.what;  // an existing target keeps its mode
    // Written beside the target and renamed over it: a new file, no leftovers.
    EXPECT_NE(st.st_ino, old_inode) << c.what;
    for (const char* link : c.links)
      EXPECT_EQ(Kind_Of(link), static_cast<mode_t>(S_IFLNK)) << c.what << ": " << link;
    const std::string names = Names_Here() + " " + Test_Files::Names_In("sub");
    EXPECT_EQ(names.find(".tmp"), std::string::npos) << c.what << ": " << names;
  }
  // Links without end, and a link through a file that is no folder.
  (void)!symlink("loop.b", "loop.a");
  (void)!symlink("loop.a", "loop.b");
  (void)!symlink("dalvex.dat/x", "through.csv");
  const struct {
    const char* output;
    int code;
    const char* reason;
  } failures[] = {{"loop.a", ELOOP, "Too many levels of symbolic links"},
                  {"through.csv", ENOTDIR, "Not a directory"}};
  for (const auto& f : failures) {
    const Outcome r = Run_Batch({"--export", "--format=csv", std::string("--output=") + f.output});
    EXPECT_EQ(r.code, f.code) << f.output;
    EXPECT_EQ(r.err,
              std::string("quilvermarch: cannot write \"") + f.output + "\": " + f.reason + "\n");
  }
  EXPECT_EQ(Kind_Of("loop.a"), static_cast<mode_t>(S_IFLNK));
  EXPECT_EQ(Data(), original);
}

TEST_F(Table, AFifoIsWrittenForItsReaderAndASocketOrABlockDeviceIsRefused) {
  const std::string table = Run_Batch({"--export", "--format=csv", "--output=-"}).out;
  ASSERT_EQ(table.substr(0, 4), "Rec,");
  // A FIFO with a reader: the reader gets the table, the FIFO stays. Both
  // sides in children with a bound, so that a FIFO replaced by a file fails
  // the case instead of blocking.
  ASSERT_EQ(mkfifo("out.fifo", 0644), 0);
  std::fflush(nullptr);
  const pid_t reader = fork();
  if (reader == 0) {
    alarm(20);
    const int in = ::open("out.fifo", O_RDONLY);
    const int got = ::open("got", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buffer[4096];
    ssize_t n;
    while (in >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0)
      if (::write(got, buffer, static_cast<size_t>(n)) != n) _exit(1);
    _exit(in < 0 ? 1 : 0);
  }
  const Outcome r =
      Run_Program({"--export", "--format=csv", "--output=out.fifo"}, [] { alarm(20); });
  EXPECT_EQ(r.code, 0) << r.err;
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(To_String(Read_File("got")), table);
  EXPECT_EQ(Kind_Of("out.fifo"), static_cast<mode_t>(S_IFIFO));

  // A socket, and a block device where this system lets us make one.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "out.sock");
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(symlink("out.sock", "sock.link"), 0);
  std::vector<std::pair<std::string, std::string>> refused = {{"out.sock", "a socket"},
                                                              {"sock.link", "a socket"}};
  if (mknod("out.blk", S_IFBLK | 0600, makedev(7, 0)) == 0)
    refused.push_back({"out.blk", "a block device"});
  for (const auto& [name, kind] : refused) {
    const mode_t before = Kind_Of(name.c_str());
    const Outcome e = Run_Batch({"--export", "--format=jsonl", "--output=" + name});
    EXPECT_EQ(e.code, Records::WrongKindError) << name;
    EXPECT_EQ(e.err, "quilvermarch: cannot write \"" + name + "\": it is " + kind +
                         "; an output goes to a regular file, a character device or a FIFO; "
                         "nothing was written\n");
    EXPECT_EQ(Kind_Of(name.c_str()), before) << name;
  }
  ::close(sock);
  const std::string names = Names_Here();
  EXPECT_EQ(names.find(".tmp"), std::string::npos) << names;
  EXPECT_EQ(Data(), original);
}

}  // namespace
}  // namespace AppTest
