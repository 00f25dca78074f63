// Package assembly: what lands in the container, in which order, and what never does.
#include "package/package_assembly.h"
#include "platform/file_system.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "support/zip_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::Bytes;
using testsupport::TempDir;

class PackageAssembly : public testing::Test
{
protected:
    // Writes a file below the workspace root, making its directories.
    void put(const std::string& name, const Bytes& bytes)
    {
        const std::string path = root + name;
        (void)platform::CreateDirectory(root);
        for (std::size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 1))
            (void)platform::CreateDirectory(root + name.substr(0, at));
        testsupport::writeFile(path, bytes);
    }

    testsupport::DecodedArchive packed()
    {
        EXPECT_TRUE(AssembleDocumentPackage(root, container));
        m_bytes = testsupport::readFile(container);
        return testsupport::decodeArchive(m_bytes);
    }

    static std::vector<std::string> namesOf(const testsupport::DecodedArchive& archive)
    {
        std::vector<std::string> names;
        for (const auto& c : archive.central)
            names.push_back(c.name);
        return names;
    }

    TempDir dir;
    std::string root = dir / "TempDirChily/";
    std::string container = dir / "temp12swe.odg";
    Bytes m_bytes;
};

TEST_F(PackageAssembly, EmptyOrMissingWorkspaceGivesTheEndRecordAlone)
{
    EXPECT_TRUE(packed().central.empty());
    EXPECT_EQ(m_bytes.size(), 22u);
    ASSERT_TRUE(platform::CreateDirectory(root));
    ASSERT_TRUE(platform::CreateDirectory(root + "Configurations2"));
    EXPECT_TRUE(packed().central.empty());
    EXPECT_EQ(m_bytes.size(), 22u);
}

TEST_F(PackageAssembly, PacksEveryFileInCaseInsensitiveOrderDepthFirst)
{
    // Listed here out of order; the directory listing's own order is arbitrary too.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"Thumbnails/thumbnail.png", testsupport::noise(3000, 1)},
        {"mimetype", testsupport::bytesOf("application/vnd.oasis.opendocument.graphics")},
        {"_under.xml", testsupport::bytesOf("<u/>")},
        {"Pictures/sub/a.png", testsupport::noise(100, 2)},
        {"Pictures/b.png", testsupport::noise(70000, 3)},
        {"Pictures/A.png", testsupport::noise(10, 4)},
        {"styles.xml", testsupport::bytesOf(std::string(40000, 's'))},
        {"content.xml", testsupport::bytesOf("<office:document-content/>")},
        {"META-INF/manifest.xml", testsupport::bytesOf("<manifest:manifest/>")},
        {"meta.xml", testsupport::bytesOf("<meta/>")},
        {"settings.xml", {}},
        {"Zeta.xml", testsupport::bytesOf("z")},
        {"alpha.xml", testsupport::bytesOf("a")},
        {"Readme", testsupport::bytesOf("mixed")},
        {"README", testsupport::bytesOf("upper")},
    };
    for (const auto& [name, bytes] : files)
        put(name, bytes);
    ASSERT_TRUE(platform::CreateDirectory(root + "Configurations2"));

    const auto archive = packed();
    // The media type comes first. Then letters compare as capitals, so "_" (after "Z") sorts
    // last and content.xml comes before META-INF; names equal but for case fall back to their
    // bytes. Empty folders leave nothing.
    const std::vector<std::string> expected = {
        "mimetype",       "alpha.xml",      "content.xml",        "META-INF/manifest.xml",
        "meta.xml",       "Pictures/A.png", "Pictures/b.png",     "Pictures/sub/a.png",
        "README",         "Readme",         "settings.xml",       "styles.xml",
        "Thumbnails/thumbnail.png",         "Zeta.xml",           "_under.xml"};
    ASSERT_EQ(namesOf(archive), expected);

    for (std::size_t i = 0; i < archive.central.size(); ++i) {
        const auto& name = archive.central[i].name;
        const auto it = std::find_if(files.begin(), files.end(),
                                     [&](const auto& file) { return file.first == name; });
        ASSERT_NE(it, files.end());
        EXPECT_EQ(testsupport::entryData(archive, m_bytes, i), it->second) << name;
        // The media type is stored, and the pictures, which are compressed already; nothing
        // else has an archive suffix.
        const bool stored = name == "mimetype" || name.ends_with(".png");
        EXPECT_EQ(archive.central[i].method, stored ? 0 : 8) << name;
    }
    if (!testsupport::havePython())
        GTEST_SKIP() << "python3 is missing: no independent extraction";
    ASSERT_EQ(testsupport::pythonExtract(container, dir / "extracted/"), 0);
    EXPECT_EQ(testsupport::listTree(dir / "extracted/"), testsupport::listTree(root));
}

