// The import of a workbook: its parts unpacked through minizip from the
// bytes in memory and read through expat as they come, the sheet of the
// records found, its rows checked as every import checks them.
#include <unzip.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "records/files.h"
#include "records/item_fields.h"
#include "workbook/workbook.h"
#include "workbook/xml.h"

namespace Workbook {

using Records::Folder_Of;
using Tables::TableError;

namespace {

// More than the parts of any workbook of 200 records unpack to: a zip that
// unpacks to more is refused before it fills the memory.
constexpr size_t UnpackedLimit = 64 * 1024 * 1024;
constexpr size_t ChunkSize = 64 * 1024;
// More than the names and parts of the ten thousand sheets a spreadsheet
// allows take in the lists of sheets and relationships.
constexpr size_t DirectoryLimit = 1 << 20;

// --- The zip in memory, through minizip's file functions ---------------------------
struct MemoryFile {
  const char* Data;
  size_t Size;
  size_t At = 0;
};

voidpf ZCALLBACK Memory_Open(voidpf opaque, const void*, int) {
  return opaque;
}
uLong ZCALLBACK Memory_Read(voidpf, voidpf stream, void* buffer, uLong size) {
  auto& f = *static_cast<MemoryFile*>(stream);
  const size_t n = std::min<size_t>(size, f.Size - f.At);
  std::memcpy(buffer, f.Data + f.At, n);
  f.At += n;
  return static_cast<uLong>(n);
}
uLong ZCALLBACK Memory_Write(voidpf, voidpf, const void*, uLong) {
  return 0;
}
ZPOS64_T ZCALLBACK Memory_Tell(voidpf, voidpf stream) {
  return static_cast<MemoryFile*>(stream)->At;
}
long ZCALLBACK Memory_Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto& f = *static_cast<MemoryFile*>(stream);
  ZPOS64_T base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR)
    base = f.At;
  else if (origin == ZLIB_FILEFUNC_SEEK_END)
    base = f.Size;
  else if (origin != ZLIB_FILEFUNC_SEEK_SET)
    return -1;
  if (offset > f.Size - base) return -1;
  f.At = static_cast<size_t>(base + offset);
  return 0;
}
int ZCALLBACK Memory_Close(voidpf, voidpf) {
  return 0;
}
int ZCALLBACK Memory_Error(voidpf, voidpf) {
  return 0;
}

struct Zip {
  MemoryFile File;
  unzFile Unz = nullptr;
  size_t Unpacked = 0;  // every part's bytes unpacked so far
};

bool Open_Zip(Zip& zip, const std::string& input) {
  zip.File = {input.data(), input.size(), 0};
  zlib_filefunc64_def io{};
  io.zopen64_file = Memory_Open;
  io.zread_file = Memory_Read;
  io.zwrite_file = Memory_Write;
  io.ztell64_file = Memory_Tell;
  io.zseek64_file = Memory_Seek;
  io.zclose_file = Memory_Close;
  io.zerror_file = Memory_Error;
  io.opaque = &zip.File;
  zip.Unz = unzOpen2_64("workbook", &io);
  return zip.Unz != nullptr;
}

void Close_Zip(Zip& zip) {
  if (zip.Unz) unzClose(zip.Unz);
  zip.Unz = nullptr;
}

enum class PartResult : uint8_t { Read, Missing, Failed };

// Unpacks the part `name` (no leading "/") and hands it to `feed` chunk by
// chunk, until it wants no more. `error` says why it failed.
template <typename Feed>
PartResult Read_Part(Zip& zip, const std::string& name, Feed feed, Utf8Text& error) {
  if (unzLocateFile(zip.Unz, name.c_str(), 2) != UNZ_OK) return PartResult::Missing;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip.Unz, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    error = name + ": the zip's directory is damaged";
    return PartResult::Failed;
  }
  if (info.flag & 1) {
    error = "an encrypted workbook; save it without a password as .xlsx";
    return PartResult::Failed;
  }
  if (unzOpenCurrentFile(zip.Unz) != UNZ_OK) {
    error = name + ": cannot be unpacked";
    return PartResult::Failed;
  }
  std::vector<char> chunk(ChunkSize);
  bool more = true;
  for (;;) {
    const int n = unzReadCurrentFile(zip.Unz, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (n < 0) {
      error = name + ": damaged (it does not unpack)";
      unzCloseCurrentFile(zip.Unz);
      return PartResult::Failed;
    }
    zip.Unpacked += static_cast<size_t>(n);
    if (zip.Unpacked > UnpackedLimit) {
      error = "unpacks to more than 64 MiB, far more than a workbook of 200 records";
      unzCloseCurrentFile(zip.Unz);
      return PartResult::Failed;
    }
    more = feed(chunk.data(), static_cast<size_t>(n), n == 0);
    if (n == 0 || !more) break;
  }
  // A part read to its end is checked against its checksum.
  const int closed = unzCloseCurrentFile(zip.Unz);
  if (more && closed != UNZ_OK) {
    error = name + ": damaged (its checksum fails)";
    return PartResult::Failed;
  }
  return PartResult::Read;
}

