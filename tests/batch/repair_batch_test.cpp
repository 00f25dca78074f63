/*
 * Tests the batch repair worker, RunRepairBatch, by handing it FakeView and checking afterwards
 * what was recorded there: log lines, info text, bold ranges, per-file results, messages,
 * completions and the end buttons. The worker drives the view and the view only stores what it is
 * told. Two fields steer the run from the test side. stopRequested starts true, so the worker has
 * to call ClearStopRequest before its first file or it would see a stop at once. onFileFinished
 * runs inside FileFinished, which lets a test read mid-run state or ask for a stop while a file is
 * still in progress.
 */
#include "batch/repair_batch.h"
#include "support/recording_log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using testsupport::TempDir;

// A view that records what the worker does to it. onFileFinished stands in for the user
// pressing Stop while a file is being repaired.
class FakeView final : public BatchView
{
public:
    // Source of ItemCount and ItemPath; ItemPath uses at(), so an index past the end throws rather
    // than reading past the list.
    std::vector<std::string> files;
    std::string dest;
    bool stopRequested = true; // the worker must clear it at the start
    testsupport::RecordingLog log;
    // clears and holds count calls to ClearLog and WaitWhileHeld; every run is expected to make
    // exactly one of each.
    int clears = 0;
    int holds = 0;
    std::string info;
    // Ranges handed to ToggleInfoBold, in call order; SetInfoText empties it, so it only ever
    // holds the ranges for the current info text.
    std::vector<std::pair<std::size_t, std::size_t>> bold;
    std::vector<std::string> messages;
    std::vector<std::string> completions;
    bool endButtons = false;
    // One entry per FileFinished call, in the order the worker reports files.
    std::vector<FileResult> results;
    // Called after the result is recorded, with the finished file's index; left empty,
    // FileFinished only records.
    std::function<void(std::size_t)> onFileFinished;

    std::size_t ItemCount() override { return files.size(); }
    std::string ItemPath(std::size_t index) override { return files.at(index); }
    std::string DestFolder() override { return dest; }
    bool IsStopRequested() override { return stopRequested; }
    // Because stopRequested starts true, a worker that skips this call stops before its first
    // file.
    void ClearStopRequest() override { stopRequested = false; }
    // Returns at once; only the count is kept.
    void WaitWhileHeld() override { ++holds; }
    void ClearLog() override
    {
        ++clears;
        // Emptying the lines is what lets a second run on the same view start from a fresh log.
        log.lines.clear();
    }
    LogSink& Log() override { return log; }
    void SetInfoText(const std::string& text) override
    {
        info = text;
        // Bold ranges belong to one text, so a new text drops those of the old one.
        bold.clear();
    }
    void ToggleInfoBold(std::size_t first, std::size_t last) override
    {
        bold.emplace_back(first, last);
    }
    void FileFinished(std::size_t index, std::size_t, const FileResult& result) override
    {
        results.push_back(result);
        if (onFileFinished)
            onFileFinished(index);
    }
    void ShowAbortMessage(const std::string& text) override { messages.push_back(text); }
    void ShowCompletion(const std::string& folder) override { completions.push_back(folder); }
    void ShowEndButtons() override { endButtons = true; }
};

// The 66-character rule the worker logs before each file's header block; counting it counts the
// files that were started.
const std::string Separator(66, '=');
// "Back" starts at index 61 and "Exit" at index 128 in this text, as the end-state test checks.
const char* const Completed =
    "File repair and saving process completed successfully. Click Back to go back to main window "
    "for repairing more file(s) or click Exit to quit the application.";

TEST(RepairBatch, LogsAHeaderBlockBeforeEachFile)
{
    TempDir dir;
    testsupport::writeFile(dir / "a.odg", "not a drawing");
    FakeView view;
    view.files = {dir / "a.odg"};
    view.dest = dir.path();
    std::string infoWhileRunning;
    // The info text is read while a file is being repaired, because by the end of the run it has
    // been replaced by the end text.
    view.onFileFinished = [&](std::size_t) { infoWhileRunning = view.info; };
    const BatchSummary summary = RunRepairBatch(view);

    // Asserting the size first keeps the indexed reads below within the list.
    ASSERT_GE(view.log.lines.size(), 5u);
    EXPECT_EQ(view.log.lines[0], "Repairing process started");
    EXPECT_EQ(view.log.lines[1], Separator);
    // The trailing space is part of the header line the worker writes.
    EXPECT_EQ(view.log.lines[2], "Processing File 1 of 1 ");
    EXPECT_EQ(view.log.lines[3], "File Name : " + dir / "a.odg");
    EXPECT_EQ(view.log.lines[4], "Opening file..");
    EXPECT_EQ(infoWhileRunning, "Please wait\u2026 repairing of file(s) is in progress");
    EXPECT_EQ(summary.processed, 1u);
    EXPECT_EQ(view.clears, 1);
    EXPECT_EQ(view.holds, 1);
}

