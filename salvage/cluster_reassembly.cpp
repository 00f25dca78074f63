// A deflated entry is followed through the input sector by sector. Where its stream breaks (zlib
// refuses the data, an XML part stops reading as XML, the stream ends wrong or runs past its
// size), the break lies at one of the sector edges shortly before: each of them is tried with
// every other sector of the file as what comes next, and a sector is kept as a candidate only
// when the stream inflates through all of it (and an XML part still reads). Candidates are
// followed in turn, depth first, breaking again as often as the data does. A stored entry has
// nothing to inflate: its CRC-32 is compared over the orders that one moved unit can give, each
// computed from per-sector CRC-32s without reading the data again.
#include "salvage/cluster_reassembly.h"

#include "xmlscan/xml_splice.h"
#include "zip/crc32.h"
#include "zip/inflate_stream.h"
#include "zip/le_bytes.h"
#include "zip/record_layout.h"
#include "zip/zip_records.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <unordered_map>

namespace {

using salvage::InputSegment;
using salvage::SectorSize;

// Damage shows within a few hundred bytes of a break as a rule: the sector edges this far
// before where it showed are tried as the place of the break.
constexpr std::int64_t MaxLag = 2048;
// Breaks one stream may take before the search gives up on a way.
constexpr int MaxBreaks = 16;
// How often one entry may try every sector of the file, besides an allowance. Most sectors carry
// a stream on for a whole sector when nothing but inflate judges them, so an entry other than an
// XML part may try far fewer.
constexpr std::int64_t XmlSectorsTried = 16;
constexpr std::int64_t NonXmlSectorsTried = 2;
constexpr std::int64_t TriesAllowance = 4096;
// The entry's output is held whole while orders are tried.
constexpr std::size_t MaxHeldOutput = std::size_t{12} << 20;
constexpr std::size_t OutputStep = 65536;
// Orders of a stored entry whose CRC-32 is compared: beyond this many, one wrong order in a
// thousand would check by chance.
constexpr std::int64_t MaxStoredOrders = std::int64_t{1} << 22;

std::uint32_t crcOf(std::span<const std::uint8_t> bytes)
{
    return zip::Crc32(0, bytes);
}

std::string_view textOf(const std::vector<std::uint8_t>& bytes, std::size_t length)
{
    return {reinterpret_cast<const char*>(bytes.data()), std::min(length, bytes.size())};
}

// Whether the data descriptor at `at` (with or without its signature) gives crc and both sizes.
bool descriptorConfirms(platform::CFile64& file, std::int64_t at, std::uint32_t crc,
                        std::int64_t consumed, std::size_t size)
{
    std::array<std::uint8_t, zip::descriptor::RecordSize> bytes{};
    const std::size_t got = file.ReadAt(at, bytes).value_or(0);
    const std::span<const std::uint8_t> read(bytes.data(), got);
    const auto matches = [&](std::size_t from) {
        return zip::readLe32(read, from) == crc &&
               zip::readLe32(read, from + 4) == static_cast<std::uint32_t>(consumed) &&
               zip::readLe32(read, from + 8) == static_cast<std::uint32_t>(size);
    };
    return zip::readLe32(read, 0) == zip::DataDescriptorSignature ? matches(4) : matches(0);
}

// A sector edge the stream passed on the way it is followed.
struct Edge
{
    std::int64_t consumed = 0; // compressed bytes before it
    std::int64_t at = 0;       // its offset in the input
    std::size_t output = 0;    // output bytes before it
    std::size_t segments = 0;  // segments of the way up to it, the last one ending here
};

class DeflateSearch
{
public:
    DeflateSearch(platform::CFile64& file, std::int64_t dataOffset,
                  const salvage::ReassemblyGoal& goal, salvage::ReassemblyWork& work)
        : m_file(file), m_dataOffset(dataOffset), m_goal(goal), m_work(work),
          m_fileSize(file.Size().value_or(0)),
          m_limit(goal.expected ? goal.expected->size : std::min(goal.maxOutput, MaxHeldOutput)),
          m_buffer(OutputStep), m_startTries(work.triesLeft),
          m_triesCap((goal.xml ? XmlSectorsTried : NonXmlSectorsTried) * (m_fileSize / SectorSize) +
                     TriesAllowance)
    {
    }