// A part read whole through an XML reader with `handlers`.
PartResult Read_Xml_Part(Zip& zip, const std::string& name, XmlHandlers handlers, Utf8Text& error) {
  Xml xml;
  Xml_Start(xml, std::move(handlers));
  const PartResult r = Read_Part(
      zip, name, [&](const char* d, size_t n, bool last) { return Xml_Feed(xml, d, n, last); },
      error);
  if (r == PartResult::Read && !xml.Error.empty()) {
    error = name + ": " + xml.Error;
    Xml_End(xml);
    return PartResult::Failed;
  }
  Xml_End(xml);
  return r;
}

// A part's name as the zip holds it, from a target relative to `folder`
// ("xl/") or absolute ("/xl/worksheets/sheet1.xml").
std::string Part_Name(const std::string& folder, std::string_view target) {
  std::string path = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                                                         : folder + std::string(target);
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string name;
  for (const std::string& p : parts) name += (name.empty() ? "" : "/") + p;
  return name;
}

bool Ends_With(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

struct Relationship {
  std::string Id, Type, Target;  // Target: a part's name, as Part_Name takes it
};
struct SheetEntry {
  Utf8Text Name;
  std::string Id;
};

// What a zip that is no workbook is, when it can tell.
Utf8Text Not_A_Workbook(Zip& zip) {
  std::string mimetype;
  Utf8Text ignored;
  Read_Part(
      zip, "mimetype",
      [&](const char* d, size_t n, bool) {
        mimetype.append(d, std::min<size_t>(n, 200 - std::min<size_t>(200, mimetype.size())));
        return mimetype.size() < 200;
      },
      ignored);
  if (mimetype.rfind("application/vnd.oasis.opendocument.spreadsheet", 0) == 0)
    return "an OpenDocument spreadsheet (.ods); save it as .xlsx";
  if (mimetype.rfind("application/vnd.oasis.opendocument", 0) == 0)
    return "an OpenDocument file, not a spreadsheet; save the spreadsheet as .xlsx";
  return "a zip file that is no workbook (it has no [Content_Types].xml); save the spreadsheet as "
         ".xlsx";
}

// The workbook's sheets and its relationships, from the workbook part and
// the relationships beside it. Empty, or the reason the file is refused.
Utf8Text Read_Directory(Zip& zip, const std::string& workbook_part, std::vector<SheetEntry>& sheets,
                        std::vector<Relationship>& rels, bool& date1904) {
  Utf8Text error;
  const std::string folder = Folder_Of(workbook_part);
  // The lists of sheets and relationships keep DirectoryLimit bytes at most;
  // beyond, the rest of the part is read but nothing more is kept.
  size_t directory = 0;
  auto keep = [&](size_t bytes) {
    directory += bytes;
    return directory <= DirectoryLimit;
  };
  const Utf8Text too_large = ": more sheets or relationships than any workbook holds";
  PartResult r = Read_Xml_Part(
      zip, workbook_part,
      {[&](std::string_view name, const XmlAttributes& a) {
         const std::string_view named = Attribute(a, "name"), id = Attribute(a, "id", true);
         if (name == "sheet" && keep(sizeof(SheetEntry) + named.size() + id.size()))
           sheets.push_back({Utf8Text(named), std::string(id)});
         if (name == "workbookPr") {
           const std::string_view system = Attribute(a, "date1904");
           date1904 = system == "1" || system == "true";
         }
       },
       nullptr, nullptr},
      error);
  if (r != PartResult::Read) return r == PartResult::Failed ? error : workbook_part + " is missing";
  if (directory > DirectoryLimit) return workbook_part + too_large;

  const std::string rels_part = folder + "_rels/" + workbook_part.substr(folder.size()) + ".rels";
  r = Read_Xml_Part(zip, rels_part,
                    {[&](std::string_view name, const XmlAttributes& a) {
                       const std::string_view id = Attribute(a, "Id"), type = Attribute(a, "Type"),
                                              target = Attribute(a, "Target");
                       if (name == "Relationship" && Attribute(a, "TargetMode") != "External" &&
                           keep(sizeof(Relationship) + id.size() + type.size() + target.size()))
                         rels.push_back({std::string(id), std::string(type), std::string(target)});
                     },
                     nullptr, nullptr},
                    error);
  if (r != PartResult::Read) return r == PartResult::Failed ? error : rels_part + " is missing";
  if (directory > DirectoryLimit) return rels_part + too_large;
  return "";
}

// The shared strings of the part the relationships name, if any, one after
// the other; a rich text's runs joined, its reading aids (<rPh>) left out.
// Beyond what they may keep, the rest of the part is read but nothing more
// is kept, and the workbook is refused. Empty, or the reason it is refused.
Utf8Text Read_Shared_Strings(Zip& zip, const std::string& folder,
                             const std::vector<Relationship>& rels, SharedStrings& shared) {
  Utf8Text error;
  for (const Relationship& rel : rels) {
    if (!Ends_With(rel.Type, "/sharedStrings")) continue;
    bool in_text = false, in_item = false, too_many = false;
    int phonetic = 0;
    TextReader item;
    const std::string part = Part_Name(folder, rel.Target);
    const PartResult r = Read_Xml_Part(zip, part,
                                       {[&](std::string_view name, const XmlAttributes&) {
                                          if (name == "si") {
                                            in_item = true;
                                            Start_Text(item, true);
                                          } else if (name == "rPh") {
                                            ++phonetic;
                                          } else if (name == "t" && in_item && phonetic == 0) {
                                            in_text = true;
                                          }
                                        },
                                        [&](std::string_view name) {
                                          if (name == "si" && in_item) {
                                            in_item = false;
                                            too_many =
                                                too_many || !Keep_Shared_String(shared, item);
                                          } else if (name == "rPh") {
                                            --phonetic;
                                          } else if (name == "t") {
                                            in_text = false;
                                          }
                                        },
                                        [&](std::string_view text) {
                                          if (in_text && !too_many) Add_Text(item, text);
                                        }},
                                       error);
    if (r == PartResult::Failed) return error;
    if (too_many)
      return part + ": more than " + std::to_string(MaxSharedStrings) + " shared strings or " +
             std::to_string(MaxSharedText >> 10) +
             " KiB of them, far more than a workbook of 200 records holds";
    break;
  }
  return "";
}

// The number formats of the cell styles, from the styles part the
// relationships name, if any: which of them show a date or a time. Styles
// beyond MaxStyles, and custom formats beyond MaxFormats, show the number.
constexpr size_t MaxStyles = 65536, MaxFormats = 4096;
Utf8Text Read_Styles(Zip& zip, const std::string& folder, const std::vector<Relationship>& rels,
                     NumberFormats& formats) {
  for (const Relationship& rel : rels) {
    if (!Ends_With(rel.Type, "/styles")) continue;
    std::vector<std::pair<unsigned, DateForm>> custom;   // by numFmtId
    std::vector<unsigned> style_formats;                 // the numFmtId of each style
    bool in_formats = false, in_styles = false;
    auto number = [](std::string_view text) {
      unsigned n = 0;
      std::from_chars(text.data(), text.data() + text.size(), n);
      return n;
    };
    Utf8Text error;
    const PartResult r =
        Read_Xml_Part(zip, Part_Name(folder, rel.Target),
                      {[&](std::string_view name, const XmlAttributes& a) {
                         if (name == "numFmts") in_formats = true;
                         if (name == "cellXfs") in_styles = true;
                         if (name == "numFmt" && in_formats && custom.size() < MaxFormats)
                           custom.push_back({number(Attribute(a, "numFmtId")),
                                             Format_Date_Form(Attribute(a, "formatCode"))});
                         if (name == "xf" && in_styles && style_formats.size() < MaxStyles)
                           style_formats.push_back(number(Attribute(a, "numFmtId")));
                       },
                       [&](std::string_view name) {
                         if (name == "numFmts") in_formats = false;
                         if (name == "cellXfs") in_styles = false;
                       },
                       nullptr},
                      error);
    if (r == PartResult::Failed) return error;
    for (const unsigned id : style_formats) {
      DateForm form = Built_In_Date_Form(id);
      for (const auto& [custom_id, custom_form] : custom)
        if (custom_id == id) form = custom_form;
      formats.Styles.push_back(form);
    }
    break;
  }
  return "";
}

// The workbook part, from the content types, into `workbook_part`. Empty, or
// the reason the file is refused.
Utf8Text Find_Workbook_Part(Zip& zip, std::string& workbook_part) {
  Utf8Text error;
  std::string found;
  const PartResult r = Read_Xml_Part(zip, "[Content_Types].xml",
                                     {[&](std::string_view name, const XmlAttributes& a) {
                                        const std::string_view type = Attribute(a, "ContentType");
                                        if (name == "Override" && found.empty() &&
                                            (Ends_With(type, ".sheet.main+xml") ||
                                             Ends_With(type, ".sheet.macroEnabled.main+xml") ||
                                             Ends_With(type, ".template.main+xml")))
                                          found = Part_Name("", Attribute(a, "PartName"));
                                      },
                                      nullptr, nullptr},
                                     error);
  if (r == PartResult::Failed) return error;
  if (r == PartResult::Missing) return Not_A_Workbook(zip);
  if (found.empty()) return "a document, not a spreadsheet; save the spreadsheet as .xlsx";
  workbook_part = found;
  return "";
}

// The workbook part's folder ("xl/") and what it lists: its sheets, and the
// relationships beside it that name their parts.
struct WorkbookDirectory {
  std::string Folder;
  std::vector<SheetEntry> Sheets;
  std::vector<Relationship> Rels;
};

// The part of the sheet `entry`, when it is a worksheet; empty for a chart
// sheet, and for a sheet no relationship names.
std::string Worksheet_Part(const WorkbookDirectory& directory, const SheetEntry& entry) {
  for (const Relationship& rel : directory.Rels)
    if (rel.Id == entry.Id && Ends_With(rel.Type, "/worksheet"))
      return Part_Name(directory.Folder, rel.Target);
  return std::string();
}

// The worksheet `part` (the sheet `name`) read into `sheet`; with
// `header_only`, up to its first row that holds a value. Empty, or the reason
// it cannot be read, with `place` naming the cell the reason is in, when it is
// one.
Utf8Text Read_Sheet(Zip& zip, const std::string& part, const Utf8Text& name, bool header_only,
                    const NumberFormats& formats, Sheet& sheet, Utf8Text& place) {
  Utf8Text error;
  sheet = Sheet{};
  sheet.HeaderOnly = header_only;
  sheet.Formats = &formats;
  SheetReader* reader = Start_Sheet(sheet);
  const PartResult result = Read_Part(
      zip, part, [&](const char* d, size_t n, bool last) { return Feed_Sheet(reader, d, n, last); },
      error);
  End_Sheet(reader);
  if (result == PartResult::Missing) error = part + " is missing";
  if (result == PartResult::Read && !sheet.Error.empty()) {
    error = sheet.ErrorCell.empty() ? part + ": " + sheet.Error : sheet.Error;
    if (!sheet.ErrorCell.empty()) place = Sheet_Place(name, sheet.ErrorCell);
  }
  return error;
}

// Whether a sheet's cells (its first row, read with header_only) name the
// column Rec.
bool Holds_Rec_Header(const Sheet& sheet, const SharedStrings& shared) {
  for (const SheetCell& c : sheet.Cells) {
    Utf8Text text, unknown;  // a shared string that is not in the workbook names no column
    Cell_Text(c, shared, text, unknown);
    if (text == Records::ItemFields[Records::ColRec].Name) return true;
  }
  return false;
}

// The sheet of the records read whole into `sheet`, its name into
// `sheet_name`: the sheet named as the export names it, else the first
// worksheet whose first row holds the header. Chart sheets are never read.
// Empty, or the reason the file is refused (`place` as Read_Sheet's).
Utf8Text Choose_Sheet(Zip& zip, const WorkbookDirectory& directory, const SharedStrings& shared,
                      const NumberFormats& formats, Utf8Text& sheet_name, Sheet& sheet,
                      Utf8Text& place) {
  for (const SheetEntry& s : directory.Sheets) {
    if (s.Name != RecordsSheet) continue;
    const std::string part = Worksheet_Part(directory, s);
    if (part.empty()) break;
    sheet_name = s.Name;
    return Read_Sheet(zip, part, s.Name, false, formats, sheet, place);
  }
  for (const SheetEntry& s : directory.Sheets) {
    const std::string part = Worksheet_Part(directory, s);
    if (part.empty()) continue;
    const Utf8Text error = Read_Sheet(zip, part, s.Name, true, formats, sheet, place);
    if (!error.empty()) return error;
    if (!Holds_Rec_Header(sheet, shared)) continue;
    sheet_name = s.Name;
    return Read_Sheet(zip, part, s.Name, false, formats, sheet, place);
  }
  return "no worksheet is named " + Utf8Text(RecordsSheet) +
         " or has the header Rec,Name1,Name2,... in its first row";
}

// The workbook's parts to the sheet of the records and its shared strings.
// Empty, or the reason the file is refused.
// `place` names the sheet's cell that an error is in, when it is one.
Utf8Text Find_Sheet(Zip& zip, Utf8Text& sheet_name, SharedStrings& shared, NumberFormats& formats,
                    Sheet& sheet, Utf8Text& place) {
  std::string workbook_part;
  Utf8Text error = Find_Workbook_Part(zip, workbook_part);
  if (!error.empty()) return error;
  WorkbookDirectory directory;
  directory.Folder = Folder_Of(workbook_part);
  error = Read_Directory(zip, workbook_part, directory.Sheets, directory.Rels, formats.Date1904);
  if (error.empty()) error = Read_Shared_Strings(zip, directory.Folder, directory.Rels, shared);
  if (error.empty()) error = Read_Styles(zip, directory.Folder, directory.Rels, formats);
  if (!error.empty()) return error;
  return Choose_Sheet(zip, directory, shared, formats, sheet_name, sheet, place);
}

// What a gzip file is: a Gnumeric workbook (the default form of .gnumeric is
// its XML packed by gzip, which names Gnumeric's namespace in its first
// lines), or another file packed by gzip.
Utf8Text Gzip_File(const std::string& input) {
  char head[4096];
  z_stream z{};
  size_t n = 0;
  if (inflateInit2(&z, 16 + MAX_WBITS) == Z_OK) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(std::min<size_t>(input.size(), 1 << 20));
    z.next_out = reinterpret_cast<Bytef*>(head);
    z.avail_out = sizeof head;
    inflate(&z, Z_SYNC_FLUSH);
    n = sizeof head - z.avail_out;
    inflateEnd(&z);
  }
  if (std::string_view(head, n).find("http://www.gnumeric.org/") != std::string_view::npos)
    return "a Gnumeric workbook (.gnumeric); save it as .xlsx (Excel 2007 and later)";
  return "a file packed by gzip, not a workbook; unpack it (gunzip), or save the spreadsheet as "
         ".xlsx";
}

