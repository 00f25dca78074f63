/*
 * Runs the repair program's main window body as two pages: a selection page (file list, Select
 * Files, Remove Files, Next) and a progress page (results list over the log, progress bar, result
 * buttons, Stop, then Back and Exit). OnNext takes a snapshot of the listed paths and the chosen
 * destination and starts a RepairWorker on its own QThread. The worker's signals reach this view
 * queued on the interface thread and update the log, information panel, progress and results. The
 * two end-of-run handlers open the gate again with dialogClosed once their message is closed. The
 * painted background is shared by the screen and printing, and layoutControls places every child
 * by fixed pixel rules.
 */
#include "ui/tarvel_view.h"

#include "batch/batch_texts.h"
#include "batch/repair_summary.h"
#include "ui/pictures.h"
#include "ui/repair_details_dialog.h"
#include "ui/rich_edit_ctrl_gs.h"
#include "ui/shell_services.h"
#include "ui/ui_texts.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTextFrame>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// With the header's stretch turned off in the constructor, the list's only column keeps this
// width, so a long path is not cut at the list's edge and the list scrolls sideways instead.
constexpr int FileColumnWidth = 1000;

// The painted background, in pixels.
constexpr int BandHeight = 71;      // banner, logo, strip and bottom band
// Example: when the logo's left edge works out at 500, the fill strip is stretched over columns
// 183 to 500, 317 pixels wide; when that edge is 183 or less, the logo is drawn at 183 and no
// strip is drawn.
constexpr int StripStart = 183;     // the fill strip covers the banner's last 11 columns
constexpr int MiddleBottomGap = 50; // the middle area ends this far above the bottom
// With a 600-pixel-high view, the yellowish middle area covers rows 71 to 549 and the bottom
// band's picture starts at row 540.
constexpr int BottomBandRise = 60;  // the bottom band starts this far above the bottom
// The sign's top edge is at the same height as the information panel's, for example row 550 in a
// 600-pixel view.
constexpr int SignLeft = 20;        // the question-mark sign, MiddleBottomGap above the bottom
const QColor MiddleColour{255, 255, 240};
const QColor InfoColour{255, 218, 11};

// The layout rule, in pixels from the client area's edges.
constexpr int Margin = 20;
// Worked layout for an 800 by 600 view: the file list is 760 by 400 at (20, 130), and the
// results-and-log splitter is 760 by 380 at the same place.
constexpr int ListTop = 130;
constexpr int ListHeightLoss = 200; // the list is the client height less this
constexpr int LogHeightLoss = 220;  // the log is 20 pixels shorter than the list
constexpr int FileButtonsTop = 95;
constexpr int FileButtonWidth = 100;
constexpr int InfoLeft = 75;
constexpr int InfoWidthLoss = 285; // leaves a gap before Exit
// In the 800 by 600 example the panel is at (75, 550), 515 wide and 45 high, so it ends 10 pixels
// before Exit, which starts at x 600.
constexpr int InfoHeight = 45;
constexpr int InfoTextIndent = 4;
constexpr int RunButtonWidth = 80;
constexpr int RunButtonHeight = 30;
// Next, Stop and Back get the same rectangle, for example (700, 560) at 80 by 30 in an 800 by 600
// view. Only one of them is shown at a time.
constexpr int RunButtonRight = 100; // Next, Stop and Back share this place
constexpr int ExitButtonRight = 200;
constexpr int RunButtonRise = 40;
// The progress bar sits in the 20 pixels the log leaves free above the bottom band.
constexpr int ProgressRise = 87;
// In the 800 by 600 example the bar runs from row 513 to 529, between the splitter's end at 510
// and the bottom band at 540.
constexpr int ProgressHeight = 16;
// The file buttons (and on the progress page the result buttons) are at least this wide, and
// this far apart; a caption that needs more gets more.
constexpr int ButtonGap = 20;
// The results list takes this share of the place above the log when the run starts.
constexpr int ResultsShare = 1;
// With shares 1 and 2, the results list starts with a third of the splitter's height and the log
// with two thirds. The user can move the divider, but neither part can be collapsed.
constexpr int LogShare = 2;
constexpr int ResultsFileColumnWidth = 380;
constexpr int ResultsGradeColumnWidth = 150;
// Each results row stores its file's index in the run so a selection maps back to m_results and
// m_runPaths, whatever order the results arrived in.
constexpr int ResultIndexRole = Qt::UserRole;

// Next, Select Files and Remove Files have a thin border that lights up under the mouse; the
// other buttons keep the look's raised one.
const QString SemiFlatStyle =
    QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 3px; background: "
                   "palette(button); padding: 2px 0px; }"
                   "QPushButton:hover { border-color: palette(dark); background: palette(light); }"
                   "QPushButton:pressed { background: palette(midlight); }");

// Grid lines between the rows and at the column's end, as in a report-style list.
class GridLineDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The item is drawn normally first and the lines go on top of it. save and restore keep the
    // pen change from reaching the next item drawn with the same painter.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

// Both slash kinds count, so a share written either way is recognised, and a chosen folder ending
// in either one gets no extra separator.
bool isSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// The whole path is upper-cased before the search, and the mark may match anywhere in the path, a
// folder's name included.
bool looksLikeDrawing(const QString& path)
{
    return path.toUpper().contains(uitext::DrawFileMark);
}

