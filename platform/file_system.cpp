/*
 * Gives the rest of the program a small POSIX file-system layer: status queries, copying,
 * write-bit changes, times, identities, and directory creation and listing. Every path query goes
 * through lstat, so a symbolic link is reported as itself and never as its target. CopyFile builds
 * on CFile64 and removes its own partial target on any failure. IdentityOf and PinIdentity give
 * the device, inode, size and modification time by which callers tell whether a file was written
 * since it was placed. ListDirectory and ContainsRegularFile walk directories through
 * std::filesystem without following links.
 */
#include "platform/file_system.h"

#include "platform/file64.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t CopyBufferSize = 65536;

// Uses lstat, so the caller sees the link itself; an empty path gives nullopt without a system
// call.
std::optional<struct stat> linkStatus(const std::string& path)
{
    struct stat info = {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return info;
}

// When the file system gives no birth time (STATX_BTIME absent from the returned mask), creation
// falls back to the status change time, so creation is always filled.
std::optional<FileTimes> timesFromStatx(int dirfd, const char* path, int flags)
{
    struct statx info = {};
    if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    auto convert = [](const struct statx_timestamp& ts) {
        return FileTime{static_cast<std::int64_t>(ts.tv_sec), ts.tv_nsec};
    };
    FileTimes times;
    times.access = convert(info.stx_atime);
    times.modification = convert(info.stx_mtime);
    times.creation =
        (info.stx_mask & STATX_BTIME) ? convert(info.stx_btime) : convert(info.stx_ctime);
    return times;
}

bool changeWriteBits(const std::string& path, bool writable)
{
    const auto info = linkStatus(path);
    if (!info || S_ISLNK(info->st_mode))
        return false;
    // Keeps the setuid, setgid and sticky bits. Making a file writable adds only the owner's write
    // bit, while making it read-only clears the write bits of owner, group and others.
    mode_t mode = info->st_mode & 07777;
    mode = writable ? (mode | S_IWUSR) : (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
    return ::chmod(path.c_str(), mode) == 0;
}

} // namespace

// An empty folder stays empty rather than becoming the root.
std::string WithTrailingSeparator(std::string folder)
{
    if (!folder.empty() && folder.back() != PathSeparator)
        folder.push_back(PathSeparator);
    return folder;
}

// "a/b/c.txt" gives "c.txt"; a path with no separator is returned whole.
std::string FileNameOf(std::string_view path)
{
    const auto at = path.rfind(PathSeparator);
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// "a/b/c.txt" gives "a/b/", with its separator; a path with no separator gives an empty string.
std::string FolderOf(std::string_view path)
{
    const auto at = path.rfind(PathSeparator);
    return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at + 1));
}

bool PathExists(const std::string& path)
{
    return linkStatus(path).has_value();
}

bool IsDirectory(const std::string& path)
{
    const auto info = linkStatus(path);
    return info && S_ISDIR(info->st_mode);
}

bool IsRegularFile(const std::string& path)
{
    const auto info = linkStatus(path);
    return info && S_ISREG(info->st_mode);
}

