// PartialFile: a copy that appears in its folder whole or not at all. The bytes go into a hidden
// file made new in the destination folder (".tarvel-XXXXXX.partial"), are flushed to disk, and
// only then get their real name: by a hard link, which never replaces anything, or where the file
// system refuses links by a rename that never replaces. A kill during the copy leaves at most the
// hidden file, never a cut file under the real name.
#pragma once

#include "platform/file64.h"

#include <optional>
#include <string>
#include <system_error>

namespace platform {

enum class PublishResult
{
    Published, // the target name now holds the whole copy
    NameTaken, // something has the target name; nothing was changed
    Failed,    // the copy could not be named (error says why); nothing was changed
};

class PartialFile
{
public:
    // Copies the regular file source into a new hidden file in folder (which ends with a
    // separator), with source's permission bits and times, and flushes it to disk. nullopt (with
    // error, when given) when the hidden file cannot be made or written; nothing is left then.
    [[nodiscard]] static std::optional<PartialFile>
    CopyOf(const std::string& source, const std::string& folder, std::error_code* error = nullptr);
    // Makes a new, empty hidden file in folder (which ends with a separator) for the caller to
    // write the copy into by its Path(), with the permission bits a new file gets (0666 less
    // the umask). nullopt (with error, when given) when it cannot be made. The file is removed
    // when the object goes without having been published.
    [[nodiscard]] static std::optional<PartialFile> Create(const std::string& folder,
                                                           std::error_code* error = nullptr);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    PartialFile(PartialFile&& other) noexcept;
    PartialFile& operator=(PartialFile&& other) noexcept;

    // The hidden file's path; empty once it has been published.
    [[nodiscard]] const std::string& Path() const { return m_path; }

    // Flushes what was written into the hidden file to disk; false (with error) on failure.
    [[nodiscard]] bool Sync(std::error_code* error = nullptr);

    // Gives the copy the name target, in the same folder. A hard link first; where the file
    // system refuses links (vfat, some FUSE file systems), a rename that fails when target
    // exists; where that is not supported either, a new file created with O_EXCL and copied
    // into. The hidden file is gone once the result is Published.
    [[nodiscard]] PublishResult Publish(const std::string& target,
                                        std::error_code* error = nullptr);

private:
    explicit PartialFile(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

} // namespace platform