TEST_F(PackageAssembly, SameWorkspaceGivesTheSameEntriesWhateverTheCreationOrder)
{
    for (const char* name : {"b.xml", "C.xml", "a.xml", "D/x", "d.xml"})
        put(name, testsupport::bytesOf(name));
    const auto first = namesOf(packed());
    ASSERT_TRUE(platform::DeleteFile(container));
    std::filesystem::remove_all(root);
    for (const char* name : {"d.xml", "D/x", "a.xml", "C.xml", "b.xml"})
        put(name, testsupport::bytesOf(name));
    EXPECT_EQ(namesOf(packed()), first);
    EXPECT_EQ(first, (std::vector<std::string>{"a.xml", "b.xml", "C.xml", "D/x", "d.xml"}));
}

TEST_F(PackageAssembly, RootWithoutItsSeparatorStillGivesRelativeNames)
{
    put("Pictures/a.png", testsupport::noise(10, 7));
    root.pop_back();
    EXPECT_EQ(namesOf(packed()), std::vector<std::string>{"Pictures/a.png"});
}

TEST_F(PackageAssembly, NeverFollowsNorPacksLinks)
{
    put("content.xml", testsupport::bytesOf("<c/>"));
    const std::string outside = dir / "outside/";
    ASSERT_TRUE(platform::CreateDirectory(outside));
    testsupport::writeFile(outside + "secret.txt", "secret");
    ASSERT_EQ(::symlink((outside + "secret.txt").c_str(), (root + "linked.xml").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (root + "Pictures").c_str()), 0);

    EXPECT_EQ(namesOf(packed()), std::vector<std::string>{"content.xml"});
    ASSERT_TRUE(platform::DeleteFile(root + "content.xml"));
    EXPECT_FALSE(HasFilesToPack(root)); // links alone are nothing to pack
}

// How each file of a tree salvaged from an input is packed when the input's entries are known.
struct SourcedFile
{
    const char* name;
    bool intactInInput; // the input's entry of this name was checked whole
    bool mendedInTree;  // the tree's file was written since it was placed (same size)
    std::uint16_t inputMethod;
    std::uint16_t packedMethod;
    bool inputsBytes; // the container holds the input's compressed bytes
};

constexpr SourcedFile SourcedFiles[] = {
    // A deflated part (at level 9, which the writer never uses) is taken over as it lies.
    {"content.xml", true, false, 8, 8, true},
    // A part mended since salvage is packed from the tree, never with the stale bytes.
    {"styles.xml", true, true, 8, 8, false},
    // A stored picture stays stored and identical.
    {"Pictures/a.png", true, false, 0, 0, true},
    // A deflated picture taken over keeps its method; one packed anew is stored.
    {"Pictures/b.jpg", true, false, 8, 8, true},
    {"Pictures/c.JPEG", false, false, 8, 0, false},
    // What was stored in the input is stored again, even when it is not taken over.
    {"Thumbnails/notes.txt", false, false, 0, 0, true},
    // The media type is stored whatever its entry was.
    {"mimetype", true, false, 8, 0, false},
};