    std::optional<salvage::ReassembledEntry> Run()
    {
        if (m_limit > MaxHeldOutput || m_dataOffset < 0 || m_dataOffset >= m_fileSize)
            return std::nullopt;
        zip::InflateStream stream;
        if (!stream.IsValid())
            return std::nullopt;
        m_segments.push_back({m_dataOffset, 0});
        // A stream that checks in the order it lies in is no business of this search.
        if (!goOn(std::move(stream), m_dataOffset, 0, 0) || m_segments.size() < 2)
            return std::nullopt;
        std::erase_if(m_segments, [](const InputSegment& s) { return s.length == 0; });
        return salvage::ReassembledEntry{std::move(m_output), std::move(m_segments)};
    }

private:
    enum class Fed
    {
        More,  // all of the input taken, the stream goes on
        End,   // the stream ended
        Broke, // damaged data, or more output than the entry can have
    };

    // Feeds input to stream, appending what comes out to m_output; used counts the bytes taken.
    Fed feed(zip::InflateStream& stream, std::span<const std::uint8_t> input, std::size_t& used)
    {
        used = 0;
        for (;;) {
            const auto step = stream.Inflate(input.subspan(used), m_buffer);
            used += step.consumed;
            m_output.insert(m_output.end(), m_buffer.begin(),
                            m_buffer.begin() + static_cast<std::ptrdiff_t>(step.produced));
            if (m_output.size() > m_limit)
                return Fed::Broke;
            switch (step.status) {
            case zip::InflateStream::Status::Progress:
                continue;
            case zip::InflateStream::Status::StreamEnd:
                return Fed::End;
            case zip::InflateStream::Status::NeedsInput:
                return Fed::More;
            case zip::InflateStream::Status::DataError:
            case zip::InflateStream::Status::OutOfMemory:
                return Fed::Broke;
            }
        }
    }

    [[nodiscard]] bool checks(std::int64_t consumed, std::int64_t endAt) const
    {
        const std::uint32_t crc = crcOf(m_output);
        if (m_goal.expected)
            return crc == m_goal.expected->crc && m_output.size() == m_goal.expected->size &&
                   (m_goal.compressedSize == 0 || consumed == m_goal.compressedSize);
        return descriptorConfirms(m_file, endAt, crc, consumed, m_output.size());
    }

    // Input bytes that may follow `consumed` bytes of the stream from `at` on, up to the next
    // sector edge.
    [[nodiscard]] std::int64_t sectorLeft(std::int64_t at, std::int64_t consumed) const
    {
        std::int64_t want = std::min((at / SectorSize + 1) * SectorSize, m_fileSize) - at;
        if (m_goal.compressedSize > 0)
            want = std::min(want, m_goal.compressedSize - consumed);
        return want;
    }

