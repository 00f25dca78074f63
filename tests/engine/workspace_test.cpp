/*
 * Exercises the process workspace: WorkspaceFolder hands out one private 0700 folder per process
 * under the temp folder. That folder goes away at normal exit and, when a run was killed, at the
 * next run's start, while the folders of live runs and unrelated entries stay. Most tests fork a
 * child with TMPDIR pointing at a test folder, read the child's workspace path back through a
 * pipe, and then inspect what is left. The file also covers ResetWorkspace, WorkerWorkspace and
 * the CDirectoryManager delete and create helpers.
 */
#include "engine/workspace.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// lstat is used so that a symbolic link would not pass as the directory; only the permission bits
// are compared, against 0700.
TEST(Workspace, IsAPrivateFolderUnderTheTempFolder)
{
    const std::string folder = WorkspaceFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder.rfind(GetTempFolder(), 0), 0u);
    struct stat info = {};
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(WorkspaceFolder(), folder); // one per process
    EXPECT_EQ(WorkspaceTreePath(), folder + "TempDirChily/");
}

// TMPDIR is set in the child before it first asks for its folder, and the test expects that folder
// under temp. The parent closes its write end first, so the read returns 0 rather than hanging if
// the child dies before writing; waitpid then lets the child's exit cleanup finish before anything
// is checked.
TEST(Workspace, IsRemovedWhenTheProcessExits)
{
    TempDir temp;
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", temp.path().c_str(), 1);
        const std::string folder = WorkspaceFolder();
        writeFile(WorkspaceFolder() + "temp12swe.odg", "left behind?");
        (void)!write(channel[1], folder.data(), folder.size());
        std::exit(0); // runs the static destructors, as the end of main does
    }
    close(channel[1]);
    char buffer[4096];
    const ssize_t got = read(channel[0], buffer, sizeof buffer);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GT(got, 0);
    const std::string childFolder(buffer, static_cast<std::size_t>(got));
    EXPECT_EQ(childFolder.rfind(temp.path(), 0), 0u);
    EXPECT_FALSE(platform::PathExists(childFolder));
    // The temp folder must be empty, so the file written into the workspace went along with the
    // folder.
    EXPECT_TRUE(testsupport::listTree(temp.path()).empty());
}

// What a run started with TMPDIR set to temp does after making its private folder.
enum class RunEnd
{
    Exits,          // ends normally
    IsKilled,       // dies by SIGKILL, leaving its folder behind
    WaitsForTheEnd, // lives until the parent closes the other end of its pipe
};

// A pid of -1 and an empty folder mean the pipes could not be made.
struct ChildRun
{
    pid_t pid = -1;
    std::string folder;
    int hold = -1; // closing it ends a run that waits
};

// Starts a forked run that reports its workspace folder on one pipe, while the other pipe, hold,
// keeps a waiting run alive until the parent closes its write end. For Exits and IsKilled, the
// child has ended and been reaped when this returns.
ChildRun startRun(const std::string& temp, RunEnd end)
{
    int report[2];
    int hold[2];
    if (pipe(report) != 0 || pipe(hold) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        setenv("TMPDIR", temp.c_str(), 1);
        const std::string folder = WorkspaceFolder();
        writeFile(folder + "temp12swe.odg", "a container");
        (void)!write(report[1], folder.data(), folder.size());
        close(report[1]);
        // SIGKILL skips exit cleanup, so the folder and its file stay behind.
        if (end == RunEnd::IsKilled)
            raise(SIGKILL);
        if (end == RunEnd::WaitsForTheEnd) {
            // The child drops its own copy of the write end; otherwise its read would never see
            // end of file when the parent closes its copy.
            close(hold[1]);
            char byte = 0;
            (void)!read(hold[0], &byte, 1);
        }
        std::exit(0); // runs the static destructors, as the end of main does
    }
    // The parent closes the ends it does not use, so the report read sees end of file once the
    // child has written and closed its end, or has died.
    close(report[1]);
    close(hold[0]);
    ChildRun run;
    run.pid = child;
    char buffer[4096];
    const ssize_t got = read(report[0], buffer, sizeof buffer);
    close(report[0]);
    if (got > 0)
        run.folder.assign(buffer, static_cast<std::size_t>(got));
    run.hold = hold[1];
    if (end != RunEnd::WaitsForTheEnd) {
        close(run.hold);
        waitpid(child, nullptr, 0);
    }
    return run;
}