TEST_F(PackageAssembly, TakesOverIntactEntriesOnlyWhileTheTreeHoldsWhatTheyGive)
{
    testsupport::ZipBuilder builder;
    std::vector<Bytes> contents;
    for (const SourcedFile& file : SourcedFiles) {
        contents.push_back(
            std::string_view(file.name).starts_with("Pictures/")
                ? testsupport::noise(30000, static_cast<std::uint32_t>(contents.size()))
                : testsupport::bytesOf(std::string(4000, 'x') + file.name));
        builder.add({.name = file.name,
                     .data = contents.back(),
                     .method = file.inputMethod,
                     .deflateLevel = 9});
    }
    const auto input = builder.build();
    testsupport::writeFile(dir / "input.odg", input.bytes);
    platform::CFile64 inputFile;
    ASSERT_TRUE(inputFile.OpenRead(dir / "input.odg"));

    PackageSources sources;
    sources.input = &inputFile;
    std::vector<Bytes> inTree = contents;
    for (std::size_t i = 0; i < std::size(SourcedFiles); ++i) {
        const SourcedFile& file = SourcedFiles[i];
        const std::size_t end = i + 1 < std::size(SourcedFiles) ? input.localHeaderOffsets[i + 1]
                                                                : input.centralDirectoryOffset;
        // Placed as salvage places a file: holding the entry's bytes, its identity taken.
        put(file.name, contents[i]);
        const auto placedAs = platform::PinIdentity(root + file.name);
        ASSERT_TRUE(placedAs) << file.name;
        if (file.intactInInput)
            sources.intact[file.name] = {{static_cast<std::int64_t>(input.dataOffsets[i]),
                                          static_cast<std::uint32_t>(end - input.dataOffsets[i]),
                                          file.inputMethod, testsupport::crc32Of(contents[i]),
                                          static_cast<std::uint32_t>(contents[i].size()), true},
                                         *placedAs};
        if (file.inputMethod == 0)
            sources.stored.insert(file.name);
        if (file.mendedInTree) {
            // Mended in place, the same file and size, at once: only its identity tells.
            inTree[i].back() ^= 0x20;
            put(file.name, inTree[i]);
            ASSERT_EQ(platform::FileSize(root + file.name), placedAs->size);
        }
    }

    ASSERT_TRUE(AssembleDocumentPackage(root, container, nullptr, &sources));
    const Bytes bytes = testsupport::readFile(container);
    const auto archive = testsupport::decodeArchive(bytes);
    ASSERT_EQ(archive.central.size(), std::size(SourcedFiles));
    EXPECT_EQ(archive.central[0].name, "mimetype");
    for (std::size_t i = 0; i < archive.central.size(); ++i) {
        const auto& name = archive.central[i].name;
        const auto at = std::find_if(std::begin(SourcedFiles), std::end(SourcedFiles),
                                     [&](const SourcedFile& file) { return file.name == name; });
        ASSERT_NE(at, std::end(SourcedFiles)) << name;
        const auto k = static_cast<std::size_t>(at - std::begin(SourcedFiles));
        EXPECT_EQ(archive.central[i].method, at->packedMethod) << name;
        EXPECT_EQ(testsupport::entryData(archive, bytes, i), inTree[k]) << name;
        const auto& local = archive.local[i];
        const Bytes packedData(
            bytes.begin() + static_cast<std::ptrdiff_t>(local.dataOffset),
            bytes.begin() + static_cast<std::ptrdiff_t>(local.dataOffset + local.compressedSize));
        const std::size_t end = k + 1 < std::size(SourcedFiles) ? input.localHeaderOffsets[k + 1]
                                                                : input.centralDirectoryOffset;
        const Bytes inputData(input.bytes.begin() +
                                  static_cast<std::ptrdiff_t>(input.dataOffsets[k]),
                              input.bytes.begin() + static_cast<std::ptrdiff_t>(end));
        EXPECT_EQ(packedData == inputData, at->inputsBytes) << name;
    }
}

