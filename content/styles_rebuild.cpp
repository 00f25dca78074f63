#include "content/styles_rebuild.h"

#include "content/odf_drawing.h"
#include "content/xml_document.h"
#include "platform/file_system.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace content {

namespace {

using namespace odf;

struct Namespace
{
    const char* prefix;
    const char* uri;
};

// Bound as LibreOffice binds them, so the part reads like one it wrote.
constexpr std::array StylesNamespaces = {
    Namespace{"office", OfficeNs},
    Namespace{"style", StyleNs},
    Namespace{"text", "urn:oasis:names:tc:opendocument:xmlns:text:1.0"},
    Namespace{"table", "urn:oasis:names:tc:opendocument:xmlns:table:1.0"},
    Namespace{"draw", DrawNs},
    Namespace{"fo", FoNs},
    Namespace{"xlink", XlinkNs},
    Namespace{"dc", "http://purl.org/dc/elements/1.1/"},
    Namespace{"meta", "urn:oasis:names:tc:opendocument:xmlns:meta:1.0"},
    Namespace{"number", "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"},
    Namespace{"presentation", PresentationNs},
    Namespace{"svg", SvgNs},
    Namespace{"chart", "urn:oasis:names:tc:opendocument:xmlns:chart:1.0"},
    Namespace{"dr3d", "urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0"},
    Namespace{"script", "urn:oasis:names:tc:opendocument:xmlns:script:1.0"},
    Namespace{"smil", "urn:oasis:names:tc:opendocument:xmlns:smil-compatible:1.0"},
    Namespace{"anim", "urn:oasis:names:tc:opendocument:xmlns:animation:1.0"},
};

constexpr const char* StylesName = "styles.xml";
constexpr const char* ContentName = "content.xml";
constexpr const char* PageLayoutName = "PM1";
constexpr std::size_t MaxVersionLength = 16;

constexpr double MarginCm = 1.0;
constexpr double A4WidthCm = 21.0;
constexpr double A4HeightCm = 29.7;
// Six metres a side still loads in LibreOffice; a coordinate past it is taken for damage, not a
// shape, and must not blow the page up further.
constexpr double MaxPageCm = 600.0;

const xmlChar* x(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

std::optional<double> lengthAttribute(xmlNode* node, const char* name)
{
    return CentimetresOf(attributeOf(node, name, SvgNs));
}

// Where a draw:transform puts a shape's top left corner, and whether it also turns, slants or
// scales it, in which case the shape may reach as far as its diagonal from there.
struct Placement
{
    double x = 0;
    double y = 0;
    bool turned = false;
};

std::optional<Placement> placementOf(std::string_view transform)
{
    std::optional<Placement> placement;
    while (true) {
        const auto open = transform.find('(');
        const auto close = transform.find(')', open == std::string_view::npos ? 0 : open);
        if (open == std::string_view::npos || close == std::string_view::npos)
            return placement;
        const std::string_view name = Trimmed(transform.substr(0, open));
        std::string arguments(transform.substr(open + 1, close - open - 1));
        std::replace(arguments.begin(), arguments.end(), ',', ' ');
        transform.remove_prefix(close + 1);
        if (!placement)
            placement.emplace();
        if (name != "translate") {
            placement->turned = true;
            continue;
        }
        // LibreOffice writes one translate after any rotation; a second one only adds to it.
        const std::string_view args = Trimmed(arguments);
        const auto gap = args.find(' ');
        const auto dx = CentimetresOf(args.substr(0, gap));
        const auto dy = gap == std::string_view::npos ? std::optional<double>(0.0)
                                                      : CentimetresOf(args.substr(gap + 1));
        if (dx && dy) {
            placement->x += *dx;
            placement->y += *dy;
        }
    }
}

// How far right and down the shapes of a drawing reach from the paper's top left corner.
struct Extent
{
    double right = 0;
    double bottom = 0;

    void include(double x, double y)
    {
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
};

void measureShape(xmlNode* shape, Extent& extent)
{
    const auto left = lengthAttribute(shape, "x");
    const auto top = lengthAttribute(shape, "y");
    const double width = lengthAttribute(shape, "width").value_or(0.0);
    const double height = lengthAttribute(shape, "height").value_or(0.0);
    if (left || top)
        extent.include(left.value_or(0.0) + width, top.value_or(0.0) + height);
    // Lines, connectors and measures give their two end points instead.
    for (const auto& [xName, yName] : {std::pair{"x1", "y1"}, std::pair{"x2", "y2"}}) {
        const auto endX = lengthAttribute(shape, xName);
        const auto endY = lengthAttribute(shape, yName);
        if (endX || endY)
            extent.include(endX.value_or(0.0), endY.value_or(0.0));
    }
    if (const auto placement = placementOf(attributeOf(shape, "transform", DrawNs))) {
        const double diagonal = std::hypot(width, height);
        extent.include(placement->x + (placement->turned ? diagonal : width),
                       placement->y + (placement->turned ? diagonal : height));
    }
}

// libxml2 refuses documents nested deeper than a few hundred elements, which bounds the walk.
void measureShapes(xmlNode* parent, Extent& extent)
{
    for (xmlNode* child = parent->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        // The notes page has a layout of its own; glue points and contours are measured from
        // their shape, not from the page.
        if (isElement(child, PresentationNs, "notes") || isElement(child, DrawNs, "glue-point") ||
            isElement(child, DrawNs, "contour-polygon") || isElement(child, DrawNs, "contour-path"))
            continue;
        measureShape(child, extent);
        measureShapes(child, extent);
    }
}

struct PageLayout
{
    std::vector<std::string> masterPages; // in the order the pages first use them; maybe none
    Extent extent;
};

PageLayout pageLayoutOf(xmlNode* body)
{
    PageLayout layout;
    for (xmlNode* page = body->children; page; page = page->next) {
        if (!isElement(page, DrawNs, "page"))
            continue;
        const std::string master = attributeOf(page, "master-page-name", DrawNs);
        if (!master.empty() && std::find(layout.masterPages.begin(), layout.masterPages.end(),
                                         master) == layout.masterPages.end())
            layout.masterPages.push_back(master);
        measureShapes(page, layout.extent);
    }
    return layout;
}

// What a styles part needs to lay out the drawing of the content part below tree, nothing when
// that is no well-formed drawing or presentation (or is too big for a tree). Its tree is let go
// before the styles part's is built, so that the two are never held at once.
struct ContentFacts
{
    std::string version; // the office:version of its root, empty when too long to be one
    PageLayout layout;
};

std::optional<ContentFacts> contentFactsOf(const std::string& tree)
{
    const XmlDocPtr content = parseXmlFile(tree + ContentName, ParseMode::Strict);
    xmlNode* body = content ? DrawingBody(content.get()) : nullptr;
    if (!body)
        return std::nullopt;
    ContentFacts facts;
    facts.version = attributeOf(xmlDocGetRootElement(content.get()), "version", OfficeNs);
    if (facts.version.size() > MaxVersionLength)
        facts.version.clear();
    facts.layout = pageLayoutOf(body);
    return facts;
}

// The paper length that holds shapes reaching to extent with a margin on either side, rounded up
// to whole millimetres; a length off whole millimetres by a rounding error only is not rounded up.
double paperLength(double extent, double minimum)
{
    const double needed = std::ceil((extent + 2 * MarginCm) * 10.0 - 1e-9) / 10.0;
    return std::clamp(needed, minimum, MaxPageCm);
}

struct StylesWriter
{
    xmlNs* office = nullptr;
    xmlNs* style = nullptr;
    xmlNs* fo = nullptr;

    XmlDocPtr build(const std::string& version, const PageLayout& layout)
    {
        XmlDocPtr doc(xmlNewDoc(x("1.0")));
        xmlNode* root = xmlNewNode(nullptr, x("document-styles"));
        xmlDocSetRootElement(doc.get(), root);
        for (const Namespace& ns : StylesNamespaces)
            xmlNewNs(root, x(ns.uri), x(ns.prefix));
        office = xmlSearchNsByHref(doc.get(), root, x(OfficeNs));
        style = xmlSearchNsByHref(doc.get(), root, x(StyleNs));
        fo = xmlSearchNsByHref(doc.get(), root, x(FoNs));
        xmlSetNs(root, office);
        if (!version.empty())
            xmlNewNsProp(root, office, x("version"), x(version.c_str()));
        xmlNewChild(root, office, x("styles"), nullptr);
        addPageLayout(xmlNewChild(root, office, x("automatic-styles"), nullptr), PageLayoutName,
                      layout.extent);
        xmlNode* masters = xmlNewChild(root, office, x("master-styles"), nullptr);
        if (layout.masterPages.empty())
            addMasterPage(masters, DefaultMasterPageName, PageLayoutName);
        for (const std::string& name : layout.masterPages)
            addMasterPage(masters, name, PageLayoutName);
        return doc;
    }

    void addMasterPage(xmlNode* masters, const std::string& name, const std::string& layoutName)
    {
        xmlNode* master = xmlNewChild(masters, style, x("master-page"), nullptr);
        xmlNewNsProp(master, style, x("name"), x(name.c_str()));
        xmlNewNsProp(master, style, x("page-layout-name"), x(layoutName.c_str()));
    }

    void addPageLayout(xmlNode* automaticStyles, const std::string& name, const Extent& extent)
    {
        xmlNode* pageLayout = xmlNewChild(automaticStyles, style, x("page-layout"), nullptr);
        xmlNewNsProp(pageLayout, style, x("name"), x(name.c_str()));
        xmlNode* properties = xmlNewChild(pageLayout, style, x("page-layout-properties"), nullptr);
        const std::string margin = CentimetreText(MarginCm);
        for (const char* side : {"margin-top", "margin-bottom", "margin-left", "margin-right"})
            xmlNewNsProp(properties, fo, x(side), x(margin.c_str()));
        // A drawing wider than tall most likely sat on a landscape page: A4 turned is the least.
        const bool wide = extent.right > extent.bottom;
        const double width = paperLength(extent.right, wide ? A4HeightCm : A4WidthCm);
        const double height = paperLength(extent.bottom, wide ? A4WidthCm : A4HeightCm);
        xmlNewNsProp(properties, fo, x("page-width"), x(CentimetreText(width).c_str()));
        xmlNewNsProp(properties, fo, x("page-height"), x(CentimetreText(height).c_str()));
        xmlNewNsProp(properties, style, x("print-orientation"),
                     x(width > height ? "landscape" : "portrait"));
    }
};

// Gives a mended styles part what the stand-in would have given it, where it lost that: the
// element of common styles (empty), a page layout that holds every shape (the stand-in's) for
// each master page whose own layout is gone or lost its page size, and a master page on that
// layout for each name the pages use that it no longer defines. Without a master page and a page
// size LibreOffice lays the drawing out on its small default page and clips every shape beyond it:
// a styles part cut back before its master pages would do worse than one lost whole.
class StylesCompleter
{
public:
    StylesCompleter(xmlDoc* doc, xmlNode* root) : m_doc(doc), m_root(root) {}

    // Whether the part has its common styles, defines a master page and lays out every master
    // page with a page layout that gives a page size.
    [[nodiscard]] bool holdsWhatLayoutNeeds() const
    {
        if (!childElement(m_root, OfficeNs, "styles"))
            return false;
        std::set<std::string> layoutNames;
        const std::set<std::string> usable =
            usableLayouts(childElement(m_root, OfficeNs, "automatic-styles"), layoutNames);
        xmlNode* masterStyles = childElement(m_root, OfficeNs, "master-styles");
        bool any = false;
        for (xmlNode* master = masterStyles ? masterStyles->children : nullptr; master;
             master = master->next) {
            if (!isElement(master, StyleNs, "master-page"))
                continue;
            if (!usable.count(attributeOf(master, "page-layout-name", StyleNs)))
                return false;
            any = true;
        }
        return any;
    }

    // Whether it added anything to the tree.
    bool complete(const PageLayout& layout)
    {
        if (!bindNamespaces())
            return false;
        xmlNode* automaticStyles = childElement(m_root, OfficeNs, "automatic-styles");
        xmlNode* masterStyles = childElement(m_root, OfficeNs, "master-styles");
        std::set<std::string> layoutNames;
        const std::set<std::string> usable = usableLayouts(automaticStyles, layoutNames);
        std::set<std::string> defined;
        std::vector<xmlNode*> unlaidOut; // master pages whose page layout is lost
        for (xmlNode* master = masterStyles ? masterStyles->children : nullptr; master;
             master = master->next) {
            if (!isElement(master, StyleNs, "master-page"))
                continue;
            defined.insert(attributeOf(master, "name", StyleNs));
            if (!usable.count(attributeOf(master, "page-layout-name", StyleNs)))
                unlaidOut.push_back(master);
        }
        std::vector<std::string> missing;
        for (const std::string& name : layout.masterPages) {
            if (!defined.count(name))
                missing.push_back(name);
        }
        // Pages that name no master page take the first one defined.
        if (layout.masterPages.empty() && defined.empty())
            missing.emplace_back(DefaultMasterPageName);
        xmlNode* commonStyles = childElement(m_root, OfficeNs, "styles");
        if (missing.empty() && unlaidOut.empty() && commonStyles)
            return false;

        // Without its common styles, even empty, LibreOffice shows no text in the shapes.
        if (!commonStyles) {
            commonStyles = xmlNewNode(m_writer.office, x("styles"));
            if (xmlNode* next = automaticStyles ? automaticStyles : masterStyles)
                xmlAddPrevSibling(next, commonStyles);
            else
                xmlAddChild(m_root, commonStyles);
        }
        if (missing.empty() && unlaidOut.empty())
            return true;
        const std::string standIn = freshLayoutName(layoutNames);
        if (!automaticStyles) {
            automaticStyles = xmlNewNode(m_writer.office, x("automatic-styles"));
            if (masterStyles)
                xmlAddPrevSibling(masterStyles, automaticStyles);
            else
                xmlAddChild(m_root, automaticStyles);
        }
        m_writer.addPageLayout(automaticStyles, standIn, layout.extent);
        for (xmlNode* master : unlaidOut)
            xmlSetNsProp(master, m_writer.style, x("page-layout-name"), x(standIn.c_str()));
        if (!masterStyles)
            masterStyles = xmlNewChild(m_root, m_writer.office, x("master-styles"), nullptr);
        for (const std::string& name : missing)
            m_writer.addMasterPage(masterStyles, name, standIn);
        return true;
    }

private:
    // The namespaces of what is added, as the root binds them, or bound there as the stand-in
    // binds them; false when a prefix the root binds otherwise stands in the way.
    bool bindNamespaces()
    {
        const auto bound = [&](const char* uri, const char* prefix) {
            xmlNs* ns = xmlSearchNsByHref(m_doc, m_root, x(uri));
            return ns ? ns : xmlNewNs(m_root, x(uri), x(prefix));
        };
        m_writer.office = bound(OfficeNs, "office");
        m_writer.style = bound(StyleNs, "style");
        m_writer.fo = bound(FoNs, "fo");
        return m_writer.office && m_writer.style && m_writer.fo;
    }

    // The names of the page layouts that give a page size; every page layout's name goes into
    // names.
    static std::set<std::string> usableLayouts(xmlNode* automaticStyles,
                                               std::set<std::string>& names)
    {
        std::set<std::string> usable;
        for (xmlNode* layout = automaticStyles ? automaticStyles->children : nullptr; layout;
             layout = layout->next) {
            if (!isElement(layout, StyleNs, "page-layout"))
                continue;
            const std::string name = attributeOf(layout, "name", StyleNs);
            names.insert(name);
            xmlNode* properties = childElement(layout, StyleNs, "page-layout-properties");
            if (properties && CentimetresOf(attributeOf(properties, "page-width", FoNs)) &&
                CentimetresOf(attributeOf(properties, "page-height", FoNs)))
                usable.insert(name);
        }
        return usable;
    }

    static std::string freshLayoutName(const std::set<std::string>& taken)
    {
        std::string name = PageLayoutName;
        for (std::size_t number = 2; taken.count(name); ++number)
            name = "PM" + std::to_string(number);
        return name;
    }

    xmlDoc* m_doc;
    xmlNode* m_root;
    StylesWriter m_writer;
};

} // namespace

bool RebuildStyles(const std::string& tree, const std::string& scratch)
{
    const std::string stylesPath = tree + StylesName;
    if (platform::PathExists(stylesPath))
        return false;
    const std::optional<ContentFacts> content = contentFactsOf(tree);
    if (!content)
        return false;
    const XmlDocPtr styles = StylesWriter().build(content->version, content->layout);
    return saveXmlFile(styles.get(), stylesPath, scratch);
}

bool CompleteStyles(const std::string& tree, bool mended, const std::string& scratch)
{
    const std::string stylesPath = tree + StylesName;
    XmlDocPtr styles = parseXmlFile(stylesPath, ParseMode::Strict);
    xmlNode* root = styles ? xmlDocGetRootElement(styles.get()) : nullptr;
    if (!isElement(root, OfficeNs, "document-styles"))
        return false;
    // A part that was not mended lacks nothing the content part names as long as it holds its
    // common styles and laid-out master pages: the content part is read only for one that was,
    // or that lacks them.
    if (!mended && StylesCompleter(styles.get(), root).holdsWhatLayoutNeeds())
        return false;
    styles.reset(); // the two trees are never held at once
    const std::optional<ContentFacts> content = contentFactsOf(tree);
    if (!content)
        return false;
    styles = parseXmlFile(stylesPath, ParseMode::Strict);
    if (!styles)
        return false;
    StylesCompleter completer(styles.get(), xmlDocGetRootElement(styles.get()));
    return completer.complete(content->layout) && saveXmlFile(styles.get(), stylesPath, scratch);
}

} // namespace content
