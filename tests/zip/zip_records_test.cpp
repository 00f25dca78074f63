// The record readers and writers, one typed table over the four records: a value with every
// field different survives a write and a read; a record cut by one byte reads as nothing; and
// each record of an archive made by the independent test builder reads as the builder meant it
// and is written back byte for byte.
#include "support/zip_builder.h"
#include "zip/zip_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using testsupport::Bytes;

// The one-entry archive the builder-side checks read: a deflated entry whose sizes follow it in
// a data descriptor, with a local extra field and a prefix that moves every offset.
const testsupport::BuiltZip& builtArchive()
{
    static const testsupport::BuiltZip built = [] {
        testsupport::ZipEntry entry;
        entry.name = "Pictures/p.png";
        entry.data = testsupport::noise(3000, 11);
        entry.dataDescriptor = true;
        entry.flags = 0x0002;
        entry.localExtra = {0x55, 0x54, 1, 0, 3};
        entry.externalAttributes = 0x81A40000u;
        return testsupport::ZipBuilder().prefix(Bytes(7, 0xAA)).add(entry).build();
    }();
    return built;
}

std::size_t compressedSizeOf(const testsupport::BuiltZip& built)
{
    return built.centralDirectoryOffset - built.dataOffsets[0] - zip::descriptor::RecordSize;
}

template <typename Record> struct RecordTraits;

template <> struct RecordTraits<zip::LocalHeaderRecord>
{
    static constexpr std::size_t Size = zip::local::HeaderSize;
    static constexpr auto read = zip::readLocalHeader;
    static constexpr auto write = zip::writeLocalHeader;
    static zip::LocalHeaderRecord distinct()
    {
        return {0x01020304, 0x0506,     0x0708,     0x090A, 0x0B0C, 0x0D0E,
                0x0F101112, 0x13141516, 0x1718191A, 0x1B1C, 0x1D1E};
    }
    static std::size_t offsetIn(const testsupport::BuiltZip& built)
    {
        return built.localHeaderOffsets[0];
    }
    static void expectBuilt(const zip::LocalHeaderRecord& h, const testsupport::BuiltZip&)
    {
        EXPECT_EQ(h.signature, zip::LocalHeaderSignature);
        EXPECT_EQ(h.flags, 0x000A); // the entry's own bit 1 and the descriptor's bit 3
        EXPECT_EQ(h.method, zip::MethodDeflated);
        EXPECT_EQ(h.dosTime, 0x6000);
        EXPECT_EQ(h.dosDate, 0x5A21);
        EXPECT_EQ(h.crc, 0u); // they follow in the descriptor
        EXPECT_EQ(h.compressedSize, 0u);
        EXPECT_EQ(h.nameLength, 14);
        EXPECT_EQ(h.extraLength, 5);
    }
};

template <> struct RecordTraits<zip::DataDescriptor>
{
    static constexpr std::size_t Size = zip::descriptor::RecordSize;
    static constexpr auto read = zip::readDataDescriptor;
    static constexpr auto write = zip::writeDataDescriptor;
    static zip::DataDescriptor distinct()
    {
        return {0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10};
    }
    static std::size_t offsetIn(const testsupport::BuiltZip& built)
    {
        return built.dataOffsets[0] + compressedSizeOf(built);
    }
    static void expectBuilt(const zip::DataDescriptor& d, const testsupport::BuiltZip& built)
    {
        EXPECT_EQ(d.signature, zip::DataDescriptorSignature);
        EXPECT_EQ(d.crc, testsupport::crc32Of(testsupport::noise(3000, 11)));
        EXPECT_EQ(d.compressedSize, compressedSizeOf(built));
        EXPECT_EQ(d.uncompressedSize, 3000u);
    }
};

template <> struct RecordTraits<zip::CentralHeader>
{
    static constexpr std::size_t Size = zip::central::HeaderSize;
    static constexpr auto read = zip::readCentralHeader;
    static constexpr auto write = zip::writeCentralHeader;
    static zip::CentralHeader distinct()
    {
        return {0x01020304, 0x0506,     0x0708,     0x090A,     0x0B0C,    0x0D0E,
                0x0F10,     0x11121314, 0x15161718, 0x191A1B1C, 0x1D1E,    0x1F20,
                0x2122,     0x2324,     0x2526,     0x2728292A, 0x2B2C2D2E};
    }
    static std::size_t offsetIn(const testsupport::BuiltZip& built)
    {
        return built.centralDirectoryOffset;
    }
    static void expectBuilt(const zip::CentralHeader& h, const testsupport::BuiltZip& built)
    {
        EXPECT_EQ(h.signature, zip::CentralHeaderSignature);
        EXPECT_EQ(h.method, zip::MethodDeflated);
        EXPECT_EQ(h.crc, testsupport::crc32Of(testsupport::noise(3000, 11)));
        EXPECT_EQ(h.compressedSize, compressedSizeOf(built));
        EXPECT_EQ(h.uncompressedSize, 3000u);
        EXPECT_EQ(h.nameLength, 14);
        EXPECT_EQ(h.externalAttributes, 0x81A40000u);
        // Counted from the archive's first byte, which the prefix moved.
        EXPECT_EQ(h.localHeaderOffset, built.localHeaderOffsets[0] - 7);
    }
};

