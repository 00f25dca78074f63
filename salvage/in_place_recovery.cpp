// Recovery that reads an entry's data where it lies and trusts only what can be checked. A
// deflated entry ends where its deflate stream ends, not at the first signature-like bytes, so
// an entry cut short or damaged midway keeps every byte that inflates before the damage, and a
// false signature inside compressed data never cuts an entry. A stored entry whose header gives
// its size is copied whole when the CRC-32 of those bytes proves the size right; the verified
// deflated recovery likewise keeps only a copy that checks. An XML part damaged midway goes on
// after the damage: the stream is picked up again where its symbols can be found, and the XML
// that comes out is joined to what came before where its elements fit.
#include "platform/file_system.h"
#include "salvage/archive_salvager.h"
#include "salvage/bit_repair.h"
#include "salvage/central_directory.h"
#include "salvage/deflate_resync.h"
#include "salvage/recovery_file.h"
#include "salvage/salvage_budget.h"
#include "xmlscan/xml_splice.h"
#include "zip/crc32.h"
#include "zip/dos_time.h"
#include "zip/inflate_stream.h"
#include "zip/le_bytes.h"
#include "zip/record_layout.h"
#include "zip/zip_records.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using salvage::Recovered;

constexpr std::size_t ChunkSize = 65536;
constexpr std::uint16_t DeferredSizesFlag = 0x0008;

std::uint32_t updateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
    return zip::Crc32(crc, bytes);
}

std::int64_t headerOffsetOf(const salvage::LocalHeaderRecord& header, std::int64_t dataOffset)
{
    return dataOffset - static_cast<std::int64_t>(zip::local::HeaderSize) - header.nameLength -
           header.extraLength;
}

// The source of an entry recovered from the input: intact as it lies when compressedSize bytes
// from dataOffset on give exactly size bytes of the given CRC-32, which the fields of a
// container can describe; otherwise only its method.
salvage::EntrySource sourceOf(std::uint16_t method, std::int64_t dataOffset,
                              std::int64_t compressedSize, std::uint32_t crc, std::int64_t size)
{
    constexpr std::int64_t Largest = 0xFFFFFFFF;
    salvage::EntrySource source;
    source.method = method;
    const bool describable = compressedSize > 0 && compressedSize <= Largest && size >= 0 &&
                             size <= Largest && dataOffset >= 0;
    if (describable && (method == zip::MethodStored || method == zip::MethodDeflated))
        // Every caller has checked these input bytes against crc: stored ones read, deflated
        // ones inflated.
        source.intact =
            zip::RawEntry{dataOffset, static_cast<std::uint32_t>(compressedSize), method,
                          crc,        static_cast<std::uint32_t>(size),           true};
    return source;
}

// Whether a stored entry may be placed as its head only: the package's repair reads text
// (XML parts, SVG pictures) whole, so only an entry that neither starts as markup nor is named
// as text may.
bool mayPlaceHeadOnly(std::string_view name, platform::CFile64& file, std::int64_t dataOffset)
{
    constexpr std::array<std::string_view, 4> TextSuffixes = {".xml", ".svg", ".svgz", ".rdf"};
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::any_of(TextSuffixes.begin(), TextSuffixes.end(),
                    [&](std::string_view suffix) { return lower.ends_with(suffix); }))
        return false;
    std::array<std::uint8_t, 64> start{};
    const std::size_t got = file.ReadAt(dataOffset, start).value_or(0);
    std::size_t at = got >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF ? 3 : 0;
    while (at < got && std::isspace(start[at]))
        ++at;
    return got > 0 && at < got && start[at] != '<';
}

// An XML part damaged midway is read whole into memory to be picked up after the damage;
// parts beyond these sizes keep what came before the damage. The text is joined in copies, so
// the output counts three times against the working set.
constexpr std::int64_t MaxResumedInput = std::int64_t{4} << 20;
constexpr std::size_t MaxResumedOutput = std::size_t{6} << 20;
static_assert(MaxResumedInput + 3 * MaxResumedOutput <= salvage::SalvageBudget::MaxWorkingSet);

constexpr std::string_view ContentPartName = "content.xml";

