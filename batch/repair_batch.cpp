#include "batch/repair_batch.h"

#include "batch/batch_texts.h"
#include "content/xml_document.h"
#include "engine/file_repairer.h"
#include "engine/log_texts.h"
#include "engine/workspace.h"
#include "platform/file_system.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// How many finished files per worker may wait to be written before the workers pause: a slow
// file holds back the log, and what the files behind it found is kept only this far.
constexpr std::size_t PendingFilesPerWorker = 4;

std::string counterLine(std::size_t number, std::size_t count)
{
    char text[96];
    std::snprintf(text, sizeof text, batchtext::CounterFormat.data(), number, count);
    return text;
}

// The header block of one file, then its repair in workspaceFolder (when the path still exists)
// with every line written to log.
FileResult repairListedFile(const std::string& inputPath, std::size_t number, std::size_t count,
                            const std::string& destFolder, const std::string& workspaceFolder,
                            const std::atomic<bool>* cancel, LogSink& log)
{
    log.AppendLine(batchtext::Separator);
    log.AppendLine(counterLine(number, count));
    log.AppendLine(std::string(batchtext::FileNamePrefix) + inputPath);

    FileResult result;
    result.found = platform::PathExists(inputPath);
    if (result.found) {
        try {
            CFileRepairer repairer(workspaceFolder);
            repairer.m_cancel = cancel;
            (void)repairer.RepairFile(inputPath, destFolder, &log);
            result.outcome = repairer.Outcome();
            result.outputPath = repairer.OutputPath();
            result.error = repairer.LastError();
            result.report = repairer.Report();
        } catch (const std::exception&) {
            log.AppendLine(logtext::RepairingFileFail); // out of memory, say: next file
        }
    }
    return result;
}

// The end of a run: the information panel, the end message and the buttons.
void finishRun(BatchView& view, const BatchSummary& summary)
{
    if (!summary.stopped && summary.saved == summary.processed) {
        view.SetInfoText(std::string(batchtext::InfoCompleted));
        view.ToggleInfoBold(batchtext::BackWordFirst, batchtext::BackWordLast);
        view.ToggleInfoBold(batchtext::ExitWordFirst, batchtext::ExitWordLast);
    } else {
        // A stop or a failed file is never reported as a success.
        std::string info;
        if (summary.stopped) {
            info = batchtext::InfoStopped;
        } else {
            char counts[160];
            std::snprintf(counts, sizeof counts, batchtext::InfoFailedFormat.data(),
                          summary.processed - summary.saved, summary.processed);
            info = counts;
        }
        info += batchtext::InfoNextSteps;
        view.SetInfoText(info);
        for (const std::string_view word : {"Back", "Exit"}) {
            const std::size_t at = info.find(word, info.size() - batchtext::InfoNextSteps.size());
            view.ToggleInfoBold(at, at + word.size() - 1);
        }
    }
    if (summary.stopped)
        view.ShowAbortMessage(std::string(batchtext::AbortedByUser));
    else
        view.ShowCompletion(view.DestFolder());
    view.ShowEndButtons();
}

// A file's log lines, kept until every file before it has been written.
class BufferedLog final : public LogSink
{
public:
    void AppendLine(std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
};

struct FinishedFile
{
    std::vector<std::string> lines;
    FileResult result;
};

// The files of a run with several workers, and what the workers and the writer share. Every
// member below the mutex is guarded by it.
class ParallelRun
{
public:
    ParallelRun(BatchView& view, std::vector<std::string> paths, std::string destFolder,
                const std::atomic<bool>* cancel, std::size_t workers)
        : m_view(view), m_paths(std::move(paths)), m_destFolder(std::move(destFolder)),
          m_cancel(cancel), m_window(workers * PendingFilesPerWorker), m_finished(m_paths.size())
    {
    }

