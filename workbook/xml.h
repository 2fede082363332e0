// XML through expat, for the parts of a workbook: element and attribute
// names without their namespace, character data as it comes, and no document
// type at all (a part that declares one is refused, so no entity is ever
// expanded). What a part may cost is bounded whatever it holds: expat works
// within ParserMemory (a tag longer than any part has, or a million names, is
// refused), elements nest MaxDepth deep at most and carry MaxAttributes at
// most.
#pragma once

#include <expat.h>

#include <functional>
#include <string_view>
#include <vector>

#include "tables/table.h"

namespace Workbook {

// Far more than any part of a workbook takes: a sheet nests ten deep at most
// (worksheet, sheetData, row, c, is, r, rPr and the extensions' few levels),
// its tags have a few attributes of a few dozen bytes, and expat reads it in
// a few hundred KiB.
constexpr int MaxDepth = 32;
constexpr size_t MaxAttributes = 256;
constexpr size_t ParserMemory = 1 << 20;

struct Xml_Attribute {
  std::string_view name;  // the local name
  bool namespaced;        // the name has a namespace (r:id), not a plain one (r)
  std::string_view value;
};
using Xml_Attributes = std::vector<Xml_Attribute>;

struct Xml_Handlers {
  std::function<void(std::string_view name, const Xml_Attributes&)> start;
  std::function<void(std::string_view name)> end;
  std::function<void(std::string_view text)> text;
};

struct Xml {
  XML_Parser parser = nullptr;
  Xml_Handlers handlers;
  Base::Utf8Text error;  // not empty: the part is refused
  bool stopped = false;  // a handler asked for no more
  int depth = 0;         // the elements open
  Xml_Attributes attributes;
};

void Xml_Start(Xml& xml, Xml_Handlers handlers);
// Parses a chunk; `last` with the final one. False when the parser wants no
// more: an error (xml.error) or Xml_Stop.
bool Xml_Feed(Xml& xml, const char* data, size_t size, bool last);
// From a handler: the rest of the part is not needed; with `error`, it is
// refused.
void Xml_Stop(Xml& xml, const Base::Utf8Text& error = "");
void Xml_End(Xml& xml);

// The value of an attribute by its local name; `namespaced` as above.
std::string_view Attribute(const Xml_Attributes& attributes, std::string_view name,
                           bool namespaced = false);

}  // namespace Workbook
