// Entries read where they lie: a deflated entry ends where its stream ends and keeps what
// inflates before damage; checked copies claim their bytes, so headers inside them are no
// entries; of two copies of a name the better one stays.
#include "salvage_fixture.h"
#include "zip/le_bytes.h"

#include <algorithm>

namespace {

using salvagetest::Bytes;
using salvagetest::SalvageTest;
using testsupport::ZipBuilder;

Bytes lines(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "<text:p>line " + std::to_string(i) + " of the garden plan</text:p>\n";
    return testsupport::bytesOf(text);
}

// Searches from the back, so when a name was reported more than once the last report is returned,
// and null when it was never reported.
const EntryReport* reportOf(const CFileRepairer& repairer, const std::string& name)
{
    const auto& entries = repairer.Report().entries;
    const auto it = std::find_if(entries.rbegin(), entries.rend(),
                                 [&](const EntryReport& e) { return e.name == name; });
    return it == entries.rend() ? nullptr : &*it;
}

TEST_F(SalvageTest, DeflatedEntryCutShortKeepsWhatInflates)
{
    // lines(3000) is about 130 KB of highly repetitive text, so 3000 compressed bytes inflate to
    // far more than 3000 bytes, which is what the size checks below rely on.
    const Bytes text = lines(3000);
    auto zip = ZipBuilder()
                   .add({.name = "content.xml", .data = text, .dataDescriptor = true})
                   .withoutCentralDirectory()
                   .build();
    // With a data descriptor the header carries no sizes, and without a central directory nothing
    // else does, so the entry's end can come only from the deflate stream itself.
    zip.bytes.resize(zip.dataOffsets[0] + 3000); // cut inside the compressed data
    salvage(zip.bytes);

    const Bytes got = file("content.xml");
    EXPECT_GT(got.size(), 3000u);
    EXPECT_LT(got.size(), text.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), text.begin()));
    // Asserted first so the dereference on the next line is never made on null.
    ASSERT_TRUE(reportOf(repairer, "content.xml"));
    EXPECT_EQ(reportOf(repairer, "content.xml")->state, EntryState::Partial);
}

// One way an entry's CRC-32 and sizes can reach the salvage, so that it can be proved whole.
struct CheckCase
{
    const char* name;
    bool dataDescriptor;
    bool signedDescriptor;
    // Overrides the compressed size in the local header; 5 bytes is far shorter than the real
    // stream, so the entry must still be read to where its stream ends.
    std::optional<std::uint32_t> wrongCompressedSize;
};

const CheckCase Checks[] = {
    {"SizesInTheHeader", false, false, std::nullopt},
    {"SignedDescriptor", true, true, std::nullopt},
    {"DescriptorWithoutSignature", true, false, std::nullopt},
    {"WrongCompressedSizeInTheHeader", false, false, 5u},
};

class CheckedEntry : public SalvageTest, public testing::WithParamInterface<CheckCase>
{};