// Closing hold ends the waiting child's read, and waitpid returns once its exit cleanup has run.
void finishRun(const ChildRun& run)
{
    close(run.hold);
    waitpid(run.pid, nullptr, 0);
}

// The killed run's folder is expected to be gone once the live run has started, and the live run's
// folder must survive the next start; after the live run ends, nothing may be left in temp.
TEST(Workspace, FolderOfAKilledRunIsRemovedAtTheNextStartButNotThatOfALiveOne)
{
    TempDir temp;
    const ChildRun killed = startRun(temp.path(), RunEnd::IsKilled);
    ASSERT_FALSE(killed.folder.empty());
    ASSERT_TRUE(platform::PathExists(killed.folder + "temp12swe.odg")); // left behind
    const ChildRun live = startRun(temp.path(), RunEnd::WaitsForTheEnd);
    ASSERT_FALSE(live.folder.empty());
    EXPECT_FALSE(platform::PathExists(killed.folder));

    const ChildRun next = startRun(temp.path(), RunEnd::Exits);
    EXPECT_FALSE(next.folder.empty());
    EXPECT_TRUE(platform::PathExists(live.folder + "temp12swe.odg")); // its owner is alive
    finishRun(live);
    const auto left = platform::ListDirectory(temp.path());
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->empty());
}

