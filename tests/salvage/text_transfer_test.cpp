// Drawings that went through a text-mode transfer: every LF made CR LF (naively, or leaving an
// existing CR LF alone), or every CR LF made LF. The entries come back byte for byte, proved by
// their checksums; a sound drawing that merely holds CR LF is left as it is.
#include "platform/file64.h"
#include "salvage/cr_restore.h"
#include "salvage/text_transfer.h"
#include "salvage_fixture.h"

#include <zlib.h>

#include <array>
#include <map>

namespace {

using salvage::TextTransfer;
using salvagetest::Bytes;
using salvagetest::SalvageTest;

constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t Lf = 0x0A;

Bytes naiveCrLf(const Bytes& bytes)
{
    Bytes out;
    for (const std::uint8_t byte : bytes) {
        if (byte == Lf)
            out.push_back(Cr);
        out.push_back(byte);
    }
    return out;
}

// unix2dos: an LF already after a CR stays as it is.
Bytes unix2dos(const Bytes& bytes)
{
    Bytes out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == Lf && (i == 0 || bytes[i - 1] != Cr))
            out.push_back(Cr);
        out.push_back(bytes[i]);
    }
    return out;
}

Bytes crLfToLf(const Bytes& bytes)
{
    Bytes out;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == Cr && i + 1 < bytes.size() && bytes[i + 1] == Lf))
            out.push_back(bytes[i]);
    return out;
}

void putBig32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendChunk(Bytes& png, std::string_view type, const Bytes& data)
{
    putBig32(png, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type.begin(), type.end());
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    putBig32(png, testsupport::crc32Of(typed));
}

// A PNG of chunks with sound checksums: noise as its picture data, split like an encoder does,
// with CR LF pairs of its own in the first and third picture chunk.
Bytes pngPicture()
{
    Bytes png = {0x89, 'P', 'N', 'G', Cr, Lf, 0x1A, Lf};
    appendChunk(png, "IHDR", testsupport::noise(13, 3));
    for (std::uint32_t chunk = 0; chunk < 3; ++chunk) {
        Bytes data = testsupport::noise(32768, 20 + chunk);
        if (chunk != 1) {
            data[100] = Cr;
            data[101] = Lf;
            data[20000] = Cr;
            data[20001] = Lf;
        }
        appendChunk(png, "IDAT", data);
    }
    appendChunk(png, "IEND", {});
    return png;
}

// An XML part whose text holds words of noise, so that its deflate data looks random too.
Bytes xmlText(int paragraphs, std::uint32_t seed = 1)
{
    static constexpr char Hex[] = "0123456789abcdef";
    const Bytes words = testsupport::noise(static_cast<std::size_t>(paragraphs) * 8, seed);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content>\n";
    for (int i = 0; i < paragraphs; ++i) {
        text += "<text:p text:style-name=\"P" + std::to_string(i % 7) + "\">Shape ";
        for (int j = 0; j < 8; ++j) {
            const std::uint8_t byte = words[static_cast<std::size_t>(i) * 8 + j];
            text += {Hex[byte >> 4], Hex[byte & 15]};
        }
        text += "</text:p>\n";
    }
    text += "</office:document-content>\n";
    return salvagetest::textBytes(text);
}

std::size_t crLfPairs(const Bytes& bytes)
{
    std::size_t pairs = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        pairs += bytes[i] == Cr && bytes[i + 1] == Lf ? 1 : 0;
    return pairs;
}

// A drawing laid out as LibreOffice writes one, whose entries hold CR LF of their own: a PNG,
// a stored text with CR LF line ends, and a content part whose compressed bytes hold one.
std::vector<std::pair<std::string, Bytes>> transferEntries()
{
    // The content part's words are chosen so that its deflate data holds exactly one CR LF.
    std::uint32_t seed = 1;
    while (crLfPairs(testsupport::rawDeflate(xmlText(600, seed))) != 1)
        ++seed;
    return {
        {"mimetype", salvagetest::textBytes("application/vnd.oasis.opendocument.graphics")},
        {"Pictures/10000000000001F4.png", pngPicture()},
        {"notes.txt", salvagetest::textBytes("first line\r\nsecond line\r\n")},
        {"content.xml", xmlText(600, seed)},
        {"styles.xml", xmlText(40)},
        {"META-INF/manifest.xml", xmlText(5)},
    };
}

Bytes drawingOf(const std::vector<std::pair<std::string, Bytes>>& entries)
{
    testsupport::ZipBuilder builder;
    for (const auto& [name, data] : entries) {
        const bool stored = name == "mimetype" || name.ends_with(".png") || name.ends_with(".txt");
        builder.add({.name = name,
                     .data = data,
                     .method = static_cast<std::uint16_t>(stored ? 0 : 8),
                     .dataDescriptor = !stored});
    }
    return builder.build().bytes;
}

