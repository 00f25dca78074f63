// Names put right after salvage: a bit flipped in a local header's name gives way to the name
// of the central-directory record at the entry's offset with its CRC-32 and size; a copy of a
// named entry under a damaged name is left out; a directory entry whose slash was flipped
// stays a directory; a header whose name is over the cap is reported, not dropped silently.
#include "platform/file_system.h"
#include "salvage/entry_names.h"
#include "salvage_fixture.h"
#include "zip/record_layout.h"

#include <algorithm>

namespace {

using salvagetest::Bytes;
using salvagetest::SalvageTest;
using testsupport::ZipBuilder;

// Flips bit (a mask) of the name byte at position in the local header at headerOffset.
void flipLocalName(Bytes& bytes, std::size_t headerOffset, std::size_t position, std::uint8_t bit)
{
    bytes.at(headerOffset + zip::local::HeaderSize + position) ^= bit;
}

std::size_t indexOf(const salvagetest::Drawing& drawing, const std::string& name)
{
    const auto it = std::find_if(drawing.entries.begin(), drawing.entries.end(),
                                 [&](const auto& entry) { return entry.first == name; });
    return static_cast<std::size_t>(it - drawing.entries.begin());
}

std::vector<std::string> sortedNames(const salvagetest::Drawing& drawing)
{
    std::vector<std::string> names;
    for (const auto& entry : drawing.entries)
        names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t reportsNamed(const CFileRepairer& repairer, const std::string& name)
{
    const auto& entries = repairer.SalvagedEntries();
    return static_cast<std::size_t>(std::count_if(
        entries.begin(), entries.end(), [&](const EntryReport& e) { return e.name == name; }));
}

struct FlippedName
{
    const char* label;
    const char* entry;
    std::size_t position;
    std::uint8_t bit;
};

// A letter's case, a byte that is not UTF-8, a control character: the ways one bit spoils a name.
constexpr FlippedName FlippedNames[] = {
    {"LetterCase", "styles.xml", 0, 0x20},
    {"NotUtf8", "mimetype", 5, 0x80},
    {"ControlCharacter", "Pictures/10000201000001F4000001F4.png", 13, 0x20},
    {"ManifestName", "META-INF/manifest.xml", 19, 0x80},
};

class CentralDirectoryName : public SalvageTest, public testing::WithParamInterface<FlippedName>
{};

TEST_P(CentralDirectoryName, WinsOverAFlippedLocalName)
{
    auto drawing = salvagetest::libreOfficeDrawing();
    const FlippedName& flip = GetParam();
    const std::string right = flip.entry;
    std::string damaged = right;
    damaged[flip.position] = static_cast<char>(damaged[flip.position] ^ flip.bit);
    flipLocalName(drawing.zip.bytes, drawing.zip.localHeaderOffsets[indexOf(drawing, right)],
                  flip.position, flip.bit);
    salvage(drawing.zip.bytes);

    EXPECT_EQ(files(), sortedNames(drawing)); // the damaged name is not packed beside it
    EXPECT_EQ(file(right), drawing.entries[indexOf(drawing, right)].second);
    ASSERT_EQ(repairer.RenamedEntries().size(), 1u);
    EXPECT_EQ(repairer.RenamedEntries()[0].from, damaged);
    EXPECT_EQ(repairer.RenamedEntries()[0].to, right);
    EXPECT_EQ(repairer.RenamedEntries()[0].reason, namefix::CentralDirectory);
    EXPECT_EQ(reportsNamed(repairer, right), 1u);
    EXPECT_EQ(reportsNamed(repairer, damaged), 0u);
    EXPECT_TRUE(repairer.OmittedEntries().empty());
}

INSTANTIATE_TEST_SUITE_P(Flips, CentralDirectoryName, testing::ValuesIn(FlippedNames),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SalvageTest, ARecordNameXmlCannotCarryDoesNotWinOverASoundOne)
{
    auto drawing = salvagetest::libreOfficeDrawing();
    // The record of styles.xml is the fifth; the builder writes no extra fields or comments.
    std::size_t at = drawing.zip.centralDirectoryOffset;
    for (std::size_t i = 0; i < indexOf(drawing, "styles.xml"); ++i)
        at += zip::central::HeaderSize + drawing.entries[i].first.size();
    drawing.zip.bytes.at(at + zip::central::HeaderSize + 2) ^= 0x80;
    salvage(drawing.zip.bytes);

    EXPECT_EQ(files(), sortedNames(drawing));
    EXPECT_TRUE(repairer.RenamedEntries().empty());
}

TEST_F(SalvageTest, ACopyUnderADamagedNameOfANamedEntryIsLeftOut)
{
    // The same picture stored twice, the second copy's name damaged in its local header.
    const Bytes picture = testsupport::noise(5000, 3);
    auto zip = ZipBuilder()
                   .add({.name = "Pictures/a.png", .data = picture, .method = 0})
                   .add({.name = "Pictures/a.png", .data = picture, .method = 0})
                   .build();
    flipLocalName(zip.bytes, zip.localHeaderOffsets[1], 13, 0x01); // a.png -> a.pnf
    salvage(zip.bytes);

    EXPECT_EQ(files(), std::vector<std::string>{"Pictures/a.png"});
    ASSERT_EQ(repairer.OmittedEntries().size(), 1u);
    EXPECT_EQ(repairer.OmittedEntries()[0].name, "Pictures/a.pnf");
    EXPECT_EQ(repairer.OmittedEntries()[0].reason, namefix::Duplicate);
    EXPECT_EQ(repairer.OmittedEntries()[0].sameAs, "Pictures/a.png");
    EXPECT_EQ(reportsNamed(repairer, "Pictures/a.pnf"), 0u);
}

// Large pictures are placed as their heads, their bytes left in the input: a copy is still told
// by all of its bytes, not by its head and size.
struct SecondCopy
{
    const char* label;
    std::size_t size;
    bool sameBytes; // else it differs past its head, with the same size and CRC-32
};

constexpr std::size_t LargePicture = std::size_t{3} << 20;

constexpr SecondCopy SecondCopies[] = {
    {"LargeSameBytes", LargePicture, true},
    {"LargeOtherTailSameCrc", LargePicture, false},
    {"SmallOtherBytesSameCrc", 5000, false},
};

class SecondCopyUnderDamagedName : public SalvageTest,
                                   public testing::WithParamInterface<SecondCopy>
{};

TEST_P(SecondCopyUnderDamagedName, IsLeftOutOnlyWhenItHoldsTheSameBytes)
{
    const auto& c = GetParam();
    const Bytes picture = testsupport::noise(c.size, 3);
    Bytes other = picture;
    if (!c.sameBytes) {
        // Differing by a multiple of the CRC-32's polynomial keeps the sum.
        constexpr std::uint8_t Polynomial[] = {0x41, 0x06, 0x71, 0xDB, 0x01};
        for (std::size_t i = 0; i < std::size(Polynomial); ++i)
            other[c.size - 100 + i] ^= Polynomial[i];
        ASSERT_EQ(testsupport::crc32Of(other), testsupport::crc32Of(picture));
    }
    auto zip = ZipBuilder()
                   .add({.name = "Pictures/a.png", .data = picture, .method = 0})
                   .add({.name = "Pictures/a.png", .data = other, .method = 0})
                   .build();
    flipLocalName(zip.bytes, zip.localHeaderOffsets[1], 13, 0x01); // a.png -> a.pnf
    salvage(zip.bytes);

    if (c.sameBytes) {
        EXPECT_EQ(files(), std::vector<std::string>{"Pictures/a.png"});
        ASSERT_EQ(repairer.OmittedEntries().size(), 1u);
        EXPECT_EQ(file("Pictures/a.png"), picture); // made whole to be compared
    } else {
        EXPECT_EQ(files(), (std::vector<std::string>{"Pictures/a.pnf", "Pictures/a.png"}));
        EXPECT_TRUE(repairer.OmittedEntries().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Copies, SecondCopyUnderDamagedName, testing::ValuesIn(SecondCopies),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SalvageTest, ALargePictureTakesTheRecordNameOverAFlippedLocalOne)
{
    // Placed as its head only, it is still known by its CRC-32.
    auto zip = ZipBuilder()
                   .add({.name = "Pictures/a.png",
                         .data = testsupport::noise(LargePicture, 5),
                         .method = 0})
                   .build();
    flipLocalName(zip.bytes, zip.localHeaderOffsets[0], 13, 0x01);
    salvage(zip.bytes);
    EXPECT_EQ(files(), std::vector<std::string>{"Pictures/a.png"});
    ASSERT_EQ(repairer.RenamedEntries().size(), 1u);
    EXPECT_EQ(repairer.RenamedEntries()[0].from, "Pictures/a.pnf");
}

TEST_F(SalvageTest, ACopyNoRecordNamesIsLeftOutWhenItRepeatsANamedEntry)
{
    // The record of the damaged copy is lost: nothing names it, its bytes are a named entry's.
    const Bytes picture = testsupport::noise(5000, 3);
    auto zip =
        ZipBuilder()
            .add({.name = "Pictures/a.png", .data = picture, .method = 0})
            .add({.name = "Pictures/b.png", .data = testsupport::noise(3000, 4), .method = 0})
            .add({.name = "Pictures/a.pnf", .data = picture, .method = 0})
            .build();
    std::size_t third = zip.centralDirectoryOffset;
    for (const char* name : {"Pictures/a.png", "Pictures/b.png"})
        third += zip::central::HeaderSize + std::string_view(name).size();
    zip.bytes.at(third) = 0; // its signature is gone
    salvage(zip.bytes);

    EXPECT_EQ(files(), (std::vector<std::string>{"Pictures/a.png", "Pictures/b.png"}));
    ASSERT_EQ(repairer.OmittedEntries().size(), 1u);
    EXPECT_EQ(repairer.OmittedEntries()[0].name, "Pictures/a.pnf");
    EXPECT_EQ(repairer.OmittedEntries()[0].sameAs, "Pictures/a.png");
}

struct DirectoryCase
{
    const char* label;
    const char* name; // as the archive holds it
    bool centralDirectory;
    const char* damaged; // after the flip of its last byte
    const char* becomes; // the directory it stays, or nullptr when the empty file stays
    std::string_view reason;
};

constexpr DirectoryCase DirectoryCases[] = {
    {"ByCentralDirectory", "Configurations2/floater/", true, "Configurations2/floater?",
     "Configurations2/floater/", namefix::CentralDirectory},
    {"ByItsLastByte", "Configurations2/floater/", false, "Configurations2/floater?",
     "Configurations2/floater/", namefix::DirectoryEntry},
    // An empty file that ends in a letter one bit from '/' may be just that.
    {"EmptyFileStays", "notes/memo", false, "notes/memo", nullptr, {}},
};

class DirectoryEntry : public SalvageTest, public testing::WithParamInterface<DirectoryCase>
{};

TEST_P(DirectoryEntry, WithAFlippedSlashDoesNotBecomeAnEmptyFile)
{
    const DirectoryCase& c = GetParam();
    const std::string name = c.name;
    ZipBuilder builder;
    builder.add({.name = name, .data = {}, .method = 0})
        .add({.name = "content.xml", .data = salvagetest::textBytes("<a>text</a>")});
    if (!c.centralDirectory)
        builder.withoutCentralDirectory();
    auto zip = builder.build();
    if (name.back() == '/')
        flipLocalName(zip.bytes, zip.localHeaderOffsets[0], name.size() - 1, 0x10);
    salvage(zip.bytes);

    if (!c.becomes) {
        EXPECT_EQ(files(), (std::vector<std::string>{"content.xml", c.damaged}));
        EXPECT_TRUE(repairer.RenamedEntries().empty());
        return;
    }
    EXPECT_EQ(files(), std::vector<std::string>{"content.xml"});
    EXPECT_TRUE(platform::IsDirectory(tree + c.becomes));
    ASSERT_EQ(repairer.RenamedEntries().size(), 1u);
    EXPECT_EQ(repairer.RenamedEntries()[0].from, c.damaged);
    EXPECT_EQ(repairer.RenamedEntries()[0].to, c.becomes);
    EXPECT_EQ(repairer.RenamedEntries()[0].reason, c.reason);
    EXPECT_EQ(reportsNamed(repairer, c.damaged), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectoryEntry, testing::ValuesIn(DirectoryCases),
                         [](const auto& info) { return std::string(info.param.label); });

class LongName : public SalvageTest, public testing::WithParamInterface<std::size_t>
{};

TEST_P(LongName, OverTheCapIsReportedNotDroppedSilently)
{
    const std::size_t length = GetParam();
    const std::string name = "Pictures/" + std::string(length - 13, 'a') + ".png";
    const auto zip = ZipBuilder()
                         .add({.name = name, .data = testsupport::noise(700), .method = 0})
                         .add({.name = "content.xml", .data = salvagetest::textBytes("<a/>")})
                         .withoutCentralDirectory()
                         .build();
    salvage(zip.bytes);

    if (length <= salvage::MaxEntryNameLength) {
        EXPECT_EQ(files(), (std::vector<std::string>{name, "content.xml"}));
        EXPECT_TRUE(repairer.OmittedEntries().empty());
    } else {
        EXPECT_EQ(files(), std::vector<std::string>{"content.xml"});
        ASSERT_EQ(repairer.OmittedEntries().size(), 1u);
        EXPECT_EQ(repairer.OmittedEntries()[0].name, name);
        EXPECT_EQ(repairer.OmittedEntries()[0].reason, namefix::NameTooLong);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongName, testing::Values(260, 261));

TEST(OneBitApart, OnlyOneFlippedBitCounts)
{
    EXPECT_TRUE(salvage::OneBitApart("styles.xml", "Styles.xml"));
    EXPECT_FALSE(salvage::OneBitApart("styles.xml", "styles.xml"));
    EXPECT_FALSE(salvage::OneBitApart("styles.xml", "Styles.xmL"));
    EXPECT_FALSE(salvage::OneBitApart("styles.xml", "styles.xm"));
    EXPECT_FALSE(salvage::OneBitApart("a", "b")); // 0x61 and 0x62 differ in two bits
    EXPECT_TRUE(salvage::OneBitApart("a", "c"));
}

} // namespace
