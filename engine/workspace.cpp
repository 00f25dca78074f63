#include "engine/workspace.h"

#include "platform/file_system.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Deeper trees than this are not made by salvage (names are capped at 260 bytes); the cap
// bounds the recursion and the descriptors it holds open.
constexpr int MaxTreeDepth = 256;

bool deleteTreeAt(int parentFd, const std::string& name, int depth)
{
    const int fd =
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & S_IRWXU) != S_IRWXU)
        (void)::fchmod(fd, info.st_mode | S_IRWXU); // a locked-down folder still empties

    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    // Names are gathered first, so that removing entries cannot disturb the listing.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            names.emplace_back(entryName);
    }
    for (const auto& child : names) {
        struct stat childInfo = {};
        if (::fstatat(fd, child.c_str(), &childInfo, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(childInfo.st_mode) && depth < MaxTreeDepth)
            (void)deleteTreeAt(fd, child, depth + 1);
        else
            (void)::unlinkat(fd, child.c_str(), 0);
    }
    ::closedir(dir);
    return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0;
}

// A run holds the lock of a folder of this name for its whole life. Runs of earlier versions
// made folders of the plain prefix and took no lock: such a folder is only taken for an orphan
// once it has not changed for a day.
constexpr std::string_view PrivateFolderPrefix = "tarvel-draw-run-";
constexpr std::string_view UnlockedFolderPrefix = "tarvel-draw-";
constexpr std::time_t UnlockedOrphanAge = 24 * 60 * 60;
constexpr std::size_t PrivateFolderUniqueLength = 6; // the XXXXXX that mkdtemp fills in
// A workspace of one of several repairs at once, inside the private folder.
constexpr std::string_view WorkerFolderPrefix = "worker-";
// Another process may remove a folder that was made but not yet locked (it looks stale); a new
// folder is then made, a few times at most.
constexpr int MaxFolderTries = 4;

// Whether name is one mkdtemp made from prefix: the prefix and six letters or digits.
bool isFolderNameOf(std::string_view name, std::string_view prefix)
{
    if (name.size() != prefix.size() + PrivateFolderUniqueLength ||
        name.substr(0, prefix.size()) != prefix)
        return false;
    for (const char c : name.substr(prefix.size())) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum)
            return false;
    }
    return true;
}

// Removes the private folders that runs killed before their exit left under temp. A live run
// holds an flock on its folder for its whole life and the kernel drops it when the process
// dies, so a folder whose lock can be taken has no owner any more. Only real folders (never a
// link) of our own name pattern and our own user are touched.
void removeOrphanedFolders(const std::string& temp)
{
    const int tempFd = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tempFd < 0)
        return;
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(::dup(tempFd))) {
        while (const dirent* entry = ::readdir(dir)) {
            if (isFolderNameOf(entry->d_name, PrivateFolderPrefix) ||
                isFolderNameOf(entry->d_name, UnlockedFolderPrefix))
                names.emplace_back(entry->d_name);
        }
        ::closedir(dir);
    }
    for (const auto& name : names) {
        const int fd =
            ::openat(tempFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue; // a link, or gone already
        struct stat info = {};
        const bool ours =
            ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
        const bool orphan =
            isFolderNameOf(name, PrivateFolderPrefix) ||
            std::time(nullptr) - info.st_mtime > UnlockedOrphanAge;
        if (ours && orphan && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            (void)deleteTreeAt(tempFd, name, 0); // held while it goes: see PrivateWorkspace
        ::close(fd);
    }
    ::close(tempFd);
}

// The private folder, made once per process and removed with everything in it at exit. The
// descriptor of the folder holds an flock on it for the life of the process, which tells later
// runs that its owner is alive.
class PrivateWorkspace
{
public:
    PrivateWorkspace()
    {
        const std::string temp = GetTempFolder();
        removeOrphanedFolders(temp);
        for (int attempt = 0; attempt < MaxFolderTries && m_folder.empty(); ++attempt) {
            std::string pattern = temp + std::string(PrivateFolderPrefix) + "XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) // mkdtemp makes it with mode 0700
                return;
            const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            // Blocks only while another run that took it for an orphan removes it; a folder
            // removed that way has no links left and is given up.
            struct stat info = {};
            if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &info) == 0 && info.st_nlink > 0) {
                m_lockFd = fd;
                m_folder = platform::WithTrailingSeparator(pattern);
            } else {
                ::close(fd);
            }
        }
    }
    ~PrivateWorkspace()
    {
        if (!m_folder.empty())
            (void)CDirectoryManager().DeleteDirectoryTree(m_folder);
        if (m_lockFd >= 0)
            ::close(m_lockFd);
    }
    PrivateWorkspace(const PrivateWorkspace&) = delete;
    PrivateWorkspace& operator=(const PrivateWorkspace&) = delete;

    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
    int m_lockFd = -1; // the flock that marks the folder as in use
};

} // namespace

std::string GetTempFolder()
{
    return platform::WithTrailingSeparator(platform::TempFolder());
}

std::string WorkspaceFolder()
{
    static const PrivateWorkspace workspace;
    return workspace.folder();
}

std::string WorkspaceTreePath()
{
    const std::string folder = WorkspaceFolder();
    return folder.empty() ? std::string() : folder + std::string(WorkspaceTreeName) + "/";
}

void ResetWorkspace()
{
    ResetWorkspace(WorkspaceFolder());
}

void ResetWorkspace(const std::string& folder)
{
    if (folder.empty())
        return;
    (void)CDirectoryManager().DeleteDirectoryTree(folder + std::string(WorkspaceTreeName) + "/");
    (void)platform::DeleteFile(folder + std::string(PackedContainerName));
    (void)platform::DeleteFile(folder + std::string(TempArchiveName));
}

WorkerWorkspace::WorkerWorkspace()
{
    const std::string parent = WorkspaceFolder();
    if (parent.empty())
        return;
    std::string pattern = parent + std::string(WorkerFolderPrefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) // mode 0700, inside a folder only we can enter
        m_folder = platform::WithTrailingSeparator(pattern);
}

WorkerWorkspace::~WorkerWorkspace()
{
    if (!m_folder.empty())
        (void)CDirectoryManager().DeleteDirectoryTree(m_folder);
}

bool CDirectoryManager::CreateAllDirectories(const std::string& path)
{
    return platform::CreateDirectories(path);
}

bool CDirectoryManager::DeleteDirectoryTree(const std::string& dir)
{
    std::string path = dir;
    while (path.size() > 1 && path.back() == platform::PathSeparator)
        path.pop_back(); // a trailing separator would make the final open follow a link
    if (path.empty() || path == "/")
        return false;
    const std::string parent = platform::FolderOf(path);
    const std::string name = platform::FileNameOf(path);
    if (name == "." || name == "..")
        return false;
    const int parentFd =
        ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0)
        return false;
    const bool removed = deleteTreeAt(parentFd, name, 0);
    ::close(parentFd);
    return removed;
}