struct TransferCase
{
    const char* name;
    Bytes (*transform)(const Bytes&);
    TextTransfer undone;
};

constexpr TransferCase Transfers[] = {
    {"NaiveCrLf", naiveCrLf, TextTransfer::LfToCrLf},
    {"Unix2Dos", unix2dos, TextTransfer::LfToCrLf},
    {"CrLfToLf", crLfToLf, TextTransfer::CrLfToLf},
};

class TransferUndo : public SalvageTest, public testing::WithParamInterface<TransferCase>
{};

TEST_P(TransferUndo, EntriesComeBackByteForByte)
{
    const auto entries = transferEntries();
    const Bytes sound = drawingOf(entries);
    ASSERT_GT(crLfPairs(sound), 5u); // the converters must have something to get wrong
    salvage(GetParam().transform(sound));
    EXPECT_EQ(repairer.UndoTextTransfer(tree), GetParam().undone);
    for (const auto& [name, data] : entries)
        EXPECT_EQ(file(name), data) << name;
    std::size_t provenAfterUndo = 0;
    for (const auto& entry : repairer.SalvagedEntries()) {
        EXPECT_EQ(entry.state, EntryState::Intact) << entry.name;
        provenAfterUndo += entry.provenBy == provenby::TextTransferUndone;
    }
    EXPECT_GT(provenAfterUndo, 0u); // the report tells which entries the undoing proved
    EXPECT_EQ(outsideTree(), std::vector<std::string>{"input.odg"});
}

INSTANTIATE_TEST_SUITE_P(Converters, TransferUndo, testing::ValuesIn(Transfers),
                         [](const auto& info) { return std::string(info.param.name); });

// The naive transfer's exact undo gives the report the input's own offsets of the headers.
TEST_F(SalvageTest, UndoneEntriesReportTheirOffsetsInTheInput)
{
    const Bytes damaged = naiveCrLf(drawingOf(transferEntries()));
    salvage(damaged);
    ASSERT_EQ(repairer.UndoTextTransfer(tree), TextTransfer::LfToCrLf);
    for (const auto& entry : repairer.SalvagedEntries()) {
        ASSERT_LE(entry.offset + 4, static_cast<std::int64_t>(damaged.size()));
        EXPECT_TRUE(std::equal(std::begin(salvagetest::LocalSig), std::end(salvagetest::LocalSig),
                               damaged.begin() + entry.offset))
            << entry.name;
    }
}

// The repair report names the transfer the pipeline undid, and nothing for a sound drawing.
TEST_F(SalvageTest, ReportNamesTheTransferUndone)
{
    const Bytes sound = drawingOf(transferEntries());
    for (const auto& [bytes, named] :
         {std::pair{naiveCrLf(sound), "LF became CR LF"}, std::pair{sound, ""}}) {
        CFileRepairer pipeline;
        testsupport::writeFile(input, bytes);
        ASSERT_TRUE(pipeline.OpenInputFile(input));
        ASSERT_TRUE(pipeline.ExtractFileContent());
        EXPECT_EQ(pipeline.Report().textTransferUndone, named);
        const auto& entries = pipeline.Report().entries;
        EXPECT_EQ(std::any_of(entries.begin(), entries.end(),
                              [](const EntryReport& e) { return !e.provenBy.empty(); }),
                  std::string(named) != "");
    }
}

// A drawing that is sound, although a stored text in it holds nothing but CR LF line ends (so
// nearly every LF of the file follows a CR), is never "undone".
TEST_F(SalvageTest, SoundDrawingWithCrLfTextIsLeftAlone)
{
    std::string lines;
    for (int i = 0; i < 400; ++i)
        lines += "line " + std::to_string(i) + "\r\n";
    const std::vector<std::pair<std::string, Bytes>> entries = {
        {"mimetype", salvagetest::textBytes("application/vnd.oasis.opendocument.graphics")},
        {"notes.txt", salvagetest::textBytes(lines)},
        {"content.xml", xmlText(20)},
    };
    const Bytes sound = drawingOf(entries);
    testsupport::writeFile(dir / "sound.odg", sound);
    platform::CFile64 soundFile;
    ASSERT_TRUE(soundFile.OpenRead(dir / "sound.odg"));
    ASSERT_EQ(salvage::JudgeTextTransfer(salvage::CountLineEnds(soundFile)),
              TextTransfer::LfToCrLf);

    salvage(sound);
    EXPECT_EQ(repairer.UndoTextTransfer(tree), TextTransfer::None);
    for (const auto& [name, data] : entries)
        EXPECT_EQ(file(name), data) << name;
}