TEST(RepairBatch, AMissingFileGetsItsHeaderOnlyAndTheRunGoesOn)
{
    TempDir dir;
    testsupport::writeFile(dir / "b.odg", "x");
    FakeView view;
    view.files = {dir / "gone.odg", dir / "b.odg"};
    view.dest = dir.path();
    const BatchSummary summary = RunRepairBatch(view);

    // Expected layout: 0 start, 1 rule, 2 and 3 header of the missing file, 4 rule, 5 and 6 header
    // of b.odg, 7 "Opening file..". A missing file gets no "Opening file.." line and the run goes
    // on.
    const auto& lines = view.log.lines;
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[3], "File Name : " + dir / "gone.odg");
    EXPECT_EQ(lines[4], Separator);
    EXPECT_EQ(lines[5], "Processing File 2 of 2 ");
    EXPECT_EQ(lines[7], "Opening file..");
    EXPECT_EQ(summary.processed, 2u);
    // Both files fail: one is missing, and the one-byte "x" is not a drawing; found tells the two
    // cases apart.
    EXPECT_EQ(summary.failed(), 2u);
    EXPECT_EQ(view.info, "File repair finished, but 2 of 2 file(s) could not be repaired. Click "
                         "Back to go back to main window for repairing more file(s) or click "
                         "Exit to quit the application.");
    ASSERT_EQ(view.results.size(), 2u);
    EXPECT_FALSE(view.results[0].found);
    EXPECT_TRUE(view.results[1].found);
}

TEST(RepairBatch, EndsWithTheCompletionTextDialogAndButtons)
{
    TempDir dir;
    FakeView view;
    view.dest = dir.path();
    const BatchSummary summary = RunRepairBatch(view); // no file at all

    // With no files the log holds only the start line and no rule.
    EXPECT_EQ(view.log.lines, std::vector<std::string>{"Repairing process started"});
    EXPECT_EQ(summary.processed, 0u);
    EXPECT_FALSE(summary.stopped);
    EXPECT_EQ(view.info, Completed);
    EXPECT_EQ(view.info.substr(61, 4), "Back");
    EXPECT_EQ(view.info.substr(128, 4), "Exit");
    // Ranges are inclusive: "Back" at 61 covers 61 through 64, and "Exit" at 128 covers 128
    // through 131.
    EXPECT_EQ(view.bold, (std::vector<std::pair<std::size_t, std::size_t>>{{61, 64}, {128, 131}}));
    EXPECT_EQ(view.completions, std::vector<std::string>{dir.path()});
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.endButtons);
}

TEST(RepairBatch, StopTakesEffectBeforeTheNextFile)
{
    TempDir dir;
    FakeView view;
    for (const char* name : {"1.odg", "2.odg", "3.odg"}) {
        testsupport::writeFile(dir / name, "x");
        view.files.push_back(dir / name);
    }
    view.dest = dir.path();
    // Setting the stop once file index 0 has finished must keep files 2 and 3 from starting.
    view.onFileFinished = [&view](std::size_t index) {
        if (index == 0)
            view.stopRequested = true; // Stop answered Yes while file 1 was repaired
    };
    const BatchSummary summary = RunRepairBatch(view);

    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.processed, 1u);
    // A single rule shows that only the first file was ever started.
    EXPECT_EQ(std::count(view.log.lines.begin(), view.log.lines.end(), Separator), 1);
    EXPECT_EQ(view.messages, std::vector<std::string>{"Saving abort by user"});
    EXPECT_TRUE(view.completions.empty());
    // A stop is never reported as a success; the way on stays in bold.
    EXPECT_EQ(view.info, "File repair was stopped by user. Click Back to go back to main window "
                         "for repairing more file(s) or click Exit to quit the application.");
    ASSERT_EQ(view.bold.size(), 2u);
    // The bold positions are read from the stop text itself, so they are checked against where
    // "Back" and "Exit" stand in that text.
    EXPECT_EQ(view.info.substr(view.bold[0].first, 4), "Back");
    EXPECT_EQ(view.info.substr(view.bold[1].first, 4), "Exit");
    EXPECT_TRUE(view.endButtons);
}

TEST(RepairBatch, ASecondRunStartsAFreshLog)
{
    TempDir dir;
    FakeView view;
    view.files = {dir / "gone.odg"};
    view.dest = dir.path();
    // The same view runs twice, so the second run starts with stopRequested already false and with
    // the first run's lines still in the log.
    RunRepairBatch(view);
    RunRepairBatch(view);
    EXPECT_EQ(view.clears, 2);
    EXPECT_EQ(view.log.lines.front(), "Repairing process started");
    // One rule after two runs shows the first run's lines were cleared rather than appended to.
    EXPECT_EQ(std::count(view.log.lines.begin(), view.log.lines.end(), Separator), 1);
}

} // namespace