    // Follows the stream on from `at` in the input, in order: the way so far is m_segments (the
    // last segment open, ending at `at`), its output m_output and the stream in its state after
    // `consumed` compressed bytes. True once the stream ends checked.
    bool goOn(zip::InflateStream stream, std::int64_t at, std::int64_t consumed, int breaks)
    {
        std::vector<Edge> edges;
        std::array<std::uint8_t, SectorSize> input{};
        bool broke = false;
        for (;;) {
            if (at % SectorSize == 0)
                edges.push_back({consumed, at, m_output.size(), m_segments.size()});
            const std::int64_t want = sectorLeft(at, consumed);
            if (want <= 0)
                break;
            if (m_work.inflateLeft <= 0) {
                m_exhausted = true;
                return false;
            }
            const std::size_t got =
                m_file.ReadAt(at, std::span(input.data(), static_cast<std::size_t>(want)))
                    .value_or(0);
            if (got == 0)
                break;
            m_work.inflateLeft -= static_cast<std::int64_t>(got);
            std::size_t used = 0;
            const Fed fed = feed(stream, std::span(input.data(), got), used);
            at += static_cast<std::int64_t>(used);
            consumed += static_cast<std::int64_t>(used);
            m_segments.back().length += static_cast<std::int64_t>(used);
            if (fed == Fed::End && checks(consumed, at))
                return true;
            broke = fed == Fed::Broke;
            if (fed != Fed::More || used < got)
                break;
        }
        // Only an XML part tells where a stream that ended wrong or ran out went astray; in
        // other data the damage may lie anywhere, and flipped bits are far likelier than a
        // break at a sector edge.
        if (breaks >= MaxBreaks || (!m_goal.xml && !broke))
            return false;
        return branch(edges, consumed, breaks);
    }

    // The stream broke after `failedAt` compressed bytes: the edges shortly before where the
    // damage showed are tried as the place of the break, the latest first.
    bool branch(const std::vector<Edge>& edges, std::int64_t failedAt, int breaks)
    {
        std::size_t sound = m_output.size();
        if (m_goal.xml) {
            // Reading the text costs about as much as inflating an eighth of it.
            const auto cost = static_cast<std::int64_t>(m_output.size() / 8);
            if (cost > m_work.inflateLeft) {
                m_exhausted = true;
                return false;
            }
            m_work.inflateLeft -= cost;
            sound = xmlscan::SoundLength(textOf(m_output, m_output.size()));
        }
        // In an XML part the damage shows where its text stops reading, if that comes first.
        std::int64_t shown = failedAt;
        for (const Edge& edge : edges)
            if (edge.output > sound) {
                shown = std::min(shown, edge.consumed);
                break;
            }
        for (auto edge = edges.rbegin(); edge != edges.rend(); ++edge) {
            if (edge->consumed > shown)
                continue;
            if (shown - edge->consumed > MaxLag)
                break;
            // The output before a break is sound, up to a tag the break may have cut.
            const std::size_t lastTag = textOf(m_output, edge->output).rfind('<');
            if (m_goal.xml && lastTag != std::string_view::npos && lastTag > sound)
                continue;
            if (tryEdge(*edge, breaks))
                return true;
            if (m_exhausted)
                return false;
        }
        return false;
    }

    // The stream in its state at edge, inflated again along the way; the output is not kept.
    std::optional<zip::InflateStream> rebuild(const Edge& edge)
    {
        if (edge.consumed > m_work.inflateLeft) {
            m_exhausted = true;
            return std::nullopt;
        }
        zip::InflateStream stream;
        if (!stream.IsValid())
            return std::nullopt;
        std::vector<std::uint8_t> input(OutputStep);
        std::int64_t left = edge.consumed;
        for (const InputSegment& segment : m_segments) {
            for (std::int64_t done = 0; done < segment.length && left > 0;) {
                const auto want = static_cast<std::size_t>(std::min(
                    {segment.length - done, left, static_cast<std::int64_t>(input.size())}));
                const std::size_t got =
                    m_file.ReadAt(segment.from + done, std::span(input.data(), want)).value_or(0);
                if (got != want)
                    return std::nullopt;
                std::span<const std::uint8_t> pending(input.data(), got);
                while (!pending.empty()) {
                    const auto step = stream.Inflate(pending, m_buffer);
                    pending = pending.subspan(step.consumed);
                    if (step.status != zip::InflateStream::Status::Progress &&
                        step.status != zip::InflateStream::Status::NeedsInput)
                        return std::nullopt;
                    if (step.status == zip::InflateStream::Status::NeedsInput && !pending.empty())
                        return std::nullopt;
                }
                done += static_cast<std::int64_t>(got);
                left -= static_cast<std::int64_t>(got);
            }
        }
        m_work.inflateLeft -= edge.consumed;
        return left == 0 ? std::optional(std::move(stream)) : std::nullopt;
    }

