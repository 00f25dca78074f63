// The archive writer, checked the way a reader sees its output: every header decoded field by
// field, every entry's data read back and compared byte for byte, and the whole archive handed
// to independent readers (python3's zipfile, Info-ZIP's unzip).
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "support/zip_decoder.h"
#include "zip/archive_writer.h"
#include "zip/archive_writer_limits.h"
#include "zip/le_bytes.h"
#include "zip/record_layout.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::Bytes;
using testsupport::TempDir;

// External attributes every central header is expected to carry for a writable regular file. The
// read-only and executable cases below are measured against this value.
constexpr std::uint32_t OrdinaryFileAttributes = 0x81800020; // regular, owner rw, archive bit
constexpr std::uint32_t ReadOnlyFileAttributes = 0x81000021; // no owner write, read-only bit

// Packs a calendar date into the 16-bit DOS date field: years since 1980 in the top seven bits,
// then the month in four bits, then the day in five. For example, dosDate(2024, 6, 1) = (44 << 9)
// | (6 << 5) | 1 = 22721. Years before 1980 or after 2107 do not fit.
constexpr std::uint16_t dosDate(int year, int month, int day)
{
    return static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

// Packs a time of day into the 16-bit DOS time field: hour in five bits, minute in six, and
// seconds halved in five. An odd second is therefore rounded down. For example, dosTime(13, 20,
// 30) = 26624 | 640 | 15 = 27279.
constexpr std::uint16_t dosTime(int hour, int minute, int second)
{
    return static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

// The 13-byte "UT" data of a local extra field: flags, then modification, access, creation.
struct LocalTimes
{
    std::uint32_t modification = 0;
    std::uint32_t access = 0;
    std::uint32_t creation = 0;
};

// Checks the local extra field's layout and returns its three 32-bit times. The 17 bytes are a
// 4-byte header (id "UT", data length 13) followed by the 13 data bytes. A flags byte of 7 means
// all three times are present, at offsets 5, 9 and 13. The checks are EXPECTs, so a wrong layout
// is reported but the reads still run.
LocalTimes localTimesOf(const testsupport::DecodedLocalHeader& local)
{
    EXPECT_EQ(local.extra.size(), 17u);
    EXPECT_EQ(zip::readLe16(local.extra, 0), 0x5455); // "UT"
    EXPECT_EQ(zip::readLe16(local.extra, 2), 13);
    EXPECT_EQ(local.extra.at(4), 7);
    return {*zip::readLe32(local.extra, 5), *zip::readLe32(local.extra, 9),
            *zip::readLe32(local.extra, 13)};
}

// Sets a time zone for one test and restores the one before.
class ScopedTimeZone
{
public:
    // Keeps the previous TZ value only if TZ was set, so the destructor can tell "unset" apart
    // from "set to something". tzset() runs after each change so that the C library's local-time
    // conversions see the new zone at once.
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores TZ exactly as it was, or removes it if it was never set, then calls tzset() again
    // so later tests convert times in their own zone.
    ~ScopedTimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // Copying is disabled because two copies would each restore TZ in their destructors.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Empty when TZ was unset on entry.
    std::optional<std::string> m_old;
};

// Makes every write past the given file size fail (EFBIG), as a full disk would, for one test.
class ScopedFileSizeLimit
{
public:
    // Ignores SIGXFSZ before lowering the limit. Without that, the first write past the limit
    // would kill the test process by default instead of failing with EFBIG. Only the soft limit
    // (rlim_cur) is lowered; the hard limit is copied unchanged, so the destructor can raise the
    // soft limit back.
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts the old limit back before the old signal handler, so the default handler is never
    // active while the lowered limit still holds.
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    // The limits as they were on construction, restored as a whole.
    rlimit m_old = {};
    // The SIGXFSZ handler that was in place before it was set to SIG_IGN.
    void (*m_oldHandler)(int) = nullptr;
};

// Fixture for tests that write one archive, out.zip, inside a fresh temporary folder that lives as
// long as the test.
class ArchiveWriter : public testing::Test
{
protected:
    // Writes a source file and returns its path.
    std::string source(const std::string& name, std::span<const std::uint8_t> bytes)
    {
        // The "src-" prefix keeps source files apart from out.zip and from any extraction folder
        // in the same directory.
        const std::string path = dir / ("src-" + name);
        testsupport::writeFile(path, bytes);
        return path;
    }
    std::string source(const std::string& name, std::string_view text)
    {
        return source(name, testsupport::bytesOf(text));
    }

    // Packs (entry name, source path) pairs and returns the archive's bytes.
    Bytes pack(const std::vector<std::pair<std::string, std::string>>& files)
    {
        // Uses EXPECT rather than ASSERT because gtest's fatal assertions cannot be used in a
        // function that returns a value. A null handle is still passed on; the writer answers a
        // null handle with ArchiveBadArgument, so the failures are all reported.
        auto handle = zip::CreateArchive(archive);
        EXPECT_NE(handle, nullptr);
        for (const auto& [name, path] : files)
            EXPECT_EQ(zip::AddFileToArchive(handle.get(), name, path), zip::ArchiveOk) << name;
        // FinishArchive takes ownership of the handle, so it must not be used after this call.
        EXPECT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveOk);
        return testsupport::readFile(archive);
    }

    // Declared before archive, so dir is constructed first and archive can be built from its path.
    TempDir dir;
    std::string archive = dir / "out.zip";
};

// An archive with no entries is only the 22-byte end record: the signature followed by zero disk
// numbers, counts, directory size, directory offset and comment length.
TEST_F(ArchiveWriter, ArchiveWithoutEntriesIsTheEndRecordAlone)
{
    const Bytes bytes = pack({});
    Bytes expected = {0x50, 0x4B, 0x05, 0x06};
    expected.resize(22, 0);
    EXPECT_EQ(bytes, expected);
}

TEST_F(ArchiveWriter, WritesEveryHeaderFieldAsTheFormatDefines)
{
    // The POSIX TZ string "<+03>-3" names a zone whose offset is written negative for east of UTC,
    // with no daylight rule, so every DOS stamp below is the UTC time plus three hours.
    const ScopedTimeZone zone("<+03>-3"); // three hours east of UTC all year
    const Bytes stored = testsupport::noise(1000, 7);
    const std::string storedPath = source("stored", stored);
    const std::string deflatedPath = source("deflated", std::string(5000, 'x'));
    // 10:20:30 UTC becomes 13:20:30 on the same day in the test zone, which is what the DOS fields
    // below expect.
    constexpr std::int64_t Modified = 1717237230; // 2024-06-01 10:20:30 UTC
    constexpr std::int64_t Accessed = 1577836800; // 2020-01-01 00:00:00 UTC
    // Both sources get the same access and modification times, so one set of expected times holds
    // for both entries.
    for (const auto& path : {storedPath, deflatedPath})
        ASSERT_TRUE(platform::SetFileTimes(path, {Accessed, 0}, {Modified, 0}));
    // SetFileTimes sets only the access and modification times, so the creation time is read back
    // from the file system and used as the expected value.
    const auto born = platform::GetFileTimes(deflatedPath);
    ASSERT_TRUE(born);

    // "a.zip" is stored because of its suffix, while "Pictures\\b.xml" is deflated. The backslash
    // in the second name must come out as "/" in the archive.
    const Bytes bytes = pack({{"a.zip", storedPath}, {"Pictures\\b.xml", deflatedPath}});
    const auto decoded = testsupport::decodeArchive(bytes);

    ASSERT_EQ(decoded.central.size(), 2u);
    struct Expected
    {
        std::string name;
        std::uint16_t flags;
        std::uint16_t method;
        std::uint32_t size;
    };
    // The deflated entry alone carries flag 0x0002, and its method is 8; the stored entry has
    // flags 0 and method 0.
    const Expected expected[] = {{"a.zip", 0x0000, 0, 1000}, {"Pictures/b.xml", 0x0002, 8, 5000}};
    // Where the next local header must start: at 0 first, then right after the previous entry's
    // data.
    std::size_t nextLocal = 0;
    // Sum of the central headers' sizes, compared with the end record's directory size.
    std::size_t directorySize = 0;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        const auto& l = decoded.local[i];
        const auto& c = decoded.central[i];
        // Local header: written in order, back to back, from offset 0.
        EXPECT_EQ(l.offset, nextLocal);
        // Both headers must record 20 as the version needed to extract.
        EXPECT_EQ(l.versionNeeded, 20);
        EXPECT_EQ(l.flags, expected[i].flags);
        EXPECT_EQ(l.method, expected[i].method);
        // 2024-06-01 in the test zone, packed as 22721 by dosDate.
        EXPECT_EQ(l.dosDate, dosDate(2024, 6, 1)); // local wall clock, 3 hours ahead
        EXPECT_EQ(l.dosTime, dosTime(13, 20, 30));
        EXPECT_EQ(l.uncompressedSize, expected[i].size);
        EXPECT_EQ(l.name, expected[i].name);
        const LocalTimes times = localTimesOf(l);
        EXPECT_EQ(times.modification, static_cast<std::uint32_t>(Modified));
        EXPECT_EQ(times.access, static_cast<std::uint32_t>(Accessed));
        // Compared with the creation time read back from the deflated source, for both entries.
        EXPECT_EQ(times.creation, static_cast<std::uint32_t>(born->creation.seconds));
        // Central header: the same values, plus what only it carries.
        EXPECT_EQ(c.versionMadeBy, 0x0B17);
        EXPECT_EQ(c.versionNeeded, 20);
        EXPECT_EQ(c.flags, l.flags);
        EXPECT_EQ(c.method, l.method);
        EXPECT_EQ(c.dosTime, l.dosTime);
        EXPECT_EQ(c.dosDate, l.dosDate);
        EXPECT_EQ(c.crc, l.crc);
        EXPECT_EQ(c.compressedSize, l.compressedSize);
        EXPECT_EQ(c.uncompressedSize, l.uncompressedSize);
        EXPECT_EQ(c.name, l.name);
        EXPECT_EQ(c.commentLength, 0);
        EXPECT_EQ(c.diskNumberStart, 0);
        EXPECT_EQ(c.internalAttributes, 0);
        // Neither source is read-only or carries an executable header, so both entries get the
        // ordinary attributes.
        EXPECT_EQ(c.externalAttributes, OrdinaryFileAttributes);
        EXPECT_EQ(c.localHeaderOffset, l.offset);
        // The central copy of the "UT" field is 9 bytes long: the same id, a data length of 5, the
        // same flags byte 7, and then only the modification time. Those are bytes 5 to 8 of the
        // local field. Access and creation times appear only in the local header.
        const Bytes centralExtra = {0x55,       0x54,       5,          0,         7,
                                    l.extra[5], l.extra[6], l.extra[7], l.extra[8]};
        EXPECT_EQ(c.extra, centralExtra);
        // Local headers must follow one another with nothing in between, so the next one starts
        // where this entry's data ends.
        nextLocal = l.dataOffset + l.compressedSize;
        // Each central header is 46 fixed bytes, plus the name, plus the 9-byte extra field built
        // above.
        directorySize += 46 + c.name.size() + 9;
    }
    // The stored entry's compressed size equals its source size of 1000 bytes.
    EXPECT_EQ(decoded.local[0].compressedSize, 1000u);
    EXPECT_EQ(decoded.local[0].crc, testsupport::crc32Of(stored));
    // 5000 repeated bytes deflate to well under 100, which shows the codec really compressed the
    // data.
    EXPECT_LT(decoded.local[1].compressedSize, 100u);
    EXPECT_EQ(decoded.local[1].crc,
              testsupport::crc32Of(testsupport::bytesOf(std::string(5000, 'x'))));
    // The end record: one disk, both counts, the directory right after the last data.
    EXPECT_EQ(decoded.end.diskNumber, 0);
    EXPECT_EQ(decoded.end.directoryDisk, 0);
    EXPECT_EQ(decoded.end.entriesOnDisk, 2);
    EXPECT_EQ(decoded.end.entriesTotal, 2);
    // The central directory must start right after the last entry's data, which is where nextLocal
    // ends up after the loop.
    EXPECT_EQ(decoded.end.directoryOffset, nextLocal);
    EXPECT_EQ(decoded.end.directorySize, directorySize);
    EXPECT_EQ(decoded.end.commentLength, 0);
    // Reads the stored entry back through the decoder and compares it with the source bytes.
    EXPECT_EQ(testsupport::entryData(decoded, bytes, 0), stored);
}

