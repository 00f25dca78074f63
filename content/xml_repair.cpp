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

// Whether a name in the tree breaks the namespace rules. Recovery mode keeps what it could not
// bind as a name with its colon in it ("p:a" for a prefix nobody declared, "text:" or ":a"
// for a name cut at its colon, "b:c" for "p:b:c"), and sometimes a namespace without a name;
// written back, each is a fault a namespace-aware reader refuses. A name that holds the
// replacement character cleaning put for damaged bytes is one too: the newer rules of XML allow
// it, readers of the older ones (LibreOffice reads the manifest with one) refuse it.
bool namespaceFault(const xmlChar* name, const xmlNs* ns)
{
    static const xmlChar Replacement[] = {0xEF, 0xBF, 0xBD, 0};
    return !name || *name == '\0' || xmlStrchr(name, ':') || xmlStrstr(name, Replacement) ||
           (ns && (!ns->href || *ns->href == '\0'));
}

// Drops the attributes of element that no namespace-aware reader accepts: one whose name breaks
// the namespace rules, and one given twice, also through two prefixes bound to one namespace
// (recovery mode keeps both). The first of a repeated attribute stays. Each attribute is
// compared with those before it: a tree holds no element of more than MaxAttributes.
void dropFaultyAttributes(xmlNode* element)
{
    for (xmlAttr* attribute = element->properties; attribute;) {
        xmlAttr* next = attribute->next;
        bool faulty = namespaceFault(attribute->name, attribute->ns);
        for (const xmlAttr* earlier = element->properties; !faulty && earlier != attribute;
             earlier = earlier->next)
            faulty = sameAttribute(earlier, attribute);
        if (faulty)
            xmlRemoveProp(attribute);
        attribute = next;
    }
}

// Mends the namespace faults recovery mode leaves in a tree, declaring nothing new: an element
// whose name breaks the namespace rules goes with what it holds, as its children's place in the
// drawing is not known; a faulty attribute goes alone. The root is left as it is: a part whose
// root breaks them has nothing a reader can take. Walks the tree without recursion, as damaged
// parts can nest deeply.
void dropNamespaceFaults(xmlNode* root)
{
    for (xmlNode* node = root; node;) {
        // Where the walk goes on when it does not go down into node.
        xmlNode* after = node;
        while (after && after != root && !after->next)
            after = after->parent;
        after = after && after != root ? after->next : nullptr;
        if (node->type != XML_ELEMENT_NODE) {
            node = after;
            continue;
        }
        if (node != root && namespaceFault(node->name, node->ns)) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
            node = after;
            continue;
        }
        dropFaultyAttributes(node);
        node = node->children ? node->children : after;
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
    dropNamespaceFaults(root);
    repair.rootName = reinterpret_cast<const char*>(root->name);
    if (root->ns && root->ns->href)
        repair.rootNamespace = reinterpret_cast<const char*>(root->ns->href);
    xmlChar* dumped = nullptr;
    int dumpedSize = 0;
    xmlDocDumpMemoryEnc(doc.get(), &dumped, &dumpedSize, "UTF-8");
    doc.reset();
    if (!dumped)
        return {};
    // What recovery mode built is saved only when it reads back as sound, well-formed and
    // namespace-well-formed.
    const bool saved = saveXmlText(std::string_view(reinterpret_cast<const char*>(dumped),
                                                    static_cast<std::size_t>(dumpedSize)),
                                   path, scratch);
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
        if (repair.limit == XmlLimit::None) {
            const XmlPartRepair mended = mendAsTree(std::move(text), path, scratch);
            if (mended.result == XmlRepairResult::Repaired)
                return mended;
            // What recovery mode built does not read back as sound: what comes before the
            // first fault still does.
        }
    }
    return mendAsStream(path, repair.limit, scratch);
}

} // namespace content
