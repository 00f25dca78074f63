/*
 * Runs CFileRepairer::RepairFile end to end on inputs that cannot be opened, readable inputs with
 * nothing to recover, small drawings that are saved, a cancelled repair and a process killed while
 * it writes. Each run gets a fresh repairer and a RecordingLog. The tests then check the logged
 * lines, Outcome(), what is in the destination folder, and whether the workspace folder is empty.
 * That folder is one path, WorkspaceFolder(), used by every test, so a test run only passes if
 * each repairer leaves it empty when it is destroyed.
 */
#include "engine/file_repairer.h"
#include "engine/workspace.h"
#include "platform/file_system.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::RecordingLog;
using testsupport::TempDir;

// The whole log when the input cannot be opened: a "Fail" line, with nothing logged after it.
const std::vector<std::string> OpenFailLines = {"Opening file..", "Opening file Fail.."};
// Every step of an input from which nothing can be recovered: no "Done" for the new file.
const std::vector<std::string> ProcessedLines = {"Opening file..",
                                                 "Opening file Done..",
                                                 "Extracting file content..",
                                                 "Extracting file content Done..",
                                                 "Making new file..",
                                                 "No recoverable content found.."};

// Returns false both when the folder holds entries and when it cannot be listed, because an empty
// optional is not taken as empty.
bool workspaceIsEmpty()
{
    const auto entries = platform::ListDirectory(WorkspaceFolder());
    return entries && entries->empty();
}

// RepairFile is expected to return true even when opening fails or the repair is stopped; the
// outcome, not the return value, tells them apart. The repairer is destroyed before this returns,
// so its workspace cleanup has already run when the caller calls workspaceIsEmpty().
std::vector<std::string> repair(const std::string& input, const std::string& dest,
                                RepairOutcome* outcome = nullptr)
{
    RecordingLog log;
    CFileRepairer repairer;
    EXPECT_TRUE(repairer.RepairFile(input, dest, &log));
    if (outcome)
        *outcome = repairer.Outcome();
    return log.lines;
}

// The destination folder is created before each test, so a failure to open can only show in the
// log and the outcome, never as a missing folder.
class RepairFileFailsToOpen : public testing::Test
{
protected:
    TempDir dir;
    // The trailing '/' matters because the logged repaired name is this string with the file name
    // appended directly.
    std::string dest = dir / "out/";
    void SetUp() override { ASSERT_TRUE(platform::CreateDirectory(dest)); }
    // Besides the exact log and outcome, this requires that a failed open writes nothing to the
    // destination and leaves nothing in the workspace.
    void expectOpenFailure(const std::string& input)
    {
        RepairOutcome outcome{};
        EXPECT_EQ(repair(input, dest, &outcome), OpenFailLines);
        EXPECT_EQ(outcome, RepairOutcome::OpenFailed);
        EXPECT_TRUE(testsupport::listTree(dest).empty());
        EXPECT_TRUE(workspaceIsEmpty());
    }
};

TEST_F(RepairFileFailsToOpen, MissingInput)
{
    expectOpenFailure(dir / "missing.odg");
}

TEST_F(RepairFileFailsToOpen, DirectoryGivenAsInput)
{
    ASSERT_TRUE(platform::CreateDirectory(dir / "folder.odg"));
    expectOpenFailure(dir / "folder.odg");
}

TEST_F(RepairFileFailsToOpen, InputLockedByAnotherProgram)
{
    testsupport::writeFile(dir / "locked.odg", "PK\x03\x04");
    // Another open file description takes an exclusive flock, so the repairer's own attempt to
    // lock the input conflicts with it; the descriptor is closed only after the check.
    const int other = open((dir / "locked.odg").c_str(), O_RDWR);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    expectOpenFailure(dir / "locked.odg");
    close(other);
}

TEST_F(RepairFileFailsToOpen, UnreadableInput)
{
    // A mode of 0 does not stop root from reading, so the test would see a successful open.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their mode";
    testsupport::writeFile(dir / "secret.odg", "PK\x03\x04");
    ASSERT_EQ(chmod((dir / "secret.odg").c_str(), 0), 0);
    expectOpenFailure(dir / "secret.odg");
}

TEST(RepairFile, RunsEveryStepOnAReadableInputAndLeavesItUnchanged)
{
    TempDir dir;
    const std::string input = dir / "Plan.odg";
    // 200000 noise bytes with seed 7 stand in for a damaged drawing. The modification time is set
    // to a fixed past value, so any rewrite of the input would move it to the present and fail the
    // time check below.
    testsupport::writeFile(input, testsupport::noise(200000, 7));
    ASSERT_TRUE(platform::SetFileTimes(input, {1600000000, 0}, {1600000000, 0}));
    const auto before = testsupport::crc32Of(testsupport::readFile(input));

    RepairOutcome outcome{};
    const auto lines = repair(input, dir.path(), &outcome);
    ASSERT_GE(lines.size(), ProcessedLines.size());
    // The size check above keeps begin() + 6 inside the vector; lines after the sixth may vary and
    // are not compared.
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 6), ProcessedLines);
    EXPECT_NE(outcome, RepairOutcome::OpenFailed);

    EXPECT_EQ(testsupport::crc32Of(testsupport::readFile(input)), before);
    EXPECT_EQ(platform::GetFileTimes(input)->modification, (platform::FileTime{1600000000, 0}));
    EXPECT_TRUE(workspaceIsEmpty());
}

