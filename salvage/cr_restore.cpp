#include "salvage/cr_restore.h"

#include "zip/crc32.h"
#include "zip/inflate_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <deque>

namespace salvage {

namespace {

using Status = zip::InflateStream::Status;

constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t Lf = 0x0A;

std::uint32_t crcOf(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0)
{
    return zip::Crc32(crc, bytes);
}

// The CRC-32 of a and b one after the other, from theirs and b's length.
std::uint32_t combined(std::uint32_t a, std::uint32_t b, std::size_t lengthOfB)
{
    return static_cast<std::uint32_t>(crc32_combine(a, b, static_cast<z_off_t>(lengthOfB)));
}

std::vector<std::uint8_t> withCrsAt(std::span<const std::uint8_t> bytes,
                                    const std::vector<std::size_t>& places)
{
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size() + places.size());
    std::size_t from = 0;
    for (const std::size_t place : places) {
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(place));
        out.push_back(Cr);
        from = place;
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    return out;
}

// Tries every choice of `left` more places among candidates[first..] in ascending order. soFar
// is the CRC-32 of the region up to `at` with the CRs chosen so far; prefix[i] is the region's
// own CRC-32 up to candidates[i], and total its CRC-32 as a whole.
class PlaceSearch
{
public:
    PlaceSearch(std::span<const std::uint8_t> region, std::uint32_t crc, std::size_t& workLeft)
        : m_size(region.size()), m_crc(crc), m_workLeft(workLeft)
    {
        for (std::size_t i = 0; i < region.size(); ++i)
            if (region[i] == Lf)
                m_candidates.push_back(i);
        std::size_t from = 0;
        std::uint32_t running = 0;
        for (const std::size_t place : m_candidates) {
            running = crcOf(region.subspan(from, place - from), running);
            m_prefix.push_back(running);
            from = place;
        }
        m_total = crcOf(region.subspan(from), running);
        m_workLeft -= std::min(m_workLeft, region.size() / 1024 + 1);
    }

    [[nodiscard]] std::size_t Candidates() const { return m_candidates.size(); }

    bool Find(std::size_t count)
    {
        if (count > m_candidates.size())
            return false;
        return step(0, count, 0, 0, 0);
    }

    [[nodiscard]] const std::vector<std::size_t>& Places() const { return m_chosen; }

private:
    // The region's own CRC-32 of [a, b), a and b each 0, a candidate or the end.
    std::uint32_t segment(std::uint32_t prefixA, std::uint32_t prefixB, std::size_t length)
    {
        return combined(prefixA, prefixB, length);
    }

    bool step(std::size_t first, std::size_t left, std::uint32_t soFar, std::size_t at,
              std::uint32_t prefixAt)
    {
        if (m_workLeft == 0)
            return false;
        --m_workLeft;
        if (left == 0)
            return combined(soFar, segment(prefixAt, m_total, m_size - at), m_size - at) == m_crc;
        for (std::size_t i = first; i + left <= m_candidates.size(); ++i) {
            const std::size_t place = m_candidates[i];
            const std::uint32_t upTo =
                combined(soFar, segment(prefixAt, m_prefix[i], place - at), place - at);
            m_chosen.push_back(place);
            if (step(i + 1, left - 1, combined(upTo, CrCrc, 1), place, m_prefix[i]))
                return true;
            m_chosen.pop_back();
            if (m_workLeft == 0)
                return false;
        }
        return false;
    }

    static constexpr std::uint32_t CrCrc = 0xACB39330u; // the CRC-32 of the single byte CR

    std::size_t m_size;
    std::uint32_t m_crc;
    std::size_t& m_workLeft;
    std::vector<std::size_t> m_candidates;
    std::vector<std::uint32_t> m_prefix;
    std::uint32_t m_total = 0;
    std::vector<std::size_t> m_chosen;
};

// PNG: the signature, then chunks of a 4-byte big-endian length, a 4-byte type, the data and a
// CRC-32 of type and data.
constexpr std::array<std::uint8_t, 8> PngSignature = {0x89, 'P', 'N', 'G', Cr, Lf, 0x1A, Lf};
constexpr std::size_t ChunkOverhead = 12;
constexpr std::size_t ChunkLengthSize = 4;
constexpr std::size_t ChunkTypeSize = 4;
constexpr std::size_t ChunkCrcSize = 4;

std::uint32_t big32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
}

