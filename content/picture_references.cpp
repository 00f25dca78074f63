/*
 * Removes from an XML part every element whose xlink:href names a package file missing below tree.
 * collectDangling first walks the parsed tree and gathers those elements, and
 * DropMissingReferences then unlinks and frees them and saves the part through a scratch copy.
 * PackagePathOf decides which hrefs count as paths inside the package.
 */
#include "content/picture_references.h"

#include "content/odf_drawing.h"
#include "content/xml_document.h"
#include "platform/file_system.h"

#include <vector>

namespace content {

namespace {

// Only gathers the elements; removing them during this walk would break the child->next chain it
// follows.
void collectDangling(xmlNode* node, const std::string& tree, std::vector<xmlNode*>& dangling)
{
    for (xmlNode* child = node->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const std::string path = PackagePathOf(attributeOf(child, "href", odf::XlinkNs));
        if (!path.empty() && !platform::PathExists(tree + path)) {
            dangling.push_back(child);
            // A dangling element inside this one is never listed as well, since freeing this one
            // already frees it.
            continue; // its children go with it
        }
        collectDangling(child, tree, dangling);
    }
}

} // namespace

std::string PackagePathOf(std::string href)
{
    if (href.empty() || href[0] == '#' || href[0] == '/')
        return {};
    const auto colon = href.find(':');
    const auto slash = href.find('/');
    // A colon before any slash marks a scheme; in "Pictures/a:b.png" the colon comes after the
    // slash, so it stays a package path.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash))
        return {}; // "http:", "file:", "vnd.sun.star.GraphicObject:" and the like
    // For example, "././Pictures/a.png" becomes "Pictures/a.png".
    while (href.rfind("./", 0) == 0)
        href.erase(0, 2);
    if (href.find("..") != std::string::npos)
        return {}; // never leads anywhere inside the package
    return href;
}

std::size_t DropMissingReferences(const std::string& partPath, const std::string& tree,
                                  const std::string& scratch)
{
    XmlDocPtr doc = parseXmlFile(partPath, ParseMode::Strict);
    if (!doc)
        return 0;
    std::vector<xmlNode*> dangling;
    collectDangling(xmlDocGetRootElement(doc.get()), tree, dangling);
    if (dangling.empty())
        return 0;
    for (xmlNode* node : dangling) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
    }
    // When the save fails, the file keeps its earlier contents, so 0 is returned even though the
    // nodes were removed in memory.
    return saveXmlFile(doc.get(), partPath, scratch) ? dangling.size() : 0;
}

} // namespace content