// Each file goes through the writer, the test's own decoder, and then two outside tools. Name, CRC
// and every byte must match the source at each stage.
TEST_F(ArchiveWriter, RoundTripGivesEveryByteBackThroughIndependentReaders)
{
    // Sizes on both sides of the 16384-byte data buffer, text that compresses and noise that
    // does not, and files with nothing in them.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"empty.xml", {}},
        {"one.bin", {0x42}},
        {"edge-16383.bin", testsupport::noise(16383, 2)},
        {"edge-16384.bin", testsupport::noise(16384, 3)},
        {"edge-16385.bin", testsupport::noise(16385, 4)},
        {"content.xml", testsupport::bytesOf(std::string(300000, '<'))},
        {"Pictures/noise.png", testsupport::noise(200001, 5)},
        {"Pictures/stored.zip", testsupport::noise(70000, 6)},
        {"deep/er/still.txt", testsupport::bytesOf("text")},
    };
    // Source files are named by index, so entry names holding "/" need no folders on disk.
    std::vector<std::pair<std::string, std::string>> sources;
    for (std::size_t i = 0; i < files.size(); ++i)
        sources.emplace_back(files[i].first, source(std::to_string(i), files[i].second));
    const Bytes bytes = pack(sources);

    const auto decoded = testsupport::decodeArchive(bytes);
    ASSERT_EQ(decoded.central.size(), files.size());
    // Entries must come out in the order they were added, both in the directory and among the
    // local headers.
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(decoded.central[i].name, files[i].first);
        EXPECT_EQ(decoded.local[i].crc, testsupport::crc32Of(files[i].second)) << files[i].first;
        EXPECT_EQ(testsupport::entryData(decoded, bytes, i), files[i].second) << files[i].first;
    }

    // A result of -1 skips the unzip check. Any other result leads to a second run, which must
    // exit with 0.
    if (testsupport::unzipTest(archive) != -1)
        EXPECT_EQ(testsupport::unzipTest(archive), 0);
    // GTEST_SKIP here comes after all the in-process checks have already run, so only the python
    // extraction is left out.
    if (!testsupport::havePython())
        GTEST_SKIP() << "python3 is missing: no independent extraction";
    // The trailing "/" lets out + name form each extracted file's path, including the nested ones
    // such as "deep/er/still.txt".
    const std::string out = dir / "extracted/";
    ASSERT_EQ(testsupport::pythonExtract(archive, out), 0);
    for (const auto& [name, data] : files)
        EXPECT_EQ(testsupport::readFile(out + name), data) << name;
}

