/*
 * Works out and restores the package-level metadata of a salvaged drawing tree: its media type,
 * the "mimetype" file, and a META-INF/manifest.xml that lists every file actually present.
 * TreeFiles walks the tree into relative paths, which RepairManifest compares with the manifest's
 * file-entry elements. Entries whose file is gone are dropped, and files nobody lists are added
 * with a media type guessed from their extension. When the manifest cannot be parsed, or the
 * package holds more than 4096 parts, writeNewManifest streams a fresh manifest instead of editing
 * a tree. The office version for a new manifest comes from the first main part that declares one.
 */
#include "content/manifest_repair.h"

#include "content/xml_document.h"
#include "content/xml_weight.h"
#include "platform/file64.h"
#include "platform/file_system.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace content {

namespace {

constexpr const char* ManifestNamespace = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
constexpr const char* OfficeNamespace = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view ManifestPath = "META-INF/manifest.xml";
constexpr std::string_view MimetypeName = "mimetype";
constexpr std::string_view OdfMediaTypePrefix = "application/vnd.oasis.opendocument.";
// Longest media type accepted from the mimetype file or the manifest; readers ask for one byte
// more so that an overlong value is seen as overlong rather than cut down to a valid-looking one.
constexpr std::size_t MaxMediaTypeLength = 128;
constexpr const char* DefaultVersion = "1.2";
// Deeper package trees are not made by salvage; the cap bounds the walk.
constexpr int MaxTreeDepth = 64;

// One row of the extension table that mediaTypeOf searches in order; an extension not in it yields
// an empty media type.
struct MediaTypeByExtension
{
    std::string_view extension;
    std::string_view mediaType;
};

constexpr std::array MediaTypes = {
    MediaTypeByExtension{"xml", "text/xml"},
    MediaTypeByExtension{"rdf", "application/rdf+xml"},
    MediaTypeByExtension{"png", "image/png"},
    MediaTypeByExtension{"jpg", "image/jpeg"},
    MediaTypeByExtension{"jpeg", "image/jpeg"},
    MediaTypeByExtension{"gif", "image/gif"},
    MediaTypeByExtension{"svg", "image/svg+xml"},
    MediaTypeByExtension{"bmp", "image/bmp"},
    MediaTypeByExtension{"tif", "image/tiff"},
    MediaTypeByExtension{"tiff", "image/tiff"},
    MediaTypeByExtension{"wmf", "image/x-wmf"},
    MediaTypeByExtension{"emf", "image/x-emf"},
    MediaTypeByExtension{"webp", "image/webp"},
    MediaTypeByExtension{"pdf", "application/pdf"},
};

// True only for the ODF prefix followed by at least one character drawn from a-z, 0-9, '-' and
// '.'. For example, "application/vnd.oasis.opendocument.graphics" passes, while the bare prefix,
// an uppercase letter or a trailing newline fails.
bool isOdfMediaType(std::string_view text)
{
    if (text.size() <= OdfMediaTypePrefix.size() || text.size() > MaxMediaTypeLength ||
        text.substr(0, OdfMediaTypePrefix.size()) != OdfMediaTypePrefix)
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(OdfMediaTypePrefix.size()),
                       text.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                  c == '.';
                       });
}

// Up to limit bytes from a single Read; a file that cannot be opened or read gives an empty
// string, which isOdfMediaType rejects.
std::string readSmallFile(const std::string& path, std::size_t limit)
{
    platform::CFile64 file;
    if (!file.OpenRead(path))
        return {};
    // Sized to the limit first and shrunk to what was read, so a mimetype file of 200 bytes read
    // with limit 129 comes back as 129 bytes and fails the length check.
    std::string text(limit, '\0');
    const auto got =
        file.Read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    text.resize(got.value_or(0));
    return text;
}

// The ASCII-lowercased text after the last dot of the last path component; "Pictures/A.PNG" gives
// "png", while "a.dir/file" gives nothing because its dot comes before the slash.
std::string lowerExtension(const std::string& path)
{
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return extension;
}

std::string mediaTypeOf(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    for (const auto& entry : MediaTypes) {
        if (entry.extension == extension)
            return std::string(entry.mediaType);
    }
    return {};
}