    // Cuts the way back to edge.
    void backTo(const Edge& edge)
    {
        m_segments.resize(edge.segments);
        m_segments.back().length = edge.at - m_segments.back().from;
        m_output.resize(edge.output);
    }

    // Whether the output from `from` on still reads as XML, up to a tag the sector's end cut.
    [[nodiscard]] bool readsOn(const xmlscan::SoundReader& reader, std::size_t from) const
    {
        const std::string_view text = textOf(m_output, m_output.size());
        const std::size_t lastTag = text.rfind('<');
        const std::size_t need =
            lastTag == std::string_view::npos || lastTag < from ? from : lastTag;
        return reader.SoundLength(text) >= need;
    }

    // Feeds the sector at `from` to a copy of state (the stream's at edge), the way cut back to
    // edge; the stream's state after it is left in m_trial when it went through whole.
    std::optional<Fed> through(const Edge& edge, const zip::InflateStream& state, std::int64_t from,
                               std::size_t& used)
    {
        backTo(edge);
        const std::int64_t want = sectorLeft(from, edge.consumed);
        if (want <= 0)
            return std::nullopt;
        std::array<std::uint8_t, SectorSize> sector{};
        const std::size_t got =
            m_file.ReadAt(from, std::span(sector.data(), static_cast<std::size_t>(want)))
                .value_or(0);
        auto trial = state.Copy();
        if (got == 0 || !trial)
            return std::nullopt;
        m_work.inflateLeft -= static_cast<std::int64_t>(got);
        const Fed fed = feed(*trial, std::span(sector.data(), got), used);
        if (fed == Fed::More && used == got)
            m_trial = std::move(trial);
        return fed;
    }

    bool tryEdge(const Edge& edge, int breaks)
    {
        auto state = rebuild(edge);
        if (!state)
            return false;
        backTo(edge);
        std::optional<xmlscan::SoundReader> reader;
        if (m_goal.xml)
            reader.emplace(textOf(m_output, edge.output));

        std::vector<std::int64_t> candidates;
        for (std::int64_t from = 0; from < m_fileSize; from += SectorSize) {
            if (from == edge.at)
                continue; // the order the data lies in already broke here
            if (--m_work.triesLeft < 0 || m_work.inflateLeft <= 0 ||
                m_startTries - m_work.triesLeft > m_triesCap) {
                m_exhausted = true;
                return false;
            }
            std::size_t used = 0;
            const auto fed = through(edge, *state, from, used);
            if (fed == Fed::End && checks(edge.consumed + static_cast<std::int64_t>(used),
                                          from + static_cast<std::int64_t>(used))) {
                m_segments.push_back({from, static_cast<std::int64_t>(used)});
                return true;
            }
            if (fed == Fed::More && m_trial && (!reader || readsOn(*reader, edge.output)))
                candidates.push_back(from);
            m_trial.reset();
        }
        for (const std::int64_t from : candidates) {
            follow(edge, *state, from, breaks);
            if (m_found || m_exhausted)
                return m_found;
        }
        return false;
    }

    // Goes on from edge through the sector at `from` and searches on from there; m_found
    // tells whether the entry checked.
    void follow(const Edge& edge, const zip::InflateStream& state, std::int64_t from, int breaks)
    {
        std::size_t used = 0;
        if (through(edge, state, from, used) != Fed::More || !m_trial)
            return;
        zip::InflateStream trial = std::move(*m_trial);
        m_trial.reset();
        m_segments.push_back({from, static_cast<std::int64_t>(used)});
        m_found = goOn(std::move(trial), from + static_cast<std::int64_t>(used),
                       edge.consumed + static_cast<std::int64_t>(used), breaks + 1);
    }