bool isXmlPart(const std::string& name)
{
    constexpr std::string_view Suffix = ".xml";
    return name.size() >= Suffix.size() &&
           name.compare(name.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
}

std::string_view textOf(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The entry's size when its stream was damaged once and still ran to its end: from its local
// header, or from the data descriptor right after the stream, whose compressed size must say
// where it lies.
std::optional<std::uint32_t> expectedSize(const salvage::LocalHeaderRecord& header,
                                          std::span<const std::uint8_t> data,
                                          const salvage::ResumedInflate& resumed)
{
    if (resumed.pieces.size() != 2 || !resumed.ended)
        return std::nullopt;
    if ((header.flags & DeferredSizesFlag) == 0)
        return header.uncompressedSize;
    for (std::size_t at = resumed.endByte > 0 ? resumed.endByte - 1 : 0;
         at <= resumed.endByte + 1 && at + zip::descriptor::RecordSize <= data.size(); ++at) {
        const auto record = zip::readDataDescriptor(data.subspan(at));
        if (record && record->signature == zip::DataDescriptorSignature &&
            record->compressedSize == at)
            return record->uncompressedSize;
    }
    return std::nullopt;
}

// The XML part in the compressed bytes [dataOffset, bound) as far as it can be read: what came
// before the damage, and what was picked up after each damage, joined where it fits. Nothing
// when nothing after the damage could be picked up.
std::optional<std::string> readAcrossDamage(platform::CFile64& file,
                                            const salvage::LocalHeaderRecord& header,
                                            const std::string& name, std::int64_t dataOffset,
                                            std::int64_t bound)
{
    const std::int64_t span = bound - dataOffset;
    if (span <= 0 || span > MaxResumedInput)
        return std::nullopt;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(span));
    data.resize(file.ReadAt(dataOffset, data).value_or(0));
    auto resumed = salvage::InflateAcrossDamage(data, MaxResumedOutput);
    if (const auto size = expectedSize(header, data, resumed)) {
        const std::size_t got = resumed.pieces[0].size() + resumed.pieces[1].size();
        if (*size >= got)
            resumed = salvage::InflateAcrossDamage(data, MaxResumedOutput, *size - got);
    }
    if (resumed.pieces.size() < 2)
        return std::nullopt;
    std::string text(textOf(resumed.pieces.front()));
    for (std::size_t piece = 1; piece < resumed.pieces.size(); ++piece)
        text = xmlscan::SpliceAfterGap(text, textOf(resumed.pieces[piece]),
                                       static_cast<char>(salvage::ResyncFiller),
                                       name == ContentPartName);
    return text;
}

// Mending one flipped bit inflates the entry again for every bit tried, so it is kept to parts
// of moderate size and to the bytes shortly before where the damage showed.
// The compressed data, the output (with room for flips that make more of it) and the text of
// the first inflate together stay inside the working set.
constexpr std::int64_t MaxMendedInput = std::int64_t{4} << 20;
constexpr std::uint32_t MaxMendedOutput = std::uint32_t{8} << 20;
static_assert(MaxMendedInput + 2 * MaxMendedOutput + MaxMendedOutput / 4 <=
              salvage::SalvageBudget::MaxWorkingSet);
constexpr std::size_t FlipSearchBytes = 256;
constexpr std::size_t MaxFlipWork = std::size_t{16} << 20;

// What a deflated entry must inflate to, and how many compressed bytes should do it: from its
// local header, from the data descriptor before the next header (whose compressed size must
// say where it lies), or from the central directory's record of its name.
struct Target
{
    salvage::Checksum expected;
    std::int64_t compressedSize = 0;
};

std::optional<Target> targetOf(platform::CFile64& file, const salvage::LocalHeaderRecord& header,
                               const std::string& name, std::int64_t dataOffset, std::int64_t bound,
                               std::span<const std::int64_t> descriptors,
                               const std::vector<salvage::CentralHeaderRecord>& central)
{
    if ((header.flags & DeferredSizesFlag) == 0)
        return Target{{header.crc, header.uncompressedSize}, header.compressedSize};
    const auto descriptor = std::upper_bound(descriptors.begin(), descriptors.end(), dataOffset);
    if (descriptor != descriptors.end() && *descriptor < bound) {
        std::array<std::uint8_t, zip::descriptor::RecordSize> bytes{};
        const auto record = file.ReadAt(*descriptor, bytes).value_or(0) == bytes.size()
                                ? zip::readDataDescriptor(bytes)
                                : std::nullopt;
        if (record && record->compressedSize == *descriptor - dataOffset)
            return Target{{record->crc, record->uncompressedSize}, *descriptor - dataOffset};
    }
    for (const auto& record : central)
        if (record.name == name && record.method == zip::MethodDeflated &&
            record.compressedSize <= bound - dataOffset)
            return Target{{record.crc, record.uncompressedSize}, record.compressedSize};
    return std::nullopt;
}

// A wiped stretch where the damage shows is damage of another kind: no flipped bit undoes it.
bool hasWipedRun(std::span<const std::uint8_t> searched)
{
    constexpr std::size_t WipedRun = 16;
    return std::search_n(searched.begin(), searched.end(), WipedRun, std::uint8_t{0}) !=
           searched.end();
}

// The whole of a file of at most limit bytes.
std::optional<std::string> readText(const std::string& path, std::uint32_t limit)
{
    platform::CFile64 file;
    const auto size = file.OpenRead(path) ? file.Size() : std::nullopt;
    if (!size || *size > static_cast<std::int64_t>(limit))
        return std::nullopt;
    std::string text(static_cast<std::size_t>(*size), '\0');
    if (file.ReadAt(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()))
            .value_or(0) != text.size())
        return std::nullopt;
    return text;
}

// An XML part that inflated to its end but reads wrong in places: flipped bits inflate on into
// other bytes, and the stream soon finds its way again. What follows the first thing that does
// not read is joined on as after a gap, where the elements fit, rather than cut away with it.
std::optional<std::string> joinedOverBreak(const std::string& inflatedPath, bool contentPart)
{
    const auto text = readText(inflatedPath, MaxMendedOutput);
    if (!text)
        return std::nullopt;
    const std::size_t sound = xmlscan::SoundLength(*text);
    const std::size_t shown = xmlscan::DamageShownBy(*text);
    if (sound >= text->size() || shown >= text->size())
        return std::nullopt; // sound to its end, or nothing after the break
    return xmlscan::SpliceAfterGap(std::string_view(*text).substr(0, sound),
                                   std::string_view(*text).substr(shown),
                                   static_cast<char>(salvage::ResyncFiller), contentPart);
}

// Inflates data whole into at most limit bytes: the output, and whether the stream ended there.
// The output grows with what actually comes out; limit (from a header) only stops it.
std::pair<std::vector<std::uint8_t>, bool> inflateWhole(std::span<const std::uint8_t> data,
                                                        std::size_t limit)
{
    std::vector<std::uint8_t> output;
    zip::InflateStream stream;
    std::size_t produced = 0;
    auto status = zip::InflateStream::Status::Progress;
    while (status == zip::InflateStream::Status::Progress && produced < limit) {
        if (output.size() == produced)
            output.resize(std::min(limit, std::max(ChunkSize, produced * 2)));
        const auto step = stream.Inflate(data, std::span(output).subspan(produced));
        data = data.subspan(step.consumed);
        produced += step.produced;
        status = step.status;
    }
    output.resize(produced);
    return {std::move(output), status == zip::InflateStream::Status::StreamEnd};
}

// The compressed data of an entry small enough to mend flipped bits in, read whole.
std::optional<std::vector<std::uint8_t>> compressedOf(platform::CFile64& file, const Target& target,
                                                      std::int64_t dataOffset)
{
    if (target.compressedSize <= 0 || target.compressedSize > MaxMendedInput ||
        target.expected.size > MaxMendedOutput)
        return std::nullopt;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(target.compressedSize));
    if (file.ReadAt(dataOffset, data).value_or(0) != data.size())
        return std::nullopt;
    return data;
}