// A folder as a run of an earlier version left it: it never held a lock, and it was last
// changed two days ago.
void makeOldUnlockedFolder(const std::string& folder)
{
    ASSERT_TRUE(platform::CreateDirectory(folder));
    writeFile(folder + "/temp12swe.odg", "left behind");
    const timespec twoDaysAgo = {time(nullptr) - 2 * 24 * 60 * 60, 0};
    const timespec times[] = {twoDaysAgo, twoDaysAgo};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// Of two folders without a lock, only the one last changed two days ago is removed; the fresh one
// and its file stay.
TEST(Workspace, FolderOfAnEarlierVersionIsTakenForAnOrphanOnlyWhenOld)
{
    TempDir temp;
    makeOldUnlockedFolder(temp / "tarvel-draw-Old001");
    // An earlier version's run that is still going: it holds no lock, but it is young.
    ASSERT_TRUE(platform::CreateDirectory(temp / "tarvel-draw-New001"));
    writeFile(temp / "tarvel-draw-New001/temp12swe.odg", "in use");

    const ChildRun run = startRun(temp.path(), RunEnd::Exits);
    EXPECT_FALSE(run.folder.empty());
    EXPECT_FALSE(platform::PathExists(temp / "tarvel-draw-Old001"));
    EXPECT_EQ(testsupport::readText(temp / "tarvel-draw-New001/temp12swe.odg"), "in use");
}

// Things beside an orphaned folder that the next start must leave alone.
enum class Bystander
{
    LinkWithOurName,
    FolderWithAnotherPattern,
    FileWithOurName,
    FolderOfAnotherUser,
};

// One entry placed next to an old orphan: the orphan must go and the entry must stay.
struct BystanderCase
{
    const char* name;
    Bystander bystander;
    const char* entry; // its name in the temp folder
};

constexpr BystanderCase BystanderCases[] = {
    {"LinkWithOurNameIsNeverFollowed", Bystander::LinkWithOurName, "tarvel-draw-run-Link01"},
    {"FolderWithAnotherPatternStays", Bystander::FolderWithAnotherPattern, "tarvel-draw-run-1234567"},
    {"FileWithOurNameStays", Bystander::FileWithOurName, "tarvel-draw-run-File01"},
    {"FolderOfAnotherUserStays", Bystander::FolderOfAnotherUser, "tarvel-draw-run-User01"},
};

class OrphanedFolders : public testing::TestWithParam<BystanderCase>
{};

// In each case the orphan is removed while the bystander stays, and the file in elsewhere shows
// that a link was never followed into its target.
TEST_P(OrphanedFolders, OnlyOurOwnAreRemoved)
{
    const auto& c = GetParam();
    TempDir temp;
    TempDir elsewhere;
    writeFile(elsewhere / "precious", "stays");
    makeOldUnlockedFolder(temp / "tarvel-draw-Old001");
    const std::string entry = temp / c.entry;
    switch (c.bystander) {
    case Bystander::LinkWithOurName:
        ASSERT_EQ(symlink(elsewhere.path().c_str(), entry.c_str()), 0);
        break;
    case Bystander::FolderWithAnotherPattern:
        ASSERT_TRUE(platform::CreateDirectory(entry));
        writeFile(entry + "/precious", "stays");
        break;
    case Bystander::FileWithOurName:
        writeFile(entry, "stays");
        break;
    case Bystander::FolderOfAnotherUser:
        // Changing a folder's owner needs root, so the case is skipped for other users.
        if (geteuid() != 0)
            GTEST_SKIP() << "only root can make a folder that another user owns";
        ASSERT_TRUE(platform::CreateDirectory(entry));
        writeFile(entry + "/precious", "stays");
        ASSERT_EQ(lchown(entry.c_str(), 65534, 65534), 0);
        break;
    }

    const ChildRun run = startRun(temp.path(), RunEnd::Exits);
    EXPECT_FALSE(run.folder.empty());
    EXPECT_FALSE(platform::PathExists(temp / "tarvel-draw-Old001"));
    EXPECT_TRUE(platform::PathExists(entry));
    EXPECT_EQ(testsupport::readText(elsewhere / "precious"), "stays");
    // For the link, entry + "/precious" would lead into elsewhere, which is already checked, and a
    // file has nothing under it, so only the two folder cases look inside.
    if (c.bystander != Bystander::LinkWithOurName && c.bystander != Bystander::FileWithOurName)
        EXPECT_EQ(testsupport::readText(entry + "/precious"), "stays");
}

INSTANTIATE_TEST_SUITE_P(Cases, OrphanedFolders, testing::ValuesIn(BystanderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The three items are the TempDirChily tree, temp12temp.zip and temp12swe.odg; a read-only file
// inside the tree must not stop the removal.
TEST(Workspace, ResetRemovesTheThreeItemsAndNothingElse)
{
    const std::string folder = WorkspaceFolder();
    CDirectoryManager().CreateAllDirectories(WorkspaceTreePath() + "Pictures");
    writeFile(WorkspaceTreePath() + "Pictures/a.png", "png");
    writeFile(WorkspaceTreePath() + "content.xml", "<x/>");
    ASSERT_TRUE(platform::SetReadOnlyAttributes(WorkspaceTreePath() + "content.xml"));
    writeFile(folder + "temp12temp.zip", "zip");
    writeFile(folder + "temp12swe.odg", "odg");
    writeFile(folder + "unrelated", "stays");

    ResetWorkspace();
    EXPECT_FALSE(platform::PathExists(WorkspaceTreePath()));
    EXPECT_FALSE(platform::PathExists(folder + "temp12temp.zip"));
    EXPECT_FALSE(platform::PathExists(folder + "temp12swe.odg"));
    EXPECT_TRUE(platform::PathExists(folder + "unrelated"));
    // The test deletes its own leftover so the workspace folder is left empty.
    platform::DeleteFile(folder + "unrelated");

    ResetWorkspace(); // nothing there: nothing happens
    EXPECT_TRUE(platform::IsDirectory(folder));
}

// Two WorkerWorkspace objects get distinct 0700 folders directly inside the process folder. A
// reset given one worker's folder empties only that one, and leaving the scope removes the worker
// folders but not the process folder.
TEST(Workspace, EachWorkerHasAPrivateFolderOfItsOwnRemovedWithIt)
{
    std::string first;
    {
        const WorkerWorkspace a;
        const WorkerWorkspace b;
        first = a.Folder();
        ASSERT_FALSE(a.Folder().empty());
        ASSERT_FALSE(b.Folder().empty());
        EXPECT_NE(a.Folder(), b.Folder());
        for (const std::string& folder : {a.Folder(), b.Folder()}) {
            EXPECT_EQ(folder.back(), '/');
            // Inside the process's own folder, so removed with it at exit whatever happens.
            EXPECT_EQ(platform::FolderOf(folder.substr(0, folder.size() - 1)), WorkspaceFolder());
            struct stat info = {};
            ASSERT_EQ(lstat(folder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
        CDirectoryManager().CreateAllDirectories(a.Folder() + "TempDirChily/Pictures");
        writeFile(a.Folder() + "TempDirChily/content.xml", "<x/>");
        writeFile(a.Folder() + "temp12swe.odg", "odg");
        writeFile(b.Folder() + "temp12swe.odg", "odg of b");
        ResetWorkspace(a.Folder()); // one worker's reset leaves the other's items alone
        EXPECT_TRUE(platform::ListDirectory(a.Folder())->empty());
        EXPECT_EQ(testsupport::readText(b.Folder() + "temp12swe.odg"), "odg of b");
    }
    EXPECT_FALSE(platform::PathExists(first));
    EXPECT_TRUE(platform::IsDirectory(WorkspaceFolder()));
}

// DeleteDirectoryTree must remove links to a folder and to a file without touching their targets,
// and must get through a folder made 0500, without write access.
TEST(DirectoryManager, DeleteTreeRemovesLinksButNeverWhatTheyPointTo)
{
    TempDir dir;
    const std::string outside = dir / "outside/";
    ASSERT_TRUE(platform::CreateDirectory(outside));
    writeFile(outside + "precious.txt", "keep me");
    const std::string tree = dir / "tree/";
    ASSERT_TRUE(CDirectoryManager().CreateAllDirectories(tree + "sub/deeper"));
    writeFile(tree + "sub/deeper/file", "x");
    ASSERT_EQ(symlink(outside.c_str(), (tree + "dirlink").c_str()), 0);
    ASSERT_EQ(symlink((outside + "precious.txt").c_str(), (tree + "sub/filelink").c_str()), 0);
    ASSERT_EQ(chmod((tree + "sub/deeper").c_str(), 0500), 0); // a folder without write access

    EXPECT_TRUE(CDirectoryManager().DeleteDirectoryTree(tree));
    EXPECT_FALSE(platform::PathExists(tree));
    EXPECT_EQ(testsupport::readText(outside + "precious.txt"), "keep me");
}

// A path that is itself a link, given with a trailing '/', is refused with false, and the target
// folder stays.
TEST(DirectoryManager, DeleteTreeGivenALinkLeavesItsTargetAlone)
{
    TempDir dir;
    ASSERT_TRUE(platform::CreateDirectory(dir / "real"));
    writeFile(dir / "real/file", "x");
    ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    EXPECT_FALSE(CDirectoryManager().DeleteDirectoryTree(dir / "link/"));
    EXPECT_TRUE(platform::PathExists(dir / "real/file"));
}

// An empty path and a missing folder both give false.
TEST(DirectoryManager, DeleteTreeOfNothingIsFalse)
{
    TempDir dir;
    EXPECT_FALSE(CDirectoryManager().DeleteDirectoryTree(""));
    EXPECT_FALSE(CDirectoryManager().DeleteDirectoryTree(dir / "missing/"));
}

struct CreateCase
{
    const char* name;
    const char* relative; // below the test folder; "" means the empty path
    // Every case in the table expects true.
    bool result;
    const char* expectedDirectory; // must exist afterwards ("" for none)
};

constexpr CreateCase CreateCases[] = {
    {"NestedPath", "a/b/c", true, "a/b/c"},
    {"TrailingSeparator", "a/b/", true, "a/b"},
    {"DoubleSeparator", "a//b", true, "a/b"},
};

class CreateAllDirectories : public testing::TestWithParam<CreateCase>
{};

// Every level of the path must exist afterwards, with trailing and doubled separators handled
// alike.
TEST_P(CreateAllDirectories, CreatesEveryLevel)
{
    TempDir dir;
    const auto& c = GetParam();
    EXPECT_EQ(CDirectoryManager().CreateAllDirectories(dir / c.relative), c.result);
    EXPECT_TRUE(platform::IsDirectory(dir / c.expectedDirectory));
}

INSTANTIATE_TEST_SUITE_P(Cases, CreateAllDirectories, testing::ValuesIn(CreateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The working folder is moved into the test folder, so a relative plain would show up there if it
// were made; it is set to / again at the end.
TEST(DirectoryManager, CreateAllDirectoriesRefusesPathsWithoutSeparator)
{
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_FALSE(CDirectoryManager().CreateAllDirectories(""));
    EXPECT_FALSE(CDirectoryManager().CreateAllDirectories("plain"));
    EXPECT_FALSE(platform::PathExists(dir / "plain"));
    ASSERT_EQ(chdir("/"), 0);
}

} // namespace
