#include "batch/repair_batch.h"

#include "batch/batch_texts.h"
#include "engine/file_repairer.h"
#include "engine/log_texts.h"
#include "platform/file_system.h"

#include <cstdio>
#include <exception>

namespace {

std::string counterLine(std::size_t number, std::size_t count)
{
    char text[96];
    std::snprintf(text, sizeof text, batchtext::CounterFormat.data(), number, count);
    return text;
}

} // namespace

BatchSummary RunRepairBatch(BatchView& view)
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

    for (std::size_t i = 0; i < view.ItemCount(); ++i) {
        view.WaitWhileHeld();
        if (stopRequested())
            break;
        const std::size_t count = view.ItemCount();
        const std::string inputPath = view.ItemPath(i);
        log.AppendLine(batchtext::Separator);
        log.AppendLine(counterLine(i + 1, count));
        log.AppendLine(std::string(batchtext::FileNamePrefix) + inputPath);
        ++summary.processed;

        FileResult result;
        result.found = platform::PathExists(inputPath);
        if (result.found) {
            try {
                CFileRepairer repairer;
                repairer.m_cancel = view.CancelFlag();
                (void)repairer.RepairFile(inputPath, view.DestFolder(), &log);
                result.outcome = repairer.Outcome();
                result.outputPath = repairer.OutputPath();
                result.error = repairer.LastError();
                result.report = repairer.Report();
            } catch (const std::exception&) {
                log.AppendLine(logtext::RepairingFileFail); // out of memory, say: next file
            }
        }
        if (result.saved())
            ++summary.saved;
        view.FileFinished(i, count, result);
    }

    summary.stopped = stopRequested();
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
    return summary;
}
