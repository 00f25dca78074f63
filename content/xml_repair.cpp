#include "content/xml_repair.h"

#include "content/xml_document.h"
#include "content/xml_stream.h"
#include "platform/file64.h"

#include <cstdint>
#include <libxml/tree.h>
#include <span>

namespace content {

namespace {

// The text of a part within the caps, whole.
bool readWhole(const std::string& path, std::string& text)
{
    platform::CFile64 file;
    if (!file.OpenRead(path))
        return false;
    const auto size = file.Size();
    if (!size || *size > MaxTreePartBytes)
        return false;
    text.resize(static_cast<std::size_t>(*size));
    const auto got =
        file.Read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    if (!got)
        return false;
    text.resize(*got);
    return true;
}

bool sameAttribute(const xmlAttr* a, const xmlAttr* b)
{
    const auto* aSpace = a->ns ? a->ns->href : nullptr;
    const auto* bSpace = b->ns ? b->ns->href : nullptr;
    return xmlStrEqual(a->name, b->name) &&
           (aSpace == bSpace || (aSpace && bSpace && xmlStrEqual(aSpace, bSpace)));
}

// Recovery mode keeps an attribute given twice on one element, which no XML reader accepts;
// the first one stays. Walks the tree without recursion, as damaged parts can nest deeply. Each
// attribute is compared with those before it: a tree holds no element of more than
// MaxAttributes.
void dropRepeatedAttributes(xmlNode* root)
{
    for (xmlNode* node = root; node;) {
        if (node->type == XML_ELEMENT_NODE) {
            for (xmlAttr* attribute = node->properties; attribute;) {
                xmlAttr* next = attribute->next;
                for (const xmlAttr* earlier = node->properties; earlier != attribute;
                     earlier = earlier->next) {
                    if (sameAttribute(earlier, attribute)) {
                        xmlRemoveProp(attribute);
                        break;
                    }
                }
                attribute = next;
            }
        }
        if (node->children && node->type == XML_ELEMENT_NODE) {
            node = node->children;
            continue;
        }
        while (node && node != root && !node->next)
            node = node->parent;
        node = node && node != root ? node->next : nullptr;
    }
}

// Mends the cleaned text of a part within the caps through libxml2's recovery mode.
XmlPartRepair mendAsTree(std::string text, const std::string& path, const std::string& scratch)
{
    XmlPartRepair repair;
    XmlDocPtr doc = parseXmlMemory(text, ParseMode::Recover);
    std::string().swap(text); // the tree holds what is kept of it
    if (!doc)
        return repair;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    dropRepeatedAttributes(root);
    repair.rootName = reinterpret_cast<const char*>(root->name);
    if (root->ns && root->ns->href)
        repair.rootNamespace = reinterpret_cast<const char*>(root->ns->href);
    xmlChar* dumped = nullptr;
    int dumpedSize = 0;
    xmlDocDumpMemoryEnc(doc.get(), &dumped, &dumpedSize, "UTF-8");
    const bool declaresEntities = doc->intSubset != nullptr;
    doc.reset();
    if (!dumped)
        return {};
    const std::string_view serialised(reinterpret_cast<const char*>(dumped),
                                      static_cast<std::size_t>(dumpedSize));
    // What recovery mode built is saved only when it reads back as well-formed XML. The stream
    // check knows no entities of a document type, so a part that has one is read as a tree.
    const bool sound =
        CheckXmlText(serialised).wellFormed ||
        (declaresEntities && parseXmlMemory(std::string(serialised), ParseMode::Strict) != nullptr);
    const bool saved = sound && saveXmlText(serialised, path, scratch);
    xmlFree(dumped);
    if (!saved)
        return {};
    repair.result = XmlRepairResult::Repaired;
    return repair;
}

// Cuts a part back to its last sound point as a stream, its bytes cleaned on the way.
XmlPartRepair mendAsStream(const std::string& path, XmlLimit limit, const std::string& scratch)
{
    const XmlStreamCheck check = CheckXmlFile(path, Cleaning::Replace);
    XmlPartRepair repair;
    repair.limit = check.limit != XmlLimit::None ? check.limit : limit;
    if (!check.read || !CutBackXmlFile(path, check, scratch))
        return repair;
    repair.result = XmlRepairResult::Repaired;
    repair.rootName = check.rootName;
    repair.rootNamespace = check.rootNamespace;
    return repair;
}

} // namespace

XmlPartRepair RepairXmlPart(const std::string& path, const std::string& scratch)
{
    const XmlStreamCheck check = CheckXmlFile(path, Cleaning::Keep);
    XmlPartRepair repair;
    repair.limit = check.limit;
    if (!check.read)
        return repair;
    if (check.wellFormed) {
        repair.result = XmlRepairResult::WellFormed;
        repair.rootName = check.rootName;
        repair.rootNamespace = check.rootNamespace;
        return repair;
    }
    if (check.limit == XmlLimit::None) {
        std::string text;
        if (!readWhole(path, text))
            return repair;
        (void)CleanXmlText(text);
        // Replacements can make the text longer than the caps allow.
        repair.limit = WeighXml(text);
        if (repair.limit == XmlLimit::None)
            return mendAsTree(std::move(text), path, scratch);
    }
    return mendAsStream(path, repair.limit, scratch);
}

} // namespace content