// A large picture placed as its head, the first bytes written and the rest a hole, with the
// input its bytes lie in.
class HeadOnlyPackage : public PackageAssembly
{
protected:
    // Writes the input's first inputBytes bytes (all by default) and places the picture.
    void place(std::optional<std::size_t> inputBytes = std::nullopt)
    {
        testsupport::writeFile(
            dir / "input.odg",
            std::span(input.bytes).first(inputBytes.value_or(input.bytes.size())));
        ASSERT_TRUE(inputFile.OpenRead(dir / "input.odg"));
        put("Pictures/p.png", Bytes(data.begin(), data.begin() + 1000));
        const std::string path = root + "Pictures/p.png";
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(data.size())), 0);
        const auto placedAs = platform::PinIdentity(path);
        ASSERT_TRUE(placedAs);
        const auto size = static_cast<std::uint32_t>(data.size());
        sources.input = &inputFile;
        sources.intact["Pictures/p.png"] = {{static_cast<std::int64_t>(input.dataOffsets[0]), size,
                                             0, testsupport::crc32Of(data), size, true},
                                            *placedAs,
                                            true};
    }

    Bytes data = testsupport::noise(300000, 9);
    testsupport::BuiltZip input = testsupport::ZipBuilder()
                                      .add({.name = "Pictures/p.png", .data = data, .method = 0})
                                      .build();
    platform::CFile64 inputFile;
    PackageSources sources;
};

TEST_F(HeadOnlyPackage, IsPackedFromTheInputUnderAnyName)
{
    place();
    // Moved by something that did not take its source along: its identity still tells.
    ASSERT_EQ(std::rename((root + "Pictures/p.png").c_str(), (root + "Pictures/q.png").c_str()), 0);

    ASSERT_TRUE(AssembleDocumentPackage(root, container, nullptr, &sources));
    const Bytes bytes = testsupport::readFile(container);
    const auto archive = testsupport::decodeArchive(bytes);
    ASSERT_EQ(namesOf(archive), std::vector<std::string>{"Pictures/q.png"});
    EXPECT_EQ(testsupport::entryData(archive, bytes, 0), data);
}

TEST_F(HeadOnlyPackage, LeavesNoContainerWhenTheInputNoLongerGivesItsBytes)
{
    place(input.dataOffsets[0] + 10); // the input ends before the picture's bytes do

    PackageAssemblyResult result;
    ASSERT_TRUE(AssembleDocumentPackage(root, container, &result, &sources));
    EXPECT_FALSE(result.containerWritten);
    EXPECT_EQ(result.error, std::make_error_code(std::errc::io_error));
    EXPECT_FALSE(platform::PathExists(container));
}

TEST_F(PackageAssembly, AFileThatCannotBeOpenedEndsTheWalk)
{
    put("a.xml", testsupport::bytesOf("a"));
    put("Pictures/b.png", testsupport::noise(100, 5));
    put("z.xml", testsupport::bytesOf("z"));
    // A named pipe cannot be read as a file: the walk stops there, in the Pictures folder.
    ASSERT_EQ(::mkfifo((root + "Pictures/c.fifo").c_str(), 0600), 0);

    EXPECT_EQ(namesOf(packed()), (std::vector<std::string>{"a.xml", "Pictures/b.png"}));
}

TEST_F(PackageAssembly, NoContainerWhenItCannotBeCreated)
{
    put("a.xml", testsupport::bytesOf("a"));
    container = dir / "missing/temp12swe.odg";
    EXPECT_TRUE(AssembleDocumentPackage(root, container));
    EXPECT_FALSE(platform::PathExists(container));
}

TEST_F(PackageAssembly, NoContainerAfterAWriteFailure)
{
    put("a.xml", testsupport::bytesOf("a"));
    put("Pictures/big.png", testsupport::noise(400000, 6));
    put("z.xml", testsupport::bytesOf("z"));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limit = old;
    limit.rlim_cur = 200000; // as if the disk filled up halfway through the picture
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool result = AssembleDocumentPackage(root, container);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(result);
    EXPECT_FALSE(platform::PathExists(container));
}

TEST_F(PackageAssembly, AStopLeavesNoContainer)
{
    put("mimetype", testsupport::bytesOf("application/vnd.oasis.opendocument.graphics"));
    put("content.xml", testsupport::bytesOf("<a/>"));
    testsupport::writeFile(container, "made by its caller beforehand");
    const std::atomic<bool> stop{true};
    PackageAssemblyResult result;
    EXPECT_TRUE(AssembleDocumentPackage(root, container, &result, nullptr, &stop));
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.containerWritten);
    EXPECT_FALSE(platform::PathExists(container));
}

