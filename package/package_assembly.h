// Package assembly: packs every file of the workspace tree into a new document container, the
// files of each directory in case-insensitive name order, so that the same workspace always
// gives the same container. Links in the workspace are never followed nor packed. A file the
// container cannot hold is left out and reported; the container is finished without it.
#pragma once

#include "platform/file64.h"
#include "platform/file_system.h"
#include "zip/archive_handle.h"
#include "zip/archive_writer.h"

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

// A file of the workspace that is not in the container, and why.
struct LeftOutEntry
{
    std::string name;                                     // the entry name it would have had
    zip::LeftOutReason reason = zip::LeftOutReason::None; // TooLarge or TooManyEntries
};

// What AssembleDocumentPackage reports besides its result.
struct PackageAssemblyResult
{
    bool containerWritten = false;     // the container exists, complete
    std::vector<LeftOutEntry> leftOut; // in the order the files were added
    // Why no container was written: the system's error for its creation, a write or the close
    // (std::errc::no_space_on_device for a full temp folder). Empty when it was written.
    std::error_code error;
    bool stopped = false; // cancel was set: the walk ended early and no container is left
};

// A file of the workspace whose entry lay intact in the damaged input: where that entry's bytes
// lie, and the file's identity when it was placed holding exactly what they give.
struct PassThroughSource
{
    zip::RawEntry raw;
    platform::FileIdentity placedAs;
    // The file holds only the head of those bytes: while it keeps placedAs, under whatever name,
    // it is packed from the input or not at all, never from the tree.
    bool headOnly = false;
};

// What is known of where the workspace's files came from in the damaged input, by entry name.
// A file whose entry lay intact there is packed with that entry's compressed bytes, copied from
// input unchanged, as long as the file keeps the identity it was placed with (nothing has
// written to it since); a file mended, rewritten or replaced since is packed from the tree.
// When the input fails to give the bytes of a file that holds only their head, no container
// is left (the error is EIO).
// A file whose entry was stored there is stored again.
struct PackageSources
{
    platform::CFile64* input = nullptr; // open for reading; not owned
    std::map<std::string, PassThroughSource> intact;
    std::set<std::string> stored;
};

// Packs the files below workspaceRoot (which ends with a separator) into a new container at
// containerPath. Returns true in every case. The container exists afterwards when it could be
// created and written completely; it then lists every file added before the walk ended (the
// walk ends at the first file that cannot be opened) except the ones left out: a file of 4 GiB
// or more, one that would carry the container to 4 GiB, and the files past the most entries a
// container holds. Those are the last files in the order of adding other than the package's own
// parts (mimetype, content.xml, styles.xml, meta.xml, settings.xml, META-INF/manifest.xml),
// for which room is kept. A write failure leaves no container. When result is given, it is
// filled with what was left out and why, and the error of a failed write.
// The media type is stored first; pictures in formats that are compressed already (PNG, JPEG,
// GIF, WebP, gzipped metafiles) are stored, as is whatever sources say was stored; everything
// else is deflated unless its suffix names an archive. Files sources knows intact are taken over
// as their entries' bytes (see PackageSources); without sources every file is packed from the
// tree. When cancel (not owned) is set during the walk, the walk ends before the next file and
// no container is left.
bool AssembleDocumentPackage(const std::string& workspaceRoot, const std::string& containerPath,
                             PackageAssemblyResult* result = nullptr,
                             const PackageSources* sources = nullptr,
                             const std::atomic<bool>* cancel = nullptr);

// Adds every file below currentDir to the archive, depth first, each under its path relative
// to root (which currentDir starts with). A file the archive leaves out is passed over. Returns
// true when every directory was listed to its end and every other file added; false at the
// first failure, which ends the whole walk.
bool AddDirectoryTree(zip::ArchiveHandle* handle, const std::string& currentDir,
                      const std::string& root);

// True when the tree below workspaceRoot holds at least one file that packing would add.
[[nodiscard]] bool HasFilesToPack(const std::string& workspaceRoot);