// Appends regular files below tree+relative as paths joined with '/'. Directories are descended
// into but never listed themselves, and symbolic links are skipped so the walk cannot leave the
// tree or loop.
void collectFiles(const std::string& tree, const std::string& relative, int depth,
                  std::vector<std::string>& files)
{
    const auto entries = platform::ListDirectory(tree + relative);
    // The listing happens before the depth test, so a directory nested deeper than MaxTreeDepth is
    // listed but contributes nothing.
    if (!entries || depth > MaxTreeDepth)
        return;
    for (const auto& entry : *entries) {
        if (entry.isSymlink)
            continue;
        const std::string path = relative + entry.name;
        if (entry.isDirectory)
            collectFiles(tree, path + "/", depth + 1, files);
        else
            files.push_back(path);
    }
}

// The office:version of the first of the main parts that has one. Only a root within the
// attribute cap is read, as the reader checks an element's attributes pairwise.
std::string officeVersion(const std::string& tree)
{
    initialiseXml();
    for (const char* part : {"content.xml", "styles.xml", "meta.xml", "settings.xml"}) {
        if (!FirstElementFitsFile(tree + part))
            continue;
        xmlTextReaderPtr reader =
            xmlReaderForFile((tree + part).c_str(), nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!reader)
            continue;
        std::string version;
        // Only the first element, the root, is examined: the loop breaks there whether or not it
        // carries office:version.
        while (xmlTextReaderRead(reader) == 1) {
            if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT)
                continue;
            xmlChar* value =
                xmlTextReaderGetAttributeNs(reader, reinterpret_cast<const xmlChar*>("version"),
                                            reinterpret_cast<const xmlChar*>(OfficeNamespace));
            if (value) {
                version = reinterpret_cast<const char*>(value);
                xmlFree(value);
            }
            break;
        }
        xmlFreeTextReader(reader);
        // An empty or overlong value (16 bytes or more) is ignored and the next part is tried;
        // with none found, "1.2" is used.
        if (!version.empty() && version.size() < 16)
            return version;
    }
    return DefaultVersion;
}

const xmlChar* x(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

// A new file-entry element, not yet placed in the tree.
xmlNode* makeFileEntry(xmlNs* ns, const std::string& path, const std::string& mediaType,
                       const char* version)
{
    // Attributes go in the order full-path, version, media-type, matching what writeNewManifest
    // streams.
    xmlNode* entry = xmlNewNode(ns, x("file-entry"));
    xmlNewNsProp(entry, ns, x("full-path"), x(path.c_str()));
    if (version)
        xmlNewNsProp(entry, ns, x("version"), x(version));
    xmlNewNsProp(entry, ns, x("media-type"), x(mediaType.c_str()));
    return entry;
}

bool isManifestElement(xmlNode* node, const char* name)
{
    // Matches on the namespace URI, not the prefix, so a manifest that binds another prefix to the
    // manifest namespace is still recognised.
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           xmlStrEqual(node->ns->href, x(ManifestNamespace)) && xmlStrEqual(node->name, x(name));
}

// Writes a manifest that lists the root and every part. It is written as a stream, not built
// as a tree: a package of tens of thousands of files would otherwise hold a tree of tens of
// megabytes.
ManifestRepair writeNewManifest(const std::string& tree, const std::string& mediaType,
                                const std::vector<std::string>& parts, const std::string& scratch)
{
    const std::string version = officeVersion(tree);
    ManifestRepair result;
    result.rebuilt = true;
    // Counts the parts but not the root entry. rebuilt is set even when a later step fails, and in
    // that case changed stays false.
    result.added = parts.size();
    std::unique_ptr<xmlBuffer, decltype(&xmlBufferFree)> buffer(xmlBufferCreate(), xmlBufferFree);
    if (!buffer)
        return result;
    std::unique_ptr<xmlTextWriter, decltype(&xmlFreeTextWriter)> writer(
        xmlNewTextWriterMemory(buffer.get(), 0), xmlFreeTextWriter);
    if (!writer)
        return result;
    const auto entry = [&](const std::string& path, const std::string& type,
                           const char* entryVersion) {
        // Elements after the root pass no namespace URI, so they reuse the "manifest" prefix
        // declared once on the root element.
        bool ok = xmlTextWriterStartElementNS(writer.get(), x("manifest"), x("file-entry"),
                                              nullptr) >= 0 &&
                  xmlTextWriterWriteAttributeNS(writer.get(), x("manifest"), x("full-path"),
                                                nullptr, x(path.c_str())) >= 0;
        if (entryVersion)
            ok = ok && xmlTextWriterWriteAttributeNS(writer.get(), x("manifest"), x("version"),
                                                     nullptr, x(entryVersion)) >= 0;
        return ok &&
               xmlTextWriterWriteAttributeNS(writer.get(), x("manifest"), x("media-type"), nullptr,
                                             x(type.c_str())) >= 0 &&
               xmlTextWriterEndElement(writer.get()) >= 0;
    };
    bool ok = xmlTextWriterStartDocument(writer.get(), "1.0", "UTF-8", nullptr) >= 0 &&
              xmlTextWriterStartElementNS(writer.get(), x("manifest"), x("manifest"),
                                          x(ManifestNamespace)) >= 0 &&
              xmlTextWriterWriteAttributeNS(writer.get(), x("manifest"), x("version"), nullptr,
                                            x(version.c_str())) >= 0 &&
              entry("/", mediaType, version.c_str());
    for (const auto& part : parts)
        ok = ok && entry(part, mediaTypeOf(part), nullptr);
    ok = ok && xmlTextWriterEndDocument(writer.get()) >= 0;
    // The writer must be freed before the buffer is read, because freeing it flushes any pending
    // output into the buffer.
    writer.reset(); // flushes into the buffer
    if (!ok)
        return result;
    (void)platform::CreateDirectory(tree + "META-INF");
    result.changed =
        saveXmlText(std::string_view(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                                     static_cast<std::size_t>(xmlBufferLength(buffer.get()))),
                    tree + std::string(ManifestPath), scratch);
    return result;
}

} // namespace