bool isChunkType(std::span<const std::uint8_t> bytes, std::size_t at)
{
    if (bytes.size() - at < ChunkTypeSize)
        return false;
    return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + ChunkTypeSize),
                       [](std::uint8_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

// A PNG mended chunk by chunk: each chunk's length says how many CRs it lost (the next chunk
// must start where its type reads as one), and its CRC-32 where they go.
std::optional<std::vector<std::uint8_t>> restorePng(std::span<const std::uint8_t> data,
                                                    std::size_t missing, std::size_t& workLeft)
{
    std::vector<std::uint8_t> out(PngSignature.begin(), PngSignature.end());
    std::size_t at = 0;
    if (data.size() >= 8 && std::equal(PngSignature.begin(), PngSignature.end(), data.begin())) {
        at = PngSignature.size();
    } else if (data.size() >= 7 &&
               std::equal(PngSignature.begin(), PngSignature.begin() + 4, data.begin()) &&
               data[4] == Lf && data[5] == 0x1A && data[6] == Lf && missing > 0) {
        at = PngSignature.size() - 1; // the signature's own CR LF became LF
        --missing;
    } else {
        return std::nullopt;
    }
    while (at < data.size()) {
        if (data.size() - at < ChunkOverhead)
            return std::nullopt;
        const std::size_t length = big32(data, at);
        if (length > data.size() - at - ChunkOverhead + missing)
            return std::nullopt;
        bool placed = false;
        for (std::size_t lost = 0; lost <= std::min(missing, MaxCrsPerChunk) && !placed; ++lost) {
            const std::size_t end = at + ChunkOverhead + length - lost;
            if (end > data.size())
                continue;
            // The next chunk's type must follow; the last chunk ends the entry with every CR put
            // back.
            if (end == data.size()
                    ? lost != missing
                    : !isChunkType(data, std::min(end + ChunkLengthSize, data.size())))
                continue;
            const std::size_t typeAt = at + ChunkLengthSize;
            const auto covered = data.subspan(typeAt, end - ChunkCrcSize - typeAt);
            const auto places =
                FindCrPlaces(covered, lost, big32(data, end - ChunkCrcSize), workLeft);
            if (!places)
                continue;
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(typeAt));
            const auto mended = withCrsAt(covered, *places);
            out.insert(out.end(), mended.begin(), mended.end());
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(end - ChunkCrcSize),
                       data.begin() + static_cast<std::ptrdiff_t>(end));
            missing -= lost;
            at = end;
            placed = true;
        }
        if (!placed)
            return std::nullopt;
    }
    if (missing != 0)
        return std::nullopt;
    return out;
}

// One step of inflating a stretch of input into a CRC-32 and size that may not pass limit.
struct Fed
{
    Status status = Status::NeedsInput;
    std::size_t consumed = 0;
    bool overflow = false;
};

Fed feed(zip::InflateStream& stream, std::span<const std::uint8_t> input, std::uint32_t& crc,
         std::size_t& size, std::size_t limit, std::vector<std::uint8_t>& buffer,
         std::vector<std::uint8_t>* output = nullptr)
{
    Fed fed;
    for (;;) {
        const auto step = stream.Inflate(input.subspan(fed.consumed), buffer);
        fed.consumed += step.consumed;
        const auto produced = std::span<const std::uint8_t>(buffer.data(), step.produced);
        crc = crcOf(produced, crc);
        size += step.produced;
        if (output)
            output->insert(output->end(), produced.begin(), produced.end());
        fed.status = step.status;
        if (size > limit) {
            fed.overflow = true;
            return fed;
        }
        if (step.status == Status::StreamEnd || step.status == Status::DataError ||
            step.status == Status::OutOfMemory)
            return fed;
        if (fed.consumed == input.size() && step.produced < buffer.size())
            return fed; // all taken, nothing more waiting to come out
        if (step.consumed == 0 && step.produced == 0)
            return fed;
    }
}

