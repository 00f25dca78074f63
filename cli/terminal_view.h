// The batch view of the command line: the file list and destination come from the arguments,
// the repair log goes to stdout line by line, problems go to stderr, and Ctrl+C asks the run to
// stop after the current file (a second one, a hang-up or a quit, at once).
#pragma once

#include "batch/batch_view.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// text as it may be shown on a terminal: control characters (C0, DEL and the C1 controls of
// UTF-8) become \xNN escapes, so a name from a damaged file or the command line can neither
// steer the terminal nor start a line of its own.
[[nodiscard]] std::string ForTerminal(std::string_view text);

// What the command prints besides problems and the closing summary.
struct TerminalOutput
{
    bool log = true;            // the repair log, on stdout
    bool fileSummaries = false; // a one-line summary of each file, on stderr
};

class TerminalView final : public BatchView, private LogSink
{
public:
    TerminalView(std::vector<std::string> files, std::string destFolder, std::FILE* out,
                 std::FILE* err, TerminalOutput output = {});

    // What became of each file, in list order, once the run is over.
    [[nodiscard]] const std::vector<FileResult>& Results() const { return m_results; }

    // Routes SIGINT and SIGTERM to a stop request (after the current file); SIGHUP, SIGQUIT and
    // a second SIGINT or SIGTERM cancel the current file too. The program always ends through
    // its normal exit.
    static void InstallStopHandler();

    std::size_t ItemCount() override { return m_files.size(); }
    std::string ItemPath(std::size_t index) override { return m_files.at(index); }
    std::string DestFolder() override { return m_destFolder; }
    bool IsStopRequested() override;
    void ClearStopRequest() override;
    const std::atomic<bool>* CancelFlag() override;
    void ClearLog() override {}
    LogSink& Log() override { return *this; }
    void SetInfoText(const std::string&) override {}
    void ToggleInfoBold(std::size_t, std::size_t) override {}
    void FileFinished(std::size_t index, std::size_t count, const FileResult& result) override;
    void ShowAbortMessage(const std::string& text) override;
    void ShowCompletion(const std::string&) override {}
    void ShowEndButtons() override {}

private:
    void AppendLine(std::string_view line) override;

    std::vector<std::string> m_files;
    std::string m_destFolder;
    std::FILE* m_out;
    std::FILE* m_err;
    TerminalOutput m_output;
    std::vector<FileResult> m_results;
};