std::vector<std::string> TreeFiles(const std::string& tree)
{
    std::vector<std::string> files;
    collectFiles(tree, "", 0, files);
    return files;
}

std::string DocumentMediaType(const std::string& tree)
{
    std::string stored = readSmallFile(tree + std::string(MimetypeName), MaxMediaTypeLength + 1);
    if (isOdfMediaType(stored))
        return stored;
    // Falls back to the manifest's root entry, parsed leniently, when the mimetype file is missing
    // or invalid, and then to the drawing type.
    if (XmlDocPtr doc = parseXmlFile(tree + std::string(ManifestPath), ParseMode::Recover)) {
        xmlNode* root = xmlDocGetRootElement(doc.get());
        for (xmlNode* entry = root->children; entry; entry = entry->next) {
            if (isManifestElement(entry, "file-entry") &&
                attributeOf(entry, "full-path", ManifestNamespace) == "/") {
                std::string type = attributeOf(entry, "media-type", ManifestNamespace);
                if (isOdfMediaType(type))
                    return type;
            }
        }
    }
    return std::string(DrawingMediaType);
}

bool RestoreMimetype(const std::string& tree, const std::string& mediaType)
{
    const std::string path = tree + std::string(MimetypeName);
    // A valid existing file is left alone and false is returned, so true always means a new file
    // was written.
    if (isOdfMediaType(readSmallFile(path, MaxMediaTypeLength + 1)))
        return false;
    (void)platform::SetNormalAttributes(path);
    (void)platform::DeleteFile(path);
    platform::CFile64 file;
    // NewOnly creation fails when the deletion above did not remove the old file, and the function
    // then reports false.
    if (!file.Create(path, platform::CreateMode::NewOnly))
        return false;
    const bool written =
        file.Write(
            std::span(reinterpret_cast<const std::uint8_t*>(mediaType.data()), mediaType.size())) &&
        file.CloseChecked();
    // A partial file is removed, so the tree never keeps a mimetype that is not the full media
    // type.
    if (!written)
        (void)platform::DeleteFile(path);
    return written;
}