// The local drawings among dropped addresses.
QStringList droppedDrawings(const QMimeData* mime)
{
    // A missing or address-free drag yields an empty list, which makes both drag handlers refuse
    // it.
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls()) {
        // An address that is not a local file gives an empty path here and is skipped. A folder
        // fails the isFile test.
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && looksLikeDrawing(path) && QFileInfo(path).isFile())
            paths.append(path);
    }
    return paths;
}

// Turns a path into the local 8-bit file-name encoding the engine works with. QFile::decodeName is
// used elsewhere in this file to turn the engine's paths back.
std::string toEngine(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

// Builds every control once. The pages are later switched only by showing and hiding them, and
// ShowSelectionPage at the end sets the first page's state.
CTarvelForOpenOfficeView::CTarvelForOpenOfficeView(ShellServices& shell, QWidget* parent)
    : QWidget(parent), m_shell(shell)
{
    setObjectName(QStringLiteral("TarvelView"));
    // Every pixel comes from the painting or a child: nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);

    // The yellow information panel over the bottom band. It is read-only, never takes focus and
    // never scrolls sideways, so its text can be set and emboldened only by this view.
    m_richInfo = new CRichEditCtrlGS(this);
    m_richInfo->setObjectName(QStringLiteral("richInfo"));
    m_richInfo->setProperty("controlId", IdRichInfo);
    m_richInfo->setReadOnly(true);
    m_richInfo->setFrameShape(QFrame::NoFrame);
    m_richInfo->setFocusPolicy(Qt::NoFocus);
    m_richInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The instruction's three lines (the first one empty) just fit the panel's 45 pixels.
    m_richInfo->document()->setDocumentMargin(0);
    QPalette infoPalette = m_richInfo->palette();
    // The yellow stays in every look, so the text stays dark.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        infoPalette.setColor(group, QPalette::Base, InfoColour);
        infoPalette.setColor(group, QPalette::Text, Qt::black);
    }
    m_richInfo->setPalette(infoPalette);

    // The results list and the log share a vertical splitter that is shown only on the progress
    // page. The results list is added first, so it sits above the log.
    m_runSplitter = new QSplitter(Qt::Vertical, this);
    m_runSplitter->setObjectName(QStringLiteral("runSplitter"));
    m_runSplitter->setChildrenCollapsible(false);
    m_listResults = new QTreeWidget(m_runSplitter);
    m_listResults->setObjectName(QStringLiteral("listResults"));
    m_listResults->setRootIsDecorated(false);
    m_listResults->setUniformRowHeights(true);
    m_listResults->setAllColumnsShowFocus(true);
    m_listResults->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listResults->setItemDelegate(new GridLineDelegate(m_listResults));
    m_listResults->setIconSize(QSize(16, 16));
    m_listResults->setTextElideMode(Qt::ElideMiddle); // the file's name stays in view
    m_listResults->setHeaderLabels({QString(uitext::FileNameColumn),
                                    QString(uitext::ResultsColumnResult),
                                    QString(uitext::ResultsColumnSummary)});
    m_listResults->header()->resizeSection(0, ResultsFileColumnWidth);
    m_listResults->header()->resizeSection(1, ResultsGradeColumnWidth);
    m_listResults->header()->setSectionsMovable(false);
    // A change of selection enables or disables the result buttons. Activating a row (a double
    // click or Enter) opens its details, as the Details button does.
    connect(m_listResults, &QTreeWidget::itemSelectionChanged, this,
            &CTarvelForOpenOfficeView::updateResultButtons);
    connect(m_listResults, &QTreeWidget::itemActivated, this,
            &CTarvelForOpenOfficeView::OnShowDetails);

    m_editLog = new QPlainTextEdit(m_runSplitter);
    m_editLog->setObjectName(QStringLiteral("editLog"));
    m_editLog->setProperty("controlId", IdEditLog);
    m_editLog->setReadOnly(true);
    m_editLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_editLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_runSplitter->setStretchFactor(0, ResultsShare);
    m_runSplitter->setStretchFactor(1, LogShare);
    m_runSplitter->hide();

    // The selection page's file list. Extended selection lets Remove Files and the Delete key
    // remove several files at once.
    m_listFiles = new QTreeWidget(this);
    m_listFiles->setObjectName(QStringLiteral("listFiles"));
    m_listFiles->setProperty("controlId", IdListFiles);
    m_listFiles->setRootIsDecorated(false);
    m_listFiles->setUniformRowHeights(true);
    m_listFiles->setAllColumnsShowFocus(true);
    m_listFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listFiles->setItemDelegate(new GridLineDelegate(m_listFiles));
    m_listFiles->setIconSize(QSize(16, 16));
    m_listFiles->setHeaderLabels({QString(uitext::FileNameColumn)});
    m_listFiles->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    m_listFiles->header()->setStretchLastSection(false);
    m_listFiles->header()->setSectionsMovable(false);
    m_listFiles->header()->resizeSection(0, FileColumnWidth);

    // Every button is made the same way. The id is stored in the "controlId" property, and the
    // result buttons get 0. A picture is optional, and semiFlat picks the thin-border style.
    const auto makeButton = [this](QLatin1String text, int id, const char* name,
                                   std::optional<pictures::Button> picture, bool semiFlat) {
        auto* button = new QPushButton(QString(text), this);
        button->setObjectName(QLatin1String(name));
        button->setProperty("controlId", id);
        if (picture) {
            button->setIcon(QIcon(pictures::buttonPicture(*picture)));
            button->setIconSize(QSize(pictures::ButtonPictureSize, pictures::ButtonPictureSize));
        }
        if (semiFlat)
            button->setStyleSheet(SemiFlatStyle);
        return button;
    };
    m_btnNext = makeButton(uitext::ButtonNext, IdNext, "btnNext", pictures::Button::Next, true);
    m_btnBack = makeButton(uitext::ButtonBack, IdBack, "btnBack", pictures::Button::Back, false);
    m_btnStop = makeButton(uitext::ButtonStop, IdStop, "btnStop", std::nullopt, false);
    m_btnExit = makeButton(uitext::ButtonExit, IdExit, "btnExit", pictures::Button::Exit, false);
    m_btnSelectFiles = makeButton(uitext::ButtonSelectFiles, IdSelectFiles, "btnSelectFiles",
                                  pictures::Button::SelectFiles, true);
    m_btnRemoveFiles = makeButton(uitext::ButtonRemoveFiles, IdRemoveFiles, "btnRemoveFiles",
                                  pictures::Button::RemoveFiles, true);
    m_btnDetails = makeButton(uitext::ButtonDetails, 0, "btnDetails", std::nullopt, true);
    m_btnOpenDrawing =
        makeButton(uitext::ButtonOpenDrawing, 0, "btnOpenDrawing", std::nullopt, true);
    m_btnShowInFolder =
        makeButton(uitext::ButtonShowInFolder, 0, "btnShowInFolder", std::nullopt, true);
    m_runSummary = new QLabel(this);
    m_runSummary->setObjectName(QStringLiteral("runSummary"));
    // These three buttons belong only to the progress page's end or running states.
    m_btnBack->hide();
    m_btnStop->hide();
    m_btnExit->hide();
    setResultControlsVisible(false);
    connect(m_btnDetails, &QPushButton::clicked, this, &CTarvelForOpenOfficeView::OnShowDetails);
    connect(m_btnOpenDrawing, &QPushButton::clicked, this,
            &CTarvelForOpenOfficeView::OnOpenDrawing);
    connect(m_btnShowInFolder, &QPushButton::clicked, this,
            &CTarvelForOpenOfficeView::OnShowInFolder);
    // Delete on the list removes the selected files, as Remove Files does.
    auto* removeKey = new QShortcut(QKeySequence::Delete, m_listFiles);
    removeKey->setContext(Qt::WidgetShortcut);
    connect(removeKey, &QShortcut::activated, this, &CTarvelForOpenOfficeView::OnRemoveFiles);
    connect(m_btnNext, &QPushButton::clicked, this, &CTarvelForOpenOfficeView::OnNext);
    // Back returns straight to the selection page with the file list as it was, so the same files
    // can be run again.
    connect(m_btnBack, &QPushButton::clicked, this, &CTarvelForOpenOfficeView::ShowSelectionPage);
    connect(m_btnStop, &QPushButton::clicked, this, &CTarvelForOpenOfficeView::OnStop);
    connect(m_btnExit, &QPushButton::clicked, this, &CTarvelForOpenOfficeView::OnExitButton);
    connect(m_btnSelectFiles, &QPushButton::clicked, this,
            &CTarvelForOpenOfficeView::OnSelectFiles);
    connect(m_btnRemoveFiles, &QPushButton::clicked, this,
            &CTarvelForOpenOfficeView::OnRemoveFiles);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setFormat(QString(uitext::ProgressFormat));
    // A placeholder range that shows an empty bar. OnNext sets the real range from the number of
    // files.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->hide();

    // The log and the panel follow the file list's font, so the same text metrics hold throughout.
    m_editLog->setFont(m_listFiles->font());
    m_richInfo->setFont(m_listFiles->font());

    ShowSelectionPage();
}

