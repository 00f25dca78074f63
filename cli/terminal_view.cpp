#include "cli/terminal_view.h"

#include "batch/repair_summary.h"
#include "platform/name_text.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

// Written by the signal handler, read by the batch between files.
std::atomic<bool> g_stopSignalled{false};
// Written by the signal handler, polled by the salvage of the current file.
std::atomic<bool> g_cancelSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Only lock-free atomics are touched here, so the handler is async-signal-safe.
extern "C" void onStopSignal(int signal)
{
    // The first interrupt lets the current file finish. A hang-up, a quit or a second interrupt
    // also ends the current file at once. Either way the run ends through the normal exit, which
    // removes the private workspace.
    if (signal == SIGHUP || signal == SIGQUIT || g_stopSignalled.load())
        g_cancelSignalled.store(true);
    g_stopSignalled.store(true);
}

std::string describeFailure(const std::string& path, const FileResult& result,
                            const std::string& destFolder)
{
    if (!result.found)
        return path + ": no such file";
    switch (result.outcome) {
    case RepairOutcome::OpenFailed:
        if (result.error == std::errc::device_or_resource_busy)
            return path + ": cannot open: the file is locked by another program";
        return path + ": cannot open: " + result.error.message();
    case RepairOutcome::NothingMade:
        return path + ": nothing could be recovered";
    case RepairOutcome::PackFailed:
        return path + ": cannot write the repaired copy into " + destFolder + ": " +
               result.error.message();
    case RepairOutcome::SaveFailed:
        return path + ": cannot save into " + destFolder + ": " + result.error.message();
    case RepairOutcome::Stopped:
        return path + ": stopped before the repair was finished";
    case RepairOutcome::NotRun:
        return path + ": the repair stopped on an unexpected error";
    case RepairOutcome::Saved:
        break;
    }
    return path;
}

} // namespace

std::string ForTerminal(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    const auto escape = [&shown](unsigned char byte) {
        constexpr char Hex[] = "0123456789abcdef";
        shown += "\\x";
        shown += Hex[byte >> 4];
        shown += Hex[byte & 0x0F];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = platform::Utf8LengthAt(text, i);
        // A byte that is not part of valid UTF-8 may be a control of its own to a terminal that
        // reads 8 bits (0x9B starts a sequence there); U+0080 to U+009F are 0xC2 0x80 to
        // 0xC2 0x9F in UTF-8.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (length == 0 || byte < 0x20 || byte == 0x7F || c1) {
            const std::size_t count = c1 ? 2 : 1;
            for (std::size_t k = 0; k < count; ++k)
                escape(static_cast<unsigned char>(text[i + k]));
            i += count;
        } else {
            shown.append(text.substr(i, length));
            i += length;
        }
    }
    return shown;
}

TerminalView::TerminalView(std::vector<std::string> files, std::string destFolder, std::FILE* out,
                           std::FILE* err, TerminalOutput output)
    : m_files(std::move(files)), m_destFolder(std::move(destFolder)), m_out(out), m_err(err),
      m_output(output)
{
}

void TerminalView::InstallStopHandler()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART; // a signal never turns a write of the log into a failure
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        (void)sigaction(signal, &action, nullptr);
    // Output into a pipe whose reader has gone (`| head -1`) fails as a write error instead of
    // killing the process; AppendLine then ends the run through the normal exit.
    (void)std::signal(SIGPIPE, SIG_IGN);
}

const std::atomic<bool>* TerminalView::CancelFlag()
{
    return &g_cancelSignalled;
}

bool TerminalView::IsStopRequested()
{
    return g_stopSignalled.load();
}

void TerminalView::ClearStopRequest()
{
    // A Ctrl+C before the run began still counts: the user wants no run.
}

void TerminalView::AppendLine(std::string_view line)
{
    if (!m_output.log)
        return;
    const std::string shown = ForTerminal(line);
    std::fwrite(shown.data(), 1, shown.size(), m_out);
    std::fputc('\n', m_out);
    // Nobody reads the log any more: the run stops after the current file, as on Ctrl+C.
    if (std::fflush(m_out) != 0 || std::ferror(m_out))
        g_stopSignalled.store(true);
}

void TerminalView::FileFinished(std::size_t index, std::size_t, const FileResult& result)
{
    m_results.push_back(result);
    if (m_output.fileSummaries && result.found && result.outcome != RepairOutcome::OpenFailed)
        std::fprintf(m_err, "tarvel-draw: %s: %s\n", ForTerminal(m_files.at(index)).c_str(),
                     ForTerminal(FileSummary(result)).c_str());
    if (!result.saved())
        std::fprintf(m_err, "tarvel-draw: %s\n",
                     ForTerminal(describeFailure(m_files.at(index), result, m_destFolder)).c_str());
}

void TerminalView::ShowAbortMessage(const std::string& text)
{
    std::fprintf(m_err, "tarvel-draw: %s\n", ForTerminal(text).c_str());
}