// What flipping bits back made of an XML part: all of it checked, or at least reading well to
// its end where one last flip changed only a few letters, which nothing can find.
struct Unflipped
{
    std::vector<std::uint8_t> output;
    bool checks = false;
};

// Flips back, in data, the flipped bits that spoil an XML part, each found in turn as a flip
// after which the text reads on furthest past where it stopped reading. Of flips that read on as
// far the first is followed, and up to `detours` times on the way another; the first way that
// checks is kept, else the first that reads well to the end.
// The flips in data after which its text, which stopped reading early, reads on furthest.
std::vector<std::size_t> flipsThatReadOn(std::span<const std::uint8_t> data,
                                         const std::vector<std::uint8_t>& output, bool ended,
                                         std::size_t& workLeft)
{
    const std::string_view text(reinterpret_cast<const char*>(output.data()), output.size());
    // Where the text stops reading: where inflate stumbled, or where the XML does.
    const std::size_t sound = xmlscan::SoundLength(text);
    const std::size_t shown = ended ? xmlscan::DamageShownBy(text) : output.size();
    const std::size_t soundInput = salvage::InputByteAtOutput(data, sound).value_or(0);
    const std::size_t from = soundInput > FlipSearchBytes ? soundInput - FlipSearchBytes : 0;
    const std::size_t to = std::min(
        salvage::InputByteAtOutput(data, shown).value_or(data.size() - 1), data.size() - 1);
    // Wiped bytes just after where the damage showed are what inflate stumbled on.
    const std::size_t looked = std::min(to + 1 + FlipSearchBytes, data.size());
    if (from > to || hasWipedRun(data.subspan(from, looked - from)))
        return {};
    // The text before the bits tried reads the same every time: it is read once a search.
    std::optional<xmlscan::SoundReader> reader;
    std::size_t readerFor = 0;
    const salvage::ReadsUntil reads = [&](std::string_view part, std::size_t unchanged) {
        if (!reader || readerFor != unchanged) {
            reader.emplace(part.substr(0, unchanged));
            readerFor = unchanged;
        }
        return reader->SoundLength(part);
    };
    // The flip most likely lies about where the text stopped reading; inflate may stumble
    // only much later. Those bits are tried first.
    const std::size_t near = std::min(soundInput + FlipSearchBytes, to + 1);
    auto flips = salvage::FindFlipsThatReadOn(data, from * 8, near * 8, shown, reads, workLeft);
    if (flips.empty() && near <= to)
        flips = salvage::FindFlipsThatReadOn(data, near * 8, (to + 1) * 8, shown, reads, workLeft);
    return flips;
}

// The flips found to read on, by the flips already made: each way is searched once, however
// many passes go along it.
using FlipsFound = std::map<std::vector<std::size_t>, std::vector<std::size_t>>;

std::optional<Unflipped> unflipInTurn(std::vector<std::uint8_t>& data, const Target& target,
                                      int flipsLeft, int detours, std::vector<std::size_t>& made,
                                      FlipsFound& found, std::size_t& workLeft)
{
    const bool flipped = !made.empty();
    // Flips can make the stream give somewhat more than the entry holds.
    auto [output, ended] =
        inflateWhole(data, std::size_t{target.expected.size} + target.expected.size / 4 + 1024);
    if (ended && output.size() == target.expected.size &&
        zip::Crc32(0, output) == target.expected.crc)
        return Unflipped{std::move(output), true};
    const std::string_view text(reinterpret_cast<const char*>(output.data()), output.size());
    if (ended && xmlscan::SoundLength(text) >= output.size()) { // no place left to look
        // Kept only at the size the part must have, which a stream that flips sent off to an
        // early end, or into noise, does not reach.
        const bool whole = flipped && output.size() == target.expected.size;
        return whole ? std::optional(Unflipped{std::move(output), false}) : std::nullopt;
    }
    if (flipsLeft == 0)
        return std::nullopt;
    auto known = found.find(made);
    if (known == found.end()) {
        if (workLeft == 0)
            return std::nullopt;
        known = found.emplace(made, flipsThatReadOn(data, output, ended, workLeft)).first;
    }
    const std::vector<std::size_t> flips = known->second;
    std::optional<Unflipped> readable;
    // With a detour to take, the other flips here come first: a wrong choice is soonest undone
    // where it was made, and the first flip's way on is tried last, with the detour still open.
    const std::size_t count = detours > 0 ? flips.size() : std::min<std::size_t>(flips.size(), 1);
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t tried = detours > 0 ? (step + 1) % flips.size() : 0;
        const std::size_t bit = flips[tried];
        const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
        data[bit / 8] ^= mask;
        made.push_back(bit);
        auto result = unflipInTurn(data, target, flipsLeft - 1, detours - (tried > 0 ? 1 : 0), made,
                                   found, workLeft);
        made.pop_back();
        data[bit / 8] ^= mask;
        if (result && result->checks)
            return result;
        if (result && !readable)
            readable = std::move(result);
    }
    return readable;
}

// The output of an XML part spoilt by several flipped bits, which no single flip makes check,
// with the flips found flipped back: checked, or reading well to its end. Nothing when neither.
std::optional<Unflipped> mendFlippedBits(platform::CFile64& file, const Target& target,
                                         std::int64_t dataOffset, std::size_t& workLeft)
{
    constexpr int MaxFlips = 4;
    auto data = compressedOf(file, target, dataOffset);
    if (!data)
        return std::nullopt;
    // The first flip found each time, then ways that take another once, then twice: a wrong
    // choice, which reads on as well as the right one, is most often made only once.
    constexpr int MaxDetours = 1;
    // A part gets a share of the search in keeping with its size: the flips of a small part
    // are found with little, and a small part spoilt all over is not searched for long.
    constexpr std::size_t WorkPerByte = 32768;
    std::size_t share = std::min(workLeft, data->size() * WorkPerByte);
    workLeft -= share;
    std::optional<Unflipped> readable;
    std::vector<std::size_t> made;
    FlipsFound found;
    for (int detours = 0; detours <= MaxDetours && !(readable && readable->checks); ++detours) {
        auto result = unflipInTurn(*data, target, MaxFlips, detours, made, found, share);
        if (result && (!readable || result->checks))
            readable = std::move(result);
    }
    workLeft += share; // what the part left unused
    return readable;
}

