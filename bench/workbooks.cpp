// The workbooks of the memory rows, written a piece at a time: a part of
// hundreds of MiB unpacked is never held here either.
#include "bench/workbooks.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>

namespace Bench {
namespace {

const char* const Main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const Rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A part as pieces, each a text written `times` times.
struct Piece {
  std::string text;
  size_t times = 1;
};
using Part = std::vector<Piece>;

bool Write_Piece(zipFile z, const Piece& p) {
  // Many copies of a short text go in blocks of 64 KiB.
  std::string block;
  const size_t per_block = p.text.empty() ? 1 : std::max<size_t>(1, 65536 / p.text.size());
  for (size_t done = 0; done < p.times;) {
    const size_t n = std::min(per_block, p.times - done);
    block.clear();
    for (size_t i = 0; i < n; ++i) block += p.text;
    if (zipWriteInFileInZip(z, block.data(), static_cast<unsigned>(block.size())) != ZIP_OK)
      return false;
    done += n;
  }
  return true;
}

// `stored`: written as it is, not compressed.
bool Add_Part(zipFile z, const std::string& name, const Part& part, bool stored = false) {
  zip_fileinfo info{};
  if (zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                          stored ? 0 : Z_DEFLATED, stored ? 0 : Z_BEST_COMPRESSION) != ZIP_OK)
    return false;
  bool ok = true;
  for (const Piece& p : part) ok = ok && Write_Piece(z, p);
  return zipCloseFileInZip(z) == ZIP_OK && ok;
}

std::string Cell(const std::string& ref, const std::string& inside, const std::string& type) {
  return "<c r=\"" + ref + "\"" + type + ">" + inside + "</c>";
}
std::string Inline(const std::string& ref, const std::string& text) {
  return Cell(ref, "<is><t>" + text + "</t></is>", " t=\"inlineStr\"");
}
// The header Rec and Name1, and the start of record 1's row.
std::string Record_Start() {
  return "<row r=\"1\">" + Inline("A1", "Rec") + Inline("B1", "Name1") + "</row><row r=\"2\">" +
         Cell("A2", "<v>1</v>", "");
}
// Those rows, with `name` as record 1's Name1 cell.
std::string Records(const std::string& name) {
  return Record_Start() + name + "</row>";
}

struct Workbook_Parts {
  Part sheet;         // the records' worksheet
  Part shared;        // the shared strings
  size_t filler = 0;  // bytes of a part no reader looks at, that the zip stores as they are
};

Part Whole(const std::string& text) {
  return {{text}};
}
Part Sheet_Of(const std::string& rows) {
  return Whole(std::string("<worksheet xmlns=\"") + Main + "\"><sheetData>" + rows +
               "</sheetData></worksheet>");
}

bool Write_Workbook(const std::string& path, const Workbook_Parts& w) {
  zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) return false;
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>";
  const std::string book = std::string("<workbook xmlns=\"") + Main + "\" xmlns:r=\"" + Rel +
                           "\"><sheets><sheet name=\"Records\" sheetId=\"1\" r:id=\"rId1\"/>"
                           "</sheets></workbook>";
  const std::string rels =
      std::string(
          "<Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"") +
      Rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
      Rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
  bool ok = Add_Part(z, "[Content_Types].xml", Whole(types)) &&
            Add_Part(z, "xl/workbook.xml", Whole(book)) &&
            Add_Part(z, "xl/_rels/workbook.xml.rels", Whole(rels)) &&
            Add_Part(z, "xl/worksheets/sheet1.xml", w.sheet) &&
            Add_Part(z, "xl/sharedStrings.xml", w.shared.empty() ? Whole("<sst/>") : w.shared);
  if (ok && w.filler > 0) {
    // Bytes that do not compress (xorshift), so that the file is that large.
    std::string noise(w.filler, '\0');
    uint32_t x = 2463534242u;
    for (char& c : noise) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x);
    }
    ok = Add_Part(z, "xl/media/image1.bin", Whole(noise), true);
  }
  return zipClose(z, nullptr) == ZIP_OK && ok;
}