std::optional<std::int64_t> FileSize(const std::string& path)
{
    const auto info = linkStatus(path);
    if (!info || !S_ISREG(info->st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(info->st_size);
}

bool DeleteFile(const std::string& path)
{
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists,
              std::error_code* error)
{
    auto report = [error](int code) {
        if (error)
            *error = std::error_code(code, std::generic_category());
        return false;
    };
    CFile64 source;
    // OpenRead refuses anything but a regular file, so directories, devices and FIFOs fail here
    // with its error.
    if (!source.OpenRead(from))
        return report(source.LastError().value());
    struct stat info = {};
    if (::fstat(source.Descriptor(), &info) != 0)
        return report(errno);

    if (!failIfExists) {
        // Replacing is allowed for a regular file only; a link or directory there stays.
        const auto existing = linkStatus(to);
        if (existing && !S_ISREG(existing->st_mode))
            return report(EEXIST);
        if (existing && ::unlink(to.c_str()) != 0)
            return report(errno);
    }
    CFile64 target;
    // NewOnly never writes through an existing name, and with failIfExists an existing target
    // fails with EEXIST. The owner's write bit is added so that a read-only source can still be
    // copied into; the source's exact bits are restored by fchmod once the bytes are written.
    if (!target.Create(to, CreateMode::NewOnly, (info.st_mode & 07777) | S_IWUSR))
        return report(target.LastError().value());

    std::array<std::uint8_t, CopyBufferSize> buffer;
    for (;;) {
        const auto got = source.Read(buffer);
        if (!got || (*got > 0 && !target.Write(std::span(buffer.data(), *got)))) {
            // A successful read here means the write failed, so the target holds the error;
            // otherwise the source does.
            const int code = got ? target.LastError().value() : source.LastError().value();
            target.Close();
            (void)::unlink(to.c_str()); // we created it, so the partial copy is ours to remove
            return report(code);
        }
        if (*got == 0)
            break;
    }
    // Access and modification times are copied at full nanosecond precision.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    (void)::futimens(target.Descriptor(), times); // a copy with the time of copying is still a copy
    (void)::fchmod(target.Descriptor(), info.st_mode & 07777);
    if (!target.CloseChecked()) {
        (void)::unlink(to.c_str());
        return report(target.LastError().value());
    }
    return true;
}

bool SetNormalAttributes(const std::string& path)
{
    return changeWriteBits(path, true);
}

bool SetReadOnlyAttributes(const std::string& path)
{
    return changeWriteBits(path, false);
}

std::optional<bool> IsReadOnly(const std::string& path)
{
    const auto info = linkStatus(path);
    if (!info)
        return std::nullopt;
    // Only the owner's write bit decides; group and other bits are ignored.
    return (info->st_mode & S_IWUSR) == 0;
}

std::optional<FileTimes> GetFileTimes(const std::string& path)
{
    return timesFromStatx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

std::optional<FileTimes> GetFileTimes(int descriptor)
{
    return timesFromStatx(descriptor, "", AT_EMPTY_PATH);
}

bool SetFileTimes(const std::string& path, FileTime access, FileTime modification)
{
    const struct timespec times[2] = {
        {static_cast<time_t>(access.seconds), static_cast<long>(access.nanoseconds)},
        {static_cast<time_t>(modification.seconds), static_cast<long>(modification.nanoseconds)}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
    const auto info = linkStatus(path);
    if (!info || !S_ISREG(info->st_mode))
        return std::nullopt;
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(info->st_dev);
    identity.inode = static_cast<std::uint64_t>(info->st_ino);
    identity.size = static_cast<std::int64_t>(info->st_size);
    identity.modification = {static_cast<std::int64_t>(info->st_mtim.tv_sec),
                             static_cast<std::uint32_t>(info->st_mtim.tv_nsec)};
    return identity;
}

// Makes the modification time old enough that any later write changes it. With now at 1000.3 s and
// an mtime of 999.8 s, settled is 999; since 999 is not below 999, both times are set to 999.0 and
// the identity is read again. An mtime of 998.x is returned untouched.
std::optional<FileIdentity> PinIdentity(const std::string& path)
{
    auto identity = IdentityOf(path);
    if (!identity)
        return std::nullopt;
    struct timespec now = {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return std::nullopt;
    const std::int64_t settled = static_cast<std::int64_t>(now.tv_sec) - 1;
    if (identity->modification.seconds < settled)
        return identity;
    const struct timespec times[2] = {{static_cast<time_t>(settled), 0},
                                      {static_cast<time_t>(settled), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return IdentityOf(path);
}

bool CreateDirectory(const std::string& path)
{
    return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

// The result is true whenever the path holds a separator; the result of each CreateDirectory call
// is not checked. For "/a/b" it tries "/a" and then "/a/b".
bool CreateDirectories(const std::string& path)
{
    if (path.empty() || path.find(PathSeparator) == std::string::npos)
        return false;
    // Each prefix that ends before a separator names one directory along the path, the root
    // of an absolute path excepted; the whole path names the last one.
    for (std::size_t q = path.find(PathSeparator); q != std::string::npos;
         q = path.find(PathSeparator, q + 1)) {
        if (q > 0)
            (void)CreateDirectory(path.substr(0, q)); // an existing one is fine
    }
    (void)CreateDirectory(path);
    return true;
}

bool RemoveDirectory(const std::string& path)
{
    return !path.empty() && ::rmdir(path.c_str()) == 0;
}

// Entries come in the order the iterator gives them, unsorted. Any error partway through gives
// nullopt rather than a partial list.
std::optional<std::vector<DirectoryEntry>> ListDirectory(const std::string& path)
{
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec)
        return std::nullopt;
    std::vector<DirectoryEntry> entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return std::nullopt;
        // symlink_status keeps a link to a directory from being reported as a directory.
        const auto status = it->symlink_status(ec);
        if (ec)
            return std::nullopt;
        entries.push_back(
            {it->path().filename().string(), fs::is_directory(status), fs::is_symlink(status)});
    }
    if (ec)
        return std::nullopt;
    return entries;
}

bool ContainsRegularFile(const std::string& path)
{
    std::error_code ec;
    // By default the recursive iterator does not descend through directory links. The first error
    // ends the walk and gives false.
    for (auto it = fs::recursive_directory_iterator(path, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_regular_file follows links, so the is_symlink check keeps a link to a file from
        // counting.
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            return true;
    }
    return false;
}

std::string CurrentDirectory()
{
    std::error_code ec;
    const auto current = fs::current_path(ec);
    // An empty string on failure; otherwise the path ends with a separator.
    return ec ? std::string() : WithTrailingSeparator(current.string());
}

std::string TempFolder()
{
    // A non-empty TMPDIR wins. The standard library's choice comes next, and "/tmp" is used when
    // that choice fails.
    const char* fromEnvironment = std::getenv("TMPDIR");
    if (fromEnvironment && *fromEnvironment)
        return WithTrailingSeparator(fromEnvironment);
    std::error_code ec;
    const auto system = fs::temp_directory_path(ec);
    return WithTrailingSeparator(ec ? std::string("/tmp") : system.string());
}

} // namespace platform
