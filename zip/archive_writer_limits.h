// The writer with limits lower than the format's, for tests: the edges where entries are left
// out (an archive reaching 4 GiB, a source growing past its limit) are then reached with a few
// kilobytes. Nothing else creates archives this way; the engine calls CreateArchive.
#pragma once

#include "zip/archive_writer.h"

namespace zip {

struct WriterLimits
{
    std::uint64_t largestSource = MaxEntrySourceBytes; // bytes read from one source
    std::uint64_t largestArchive = MaxArchiveBytes;    // where the central directory must end
    std::size_t mostEntries = MaxArchiveEntries;
};

// As CreateArchive, with the given limits in place of the format's; limits above the
// format's own are held to them.
[[nodiscard]] ArchiveHandlePtr CreateArchiveWithLimits(const std::string& archivePath,
                                                       const WriterLimits& limits,
                                                       std::error_code* error = nullptr);

} // namespace zip