// Order matters here. The stop flag and abandon come first, so no worker stays blocked in a wait
// while this thread blocks in wait() below.
CTarvelForOpenOfficeView::~CTarvelForOpenOfficeView()
{
    // Closing is refused while a run lasts, so this is the program ending some other way. The
    // worker finishes its current file; nothing it waits for needs this thread. An earlier
    // run's thread may still be winding down too: a thread must not be destroyed running.
    m_bStopRequested.store(true);
    // Once abandoned, every wait of the gate returns at once. Otherwise a worker waiting for its
    // end message to be closed would never be released.
    m_gate.abandon();
    // OnNext parents each run's QThread to this view, so the direct QThread children are exactly
    // the threads not yet deleted. wait() returns at once for a thread that has already ended.
    for (QThread* thread : findChildren<QThread*>(Qt::FindDirectChildrenOnly))
        thread->wait();
}

// Busy means the shared thread pointer is set. OnNext sets it before the thread starts, and the
// worker clears it as its last step, so this turns false only after the batch has fully let go.
bool CTarvelForOpenOfficeView::OnQueryBusy() const
{
    return g_pRepairThread.load() != nullptr;
}

// isHidden rather than isVisible, so the answer reflects the page even while the window itself is
// not yet shown.
bool CTarvelForOpenOfficeView::IsFileListShown() const
{
    return !m_listFiles->isHidden();
}