// The whole output of a deflated entry that one flipped bit spoilt, flipped back and checked.
// failedAt is where inflate met the damage; for a part that inflated to its end with the wrong
// CRC-32 (failedAt negative), the damage shows where its XML (in `inflatedPath`) stops making
// sense.
std::optional<std::vector<std::uint8_t>>
mendFlippedBit(platform::CFile64& file, const Target& target, std::int64_t dataOffset,
               std::int64_t failedAt, const std::string& inflatedPath, std::size_t& workLeft)
{
    auto compressed = compressedOf(file, target, dataOffset);
    if (!compressed)
        return std::nullopt;
    std::vector<std::uint8_t>& data = *compressed;
    std::size_t shownAt = 0;
    std::size_t soundUntil = 0; // input as far as which the output still made sense
    if (failedAt >= 0) {
        shownAt = std::min(static_cast<std::size_t>(failedAt), data.size());
        soundUntil = shownAt;
    } else {
        const auto read = readText(inflatedPath, MaxMendedOutput);
        if (!read)
            return std::nullopt;
        const std::string& text = *read;
        // The flip changed the output somewhere in the first thing that does not read, at the
        // latest where it stops reading.
        const std::size_t sound = xmlscan::SoundLength(text);
        const std::size_t shown = xmlscan::DamageShownBy(text);
        const auto soundInput =
            sound < text.size() ? salvage::InputByteAtOutput(data, sound) : std::nullopt;
        if (!soundInput)
            return std::nullopt;
        soundUntil = *soundInput;
        shownAt =
            std::max(soundUntil, salvage::InputByteAtOutput(data, shown).value_or(soundUntil));
    }
    const std::size_t from = soundUntil > FlipSearchBytes ? soundUntil - FlipSearchBytes : 0;
    if (hasWipedRun(std::span(data).subspan(from, std::min(data.size(), shownAt + 1) - from)))
        return std::nullopt;
    const std::size_t work = std::min(workLeft, MaxFlipWork);
    const auto bit =
        salvage::FindFlippedBit(data, from * 8, (shownAt + 1) * 8, target.expected, work);
    // A search that found nothing used its whole share, or near enough.
    workLeft -= bit ? 0 : work;
    if (!bit)
        return std::nullopt;
    data[*bit / 8] ^= static_cast<std::uint8_t>(1u << (*bit % 8));
    auto [output, ended] = inflateWhole(data, std::size_t{target.expected.size} + 1);
    if (!ended || output.size() != target.expected.size)
        return std::nullopt;
    return std::move(output);
}

// Stored entries up to this size are read whole to look for one flipped bit; a PNG is trusted
// once its own chunk checksums agree, anything else only when it is small enough that several
// flipped bits passing for one is out of the question.
constexpr std::int64_t MaxMendedStored = std::int64_t{16} << 20;
static_assert(MaxMendedStored <= salvage::SalvageBudget::MaxWorkingSet);
constexpr std::int64_t MaxUncheckedMend = std::int64_t{64} << 10;

// The stored entry's bytes with the one flipped bit that spoilt them put right; empty when
// that cannot be done and trusted.
std::vector<std::uint8_t> mendStoredFlip(platform::CFile64& file, std::int64_t dataOffset,
                                         std::int64_t size, std::uint32_t expectedCrc)
{
    if (size <= 0 || size > MaxMendedStored)
        return {};
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (file.ReadAt(dataOffset, data).value_or(0) != data.size())
        return {};
    const auto bit = salvage::FindFlippedBitByCrc(data, expectedCrc);
    if (!bit)
        return {};
    data[*bit / 8] ^= static_cast<std::uint8_t>(1u << (*bit % 8));
    if (!salvage::IsSoundPng(data) && size > MaxUncheckedMend)
        return {};
    return data;
}

// What inflating an entry's stream where it lies gave.
struct Inflated
{
    std::uint32_t crc = 0;     // of the output
    std::int64_t produced = 0; // output bytes written
    std::int64_t consumed = 0; // input bytes taken from dataOffset on
    bool ended = false;        // the final block is complete
    bool damaged = false;      // inflate met data that is no deflate stream
    bool failed = false;       // damaged, out of memory, not written or over maxOutput
    std::string_view cutBy;    // the budget that stopped it, if one did
};

// How far one inflate may go. maxOutput and maxInput are what the entry can be; the caps are
// what the file's budget still allows, and stopping at one of those is reported as a cut.
struct InflateLimits
{
    std::int64_t maxOutput = std::numeric_limits<std::int64_t>::max();
    std::int64_t maxInput = std::numeric_limits<std::int64_t>::max();
    std::int64_t outputCap = std::numeric_limits<std::int64_t>::max();
    std::int64_t inputCap = std::numeric_limits<std::int64_t>::max();
};