TEST(RepairFile, EmptyInputIsOpenedAndRunsEveryStep)
{
    TempDir dir;
    // A zero-byte file still opens successfully and goes through every step, so it ends with "No
    // recoverable content found.." and not an open failure.
    testsupport::writeFile(dir / "empty.odg", "");
    const auto lines = repair(dir / "empty.odg", dir.path());
    ASSERT_GE(lines.size(), ProcessedLines.size());
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 6), ProcessedLines);
    EXPECT_TRUE(workspaceIsEmpty());
}

TEST(RepairFile, ConstructionAndDestructionEmptyTheWorkspace)
{
    // A leftover file placed before construction must be gone as soon as the repairer exists. The
    // directory tree and file added inside the scope must be gone after destruction.
    testsupport::writeFile(WorkspaceFolder() + "temp12swe.odg", "stale");
    {
        CFileRepairer repairer;
        EXPECT_TRUE(workspaceIsEmpty());
        CDirectoryManager().CreateAllDirectories(WorkspaceTreePath() + "Pictures");
        testsupport::writeFile(WorkspaceFolder() + "temp12temp.zip", "left over");
    }
    EXPECT_TRUE(workspaceIsEmpty());
}

TEST(RepairFile, KeepsTheInputOpenUntilTheRepairerIsDestroyed)
{
    TempDir dir;
    testsupport::writeFile(dir / "Plan.odg", "PK");
    const int other = open((dir / "Plan.odg").c_str(), O_RDWR);
    {
        CFileRepairer repairer;
        RecordingLog log;
        repairer.RepairFile(dir / "Plan.odg", dir.path(), &log);
        // A non-blocking exclusive flock from another descriptor fails while the repairer still
        // holds its lock on the input, even after RepairFile has returned.
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    }
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

} // namespace

namespace {

// A minimal drawing: a stored mimetype entry and a content.xml written with a data descriptor. The
// tests below expect it to repair to RepairOutcome::Saved.
testsupport::Bytes smallDrawing()
{
    return testsupport::ZipBuilder()
        .add({.name = "mimetype",
              .data = testsupport::bytesOf("application/vnd.oasis.opendocument.graphics"),
              .method = 0})
        .add({.name = "content.xml",
              .data = testsupport::bytesOf("<office:document-content "
                                           "xmlns:office=\"urn:oasis:names:tc:opendocument:"
                                           "xmlns:office:1.0\"/>"),
              .dataDescriptor = true})
        .build()
        .bytes;
}

TEST(RepairFile, SavesAsRecNameAndNumbersWhenTheNameIsTaken)
{
    TempDir dir;
    testsupport::writeFile(dir / "Plan.odg", smallDrawing());
    const std::string dest = dir / "out/";
    ASSERT_TRUE(platform::CreateDirectory(dest));

    RepairOutcome outcome{};
    auto lines = repair(dir / "Plan.odg", dest, &outcome);
    EXPECT_EQ(outcome, RepairOutcome::Saved);
    EXPECT_EQ(lines.back(), "Repaired file name : " + dest + "REC_Plan.odg");
    lines = repair(dir / "Plan.odg", dest, &outcome);
    // The first run takes REC_Plan.odg. The second finds that name taken, and the log shows the
    // new name upper-cased with "(1)" before the extension.
    EXPECT_EQ(lines.back(), "Repaired file name : " + dest + "REC_PLAN(1).ODG");
    EXPECT_EQ(testsupport::listTree(dest),
              (std::vector<std::string>{"REC_PLAN(1).ODG", "REC_Plan.odg"}));
    EXPECT_TRUE(workspaceIsEmpty());
}

TEST(RepairFile, AFailedSaveIsLoggedAsSuchAndLeavesNothingBehind)
{
    TempDir dir;
    testsupport::writeFile(dir / "Plan.odg", smallDrawing());
    RepairOutcome outcome{};
    // The destination folder does not exist; the repairer does not create it, and the save fails.
    const auto lines = repair(dir / "Plan.odg", dir / "no such folder/", &outcome);
    EXPECT_EQ(outcome, RepairOutcome::SaveFailed);
    EXPECT_EQ(lines.back(), "Saving repaired file Fail..");
    EXPECT_FALSE(platform::PathExists(dir / "no such folder"));
    EXPECT_TRUE(workspaceIsEmpty());
}

TEST(RepairFile, SavesAnInputWhoseNameIsTooLongForThePrefix)
{
    TempDir dir;
    // Linux file names hold at most 255 bytes, so "REC_" plus this name is one byte too long. The
    // expected saved name drops one 'p': 4 + 247 + 4 = 255 bytes.
    const std::string name = std::string(248, 'p') + ".odg"; // 252 bytes, 256 with "REC_"
    testsupport::writeFile(dir / name, smallDrawing());
    const std::string dest = dir / "out/";
    ASSERT_TRUE(platform::CreateDirectory(dest));
    RepairOutcome outcome{};
    const auto lines = repair(dir / name, dest, &outcome);
    EXPECT_EQ(outcome, RepairOutcome::Saved);
    const std::string saved = "REC_" + std::string(247, 'p') + ".odg";
    EXPECT_EQ(lines.back(), "Repaired file name : " + dest + saved);
    EXPECT_EQ(testsupport::listTree(dest), std::vector<std::string>{saved});
}

TEST(RepairFile, ACancelledRepairSavesNothingAndLeavesNothingBehind)
{
    TempDir dir;
    testsupport::writeFile(dir / "Plan.odg", smallDrawing());
    const std::string dest = dir / "out/";
    ASSERT_TRUE(platform::CreateDirectory(dest));
    // The flag is set before the repair starts. It is declared before the repairer so it outlives
    // the m_cancel pointer to it.
    const std::atomic<bool> cancelled{true};
    RecordingLog log;
    CFileRepairer repairer;
    repairer.m_cancel = &cancelled;
    EXPECT_TRUE(repairer.RepairFile(dir / "Plan.odg", dest, &log));
    EXPECT_EQ(repairer.Outcome(), RepairOutcome::Stopped);
    // The run stops right after "Extracting file content..", yet RepairFile still returns true and
    // the outcome is Stopped.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Opening file..", "Opening file Done..",
                                                   "Extracting file content.."}));
    EXPECT_TRUE(repairer.SalvagedEntries().empty()); // the salvage stopped before any entry
    EXPECT_TRUE(testsupport::listTree(dest).empty());
    EXPECT_TRUE(workspaceIsEmpty());
}