// The paths from top to bottom of the list as displayed, which puts the most recently added files
// first.
QStringList CTarvelForOpenOfficeView::listedFiles() const
{
    QStringList paths;
    for (int i = 0; i < m_listFiles->topLevelItemCount(); ++i)
        paths.append(m_listFiles->topLevelItem(i)->text(0));
    return paths;
}

// The file list is kept as it was. The bold ranges are applied after the text because setInfoText
// replaces the whole document and its formatting.
void CTarvelForOpenOfficeView::ShowSelectionPage()
{
    m_btnStop->hide();
    m_btnNext->show();
    m_btnBack->hide();
    m_btnExit->hide();
    m_listFiles->show();
    m_btnSelectFiles->show();
    m_btnRemoveFiles->show();
    m_runSplitter->hide();
    m_progress->hide();
    setResultControlsVisible(false);
    setInfoText(QString(uitext::Instruction));
    toggleInfoBold(uitext::SelectFilesBoldFirst, uitext::SelectFilesBoldLast);
    toggleInfoBold(uitext::NextBoldFirst, uitext::NextBoldLast);
    emit commandStateChanged();
}

// The results controls are laid out again here because they become visible only now. The running
// text replaces the instruction and its bold parts.
void CTarvelForOpenOfficeView::ShowProgressPage()
{
    m_btnStop->show();
    m_btnNext->hide();
    m_btnBack->hide();
    m_btnExit->hide();
    m_listFiles->hide();
    m_btnSelectFiles->hide();
    m_btnRemoveFiles->hide();
    m_runSplitter->show();
    m_progress->show();
    setResultControlsVisible(true);
    updateResultButtons();
    layoutControls();
    // The string_view is converted with its explicit length, so it need not end with a terminator.
    setInfoText(QString::fromUtf8(batchtext::InfoRunning.data(),
                                  static_cast<qsizetype>(batchtext::InfoRunning.size())));
    emit commandStateChanged();
}

// Sets m_runEnded, which, together with the thread being gone, enables saving the report and the
// log.
void CTarvelForOpenOfficeView::showEndButtons()
{
    m_btnStop->hide();
    m_btnNext->hide();
    m_btnBack->show();
    m_btnExit->show();
    m_runEnded = true;
    emit commandStateChanged();
}

// setPlainText drops any bold. Callers that want bold parts must call toggleInfoBold after this.
void CTarvelForOpenOfficeView::setInfoText(const QString& text)
{
    m_richInfo->setPlainText(text);
    // A little room left and right only: the height is needed for the lines.
    QTextFrame* root = m_richInfo->document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    format.setLeftMargin(InfoTextIndent);
    format.setRightMargin(InfoTextIndent);
    root->setFrameFormat(format);
}

// first and last are character positions in the panel's document, and last is included. For
// example, first 3 and last 7 select the five characters 3 to 7, hence last + 1.
void CTarvelForOpenOfficeView::toggleInfoBold(int first, int last)
{
    QTextCursor cursor = m_richInfo->textCursor();
    cursor.setPosition(first);
    cursor.setPosition(last + 1, QTextCursor::KeepAnchor);
    m_richInfo->setTextCursor(cursor);
    m_richInfo->ToggleSelectionBold();
    // The panel shows no selection, as the control did without the focus.
    cursor.clearSelection();
    cursor.setPosition(0);
    m_richInfo->setTextCursor(cursor);
}

