// The parts of a workbook through expat.
#include "workbook/xml.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace Workbook {
namespace {

// --- Expat's memory, counted ------------------------------------------------------
// Every block expat takes carries its size in front of it, so that what the
// parser holds is known at every step and a request beyond ParserMemory is
// refused: expat then stops with XML_ERROR_NO_MEMORY, before a long tag, a
// deep nesting or a flood of names has cost more than that.
struct Parser_Memory {
  size_t held = 0;  // by the parsers alive, which is one at a time
};
Parser_Memory Memory;

constexpr size_t BlockHead = alignof(std::max_align_t);

size_t& Block_Size(void* block) {
  return *static_cast<size_t*>(block);
}

void* Counted_Malloc(size_t size) {
  if (size > ParserMemory - Memory.held) return nullptr;
  void* block = std::malloc(BlockHead + size);
  if (!block) return nullptr;
  Block_Size(block) = size;
  Memory.held += size;
  return static_cast<char*>(block) + BlockHead;
}

void Counted_Free(void* p) {
  if (!p) return;
  void* block = static_cast<char*>(p) - BlockHead;
  Memory.held -= Block_Size(block);
  std::free(block);
}

void* Counted_Realloc(void* p, size_t size) {
  if (!p) return Counted_Malloc(size);
  void* block = static_cast<char*>(p) - BlockHead;
  const size_t old = Block_Size(block);
  if (size > old && size - old > ParserMemory - Memory.held) return nullptr;
  void* moved = std::realloc(block, BlockHead + size);
  if (!moved) return nullptr;
  Memory.held = Memory.held - old + size;
  Block_Size(moved) = size;
  return static_cast<char*>(moved) + BlockHead;
}

const XML_Memory_Handling_Suite Counted = {Counted_Malloc, Counted_Realloc, Counted_Free};

// Namespaced names come as "URI" NameSeparator "local".
constexpr char NameSeparator = '\x01';

// The last separator is the cut: "uri\x01id" gives "id" with `namespaced` true, while a plain "r"
// comes back whole with it false.
std::string_view Local_Name(const char* name, bool& namespaced) {
  const std::string_view n(name);
  const size_t cut = n.rfind(NameSeparator);
  namespaced = cut != std::string_view::npos;
  return namespaced ? n.substr(cut + 1) : n;
}

void XMLCALL On_Start(void* user, const XML_Char* name, const XML_Char** attributes) {
  Xml& xml = *static_cast<Xml*>(user);
  if (++xml.depth > MaxDepth)
    return Xml_Stop(xml, "elements nested deeper than " + std::to_string(MaxDepth) +
                             ", far deeper than any workbook part's own structure");
  xml.attributes.clear();
  for (size_t i = 0; attributes[i]; i += 2) {
    if (xml.attributes.size() == MaxAttributes)
      return Xml_Stop(xml, "an element with more than " + std::to_string(MaxAttributes) +
                               " attributes, which no workbook part has");
    bool namespaced = false;
    const std::string_view local = Local_Name(attributes[i], namespaced);
    xml.attributes.push_back({local, namespaced, attributes[i + 1]});
  }
  bool namespaced = false;
  if (xml.handlers.start) xml.handlers.start(Local_Name(name, namespaced), xml.attributes);
}

void XMLCALL On_End(void* user, const XML_Char* name) {
  Xml& xml = *static_cast<Xml*>(user);
  --xml.depth;
  bool namespaced = false;
  if (xml.handlers.end) xml.handlers.end(Local_Name(name, namespaced));
}

// Expat may split one run of text over several calls, so a handler has to append the pieces until
// the element ends.
void XMLCALL On_Text(void* user, const XML_Char* text, int size) {
  Xml& xml = *static_cast<Xml*>(user);
  if (xml.handlers.text) xml.handlers.text(std::string_view(text, static_cast<size_t>(size)));
}

void XMLCALL On_Doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Xml_Stop(*static_cast<Xml*>(user), "a document type declaration, which no workbook part has");
}

}  // namespace

void Xml_Start(Xml& xml, Xml_Handlers handlers) {
  Xml_End(xml);
  const XML_Char separator[] = {NameSeparator, '\0'};
  xml.parser = XML_ParserCreate_MM(nullptr, &Counted, separator);
  xml.handlers = std::move(handlers);
  xml.error.clear();
  xml.stopped = false;
  xml.depth = 0;
  XML_SetUserData(xml.parser, &xml);
  XML_SetElementHandler(xml.parser, On_Start, On_End);
  XML_SetCharacterDataHandler(xml.parser, On_Text);
  XML_SetStartDoctypeDeclHandler(xml.parser, On_Doctype);
}

bool Xml_Feed(Xml& xml, const char* data, size_t size, bool last) {
  if (!xml.parser) {
    if (xml.error.empty()) xml.error = "the XML parser could not start";
    return false;
  }
  if (xml.stopped || !xml.error.empty()) return false;
  // Expat copies what it is given into its own buffer: in pieces of
  // FeedPiece, its buffer holds a piece and the tag it is in, whatever the
  // caller's chunks are.
  constexpr size_t FeedPiece = 64 * 1024;
  while (size > 0 || last) {
    const int piece = static_cast<int>(std::min(size, FeedPiece));
    const bool final_piece = last && static_cast<size_t>(piece) == size;
    if (XML_Parse(xml.parser, data, piece, final_piece) == XML_STATUS_ERROR) {
      if (xml.stopped || !xml.error.empty()) return false;
      if (XML_GetErrorCode(xml.parser) == XML_ERROR_NO_MEMORY) {
        xml.error = "a tag, a name or a comment larger than any workbook part holds (more than " +
                    std::to_string(ParserMemory >> 20) + " MiB to read)";
        return false;
      }
      xml.error = Base::Utf8Text("not well-formed XML (") +
                  XML_ErrorString(XML_GetErrorCode(xml.parser)) + " at line " +
                  std::to_string(XML_GetCurrentLineNumber(xml.parser)) + ")";
      return false;
    }
    if (xml.stopped || !xml.error.empty()) return false;
    data += piece;
    size -= static_cast<size_t>(piece);
    if (final_piece) break;
  }
  return true;
}

void Xml_Stop(Xml& xml, const Base::Utf8Text& error) {
  if (xml.stopped) return;
  xml.stopped = true;
  if (!error.empty() && xml.error.empty()) xml.error = error;
  XML_StopParser(xml.parser, XML_FALSE);
}

// Not for use inside a handler, as expat is still running on the parser then. `error` and
// `stopped` stay readable afterwards.
void Xml_End(Xml& xml) {
  if (xml.parser) XML_ParserFree(xml.parser);
  xml.parser = nullptr;
}

std::string_view Attribute(const Xml_Attributes& attributes, std::string_view name,
                           bool namespaced) {
  for (const Xml_Attribute& a : attributes)
    if (a.name == name && a.namespaced == namespaced) return a.value;
  // A missing attribute thus looks the same as an empty value.
  return {};
}

}  // namespace Workbook