    platform::CFile64& m_file;
    const std::int64_t m_dataOffset;
    const salvage::ReassemblyGoal& m_goal;
    salvage::ReassemblyWork& m_work;
    const std::int64_t m_fileSize;
    const std::size_t m_limit;
    std::vector<std::uint8_t> m_buffer;
    std::vector<std::uint8_t> m_output;
    std::vector<InputSegment> m_segments;
    const std::int64_t m_startTries;
    bool m_found = false;
    const std::int64_t m_triesCap;             // tries this entry may take of the file's
    std::optional<zip::InflateStream> m_trial; // the state after a sector that went through
    bool m_exhausted = false;
};

// Shifting a CRC-32 by n zero bytes (what crc32_combine does to its first argument) is linear
// and invertible over GF(2): undoing it solves 32 equations in 32 unknown bits.
std::uint32_t unshiftCrc(std::uint32_t shifted, std::int64_t length)
{
    constexpr unsigned Bits = 32;
    std::array<std::uint32_t, Bits> row{}; // row r: the unknown bits that make bit r
    std::array<std::uint32_t, Bits> value{};
    for (unsigned r = 0; r < Bits; ++r)
        value[r] = (shifted >> r) & 1u;
    for (unsigned k = 0; k < Bits; ++k) {
        const auto column =
            static_cast<std::uint32_t>(crc32_combine(1u << k, 0, static_cast<z_off_t>(length)));
        for (unsigned r = 0; r < Bits; ++r)
            if ((column >> r) & 1u)
                row[r] |= 1u << k;
    }
    for (unsigned k = 0; k < Bits; ++k) {
        unsigned pivot = k;
        while (pivot < Bits && ((row[pivot] >> k) & 1u) == 0)
            ++pivot;
        if (pivot == Bits)
            continue; // cannot happen: the shift is invertible
        std::swap(row[k], row[pivot]);
        std::swap(value[k], value[pivot]);
        for (unsigned r = 0; r < Bits; ++r)
            if (r != k && ((row[r] >> k) & 1u)) {
                row[r] ^= row[k];
                value[r] ^= value[k];
            }
    }
    std::uint32_t solved = 0;
    for (unsigned k = 0; k < Bits; ++k)
        solved |= value[k] << k;
    return solved;
}

std::uint32_t shiftCrc(std::uint32_t crc, std::int64_t length)
{
    return static_cast<std::uint32_t>(crc32_combine(crc, 0, static_cast<z_off_t>(length)));
}

// The CRC-32 of every stretch [dataOffset, x) of the input for the offsets x asked for.
class PrefixCrcs
{
public:
    PrefixCrcs(platform::CFile64& file, std::int64_t from, std::vector<std::int64_t> marks)
    {
        std::sort(marks.begin(), marks.end());
        marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
        std::vector<std::uint8_t> buffer(OutputStep);
        std::int64_t at = from;
        std::uint32_t crc = 0;
        m_crcs[from] = 0;
        for (const std::int64_t mark : marks) {
            while (at < mark) {
                const auto want = static_cast<std::size_t>(
                    std::min<std::int64_t>(mark - at, static_cast<std::int64_t>(buffer.size())));
                const std::size_t got = file.ReadAt(at, std::span(buffer.data(), want)).value_or(0);
                if (got != want)
                    return;
                crc = zip::Crc32(crc, std::span(buffer.data(), got));
                at += static_cast<std::int64_t>(got);
            }
            m_crcs[mark] = crc;
        }
    }