// Keeps the newest line in view by moving the scroll bar to its end after every line.
void CTarvelForOpenOfficeView::appendLog(const QString& line)
{
    m_editLog->appendPlainText(line);
    QScrollBar* bar = m_editLog->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// The folder of the first chosen file is remembered for next time. addFiles is called even when
// the dialog is cancelled, and then it only rebuilds the list.
void CTarvelForOpenOfficeView::OnSelectFiles()
{
    const QStringList chosen = m_shell.chooseOpenFiles(
        this, QString(uitext::SelectFilesTitle), QString(uitext::DrawFileFilter),
        rememberedFolder(uitext::SettingFilesFolder));
    if (!chosen.isEmpty())
        rememberFolder(uitext::SettingFilesFolder, QFileInfo(chosen.first()).absolutePath());
    addFiles(chosen);
}

// Arguments that are not existing files are dropped without a message. Relative ones are made
// absolute against the current folder.
void CTarvelForOpenOfficeView::AddFilesFromCommandLine(const QStringList& arguments)
{
    QStringList paths;
    for (const QString& argument : arguments) {
        const QFileInfo file(argument);
        if (file.isFile())
            paths.append(file.absoluteFilePath());
    }
    if (!paths.isEmpty())
        addFiles(paths);
}

// Settings are read from the "folders" group under key. A remembered folder that no longer exists
// gives an empty string, so the dialog falls back to its own start.
QString CTarvelForOpenOfficeView::rememberedFolder(QLatin1String key) const
{
    QSettings settings(QString(uitext::SettingsOrganisation), QString(uitext::SettingsApplication));
    const QString folder =
        settings.value(QString(uitext::SettingFolders) + QLatin1Char('/') + QString(key))
            .toString();
    return QFileInfo(folder).isDir() ? folder : QString(); // a folder since removed: none
}

void CTarvelForOpenOfficeView::rememberFolder(QLatin1String key, const QString& folder)
{
    QSettings settings(QString(uitext::SettingsOrganisation), QString(uitext::SettingsApplication));
    settings.setValue(QString(uitext::SettingFolders) + QLatin1Char('/') + QString(key), folder);
}

// Duplicates are checked against the list as it stands plus earlier picks of the same call, and
// each duplicate gets its own message. Files that are not drawings are filtered later, in
// rebuildList.
void CTarvelForOpenOfficeView::addFiles(const QStringList& chosen)
{
    QStringList working = listedFiles();
    for (const QString& path : chosen) {
        // Example: the list shows [B, A] and the user chooses C. The working list is [B, A, C],
        // and after rebuildList the list shows [C, A, B].
        if (working.contains(path)) { // exact: two spellings of one file are two items
            m_shell.showMessage(this, path + QString(uitext::AlreadyListed));
            continue;
        }
        working.append(path);
    }
    rebuildList(working);
}

void CTarvelForOpenOfficeView::rebuildList(const QStringList& paths)
{
    // Each kept path goes to the top, so the list shows the working list reversed: newly chosen
    // files first. This happens on every Select Files, confirmed or cancelled.
    m_listFiles->clear();
    bool networkSeen = false;
    for (const QString& path : paths) {
        if (!looksLikeDrawing(path))
            continue;
        // A single message is shown after the list is rebuilt, however many network files it
        // holds.
        if (isNetworkPath(path))
            networkSeen = true;
        auto* item = new QTreeWidgetItem({path});
        item->setIcon(0, m_fileIcons.icon(m_fileIcons.GetFileIconIndex(path, true)));
        m_listFiles->insertTopLevelItem(0, item);
    }
    if (networkSeen)
        m_shell.showMessage(this, QString(uitext::NetworkWarning));
}

// True for a path starting with two separators, such as //server/share/x, without asking the mount
// table. Any other path is checked through the shell's mount lookup.
bool CTarvelForOpenOfficeView::isNetworkPath(const QString& path)
{
    if (path.size() >= 2 && isSeparator(path.at(0)) && isSeparator(path.at(1)))
        return true; // a share named by its server
    return m_shell.isOnNetworkShare(path);
}

// The count is taken once and the index advances only past kept items. Example with three items
// where the first two are selected: i stays 0 while two deletes happen, then moves through the one
// kept item and two empty places.
void CTarvelForOpenOfficeView::OnRemoveFiles()
{
    const int count = m_listFiles->topLevelItemCount();
    bool removed = false;
    for (int i = 0; i < count;) {
        // Past the shrinking end there is no item, and so no selected one.
        QTreeWidgetItem* item = m_listFiles->topLevelItem(i);
        if (item != nullptr && item->isSelected()) {
            delete item; // the next item moves into this place
            removed = true;
        } else {
            ++i;
        }
    }
    if (!removed)
        m_shell.showMessage(this, QString(uitext::NothingToRemove));
}

// Returns empty when the dialog is cancelled or the folder is on read-only media. A folder is
// remembered only when it is accepted.
QString CTarvelForOpenOfficeView::ChooseDestinationFolder()
{
    const QString folder = m_shell.chooseFolder(this, QString(uitext::SelectFolderTitle),
                                                rememberedFolder(uitext::SettingDestFolder));
    if (folder.isEmpty())
        return {};
    if (m_shell.isOnReadOnlyMedia(folder)) {
        m_shell.showMessage(this, QString(uitext::UnsuitableFolder));
        return {};
    }
    rememberFolder(uitext::SettingDestFolder, folder);
    return folder;
}

// Starts a run. Everything the worker needs is copied first, and the thread pointer is stored
// before the thread starts.
void CTarvelForOpenOfficeView::OnNext()
{
    if (OnQueryBusy())
        return; // one run at a time
    if (m_listFiles->topLevelItemCount() == 0) {
        m_shell.showMessage(this, QString(uitext::SelectFilesFirst));
        return;
    }
    QString folder = ChooseDestinationFolder();
    if (folder.isEmpty())
        return;
    // The worker expects the destination to end with a separator, so "/home/u/out" becomes
    // "/home/u/out/".
    if (!isSeparator(folder.back()))
        folder += QLatin1Char('/');
    m_strDestFolder = folder;

    // The worker's snapshot: it never reads the widgets.
    std::vector<std::string> paths;
    for (const QString& path : listedFiles())
        paths.push_back(toEngine(path));
    // One step per file, so the bar's maximum is the snapshot's length.
    m_progress->setRange(0, static_cast<int>(paths.size()));
    m_progress->setValue(0);
    // The view keeps its own copy of the run's paths. The results list, the details dialog and the
    // report all index into it, while the worker gets the moved vector.
    m_runPaths = paths;
    m_runEnded = false;
    m_results.clear();
    m_counts = GradeCounts();
    m_listResults->clear();
    m_runSummary->setText(RunSummaryText(m_counts));
    QFont summaryFont = m_runSummary->font();
    summaryFont.setBold(false);
    m_runSummary->setFont(summaryFont);
    m_runClock.start();
    ShowProgressPage();

    // Cleared here rather than by the worker, so a Stop confirmed in the run's first moments
    // still counts.
    m_bStopRequested.store(false);
    m_gate.reset();
    // Parenting the thread to the view lets the destructor find it and wait for it before the view
    // goes away.
    auto* thread = new QThread(this);
    auto* worker =
        new RepairWorker(std::move(paths), toEngine(m_strDestFolder), m_bStopRequested, m_gate);
    // The worker is moved before start, so run, started by the thread's started signal, executes
    // on the worker thread.
    worker->moveToThread(thread);
    connectWorker(worker);
    connect(thread, &QThread::started, worker, &RepairWorker::run);
    // When the thread's event loop ends, the worker and the thread object delete themselves. A
    // later run makes a new pair.
    connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The worker has let go of the run: the report and the log can be saved.
    connect(thread, &QThread::finished, this, &CTarvelForOpenOfficeView::commandStateChanged);
    emit repairStarted(worker);
    // In place before the worker can end, so that the worker's clearing of it comes last.
    g_pRepairThread.store(thread);
    thread->start();
}

// Every connection is queued. Each handler runs on the interface thread in the order the worker
// emitted, and stops with the view because the view is the context object.
void CTarvelForOpenOfficeView::connectWorker(RepairWorker* worker)
{
    constexpr auto Queued = Qt::QueuedConnection;
    connect(
        worker, &RepairWorker::logCleared, this, [this] { m_editLog->clear(); }, Queued);
    connect(worker, &RepairWorker::lineAppended, this, &CTarvelForOpenOfficeView::appendLog,
            Queued);
    connect(worker, &RepairWorker::infoTextChanged, this, &CTarvelForOpenOfficeView::setInfoText,
            Queued);
    connect(worker, &RepairWorker::infoBoldToggled, this, &CTarvelForOpenOfficeView::toggleInfoBold,
            Queued);
    connect(
        worker, &RepairWorker::fileFinished, this,
        [this](int done, int count, bool) {
            m_progress->setMaximum(count);
            m_progress->setValue(done);
        },
        Queued);
    connect(worker, &RepairWorker::fileReported, this, &CTarvelForOpenOfficeView::addResult,
            Queued);
    // The worker waits at the gate until dialogClosed. Marking the run as finishing comes first,
    // so Stop is gone before the modal message opens.
    connect(
        worker, &RepairWorker::abortMessageRequested, this,
        [this](const QString& text) {
            runFinishing();
            m_shell.showMessage(this, text);
            m_gate.dialogClosed();
        },
        Queued);
    connect(
        worker, &RepairWorker::completionRequested, this,
        [this](const QString& folder, int saved, int processed) {
            runFinishing();
            showCompletion(folder, saved, processed);
            m_gate.dialogClosed();
        },
        Queued);
    connect(worker, &RepairWorker::endButtonsRequested, this,
            &CTarvelForOpenOfficeView::showEndButtons, Queued);
}

// Results outside the snapshot's range are ignored. m_results grows as needed: an index of 3
// arriving first makes it four long, with default results in the gaps.
void CTarvelForOpenOfficeView::addResult(int index, const FileResult& result)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_runPaths.size())
        return;
    if (m_results.size() <= static_cast<std::size_t>(index))
        m_results.resize(static_cast<std::size_t>(index) + 1);
    m_results[static_cast<std::size_t>(index)] = result;
    const FileGrade grade = GradeOf(result);
    m_counts.add(grade);

    const QString input =
        QFile::decodeName(QByteArray::fromStdString(m_runPaths[static_cast<std::size_t>(index)]));
    auto* item = new QTreeWidgetItem({input, GradeText(grade), PlainSummary(result)});
    item->setIcon(0, GradeIcon(grade));
    item->setData(0, ResultIndexRole, index);
    item->setToolTip(0, input);
    item->setToolTip(2, item->text(2));
    // Rows are appended in arrival order, and the stored index links each row to its entry in
    // m_results.
    m_listResults->addTopLevelItem(item);
    m_listResults->scrollToItem(item);
    m_runSummary->setText(RunSummaryText(m_counts));
    updateResultButtons();
}