// The largest workbook the import keeps whole: close to 16 MiB (as large as
// an import file may be), its shared strings and the cells it keeps close to
// their bounds (32767 strings of 15 bytes; a header of 81 names and 200 rows
// of them, each a text of 24 bytes), refused only for its unknown columns.
Workbook_Parts At_The_Bounds() {
  Workbook_Parts w;
  w.shared = {{std::string("<sst xmlns=\"") + Main + "\">"},
              {"<si><t>123456789012345</t></si>", 32767},
              {"</sst>"}};
  std::string header = "<row r=\"1\">";
  for (int c = 0; c < 81; ++c) header += "<c t=\"s\"><v>" + std::to_string(c) + "</v></c>";
  std::string rows = header + "</row>";
  for (int r = 2; r <= 201; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 81; ++c)
      rows += "<c t=\"inlineStr\"><is><t>abcdefghijklmnopqrstuvwx</t></is></c>";
    rows += "</row>";
  }
  w.sheet = Sheet_Of(rows);
  w.filler = (16u << 20) - (256u << 10);
  return w;
}

}  // namespace

std::vector<Memory_Workbook> Write_Memory_Workbooks(const std::string& dir) {
  struct Made {
    Memory_Workbook row;
    Workbook_Parts parts;
  };
  std::vector<Made> made;
  {
    Workbook_Parts w;  // a million elements, one inside the other, before the cells
    w.sheet = {{std::string("<worksheet xmlns=\"") + Main + "\">"},
               {"<a>", 1000000},
               {"</a>", 1000000},
               {"<sheetData/></worksheet>"}};
    made.push_back({{"wb_nested", "nested.xlsx", "a million nested elements", 65}, w});
  }
  {
    Workbook_Parts w;  // one shared string of 200 MiB, refused when 64 MiB are unpacked
    w.sheet = Sheet_Of(Records(Cell("B2", "<v>0</v>", " t=\"s\"")));
    w.shared = {{"<sst><si><t>"}, {std::string(1024, 'A'), 200 * 1024}, {"</t></si></sst>"}};
    made.push_back({{"wb_long_shared", "long-shared.xlsx", "a shared string of 200 MiB", 65}, w});
  }
  {
    Workbook_Parts w;  // four million empty shared strings
    w.sheet = Sheet_Of(Records(""));
    w.shared = {{"<sst>"}, {"<si/>", 4000000}, {"</sst>"}};
    made.push_back({{"wb_many_shared", "many-shared.xlsx", "four million shared strings", 65}, w});
  }
  {
    Workbook_Parts w;  // a Name1 of 60 MiB
    w.sheet = {{std::string("<worksheet xmlns=\"") + Main + "\"><sheetData>" + Record_Start() +
                "<c r=\"B2\" t=\"inlineStr\"><is><t>"},
               {std::string(1024, 'A'), 60 * 1024},
               {"</t></is></c></row></sheetData></worksheet>"}};
    made.push_back({{"wb_long_text", "long-text.xlsx", "a text of 60 MiB in a cell", 65}, w});
  }
  {
    Workbook_Parts w;  // a tag of 60 MiB
    w.sheet = {{std::string("<worksheet xmlns=\"") + Main + "\"><sheetData><row r=\"1\" x=\""},
               {std::string(1024, 'A'), 60 * 1024},
               {"\"/></sheetData></worksheet>"}};
    made.push_back({{"wb_long_tag", "long-tag.xlsx", "a tag of 60 MiB", 65}, w});
  }
  made.push_back(
      {{"wb_bounds", "bounds.xlsx", "16 MiB, its shared strings and cells at their bounds", 65},
       At_The_Bounds()});
  std::vector<Memory_Workbook> rows;
  for (const Made& m : made) {
    if (!Write_Workbook(dir + "/" + m.row.file, m.parts)) return {};
    rows.push_back(m.row);
  }
  return rows;
}

}  // namespace Bench
