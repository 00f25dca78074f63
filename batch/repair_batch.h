// The batch worker: repairs every listed file in order with a fresh CFileRepairer each, and
// writes the repair log around them. Runs on whatever thread calls it, alone or with helper
// threads that repair several files at once.
#pragma once

#include "batch/batch_view.h"

#include <cstddef>

struct BatchSummary
{
    std::size_t processed = 0; // files whose turn came (missing ones included)
    std::size_t saved = 0;     // files whose repaired copy was saved
    bool stopped = false;      // the run ended on a stop request
    [[nodiscard]] std::size_t failed() const { return processed - saved; }
};

// With jobs above 1, that many workers repair files at once, each in a workspace of its own,
// while the calling thread writes each file's block of the log whole, in list order, and reports
// it to the view: the log, the results and the summary are those of a run with one job. A worker
// starts a file only while fewer than a few files per worker wait to be written, which bounds
// what is held. The list and destination are read once at the start; the workers call only
// IsStopRequested and WaitWhileHeld of the view (from their own threads), and a stop request
// lets every worker finish its current file and start no other.
BatchSummary RunRepairBatch(BatchView& view, std::size_t jobs = 1);
