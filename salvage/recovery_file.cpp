/*
 * Keeps one scratch file named recovering.part in a folder: Create removes any stale copy and
 * makes it anew, and each write appends and counts its bytes. After one failed write, every later
 * write fails and Close returns false. The destructor deletes the file unless Commit was called or
 * the object was moved from, so only a committed result outlives it.
 */
#include "salvage/recovery_file.h"

#include "platform/file_system.h"

#include <string_view>
#include <utility>

namespace salvage {

namespace {

constexpr std::string_view RecoveringName = "recovering.part";

} // namespace

std::optional<RecoveryFile> RecoveryFile::Create(const std::string& folder)
{
    if (folder.empty())
        return std::nullopt;
    RecoveryFile file;
    file.m_path = folder + std::string(RecoveringName);
    (void)platform::DeleteFile(file.m_path); // a file left by an earlier attempt is stale
    if (!file.m_file.Create(file.m_path, platform::CreateMode::NewOnly)) {
        file.m_committed = true; // nothing of ours to remove
        return std::nullopt;
    }
    return file;
}

RecoveryFile::RecoveryFile(RecoveryFile&& other) noexcept
    : m_file(std::move(other.m_file)), m_path(std::move(other.m_path)), m_written(other.m_written),
      m_writeFailed(other.m_writeFailed), m_committed(other.m_committed)
{
    other.m_committed = true; // the moved-from object owns nothing any more
}

RecoveryFile::~RecoveryFile()
{
    m_file.Close();
    if (!m_committed)
        (void)platform::DeleteFile(m_path);
}

bool RecoveryFile::Write(std::span<const std::uint8_t> bytes)
{
    if (m_writeFailed || !m_file.IsOpen() || !m_file.Write(bytes)) {
        m_writeFailed = true;
        return false;
    }
    m_written += static_cast<std::int64_t>(bytes.size());
    return true;
}

bool RecoveryFile::CopyFrom(platform::CFile64& input, std::int64_t offset, std::int64_t count)
{
    // A negative count or an earlier failure skips the copy. A partial copy still adds its bytes
    // to m_written, so Written matches the file, and then marks the failure.
    const auto copied = m_writeFailed || !m_file.IsOpen() || count < 0
                            ? std::nullopt
                            : m_file.CopyFrom(input, offset, static_cast<std::uint64_t>(count));
    if (copied)
        m_written += static_cast<std::int64_t>(*copied);
    if (!copied || *copied != static_cast<std::uint64_t>(count)) {
        m_writeFailed = true;
        return false;
    }
    return true;
}

bool RecoveryFile::ExtendTo(std::int64_t size)
{
    // A size below what was written is refused, so ExtendTo never cuts off bytes already written.
    if (m_writeFailed || !m_file.IsOpen() || size < m_written || !m_file.Truncate(size)) {
        m_writeFailed = true;
        return false;
    }
    return true;
}

bool RecoveryFile::Replace(std::span<const std::uint8_t> bytes)
{
    m_file.Close();
    m_written = 0;
    // The earlier failure is cleared only if the fresh create succeeds; otherwise Write fails at
    // once and the flag stays set.
    m_writeFailed = !m_file.Create(m_path, platform::CreateMode::Truncate);
    return Write(bytes) && Close();
}

bool RecoveryFile::Close()
{
    if (m_file.IsOpen() && !m_file.CloseChecked())
        m_writeFailed = true;
    return !m_writeFailed;
}

} // namespace salvage