// One entry name, paired with the method the writer must choose for it: 0 for stored, 8 for
// deflated.
struct SuffixCase
{
    const char* label;
    const char* name;
    std::uint16_t method;
};

// The suffix is matched without regard to case, and only after the name's last separator, where
// "\\" counts as a separator just as "/" does. So "dir.zip/file" and "x.gz\\y" are deflated. A
// name that is nothing but ".gz" is stored. "a.gzip" is deflated because its suffix matches no
// listed suffix in full.
constexpr SuffixCase SuffixCases[] = {
    {"UpperCaseZip", "a.ZIP", 0},  {"MixedCaseZip", "a.Zip", 0},
    {"LowerCaseZ", "a.z", 0},      {"TarGz", "a.tar.gz", 0},
    {"Tgz", "b.tgz", 0},           {"Zoo", "c.zoo", 0},
    {"Arc", "d.ARC", 0},           {"Lzh", "e.lzh", 0},
    {"Arj", "f.arj", 0},           {"OnlyTheSuffix", ".gz", 0},
    {"NoFullStop", "notes", 8},    {"SuffixInDirectory", "dir.zip/file", 8},
    {"LongerSuffix", "a.gzip", 8}, {"PictureStaysDeflated", "Pictures/a.png", 8},
    {"Mimetype", "mimetype", 8},   {"BackslashDirectory", "x.gz\\y", 8},
};

// gtest calls this to print a case in failure messages; without it the struct would be shown as
// raw bytes.
void PrintTo(const SuffixCase& c, std::ostream* out)
{
    *out << c.label;
}

class StoredSuffix : public testing::TestWithParam<SuffixCase>
{};

// Uses its own TempDir because TestWithParam does not bring the ArchiveWriter fixture's members.
TEST_P(StoredSuffix, ChoosesTheMethodByTheNamesLastSuffix)
{
    TempDir dir;
    const std::string path = dir / "source";
    testsupport::writeFile(path, "some text some text some text");
    auto handle = zip::CreateArchive(dir / "out.zip");
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(zip::AddFileToArchive(handle.get(), GetParam().name, path), zip::ArchiveOk);
    ASSERT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveOk);
    const Bytes bytes = testsupport::readFile(dir / "out.zip");
    const auto decoded = testsupport::decodeArchive(bytes);
    ASSERT_EQ(decoded.local.size(), 1u);
    EXPECT_EQ(decoded.local[0].method, GetParam().method);
    // The 0x0002 flag goes along with deflation, so a stored entry must carry no flags at all.
    EXPECT_EQ(decoded.local[0].flags, GetParam().method == 8 ? 0x0002 : 0x0000);
    EXPECT_EQ(testsupport::entryData(decoded, bytes, 0),
              testsupport::bytesOf("some text some text some text"));
}

// gtest requires parameter names made only of letters, digits and underscores, so each label is
// written that way and is unique in its table.
INSTANTIATE_TEST_SUITE_P(Names, StoredSuffix, testing::ValuesIn(SuffixCases),
                         [](const auto& info) { return std::string(info.param.label); });

// An empty source still gives an entry under either method, and both entries can be packed from
// one empty file.
TEST_F(ArchiveWriter, EmptySourcesGiveEmptyEntriesOfBothMethods)
{
    const std::string empty = source("empty", "");
    const Bytes bytes = pack({{"x.zip", empty}, {"x.xml", empty}});
    const auto decoded = testsupport::decodeArchive(bytes);
    ASSERT_EQ(decoded.local.size(), 2u);
    EXPECT_EQ(decoded.local[0].method, 0);
    EXPECT_EQ(decoded.local[0].flags, 0x0000);
    EXPECT_EQ(decoded.local[0].compressedSize, 0u);
    EXPECT_EQ(decoded.local[0].uncompressedSize, 0u);
    // The CRC-32 of no bytes is 0.
    EXPECT_EQ(decoded.local[0].crc, 0u);
    EXPECT_EQ(decoded.local[1].method, 8);
    EXPECT_EQ(decoded.local[1].flags, 0x0002);
    EXPECT_EQ(decoded.local[1].uncompressedSize, 0u);
    EXPECT_EQ(decoded.local[1].crc, 0u);
    // The codec's empty final block: a fixed-Huffman block holding only the end code.
    const Bytes emptyBlock = {0x03, 0x00};
    // The deflated entry's data must be exactly the codec's 2-byte empty block: neither zero bytes
    // nor a longer stream.
    EXPECT_EQ(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(decoded.local[1].dataOffset),
                    bytes.begin() + static_cast<std::ptrdiff_t>(decoded.local[1].dataOffset +
                                                                decoded.local[1].compressedSize)),
              emptyBlock);
}

// Read-only sources lose the owner-write bit and gain the read-only bit. An executable is
// recognised by its content, not by its name, so "stub.exe" gets ordinary attributes.
TEST_F(ArchiveWriter, ExternalAttributesFollowWritePermissionAndTheExecutableProbe)
{
    const std::string plain = source("plain", "plain");
    const std::string readOnly = source("readonly", "read only");
    // Must succeed before packing, or the second entry's expected attributes would not apply.
    ASSERT_TRUE(platform::SetReadOnlyAttributes(readOnly));
    // An "MZ" stub whose header offset at 0x3C points at "PE\0\0" inside the file.
    Bytes program(256, 0);
    program[0] = 'M';
    program[1] = 'Z';
    // The 32-bit little-endian header offset at 0x3C reads as 0x80 because the other three bytes
    // stay 0.
    program[0x3C] = 0x80;
    program[0x80] = 'P';
    program[0x81] = 'E';
    const std::string executable = source("program", program);
    Bytes stubOnly = program;
    stubOnly[0x3C] = 0xF0; // 0xF0 + 52 lies beyond the file: no header to look at
    const std::string notExecutable = source("stub", stubOnly);

    // Every name has an order; the central entries are checked by index in that same order.
    const Bytes bytes = pack({{"plain", plain},
                              {"readonly", readOnly},
                              {"program.exe", executable},
                              {"stub.exe", notExecutable}});
    const auto decoded = testsupport::decodeArchive(bytes);
    ASSERT_EQ(decoded.central.size(), 4u);
    EXPECT_EQ(decoded.central[0].externalAttributes, OrdinaryFileAttributes);
    EXPECT_EQ(decoded.central[1].externalAttributes, ReadOnlyFileAttributes);
    // Only the file whose "PE" header was found carries this extra bit over the ordinary
    // attributes.
    EXPECT_EQ(decoded.central[2].externalAttributes, OrdinaryFileAttributes | 0x00400000u);
    EXPECT_EQ(decoded.central[3].externalAttributes, OrdinaryFileAttributes);
}

