/*
 * Tests platform::PartialFile, which keeps a file under a hidden name in a destination folder
 * until Publish gives it its final name. CopyOf fills the file from a source, and Create leaves it
 * empty for the caller to write. Publish succeeds when the target name is free, and reports
 * NameTaken for a file, a dangling link or a folder there, keeping the hidden file in that case.
 * Destroying the object removes a hidden file that was never published, so each folder is left
 * with only its expected entries.
 */
#include "platform/file_system.h"
#include "platform/partial_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;

// What stands at the target name before Publish is called.
enum class Existing
{
    Nothing,
    File,
    DanglingLink,
    Folder,
};

struct PublishCase
{
    const char* name;
    Existing existing;
    platform::PublishResult expected;
};

constexpr PublishCase PublishCases[] = {
    {"FreeNameGetsTheWholeCopy", Existing::Nothing, platform::PublishResult::Published},
    {"FileIsNeverReplaced", Existing::File, platform::PublishResult::NameTaken},
    {"DanglingLinkIsNeverFollowed", Existing::DanglingLink, platform::PublishResult::NameTaken},
    {"FolderCountsAsTaken", Existing::Folder, platform::PublishResult::NameTaken},
};

class PartialFilePublish : public testing::TestWithParam<PublishCase>
{};

TEST_P(PartialFilePublish, NamesTheCopyOnlyWhenTheNameIsFree)
{
    const auto& c = GetParam();
    TempDir dir;
    const std::string source = dir / "source.odg";
    testsupport::writeFile(source, "the whole container");
    // A mode other than the default, so the published copy can be seen to carry the source's
    // permissions.
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);
    // dest ends in a slash, and FolderOf is expected to return the hidden file's folder in that
    // same form.
    const std::string dest = dir / "out/";
    ASSERT_TRUE(platform::CreateDirectory(dest));
    const std::string target = dest + "REC_a.odg";
    switch (c.existing) {
    case Existing::Nothing:
        break;
    case Existing::File:
        testsupport::writeFile(target, "kept");
        break;
    case Existing::DanglingLink:
        ASSERT_EQ(symlink((dir / "elsewhere").c_str(), target.c_str()), 0);
        break;
    case Existing::Folder:
        ASSERT_TRUE(platform::CreateDirectory(target));
        break;
    }

    std::error_code error;
    // CopyOf fills error on failure, and the assertion prints its message.
    auto partial = platform::PartialFile::CopyOf(source, dest, &error);
    ASSERT_TRUE(partial) << error.message();
    const std::string hidden = partial->Path();
    EXPECT_EQ(platform::FolderOf(hidden), dest);
    EXPECT_EQ(platform::FileNameOf(hidden).front(), '.');
    EXPECT_EQ(testsupport::readText(hidden), "the whole container");

    EXPECT_EQ(partial->Publish(target, &error), c.expected);
    if (c.expected == platform::PublishResult::Published) {
        EXPECT_EQ(testsupport::readText(target), "the whole container");
        struct stat info = {};
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        // A link count of 1 means the hidden name was removed rather than left as a second link to
        // the same file.
        EXPECT_EQ(info.st_nlink, 1u); // the hidden name is gone
        EXPECT_TRUE(partial->Path().empty());
    } else {
        EXPECT_TRUE(platform::PathExists(hidden)); // kept for the next name
    }
    if (c.existing == Existing::File)
        EXPECT_EQ(testsupport::readText(target), "kept");
    // Publishing must not create the file that the dangling link points at.
    if (c.existing == Existing::DanglingLink)
        EXPECT_FALSE(platform::PathExists(dir / "elsewhere"));

    // Destroying the object removes the hidden file when Publish did not take it.
    partial.reset();
    EXPECT_FALSE(platform::PathExists(hidden));
    const auto entries = platform::ListDirectory(dest);
    ASSERT_TRUE(entries);
    // Only the target entry remains: the published copy, or whatever stood there before.
    ASSERT_EQ(entries->size(), 1u); // the target, and no hidden file left over
    EXPECT_EQ(entries->front().name, "REC_a.odg");
}

INSTANTIATE_TEST_SUITE_P(Cases, PartialFilePublish, testing::ValuesIn(PublishCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PartialFile, FolderThatCannotBeWrittenLeavesNothing)
{
    TempDir dir;
    testsupport::writeFile(dir / "source.odg", "bytes");
    std::error_code error;
    EXPECT_FALSE(platform::PartialFile::CopyOf(dir / "source.odg", dir / "missing/", &error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // A source that does not exist fails too, and neither failure leaves a file behind.
    EXPECT_FALSE(platform::PartialFile::CopyOf(dir / "absent.odg", dir.path(), &error));
    EXPECT_EQ(testsupport::listTree(dir.path()), std::vector<std::string>{"source.odg"});
}

TEST(PartialFile, CreatedEmptyForTheCallerToFillAndGoneUnlessPublished)
{
    TempDir dir;
    // umask can only be read by setting it, so it is set and then put straight back.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    std::string kept;
    {
        auto made = platform::PartialFile::Create(dir.path());
        ASSERT_TRUE(made);
        auto dropped = platform::PartialFile::Create(dir.path());
        ASSERT_TRUE(dropped);
        // Two partial files in one folder get distinct hidden names.
        EXPECT_NE(made->Path(), dropped->Path());
        EXPECT_EQ(platform::FolderOf(made->Path()), dir.path());
        EXPECT_EQ(platform::FileNameOf(made->Path()).rfind(".tarvel-", 0), 0u);
        struct stat info = {};
        ASSERT_EQ(::stat(made->Path().c_str(), &info), 0);
        EXPECT_EQ(info.st_size, 0);
        // With a mask of 022 this is 0644.
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask); // as any new file, not a private one
        testsupport::writeFile(made->Path(), "container");
        EXPECT_TRUE(made->Sync());
        EXPECT_EQ(made->Publish(dir / "REC_a.odg"), platform::PublishResult::Published);
    }
    // The one never published is gone with its object.
    EXPECT_EQ(testsupport::listTree(dir.path()), std::vector<std::string>{"REC_a.odg"});
    EXPECT_EQ(testsupport::readFile(dir / "REC_a.odg"), testsupport::bytesOf("container"));
    std::error_code error;
    // Create, like CopyOf, reports a destination folder that does not exist as
    // no_such_file_or_directory.
    EXPECT_FALSE(platform::PartialFile::Create(dir / "missing/", &error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

} // namespace