TEST_F(PackageAssembly, LeavesOutAFileOfFourGibibytesAndKeepsTheRest)
{
    put("mimetype", testsupport::bytesOf("application/vnd.oasis.opendocument.graphics"));
    put("content.xml", testsupport::bytesOf("<office:document-content/>"));
    put("Pictures/a.png", testsupport::noise(500, 8));
    put("styles.xml", testsupport::bytesOf("<office:document-styles/>"));
    const std::string huge = root + "Pictures/huge.png";
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, 0x100000000LL) == 0; // sparse: takes no disk space
    ::close(fd);
    if (!sized)
        GTEST_SKIP() << "the file system cannot hold a 4 GiB sparse file";

    PackageAssemblyResult result;
    result.error = std::make_error_code(std::errc::io_error);
    EXPECT_TRUE(AssembleDocumentPackage(root, container, &result));
    EXPECT_TRUE(result.containerWritten);
    EXPECT_FALSE(result.error);
    ASSERT_EQ(result.leftOut.size(), 1u);
    EXPECT_EQ(result.leftOut[0].name, "Pictures/huge.png");
    EXPECT_EQ(result.leftOut[0].reason, zip::LeftOutReason::TooLarge);
    m_bytes = testsupport::readFile(container);
    const auto archive = testsupport::decodeArchive(m_bytes);
    EXPECT_EQ(namesOf(archive), (std::vector<std::string>{"mimetype", "content.xml",
                                                          "Pictures/a.png", "styles.xml"}));
    EXPECT_EQ(testsupport::entryData(archive, m_bytes, 2), testsupport::noise(500, 8));
    if (testsupport::unzipTest(container) != -1)
        EXPECT_EQ(testsupport::unzipTest(container), 0);
}

TEST_F(PackageAssembly, PastTheLastEntryLeavesOutOtherFilesNeverThePackagesParts)
{
    // The pictures sort before settings.xml and styles.xml: added in order, they would take
    // the last places. 65540 of them and the six parts are twelve files more than a container
    // holds, so the last twelve pictures stay out.
    constexpr std::size_t Pictures = 65540;
    const std::vector<std::string> parts = {"mimetype", "content.xml",  "META-INF/manifest.xml",
                                            "meta.xml", "settings.xml", "styles.xml"};
    for (const auto& part : parts)
        put(part, testsupport::bytesOf("<" + part + "/>"));
    ASSERT_TRUE(platform::CreateDirectory(root + "Pictures"));
    std::vector<std::string> pictures;
    for (std::size_t i = 0; i < Pictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Pictures/p%05zu.png", i);
        pictures.emplace_back(name);
        testsupport::writeFile(root + name, "x");
    }

    PackageAssemblyResult result;
    EXPECT_TRUE(AssembleDocumentPackage(root, container, &result));
    EXPECT_TRUE(result.containerWritten);
    EXPECT_FALSE(result.error);
    const std::size_t kept = zip::MaxArchiveEntries - parts.size();
    ASSERT_EQ(result.leftOut.size(), Pictures - kept);
    for (std::size_t i = 0; i < result.leftOut.size(); ++i) {
        EXPECT_EQ(result.leftOut[i].name, pictures[kept + i]);
        EXPECT_EQ(result.leftOut[i].reason, zip::LeftOutReason::TooManyEntries);
    }
    m_bytes = testsupport::readFile(container);
    const auto names = namesOf(testsupport::decodeArchive(m_bytes));
    ASSERT_EQ(names.size(), zip::MaxArchiveEntries);
    std::vector<std::string> expected = {"mimetype", "content.xml", "META-INF/manifest.xml",
                                         "meta.xml"};
    expected.insert(expected.end(), pictures.begin(),
                    pictures.begin() + static_cast<std::ptrdiff_t>(kept));
    expected.insert(expected.end(), {"settings.xml", "styles.xml"});
    EXPECT_EQ(names, expected);
    if (testsupport::unzipTest(container) != -1)
        EXPECT_EQ(testsupport::unzipTest(container), 0);
}

