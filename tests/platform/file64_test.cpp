/*
 * Exercises platform::CFile64 against real files in a temporary directory. It covers exclusive
 * read opens, which fail while another holder has an flock or a record lock and which hold shared
 * locks themselves. It also covers the NewOnly and Truncate create modes, 64-bit positioned and
 * pointer-based I/O, truncation, moving ownership, and CopyFrom. Conflicting locks are taken
 * through a second open file description, or through a forked child where the lock is a
 * per-process record lock. Failures are checked through LastError as std::errc values, and several
 * tests reuse one CFile64 object after a failed open.
 */
#include "platform/file64.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;

// The fixture writes one small file per test. The literal is 4 + 11 = 15 bytes, which is the size
// OpensAnUnlockedFileReadOnly expects.
class ExclusiveOpen : public testing::Test
{
protected:
    void SetUp() override { testsupport::writeFile(path, "PK\x03\x04 some bytes"); }
    // Declared before path so that it is constructed first, because path's initializer reads it.
    TempDir dir;
    std::string path = dir / "input.odg";
};

TEST_F(ExclusiveOpen, OpensAnUnlockedFileReadOnly)
{
    platform::CFile64 file;
    ASSERT_TRUE(file.OpenExclusiveRead(path));
    // Masking with O_ACCMODE separates the access mode from any other status flags the descriptor
    // carries, so the check holds whatever extra flags the open uses.
    EXPECT_EQ(fcntl(file.Descriptor(), F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(file.Size(), 15);
}

TEST_F(ExclusiveOpen, FailsWhileAnotherOpenHoldsAnExclusiveFlock)
{
    // A second open of the file gives a separate open file description. flock locks belong to that
    // description, so this lock conflicts with the later open even within one process.
    const int other = open(path.c_str(), O_RDONLY);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    platform::CFile64 file;
    EXPECT_FALSE(file.OpenExclusiveRead(path));
    EXPECT_FALSE(file.IsOpen());
    // A refused exclusive open leaves the object closed and reports busy rather than some other
    // error.
    EXPECT_EQ(file.LastError(), std::errc::device_or_resource_busy);
    close(other);
    // Closing the other descriptor drops its flock, and the same object can then open the file.
    EXPECT_TRUE(file.OpenExclusiveRead(path));
}

TEST_F(ExclusiveOpen, FailsWhileAnotherOpenHoldsASharedFlock)
{
    const int other = open(path.c_str(), O_RDONLY);
    // Even a shared lock held elsewhere makes the file count as in use.
    ASSERT_EQ(flock(other, LOCK_SH), 0);
    platform::CFile64 file;
    EXPECT_FALSE(file.OpenExclusiveRead(path));
    close(other);
}

TEST_F(ExclusiveOpen, FailsWhileAnotherProcessHoldsARecordLock)
{
    // The child writes its one-byte report to ready once it holds the lock. The parent writes to
    // release to let the child exit.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // fcntl record locks are per process and never conflict with the caller's own, so the lock
    // must be taken in another process to make the file busy.
    if (child == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 4;
        lock.l_len = 2; // a few bytes are enough to make the file busy
        // The child reports '0' instead of staying silent, so the parent's check tells a lock that
        // was never taken from a busy file.
        const char ok = fcntl(fd, F_SETLK, &lock) == 0 ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        char done;
        (void)!read(release[0], &done, 1);
        // _exit skips atexit handlers and static destructors, so the forked copy of the test
        // process does not run the test framework's shutdown.
        _exit(0);
    }
    char ok = 0;
    // Blocks until the child has written, so the exclusive open below runs only while the lock is
    // held.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    platform::CFile64 file;
    EXPECT_FALSE(file.OpenExclusiveRead(path));
    (void)!write(release[1], "x", 1);
    // The child's record lock ends with its process, so after waitpid the same object can open the
    // file.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(file.OpenExclusiveRead(path));
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

TEST_F(ExclusiveOpen, HoldsSharedLocksThatKeepWritersOut)
{
    platform::CFile64 file;
    ASSERT_TRUE(file.OpenExclusiveRead(path));
    const int writer = open(path.c_str(), O_RDWR);
    // LOCK_NB makes the refused lock return at once instead of blocking the test.
    EXPECT_NE(flock(writer, LOCK_EX | LOCK_NB), 0);
    // A zero-initialized probe, with l_start and l_len of 0, asks about the whole file.
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // An OFD query reports conflicting record locks even when the calling process holds them,
    // which F_GETLK would not. F_RDLCK in the answer shows the open holds a read lock.
    ASSERT_EQ(fcntl(writer, F_OFD_GETLK, &probe), 0);
    EXPECT_EQ(probe.l_type, F_RDLCK);
    // Close releases the flock, so the exclusive flock that was refused before now succeeds.
    file.Close();
    EXPECT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
    close(writer);
}

TEST(File64, RefusesWhatIsNotARegularFile)
{
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    platform::CFile64 file;
    // One object is reused across three failures, and LastError follows the latest one each time.
    EXPECT_FALSE(file.OpenExclusiveRead(dir.path()));
    EXPECT_EQ(file.LastError(), std::errc::is_a_directory);
    // Opening a FIFO for reading blocks until a writer appears unless it is opened non-blocking.
    EXPECT_FALSE(file.OpenExclusiveRead(fifo)); // must not hang waiting for a writer
    EXPECT_FALSE(file.OpenExclusiveRead(dir / "missing"));
    EXPECT_EQ(file.LastError(), std::errc::no_such_file_or_directory);
}

TEST(File64, CreateNewOnlyNeverReplaces)
{
    TempDir dir;
    const std::string path = dir / "out";
    testsupport::writeFile(path, "keep");
    platform::CFile64 file;
    // NewOnly must fail before touching the file, as the unchanged text shows.
    EXPECT_FALSE(file.Create(path, platform::CreateMode::NewOnly));
    EXPECT_EQ(file.LastError(), std::errc::file_exists);
    EXPECT_EQ(testsupport::readText(path), "keep");
    // Truncate mode opens the existing file and cuts it to zero bytes.
    ASSERT_TRUE(file.Create(path, platform::CreateMode::Truncate));
    EXPECT_EQ(file.Size(), 0);
}

TEST(File64, ReadsAndWritesBeyondFourGiBOffsets)
{
    TempDir dir;
    platform::CFile64 file;
    ASSERT_TRUE(file.Create(dir / "sparse", platform::CreateMode::NewOnly));
    // 2^32 + 10 = 4294967306. An offset cut to 32 bits would become 10, and Size would then be 13
    // instead of 4294967309.
    constexpr std::int64_t Far = (std::int64_t{1} << 32) + 10;
    const std::uint8_t bytes[] = {1, 2, 3};
    // Writing this far past the end of an empty file leaves a gap before the three bytes.
    ASSERT_TRUE(file.WriteAt(Far, bytes));
    EXPECT_EQ(file.Size(), Far + 3);
    std::uint8_t back[8] = {};
    EXPECT_EQ(file.ReadAt(Far, back), 3u); // a short read at the end is not an error
    EXPECT_EQ(back[2], 3);
    ASSERT_TRUE(file.Seek(Far + 1));
    // Seek sets the pointer that Read uses. From Far + 1 the next two bytes are 2 and 3.
    EXPECT_EQ(file.Read(std::span(back, 2)), 2u);
    EXPECT_EQ(back[0], 2);
    EXPECT_FALSE(file.Seek(-1));
}

TEST(File64, TruncateCutsTheFileAndLeavesThePointer)
{
    TempDir dir;
    const std::string path = dir / "cut";
    platform::CFile64 file;
    ASSERT_TRUE(file.Create(path, platform::CreateMode::NewOnly));
    ASSERT_TRUE(file.Write(testsupport::bytesOf("0123456789")));
    // Cuts the ten written bytes down to four.
    ASSERT_TRUE(file.Truncate(4));
    EXPECT_EQ(file.Size(), 4);
    EXPECT_EQ(file.Tell(), 10); // where the next write goes is the caller's to move
    // Without this Seek the write would land at offset 10 and leave a six-byte gap of zeros. With
    // it the file becomes 0123x.
    ASSERT_TRUE(file.Seek(4));
    ASSERT_TRUE(file.Write(testsupport::bytesOf("x")));
    // A negative length is refused, as is truncating a file opened read-only below.
    EXPECT_FALSE(file.Truncate(-1));
    EXPECT_EQ(file.LastError(), std::errc::invalid_argument);
    file.Close();
    EXPECT_EQ(testsupport::readText(path), "0123x");

    platform::CFile64 reading;
    ASSERT_TRUE(reading.OpenRead(path));
    EXPECT_FALSE(reading.Truncate(0)); // opened read-only
    EXPECT_EQ(reading.LastError(), std::errc::invalid_argument);
}

TEST(File64, MovingTransfersOwnership)
{
    TempDir dir;
    testsupport::writeFile(dir / "f", "x");
    platform::CFile64 first;
    ASSERT_TRUE(first.OpenRead(dir / "f"));
    const int fd = first.Descriptor();
    // The moved-from object must give up the descriptor, or both objects would close the same
    // number.
    platform::CFile64 second(std::move(first));
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(second.Descriptor(), fd);
    second.Close();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // closed exactly once, by its owner
}

// CopyFrom between two files of one file system (copied by the kernel) and into a folder of
// another one, where available (through the buffer).
struct CopyCase
{
    const char* label;
    const char* targetFolder; // empty: the source's own folder
    std::int64_t offset;
    std::uint64_t count;
    std::uint64_t copied; // the source holds 200000 bytes
};

// copied is the lesser of count and the bytes left after offset. For the PastTheEnd rows that is
// 200000 - 150000 = 50000, although 100000 are asked for.
constexpr CopyCase CopyCases[] = {
    {"SameFileSystem", "", 1000, 150000, 150000},
    {"SameFileSystemPastTheEnd", "", 150000, 100000, 50000},
    {"OtherFileSystem", "/dev/shm/", 1000, 150000, 150000},
    {"OtherFileSystemPastTheEnd", "/dev/shm/", 150000, 100000, 50000},
};

class File64Copy : public testing::TestWithParam<CopyCase>
{};

TEST_P(File64Copy, AppendsTheRangeAtThePointerAndCountsWhatTheSourceGave)
{
    const CopyCase& c = GetParam();
    TempDir dir;
    std::string folder = dir.path();
    if (*c.targetFolder) {
        // A folder named after the process id keeps concurrent runs apart. When it cannot be made,
        // the case is skipped rather than failed.
        folder = c.targetFolder + std::string("tarvel-copy-") + std::to_string(::getpid()) + "/";
        if (::mkdir(folder.c_str(), 0700) != 0)
            GTEST_SKIP() << "no " << c.targetFolder;
    }
    const auto source = testsupport::noise(200000, 5);
    testsupport::writeFile(dir / "source", source);
    platform::CFile64 input;
    ASSERT_TRUE(input.OpenRead(dir / "source"));
    platform::CFile64 output;
    const std::string target = folder + "target";
    ASSERT_TRUE(output.Create(target, platform::CreateMode::NewOnly));
    // Four bytes go in first, so the copy must start at the file pointer and not at offset zero.
    ASSERT_TRUE(output.Write(testsupport::bytesOf("head")));

    EXPECT_EQ(output.CopyFrom(input, c.offset, c.count), std::optional<std::uint64_t>(c.copied));
    // The pointer ends right after the copied bytes: 4 + 150000 = 150004 for the full rows, and 4
    // + 50000 = 50004 for the rows that run past the end.
    EXPECT_EQ(output.Tell(), std::optional<std::int64_t>(4 + static_cast<std::int64_t>(c.copied)));
    output.Close();
    auto expected = testsupport::bytesOf("head");
    expected.insert(expected.end(), source.begin() + c.offset,
                    source.begin() + c.offset + static_cast<std::ptrdiff_t>(c.copied));
    EXPECT_EQ(testsupport::readFile(target), expected);
    // The outside folder is not the TempDir, so the test removes the target and the folder itself.
    if (*c.targetFolder) {
        (void)::unlink(target.c_str());
        (void)::rmdir(folder.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, File64Copy, testing::ValuesIn(CopyCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(File64, CopyFromReportsAFailedWrite)
{
    platform::CFile64 input;
    ASSERT_TRUE(input.OpenRead("/proc/self/exe"));
    platform::CFile64 full;
    // The descriptor is assigned directly rather than through Create or an open method. Every
    // write to /dev/full fails with ENOSPC.
    full.m_hFile = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (!full.IsOpen())
        GTEST_SKIP() << "no /dev/full";
    // A failed write makes CopyFrom return no count at all, and the write's error is kept in
    // LastError.
    EXPECT_FALSE(full.CopyFrom(input, 0, 100000));
    EXPECT_EQ(full.LastError(), std::errc::no_space_on_device);
}

} // namespace