// Runs on both end paths, before their message appears. The summary turns bold to mark the end.
void CTarvelForOpenOfficeView::runFinishing()
{
    // Stop has nothing left to stop once the end message is up.
    m_btnStop->hide();
    QFont summaryFont = m_runSummary->font();
    summaryFont.setBold(true);
    m_runSummary->setFont(summaryFont);
    layoutControls();
    // The desktop is asked for attention only when the run lasted at least m_attentionAfterMs and
    // the window is not the active one.
    if (m_runClock.isValid() && m_runClock.elapsed() >= m_attentionAfterMs &&
        !window()->isActiveWindow())
        m_shell.requestAttention(window());
}

void CTarvelForOpenOfficeView::setResultControlsVisible(bool shown)
{
    for (QWidget* control : std::initializer_list<QWidget*>{m_btnDetails, m_btnOpenDrawing,
                                                            m_btnShowInFolder, m_runSummary})
        control->setVisible(shown);
}

// Returns the selected row's run index, or -1 when nothing is selected or the stored index has no
// entry in m_results.
int CTarvelForOpenOfficeView::selectedResult() const
{
    const QList<QTreeWidgetItem*> selected = m_listResults->selectedItems();
    if (selected.isEmpty())
        return -1;
    const int index = selected.first()->data(0, ResultIndexRole).toInt();
    return index >= 0 && static_cast<std::size_t>(index) < m_results.size() ? index : -1;
}