// An inflate stream at some input offset of the compressed data, with what it gave so far.
struct Checkpoint
{
    std::size_t at = 0;
    zip::InflateStream stream;
    std::uint32_t crc = 0;
    std::size_t size = 0;
};

constexpr std::size_t FeedStep = 4096;
constexpr std::size_t KeptCheckpoints = 32; // the last 128 KiB before where a run failed
constexpr std::size_t MaxTrialsPerCr = 1024;
constexpr std::size_t OutputChunk = 16384;

struct RunEnd
{
    std::size_t failedAt = 0; // where the stream failed, ran out or ended too soon
    bool proved = false;
};

// Runs from start (a copy is taken) over data[start.at, end) with a CR fed first when asked,
// keeping checkpoints in kept when given.
RunEnd runFrom(const Checkpoint& start, std::span<const std::uint8_t> data, bool crFirst,
               bool lastCr, Checksum expected, std::size_t& workLeft, std::deque<Checkpoint>* kept,
               std::vector<std::uint8_t>& buffer)
{
    RunEnd end;
    auto copy = start.stream.Copy();
    if (!copy)
        return end;
    zip::InflateStream stream = std::move(*copy);
    std::uint32_t crc = start.crc;
    std::size_t size = start.size;
    std::size_t at = start.at;
    if (crFirst) {
        const std::array<std::uint8_t, 1> cr = {Cr};
        const Fed fed = feed(stream, cr, crc, size, expected.size, buffer);
        if (fed.status == Status::DataError || fed.overflow || fed.status == Status::StreamEnd) {
            end.failedAt = at;
            return end;
        }
    }
    while (at < data.size() && workLeft > 0) {
        const std::size_t piece = std::min(FeedStep, data.size() - at);
        const Fed fed = feed(stream, data.subspan(at, piece), crc, size, expected.size, buffer);
        at += fed.consumed;
        workLeft -= std::min(workLeft, fed.consumed);
        if (fed.status == Status::StreamEnd) {
            end.failedAt = at;
            end.proved =
                lastCr && at == data.size() && size == expected.size && crc == expected.crc;
            return end;
        }
        if (fed.status != Status::Progress && fed.status != Status::NeedsInput)
            break;
        if (fed.overflow || fed.consumed < piece)
            break;
        if (kept && (kept->empty() || at - kept->back().at >= FeedStep)) {
            if (auto saved = stream.Copy()) {
                kept->push_back({at, std::move(*saved), crc, size});
                if (kept->size() > KeptCheckpoints)
                    kept->pop_front();
            }
        }
    }
    end.failedAt = at;
    return end;
}

} // namespace

std::optional<std::vector<std::size_t>> FindCrPlaces(std::span<const std::uint8_t> region,
                                                     std::size_t count, std::uint32_t crc,
                                                     std::size_t& workLeft)
{
    if (workLeft == 0)
        return std::nullopt;
    PlaceSearch search(region, crc, workLeft);
    if (!search.Find(count))
        return std::nullopt;
    return search.Places();
}