// One modification time and the three values it must turn into in the test's +3 zone.
struct TimeCase
{
    const char* label;
    std::int64_t modified; // seconds since 1970, UTC
    // The modification time the "UT" field must hold after the writer clamps it.
    std::uint32_t expectedUt;
    std::uint16_t expectedDosDate;
    std::uint16_t expectedDosTime;
};

// In a zone three hours east of UTC: the DOS stamp carries the local wall clock; the "UT" time
// is the same instant, with its date held to 1970 ... 2037 and its time of day kept.
constexpr TimeCase TimeCases[] = {
    {"Ordinary", 1717237230, 1717237230, dosDate(2024, 6, 1), dosTime(13, 20, 30)},
    {"LocalDateIsTheNextDay", 1735684200, 1735684200, dosDate(2025, 1, 1), dosTime(1, 30, 0)},
    {"Before1970", -304781970, 37230, dosDate(1980, 1, 1), 0},
    {"After2037", 2529983168, 2145848768, dosDate(2050, 3, 4), dosTime(8, 6, 8)},
};

void PrintTo(const TimeCase& c, std::ostream* out)
{
    *out << c.label;
}

class ExtraFieldTimes : public testing::TestWithParam<TimeCase>
{};

// Worked cases in the +3 zone. 1735684200 is 22:30 UTC on the last day of 2024, so the local stamp
// is 01:30 on the next day. A time before 1970 keeps its UTC time of day: 37230 seconds is
// 10:20:30 on 1970-01-01. Its DOS stamp is the smallest, 1980-01-01 at 0. 2145848768 is 05:06:08
// UTC on 2037-12-31, which is 08:06:08 local, the same time of day the 2050 DOS stamp shows.
TEST_P(ExtraFieldTimes, ShiftClampAndReadBackAsLocalStandardTime)
{
    const ScopedTimeZone zone("<+03>-3");
    TempDir dir;
    const std::string path = dir / "source";
    testsupport::writeFile(path, "x");
    // The access time is fixed at 2020-01-01 in every case, and the checks below expect it back
    // unchanged.
    ASSERT_TRUE(platform::SetFileTimes(path, {1577836800, 0}, {GetParam().modified, 0}));
    auto handle = zip::CreateArchive(dir / "out.zip");
    ASSERT_EQ(zip::AddFileToArchive(handle.get(), "x", path), zip::ArchiveOk);
    ASSERT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveOk);
    const auto decoded = testsupport::decodeArchive(testsupport::readFile(dir / "out.zip"));
    ASSERT_EQ(decoded.local.size(), 1u);
    const LocalTimes times = localTimesOf(decoded.local[0]);
    // Compared after clamping, not with the raw modified value.
    EXPECT_EQ(times.modification, GetParam().expectedUt);
    EXPECT_EQ(times.access, 1577836800u);
    EXPECT_EQ(decoded.local[0].dosDate, GetParam().expectedDosDate);
    EXPECT_EQ(decoded.local[0].dosTime, GetParam().expectedDosTime);
}

INSTANTIATE_TEST_SUITE_P(Times, ExtraFieldTimes, testing::ValuesIn(TimeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A handle of the reading kind, as the archive reader makes them.
class ReadingHandle : public zip::ArchiveHandle
{
public:
    // The base class records the handle's kind, and the writer functions check it: a reading
    // handle is answered with ArchiveWrongHandle.
    ReadingHandle() : ArchiveHandle(zip::ReadingHandleKind) {}
};

// None of the rejected calls may spoil the handle: it still takes an entry afterwards, and the
// archive holds exactly that one entry.
TEST_F(ArchiveWriter, RefusesBadArgumentsAndForeignHandles)
{
    const std::string path = source("a", "a");
    EXPECT_EQ(zip::AddFileToArchive(nullptr, "a", path), zip::ArchiveBadArgument);
    EXPECT_EQ(zip::FinishArchive(nullptr), zip::ArchiveBadArgument);
    ReadingHandle reading;
    EXPECT_EQ(zip::AddFileToArchive(&reading, "a", path), zip::ArchiveWrongHandle);
    EXPECT_EQ(zip::FinishArchive(std::make_unique<ReadingHandle>()), zip::ArchiveWrongHandle);

    auto handle = zip::CreateArchive(archive);
    ASSERT_NE(handle, nullptr);
    // An empty entry name is refused.
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), "", path), zip::ArchiveBadArgument);
    // A 65536-byte name cannot be held in a 16-bit length field, whose maximum is 65535.
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), std::string(65536, 'n'), path),
              zip::ArchiveBadArgument);
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), "a", path), zip::ArchiveOk);
    EXPECT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveOk);
    EXPECT_EQ(testsupport::decodeArchive(testsupport::readFile(archive)).central.size(), 1u);
}

// A failed create must not make the missing folder as a side effect.
TEST_F(ArchiveWriter, CannotCreateTheArchiveInAMissingFolder)
{
    EXPECT_EQ(zip::CreateArchive(dir / "missing/out.zip"), nullptr);
    EXPECT_FALSE(platform::PathExists(dir / "missing"));
}

// The old 1000 bytes must be replaced, not kept in front of the new data: an empty pack is exactly
// the 22-byte end record.
TEST_F(ArchiveWriter, ReplacesAnExistingArchiveFile)
{
    testsupport::writeFile(archive, std::string(1000, 'o'));
    EXPECT_EQ(pack({}).size(), 22u);
}

// A source that cannot be opened is refused with ArchiveCannotOpenFile and leaves no trace, so the
// writer keeps taking entries afterwards.
TEST_F(ArchiveWriter, SourceThatCannotBeOpenedLeavesTheArchiveUsable)
{
    const std::string first = source("first", "first");
    const std::string fifo = dir / "fifo";
    // A FIFO exists on disk but is not a regular file, and the writer refuses it just as it
    // refuses a missing file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto handle = zip::CreateArchive(archive);
    ASSERT_EQ(zip::AddFileToArchive(handle.get(), "first", first), zip::ArchiveOk);
    // The refused entries add nothing, so "second" is the archive's second entry.
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), "missing", dir / "missing"),
              zip::ArchiveCannotOpenFile);
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), "fifo", fifo), zip::ArchiveCannotOpenFile);
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), "second", first), zip::ArchiveOk);
    ASSERT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveOk);
    const auto decoded = testsupport::decodeArchive(testsupport::readFile(archive));
    ASSERT_EQ(decoded.central.size(), 2u);
    EXPECT_EQ(decoded.central[1].name, "second");
}