template <> struct RecordTraits<zip::EndRecord>
{
    static constexpr std::size_t Size = zip::endrecord::RecordSize;
    static constexpr auto read = zip::readEndRecord;
    static constexpr auto write = zip::writeEndRecord;
    static zip::EndRecord distinct()
    {
        return {0x01020304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E0F10, 0x11121314, 0x1516};
    }
    static std::size_t offsetIn(const testsupport::BuiltZip& built)
    {
        return built.bytes.size() - zip::endrecord::RecordSize;
    }
    static void expectBuilt(const zip::EndRecord& e, const testsupport::BuiltZip& built)
    {
        EXPECT_EQ(e.signature, zip::EndRecordSignature);
        EXPECT_EQ(e.entriesOnDisk, 1);
        EXPECT_EQ(e.totalEntries, 1);
        EXPECT_EQ(e.directoryOffset, built.centralDirectoryOffset - 7);
        EXPECT_EQ(e.directorySize, offsetIn(built) - built.centralDirectoryOffset);
        EXPECT_EQ(e.commentLength, 0);
    }
};

template <typename Record> class ZipRecord : public testing::Test
{
};

using Records =
    testing::Types<zip::LocalHeaderRecord, zip::DataDescriptor, zip::CentralHeader, zip::EndRecord>;

class RecordNames
{
public:
    template <typename Record> static std::string GetName(int)
    {
        if (std::is_same_v<Record, zip::LocalHeaderRecord>)
            return "LocalHeaderRecord";
        if (std::is_same_v<Record, zip::DataDescriptor>)
            return "DataDescriptor";
        if (std::is_same_v<Record, zip::CentralHeader>)
            return "CentralHeader";
        return "EndRecord";
    }
};

TYPED_TEST_SUITE(ZipRecord, Records, RecordNames);

TYPED_TEST(ZipRecord, EveryFieldSurvivesAWriteAndARead)
{
    using Traits = RecordTraits<TypeParam>;
    // Every byte of the value differs from every other, so two fields sharing a byte, or one
    // written at the wrong width, shows.
    const TypeParam value = Traits::distinct();
    Bytes bytes(Traits::Size + 8, 0xEE);
    Traits::write(bytes, value);
    EXPECT_TRUE(std::all_of(bytes.begin() + Traits::Size, bytes.end(), [](std::uint8_t b) {
        return b == 0xEE;
    })) << "written past the record";
    Bytes sorted(bytes.begin(), bytes.begin() + Traits::Size);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
        << "a byte was left out or written twice";
    EXPECT_EQ(bytes[0], 0x04) << "little-endian, low byte first";
    const auto read = Traits::read(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, value);
}

TYPED_TEST(ZipRecord, ARecordCutByOneByteReadsAsNothing)
{
    using Traits = RecordTraits<TypeParam>;
    Bytes bytes(Traits::Size, 0);
    Traits::write(bytes, Traits::distinct());
    EXPECT_FALSE(Traits::read(std::span(bytes).first(Traits::Size - 1)));
    EXPECT_FALSE(Traits::read({}));
    // A wrong signature is the caller's to judge: the reader hands it back as it lies.
    bytes[0] = 0x00;
    const auto read = Traits::read(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->signature, 0x01020300u);
}

TYPED_TEST(ZipRecord, ReadsTheIndependentBuildersRecordAndWritesItBackByteForByte)
{
    using Traits = RecordTraits<TypeParam>;
    const auto& built = builtArchive();
    const std::size_t at = Traits::offsetIn(built);
    ASSERT_LE(at + Traits::Size, built.bytes.size());
    const auto original = std::span(built.bytes).subspan(at, Traits::Size);
    const auto read = Traits::read(std::span(built.bytes).subspan(at));
    ASSERT_TRUE(read);
    Traits::expectBuilt(*read, built);
    Bytes rewritten(Traits::Size, 0);
    Traits::write(rewritten, *read);
    EXPECT_TRUE(std::equal(rewritten.begin(), rewritten.end(), original.begin()));
}

} // namespace