    // The CRC-32 of [a, b) of the input, both among the marks.
    [[nodiscard]] std::optional<std::uint32_t> Range(std::int64_t a, std::int64_t b) const
    {
        const auto first = m_crcs.find(a);
        const auto last = m_crcs.find(b);
        if (first == m_crcs.end() || last == m_crcs.end())
            return std::nullopt;
        return last->second ^ shiftCrc(first->second, b - a);
    }

private:
    std::map<std::int64_t, std::uint32_t> m_crcs;
};

// The CRC-32 of every whole unit of the file, by its offset.
std::unordered_multimap<std::uint32_t, std::int64_t>
unitCrcs(platform::CFile64& file, std::int64_t fileSize, std::int64_t unit)
{
    std::unordered_multimap<std::uint32_t, std::int64_t> units;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(unit));
    for (std::int64_t at = 0; at + unit <= fileSize; at += unit)
        if (file.ReadAt(at, buffer).value_or(0) == buffer.size())
            units.emplace(crcOf(buffer), at);
    return units;
}

// Whether the segments give exactly expected, read again byte by byte.
bool segmentsCheck(platform::CFile64& file, const std::vector<InputSegment>& segments,
                   salvage::Checksum expected)
{
    std::vector<std::uint8_t> buffer(OutputStep);
    std::uint32_t crc = 0;
    std::int64_t total = 0;
    for (const InputSegment& segment : segments)
        for (std::int64_t done = 0; done < segment.length;) {
            const auto want = static_cast<std::size_t>(std::min<std::int64_t>(
                segment.length - done, static_cast<std::int64_t>(buffer.size())));
            const std::size_t got =
                file.ReadAt(segment.from + done, std::span(buffer.data(), want)).value_or(0);
            if (got != want)
                return false;
            crc = zip::Crc32(crc, std::span(buffer.data(), got));
            done += static_cast<std::int64_t>(got);
            total += static_cast<std::int64_t>(got);
        }
    return crc == expected.crc && total == expected.size;
}

std::vector<InputSegment> withoutEmpty(std::vector<InputSegment> segments);

// The data's first unit (the one its local header lies in) or its last, partial unit came from
// elsewhere: the data goes on at another unit edge of the file from the first edge after its
// start, or ends there from the last edge before its end. Each way compares one CRC-32 per unit
// of the file.
std::optional<std::vector<InputSegment>>
jumpAtEnds(platform::CFile64& file, std::int64_t dataOffset, salvage::Checksum expected,
           std::int64_t unit, const PrefixCrcs& prefix, salvage::ReassemblyWork& work)
{
    const std::int64_t fileSize = file.Size().value_or(0);
    const std::int64_t end = dataOffset + expected.size;
    const std::int64_t units = fileSize / unit;
    const std::int64_t firstEdge = (dataOffset / unit + 1) * unit;
    const std::int64_t lastEdge = (end - 1) / unit * unit;
    for (const std::int64_t edge : {firstEdge, lastEdge}) {
        const std::int64_t length = end - edge;
        if (edge <= dataOffset || length <= 0 || units > work.triesLeft ||
            fileSize > work.inflateLeft)
            continue;
        work.triesLeft -= units;
        work.inflateLeft -= fileSize;
        const auto head = prefix.Range(dataOffset, edge);
        if (!head)
            continue;
        std::vector<std::int64_t> marks;
        for (std::int64_t at = 0; at + length <= fileSize; at += unit) {
            marks.push_back(at);
            marks.push_back(at + length);
        }
        const PrefixCrcs whole(file, 0, marks);
        const auto shift = crc32_combine_gen(static_cast<z_off_t>(length));
        // combine(head, rest, length) == expected.crc
        const auto want =
            static_cast<std::uint32_t>(expected.crc ^ crc32_combine_op(*head, 0, shift));
        for (std::int64_t at = 0; at + length <= fileSize; at += unit) {
            const auto rest = whole.Range(at, at + length);
            if (at == edge || !rest || *rest != want)
                continue;
            auto segments = withoutEmpty({{dataOffset, edge - dataOffset}, {at, length}});
            if (segmentsCheck(file, segments, expected))
                return segments;
        }
    }
    return std::nullopt;
}