// Destroying the handle without FinishArchive removes the partly written archive.
TEST_F(ArchiveWriter, HandleDroppedUnfinishedLeavesNoFile)
{
    const std::string path = source("a", "a");
    {
        auto handle = zip::CreateArchive(archive);
        ASSERT_EQ(zip::AddFileToArchive(handle.get(), "a", path), zip::ArchiveOk);
        ASSERT_TRUE(platform::PathExists(archive));
    }
    // Checked after the inner scope closes, once the handle has been destroyed.
    EXPECT_FALSE(platform::PathExists(archive));
}

// Noise does not compress, so 600000 bytes run past the 100000-byte limit while the data is being
// written. The "small" entry before it is lost along with the rest of the archive.
TEST_F(ArchiveWriter, WriteFailureDuringDataRemovesTheArchive)
{
    const std::string big = source("big", testsupport::noise(600000, 9));
    const std::string small = source("small", "small");
    auto handle = zip::CreateArchive(archive);
    ASSERT_EQ(zip::AddFileToArchive(handle.get(), "small", small), zip::ArchiveOk);
    {
        // Only the big entry's write runs under the limit; it is lifted again before the next
        // call.
        const ScopedFileSizeLimit limit(100000);
        EXPECT_EQ(zip::AddFileToArchive(handle.get(), "big.png", big), zip::ArchiveWriteFailed);
    }
    // The archive's bytes no longer match its records: nothing more goes in, and it goes away.
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), "later", small), zip::ArchiveWriteFailed);
    // The write failure sticks, so FinishArchive reports it and deletes the file instead of
    // writing a directory.
    EXPECT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveWriteFailed);
    EXPECT_FALSE(platform::PathExists(archive));
}

// All data writes succeed, and the failure comes only while FinishArchive writes the central
// headers.
TEST_F(ArchiveWriter, WriteFailureInTheCentralDirectoryRemovesTheArchive)
{
    const std::string path = source("a", testsupport::noise(5000, 10));
    auto handle = zip::CreateArchive(archive);
    // The ".zip" names keep the noise stored, so the archive grows by a known amount.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(zip::AddFileToArchive(handle.get(), "entry" + std::to_string(i) + ".zip", path),
                  zip::ArchiveOk);
    const auto written = platform::FileSize(archive);
    ASSERT_TRUE(written);
    // Worked case: "entry0.zip" has a central header of 46 + 10 + 9 = 65 bytes, which fits in 100.
    // The second header brings the total to 130, past the limit.
    const ScopedFileSizeLimit limit(static_cast<rlim_t>(*written + 100)); // one header fits
    EXPECT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveWriteFailed);
    EXPECT_FALSE(platform::PathExists(archive));
}

// Checks what any reader relies on after entries were left out: the entries that went in lie
// back to back from offset 0, the directory follows the last one, every byte reads back, and
// Info-ZIP's unzip agrees.
void expectSoundArchive(const std::string& path, const std::vector<std::string>& names)
{
    // Lengths are compared rather than contents, because the callers' sources are not passed in.
    const Bytes bytes = testsupport::readFile(path);
    const auto decoded = testsupport::decodeArchive(bytes);
    // ASSERT is allowed here because the function returns void. On a count mismatch, the per-entry
    // loop below does not run.
    ASSERT_EQ(decoded.central.size(), names.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(decoded.central[i].name, names[i]);
        // Left-out entries must leave no gap: each kept entry starts where the previous one ended.
        EXPECT_EQ(decoded.local[i].offset, next) << names[i];
        next = decoded.local[i].dataOffset + decoded.local[i].compressedSize;
        EXPECT_EQ(testsupport::entryData(decoded, bytes, i).size(),
                  decoded.local[i].uncompressedSize);
    }
    // The directory starts where the last kept entry's data ends.
    EXPECT_EQ(decoded.end.directoryOffset, next);
    EXPECT_EQ(decoded.end.entriesTotal, names.size());
    // Same -1 handling as in the round-trip test.
    if (testsupport::unzipTest(path) != -1)
        EXPECT_EQ(testsupport::unzipTest(path), 0);
}

// A source of exactly 2^32 bytes is one byte past what a 32-bit size field holds. It is left out
// without spoiling the archive.
TEST_F(ArchiveWriter, LeavesOutASourceOfFourGibibytesAndGoesOn)
{
    const std::string huge = dir / "huge.zip";
    // The huge source is made by ftruncate, so it holds zeros and needs no real disk space.
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const bool sized = ::ftruncate(fd, 0x100000000LL) == 0; // sparse: takes no disk space
    ::close(fd);
    if (!sized)
        GTEST_SKIP() << "the file system cannot hold a 4 GiB sparse file";
    const std::string small = source("small", "small");
    auto handle = zip::CreateArchive(archive);
    ASSERT_EQ(zip::AddFileToArchive(handle.get(), "small", small), zip::ArchiveOk);
    const auto before = platform::FileSize(archive);
    // ArchiveEntryLeftOut is a separate answer from ArchiveWriteFailed, and the reason can be
    // asked for afterwards.
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), "huge.zip", huge), zip::ArchiveEntryLeftOut);
    EXPECT_EQ(zip::LastLeftOutReason(handle.get()), zip::LeftOutReason::TooLarge);
    // Nothing of the left-out entry stays in the file.
    EXPECT_EQ(platform::FileSize(archive), before);
    // Leaving an entry out records no write error on the handle.
    EXPECT_FALSE(zip::ArchiveWriteError(handle.get()));
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), "later", small), zip::ArchiveOk);
    // Each successful add resets the last reason to None.
    EXPECT_EQ(zip::LastLeftOutReason(handle.get()), zip::LeftOutReason::None);
    // Set to an error beforehand, so the test shows that a successful FinishArchive clears it.
    std::error_code error = std::make_error_code(std::errc::io_error);
    ASSERT_EQ(zip::FinishArchive(std::move(handle), &error), zip::ArchiveOk);
    EXPECT_FALSE(error);
    expectSoundArchive(archive, {"small", "later"});
}

// Empty ".gz" sources keep each of the 65534 entries small and stored.
TEST_F(ArchiveWriter, LeavesOutEveryEntryPastTheEndRecordsCount)
{
    // 65535 (0xFFFF) would be read as "see the ZIP64 record"; 65534 is the most it takes.
    const std::string empty = source("empty", "");
    auto handle = zip::CreateArchive(archive);
    // The loop fills the 65534 entries the end record's count can hold.
    for (int i = 0; i < 65534; ++i)
        ASSERT_EQ(zip::AddFileToArchive(handle.get(), std::to_string(i) + ".gz", empty),
                  zip::ArchiveOk)
            << i;
    // Two extra names show that the refusal repeats and does not use up the last slot.
    for (const char* name : {"one-too-many.gz", "two-too-many.gz"}) {
        EXPECT_EQ(zip::AddFileToArchive(handle.get(), name, empty), zip::ArchiveEntryLeftOut);
        EXPECT_EQ(zip::LastLeftOutReason(handle.get()), zip::LeftOutReason::TooManyEntries);
    }
    ASSERT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveOk);
    std::vector<std::string> names;
    for (int i = 0; i < 65534; ++i)
        names.push_back(std::to_string(i) + ".gz");
    expectSoundArchive(archive, names);
}

