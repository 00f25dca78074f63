// CFileRepairer: turns one damaged input file into one repaired copy in the destination folder.
// One object serves one file: construct, RepairFile, destroy. The workspace is emptied at each
// of those steps, so nothing of one file reaches the next. The salvage steps live in salvage/.
#pragma once

#include "content/package_repair.h"
#include "engine/log_sink.h"
#include "engine/repair_report.h"
#include "platform/partial_file.h"
#include "salvage/archive_salvager.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <system_error>
#include <vector>

// How a file's repair ended, for callers that need more than the log (exit codes, summaries).
enum class RepairOutcome
{
    NotRun,
    OpenFailed,  // the input could not be opened (missing, locked, not a regular file, ...)
    NothingMade, // no container came out of packing
    PackFailed,  // the container could not be written completely (a full disk, say)
    SaveFailed,  // the destination folder takes no file, or the container could not be named
    Stopped,     // the repair was cancelled before anything was saved
    Saved,
};

class CFileRepairer : public salvage::ArchiveSalvager
{
public:
    // Works in the process's own workspace, or in workspaceFolder (with a trailing separator),
    // which repairs running at once each need one of their own (see WorkerWorkspace).
    CFileRepairer();
    explicit CFileRepairer(std::string workspaceFolder);
    ~CFileRepairer();
    CFileRepairer(const CFileRepairer&) = delete;
    CFileRepairer& operator=(const CFileRepairer&) = delete;

    // Runs the whole pipeline for one input and reports each step through logWnd. destFolder
    // ends with a separator. Returns true in every case; Outcome() tells what happened.
    bool RepairFile(std::string inputPath, std::string destFolder, LogSink* logWnd);

    // Opens the input read-only and unshared; false (and m_file closed) on failure.
    [[nodiscard]] bool OpenInputFile(const std::string& path);

    // Salvages every entry found in the input into the workspace tree; true in every case.
    bool ExtractFileContent();

    // Appends one line to the repair log.
    void LogLine(std::string text);

    [[nodiscard]] RepairOutcome Outcome() const { return m_outcome; }
    // What was salvaged, mended and lost; filled as the pipeline runs.
    [[nodiscard]] const RepairReport& Report() const;
    // The path the repaired copy was saved under, once Outcome() is Saved.
    [[nodiscard]] const std::string& OutputPath() const { return m_outputPath; }
    // Why the input could not be opened, or why saving failed.
    [[nodiscard]] const std::error_code& LastError() const { return m_lastError; }

    LogSink* m_pLogWnd = nullptr; // not owned

private:
    // True (and the outcome Stopped) when the repair was cancelled: the steps after it are
    // skipped and nothing is saved.
    bool stopIfCancelled();
    // Packs the tree into container; entries the container format cannot hold are left out
    // and reported. False (m_lastError saying why) when no container could be written.
    bool packTree(const std::string& tree, const std::string& container);
    // After the file name below tree was written anew as a copy of itself, keeps its entry's
    // bytes as its source when the copy holds exactly what they give.
    void keepPassThroughOfCopy(const std::string& tree, const std::string& name);
    void recordPackageRepair(const content::PackageRepairReport& package);
    // Whether the content part came back whole (checked or not) rather than in part or not at all.
    [[nodiscard]] bool contentSalvagedWhole() const;
    // Packs the tree into a hidden file in destFolder, logs how that went and saves it under
    // its "REC_" name; sets the outcome.
    void packAndSave(const std::string& inputPath, const std::string& destFolder,
                     const std::string& tree);
    void saveResult(const std::string& inputPath, const std::string& destFolder,
                    platform::PartialFile& partial);

    const std::string m_workspaceFolder; // empty when no private folder could be made
    RepairOutcome m_outcome = RepairOutcome::NotRun;
    mutable RepairReport m_report; // its entries are the salvage's, copied when asked for
    std::string m_outputPath;
    std::error_code m_lastError;
};