// Details needs any result. Opening the drawing and showing its folder need a saved copy, so they
// stay disabled for a failed file.
void CTarvelForOpenOfficeView::updateResultButtons()
{
    const int index = selectedResult();
    const bool saved = index >= 0 && m_results[static_cast<std::size_t>(index)].saved();
    m_btnDetails->setEnabled(index >= 0);
    m_btnOpenDrawing->setEnabled(saved);
    m_btnShowInFolder->setEnabled(saved);
}

void CTarvelForOpenOfficeView::OnShowDetails()
{
    const int index = selectedResult();
    if (index < 0)
        return;
    const auto at = static_cast<std::size_t>(index);
    RepairDetailsDialog dialog(
        m_shell, QFile::decodeName(QByteArray::fromStdString(m_runPaths[at])), m_results[at], this);
    emit detailsShown(&dialog);
    (void)dialog.exec(); // only closing it matters
}

void CTarvelForOpenOfficeView::OnOpenDrawing()
{
    const int index = selectedResult();
    if (index >= 0 && m_results[static_cast<std::size_t>(index)].saved())
        OpenRepairedDrawing(m_shell, QFile::decodeName(QByteArray::fromStdString(
                                         m_results[static_cast<std::size_t>(index)].outputPath)));
}

void CTarvelForOpenOfficeView::OnShowInFolder()
{
    const int index = selectedResult();
    if (index >= 0 && m_results[static_cast<std::size_t>(index)].saved())
        ShowRepairedDrawingInFolder(m_shell,
                                    QFile::decodeName(QByteArray::fromStdString(
                                        m_results[static_cast<std::size_t>(index)].outputPath)));
}

// Both saves wait for the end buttons and for the worker's thread to be gone. The thread's
// finished signal emits commandStateChanged, so menus check again at that moment.
bool CTarvelForOpenOfficeView::CanSaveReport() const
{
    return m_runEnded && !OnQueryBusy();
}

bool CTarvelForOpenOfficeView::CanSaveLog() const
{
    return m_runEnded && !OnQueryBusy();
}

// The report's default folder is the remembered report folder, or else this run's destination
// folder.
void CTarvelForOpenOfficeView::OnSaveReport()
{
    if (!CanSaveReport())
        return;
    QString folder = rememberedFolder(uitext::SettingReportFolder);
    if (folder.isEmpty())
        folder = QFile::decodeName(QByteArray::fromStdString(toEngine(m_strDestFolder)));
    const QString path = m_shell.chooseSaveFile(
        this, QString(uitext::SaveReportTitle), QString(uitext::ReportFilter),
        QDir(folder).filePath(QString(uitext::ReportFileName)));
    if (path.isEmpty())
        return;
    rememberFolder(uitext::SettingReportFolder, QFileInfo(path).absolutePath());
    // The report is built from the view's copies of the run's paths and results, not read from the
    // screen.
    const nlohmann::json report =
        RunReportJson(QString(uitext::Version).toStdString(), m_runPaths, m_results);
    if (!WriteReport(toEngine(path), report))
        m_shell.showMessage(this, QString(uitext::CannotSave).arg(path));
}

// The log shares the report's remembered folder. QSaveFile writes to a separate file, and commit
// puts it in place only when every write succeeded.
void CTarvelForOpenOfficeView::OnSaveLog()
{
    if (!CanSaveLog())
        return;
    QString folder = rememberedFolder(uitext::SettingReportFolder);
    if (folder.isEmpty())
        folder = m_strDestFolder;
    const QString path =
        m_shell.chooseSaveFile(this, QString(uitext::SaveLogTitle), QString(uitext::LogFilter),
                               QDir(folder).filePath(QString(uitext::LogFileName)));
    if (path.isEmpty())
        return;
    rememberFolder(uitext::SettingReportFolder, QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The text written is the log's text followed by one final newline.
    const QByteArray text = m_editLog->toPlainText().toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        m_shell.showMessage(this, QString(uitext::CannotSave).arg(path));
}

// Example: 4 processed and 3 saved shows the not-all-repaired message with the numbers 1 and 4.
void CTarvelForOpenOfficeView::showCompletion(const QString& folder, int saved, int processed)
{
    // The completion dialog says the run went well; it is shown only when it did.
    if (saved == processed)
        m_shell.showCompletion(this, folder);
    else
        m_shell.showMessage(this,
                            QString(uitext::NotAllRepaired).arg(processed - saved).arg(processed));
}

// The gate is held before the question opens, so the worker pauses at its next safe point while
// the user decides. It is released whatever the answer, and a No simply lets the run go on.
void CTarvelForOpenOfficeView::OnStop()
{
    if (!OnQueryBusy())
        return;
    // The gate belongs to this view, so holding it is safe even if the worker has just ended.
    m_gate.hold();
    if (m_shell.askYesNo(this, QString(uitext::ConfirmStop))) {
        m_btnStop->hide();
        m_bStopRequested.store(true);
    }
    m_gate.release();
}

// The close is posted, so the frame's own close handling runs after this click handler has
// returned.
void CTarvelForOpenOfficeView::OnExitButton()
{
    // Posted: the frame asks its close question once this click is over.
    QWidget* frame = window();
    QMetaObject::invokeMethod(
        frame, [frame] { (void)frame->close(); }, Qt::QueuedConnection);
}

// Prints only the painted background, not the child controls, scaled to the chosen printer's page.
void CTarvelForOpenOfficeView::OnFilePrint()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!m_shell.choosePrinter(this, printer))
        return;
    (void)PrintView(printer); // a printer that cannot start has said so in its own dialog
}

