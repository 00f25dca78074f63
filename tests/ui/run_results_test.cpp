// What the wizard tells about each file of a run: the results list with its marks and summaries
// over a whole, a damaged and an unrecoverable drawing, the details of a file, opening the
// repaired drawing and its folder, the end-of-run counts, the report and the log kept as files,
// the Delete key, remembered folders, the call for attention and files from the command line.
#include "drawing_fixture.h"
#include "fake_shell.h"
#include "test_place.h"
#include "ui/commands.h"
#include "ui/main_frame.h"
#include "ui/repair_details_dialog.h"
#include "ui/tarvel_app.h"
#include "ui/tarvel_view.h"
#include "worker_break.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

constexpr int RunTimeoutMs = 60000;

// Gathers the text of one column from each top-level row, top row first; a list with no rows gives
// an empty list.
QStringList rowTexts(const QTreeWidget& list, int column)
{
    QStringList texts;
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        texts.append(list.topLevelItem(i)->text(column));
    return texts;
}

// Returns an empty array when the file cannot be opened, so a missing report parses to an empty
// JSON object and the comparisons on it fail instead of crashing.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What a details dialog showed, taken while it was open.
struct DetailsSeen
{
    QString title;
    QString summary;
    // Each part is built from the dialog's columns 0 and 1, joined by a bar.
    QStringList parts; // "name|how"
    bool openEnabled = false;
    bool folderEnabled = false;
};

// Gives size 0 only to an Empty entry and 100 to every other state.
EntryReport entry(const std::string& name, EntryState state)
{
    EntryReport made;
    made.name = name;
    made.state = state;
    made.size = state == EntryState::Empty ? 0 : 100;
    return made;
}

// Builds a found result with outcome Saved and a fixed output path, taking the given entries by
// move.
FileResult saved(std::vector<EntryReport> entries)
{
    FileResult result;
    result.found = true;
    result.outcome = RepairOutcome::Saved;
    result.outputPath = "/out/REC_a.odg";
    result.report.entries = std::move(entries);
    return result;
}

// Builds a found result with the given outcome; the default error_code carries no error, so
// callers pass one only where the summary should name it.
FileResult notSaved(RepairOutcome outcome, std::error_code error = {})
{
    FileResult result;
    result.found = true;
    result.outcome = outcome;
    result.error = error;
    return result;
}

} // namespace

// Lets FileGrade be used as a QTest data column through addColumn and QFETCH.
Q_DECLARE_METATYPE(FileGrade)

class RunResultsTest : public QObject
{
    Q_OBJECT

private:
    // Reset last in cleanup, after the app and the shell that use it.
    std::unique_ptr<TestPlace> m_place;
    std::unique_ptr<FakeShell> m_shell;
    // Built on the shell and the place's lock name; replaced by each call to start().
    std::unique_ptr<CTarvelForOpenOfficeApp> m_app;
    // The frame and view pointers belong to m_app and are refreshed by each successful start();
    // they must not be used after m_app is reset.
    CMainFrame* m_frame = nullptr;
    CTarvelForOpenOfficeView* m_view = nullptr;
    // The "out" folder inside the place, created in init and answered to the folder dialog by
    // startRun.
    QString m_dest;
    QStringList m_listed; // the run's files in list order: whole, cut, unrecoverable

    // Builds a fresh app and hands it the command-line files; if initInstance fails, false is
    // returned and m_frame and m_view are left as they were.
    bool start(const QStringList& files = {})
    {
        m_app = std::make_unique<CTarvelForOpenOfficeApp>(*m_shell, m_place->lockName());
        if (!m_app->initInstance(files))
            return false;
        m_frame = m_app->mainFrame();
        m_view = m_frame->view();
        return true;
    }

    // The three drawings, chosen with one Select Files (the list shows them reversed).
    void listThree()
    {
        const QString whole = m_place->filePath(QStringLiteral("Whole.odg"));
        const QString cut = m_place->filePath(QStringLiteral("Cut.odg"));
        const QString junk = m_place->filePath(QStringLiteral("Junk.odg"));
        QVERIFY(uifixture::writeIntactDrawing(whole));
        QVERIFY(uifixture::writeDrawingCutInPicture(cut));
        QVERIFY(uifixture::writeUnrecoverableFile(junk));
        // One queued answer for the file dialog, in the order junk, cut, whole; the list puts the
        // newest at the top, so it shows them as whole, cut, junk.
        m_shell->fileChoices = {{junk, cut, whole}};
        QTest::mouseClick(m_view->m_btnSelectFiles, Qt::LeftButton);
        m_listed = QStringList{whole, cut, junk};
        QCOMPARE(m_view->listedFiles(), m_listed);
    }