// A failed container is reported with the system's reason, so that a full temp folder is told
// apart from other failures.
enum class Failure
{
    FullDevice,    // /dev/full answers every write with ENOSPC
    FileSizeLimit, // writes past the process's file size limit fail with EFBIG
    MissingFolder, // the container cannot be created
};

struct FailureCase
{
    const char* label;
    Failure failure;
    std::errc expected;
};

constexpr FailureCase FailureCases[] = {
    {"FullDevice", Failure::FullDevice, std::errc::no_space_on_device},
    {"FileSizeLimit", Failure::FileSizeLimit, std::errc::file_too_large},
    {"MissingFolder", Failure::MissingFolder, std::errc::no_such_file_or_directory},
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.label;
}

class FailedContainer : public testing::TestWithParam<FailureCase>
{};

TEST_P(FailedContainer, ReportsTheSystemsReason)
{
    TempDir dir;
    const std::string root = dir / "TempDirChily/";
    std::string container = dir / "temp12swe.odg";
    ASSERT_TRUE(platform::CreateDirectory(root));
    testsupport::writeFile(root + "content.xml", testsupport::noise(300000, 4));
    std::optional<testsupport::FileSizeLimit> limit;
    switch (GetParam().failure) {
    case Failure::FullDevice: {
        struct stat device = {};
        if (::stat("/dev/full", &device) != 0 || !S_ISCHR(device.st_mode) ||
            ::access("/dev/full", W_OK) != 0)
            GTEST_SKIP() << "no writable /dev/full";
        container = "/dev/full";
        break;
    }
    case Failure::FileSizeLimit:
        limit.emplace(100000);
        ASSERT_TRUE(limit->IsSet());
        break;
    case Failure::MissingFolder:
        container = dir / "missing/temp12swe.odg";
        break;
    }
    PackageAssemblyResult result;
    result.containerWritten = true;
    EXPECT_TRUE(AssembleDocumentPackage(root, container, &result));
    limit.reset();
    EXPECT_FALSE(result.containerWritten);
    EXPECT_EQ(result.error, GetParam().expected);
    EXPECT_TRUE(result.leftOut.empty());
    if (GetParam().failure == Failure::FullDevice) {
        struct stat after = {};
        ASSERT_EQ(::stat("/dev/full", &after), 0); // never removed as a failed container
        EXPECT_TRUE(S_ISCHR(after.st_mode));
    } else {
        EXPECT_FALSE(platform::PathExists(container));
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, FailedContainer, testing::ValuesIn(FailureCases),
                         [](const auto& info) { return std::string(info.param.label); });

struct TreeCase
{
    const char* label;
    std::array<const char*, 3> files; // made with their folders; "x/" is a folder alone
    bool expected;
};

constexpr TreeCase TreeCases[] = {
    {"MissingRoot", {}, false},
    {"EmptyRoot", {"./"}, false},
    {"OnlyEmptyFolders", {"Configurations2/", "Configurations2/toolbar/", "Pictures/"}, false},
    {"OneFile", {"mimetype"}, true},
    {"OneNestedFile", {"Configurations2/", "Pictures/sub/a.png"}, true},
};

void PrintTo(const TreeCase& c, std::ostream* out)
{
    *out << c.label;
}

class FilesToPack : public testing::TestWithParam<TreeCase>
{};

TEST_P(FilesToPack, TellsWhetherPackingWouldAddAnything)
{
    TempDir dir;
    const std::string root = dir / "tree/";
    for (const char* name : GetParam().files) {
        if (!name)
            continue;
        const std::string path = root + name;
        std::filesystem::create_directories(platform::FolderOf(path));
        if (path.back() != '/')
            testsupport::writeFile(path, "x");
    }
    EXPECT_EQ(HasFilesToPack(root), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Trees, FilesToPack, testing::ValuesIn(TreeCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
