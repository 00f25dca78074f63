// The temporary workspace of a repair: the salvaged tree "TempDirChily/" and the two single
// files "temp12temp.zip" and "temp12swe.odg". They live in a private folder (mode 0700) that
// this process makes under the temp folder on first use and removes when it exits, so other
// users cannot plant links there and two runs never share a workspace. The folder is locked for
// the life of the process; folders that killed runs left behind are removed on first use.
#pragma once

#include "salvage/archive_salvager.h"

#include <string>
#include <string_view>

inline constexpr std::string_view WorkspaceTreeName = "TempDirChily";
using salvage::TempArchiveName;
inline constexpr std::string_view PackedContainerName = "temp12swe.odg";

// The user's temp folder ($TMPDIR, else the system's), always with a trailing separator.
[[nodiscard]] std::string GetTempFolder();

// This process's private folder under the temp folder, with a trailing separator: the folder
// every workspace name is joined to. Empty when it cannot be made. The first call removes the
// private folders ("tarvel-draw-XXXXXX", ours, not a link) whose owner process is gone.
[[nodiscard]] std::string WorkspaceFolder();

// WorkspaceFolder() + "TempDirChily/".
[[nodiscard]] std::string WorkspaceTreePath();

// Deletes the tree "TempDirChily/", then "temp12swe.odg", then "temp12temp.zip" of the workspace
// in folder (the process's own by default); a missing item is no error and nothing is reported.
void ResetWorkspace();
void ResetWorkspace(const std::string& folder);

// A workspace of its own for one of several repairs that run at once: a folder made new inside
// the process's private folder (so it shares its owner, mode and removal at exit), holding the
// same items as the process's own. Removed with everything in it when the object goes.
class WorkerWorkspace
{
public:
    WorkerWorkspace();
    ~WorkerWorkspace();
    WorkerWorkspace(const WorkerWorkspace&) = delete;
    WorkerWorkspace& operator=(const WorkerWorkspace&) = delete;

    // The folder, with a trailing separator; empty when it could not be made.
    [[nodiscard]] const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};

class CDirectoryManager
{
public:
    // Creates every missing directory along path, the last component included. False, creating
    // nothing, for an empty path or one without a separator; true otherwise, whatever the single
    // creations achieved.
    bool CreateAllDirectories(const std::string& path);

    // Deletes dir with everything below it and returns whether dir itself was removed. A link
    // found in the tree is removed as a link: nothing outside the tree is ever touched.
    bool DeleteDirectoryTree(const std::string& dir);
};
