#include "platform/partial_file.h"

#include "platform/file_system.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

constexpr std::size_t CopyBufferSize = 65536;
// Hidden, so that file managers do not show a copy in progress, and never a name the output
// naming chooses ("REC_..."). mkostemps fills in the six X.
constexpr char HiddenPattern[] = ".tarvel-XXXXXX.partial";
constexpr int HiddenSuffixLength = 8; // ".partial"
constexpr std::size_t RandomLength = 6;
constexpr int MostNamingTries = 100;
constexpr unsigned NewFileMode = 0666; // less the umask, as every new file

void setError(std::error_code* error, int code)
{
    if (error)
        *error = std::error_code(code, std::generic_category());
}

// The errors of link() that mean "this file system has no hard links" rather than a fault.
bool linksRefused(int code)
{
    return code == EPERM || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

// The errors of renameat2() that mean "RENAME_NOREPLACE is not supported here".
bool noReplaceUnsupported(int code)
{
    return code == EINVAL || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS;
}

// Makes the new name itself durable: without it a power cut can lose the name of a file whose
// bytes were flushed.
void syncFolderOf(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd); // some file systems refuse fsync on a folder; the name is there all the same
    ::close(fd);
}

} // namespace

std::optional<PartialFile> PartialFile::CopyOf(const std::string& source, const std::string& folder,
                                               std::error_code* error)
{
    const auto failed = [error](int code) -> std::optional<PartialFile> {
        setError(error, code);
        return std::nullopt;
    };
    CFile64 input;
    if (!input.OpenRead(source))
        return failed(input.LastError().value());
    struct stat info = {};
    if (::fstat(input.Descriptor(), &info) != 0)
        return failed(errno);

    std::string path = WithTrailingSeparator(folder) + HiddenPattern;
    CFile64 output;
    output.m_hFile = ::mkostemps(path.data(), HiddenSuffixLength, O_CLOEXEC); // 0600, O_EXCL
    if (!output.IsOpen())
        return failed(errno);
    PartialFile partial(std::move(path)); // from here on the hidden file is removed on failure

    std::array<std::uint8_t, CopyBufferSize> buffer;
    for (;;) {
        const auto got = input.Read(buffer);
        if (!got)
            return failed(input.LastError().value());
        if (*got == 0)
            break;
        if (!output.Write(std::span(buffer.data(), *got)))
            return failed(output.LastError().value());
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    (void)::futimens(output.Descriptor(), times); // a copy with the time of copying is still whole
    if (::fchmod(output.Descriptor(), info.st_mode & 07777) != 0 ||
        ::fsync(output.Descriptor()) != 0)
        return failed(errno);
    if (!output.CloseChecked())
        return failed(output.LastError().value());
    return partial;
}

std::optional<PartialFile> PartialFile::Create(const std::string& folder, std::error_code* error)
{
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string path = WithTrailingSeparator(folder) + HiddenPattern;
    const std::size_t randomAt = path.size() - HiddenSuffixLength - RandomLength;
    int code = EEXIST;
    for (int attempt = 0; attempt < MostNamingTries && code == EEXIST; ++attempt) {
        std::array<std::uint8_t, RandomLength> random{};
        if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
            code = errno;
            break;
        }
        for (std::size_t i = 0; i < RandomLength; ++i)
            path[randomAt + i] = Letters[random[i] % (sizeof(Letters) - 1)];
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, NewFileMode);
        if (fd >= 0) {
            ::close(fd);
            return PartialFile(std::move(path));
        }
        code = errno;
    }
    setError(error, code);
    return std::nullopt;
}

bool PartialFile::Sync(std::error_code* error)
{
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        setError(error, errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    if (!synced)
        setError(error, errno);
    ::close(fd);
    return synced;
}

PartialFile::~PartialFile()
{
    if (!m_path.empty())
        (void)::unlink(m_path.c_str());
}

PartialFile::PartialFile(PartialFile&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept
{
    if (this != &other) {
        if (!m_path.empty())
            (void)::unlink(m_path.c_str());
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

PublishResult PartialFile::Publish(const std::string& target, std::error_code* error)
{
    const auto failed = [error](int code) {
        setError(error, code);
        return PublishResult::Failed;
    };
    if (m_path.empty())
        return failed(EINVAL);
    if (::link(m_path.c_str(), target.c_str()) == 0) {
        (void)::unlink(std::exchange(m_path, {}).c_str()); // the copy keeps its real name
        syncFolderOf(target);
        return PublishResult::Published;
    }
    int code = errno;
    if (code == EEXIST)
        return PublishResult::NameTaken;
    if (!linksRefused(code))
        return failed(code);

    if (::renameat2(AT_FDCWD, m_path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        m_path.clear();
        syncFolderOf(target);
        return PublishResult::Published;
    }
    code = errno;
    if (code == EEXIST)
        return PublishResult::NameTaken;
    if (!noReplaceUnsupported(code))
        return failed(code);

    // The last resort still never replaces anything, but a kill during this copy can leave the
    // target cut short; CopyFile removes it on a failure it sees.
    std::error_code copyError;
    if (CopyFile(m_path, target, true, &copyError)) {
        (void)::unlink(std::exchange(m_path, {}).c_str());
        syncFolderOf(target);
        return PublishResult::Published;
    }
    if (copyError == std::errc::file_exists)
        return PublishResult::NameTaken;
    return failed(copyError.value());
}

} // namespace platform