// The few bytes that tell a compound document (an old .xls, or a workbook
// encrypted with a password) from the others.
Utf8Text Compound_Document(const std::string& input) {
  static const char encrypted[] = "E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e";
  if (std::search(input.begin(), input.end(), encrypted, encrypted + sizeof encrypted - 1) !=
      input.end())
    return "an encrypted workbook; save it without a password as .xlsx";
  return "an old .xls workbook (or another compound document); save it as .xlsx";
}

}  // namespace

void Plan(const std::string& input, const Records::RecordSet& current, Tables::ImportPlan& plan) {
  Tables::Start_Plan(current, plan);
  auto whole_file = [&](const Utf8Text& message, const Utf8Text& place = "") {
    Tables::Add_Error(plan.Errors, {0, "", message, place});
  };
  if (input.compare(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") == 0)
    return whole_file(Compound_Document(input));
  if (input.compare(0, 2, "\x1F\x8B") == 0) return whole_file(Gzip_File(input));
  Zip zip;
  if (!Open_Zip(zip, input)) return whole_file("not a workbook (no zip file); save it as .xlsx");
  Utf8Text sheet_name;
  SharedStrings shared;
  NumberFormats formats;
  Sheet sheet;
  Utf8Text place;
  const Utf8Text problem = Find_Sheet(zip, sheet_name, shared, formats, sheet, place);
  Close_Zip(zip);
  if (!problem.empty()) return whole_file(problem, place);
  std::vector<Tables::TableRow> rows;
  std::vector<int> item_columns;
  Sheet_Rows(sheet, sheet_name, shared, rows, plan.Errors, item_columns, plan.Ignored);
  sheet = Sheet{};
  shared = SharedStrings{};
  Tables::Plan_Rows(rows, current, plan);
  // The checks name a field and a row: the cell is where the two meet.
  for (TableError& e : plan.Errors.First) {
    if (!e.Cell.empty() || e.Line == 0) continue;
    const int k = Tables::Column_Named(e.Field);
    const int column = k >= 0 ? item_columns[static_cast<size_t>(k)] : -1;
    const Utf8Text row = std::to_string(e.Line);
    e.Cell = Sheet_Place(sheet_name, column >= 0 ? Cell_Name(column, e.Line) : row + ":" + row);
  }
}

}  // namespace Workbook
