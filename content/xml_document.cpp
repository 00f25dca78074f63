#include "content/xml_document.h"

#include "content/xml_stream.h"
#include "content/xml_weight.h"
#include "platform/file64.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <mutex>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace content {

namespace {

// The permission bits of a rewritten part (mkstemp makes its files 0600).
constexpr mode_t ScratchPermissions = 0644;

// Damaged parts are our normal input: errors are expected and are not printed.
void ignoreErrors(void*, const char*, ...) {}

constexpr int BaseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

int optionsFor(ParseMode mode)
{
    return mode == ParseMode::Recover ? BaseOptions | XML_PARSE_RECOVER : BaseOptions;
}

XmlDocPtr keepIfRooted(xmlDoc* doc)
{
    XmlDocPtr owned(doc);
    if (owned && !xmlDocGetRootElement(owned.get()))
        owned.reset();
    return owned;
}

// Moves the file written at temporary over path when it reads back as a sound part; removes it
// when it does not, or when the move fails, so that path keeps its earlier version.
bool replaceWith(const std::string& temporary, const std::string& path)
{
    if (!IsSoundXmlFile(temporary) || std::rename(temporary.c_str(), path.c_str()) != 0) {
        (void)std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

void initialiseXml()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // libxml2 keeps its error handler per thread: each thread that repairs sets it once.
    thread_local const bool quiet = (xmlSetGenericErrorFunc(nullptr, ignoreErrors), true);
    (void)quiet;
}

XmlDocPtr parseXmlFile(const std::string& path, ParseMode mode)
{
    const auto limit = WeighXmlFile(path);
    if (!limit || *limit != XmlLimit::None)
        return nullptr;
    initialiseXml();
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        return nullptr;
    xmlDoc* doc = xmlCtxtReadFile(context, path.c_str(), nullptr, optionsFor(mode));
    const bool wellFormed = context->wellFormed != 0 && context->nsWellFormed != 0;
    xmlFreeParserCtxt(context);
    if (mode == ParseMode::Strict && !wellFormed) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return keepIfRooted(doc);
}

XmlDocPtr parseXmlMemory(const std::string& text, ParseMode mode)
{
    if (WeighXml(text) != XmlLimit::None)
        return nullptr;
    initialiseXml();
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context)
        return nullptr;
    xmlDoc* doc = xmlCtxtReadMemory(context, text.data(), static_cast<int>(text.size()), nullptr,
                                    nullptr, optionsFor(mode));
    const bool wellFormed = context->wellFormed != 0 && context->nsWellFormed != 0;
    xmlFreeParserCtxt(context);
    if (mode == ParseMode::Strict && !wellFormed) {
        xmlFreeDoc(doc);
        return nullptr;
    }
    return keepIfRooted(doc);
}

bool IsSoundXmlFile(const std::string& path)
{
    if (CheckXmlFile(path, Cleaning::Keep).wellFormed)
        return true;
    // The stream check knows no entities a document type declares; a part within the caps that
    // has one is read as a tree.
    return parseXmlFile(path, ParseMode::Strict) != nullptr;
}

std::string makeScratchFile(const std::string& path, const std::string& scratch)
{
    std::string pattern = scratch.empty() ? path : scratch + "part";
    pattern += ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC); // new, never an existing name
    if (fd < 0)
        return {};
    (void)::fchmod(fd, ScratchPermissions); // as a part written afresh, not mkstemp's 0600
    ::close(fd);
    return pattern;
}

bool saveXmlFile(xmlDoc* doc, const std::string& path, const std::string& scratch)
{
    const std::string temporary = makeScratchFile(path, scratch);
    if (temporary.empty())
        return false;
    if (xmlSaveFileEnc(temporary.c_str(), doc, "UTF-8") < 0) {
        (void)std::remove(temporary.c_str());
        return false;
    }
    return replaceWith(temporary, path);
}

bool saveXmlText(std::string_view text, const std::string& path, const std::string& scratch)
{
    const std::string temporary = makeScratchFile(path, scratch);
    if (temporary.empty())
        return false;
    platform::CFile64 file;
    if (!file.Create(temporary, platform::CreateMode::Truncate)) {
        (void)std::remove(temporary.c_str());
        return false;
    }
    const bool written =
        file.Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!file.CloseChecked() || !written) {
        (void)std::remove(temporary.c_str());
        return false;
    }
    return replaceWith(temporary, path);
}

std::string attributeOf(xmlNode* node, const char* name, const char* nsUri)
{
    xmlChar* value = xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name),
                                  reinterpret_cast<const xmlChar*>(nsUri));
    if (!value)
        return {};
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

bool isElement(const xmlNode* node, const char* nsUri, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           xmlStrEqual(node->ns->href, reinterpret_cast<const xmlChar*>(nsUri)) &&
           xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name));
}

xmlNode* childElement(xmlNode* parent, const char* nsUri, const char* name)
{
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (isElement(child, nsUri, name))
            return child;
    }
    return nullptr;
}

} // namespace content