// Two units inside the data changed places. With D the data as it lies, the order that puts
// them back differs from D by the same bytes X at both units, so its CRC-32 is D's, changed by
// X's CRC-32 shifted by the bytes after each unit.
std::optional<std::vector<InputSegment>>
exchangedWithin(platform::CFile64& file, std::int64_t dataOffset, salvage::Checksum expected,
                std::int64_t unit, const PrefixCrcs& prefix, salvage::ReassemblyWork& work)
{
    const std::int64_t end = dataOffset + expected.size;
    const std::int64_t firstEdge = (dataOffset / unit + 1) * unit;
    const std::int64_t positions =
        end - unit >= firstEdge ? (end - unit - firstEdge) / unit + 1 : 0;
    const std::int64_t pairs = positions * (positions - 1) / 2;
    if (pairs <= 0 || pairs > MaxStoredOrders || pairs / 8 > work.triesLeft)
        return std::nullopt;
    work.triesLeft -= pairs / 8; // a pair costs far less than a sector inflated
    const auto asItLies = prefix.Range(dataOffset, end);
    if (!asItLies)
        return std::nullopt;
    const std::uint32_t change = expected.crc ^ *asItLies;
    std::vector<std::uint32_t> crcs;
    std::vector<uLong> shifts;
    for (std::int64_t at = firstEdge; at + unit <= end; at += unit) {
        const auto crc = prefix.Range(at, at + unit);
        if (!crc)
            return std::nullopt;
        crcs.push_back(*crc);
        shifts.push_back(crc32_combine_gen(static_cast<z_off_t>(end - at - unit)));
    }
    for (std::size_t i = 0; i < crcs.size(); ++i)
        for (std::size_t j = i + 1; j < crcs.size(); ++j) {
            // The CRC-32 of zero bytes cancels out: only the difference of the units counts.
            const auto x = static_cast<uLong>(crcs[i] ^ crcs[j]);
            if ((crc32_combine_op(x, 0, shifts[i]) ^ crc32_combine_op(x, 0, shifts[j])) != change)
                continue;
            const std::int64_t a = firstEdge + static_cast<std::int64_t>(i) * unit;
            const std::int64_t b = firstEdge + static_cast<std::int64_t>(j) * unit;
            auto segments = withoutEmpty({{dataOffset, a - dataOffset},
                                          {b, unit},
                                          {a + unit, b - a - unit},
                                          {a, unit},
                                          {b + unit, end - b - unit}});
            if (segmentsCheck(file, segments, expected))
                return segments;
        }
    return std::nullopt;
}

std::vector<InputSegment> withoutEmpty(std::vector<InputSegment> segments)
{
    std::erase_if(segments, [](const InputSegment& s) { return s.length <= 0; });
    return segments;
}

} // namespace

salvage::ReassemblyWork salvage::ReassemblyWork::ForInput(std::int64_t inputSize)
{
    const std::int64_t size = std::max<std::int64_t>(inputSize, 0);
    ReassemblyWork work;
    work.triesLeft = 32768 + 4 * (size / SectorSize);
    work.inflateLeft = (std::int64_t{32} << 20) + 4 * size;
    return work;
}

std::optional<salvage::ReassembledEntry> salvage::ReassembleDeflated(platform::CFile64& file,
                                                                     std::int64_t dataOffset,
                                                                     const ReassemblyGoal& goal,
                                                                     ReassemblyWork& work)
{
    if (work.triesLeft <= 0 || work.inflateLeft <= 0)
        return std::nullopt;
    return DeflateSearch(file, dataOffset, goal, work).Run();
}