// Inflates the deflate stream that starts at dataOffset of file into out, until it ends, meets
// damage, the file ends, a limit is reached or `mayRead` refuses the input at some offset.
template <typename MayRead>
Inflated inflateInto(platform::CFile64& file, std::int64_t dataOffset, salvage::RecoveryFile& out,
                     const InflateLimits& limits, MayRead mayRead)
{
    Inflated result;
    zip::InflateStream stream;
    if (!stream.IsValid()) {
        result.failed = true;
        return result;
    }
    std::vector<std::uint8_t> input(ChunkSize);
    std::vector<std::uint8_t> output(ChunkSize);
    const std::int64_t fileSize = file.Size().value_or(0);
    const std::int64_t inputEnd =
        fileSize - dataOffset > limits.maxInput ? dataOffset + limits.maxInput : fileSize;
    while (!result.ended && !result.failed && dataOffset + result.consumed < inputEnd) {
        const std::int64_t at = dataOffset + result.consumed;
        if (result.consumed >= limits.inputCap) {
            result.cutBy = salvage::cut::Inflate;
            break;
        }
        if (!mayRead(at)) {
            result.cutBy = salvage::cut::Inflate;
            break;
        }
        const std::int64_t want = std::min({static_cast<std::int64_t>(ChunkSize), inputEnd - at,
                                            limits.inputCap - result.consumed});
        const std::size_t got =
            file.ReadAt(at, std::span(input.data(), static_cast<std::size_t>(want))).value_or(0);
        if (got == 0)
            break;
        std::span<const std::uint8_t> pending(input.data(), got);
        bool needsInput = false;
        while (!pending.empty() && !result.ended && !result.failed && !needsInput) {
            const auto step = stream.Inflate(pending, output);
            pending = pending.subspan(step.consumed);
            result.consumed += static_cast<std::int64_t>(step.consumed);
            std::size_t kept = step.produced;
            if (static_cast<std::int64_t>(kept) > limits.outputCap - result.produced) {
                kept = static_cast<std::size_t>(limits.outputCap - result.produced);
                result.cutBy = salvage::cut::Output;
            }
            if (kept > 0) {
                const std::span<const std::uint8_t> bytes(output.data(), kept);
                result.crc = updateCrc(result.crc, bytes);
                result.produced += static_cast<std::int64_t>(kept);
                result.failed = result.produced > limits.maxOutput || !out.Write(bytes);
            }
            result.ended = step.status == zip::InflateStream::Status::StreamEnd;
            result.damaged = step.status == zip::InflateStream::Status::DataError;
            result.failed = result.failed || result.damaged || !result.cutBy.empty() ||
                            step.status == zip::InflateStream::Status::OutOfMemory;
            needsInput = step.status == zip::InflateStream::Status::NeedsInput;
        }
    }
    return result;
}

// Dates a recovered file like the archive reader's extracts: the header's DOS time as it stands.
void setDosTime(const std::string& path, const salvage::LocalHeaderRecord& header)
{
    if (const auto seconds = zip::dosToUnixSeconds({header.dosDate, header.dosTime}))
        (void)platform::SetFileTimes(path, {*seconds, 0}, {*seconds, 0});
}

// The CRC-32 and size an inflated stream must match, from the local header or the data
// descriptor right after the stream.
struct Expected
{
    bool known = false;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::int64_t trailer = 0; // bytes of data descriptor after the compressed data
};

// The recovery of one deflated entry read where it lies, as a ladder of attempts. Each rung
// takes what the rungs before it made and returns it, improved or as it was; what one rung
// learns about the entry (the CRC-32 it must have, where its stream ended) the later ones use.
class DeflatedLadder
{
public:
    DeflatedLadder(platform::CFile64& file, const salvage::LocalHeaderRecord& header,
                   const std::string& name, std::int64_t dataOffset, std::int64_t bound,
                   salvage::RecoveryFile& out)
        : m_file(file), m_header(header), m_name(name), m_dataOffset(dataOffset), m_bound(bound),
          m_out(out), m_xml(isXmlPart(name))
    {
    }

    // Inflates the stream up to its end or the damage, and checks it against the CRC-32 and
    // size of its local header or of the data descriptor right after it.
    // Compressed bytes the first inflate read.
    [[nodiscard]] std::int64_t Consumed() const { return m_inflated.consumed; }

    template <typename MayRead>
    Recovered InflateWhereItLies(const InflateLimits& limits, MayRead mayRead)
    {
        m_inflated = inflateInto(m_file, m_dataOffset, m_out, limits, mayRead);
        Recovered result;
        result.cutBy = m_inflated.cutBy;
        result.size = m_out.Written();
        if (!m_out.Close()) {
            result.state = result.size > 0 ? EntryState::Partial : EntryState::Empty;
            return result; // bytes that never reached the disk: nothing here can be proved
        }
        if (!m_inflated.cutBy.empty()) {
            // Cut by the file's budget: what came before the cap is a part of the entry.
            result.state = result.size > 0 ? EntryState::Partial : EntryState::Empty;
            return result;
        }
        const bool ended = m_inflated.ended;
        result.state = ended ? EntryState::Complete
                             : (result.size > 0 ? EntryState::Partial : EntryState::Empty);
        if (ended)
            checkRightAfter(result);
        result.claimEnd =
            ended ? m_dataOffset + m_inflated.consumed + m_expected.trailer : std::int64_t{0};
        return result;
    }

    // A stream that did not check: the CRC-32 and size it must have from the descriptor before
    // the next header or the central directory, which may prove it whole as it is.
    Recovered CheckAgainstRecords(Recovered result,
                                  const std::vector<salvage::CentralHeaderRecord>& central,
                                  std::span<const std::int64_t> descriptors)
    {
        if (!spoilt(result))
            return result;
        m_target = targetOf(m_file, m_header, m_name, m_dataOffset, m_bound, descriptors, central);
        if (m_target && m_inflated.ended && m_target->expected.crc == m_inflated.crc &&
            m_target->expected.size == static_cast<std::uint32_t>(result.size))
            markIntactAsItLies(result); // its descriptor lies elsewhere than right after
        return result;
    }

    // Flipped bits put right: one anywhere in the entry, or several in turn in an XML part.
    Recovered MendFlips(Recovered result, std::size_t& flipWork, std::size_t& readWork)
    {
        if (result.state == EntryState::Intact || !m_target)
            return result;
        const std::int64_t failedAt = m_inflated.damaged ? m_inflated.consumed : -1;
        auto whole =
            mendFlippedBit(m_file, *m_target, m_dataOffset, failedAt, m_out.Path(), flipWork);
        if (!whole && m_xml) {
            if (auto unflipped = mendFlippedBits(m_file, *m_target, m_dataOffset, readWork)) {
                if (unflipped->checks) {
                    whole = std::move(unflipped->output);
                } else if (m_out.Replace(unflipped->output)) {
                    // Reads well to its end at the size it must have, yet does not check.
                    m_readsWhole = true;
                    result.size = static_cast<std::int64_t>(unflipped->output.size());
                    result.state = EntryState::Damaged;
                }
            }
        }
        if (whole && m_out.Replace(*whole)) {
            result.size = static_cast<std::int64_t>(whole->size());
            result.state = EntryState::Intact; // but not as its bytes lie: they hold the flips
            result.claimEnd = m_dataOffset + m_target->compressedSize;
        }
        return result;
    }