// Bytes a process may write into any one file once packing begins: more than any part the
// content layer writes, less than the container of pictureDrawing().
constexpr rlim_t BytesBeforeTheKill = 100000;

// A drawing whose container outgrows BytesBeforeTheKill by its stored picture alone.
testsupport::Bytes pictureDrawing()
{
    // The picture is stored (method 0), so the container must hold all 300000 of its bytes, well
    // past BytesBeforeTheKill.
    return testsupport::ZipBuilder()
        .add({.name = "mimetype",
              .data = testsupport::bytesOf("application/vnd.oasis.opendocument.graphics"),
              .method = 0})
        .add({.name = "content.xml",
              .data = testsupport::bytesOf("<office:document-content "
                                           "xmlns:office=\"urn:oasis:names:tc:opendocument:"
                                           "xmlns:office:1.0\"/>")})
        .add({.name = "Pictures/a.png", .data = testsupport::noise(300000, 7), .method = 0})
        .build()
        .bytes;
}

// Runs as the SIGXFSZ handler. SIGKILL cannot be caught, so the process ends at once, without
// unwinding or cleanup that could remove or finish the partial file.
extern "C" void killAtOnce(int)
{
    (void)std::raise(SIGKILL);
}

// From the start of packing on, the next write past BytesBeforeTheKill into any file raises
// SIGXFSZ, which this turns into SIGKILL: the process dies in the middle of writing the
// container, as on a kill from outside, without any timing.
class KillWhileTheContainerIsWritten final : public LogSink
{
public:
    // Only the "Making new file.." line sets the trap, so reading the input and the workspace
    // writes before it are not limited.
    void AppendLine(std::string_view line) override
    {
        if (line != "Making new file..")
            return;
        (void)std::signal(SIGXFSZ, killAtOnce);
        // getrlimit fills in the hard limit so that setrlimit lowers only the soft limit and keeps
        // the hard one as it was.
        rlimit limit = {};
        (void)getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = BytesBeforeTheKill;
        (void)setrlimit(RLIMIT_FSIZE, &limit);
    }
};

TEST(RepairFile, AKillWhileTheContainerIsWrittenLeavesNoFileUnderTheRealName)
{
    TempDir dir;
    testsupport::writeFile(dir / "Plan.odg", pictureDrawing());
    const std::string dest = dir / "out/";
    ASSERT_TRUE(platform::CreateDirectory(dest));
    ASSERT_FALSE(WorkspaceFolder().empty()); // the child works in ours, which we remove

    // The child runs the repair. _exit(0) is reached only if the kill never came, and the parent
    // then fails on WIFSIGNALED. _exit also keeps the child from running the test framework's exit
    // handlers.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KillWhileTheContainerIsWritten log;
        CFileRepairer repairer;
        (void)repairer.RepairFile(dir / "Plan.odg", dest, &log);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);

    // Exactly one entry may remain: a name starting with ".tarvel-". Its size is exactly
    // BytesBeforeTheKill, because the write that would have gone past it raised the signal
    // instead.
    const auto entries = platform::ListDirectory(dest);
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    // Only the hidden container, cut short where the kill came; no "REC_" name at all.
    EXPECT_EQ(entries->front().name.rfind(".tarvel-", 0), 0u) << entries->front().name;
    EXPECT_EQ(platform::FileSize(dest + entries->front().name),
              static_cast<std::int64_t>(BytesBeforeTheKill));
}

} // namespace