struct JudgeCase
{
    const char* name;
    Bytes (*input)();
    TextTransfer judged;
};

Bytes noiseWithLfs()
{
    return testsupport::noise(200000, 5);
}

constexpr JudgeCase Judgements[] = {
    {"CompressedBytes", noiseWithLfs, TextTransfer::None},
    {"EveryLfAfterCr", [] { return naiveCrLf(noiseWithLfs()); }, TextTransfer::LfToCrLf},
    {"NoCrBeforeAnyLf", [] { return crLfToLf(noiseWithLfs()); }, TextTransfer::CrLfToLf},
    {"PngSignatureWithoutCr", [] { return crLfToLf(pngPicture()); }, TextTransfer::CrLfToLf},
    {"FewLineFeeds", [] { return naiveCrLf(salvagetest::textBytes("a\nb\nc\n")); },
     TextTransfer::None},
};

class TransferJudgement : public testing::TestWithParam<JudgeCase>
{};

TEST_P(TransferJudgement, TellsTheTransferFromTheLineEnds)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "input", GetParam().input());
    platform::CFile64 file;
    ASSERT_TRUE(file.OpenRead(dir / "input"));
    EXPECT_EQ(salvage::JudgeTextTransfer(salvage::CountLineEnds(file)), GetParam().judged);
}

INSTANTIATE_TEST_SUITE_P(Inputs, TransferJudgement, testing::ValuesIn(Judgements),
                         [](const auto& info) { return std::string(info.param.name); });

// The exact undo streams: CR LF pairs and CR CR LF across the 64 KiB read edges come out right,
// and every offset of the copy maps back to its byte in the input.
TEST(TextTransferUndo, CopyWithoutCrBeforeLfIsExactAcrossChunkEdges)
{
    Bytes original = testsupport::noise(300000, 9);
    for (const std::size_t at : {65534u, 65535u, 131071u, 199999u}) {
        original[at] = Cr;
        original[at + 1] = Lf;
    }
    original.back() = Cr; // a CR that ends the file
    const Bytes damaged = naiveCrLf(original);
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "damaged", damaged);
    platform::CFile64 in;
    platform::CFile64 out;
    ASSERT_TRUE(in.OpenRead(dir / "damaged"));
    ASSERT_TRUE(out.Create(dir / "undone", platform::CreateMode::NewOnly));
    const auto copy = salvage::WriteWithoutCrBeforeLf(in, out, std::int64_t{1} << 30);
    ASSERT_TRUE(out.CloseChecked());
    ASSERT_TRUE(copy.written);
    EXPECT_EQ(testsupport::readFile(dir / "undone"), original);

    // The input offset of each byte of the copy, by walking the input once.
    std::vector<std::int64_t> inputOf;
    for (std::size_t i = 0; i < damaged.size(); ++i)
        if (!(damaged[i] == Cr && i + 1 < damaged.size() && damaged[i + 1] == Lf))
            inputOf.push_back(static_cast<std::int64_t>(i));
    ASSERT_EQ(inputOf.size(), original.size());
    for (const std::size_t at : {0u, 1000u, 65535u, 65536u, 65537u, 131072u, 200000u, 299999u})
        EXPECT_EQ(salvage::InputOffsetOf(in, copy, static_cast<std::int64_t>(at)), inputOf[at])
            << at;
}

TEST(TextTransferUndo, CopyStopsAtItsLimit)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "damaged", testsupport::noise(100000, 2));
    platform::CFile64 in;
    platform::CFile64 out;
    ASSERT_TRUE(in.OpenRead(dir / "damaged"));
    ASSERT_TRUE(out.Create(dir / "undone", platform::CreateMode::NewOnly));
    EXPECT_FALSE(salvage::WriteWithoutCrBeforeLf(in, out, 50000).written);
}

// A hostile entry full of ambiguous CR LF: the search gives up once its work is spent.
TEST(CrRestore, SearchStaysWithinItsWork)
{
    Bytes lines;
    for (int i = 0; i < 50000; ++i)
        lines.insert(lines.end(), {'x', Lf});
    std::size_t work = 100000;
    EXPECT_FALSE(salvage::FindCrPlaces(lines, 3, 0x12345678, work));
    EXPECT_EQ(work, 0u);

    // Stored deflate blocks hold any bytes as they are: a wrong CR never makes such a stream fail.
    const Bytes stream = testsupport::rawDeflate(lines, 0);
    std::size_t inflateWork = std::size_t{4} << 20;
    EXPECT_FALSE(salvage::RestoreDeflatedCrs(stream, 40, {testsupport::crc32Of(lines), 100000},
                                             inflateWork));
}

} // namespace