    // An XML part damaged midway, or one that ran to its end but not to its size and CRC-32
    // (damage that inflate read as codes), is picked up again after the damage.
    Recovered ResumeAfterDamage(Recovered result)
    {
        if (result.state == EntryState::Intact || m_readsWhole || !m_xml)
            return result;
        const bool brokeOff = m_inflated.damaged && !m_inflated.ended;
        const bool checkable = m_inflated.ended && (m_expected.known || m_target);
        if (!brokeOff && !checkable)
            return result;
        if (const auto text = readAcrossDamage(m_file, m_header, m_name, m_dataOffset, m_bound)) {
            const bool written = m_out.Replace(
                std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
            result.size = written ? static_cast<std::int64_t>(text->size()) : 0;
            result.state = result.size > 0 ? EntryState::Partial : EntryState::Empty;
        }
        return result;
    }

    // Inflated to its end, yet a checksum known for sure disagrees: the data is damaged. An XML
    // part of about the size it must have keeps what follows the first thing that does not
    // read, joined on as after a gap: flipped bits change the size that little, while noise
    // that happens to inflate to an end gives other sizes and must add nothing.
    Recovered GradeDamaged(Recovered result)
    {
        if (result.state == EntryState::Complete &&
            (m_target || (m_expected.known && m_headerChecksum)))
            result.state = EntryState::Damaged;
        constexpr std::int64_t FlipSizeSlack = 64;
        if (result.state != EntryState::Damaged || !m_xml || m_readsWhole || !m_target ||
            std::abs(result.size - static_cast<std::int64_t>(m_target->expected.size)) >
                FlipSizeSlack)
            return result;
        if (const auto text = joinedOverBreak(m_out.Path(), m_name == ContentPartName)) {
            if (m_out.Replace(
                    std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()))) {
                result.size = static_cast<std::int64_t>(text->size());
                result.state = EntryState::Partial;
            }
        }
        return result;
    }

private:
    // The data descriptor right after the stream, with or without its signature, or the local
    // header's own CRC-32 and size.
    void checkRightAfter(Recovered& result)
    {
        if ((m_header.flags & DeferredSizesFlag) == 0) {
            m_expected = {true, m_header.crc, m_header.uncompressedSize, 0};
        } else {
            std::array<std::uint8_t, zip::descriptor::RecordSize> bytes{};
            const std::size_t have =
                m_file.ReadAt(m_dataOffset + m_inflated.consumed, bytes).value_or(0);
            const bool signed_ =
                have >= bytes.size() && zip::readLe32(bytes, 0) == zip::DataDescriptorSignature;
            const std::size_t at = signed_ ? 4 : 0;
            if (have >= at + 12)
                m_expected = {true, *zip::readLe32(bytes, at), *zip::readLe32(bytes, at + 8),
                              static_cast<std::int64_t>(at + 12)};
            // Twelve bytes without the signature may be anything but a descriptor.
            m_headerChecksum = signed_;
        }
        if (m_expected.known && m_expected.crc == m_inflated.crc &&
            m_expected.size == static_cast<std::uint32_t>(result.size))
            markIntactAsItLies(result);
        else
            m_expected.trailer = 0;
    }

    // The stream as it lies inflated to what its records say: its compressed bytes are the
    // entry's own.
    void markIntactAsItLies(Recovered& result) const
    {
        result.state = EntryState::Intact;
        result.asItLies = m_inflated.consumed;
        result.crc = m_inflated.crc;
    }

    // A stream that one flipped bit may have spoilt: broken off by damage, or an XML part that
    // ran to its end without checking.
    [[nodiscard]] bool spoilt(const Recovered& result) const
    {
        return (m_inflated.damaged && !m_inflated.ended) ||
               (m_inflated.ended && result.state != EntryState::Intact && m_xml);
    }

    platform::CFile64& m_file;
    const salvage::LocalHeaderRecord& m_header;
    const std::string& m_name;
    const std::int64_t m_dataOffset;
    const std::int64_t m_bound; // the next header: the data after it belongs to another entry
    salvage::RecoveryFile& m_out;
    const bool m_xml;

    Inflated m_inflated;
    Expected m_expected;
    bool m_headerChecksum = true; // the expected checksum comes from a record that is one for sure
    std::optional<Target> m_target;
    bool m_readsWhole = false; // flips made the part read well to its end at its size
};

} // namespace

salvage::ArchiveSalvager::Placement
salvage::ArchiveSalvager::placeRecovered(RecoveryFile& file, const std::string& workspacePath,
                                         const EntryPath& entry, EntryState state, bool readOnly,
                                         const EntrySource& source)
{
    const std::string relative = entry.Relative();
    const auto placed = m_placedStates.find(relative);
    // Of two copies the better one stays; of two as good, the later one, as an archive that
    // was added to holds its newer copy last.
    if (placed != m_placedStates.end() && placed->second > state)
        return Placement::BetterThere;
    if (placed == m_placedStates.end() && m_placedStates.size() >= m_budget.MaxPlacedFiles())
        return Placement::NoRoom;
    const auto directory = CreateParentDirectories(workspacePath, entry);
    struct stat existing = {};
    const bool occupied = directory.IsOpen() &&
                          ::fstatat(directory.Descriptor(), entry.fileName.c_str(), &existing,
                                    AT_SYMLINK_NOFOLLOW) == 0 &&
                          !S_ISREG(existing.st_mode);
    if (!directory.IsOpen() || occupied ||
        ::renameat(AT_FDCWD, file.Path().c_str(), directory.Descriptor(), entry.fileName.c_str()) !=
            0)
        return Placement::Failed;
    file.Commit(); // it is the entry's file now
    // Like the archive reader's extracts, a deflated entry's file is read-only.
    (void)::fchmodat(directory.Descriptor(), entry.fileName.c_str(), readOnly ? 0444 : 0644, 0);
    m_placedStates[relative] = state;
    EntrySource placedSource = source;
    if (placedSource.intact && !placedSource.headOnly) { // a head was pinned before its move
        // Taken as it is placed, so that packing can tell whether anything wrote to it since.
        placedSource.placedAs =
            platform::PinIdentity(platform::WithTrailingSeparator(workspacePath) + relative);
        if (!placedSource.placedAs)
            placedSource.intact.reset(); // no way to tell: packed from the tree
    }
    m_entrySources[relative] = std::move(placedSource);
    return Placement::Placed;
}