// The edges where an entry is left out, reached with lowered limits. Each archive is "a.gz"
// (100 stored bytes: 151 bytes of local header, name, extra field and data, 59 of central
// header), then the case's entry "b", then "c" (an empty deflated file, 50 + 56 bytes).
// What becomes of an entry: it goes in, or it is left out for one of the two reasons.
enum class Fate
{
    // The entry goes into the archive and the writer answers ArchiveOk.
    In,
    // Left out with LeftOutReason::TooLarge.
    TooLarge,
    // Left out with LeftOutReason::TooManyEntries.
    TooMany,
};

// One lowered-limit case, with the fates of the middle entry "b" and the trailing "c".
struct LeaveOutCase
{
    const char* label;
    // The first value limits a source's size (largestSource), the second the archive without its
    // end record (largestArchive), the third the entry count.
    zip::WriterLimits limits;
    const char* name; // ".gz" is stored, ".bin" deflated
    // /proc/self/maps is reported as empty but gives more than 100 bytes when read, so the limit
    // can only be caught while reading.
    std::size_t size; // of its noise source; 0 reads /proc/self/maps, whose stated size is 0
    Fate fate;
    Fate fateOfC;
};

// Limits set to the writer's own maximums, so they never trigger in these cases.
constexpr std::uint64_t NoLimit = zip::MaxArchiveBytes;
// Same as NoLimit, for the entry count.
constexpr std::size_t AnyCount = zip::MaxArchiveEntries;
// "a.gz" and "b.gz" with 1000 bytes end the directory at 151 + 59 + 1051 + 59 bytes.
constexpr std::uint64_t BothEnd = 1320;

using enum Fate;

// Each case sits on one side of a limit. At exactly 1320 bytes "b" fits, and then "c" needs 50 +
// 56 more, so "c" is TooLarge. One byte less leaves "b" out, and "c" then fits easily: 151 + 59 +
// 50 + 56 = 316. A count of 2 lets "a.gz" and "b" in but not "c".
constexpr LeaveOutCase LeaveOutCases[] = {
    {"SourceAtItsLimit", {1000, NoLimit, AnyCount}, "b.gz", 1000, In, In},
    {"StoredSourceOverItsLimit", {999, NoLimit, AnyCount}, "b.gz", 1000, TooLarge, In},
    {"DeflatedSourceOverItsLimit", {999, NoLimit, AnyCount}, "b.bin", 1000, TooLarge, In},
    {"SourceGrowsPastItsLimitWhileRead", {100, NoLimit, AnyCount}, "b.gz", 0, TooLarge, In},
    {"DirectoryEndsAtTheArchiveLimit", {NoLimit, BothEnd, AnyCount}, "b.gz", 1000, In, TooLarge},
    {"DirectoryOneBytePastTheLimit", {NoLimit, BothEnd - 1, AnyCount}, "b.gz", 1000, TooLarge, In},
    // Deflated noise outgrows its room after more than one 16384-byte write.
    {"DeflatedDataOutgrowsTheArchive", {NoLimit, 40000, AnyCount}, "b.bin", 60000, TooLarge, In},
    {"LastEntryTheCountsHold", {NoLimit, NoLimit, 2}, "b.gz", 1000, In, TooMany},
};

// The writer's answer and reason for an entry of that fate.
void expectFate(zip::ArchiveResult result, zip::LeftOutReason reason, Fate fate)
{
    // Any fate other than In must give ArchiveEntryLeftOut together with its matching reason.
    EXPECT_EQ(result, fate == In ? zip::ArchiveOk : zip::ArchiveEntryLeftOut);
    EXPECT_EQ(reason, fate == In         ? zip::LeftOutReason::None
                      : fate == TooLarge ? zip::LeftOutReason::TooLarge
                                         : zip::LeftOutReason::TooManyEntries);
}

void PrintTo(const LeaveOutCase& c, std::ostream* out)
{
    *out << c.label;
}

class LeaveOut : public testing::TestWithParam<LeaveOutCase>
{};

// After a refusal, the next entry must still go in, and the finished archive must stay within its
// limit and read as sound.
TEST_P(LeaveOut, TakesBackTheEntryAndKeepsTheArchiveSound)
{
    const LeaveOutCase& c = GetParam();
    TempDir dir;
    const std::string archive = dir / "out.zip";
    const std::string first = dir / "a";
    testsupport::writeFile(first, testsupport::noise(100, 1));
    // Used when the case's size is 0. Otherwise a noise file of the given size replaces it.
    std::string candidate = "/proc/self/maps";
    if (c.size > 0) {
        candidate = dir / "b";
        testsupport::writeFile(candidate, testsupport::noise(c.size, 2));
    } else if (testsupport::readFile(candidate).size() <= c.limits.largestSource) {
        GTEST_SKIP() << "no /proc/self/maps longer than the limit";
    }
    const std::string empty = dir / "c";
    testsupport::writeFile(empty, "");

    // Creates the archive with the case's lowered limits in place of the built-in maximums.
    auto handle = zip::CreateArchiveWithLimits(archive, c.limits);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(zip::AddFileToArchive(handle.get(), "a.gz", first), zip::ArchiveOk);
    // The size before the candidate, to show that a left-out entry's partly written bytes are
    // taken back.
    const auto before = platform::FileSize(archive);
    const zip::ArchiveResult result = zip::AddFileToArchive(handle.get(), c.name, candidate);
    expectFate(result, zip::LastLeftOutReason(handle.get()), c.fate);
    // Checked only for a left-out entry; an entry that went in grows the file.
    if (c.fate != In)
        EXPECT_EQ(platform::FileSize(archive), before) << "what was written of it stays";
    const zip::ArchiveResult resultOfC = zip::AddFileToArchive(handle.get(), "c", empty);
    expectFate(resultOfC, zip::LastLeftOutReason(handle.get()), c.fateOfC);
    EXPECT_FALSE(zip::ArchiveWriteError(handle.get()));
    ASSERT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveOk);

    std::vector<std::string> names = {"a.gz"};
    if (c.fate == In)
        names.push_back(c.name);
    if (c.fateOfC == In)
        names.push_back("c");
    // The kept entries must follow one another with no gap where a left-out entry was tried.
    expectSoundArchive(archive, names);
    const auto size = platform::FileSize(archive);
    ASSERT_TRUE(size);
    // The end record is not counted against largestArchive: the file may exceed the limit by
    // exactly that record.
    EXPECT_LE(static_cast<std::uint64_t>(*size) - zip::endrecord::RecordSize,
              c.limits.largestArchive);
}

