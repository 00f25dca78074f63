/*
 * Turns an archive entry name into a relative path below the workspace and opens directories
 * without following links. confineEntryPath treats both slash kinds as separators, drops a drive
 * prefix and every empty, "." or ".." component, and rejects a path too long for PATH_MAX.
 * DirectoryHandle owns one descriptor, which moves between handles but is never shared;
 * OpenWorkspace opens the root, and OpenChild makes and opens each step below it.
 */
#include "salvage/entry_path.h"

#include "platform/file_system.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace salvage {

namespace {

constexpr unsigned DirectoryMode = 0777;

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::string EntryPath::Relative() const
{
    std::string path;
    for (const auto& directory : directories) {
        path += directory;
        path += '/';
    }
    return path + fileName;
}

std::optional<EntryPath> confineEntryPath(std::string_view name, std::size_t workspaceLength)
{
    if (name.size() >= 2 && isDriveLetter(name[0]) && name[1] == ':')
        name.remove_prefix(2); // "C:\x", "C:x": a drive prefix means nothing below the workspace

    std::vector<std::string> components;
    // For example "a/.." ends as a directory named "a", while "a/./x" gives directory "a" and file
    // "x".
    bool endsAsDirectory = true; // an empty name, or one that ends with a separator
    std::size_t start = 0;
    // The loop runs once with start equal to the size, so a trailing separator yields a last empty
    // component that marks a directory.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        const std::string_view component = name.substr(start, end - start);
        const bool last = end == name.size();
        if (component.empty() || component == "." || component == "..") {
            if (last)
                endsAsDirectory = true;
        } else {
            // Names differing only past NAME_MAX bytes land on the same component.
            components.emplace_back(component.substr(0, NAME_MAX));
            if (last)
                endsAsDirectory = false;
        }
        start = end + 1;
    }
    if (components.empty())
        return std::nullopt;

    EntryPath path;
    if (!endsAsDirectory) {
        path.fileName = std::move(components.back());
        components.pop_back();
    }
    path.directories = std::move(components);
    const std::size_t length = path.Relative().size();
    // With PATH_MAX 4096 and a workspace of 4000 bytes, a relative path of 96 bytes is refused and
    // one of 95 kept.
    if (workspaceLength >= PATH_MAX || PATH_MAX - workspaceLength <= length)
        return std::nullopt; // one byte stays for the terminating zero
    return path;
}

DirectoryHandle::~DirectoryHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept
{
    // Without this check a self-move would close the descriptor it keeps.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

DirectoryHandle DirectoryHandle::OpenWorkspace(const std::string& workspacePath)
{
    if (workspacePath.empty())
        return {};
    std::string path = workspacePath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back(); // with a trailing separator O_NOFOLLOW would not see a final link
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    DirectoryHandle tree(::open(path.c_str(), Flags));
    if (tree.IsOpen())
        return tree;
    (void)platform::CreateDirectories(workspacePath); // existing ones are fine
    // A second open only after creating the folders, since the first may fail just for its
    // absence.
    return DirectoryHandle(::open(path.c_str(), Flags));
}

DirectoryHandle DirectoryHandle::OpenChild(const std::string& name) const
{
    if (m_fd < 0)
        return {};
    (void)::mkdirat(m_fd, name.c_str(), DirectoryMode); // it may exist already
    // O_NOFOLLOW makes a link in place of the child fail here rather than lead elsewhere.
    return DirectoryHandle(
        ::openat(m_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

} // namespace salvage