void salvage::ArchiveSalvager::reportRecovered(const EntryPath& entry, std::int64_t headerOffset,
                                               std::uint16_t method, EntryState state,
                                               std::int64_t size, Placement placement)
{
    if (placement == Placement::NoRoom)
        m_entryReports.push_back({entry.Relative(),
                                  headerOffset,
                                  method,
                                  EntryState::Empty,
                                  0,
                                  std::string(cut::Entries),
                                  {}});
    else
        m_entryReports.push_back({entry.Relative(), headerOffset, method, state, size, {}, {}});
}

const std::vector<salvage::CentralHeaderRecord>& salvage::ArchiveSalvager::centralRecords()
{
    if (!m_centralRecords)
        m_centralRecords = ReadCentralHeaders(m_file, m_centralHeaderOffsets);
    return *m_centralRecords;
}

bool salvage::ArchiveSalvager::mayInflateAt(std::int64_t offset) const
{
    // Stored deflate blocks carry any bytes, local headers too: a stream that never ends can
    // run through the entries after it, and each of them would inflate the rest of the file
    // again. Bytes that streams which never ended have already run through this often are
    // not inflated again.
    constexpr std::size_t MaxPasses = 3;
    if (CancelRequested())
        return false; // asked once per chunk, so a cancel ends even a long stream promptly
    std::size_t passes = 0;
    for (const auto& [from, to] : m_unendedStreams)
        passes += from <= offset && offset < to ? 1 : 0;
    return passes < MaxPasses;
}

void salvage::ArchiveSalvager::noteUnendedStream(std::int64_t from, std::int64_t to)
{
    // Only a stream that ran past another header can be run through again.
    const auto next =
        std::upper_bound(m_localHeaderOffsets.begin(), m_localHeaderOffsets.end(), from);
    if (next != m_localHeaderOffsets.end() && *next < to)
        m_unendedStreams.emplace_back(from, to);
}

EntryState salvage::ArchiveSalvager::RecoverDeflatedInPlace(const LocalHeaderRecord& header,
                                                            const std::string& name,
                                                            std::int64_t dataOffset,
                                                            const std::string& workspacePath)
{
    m_lastCut = {};
    const auto entry = confineEntryPath(name, workspacePath.size());
    if (!entry || entry->IsDirectory())
        return EntryState::Empty;
    auto out = RecoveryFile::Create(m_scratchFolder);
    if (!out)
        return EntryState::Empty;
    const std::int64_t fileSize = m_file.Size().value_or(0);
    const auto next =
        std::upper_bound(m_localHeaderOffsets.begin(), m_localHeaderOffsets.end(), dataOffset);
    const std::int64_t bound = next != m_localHeaderOffsets.end() ? *next : fileSize;

    InflateLimits limits;
    limits.outputCap = m_budget.EntryOutputCap(bound - dataOffset);
    limits.inputCap = m_budget.InflateLeft();
    DeflatedLadder ladder(m_file, header, name, dataOffset, bound, *out);
    Recovered result =
        ladder.InflateWhereItLies(limits, [this](std::int64_t at) { return mayInflateAt(at); });
    m_budget.SpendOutput(out->Written());
    m_budget.SpendInflate(ladder.Consumed());
    if (result.state == EntryState::Partial && result.claimEnd == 0)
        noteUnendedStream(dataOffset, dataOffset + ladder.Consumed());
    // Once a write has failed the disk is full or failing: what was written is all there is.
    if (!out->WriteFailed()) {
        result = ladder.CheckAgainstRecords(result, centralRecords(), m_dataDescriptorOffsets);
        result = reassembleClusters(header, name, *entry, dataOffset, *out, result);
        result = ladder.MendFlips(result, m_flipWorkLeft, m_readWorkLeft);
        result = ladder.ResumeAfterDamage(result);
        result = ladder.GradeDamaged(result);
    }
    return placeInPlace(*out, header, *entry, dataOffset, result, workspacePath);
}

EntryState salvage::ArchiveSalvager::placeInPlace(RecoveryFile& out,
                                                  const LocalHeaderRecord& header,
                                                  const EntryPath& entry, std::int64_t dataOffset,
                                                  const Recovered& result,
                                                  const std::string& workspacePath)
{
    const std::int64_t headerOffset = headerOffsetOf(header, dataOffset);
    if (!result.cutBy.empty()) {
        // Cut by the file's budget: what came out before the cap is kept as a part of the
        // entry, and no other way is tried for it, as that would spend the same again.
        m_lastCut = result.cutBy;
        if (result.size == 0) {
            m_entryReports.push_back({entry.Relative(),
                                      headerOffset,
                                      header.method,
                                      EntryState::Empty,
                                      0,
                                      std::string(result.cutBy),
                                      {}});
            return EntryState::Empty;
        }
    }
    if (result.state == EntryState::Empty)
        return EntryState::Empty;
    setDosTime(out.Path(), header);
    const bool asItLies = result.state == EntryState::Intact && result.asItLies > 0;
    const EntrySource source = sourceOf(header.method, dataOffset, asItLies ? result.asItLies : 0,
                                        result.crc, result.size);
    const Placement placement =
        placeRecovered(out, workspacePath, entry, result.state, true, source);
    if (placement == Placement::Placed && result.claimEnd > 0)
        m_claimedUntil = std::max(m_claimedUntil, result.claimEnd);
    reportRecovered(entry, headerOffset, header.method, result.state, result.size, placement);
    if (placement != Placement::NoRoom)
        m_entryReports.back().cutBy = result.cutBy;
    return result.state;
}