INSTANTIATE_TEST_SUITE_P(Edges, LeaveOut, testing::ValuesIn(LeaveOutCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Where a write fails, the system's reason is kept: a full temp folder must be told apart from
// a destination at fault.
struct WriteFailureCase
{
    const char* label;
    bool inTheDirectory; // the limit is set before FinishArchive, not during the data
};

constexpr WriteFailureCase WriteFailureCases[] = {{"DuringTheData", false},
                                                  {"InTheCentralDirectory", true}};

void PrintTo(const WriteFailureCase& c, std::ostream* out)
{
    *out << c.label;
}

class WriteFailure : public testing::TestWithParam<WriteFailureCase>
{};

// The write error keeps the system's error code, whether the failure happens while adding an entry
// or while finishing.
TEST_P(WriteFailure, KeepsTheSystemsReason)
{
    TempDir dir;
    const std::string archive = dir / "out.zip";
    const std::string big = dir / "big";
    testsupport::writeFile(big, testsupport::noise(300000, 3));
    auto handle = zip::CreateArchive(archive);
    ASSERT_NE(handle, nullptr);
    // Held in an optional so the limit can start in either branch and still be in force when
    // FinishArchive runs. It is lifted only when the test ends.
    std::optional<ScopedFileSizeLimit> limit;
    if (!GetParam().inTheDirectory) {
        limit.emplace(100000);
        EXPECT_EQ(zip::AddFileToArchive(handle.get(), "big.png", big), zip::ArchiveWriteFailed);
        // EFBIG maps to std::errc::file_too_large.
        EXPECT_EQ(zip::ArchiveWriteError(handle.get()), std::errc::file_too_large);
        // A write failure is not a leaving-out, so no left-out reason is recorded.
        EXPECT_EQ(zip::LastLeftOutReason(handle.get()), zip::LeftOutReason::None);
    } else {
        ASSERT_EQ(zip::AddFileToArchive(handle.get(), "big.png", big), zip::ArchiveOk);
        const auto written = platform::FileSize(archive);
        ASSERT_TRUE(written);
        // Ten bytes cannot hold any central header, since each needs at least 46.
        limit.emplace(static_cast<rlim_t>(*written + 10)); // not even one central header fits
    }
    std::error_code error;
    EXPECT_EQ(zip::FinishArchive(std::move(handle), &error), zip::ArchiveWriteFailed);
    EXPECT_EQ(error, std::errc::file_too_large);
    EXPECT_FALSE(platform::PathExists(archive));
}

INSTANTIATE_TEST_SUITE_P(Stages, WriteFailure, testing::ValuesIn(WriteFailureCases),
                         [](const auto& info) { return std::string(info.param.label); });

// ENOSPC must reach both ArchiveWriteError and FinishArchive's error, so that a full disk can be
// told apart from other failures.
TEST_F(ArchiveWriter, AFullDiskIsToldApartByItsError)
{
    // /dev/full takes no byte and answers every write with ENOSPC, as a full disk does. It is
    // not a regular file, so the writer leaves it in place when it gives the archive up.
    struct stat device = {};
    // Skipped where /dev/full is missing, is not a character device, or cannot be opened for
    // writing.
    if (::stat("/dev/full", &device) != 0 || !S_ISCHR(device.st_mode) ||
        ::access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full";
    const std::string small = source("small", "small");
    // Preset to an error so that a successful CreateArchive must clear it.
    std::error_code error = std::make_error_code(std::errc::io_error);
    // Opening the device succeeds; only the first write fails.
    auto handle = zip::CreateArchive("/dev/full", &error);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(error);
    // The first write fails, and every later call returns ArchiveWriteFailed with the same stored
    // cause.
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), "small", small), zip::ArchiveWriteFailed);
    EXPECT_EQ(zip::ArchiveWriteError(handle.get()), std::errc::no_space_on_device);
    EXPECT_EQ(zip::AddFileToArchive(handle.get(), "later", small), zip::ArchiveWriteFailed);
    EXPECT_EQ(zip::FinishArchive(std::move(handle), &error), zip::ArchiveWriteFailed);
    EXPECT_EQ(error, std::errc::no_space_on_device);
    struct stat after = {};
    // The writer must not delete or replace the device when it gives the archive up.
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
}

// The error reported here is ENOENT, since the folder does not exist.
TEST_F(ArchiveWriter, CreateTellsWhyTheArchiveCannotBeMade)
{
    std::error_code error;
    EXPECT_EQ(zip::CreateArchive(dir / "missing/out.zip", &error), nullptr);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

} // namespace

namespace {

// An input archive with a junk prefix, a deflated entry (at level 9, which the writer never
// uses, so a copy is told apart from a new compression) and a stored one.
struct RawInput
{
    // text and picture are declared before zip, so both are built before the builder uses them.
    Bytes text = testsupport::bytesOf(std::string(5000, 'a') + std::string(5000, 'b'));
    Bytes picture = testsupport::noise(40000, 9);
    // The 77-byte prefix means every offset counts from the start of the file and not from the
    // first entry.
    testsupport::BuiltZip zip = testsupport::ZipBuilder()
                                    .prefix(testsupport::noise(77, 1))
                                    .add({.name = "content.xml", .data = text, .deflateLevel = 9})
                                    .add({.name = "a.png", .data = picture, .method = 0})
                                    .build();

    // Describes entry index of the input archive as a raw entry. Its compressed size is the span
    // from its data to the next local header, or to the central directory for the last entry. The
    // CRC and uncompressed size come from the original data.
    [[nodiscard]] zip::RawEntry entry(std::size_t index, const Bytes& data,
                                      std::uint16_t method) const
    {
        const std::size_t end = index + 1 < zip.localHeaderOffsets.size()
                                    ? zip.localHeaderOffsets[index + 1]
                                    : zip.centralDirectoryOffset;
        return {static_cast<std::int64_t>(zip.dataOffsets[index]),
                static_cast<std::uint32_t>(end - zip.dataOffsets[index]), method,
                testsupport::crc32Of(data), static_cast<std::uint32_t>(data.size())};
    }
    // The input's compressed bytes for that entry, which a raw copy must reproduce exactly.
    [[nodiscard]] Bytes compressed(const zip::RawEntry& raw) const
    {
        const auto from = zip.bytes.begin() + raw.dataOffset;
        return {from, from + raw.compressedSize};
    }
};

} // namespace