    // One worker: takes the next file while no stop is asked for, repairs it in a workspace of
    // its own and hands over its lines and result. Nothing escapes.
    void Work() noexcept
    {
        try {
            const WorkerWorkspace workspace; // an empty folder fails each file, as it would alone
            for (;;) {
                m_view.WaitWhileHeld();
                std::size_t index = 0;
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [this] {
                        return m_next >= m_paths.size() || m_next < m_written + m_window ||
                               m_abandoned || stopRequested();
                    });
                    if (m_next >= m_paths.size() || m_abandoned || stopRequested())
                        break;
                    index = m_next++;
                }
                FinishedFile file;
                try {
                    BufferedLog log;
                    file.result = repairListedFile(m_paths[index], index + 1, m_paths.size(),
                                                   m_destFolder, workspace.Folder(), m_cancel, log);
                    file.lines = std::move(log.lines);
                } catch (const std::exception&) {
                    file.lines.assign(1, std::string(logtext::RepairingFileFail));
                }
                {
                    const std::lock_guard lock(m_mutex);
                    m_finished[index] = std::move(file);
                }
                m_changed.notify_all();
            }
        } catch (...) {
            // Nothing here throws but allocation; the writer sees the worker gone.
        }
        {
            const std::lock_guard lock(m_mutex);
            ++m_workersDone;
        }
        m_changed.notify_all();
    }

    // Writes the files' blocks in list order as they finish, until every file is written or the
    // workers have stopped taking files, and reports each to the view.
    void WriteInOrder(std::size_t workers, BatchSummary& summary)
    {
        LogSink& log = m_view.Log();
        for (std::size_t index = 0; index < m_paths.size(); ++index) {
            FinishedFile file;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_finished[index].has_value() || m_workersDone == workers;
                });
                // With every worker gone, a file not handed over never will be: it was not
                // taken (the run was stopped), or its worker ran out of memory.
                if (!m_finished[index])
                    break;
                file = std::move(*m_finished[index]);
                m_finished[index].reset();
            }
            for (const auto& line : file.lines)
                log.AppendLine(line);
            ++summary.processed;
            if (file.result.saved())
                ++summary.saved;
            m_view.FileFinished(index, m_paths.size(), file.result);
            {
                const std::lock_guard lock(m_mutex);
                ++m_written;
            }
            m_changed.notify_all();
        }
    }

    // Lets waiting workers go without another file (the writer is leaving early).
    void Abandon()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_abandoned = true;
        }
        m_changed.notify_all();
    }

    [[nodiscard]] bool stopRequested() const
    {
        return m_view.IsStopRequested() || (m_cancel && m_cancel->load());
    }

private:
    BatchView& m_view;
    const std::vector<std::string> m_paths;
    const std::string m_destFolder;
    const std::atomic<bool>* m_cancel;
    const std::size_t m_window;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;    // the next file to take
    std::size_t m_written = 0; // the files whose blocks are written
    std::size_t m_workersDone = 0;
    bool m_abandoned = false;
    std::vector<std::optional<FinishedFile>> m_finished; // taken, repaired, not yet written
};

// Starts the workers and writes the log. False, having done nothing, when not even one worker
// thread could be started.
bool runInParallel(BatchView& view, std::size_t jobs, BatchSummary& summary)
{
    const std::size_t count = view.ItemCount();
    std::vector<std::string> paths;
    paths.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        paths.push_back(view.ItemPath(i));
    // libxml2 is best set up once before threads use it.
    content::initialiseXml();
    ParallelRun run(view, std::move(paths), view.DestFolder(), view.CancelFlag(), jobs);

    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < jobs; ++i) {
        try {
            workers.emplace_back(&ParallelRun::Work, &run);
        } catch (const std::system_error&) {
            break; // the system gives no more threads: fewer workers do the same work
        }
    }
    if (workers.empty())
        return false;
    // Joins on every way out, the writer's exceptions included.
    struct Joiner
    {
        ParallelRun& run;
        std::vector<std::thread>& workers;
        ~Joiner()
        {
            run.Abandon();
            for (auto& worker : workers)
                worker.join();
        }
    } joiner{run, workers};
    run.WriteInOrder(workers.size(), summary);
    return true;
}

} // namespace

BatchSummary RunRepairBatch(BatchView& view, std::size_t jobs)
{
    BatchSummary summary;
    view.SetInfoText(std::string(batchtext::InfoRunning));
    view.ClearLog();
    LogSink& log = view.Log();
    log.AppendLine(batchtext::LogStarted);
    view.ClearStopRequest();
    // A cancelled file ends the run as a stop does.
    const std::atomic<bool>* cancel = view.CancelFlag();
    const auto stopRequested = [&view, cancel] {
        return view.IsStopRequested() || (cancel && cancel->load());
    };

    if (jobs <= 1 || !runInParallel(view, jobs, summary)) {
        const std::string workspace = WorkspaceFolder();
        for (std::size_t i = 0; i < view.ItemCount(); ++i) {
            view.WaitWhileHeld();
            if (stopRequested())
                break;
            const std::size_t count = view.ItemCount();
            const FileResult result = repairListedFile(view.ItemPath(i), i + 1, count,
                                                       view.DestFolder(), workspace, cancel, log);
            ++summary.processed;
            if (result.saved())
                ++summary.saved;
            view.FileFinished(i, count, result);
        }
    }

    summary.stopped = stopRequested();
    finishRun(view, summary);
    return summary;
}
