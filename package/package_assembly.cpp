#include "package/package_assembly.h"

#include "platform/file_system.h"
#include "zip/archive_writer.h"
#include "zip/record_layout.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view MimetypeName = "mimetype";

// The package's own parts besides the media type. Room is kept for the ones the tree holds, so
// that a tree with more files than a container takes loses other files, never these.
constexpr std::array<std::string_view, 5> PackagePartNames = {
    "content.xml", "styles.xml", "meta.xml", "settings.xml", "META-INF/manifest.xml"};

bool isPackagePart(std::string_view name)
{
    return std::find(PackagePartNames.begin(), PackagePartNames.end(), name) !=
           PackagePartNames.end();
}

// Formats that compress their own data: deflating them again costs time and gains nothing.
constexpr std::array<std::string_view, 10> CompressedSuffixes = {
    "png", "jpg", "jpeg", "jpe", "jfif", "gif", "webp", "svgz", "wmz", "emz"};

// True when the suffix of the name's last component (after its last full stop) names one of the
// compressed formats, letter case ignored.
bool isCompressedFormat(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view suffix = last.substr(dot + 1);
    return std::any_of(
        CompressedSuffixes.begin(), CompressedSuffixes.end(), [&](std::string_view known) {
            return known.size() == suffix.size() &&
                   std::equal(known.begin(), known.end(), suffix.begin(), [](char k, char c) {
                       return k == (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
                   });
        });
}

unsigned char foldCase(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// Ordinal comparison with ASCII letters folded to capitals, the order an NTFS listing has;
// names that differ only in case (possible here, not there) fall back to their bytes.
bool comesBefore(const platform::DirectoryEntry& a, const platform::DirectoryEntry& b)
{
    const std::size_t common = std::min(a.name.size(), b.name.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = foldCase(a.name[i]);
        const unsigned char y = foldCase(b.name[i]);
        if (x != y)
            return x < y;
    }
    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size();
    return a.name < b.name;
}

std::optional<std::vector<platform::DirectoryEntry>> sortedListing(const std::string& dir)
{
    auto entries = platform::ListDirectory(dir);
    if (entries)
        std::sort(entries->begin(), entries->end(), comesBefore);
    return entries;
}

// One walk over the workspace: where it adds to, and what it has counted so far.
struct Walk
{
    zip::ArchiveHandle* handle = nullptr;
    std::string base;                             // the root, with its separator
    std::size_t entries = 0;                      // in the container so far
    std::size_t partsToCome = 0;                  // package parts in the tree not reached yet
    std::vector<LeftOutEntry>* leftOut = nullptr; // where left-out files are noted, if anywhere
    const PackageSources* sources = nullptr;      // where the files came from, if known
    const std::atomic<bool>* cancel = nullptr;    // ends the walk when set
    bool stopped = false;                         // the walk ended for cancel
    bool inputFailed = false; // the input failed to give a file's bytes that only it holds
};

// The input bytes a file can be packed as: its entry's, when that lay intact in the input, fits
// the method asked for (the media type must stay stored) and nothing has written to the file
// since it was placed. A file that holds only the head of its entry's bytes is known by its
// identity under any name.
const PassThroughSource* passThroughFor(const Walk& walk, const std::string& path,
                                        const std::string& name, zip::EntryMethod method)
{
    if (!walk.sources || !walk.sources->input)
        return nullptr;
    const auto identity = platform::IdentityOf(path);
    if (!identity)
        return nullptr;
    const auto found = walk.sources->intact.find(name);
    if (found != walk.sources->intact.end() && found->second.placedAs == *identity)
        return method == zip::EntryMethod::Stored && found->second.raw.method != zip::MethodStored
                   ? nullptr
                   : &found->second;
    for (const auto& [placedName, source] : walk.sources->intact)
        if (source.headOnly && source.placedAs == *identity)
            return &source;
    return nullptr;
}

zip::EntryMethod methodFor(const Walk& walk, const std::string& name, zip::EntryMethod method)
{
    const bool storedBefore = walk.sources && walk.sources->stored.contains(name);
    return storedBefore || isCompressedFormat(name) ? zip::EntryMethod::Stored : method;
}

void noteLeftOut(Walk& walk, const std::string& name, zip::LeftOutReason reason)
{
    if (walk.leftOut)
        walk.leftOut->push_back({name, reason});
}

// Adds one file as name. Returns false when the walk must end: the file cannot be opened, or
// the container is broken.
bool addFile(Walk& walk, const std::string& path, const std::string& name,
             zip::EntryMethod method = zip::EntryMethod::BySuffix)
{
    if (walk.cancel && walk.cancel->load(std::memory_order_relaxed)) {
        walk.stopped = true;
        return false;
    }
    const bool part = isPackagePart(name);
    if (!part && walk.entries + walk.partsToCome >= zip::MaxArchiveEntries) {
        noteLeftOut(walk, name, zip::LeftOutReason::TooManyEntries);
        return true;
    }
    if (part && walk.partsToCome > 0)
        --walk.partsToCome;
    // Taken over as its bytes lie when it can be; when the input fails to give them, the file
    // is packed from the tree after all, unless it holds only their head.
    const PassThroughSource* source = passThroughFor(walk, path, name, method);
    zip::ArchiveResult added = source ? zip::AddRawEntryToArchive(walk.handle, name, path,
                                                                  *walk.sources->input, source->raw)
                                      : zip::ArchiveCannotOpenFile;
    if (source && source->headOnly && added == zip::ArchiveCannotOpenFile) {
        walk.inputFailed = true;
        return false;
    }
    if (!source || added == zip::ArchiveCannotOpenFile)
        added = zip::AddFileToArchive(walk.handle, name, path, methodFor(walk, name, method));
    switch (added) {
    case zip::ArchiveOk:
        ++walk.entries;
        return true;
    case zip::ArchiveEntryLeftOut:
        noteLeftOut(walk, name, zip::LastLeftOutReason(walk.handle));
        return true;
    default:
        return false;
    }
}

bool addTree(Walk& walk, const std::string& currentDir)
{
    const std::string dir = platform::WithTrailingSeparator(currentDir);
    const std::string& base = walk.base;
    if (dir.size() < base.size() || dir.compare(0, base.size(), base) != 0)
        return false;
    const auto entries = sortedListing(dir);
    if (!entries)
        return false;
    for (const auto& entry : *entries) {
        if (entry.isSymlink)
            continue; // never followed: a link could lead anywhere outside the workspace
        const std::string path = dir + entry.name;
        if (dir == base && entry.name == MimetypeName)
            continue; // added first, by AssembleDocumentPackage
        if (entry.isDirectory) {
            if (!addTree(walk, path))
                return false;
        } else if (!addFile(walk, path, path.substr(base.size()))) {
            return false;
        }
    }
    return true;
}

} // namespace

bool AssembleDocumentPackage(const std::string& workspaceRoot, const std::string& containerPath,
                             PackageAssemblyResult* result, const PackageSources* sources,
                             const std::atomic<bool>* cancel)
{
    PackageAssemblyResult report;
    zip::ArchiveHandlePtr handle = zip::CreateArchive(containerPath, &report.error);
    if (!handle) {
        if (result)
            *result = std::move(report);
        return true;
    }
    // Entry names are paths below the root; a root given without its separator must not leave
    // one at the start of every name.
    const std::string root = platform::WithTrailingSeparator(workspaceRoot);
    Walk walk;
    walk.handle = handle.get();
    walk.base = root;
    walk.leftOut = &report.leftOut;
    walk.sources = sources;
    walk.cancel = cancel;
    for (const std::string_view part : PackagePartNames) {
        if (platform::IsRegularFile(root + std::string(part)))
            ++walk.partsToCome;
    }
    // An OpenDocument package starts with its media type, stored, so that the type can be
    // read at a fixed place without inflating anything. A walk that ends early still gives a
    // valid container of what was added before; a failed write makes the writer remove the
    // container when it is finished.
    const std::string mimetype = root + std::string(MimetypeName);
    if (!platform::IsRegularFile(mimetype) ||
        addFile(walk, mimetype, std::string(MimetypeName), zip::EntryMethod::Stored))
        (void)addTree(walk, root); // how far it went shows in the container
    report.containerWritten =
        zip::FinishArchive(std::move(handle), &report.error) == zip::ArchiveOk;
    if (walk.stopped || walk.inputFailed) {
        // Half a package is no repair: a stop, or a picture the input no longer gives, leaves
        // nothing.
        if (report.containerWritten)
            (void)platform::DeleteFile(containerPath);
        report.containerWritten = false;
        report.stopped = walk.stopped;
        if (walk.inputFailed && !report.error)
            report.error = std::make_error_code(std::errc::io_error);
    }
    if (result)
        *result = std::move(report);
    return true;
}

bool AddDirectoryTree(zip::ArchiveHandle* handle, const std::string& currentDir,
                      const std::string& root)
{
    Walk walk;
    walk.handle = handle;
    walk.base = platform::WithTrailingSeparator(root);
    return addTree(walk, currentDir);
}

bool HasFilesToPack(const std::string& workspaceRoot)
{
    return platform::ContainsRegularFile(workspaceRoot); // links are never packed nor followed
}
