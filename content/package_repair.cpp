#include "content/package_repair.h"

#include "content/manifest_repair.h"
#include "content/odf_drawing.h"
#include "content/picture_placement.h"
#include "content/picture_references.h"
#include "content/styles_rebuild.h"
#include "content/xml_repair.h"
#include "platform/file_system.h"

#include <algorithm>

namespace content {

namespace {

// The XML parts a drawing keeps at its top level and its manifest, each with the root element
// it must have: a part cut down to a stub of another root (a name cut short) stops LibreOffice
// from loading the drawing at all.
struct XmlPart
{
    const char* path;
    const char* root;
    const char* nsUri;
};

using odf::OfficeNs;
constexpr XmlPart XmlParts[] = {
    {"content.xml", "document-content", OfficeNs},
    {"styles.xml", "document-styles", OfficeNs},
    {"meta.xml", "document-meta", OfficeNs},
    {"settings.xml", "document-settings", OfficeNs},
    {"META-INF/manifest.xml", "manifest", "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"},
};

bool hasRoot(const XmlPartRepair& repair, const XmlPart& part)
{
    return repair.rootName == part.root && repair.rootNamespace == part.nsUri;
}

constexpr const char* ContentName = "content.xml";
constexpr const char* StylesName = "styles.xml";
constexpr const char* ReferencingParts[] = {ContentName, StylesName};

} // namespace

PackageRepairReport RepairPackageTree(const std::string& tree, bool contentWhole,
                                      const std::string& scratch)
{
    PackageRepairReport report;
    if (!platform::ContainsRegularFile(tree))
        return report; // nothing was salvaged: there is no package to mend
    for (const XmlPart& part : XmlParts) {
        const std::string path = tree + part.path;
        if (!platform::IsRegularFile(path))
            continue;
        const XmlPartRepair repair = RepairXmlPart(path, scratch);
        if (repair.limit != XmlLimit::None)
            report.cappedParts.push_back({part.path, repair.limit});
        // A part LibreOffice cannot parse stops the whole drawing from loading; without it the
        // drawing loads with what the other parts hold.
        if (repair.result == XmlRepairResult::Unrecoverable || !hasRoot(repair, part)) {
            (void)platform::DeleteFile(path);
            report.droppedParts.emplace_back(part.path);
        } else if (repair.result == XmlRepairResult::Repaired) {
            report.repairedParts.emplace_back(part.path);
        }
    }
    for (const char* part : ReferencingParts) {
        const std::string path = tree + part;
        if (platform::IsRegularFile(path))
            report.droppedReferences += DropMissingReferences(path, tree, scratch);
    }
    const std::string mediaType = DocumentMediaType(tree);
    // Pictures whose frames were lost with the content part would stay out of sight; a content
    // part that came back whole placed every picture it meant to show.
    const bool contentMended = std::find(report.repairedParts.begin(), report.repairedParts.end(),
                                         ContentName) != report.repairedParts.end();
    if (!contentWhole || contentMended || !platform::IsRegularFile(tree + ContentName)) {
        const PicturePlacement placement = PlaceUnshownPictures(tree, mediaType, scratch);
        report.picturesPlaced = placement.placed;
        report.contentRebuilt = placement.contentRebuilt;
    }
    // Before the manifest, so that it lists the new parts; after the pictures are placed, so
    // that its page holds them. A styles part cut short before its master pages (here, or
    // already in salvage) is completed from the stand-in, lest it do worse than one lost whole.
    const bool stylesMended = std::find(report.repairedParts.begin(), report.repairedParts.end(),
                                        StylesName) != report.repairedParts.end();
    if (platform::IsRegularFile(tree + StylesName))
        report.stylesCompleted = CompleteStyles(tree, stylesMended, scratch);
    report.stylesRebuilt = RebuildStyles(tree, scratch);
    report.mimetypeRestored = RestoreMimetype(tree, mediaType);
    const ManifestRepair manifest = RepairManifest(tree, mediaType, scratch);
    report.manifestRebuilt = manifest.rebuilt;
    report.manifestChanged = manifest.changed;
    report.lostParts = manifest.droppedPaths;
    return report;
}

} // namespace content