TEST_P(CheckedEntry, ComesBackIntact)
{
    const auto& c = GetParam();
    const Bytes text = lines(500);
    auto zip = ZipBuilder()
                   .add({.name = "styles.xml",
                         .data = text,
                         .dataDescriptor = c.dataDescriptor,
                         .localCompressedSize = c.wrongCompressedSize})
                   .add({.name = "meta.xml", .data = lines(3)})
                   .build();
    if (c.dataDescriptor && !c.signedDescriptor) { // drop the descriptor's signature
        // A signed descriptor is 16 bytes (signature, CRC-32 and two 32-bit sizes) lying just
        // before the next local header; erasing its first 4 bytes leaves an unsigned 12-byte
        // descriptor.
        const std::size_t at = zip.localHeaderOffsets[1] - 16;
        zip.bytes.erase(zip.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        zip.bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
    }
    salvage(zip.bytes);
    EXPECT_EQ(file("styles.xml"), text);
    ASSERT_TRUE(reportOf(repairer, "styles.xml"));
    EXPECT_EQ(reportOf(repairer, "styles.xml")->state, EntryState::Intact);
    // meta.xml coming back whole shows that styles.xml did not swallow the header that follows it.
    EXPECT_EQ(file("meta.xml"), lines(3));
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckedEntry, testing::ValuesIn(Checks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SalvageTest, HeaderInsideCheckedDeflateDataIsNoEntry)
{
    // Level 0 keeps the data verbatim in stored deflate blocks, false header and all.
    const Bytes inner = ZipBuilder()
                            .add({.name = "inner.txt", .data = lines(2), .method = 0})
                            .withoutCentralDirectory()
                            .build()
                            .bytes;
    Bytes text = lines(10);
    // The inner archive's local header now lies within content.xml's data, so a signature scan
    // finds it there.
    salvagetest::append(text, inner);
    salvage(
        ZipBuilder()
            .add({.name = "content.xml", .data = text, .deflateLevel = 0, .dataDescriptor = true})
            .add({.name = "settings.xml", .data = lines(4)})
            .build()
            .bytes);
    // Exactly these two names: inner.txt is not extracted, because the proved content.xml claims
    // the bytes that hold its header.
    EXPECT_EQ(files(), (std::vector<std::string>{"content.xml", "settings.xml"}));
    EXPECT_EQ(file("content.xml"), text);
}

TEST_F(SalvageTest, DamagedLaterCopyNeverReplacesAnIntactOne)
{
    const Bytes text = lines(800);
    auto zip = ZipBuilder()
                   .add({.name = "content.xml", .data = text})
                   .add({.name = "content.xml", .data = text})
                   .withoutCentralDirectory()
                   .build();
    const std::size_t second = zip.dataOffsets[1];
    // Forty 0xFF bytes, 200 bytes into the second copy's data, spoil its stream or its CRC-32, so
    // only the first copy can be proved.
    std::fill_n(zip.bytes.begin() + static_cast<std::ptrdiff_t>(second + 200), 40, 0xFF);
    salvage(zip.bytes);
    EXPECT_EQ(file("content.xml"), text);
}

TEST_F(SalvageTest, IntactLaterCopyReplacesADamagedOne)
{
    const Bytes text = lines(800);
    auto zip = ZipBuilder()
                   .add({.name = "content.xml", .data = text})
                   .add({.name = "content.xml", .data = text})
                   .withoutCentralDirectory()
                   .build();
    // The same damage, this time to the first copy, leaves the later copy as the only sound one.
    std::fill_n(zip.bytes.begin() + static_cast<std::ptrdiff_t>(zip.dataOffsets[0] + 200), 40,
                0xFF);
    salvage(zip.bytes);
    EXPECT_EQ(file("content.xml"), text);
}

} // namespace

namespace {

// What the salvage records of where one entry came from, for packing it later.
struct SourceCase
{
    const char* label;
    // Captureless lambdas convert to this plain function pointer, which lets the case table be
    // constexpr.
    testsupport::BuiltZip (*make)();
    std::uint16_t method;
    bool intact; // its bytes in the input are recorded as giving the placed file
};

// Without a central directory the entry can only be found by scanning for its local header.
testsupport::BuiltZip oneEntry(testsupport::ZipEntry entry)
{
    return testsupport::ZipBuilder().add(std::move(entry)).withoutCentralDirectory().build();
}

constexpr SourceCase SourceCases[] = {
    {"DeflatedWithDescriptor",
     [] { return oneEntry({.name = "a.xml", .data = lines(300), .dataDescriptor = true}); }, 8,
     true},
    {"Stored", [] { return oneEntry({.name = "a.png", .data = lines(30), .method = 0}); }, 0, true},
    {"DeflatedCutShort",
     [] {
         auto zip = oneEntry({.name = "a.xml", .data = lines(3000)});
         zip.bytes.resize(zip.dataOffsets[0] + 3000);
         return zip;
     },
     8, false},
    // Its CRC-32 names the flipped bit, which is put right: the file is whole, the input's
    // bytes are not.
    {"StoredWithAFlippedBitPutRight",
     [] {
         auto zip = oneEntry({.name = "a.png", .data = lines(30), .method = 0});
         // Byte 100 lies well inside the roughly 1.3 KB of stored data, so the flip changes the
         // file's bytes and not its header.
         zip.bytes.at(zip.dataOffsets[0] + 100) ^= 0x04;
         return zip;
     },
     0, false},
};

// gtest prints a parameter with this instead of dumping the struct's raw bytes, function pointer
// included.
void PrintTo(const SourceCase& c, std::ostream* out)
{
    *out << c.label;
}

class EntrySourceRecord : public SalvageTest, public testing::WithParamInterface<SourceCase>
{};

TEST_P(EntrySourceRecord, SaysWhereTheBytesOfAWholeUnmendedEntryLie)
{
    const auto zip = GetParam().make();
    salvage(zip.bytes);
    const auto& sources = repairer.EntrySources();
    ASSERT_EQ(sources.size(), 1u);
    // The first element of the pair is the entry's name, which is then used to read the placed
    // file.
    const auto& [name, source] = *sources.begin();
    EXPECT_EQ(source.method, GetParam().method);
    // Asserted so that intact is dereferenced below only when it is set; entries not recorded as
    // intact stop at this point.
    ASSERT_EQ(source.intact.has_value(), GetParam().intact);
    if (!source.intact)
        return;
    const Bytes placed = file(name);
    // The offset must be the position in the input as given, the same one the builder recorded.
    EXPECT_EQ(source.intact->dataOffset, static_cast<std::int64_t>(zip.dataOffsets[0]));
    EXPECT_EQ(source.intact->method, GetParam().method);
    EXPECT_EQ(source.intact->crc, testsupport::crc32Of(placed));
    EXPECT_EQ(source.intact->uncompressedSize, placed.size());
    // The bytes recorded are the entry's data and nothing after it: a stored entry's are the
    // file, a deflated entry's end where its data descriptor begins.
    const auto from = zip.bytes.begin() + source.intact->dataOffset;
    const auto end = from + source.intact->compressedSize;
    // DeflatedWithDescriptor is the only intact deflated case, so for it the recorded compressed
    // size must end exactly where the descriptor's signature starts.
    if (GetParam().method == 0)
        EXPECT_EQ(Bytes(from, end), placed);
    else
        EXPECT_TRUE(std::equal(std::begin(salvagetest::DescriptorSig),
                               std::end(salvagetest::DescriptorSig), end));
}

INSTANTIATE_TEST_SUITE_P(Cases, EntrySourceRecord, testing::ValuesIn(SourceCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