std::optional<std::vector<std::uint8_t>> RestoreStoredCrs(std::span<const std::uint8_t> data,
                                                          std::size_t missing, Checksum expected,
                                                          std::size_t& workLeft)
{
    if (missing == 0 || missing > MaxRestoredCrs || data.size() + missing != expected.size)
        return std::nullopt;
    std::optional<std::vector<std::uint8_t>> out = restorePng(data, missing, workLeft);
    // Anything else has only the entry's CRC-32: a few CRs at most can be placed by it.
    constexpr std::size_t MaxCrsByEntryCrc = 2;
    if (!out && missing <= MaxCrsByEntryCrc)
        if (const auto places = FindCrPlaces(data, missing, expected.crc, workLeft))
            out = withCrsAt(data, *places);
    if (!out || out->size() != expected.size || crcOf(*out) != expected.crc)
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>>
RestoreDeflatedCrs(std::span<const std::uint8_t> compressed, std::size_t missing, Checksum expected,
                   std::size_t& workLeft)
{
    if (missing == 0 || missing > MaxRestoredCrs)
        return std::nullopt;
    std::vector<std::uint8_t> buffer(OutputChunk);
    Checkpoint base;
    if (!base.stream.IsValid())
        return std::nullopt;
    std::vector<std::size_t> places;
    // Each round runs on with no more CRs from the last one placed, and where that fails tries
    // a CR before each LF shortly before, the nearest first; the try that runs furthest places
    // the next CR. A try that takes the stream to its end with the right CRC-32 and size, and
    // with every CR placed, ends the search.
    while (places.size() < missing && workLeft > 0) {
        std::deque<Checkpoint> kept;
        if (auto copy = base.stream.Copy())
            kept.push_back({base.at, std::move(*copy), base.crc, base.size});
        const RunEnd plain =
            runFrom(base, compressed, false, false, expected, workLeft, &kept, buffer);
        if (kept.empty())
            return std::nullopt;
        const std::size_t failedAt = plain.failedAt;
        std::size_t bestAt = failedAt;
        std::optional<std::size_t> best;
        std::size_t trials = 0;
        const std::size_t lowest = std::max(kept.front().at, base.at);
        const std::size_t last = std::min(failedAt + 1, compressed.size() - 1);
        for (std::size_t place = last + 1;
             place-- > lowest && trials < MaxTrialsPerCr && workLeft > 0;) {
            if (compressed[place] != Lf || (place == base.at && !places.empty()))
                continue;
            ++trials;
            // The nearest checkpoint at or before the place, run up to it without a CR.
            auto from = std::find_if(kept.rbegin(), kept.rend(),
                                     [&](const Checkpoint& c) { return c.at <= place; });
            if (from == kept.rend())
                continue;
            Checkpoint at;
            auto copy = from->stream.Copy();
            if (!copy)
                return std::nullopt;
            at.stream = std::move(*copy);
            at.crc = from->crc;
            at.size = from->size;
            const Fed before = feed(at.stream, compressed.subspan(from->at, place - from->at),
                                    at.crc, at.size, expected.size, buffer);
            workLeft -= std::min(workLeft, before.consumed);
            if (before.consumed != place - from->at || before.status == Status::DataError ||
                before.status == Status::StreamEnd || before.overflow)
                continue;
            at.at = place;
            const bool lastCr = places.size() + 1 == missing;
            const RunEnd tried =
                runFrom(at, compressed, true, lastCr, expected, workLeft, nullptr, buffer);
            if (tried.proved) {
                places.push_back(place);
                zip::InflateStream check;
                std::vector<std::uint8_t> output;
                std::uint32_t crc = 0;
                std::size_t size = 0;
                const auto whole = withCrsAt(compressed, places);
                const Fed fed = feed(check, whole, crc, size, expected.size, buffer, &output);
                if (fed.status != Status::StreamEnd || fed.consumed != whole.size() ||
                    size != expected.size || crc != expected.crc)
                    return std::nullopt;
                return output;
            }
            if (tried.failedAt > bestAt) {
                bestAt = tried.failedAt;
                best = place;
            }
        }
        if (!best)
            return std::nullopt;
        // The CR goes before the LF at best: the stream is taken up to there again, with it.
        auto from = std::find_if(kept.rbegin(), kept.rend(),
                                 [&](const Checkpoint& c) { return c.at <= *best; });
        auto copy = from->stream.Copy();
        if (!copy)
            return std::nullopt;
        Checkpoint next;
        next.stream = std::move(*copy);
        next.crc = from->crc;
        next.size = from->size;
        (void)feed(next.stream, compressed.subspan(from->at, *best - from->at), next.crc, next.size,
                   expected.size, buffer);
        const std::array<std::uint8_t, 1> cr = {Cr};
        (void)feed(next.stream, cr, next.crc, next.size, expected.size, buffer);
        next.at = *best;
        places.push_back(*best);
        base = std::move(next);
    }
    return std::nullopt;
}

} // namespace salvage
