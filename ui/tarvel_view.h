// CTarvelForOpenOfficeView: the wizard that fills the main frame, drawn on a painted background.
// The selection page lists the drawings to repair; Next asks for a destination folder and starts
// the repair worker on its own thread, and the progress page shows its log until the run ends
// with Back and Exit. The worker reaches the widgets only through queued signals. Above the log
// a results list marks each file as it is done (saved whole, with losses, not saved); its
// details, the repaired drawing and the run's report are a click away.
#pragma once

#include "ui/file_results.h"
#include "ui/file_type_icons.h"
#include "ui/repair_worker.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <string>
#include <vector>

class CRichEditCtrlGS;
class QLabel;
class QPlainTextEdit;
class QPrinter;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class RepairDetailsDialog;
class ShellServices;

class CTarvelForOpenOfficeView : public QWidget
{
    Q_OBJECT

public:
    // Control ids, kept as each control's "controlId" property. The log and the list share one.
    static constexpr int IdRichInfo = 300;
    static constexpr int IdEditLog = 100;
    static constexpr int IdListFiles = 100;
    static constexpr int IdNext = 59394;
    static constexpr int IdSelectFiles = 59395;
    static constexpr int IdRemoveFiles = 59396;
    static constexpr int IdBack = 59397;
    static constexpr int IdStop = 59398;
    static constexpr int IdExit = 59399;

    explicit CTarvelForOpenOfficeView(ShellServices& shell, QWidget* parent = nullptr);
    // A run still going (the program is ending some other way than a close) is asked to stop
    // after its current file and waited for.
    ~CTarvelForOpenOfficeView() override;

    // The busy query: true while a repair run is in progress.
    [[nodiscard]] bool OnQueryBusy() const;
    // The File commands (Select Files, Remove Files, Repair) are available exactly while the
    // file list is shown, that is on the selection page.
    [[nodiscard]] bool IsFileListShown() const;

    // The painted background for a client area of size: banner, logo and strip at the top, the
    // middle area, the bottom band and the question-mark sign. Printing paints the same.
    static void PaintBackground(QPainter& painter, QSize size);
    // Prints the painted background, scaled to the page; false when the printer cannot start.
    [[nodiscard]] bool PrintView(QPrinter& printer) const;

    // The paths of the file list from the top down.
    [[nodiscard]] QStringList listedFiles() const;

    // Files named on the program's command line: each one that exists is added as Select Files
    // adds a chosen file.
    void AddFilesFromCommandLine(const QStringList& arguments);

    // What became of each file of the last run, in list order (shorter than the list when the
    // run was stopped), and the counts by grade.
    [[nodiscard]] const std::vector<FileResult>& runResults() const { return m_results; }
    [[nodiscard]] const GradeCounts& runCounts() const { return m_counts; }
    // A report or a log to save: a run has ended and no other runs.
    [[nodiscard]] bool CanSaveReport() const;
    [[nodiscard]] bool CanSaveLog() const;
    // A run lasting at least this long asks for the user's attention at its end when the window
    // is not the active one.
    void setAttentionAfter(qint64 ms) { m_attentionAfterMs = ms; }

    CRichEditCtrlGS* m_richInfo = nullptr;
    QPlainTextEdit* m_editLog = nullptr;
    QTreeWidget* m_listFiles = nullptr;
    QPushButton* m_btnNext = nullptr;
    QPushButton* m_btnBack = nullptr;
    QPushButton* m_btnStop = nullptr;
    QPushButton* m_btnExit = nullptr;
    QPushButton* m_btnSelectFiles = nullptr;
    QPushButton* m_btnRemoveFiles = nullptr;
    QProgressBar* m_progress = nullptr; // files done of the run, on the progress page
    // The progress page's results: one row per file done, above the log in a splitter, with
    // buttons for the selected row and the run's counts by grade beside them.
    QSplitter* m_runSplitter = nullptr;
    QTreeWidget* m_listResults = nullptr;
    QPushButton* m_btnDetails = nullptr;
    QPushButton* m_btnOpenDrawing = nullptr;
    QPushButton* m_btnShowInFolder = nullptr;
    QLabel* m_runSummary = nullptr;

    // The destination of the current or last run, ending with a separator once set.
    QString m_strDestFolder;
    // Set by a confirmed Stop, cleared when a run starts; the worker reads it between files.
    std::atomic<bool> m_bStopRequested{false};

public slots:
    void OnSelectFiles();
    void OnRemoveFiles();
    void OnNext();
    void OnStop();
    void OnExitButton();
    void OnFilePrint();
    void ShowSelectionPage();
    void ShowProgressPage();
    // File > Save Report...: the JSON report of the last run, as the command line writes it.
    void OnSaveReport();
    // File > Save Log...: the repair log as text.
    void OnSaveLog();
    // The details of the selected result (Details..., a double click, Enter); null when no row
    // is selected. The dialog is modal and gone when this returns, unless a test keeps it open
    // through detailsShown.
    void OnShowDetails();
    void OnOpenDrawing();
    void OnShowInFolder();

public:
    // The folder browser: the chosen folder, or an empty string when none was chosen or the
    // folder is on read-only media (said in a message).
    QString ChooseDestinationFolder();

signals:
    // The page changed, and with it which commands are available.
    void commandStateChanged();
    // A run's worker is made and about to start on its thread; it is connected to the view.
    void repairStarted(RepairWorker* worker);
    // The details dialog is about to be shown modally.
    void detailsShown(RepairDetailsDialog* dialog);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void layoutControls();
    // Adds chosen paths as Select Files does, then rebuilds the list.
    void addFiles(const QStringList& chosen);
    void rebuildList(const QStringList& paths);
    [[nodiscard]] bool isNetworkPath(const QString& path);
    void appendLog(const QString& line);
    void setInfoText(const QString& text);
    void toggleInfoBold(int first, int last);
    void showEndButtons();
    void connectWorker(RepairWorker* worker);
    void showCompletion(const QString& folder, int saved, int processed);
    void addResult(int index, const FileResult& result);
    // The end of the run is near: Stop goes, the counts are final, and a long run in the
    // background asks for attention, before the end message opens.
    void runFinishing();
    void updateResultButtons();
    // The result buttons and the run's counts, shown with the progress page.
    void setResultControlsVisible(bool shown);
    // The selected result's index into m_results, or -1.
    [[nodiscard]] int selectedResult() const;
    [[nodiscard]] QString rememberedFolder(QLatin1String key) const;
    void rememberFolder(QLatin1String key, const QString& folder);

    ShellServices& m_shell;
    CUseShGetFileInfo m_fileIcons;
    RepairGate m_gate;

    std::vector<std::string> m_runPaths; // the last run's inputs, as the engine got them
    std::vector<FileResult> m_results;
    bool m_runEnded = false; // the last run has shown its end buttons
    GradeCounts m_counts;
    QElapsedTimer m_runClock;
    qint64 m_attentionAfterMs = 10000;
};