// A raw entry takes its bytes from the input archive as they are, while its times and attributes
// come from the named source file. Those must match what an ordinary entry packed from the same
// source would get.
TEST_F(ArchiveWriter, RawEntriesCopyTheInputsBytesUnderTheSourcesTimesAndAttributes)
{
    const RawInput in;
    // The input is written to disk because AddRawEntryToArchive reads from an open file, not from
    // memory.
    testsupport::writeFile(dir / "input.zip", in.zip.bytes);
    platform::CFile64 input;
    ASSERT_TRUE(input.OpenRead(dir / "input.zip"));
    // The text entry was deflated at level 9, so equal bytes below prove a copy and not a new
    // compression.
    const zip::RawEntry deflated = in.entry(0, in.text, zip::MethodDeflated);
    const zip::RawEntry stored = in.entry(1, in.picture, zip::MethodStored);
    const std::string textSource = source("text", in.text);
    const std::string pictureSource = source("picture", in.picture);

    auto handle = zip::CreateArchive(archive);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(zip::AddRawEntryToArchive(handle.get(), "content.xml", textSource, input, deflated),
              zip::ArchiveOk);
    ASSERT_EQ(
        zip::AddRawEntryToArchive(handle.get(), "Pictures\\a.png", pictureSource, input, stored),
        zip::ArchiveOk);
    // The same source packed the ordinary way, for the times and attributes it gets.
    ASSERT_EQ(zip::AddFileToArchive(handle.get(), "again.xml", textSource), zip::ArchiveOk);
    // The third entry, "again.xml", is the ordinary baseline that the raw entries' times, extra
    // fields and attributes are compared against.
    ASSERT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveOk);

    const Bytes bytes = testsupport::readFile(archive);
    const auto decoded = testsupport::decodeArchive(bytes);
    ASSERT_EQ(decoded.central.size(), 3u);
    // Indexed in step with the first two archive entries.
    const zip::RawEntry raws[] = {deflated, stored};
    const Bytes contents[] = {in.text, in.picture};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& local = decoded.local[i];
        const auto& central = decoded.central[i];
        const Bytes data(bytes.begin() + static_cast<std::ptrdiff_t>(local.dataOffset),
                         bytes.begin() +
                             static_cast<std::ptrdiff_t>(local.dataOffset + local.compressedSize));
        // Byte-for-byte equality with the input's compressed data.
        EXPECT_EQ(data, in.compressed(raws[i])) << i;
        EXPECT_EQ(local.method, raws[i].method);
        EXPECT_EQ(central.method, raws[i].method);
        EXPECT_EQ(local.flags, raws[i].method == zip::MethodDeflated ? 0x0002 : 0x0000);
        EXPECT_EQ(central.flags, local.flags);
        EXPECT_EQ(central.crc, raws[i].crc);
        EXPECT_EQ(local.crc, raws[i].crc);
        EXPECT_EQ(central.compressedSize, raws[i].compressedSize);
        EXPECT_EQ(central.uncompressedSize, raws[i].uncompressedSize);
        EXPECT_EQ(local.uncompressedSize, raws[i].uncompressedSize);
        EXPECT_EQ(testsupport::entryData(decoded, bytes, i), contents[i]) << i;
        // Attributes come from the source file, not from the input archive.
        EXPECT_EQ(central.externalAttributes, OrdinaryFileAttributes);
        // Same stamp as the ordinary entry packed from the text source.
        EXPECT_EQ(central.dosTime, decoded.central[2].dosTime);
        EXPECT_EQ(central.dosDate, decoded.central[2].dosDate);
        EXPECT_EQ(local.extra, decoded.local[2].extra);
        EXPECT_EQ(central.extra, decoded.central[2].extra);
    }
    // Raw entries get the same "\\" to "/" name conversion as ordinary ones.
    EXPECT_EQ(decoded.central[1].name, "Pictures/a.png");
    EXPECT_EQ(testsupport::entryData(decoded, bytes, 2), in.text);

    if (testsupport::unzipTest(archive) != -1)
        EXPECT_EQ(testsupport::unzipTest(archive), 0);
    if (!testsupport::havePython())
        GTEST_SKIP() << "python3 is missing: no independent extraction";
    ASSERT_EQ(testsupport::pythonExtract(archive, dir / "extracted/"), 0);
    EXPECT_EQ(testsupport::readFile(dir / "extracted/Pictures/a.png"), in.picture);
    EXPECT_EQ(testsupport::readFile(dir / "extracted/content.xml"), in.text);
}

namespace {

// A raw entry the writer must refuse, built from a valid one, with the answer it must give.
struct RefusedRawCase
{
    const char* label;
    // A plain function pointer, so a capture-free lambda can be stored in a constexpr table.
    zip::RawEntry (*make)(const RawInput& in);
    zip::ArchiveResult result;
};

// Bad data in the input (a wrong CRC, or an offset past the end) is answered like a source that
// cannot be opened. An inconsistent description is a bad argument.
constexpr RefusedRawCase RefusedRawCases[] = {
    {"StoredBytesOfAnotherCrc",
     [](const RawInput& in) {
         auto raw = in.entry(1, in.picture, zip::MethodStored);
         // Flipping one bit makes the recorded CRC disagree with the stored bytes.
         raw.crc ^= 1;
         return raw;
     },
     zip::ArchiveCannotOpenFile},
    {"DataPastTheEndOfTheInput",
     [](const RawInput& in) {
         auto raw = in.entry(0, in.text, zip::MethodDeflated);
         // Ten bytes before the end, so the entry's compressed size runs past the end of the
         // input.
         raw.dataOffset = static_cast<std::int64_t>(in.zip.bytes.size()) - 10;
         return raw;
     },
     zip::ArchiveCannotOpenFile},
    {"UnknownMethod",
     [](const RawInput& in) {
         auto raw = in.entry(0, in.text, zip::MethodDeflated);
         // Neither stored nor deflated.
         raw.method = 12;
         return raw;
     },
     zip::ArchiveBadArgument},
    {"StoredWithTwoSizes",
     [](const RawInput& in) {
         auto raw = in.entry(1, in.picture, zip::MethodStored);
         // A stored entry must have equal compressed and uncompressed sizes.
         raw.uncompressedSize += 1;
         return raw;
     },
     zip::ArchiveBadArgument},
};

void PrintTo(const RefusedRawCase& c, std::ostream* out)
{
    *out << c.label;
}

class RefusedRawEntry : public testing::TestWithParam<RefusedRawCase>
{};

// A refused raw entry writes nothing, so the ordinary entry added after it starts at offset 0 and
// is the archive's only entry.
TEST_P(RefusedRawEntry, LeavesNothingOfTheEntryAndTheArchiveGoesOn)
{
    TempDir dir;
    const RawInput in;
    testsupport::writeFile(dir / "input.zip", in.zip.bytes);
    testsupport::writeFile(dir / "source", in.picture);
    platform::CFile64 input;
    ASSERT_TRUE(input.OpenRead(dir / "input.zip"));
    auto handle = zip::CreateArchive(dir / "out.zip");
    ASSERT_NE(handle, nullptr);
    // make builds the bad description from a fresh RawInput; the input file on disk holds the same
    // bytes.
    EXPECT_EQ(zip::AddRawEntryToArchive(handle.get(), "a.png", dir / "source", input,
                                        GetParam().make(in)),
              GetParam().result);
    // The same name is accepted again, showing the refused entry left no trace.
    ASSERT_EQ(zip::AddFileToArchive(handle.get(), "a.png", dir / "source"), zip::ArchiveOk);
    ASSERT_EQ(zip::FinishArchive(std::move(handle)), zip::ArchiveOk);
    const Bytes bytes = testsupport::readFile(dir / "out.zip");
    const auto decoded = testsupport::decodeArchive(bytes);
    ASSERT_EQ(decoded.central.size(), 1u);
    // A local header offset of 0 proves that no bytes of the refused entry stayed in the file.
    EXPECT_EQ(decoded.central[0].localHeaderOffset, 0u);
    EXPECT_EQ(testsupport::entryData(decoded, bytes, 0), in.picture);
}

// The labels become the test names, as in the other parameterised suites.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedRawEntry, testing::ValuesIn(RefusedRawCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
