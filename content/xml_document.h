// Small RAII helpers over libxml2 for the package's XML parts: parse a file strictly or in
// recovery mode, check that a part is sound, and save a tree back atomically once it is. Entities
// are never expanded and nothing is fetched from the network, whatever the damaged input asks
// for. Only a part within the caps of xml_weight.h is read into a tree.
#pragma once

#include <libxml/tree.h>
#include <memory>
#include <string>
#include <string_view>

namespace content {

struct XmlDocFree
{
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

enum class ParseMode
{
    Strict,  // any error fails the parse
    Recover, // keep what parses: a cut document comes back with its open elements closed
};

// Sets libxml2 up for the process, once, and for the calling thread: errors are expected in
// damaged parts and are not printed. Every helper here that calls libxml2 calls it first.
void initialiseXml();

// Null when the file cannot be read, or goes past a cap on what is read into a tree (see
// WeighXmlFile; the text is weighed before it is parsed), or (strict) is not well-formed or not
// namespace-well-formed, or
// (recover) yields no root element.
[[nodiscard]] XmlDocPtr parseXmlFile(const std::string& path, ParseMode mode);
[[nodiscard]] XmlDocPtr parseXmlMemory(const std::string& text, ParseMode mode);

// Whether the file at path is well-formed and namespace-well-formed, as LibreOffice's reader
// needs a part to be: a strict parse that loads no entity and fetches nothing. It is read as a
// stream, in fixed memory whatever its size; only a part that fails that and lies within the
// caps of xml_weight.h is parsed again as a tree, for the entities its document type declares.
[[nodiscard]] bool IsSoundXmlFile(const std::string& path);

// Writes doc as UTF-8 to a new file and renames it over path once it reads back as sound
// (IsSoundXmlFile), so that neither a failed write nor a fault the tree carried into the text
// ever replaces the part: false then, and path keeps what it held. A read-only file at path is
// replaced all the same. The new file is made with a unique name (mkstemp) in scratch (with a
// trailing separator), or beside path when scratch is empty, so that no entry of the tree can
// stand in its way.
[[nodiscard]] bool saveXmlFile(xmlDoc* doc, const std::string& path,
                               const std::string& scratch = {});
// The same for text that is already serialised.
[[nodiscard]] bool saveXmlText(std::string_view text, const std::string& path,
                               const std::string& scratch = {});

// Creates a new, empty scratch file for a rewrite of path, as saveXmlFile does, and returns its
// path; empty when it cannot be made.
[[nodiscard]] std::string makeScratchFile(const std::string& path, const std::string& scratch);

// The value of an attribute in the given namespace, or empty when absent.
[[nodiscard]] std::string attributeOf(xmlNode* node, const char* name, const char* nsUri);

// Whether node is the element nsUri:name.
[[nodiscard]] bool isElement(const xmlNode* node, const char* nsUri, const char* name);

// The first child element nsUri:name of parent, or null (also for a null parent).
[[nodiscard]] xmlNode* childElement(xmlNode* parent, const char* nsUri, const char* name);

} // namespace content
