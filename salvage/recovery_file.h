// RecoveryFile: the scratch file one recovery attempt writes an entry into before it is placed
// in the workspace tree. It owns the file: unless the attempt commits it, the destructor removes
// it, so an attempt that gives up or fails on the way leaves nothing behind. It remembers every
// failed write, and Close() reports one, so bytes that never reached the disk can never be
// graded as a whole entry.
#pragma once

#include "platform/file64.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace salvage {

class RecoveryFile
{
public:
    // Makes the file afresh (an old one of that name is removed first) in folder, which ends
    // with a separator. Nullopt when it cannot be made.
    [[nodiscard]] static std::optional<RecoveryFile> Create(const std::string& folder);

    RecoveryFile(RecoveryFile&& other) noexcept;
    RecoveryFile& operator=(RecoveryFile&&) = delete;
    RecoveryFile(const RecoveryFile&) = delete;
    RecoveryFile& operator=(const RecoveryFile&) = delete;
    ~RecoveryFile();

    // Appends bytes; false (and remembered) when they were not all written.
    [[nodiscard]] bool Write(std::span<const std::uint8_t> bytes);
    // Appends count bytes of input from offset on, copied by the system where it can; false
    // (and remembered) when they were not all written, also when input ends before them.
    [[nodiscard]] bool CopyFrom(platform::CFile64& input, std::int64_t offset, std::int64_t count);
    // Makes the file size bytes long, bytes past those written left as a hole that reads as
    // zeros; false (and remembered) when that failed or the file holds more already.
    [[nodiscard]] bool ExtendTo(std::int64_t size);
    // Makes bytes the whole of the file, closing it. False when that failed; the file then
    // holds nothing usable.
    [[nodiscard]] bool Replace(std::span<const std::uint8_t> bytes);
    // Closes the file. False when any write failed or the close reported an error: what the
    // file holds is then short of what was written to it.
    [[nodiscard]] bool Close();

    [[nodiscard]] bool WriteFailed() const { return m_writeFailed; }
    [[nodiscard]] const std::string& Path() const { return m_path; }
    // Bytes written since the file was made or last replaced.
    [[nodiscard]] std::int64_t Written() const { return m_written; }

    // The file is the attempt's result: it is no longer removed, and its new owner (who moved
    // it elsewhere, or will) takes care of it.
    void Commit() { m_committed = true; }

private:
    RecoveryFile() = default;

    platform::CFile64 m_file;
    std::string m_path;
    std::int64_t m_written = 0;
    bool m_writeFailed = false;
    bool m_committed = false;
};

} // namespace salvage