std::optional<std::vector<salvage::InputSegment>> salvage::ReassembleStored(platform::CFile64& file,
                                                                            std::int64_t dataOffset,
                                                                            Checksum expected,
                                                                            ReassemblyWork& work)
{
    const std::int64_t fileSize = file.Size().value_or(0);
    const std::int64_t size = expected.size;
    const std::int64_t end = dataOffset + size;
    if (size == 0 || dataOffset < 0 || dataOffset >= fileSize || work.triesLeft <= 0 ||
        work.inflateLeft <= 0)
        return std::nullopt;
    for (const std::int64_t unit : {SectorSize, ClusterSize}) {
        const std::int64_t firstEdge = (dataOffset / unit + 1) * unit;
        const std::int64_t positions = end > firstEdge ? (end - firstEdge + unit - 1) / unit : 0;
        const std::int64_t units = fileSize / unit;
        const std::int64_t orders = positions * (2 * units + 1);
        // Each edge costs two solved CRC-32s and a look-up, whatever the number of units.
        const std::int64_t cost = 3 * positions;
        if (positions == 0 || orders > MaxStoredOrders || cost > work.triesLeft ||
            fileSize + size > work.inflateLeft)
            continue;
        work.triesLeft -= cost;
        work.inflateLeft -= fileSize + size;

        std::vector<std::int64_t> marks;
        for (std::int64_t edge = firstEdge; edge < end + unit && edge <= fileSize; edge += unit)
            marks.push_back(edge);
        for (const std::int64_t at : {end - unit, end, end + unit})
            if (at > dataOffset && at <= fileSize)
                marks.push_back(at);
        const PrefixCrcs prefix(file, dataOffset, marks);
        const auto byCrc = unitCrcs(file, fileSize, unit);

        // Each order is the data's start, then one piece of unit bytes from `from`, then the
        // rest from restAt; the piece's CRC-32 that would make it check is solved for.
        const auto lookUp =
            [&](std::int64_t edge, std::int64_t restAt,
                std::int64_t restLength) -> std::optional<std::vector<InputSegment>> {
            const auto head = prefix.Range(dataOffset, edge);
            const auto rest = prefix.Range(restAt, restAt + restLength);
            if (!head || !rest)
                return std::nullopt;
            // combine(combine(head, piece, unit), rest, restLength) == expected.crc
            const std::uint32_t shifted = expected.crc ^ *rest ^ shiftCrc(*head, unit + restLength);
            const std::uint32_t piece = unshiftCrc(shifted, restLength);
            const auto [first, last] = byCrc.equal_range(piece);
            for (auto hit = first; hit != last; ++hit) {
                if (hit->second == edge)
                    continue;
                auto segments = withoutEmpty(
                    {{dataOffset, edge - dataOffset}, {hit->second, unit}, {restAt, restLength}});
                if (segmentsCheck(file, segments, expected))
                    return segments;
            }
            return std::nullopt;
        };
        if (auto segments = jumpAtEnds(file, dataOffset, expected, unit, prefix, work))
            return segments;
        if (auto segments = exchangedWithin(file, dataOffset, expected, unit, prefix, work))
            return segments;
        for (std::int64_t edge = firstEdge; edge < end; edge += unit) {
            // A unit repeated or moved in: the data goes on one unit further on.
            if (end + unit <= fileSize) {
                const auto head = prefix.Range(dataOffset, edge);
                const auto rest = prefix.Range(edge + unit, end + unit);
                if (head && rest && (*rest ^ shiftCrc(*head, end - edge)) == expected.crc) {
                    auto segments =
                        withoutEmpty({{dataOffset, edge - dataOffset}, {edge + unit, end - edge}});
                    if (segmentsCheck(file, segments, expected))
                        return segments;
                }
            }
            if (edge + unit > end)
                continue;
            // A unit swapped with another of the file.
            if (auto segments = lookUp(edge, edge + unit, end - edge - unit))
                return segments;
            // A unit moved out: it lies elsewhere, and the data after it moved up by one unit.
            if (auto segments = lookUp(edge, edge, end - edge - unit))
                return segments;
        }
    }
    return std::nullopt;
}