// The view's area is mapped onto the page with its proportions kept. For example, 800 by 600 on a
// 4800 by 6800 page fills 4800 by 3600 at the page's top-left. A view with no size prints as 640
// by 480.
bool CTarvelForOpenOfficeView::PrintView(QPrinter& printer) const
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QSize area = size().isEmpty() ? QSize(640, 480) : size();
    const QRect page = painter.viewport();
    const QSize scaled = area.scaled(page.size(), Qt::KeepAspectRatio);
    painter.setViewport(page.x(), page.y(), scaled.width(), scaled.height());
    painter.setWindow(QRect(QPoint(0, 0), area));
    PaintBackground(painter, area);
    return painter.end();
}

// Paints the banner, the logo with an optional stretched fill strip, the middle area, the bottom
// band and the sign, all placed from the edges of the area given.
void CTarvelForOpenOfficeView::PaintBackground(QPainter& painter, QSize size)
{
    const int w = size.width();
    const int h = size.height();
    painter.drawPixmap(0, 0, pictures::banner());
    const int logoLeft = w - pictures::StripSize.width();
    if (logoLeft > StripStart) {
        painter.drawPixmap(logoLeft, 0, pictures::logo());
        painter.drawPixmap(QRect(StripStart, 0, logoLeft - StripStart, BandHeight),
                           pictures::fillStrip());
    } else {
        painter.drawPixmap(StripStart, 0, pictures::logo());
    }
    painter.fillRect(QRect(0, BandHeight, w, h - MiddleBottomGap - BandHeight), MiddleColour);
    painter.drawPixmap(QRect(0, h - BottomBandRise, w, BandHeight), pictures::bottomBand());
    painter.drawPixmap(SignLeft, h - MiddleBottomGap, pictures::questionSign());
}

void CTarvelForOpenOfficeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    PaintBackground(painter, size());
}

// A change of style or font changes the buttons' size hints, which decide the widths of the button
// rows.
void CTarvelForOpenOfficeView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Another look or font changes what the buttons' captions need.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        layoutControls();
}

void CTarvelForOpenOfficeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

// Places every child from the view's width and height alone, whether or not it is shown, so a page
// switch needs no separate layout step.
void CTarvelForOpenOfficeView::layoutControls()
{
    const int w = width();
    const int h = height();
    // Widths and heights below zero in a very small view are clamped to 0.
    const auto at = [](QWidget* control, int x, int y, int cx, int cy) {
        control->setGeometry(x, y, std::max(cx, 0), std::max(cy, 0));
    };
    at(m_richInfo, InfoLeft, h - MiddleBottomGap, w - InfoWidthLoss, InfoHeight);
    at(m_listFiles, Margin, ListTop, w - 2 * Margin, h - ListHeightLoss);
    at(m_runSplitter, Margin, ListTop, w - 2 * Margin, h - LogHeightLoss);
    at(m_progress, Margin, h - ProgressRise, w - 2 * Margin, ProgressHeight);
    for (QPushButton* button : {m_btnNext, m_btnStop, m_btnBack})
        at(button, w - RunButtonRight, h - RunButtonRise, RunButtonWidth, RunButtonHeight);
    at(m_btnExit, w - ExitButtonRight, h - RunButtonRise, RunButtonWidth, RunButtonHeight);
    // A row of buttons above the list, each as wide as its caption needs and never narrower
    // than the rule's 100 pixels; returns where the row ends.
    const auto buttonRow = [&](std::initializer_list<QPushButton*> buttons) {
        int x = Margin;
        for (QPushButton* button : buttons) {
            const int width = std::max(FileButtonWidth, button->sizeHint().width());
            at(button, x, FileButtonsTop, width, RunButtonHeight);
            x += width + ButtonGap;
        }
        return x;
    };
    (void)buttonRow({m_btnSelectFiles, m_btnRemoveFiles});
    // The file buttons and the result buttons share one row position. Only one of the two sets is
    // shown on each page.
    const int summaryLeft = buttonRow({m_btnDetails, m_btnOpenDrawing, m_btnShowInFolder});
    // The summary label takes what is left of the row, up to the right margin.
    at(m_runSummary, summaryLeft, FileButtonsTop, w - Margin - summaryLeft, RunButtonHeight);
}

// A drag is accepted only on the selection page and only when it carries at least one existing
// local drawing.
void CTarvelForOpenOfficeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (IsFileListShown() && !droppedDrawings(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CTarvelForOpenOfficeView::dropEvent(QDropEvent* event)
{
    // The drawings are worked out again here because nothing from the drag's enter step is kept.
    const QStringList paths = droppedDrawings(event->mimeData());
    if (!IsFileListShown() || paths.isEmpty())
        return;
    event->acceptProposedAction();
    addFiles(paths);
}
