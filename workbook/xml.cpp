// The parts of a workbook through expat.
#include "workbook/xml.h"

#include <climits>

namespace Workbook {
namespace {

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
  xml.attributes.clear();
  for (size_t i = 0; attributes[i]; i += 2) {
    bool namespaced = false;
    const std::string_view local = Local_Name(attributes[i], namespaced);
    // The views point into expat's own memory, so a handler must copy whatever it keeps beyond its
    // call.
    xml.attributes.push_back({local, namespaced, attributes[i + 1]});
  }
  bool namespaced = false;
  if (xml.handlers.start) xml.handlers.start(Local_Name(name, namespaced), xml.attributes);
}

void XMLCALL On_End(void* user, const XML_Char* name) {
  Xml& xml = *static_cast<Xml*>(user);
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
  xml.parser = XML_ParserCreateNS(nullptr, NameSeparator);
  xml.handlers = std::move(handlers);
  xml.error.clear();
  xml.stopped = false;
  // The callbacks get this address back, so `xml` must stay where it is until Xml_End.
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
  // An empty last chunk still goes through once, since only a final call lets expat report a
  // document that is cut short.
  while (size > 0 || last) {
    // XML_Parse takes its length as an int. 3000000000 bytes go as 1073741823, 1073741823 and
    // 852516354, and only the third can be final.
    const int piece = size > INT_MAX / 2 ? INT_MAX / 2 : static_cast<int>(size);
    const bool final_piece = last && static_cast<size_t>(piece) == size;
    if (XML_Parse(xml.parser, data, piece, final_piece) == XML_STATUS_ERROR) {
      // Xml_Stop in a handler also makes XML_Parse fail; leaving here keeps its message, or the
      // empty error of a plain stop.
      if (xml.stopped || !xml.error.empty()) return false;
      xml.error = App::Text("not well-formed XML (") +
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

void Xml_Stop(Xml& xml, const App::Text& error) {
  // The first stop wins: a later call's error is dropped.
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