ManifestRepair RepairManifest(const std::string& tree, const std::string& mediaType,
                              const std::string& scratch)
{
    // "mimetype" and what META-INF holds are never listed.
    std::vector<std::string> parts = TreeFiles(tree);
    // The mimetype file and META-INF contents are left out of the parts, so neither the manifest
    // itself nor its folder is ever added as an entry.
    std::erase_if(parts, [](const std::string& path) {
        return path == MimetypeName || path.starts_with("META-INF/");
    });
    // Sorting makes newly added entries appear in path order, both when streamed and when appended
    // to an existing tree.
    std::sort(parts.begin(), parts.end());

    // Strict parsing here, unlike DocumentMediaType: a manifest that needs recovery is replaced
    // outright.
    XmlDocPtr doc = parseXmlFile(tree + std::string(ManifestPath), ParseMode::Strict);
    xmlNode* manifest = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!isManifestElement(manifest, "manifest"))
        return writeNewManifest(tree, mediaType, parts, scratch);

    ManifestRepair result;
    std::set<std::string> listed;
    bool hasRoot = false;
    bool retyped = false;
    std::vector<xmlNode*> gone;
    for (xmlNode* entry = manifest->children; entry; entry = entry->next) {
        if (!isManifestElement(entry, "file-entry"))
            continue;
        const std::string path = attributeOf(entry, "full-path", ManifestNamespace);
        // The root entry is kept but its media type is forced to match mediaType; a manifest with
        // several root entries has each one retyped.
        if (path == "/") {
            // LibreOffice refuses a package whose manifest gives the document another media
            // type than its mimetype entry does.
            if (attributeOf(entry, "media-type", ManifestNamespace) != mediaType) {
                xmlSetNsProp(entry, manifest->ns, reinterpret_cast<const xmlChar*>("media-type"),
                             reinterpret_cast<const xmlChar*>(mediaType.c_str()));
                retyped = true;
            }
            hasRoot = true;
            continue;
        }
        // Trailing slashes go only for the existence check, so a directory entry "Pictures/"
        // survives when the folder "Pictures" exists.
        std::string onDisk = path;
        while (!onDisk.empty() && onDisk.back() == '/')
            onDisk.pop_back();
        if (onDisk.empty() || path.find("..") != std::string::npos ||
            !platform::PathExists(tree + onDisk))
            gone.push_back(entry);
        else
            listed.insert(path);
    }
    // Entries are collected first and unlinked only after the walk, because freeing a node during
    // the loop would break entry->next.
    for (xmlNode* entry : gone) {
        result.droppedPaths.push_back(attributeOf(entry, "full-path", ManifestNamespace));
        xmlUnlinkNode(entry);
        xmlFreeNode(entry);
    }
    result.dropped = gone.size();
    // Entries added to the tree cost a few hundred bytes each: a package of more files than
    // any drawing holds gets a manifest written afresh as a stream instead.
    constexpr std::size_t MaxTreeEntries = 4096;
    // The parsed tree is released before streaming, and the dropped entries found so far are
    // carried into the rebuilt result.
    if (parts.size() > MaxTreeEntries) {
        doc.reset();
        ManifestRepair rebuilt = writeNewManifest(tree, mediaType, parts, scratch);
        rebuilt.dropped = result.dropped;
        rebuilt.droppedPaths = std::move(result.droppedPaths);
        return rebuilt;
    }
    xmlNs* ns = manifest->ns;
    if (!hasRoot) {
        xmlNode* root = makeFileEntry(ns, "/", mediaType, nullptr);
        // A missing root entry is inserted as the first child so it precedes every part entry.
        if (manifest->children)
            xmlAddPrevSibling(manifest->children, root);
        else
            xmlAddChild(manifest, root);
        ++result.added;
    }
    for (const auto& part : parts) {
        // Listed paths are compared as written, so a part listed under a differently spelled path
        // is added once more.
        if (!listed.count(part)) {
            xmlAddChild(manifest, makeFileEntry(ns, part, mediaTypeOf(part), nullptr));
            ++result.added;
        }
    }
    // Nothing is saved when no entry was dropped, added or retyped; changed then stays false.
    if (result.dropped == 0 && result.added == 0 && !retyped)
        return result;
    result.changed = saveXmlFile(doc.get(), tree + std::string(ManifestPath), scratch);
    return result;
}

} // namespace content
