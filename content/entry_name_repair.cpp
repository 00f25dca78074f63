#include "content/entry_name_repair.h"

#include "content/manifest_repair.h"
#include "content/xml_document.h"
#include "platform/file_system.h"
#include "platform/name_text.h"
#include "salvage/entry_names.h"
#include "salvage/entry_report.h"

#include <array>
#include <libxml/xmlreader.h>
#include <set>
#include <string_view>

namespace content {

namespace {

constexpr const char* XlinkNamespace = "http://www.w3.org/1999/xlink";
constexpr const char* ManifestNamespace = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";

// The parts a drawing's package holds whatever it shows.
constexpr std::array<std::string_view, 9> PackagePartNames = {
    "mimetype",
    "content.xml",
    "styles.xml",
    "meta.xml",
    "settings.xml",
    "manifest.rdf",
    "META-INF/manifest.xml",
    "Thumbnails/thumbnail.png",
    "Configurations2/accelerator/current.xml",
};

// Names referred to beyond this many are not collected: no drawing refers to as many parts.
constexpr std::size_t MaxReferences = std::size_t{1} << 16;
// Pairs of names compared at most, so that a tree of tens of thousands of files and a part of
// as many references cannot make this the slowest step.
constexpr std::size_t MaxComparisons = std::size_t{1} << 22;
// Numbers tried for a safe name that is taken.
constexpr int MaxNumbering = 100;

// A reference as a path in the package: "./" and "/" at its start go; a reference to
// something outside the package (a scheme, "..") or inside a part ("#") gives nothing.
std::string packagePathOf(std::string_view reference)
{
    while (reference.substr(0, 2) == "./")
        reference.remove_prefix(2);
    const auto colon = reference.find(':');
    if (reference.empty() || reference.front() == '#' || reference.front() == '/' ||
        reference.find("..") != std::string_view::npos ||
        (colon != std::string_view::npos && colon < reference.find('/')))
        return {};
    return std::string(reference);
}

// Adds the values of xlink:href and manifest:full-path in the part at path to names. The part
// is read as a stream, as far as it reads.
void collectReferences(const std::string& path, std::set<std::string>& names)
{
    if (!platform::IsRegularFile(path))
        return;
    initialiseXml();
    xmlTextReaderPtr reader = xmlReaderForFile(
        path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader)
        return;
    const auto add = [&](const char* name, const char* nsUri) {
        xmlChar* value = xmlTextReaderGetAttributeNs(reader, reinterpret_cast<const xmlChar*>(name),
                                                     reinterpret_cast<const xmlChar*>(nsUri));
        if (!value)
            return;
        std::string target = packagePathOf(reinterpret_cast<const char*>(value));
        xmlFree(value);
        if (!target.empty())
            names.insert(std::move(target));
    };
    while (names.size() < MaxReferences && xmlTextReaderRead(reader) == 1) {
        if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT ||
            xmlTextReaderHasAttributes(reader) != 1)
            continue;
        add("href", XlinkNamespace);
        add("full-path", ManifestNamespace);
    }
    xmlFreeTextReader(reader);
}

// Whether file's name is name with one character damaged: one bit flipped, or one byte turned
// into one that no name a producer writes holds (a control character, a byte that is not
// UTF-8).
bool damagedFrom(const std::string& file, const std::string& name)
{
    if (salvage::OneBitApart(file, name))
        return true;
    if (file.size() != name.size() || platform::IsXmlSafeName(file))
        return false;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < file.size() && differing <= 1; ++i)
        differing += file[i] != name[i];
    return differing == 1;
}

// One pass: each file whose name is not among names but one damaged character from one of them
// that no file has is renamed to it.
void renameOneBitOff(const std::string& tree, const std::set<std::string>& names,
                     std::set<std::string>& files, std::size_t& comparisons,
                     EntryNameRepair& repair)
{
    std::vector<std::string> missing;
    for (const auto& name : names)
        if (!files.contains(name))
            missing.push_back(name);
    std::vector<std::string> unknown;
    for (const auto& file : files)
        if (!names.contains(file))
            unknown.push_back(file);
    for (const auto& file : unknown) {
        for (auto it = missing.begin(); it != missing.end(); ++it) {
            if (++comparisons > MaxComparisons)
                return;
            if (!damagedFrom(file, *it) || !salvage::MoveTreeFile(tree, file, *it))
                continue;
            repair.renamed.push_back({file, *it, std::string(namefix::Reference)});
            files.erase(file);
            files.insert(*it);
            missing.erase(it);
            break;
        }
    }
}

// name with "_n" before the extension of its last component.
std::string numbered(const std::string& name, int number)
{
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    const std::size_t at =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? dot
                                                                                    : name.size();
    return name.substr(0, at) + "_" + std::to_string(number) + name.substr(at);
}

} // namespace

EntryNameRepair RepairEntryNames(const std::string& tree)
{
    EntryNameRepair repair;
    const std::vector<std::string> listed = TreeFiles(tree);
    std::set<std::string> files(listed.begin(), listed.end());
    std::size_t comparisons = 0;

    // The package's own parts first: the manifest may be among the damaged names, and it is
    // read for the names it lists.
    std::set<std::string> names(PackagePartNames.begin(), PackagePartNames.end());
    renameOneBitOff(tree, names, files, comparisons, repair);
    collectReferences(tree + "content.xml", names);
    collectReferences(tree + "styles.xml", names);
    collectReferences(tree + "META-INF/manifest.xml", names);
    renameOneBitOff(tree, names, files, comparisons, repair);

    std::vector<std::string> unsafe;
    for (const auto& file : files)
        if (!platform::IsXmlSafeName(file))
            unsafe.push_back(file);
    for (const auto& file : unsafe) {
        const std::string safe = platform::XmlSafeName(file);
        std::string to = safe;
        for (int number = 2; number <= MaxNumbering && platform::PathExists(tree + to); ++number)
            to = numbered(safe, number);
        if (!platform::PathExists(tree + to) && salvage::MoveTreeFile(tree, file, to)) {
            repair.renamed.push_back({file, to, std::string(namefix::NotXmlSafe)});
        } else {
            (void)platform::SetNormalAttributes(tree + file);
            if (platform::DeleteFile(tree + file))
                repair.removed.push_back(file);
        }
    }
    return repair;
}

} // namespace content