EntryState salvage::ArchiveSalvager::RecoverStoredVerified(const LocalHeaderRecord& header,
                                                           const std::string& name,
                                                           std::int64_t dataOffset,
                                                           const std::string& workspacePath)
{
    const std::int64_t fileSize = m_file.Size().value_or(0);
    const std::int64_t size = header.compressedSize;
    if ((header.flags & DeferredSizesFlag) != 0 ||
        header.compressedSize != header.uncompressedSize || dataOffset < 0 ||
        dataOffset > fileSize || fileSize - dataOffset < size)
        return EntryState::Empty;
    const auto entry = confineEntryPath(name, workspacePath.size());
    if (!entry || entry->IsDirectory())
        return EntryState::Empty;
    // A stored entry writes what it reads: one larger than what the file may still write is
    // left for the copy up to the next signature, which the same cap stops.
    if (size > m_budget.OutputLeft())
        return EntryState::Empty;

    // The CRC-32 is checked before anything is written, from the sums the scan kept on its way
    // and the bytes at the two ends: a wrong size costs little, a right one no second read.
    const auto summed = m_scanCrcs.Of(m_file, dataOffset, size);
    if (!summed)
        return EntryState::Empty;
    const std::uint32_t crc = *summed;
    // One flipped bit is put right when the result can be trusted (see mendStoredFlip).
    const std::vector<std::uint8_t> mended =
        crc == header.crc ? std::vector<std::uint8_t>{}
                          : mendStoredFlip(m_file, dataOffset, size, header.crc);
    if (crc != header.crc && mended.empty())
        return EntryState::Empty;

    auto out = RecoveryFile::Create(m_scratchFolder);
    if (!out)
        return EntryState::Empty;
    // A copy with a bit put right is not what the input holds.
    EntrySource source =
        sourceOf(zip::MethodStored, dataOffset, mended.empty() ? size : 0, header.crc, size);
    // A large picture that checks is placed as its head, its bytes left where they lie.
    source.headOnly = m_headOnlyFrom > 0 && size >= m_headOnlyFrom && source.intact &&
                      mayPlaceHeadOnly(name, m_file, dataOffset);
    // The checked bytes are copied by the system where it can, without a second pass here.
    bool written = false;
    if (source.headOnly)
        written =
            out->CopyFrom(m_file, dataOffset, std::min(size, HeadOnlyBytes)) && out->ExtendTo(size);
    else if (mended.empty())
        written = out->CopyFrom(m_file, dataOffset, size);
    else
        written = out->Write(mended);
    m_budget.SpendOutput(size); // what the container will hold of it
    if (!out->Close() || !written)
        return EntryState::Empty; // short of what the CRC-32 proved: the file goes
    if (source.headOnly) {
        // Pinned before it is placed (a move keeps the identity): a head whose identity is not
        // known could never be told from a whole file.
        source.placedAs = platform::PinIdentity(out->Path());
        if (!source.placedAs)
            return EntryState::Empty;
    }
    const Placement placement =
        placeRecovered(*out, workspacePath, *entry, EntryState::Intact, false, source);
    if (placement == Placement::Placed)
        m_claimedUntil = std::max(m_claimedUntil, dataOffset + size);
    reportRecovered(*entry, headerOffsetOf(header, dataOffset), header.method, EntryState::Intact,
                    size, placement);
    return EntryState::Intact;
}

EntryState salvage::ArchiveSalvager::RecoverDeflatedVerified(const LocalHeaderRecord& header,
                                                             const std::string& name,
                                                             std::int64_t dataOffset,
                                                             const std::string& workspacePath)
{
    const std::int64_t fileSize = m_file.Size().value_or(0);
    if ((header.flags & DeferredSizesFlag) != 0 || dataOffset < 0 || dataOffset > fileSize ||
        fileSize - dataOffset < header.compressedSize)
        return EntryState::Empty;
    const auto entry = confineEntryPath(name, workspacePath.size());
    if (!entry || entry->IsDirectory())
        return EntryState::Empty;
    if (header.uncompressedSize > m_budget.OutputLeft() / 2 ||
        header.compressedSize > m_budget.InflateLeft())
        return EntryState::Empty; // more than the file may still spend: it cannot be this
    auto out = RecoveryFile::Create(m_scratchFolder);
    if (!out)
        return EntryState::Empty;

    // Stopped as soon as the output outgrows the size it must have, or the input the size its
    // data must take, so a wrong offset that happens to inflate costs little.
    InflateLimits limits;
    limits.maxOutput = header.uncompressedSize;
    limits.maxInput = header.compressedSize;
    const Inflated inflated =
        inflateInto(m_file, dataOffset, *out, limits, [](std::int64_t) { return true; });
    m_budget.SpendInflate(inflated.consumed);
    m_budget.SpendOutput(out->Written());
    const bool closed = out->Close();
    if (!closed || !inflated.ended || inflated.failed || inflated.crc != header.crc ||
        inflated.produced != static_cast<std::int64_t>(header.uncompressedSize) ||
        inflated.consumed != static_cast<std::int64_t>(header.compressedSize))
        return EntryState::Empty;
    setDosTime(out->Path(), header);
    const EntrySource source = sourceOf(zip::MethodDeflated, dataOffset, inflated.consumed,
                                        inflated.crc, inflated.produced);
    const Placement placement =
        placeRecovered(*out, workspacePath, *entry, EntryState::Intact, true, source);
    if (placement == Placement::Placed)
        m_claimedUntil = std::max(m_claimedUntil, dataOffset + inflated.consumed);
    reportRecovered(*entry, headerOffsetOf(header, dataOffset), header.method, EntryState::Intact,
                    inflated.produced, placement);
    return EntryState::Intact;
}