    void startRun()
    {
        // The destination answer is queued before Next, which asks for the folder the copies go
        // to.
        m_shell->folderChoices = {m_dest};
        QTest::mouseClick(m_view->m_btnNext, Qt::LeftButton);
    }

    [[nodiscard]] bool runEnded() const
    {
        // Both must hold: the view no longer busy and the Back button shown again.
        return !m_view->OnQueryBusy() && m_view->m_btnBack->isVisible();
    }

    void runThree()
    {
        listThree();
        startRun();
        // QTRY polls and processes events, so the run's results reach the view while it waits.
        QTRY_VERIFY_WITH_TIMEOUT(runEnded(), RunTimeoutMs);
    }

    void selectResult(int row)
    {
        QTreeWidgetItem* item = m_view->m_listResults->topLevelItem(row);
        QVERIFY(item != nullptr);
        // Setting the current item selects the row; the check confirms it, since the button states
        // tested next depend on the selection.
        m_view->m_listResults->setCurrentItem(item);
        QVERIFY(item->isSelected());
    }

    // Opens the details of the selected row by how (a double click or the button), takes what
    // it shows, clicks the buttons named in clicks and closes it.
    DetailsSeen showDetails(const QString& how, const QStringList& clicks = {})
    {
        DetailsSeen seen;
        // The slot runs when the view announces a dialog; seen is captured by reference, which
        // holds only while showDetails is still running.
        const auto connection =
            connect(m_view, &CTarvelForOpenOfficeView::detailsShown, this,
                    [&seen, clicks](RepairDetailsDialog* dialog) {
                        // The zero timer fires once the dialog's event loop turns, so the dialog
                        // is read after it is shown; reject then ends that loop, which lets the
                        // click below return with seen filled.
                        QTimer::singleShot(0, dialog, [&seen, clicks, dialog] {
                            seen.title = dialog->windowTitle();
                            seen.summary =
                                dialog->findChild<QLabel*>(QStringLiteral("summary"))->text();
                            for (int i = 0; i < dialog->parts()->topLevelItemCount(); ++i) {
                                const QTreeWidgetItem* item = dialog->parts()->topLevelItem(i);
                                seen.parts.append(item->text(0) + QLatin1Char('|') + item->text(1));
                            }
                            seen.openEnabled = dialog->openButton()->isEnabled();
                            seen.folderEnabled = dialog->folderButton()->isEnabled();
                            // Both buttons may be clicked in one pass. QAbstractButton::click does
                            // nothing on a disabled button, so clicks on a file that was not saved
                            // open nothing.
                            if (clicks.contains(QStringLiteral("open")))
                                dialog->openButton()->click();
                            if (clicks.contains(QStringLiteral("folder")))
                                dialog->folderButton()->click();
                            dialog->reject();
                        });
                    });
        if (how == QLatin1String("double click")) {
            QTreeWidget* list = m_view->m_listResults;
            // The current row's rectangle is in viewport coordinates, so both clicks go to the
            // viewport at its centre.
            const QRect row = list->visualItemRect(list->currentItem());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        } else {
            QTest::mouseClick(m_view->m_btnDetails, Qt::LeftButton);
        }
        // Disconnecting here keeps a later detailsShown from writing into seen after this frame
        // has returned.
        disconnect(connection);
        return seen;
    }

private slots:
    // Keeps the application from quitting when a dialog or frame closes between tests.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // Each test gets a fresh place, shell and app started with no files, plus an existing
    // destination folder.
    void init()
    {
        m_place = std::make_unique<TestPlace>();
        QVERIFY(m_place->isValid());
        m_shell = std::make_unique<FakeShell>();
        QVERIFY(start());
        m_dest = m_place->filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(m_dest));
    }

    void cleanup()
    {
        // The app goes first, and the check that follows requires that no repair thread is left
        // once it is destroyed; the shell and place are released after it because the app used
        // them.
        m_app.reset();
        QCOMPARE(g_pRepairThread.load(), nullptr);
        m_shell.reset();
        m_place.reset();
    }

    void marksAndSummaries()
    {
        listThree();
        // The second file's turn has come: the first one's row is there already.
        WorkerBreak inSecond(*m_view, "File Name : " + m_listed.at(1));
        bool stopShownAtTheEnd = true;
        // Records, for each message shown, whether Stop was still visible; the last message
        // decides the value.
        m_shell->onMessage = [&](const QString&) {
            stopShownAtTheEnd = m_view->m_btnStop->isVisible();
        };
        startRun();
        QVERIFY(inSecond.waitUntilReached(RunTimeoutMs));
        // The first file's row arrives through events, so this is polled rather than read once.
        QTRY_COMPARE(m_view->m_listResults->topLevelItemCount(), 1);
        QVERIFY(m_view->m_listResults->isVisible());
        QCOMPARE(m_view->m_runSummary->text(),
                 QStringLiteral("1 saved whole, 0 saved with losses, 0 not saved"));
        // Saving a report stays disabled while the run is only part-way through.
        QVERIFY(!m_frame->commandAction(cmd::FileSaveReport)->isEnabled());
        inSecond.resume();
        QTRY_VERIFY_WITH_TIMEOUT(runEnded(), RunTimeoutMs);

        const QTreeWidget& results = *m_view->m_listResults;
        QCOMPARE(rowTexts(results, 0), m_listed);
        // Rows follow list order: whole, cut, unrecoverable.
        QCOMPARE(rowTexts(results, 1),
                 (QStringList{"Saved whole", "Saved with losses", "Not saved"}));
        QCOMPARE(rowTexts(results, 2),
                 (QStringList{"4 of 4 parts whole", "4 of 5 parts whole, 1 picture damaged",
                              "nothing in it could be recovered"}));
        // Three different marks.
        QList<QImage> marks;
        // Each icon is rendered at 16x16 so the three marks can be compared as images.
        for (int i = 0; i < 3; ++i) {
            const QIcon mark = results.topLevelItem(i)->icon(0);
            QVERIFY(!mark.isNull());
            marks.append(mark.pixmap(16, 16).toImage());
        }
        QVERIFY(marks[0] != marks[1] && marks[1] != marks[2] && marks[0] != marks[2]);
        QCOMPARE(m_view->m_runSummary->text(),
                 QStringLiteral("1 saved whole, 1 saved with losses, 1 not saved"));
        QVERIFY(m_view->m_runSummary->font().bold());
        QVERIFY(m_view->m_runSummary->isVisible());
        QCOMPARE(m_view->runCounts().total(), 3);
        // The end message (a file failed) opened with Stop already gone.
        QCOMPARE(m_shell->messages.size(), 1);
        QVERIFY(!stopShownAtTheEnd);

        // Back and another run: the list starts empty again.
        QTest::mouseClick(m_view->m_btnBack, Qt::LeftButton);
        QVERIFY(!m_view->m_listResults->isVisible());
        QVERIFY(!m_view->m_runSummary->isVisible());
        m_shell->folderChoices = {m_dest};
        // Holding the second run at its start shows that the list was emptied before any file was
        // handled.
        WorkerBreak atStart(*m_view, QStringLiteral("Repairing process started"));
        QTest::mouseClick(m_view->m_btnNext, Qt::LeftButton);
        QVERIFY(atStart.waitUntilReached(RunTimeoutMs));
        QCOMPARE(m_view->m_listResults->topLevelItemCount(), 0);
        atStart.resume();
        QTRY_VERIFY_WITH_TIMEOUT(runEnded(), RunTimeoutMs);
        QCOMPARE(m_view->m_listResults->topLevelItemCount(), 3);
    }

    // Each row pairs a FileResult with the grade and the plain summary expected for it.
    void summaryInPlainWords_data()
    {
        QTest::addColumn<FileResult>("result");
        QTest::addColumn<FileGrade>("grade");
        QTest::addColumn<QString>("summary");
        const EntryReport mimetype = entry("mimetype", EntryState::Intact);
        const EntryReport content = entry("content.xml", EntryState::Intact);

        // The "Pictures/" folder entry is not counted, so four entries give "3 of 3".
        QTest::newRow("whole, folders not counted")
            << saved({mimetype, content, entry("Pictures/", EntryState::Intact),
                      entry("Pictures/a.png", EntryState::Complete)})
            << FileGrade::SavedWhole << "3 of 3 parts whole";
        // A rebuilt manifest and a restored mimetype still grade as whole, and only the manifest
        // shows in the summary.
        FileResult manifest = saved({mimetype, content});
        manifest.report.manifestRebuilt = true;
        manifest.report.mimetypeRestored = true;
        QTest::newRow("a rebuilt manifest loses nothing")
            << manifest << FileGrade::SavedWhole << "2 of 2 parts whole, manifest rebuilt";
        // Five entries plus two lost parts make 7 parts, of which only mimetype is whole. b.png is
        // Damaged, while the empty a.png and the lost c.png make "2 pictures lost".
        FileResult mended = saved({mimetype, entry("content.xml", EntryState::Partial),
                                   entry("Pictures/a.png", EntryState::Empty),
                                   entry("Pictures/b.png", EntryState::Damaged),
                                   entry("Thumbnails/thumbnail.png", EntryState::Partial)});
        mended.report.repairedParts = {"content.xml"};
        mended.report.lostParts = {"Pictures/c.png", "meta.xml"};
        QTest::newRow("mended, damaged and lost")
            << mended << FileGrade::SavedWithLosses
            << "1 of 7 parts whole, content mended, preview damaged, 1 picture damaged, document "
               "properties lost, 2 pictures lost";
        // styles.xml is Partial and dropped, leaving 2 of 3 whole, and the two removed references
        // are reported as links.
        FileResult stand = saved({mimetype, content, entry("styles.xml", EntryState::Partial)});
        stand.report.droppedParts = {"styles.xml"};
        stand.report.stylesRebuilt = true;
        stand.report.droppedReferences = 2;
        QTest::newRow("styles lost and stood in for")
            << stand << FileGrade::SavedWithLosses
            << "2 of 3 parts whole, styles lost, styles rebuilt, 2 links to lost files removed";
        // An Intact entry that was cut by a limit no longer counts as whole: 1 of 2, with the
        // content damaged.
        FileResult cut = saved({mimetype, content});
        cut.report.entries[1].cutBy = "inflate";
        QTest::newRow("cut by a limit")
            << cut << FileGrade::SavedWithLosses << "1 of 2 parts whole, content damaged";

        // A default FileResult stands for a file that was not found.
        QTest::newRow("missing") << FileResult() << FileGrade::NotSaved
                                 << "the file was no longer there";
        // The error_code's message is appended in parentheses, for example permission_denied gives
        // "(Permission denied)".
        QTest::newRow("cannot be opened")
            << notSaved(RepairOutcome::OpenFailed,
                        std::make_error_code(std::errc::permission_denied))
            << FileGrade::NotSaved << "the file could not be opened (Permission denied)";
        QTest::newRow("nothing recovered")
            << notSaved(RepairOutcome::NothingMade) << FileGrade::NotSaved
            << "nothing in it could be recovered";
        QTest::newRow("cannot be saved")
            << notSaved(RepairOutcome::SaveFailed,
                        std::make_error_code(std::errc::no_space_on_device))
            << FileGrade::NotSaved
            << "the repaired copy could not be saved in the folder (No space left on device)";
        QTest::newRow("stopped") << notSaved(RepairOutcome::Stopped) << FileGrade::NotSaved
                                 << "stopped before it was saved";
    }

    // GradeOf and PlainSummary are checked separately on the same result.
    void summaryInPlainWords()
    {
        QFETCH(FileResult, result);
        QFETCH(FileGrade, grade);
        QFETCH(QString, summary);
        QCOMPARE(GradeOf(result), grade);
        QCOMPARE(PlainSummary(result), summary);
    }

    // Each part tells how it came back, and what proved it where its bytes as they lay could not.
    void partRowsSayWhatProvedAPart()
    {
        FileResult result =
            saved({entry("mimetype", EntryState::Intact), entry("content.xml", EntryState::Intact),
                   entry("Pictures/a.png", EntryState::Intact),
                   entry("styles.xml", EntryState::Partial)});
        // Setting provenBy on an Intact entry adds a suffix saying what proved it; a Partial entry
        // gets no checksum wording and is not whole.
        result.report.entries[1].provenBy = provenby::TextTransferUndone;
        result.report.entries[2].provenBy = provenby::PutBackInOrder;
        const QList<PartRow> rows = PartRows(result);
        QCOMPARE(rows.size(), 4);
        QCOMPARE(rows[0].how, QStringLiteral("whole (checksum correct)"));
        QCOMPARE(rows[1].how, QStringLiteral("whole (checksum correct), once the text-mode "
                                             "transfer was undone"));
        QCOMPARE(rows[2].how, QStringLiteral("whole (checksum correct), once its pieces were put "
                                             "back in order"));
        QCOMPARE(rows[3].how, QStringLiteral("in part, up to the damage"));
        QVERIFY(rows[1].whole && rows[2].whole && !rows[3].whole);
    }

    // The same check runs once per way of opening the dialog.
    void detailsOfADamagedFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("double click") << QStringLiteral("double click");
        QTest::newRow("Details button") << QStringLiteral("button");
    }

    // Row 1 is Cut.odg. The dialog lists all five parts, including the manifest, and its summary
    // repeats the grade and the plain summary.
    void detailsOfADamagedFile()
    {
        QFETCH(QString, how);
        runThree();
        selectResult(1);
        QVERIFY(m_view->m_btnDetails->isEnabled());
        const DetailsSeen seen = showDetails(how);
        QCOMPARE(seen.title, QStringLiteral("Repair details - Cut.odg"));
        QCOMPARE(seen.summary,
                 QStringLiteral("Saved with losses: 4 of 5 parts whole, 1 picture damaged"));
        QCOMPARE(seen.parts, (QStringList{"mimetype|whole (checksum correct)",
                                          "content.xml|whole (checksum correct)",
                                          "META-INF/manifest.xml|whole (checksum correct)",
                                          "Pictures/a.png|whole (checksum correct)",
                                          "Pictures/b.png|in part, up to the damage"}));
        QVERIFY(seen.openEnabled);
        QVERIFY(seen.folderEnabled);
        QVERIFY(m_shell->opened.isEmpty()); // looking opens nothing
    }

    // Row 2 is the unrecoverable file, so the page's Open and Show in Folder buttons are off. Both
    // dialog buttons are clicked while disabled, so nothing opens.
    void detailsOfAFileNotSaved()
    {
        runThree();
        selectResult(2);
        QVERIFY(m_view->m_btnDetails->isEnabled());
        QVERIFY(!m_view->m_btnOpenDrawing->isEnabled());
        QVERIFY(!m_view->m_btnShowInFolder->isEnabled());
        const DetailsSeen seen = showDetails(QStringLiteral("button"), {"open", "folder"});
        QCOMPARE(seen.summary, QStringLiteral("Not saved: nothing in it could be recovered"));
        QVERIFY(seen.parts.isEmpty());
        QVERIFY(!seen.openEnabled);
        QVERIFY(!seen.folderEnabled);
        QVERIFY(m_shell->opened.isEmpty());
    }

    void openingTheRepairedDrawing_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("what");
        // An empty value means the destination folder itself is opened.
        QTest::addColumn<QString>("opened"); // relative to the destination folder
        QTest::newRow("drawing, from the page") << "page"
                                                << "open"
                                                << "REC_Cut.odg";
        QTest::newRow("folder, from the page") << "page"
                                               << "folder" << QString();
        QTest::newRow("drawing, from the details") << "details"
                                                   << "open"
                                                   << "REC_Cut.odg";
        QTest::newRow("folder, from the details") << "details"
                                                  << "folder" << QString();
    }

    // Opening from the page uses its buttons and opening from the details uses the dialog's, but
    // both must open the same single URL.
    void openingTheRepairedDrawing()
    {
        QFETCH(QString, from);
        QFETCH(QString, what);
        QFETCH(QString, opened);
        runThree();
        selectResult(1);
        if (from == QLatin1String("page"))
            QTest::mouseClick(what == QLatin1String("open") ? m_view->m_btnOpenDrawing
                                                            : m_view->m_btnShowInFolder,
                              Qt::LeftButton);
        else
            (void)showDetails(QStringLiteral("button"), {what});
        const QString expected = opened.isEmpty() ? m_dest : m_dest + QLatin1Char('/') + opened;
        // Exactly one URL is expected, built from the local path.
        QCOMPARE(m_shell->opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
        if (!opened.isEmpty())
            QVERIFY(QFileInfo(expected).isFile());
    }

    void saveReportAndLog()
    {
        runThree();
        QAction* saveReport = m_frame->commandAction(cmd::FileSaveReport);
        QAction* saveLog = m_frame->commandAction(cmd::FileSaveLog);
        // Polled, since the actions may be enabled only after the run's end has been processed.
        QTRY_VERIFY(saveReport->isEnabled());
        QVERIFY(saveLog->isEnabled());

        const QString reportPath = m_place->filePath(QStringLiteral("kept/report.json"));
        QVERIFY(QDir().mkpath(QFileInfo(reportPath).absolutePath()));
        m_shell->saveChoices = {reportPath};
        saveReport->trigger();
        // First proposed beside the repaired drawings.
        QCOMPARE(m_shell->saveDialogSuggestions,
                 QStringList{m_dest + QStringLiteral("/repair-report.json")});
        const QJsonObject report = QJsonDocument::fromJson(readAll(reportPath)).object();
        QCOMPARE(report.value(QStringLiteral("version")).toString(), QStringLiteral("8.12.01"));
        const QJsonArray files = report.value(QStringLiteral("files")).toArray();
        QCOMPARE(files.size(), 3);
        QStringList inputs;
        QStringList outcomes;
        for (const auto& file : files) {
            inputs.append(file.toObject().value(QStringLiteral("input")).toString());
            outcomes.append(file.toObject().value(QStringLiteral("outcome")).toString());
        }
        QCOMPARE(inputs, m_listed);
        // Outcomes follow list order, and the unrecoverable file is written as
        // "nothing-recovered".
        QCOMPARE(outcomes, (QStringList{"saved", "saved", "nothing-recovered"}));
        const QJsonObject cut = files.at(1).toObject();
        QCOMPARE(cut.value(QStringLiteral("output")).toString(),
                 m_dest + QStringLiteral("/REC_Cut.odg"));
        const QJsonArray entries = cut.value(QStringLiteral("entries")).toArray();
        // The cut drawing reports five entries, and the last one, the damaged picture, is
        // "partial".
        QCOMPARE(entries.size(), 5);
        QCOMPARE(entries.at(4).toObject().value(QStringLiteral("state")).toString(),
                 QStringLiteral("partial"));

        // The log, proposed in the folder used last.
        const QString logPath = m_place->filePath(QStringLiteral("kept/log.txt"));
        m_shell->saveChoices = {logPath};
        saveLog->trigger();
        QCOMPARE(m_shell->saveDialogSuggestions.last(),
                 m_place->filePath(QStringLiteral("kept/repair-log.txt")));
        // The saved log is the log pane's text with one trailing newline.
        QCOMPARE(QString::fromUtf8(readAll(logPath)),
                 m_view->m_editLog->toPlainText() + QLatin1Char('\n'));
        // Successful saves add no message of their own.
        QVERIFY(m_shell->messages.size() == 1); // only the run's end message

        // A folder that cannot be written to says so.
        m_shell->saveChoices = {m_place->filePath(QStringLiteral("missing/report.json"))};
        saveReport->trigger();
        QCOMPARE(m_shell->messages.last(),
                 m_place->filePath(QStringLiteral("missing/report.json")) +
                     QStringLiteral(" could not be saved."));
    }

    // Before any run both actions are off, and calling OnSaveReport directly still opens no save
    // dialog.
    void nothingToSaveBeforeARun()
    {
        m_frame->updateCommandUI();
        QVERIFY(!m_frame->commandAction(cmd::FileSaveReport)->isEnabled());
        QVERIFY(!m_frame->commandAction(cmd::FileSaveLog)->isEnabled());
        m_view->OnSaveReport();
        QVERIFY(m_shell->saveDialogs.isEmpty());
    }

    // With rows 0 and 2 selected, only Cut.odg is left. With nothing selected, the list stays
    // whole and a prompt is shown, with its tab as it stands.
    void deleteKeyRemovesSelectedFiles_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("left"); // names, top first
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("two of three")
            << QList<int>{0, 2} << QStringList{"Cut.odg"} << QStringList();
        QTest::newRow("none selected")
            << QList<int>{} << QStringList{"Whole.odg", "Cut.odg", "Junk.odg"}
            << QStringList{"Please select the file that you\twant to remove from the list"};
    }

    void deleteKeyRemovesSelectedFiles()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, left);
        QFETCH(QStringList, messages);
        listThree();
        QTreeWidget* list = m_view->m_listFiles;
        list->clearSelection();
        for (const int row : selected)
            list->topLevelItem(row)->setSelected(true);
        // The window must be active for the key press to reach the focused list.
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Delete);
        QStringList names;
        for (const QString& path : m_view->listedFiles())
            names.append(QFileInfo(path).fileName());
        QCOMPARE(names, left);
        QCOMPARE(m_shell->messages, messages);
    }

    // The shell lives on across the restart, so its start lists keep growing and last() is the
    // newest dialog.
    void foldersAreRemembered()
    {
        // Nothing remembered yet: each dialog starts where it always did.
        listThree();
        startRun();
        QTRY_VERIFY_WITH_TIMEOUT(runEnded(), RunTimeoutMs);
        // The first time, each dialog gets an empty start.
        QCOMPARE(m_shell->fileDialogStarts, QStringList{QString()});
        QCOMPARE(m_shell->folderDialogStarts, QStringList{QString()});

        // Next time, and after a restart, they start where the files and the copies were.
        m_app.reset();
        QVERIFY(start());
        m_shell->fileChoices = {{m_listed.at(0)}};
        QTest::mouseClick(m_view->m_btnSelectFiles, Qt::LeftButton);
        QTest::mouseClick(m_view->m_btnNext, Qt::LeftButton);
        QCOMPARE(m_shell->fileDialogStarts.last(), m_place->path());
        QCOMPARE(m_shell->folderDialogStarts.last(), m_dest);

        // A remembered folder since removed is no start.
        QVERIFY(QDir(m_dest).removeRecursively());
        QTest::mouseClick(m_view->m_btnNext, Qt::LeftButton);
        QCOMPARE(m_shell->folderDialogStarts.last(), QString());
    }

    // after is the threshold in milliseconds. With 0 every run counts as long, and 3600 * 1000,
    // one hour, makes this run a short one.
    void attentionAtTheEndOfALongRun_data()
    {
        QTest::addColumn<qint64>("after");
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("requests");
        QTest::newRow("long run, window in the background") << qint64(0) << false << 1;
        QTest::newRow("long run, window in front") << qint64(0) << true << 0;
        QTest::newRow("short run") << qint64(3600 * 1000) << false << 0;
    }

    void attentionAtTheEndOfALongRun()
    {
        QFETCH(qint64, after);
        QFETCH(bool, active);
        QFETCH(int, requests);
        m_view->setAttentionAfter(after);
        listThree();
        // Another program's window, in front while the run lasts.
        QWidget elsewhere;
        elsewhere.show();
        // The cast gives both branches of the conditional the same type.
        QWidget* front = active ? static_cast<QWidget*>(m_frame) : &elsewhere;
        front->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(front));
        startRun();
        QTRY_VERIFY_WITH_TIMEOUT(runEnded(), RunTimeoutMs);
        // Attention is asked for only after a long run with the frame in the background, and then
        // it is asked for the frame.
        QCOMPARE(m_shell->attentionRequests.size(), requests);
        if (requests > 0)
            QCOMPARE(m_shell->attentionRequests.first(), m_frame);
    }

    void commandLineFillsTheList()
    {
        // The app from init is dropped so that start() can hand the new one its command line.
        m_app.reset();
        const QString whole = m_place->filePath(QStringLiteral("Whole.odg"));
        const QString cut = m_place->filePath(QStringLiteral("Cut.odg"));
        const QString text = m_place->filePath(QStringLiteral("notes.txt"));
        QVERIFY(uifixture::writeIntactDrawing(whole));
        QVERIFY(uifixture::writeDrawingCutInPicture(cut));
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.close();
        const QString current = QDir::currentPath();
        // The current folder is set to the place so that "Whole.odg" resolves there. It is
        // restored before QVERIFY, so a failed start cannot leave it changed.
        QVERIFY(QDir::setCurrent(m_place->path()));
        // A relative path, an absolute one, one that does not exist and one not a drawing.
        const bool started = start({QStringLiteral("Whole.odg"), cut,
                                    m_place->filePath(QStringLiteral("gone.odg")), text});
        QDir::setCurrent(current);
        QVERIFY(started);
        // Added as Select Files adds them: the newest at the top.
        QCOMPARE(m_view->listedFiles(), (QStringList{cut, whole}));
        QVERIFY(m_shell->messages.isEmpty());
    }
};

// QTEST_MAIN supplies main and the QApplication; the moc include is needed because the Q_OBJECT
// class is declared in this file.
QTEST_MAIN(RunResultsTest)
#include "run_results_test.moc"
