/*
 * Builds the main window: one QAction per entry of a command table, the menus, a standard toolbar
 * plus numbered user toolbars, and a status bar, with each action routed to a view slot or a frame
 * handler. Toolbar names and buttons, the dock layout and the status bar's visibility are written
 * to QSettings under the Workspace group after every change and read back once, at the end of
 * construction; the chosen look is stored on its own. While the customize dialog exists every
 * toolbar is in customizing mode, and the dialog's destruction ends that mode and saves. Closing
 * is refused while the view is busy and otherwise needs the user's confirmation.
 */
#include "ui/main_frame.h"

#include "ui/app_looks.h"
#include "ui/commands.h"
#include "ui/custom_toolbar.h"
#include "ui/customize_dialog.h"
#include "ui/lock_key_indicators.h"
#include "ui/pictures.h"
#include "ui/product_page.h"
#include "ui/shell_services.h"
#include "ui/tarvel_app.h"
#include "ui/tarvel_view.h"
#include "ui/ui_texts.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <optional>

// Native path of the working directory when the frame was built, always ending in a separator;
// OnHelpFinder looks for help here first.
QString g_strAppDirectory;
// Empty until OnHelpFinder first fills it.
QString g_strInstalledHelpDirectory;

namespace {

// One command: its menu label, its text on a toolbar button, its status-bar prompt and tooltip.
struct CommandText
{
    int id;
    QLatin1String label;
    const char* buttonText;
    QLatin1String prompt;
    // An empty tip makes createActions use the button text as the tooltip; an empty prompt leaves
    // the status tip empty.
    QLatin1String tip;
    // No icon is set when this is empty.
    std::optional<pictures::Command> image;
};

// Empty text, standing for "no prompt" or "no tip" in the table below.
const QLatin1String None{""};

// createActions makes one action per entry. The loops over cmd::LookFirst to cmd::LookLast call
// methods on commandAction(id) for each id in that range, so each of those ids is expected to have
// an entry here.
const CommandText Commands[] = {
    {cmd::FileSelect, uitext::LabelSelectFiles, "Select Files", uitext::PromptSelectFiles,
     uitext::TipSelectFiles, pictures::Command::SelectFiles},
    {cmd::FileRemove, uitext::LabelRemoveFiles, "Remove Files", uitext::PromptRemoveFiles,
     uitext::TipRemoveFiles, pictures::Command::RemoveFiles},
    {cmd::FileRepair, uitext::LabelRepair, "Repair", uitext::PromptRepair, uitext::TipRepair,
     pictures::Command::Repair},
    {cmd::FileSaveReport, uitext::LabelSaveReport, "Save Report", uitext::PromptSaveReport, None,
     std::nullopt},
    {cmd::FileSaveLog, uitext::LabelSaveLog, "Save Log", uitext::PromptSaveLog, None, std::nullopt},
    {cmd::AppExit, uitext::LabelExit, "Exit", uitext::PromptExit, uitext::TipExit,
     pictures::Command::Exit},
    {cmd::ViewStatusBar, uitext::LabelStatusBar, "Status Bar", uitext::PromptStatusBar,
     uitext::TipStatusBar, std::nullopt},
    {cmd::ViewCustomize, uitext::Customize, "Customize...", None, uitext::Customize,
     pictures::Command::Customize},
    {cmd::HelpSoftware, uitext::LabelSoftwareHelp, "Software Help", uitext::PromptSoftwareHelp,
     None, pictures::Command::Help},
    {cmd::HelpHomepage, uitext::LabelHomepage, "Visit Software Homepage", None, None,
     pictures::Command::Homepage},
    {cmd::AppAbout, uitext::LabelAbout, "About", uitext::PromptAbout, uitext::TipAbout,
     pictures::Command::About},
    {cmd::LookWindows2000, uitext::LabelWindows2000, "Windows 2000", None, None, std::nullopt},
    {cmd::LookOfficeXp, uitext::LabelOfficeXp, "Office XP", None, None, std::nullopt},
    {cmd::LookWindowsXp, uitext::LabelWindowsXp, "Windows XP", None, None, std::nullopt},
    {cmd::LookOffice2003, uitext::LabelOffice2003, "Office 2003", None, None, std::nullopt},
    {cmd::LookVs2005, uitext::LabelVs2005, "Visual Studio.NET 2005", None, None, std::nullopt},
    {cmd::LookBlue, uitext::LabelBlue, "Blue Style", None, None, std::nullopt},
    {cmd::LookBlack, uitext::LabelBlack, "Black Style", None, None, std::nullopt},
    {cmd::LookSilver, uitext::LabelSilver, "Silver Style", None, None, std::nullopt},
    {cmd::LookAqua, uitext::LabelAqua, "Aqua Style", None, None, std::nullopt},
};

// The keys of the File commands are the ones their menu labels name.
const QHash<int, QKeySequence> CommandKeys{
    {cmd::FileSelect, QKeySequence(Qt::CTRL | Qt::Key_O)},
    {cmd::FileRemove, QKeySequence(Qt::CTRL | Qt::Key_D)},
    {cmd::FileRepair, QKeySequence(Qt::CTRL | Qt::Key_R)},
};

// The standard toolbar's buttons when it is created and when resetToolbar is called for it.
const QList<int> StandardButtons{cmd::FileSelect, cmd::FileRemove, cmd::FileRepair, cmd::Separator,
                                 cmd::AppAbout};

// Settings of the bars, in the settings' workspace group.
const QString WorkspaceGroup = QStringLiteral("Workspace");
// Comma-separated ids of the user toolbars, so loadBarState knows which Toolbar-<id> groups to
// read.
const QString KeyUserToolbars = QStringLiteral("UserToolbars");
const QString KeyLayout = QStringLiteral("Layout");
const QString KeyStatusBar = QStringLiteral("StatusBar");
const QString KeyName = QStringLiteral("Name");
const QString KeyButtons = QStringLiteral("Buttons");
// Passed to both saveState and restoreState; a layout stored under another version is refused by
// restoreState and the default layout stays.
constexpr int LayoutVersion = 1;

// The share of the screen a restored window takes.
constexpr int RestoredShareNumerator = 3;
// A restored window gets three quarters of the available area in each direction: 1920 by 1040
// gives 1440 by 780.
constexpr int RestoredShareDenominator = 4;

// Subgroup holding one toolbar's Name and Buttons, e.g. "Toolbar-7".
QString toolbarGroup(int id)
{
    return QStringLiteral("Toolbar-%1").arg(id);
}

// Command ids joined by commas; decodeButtons reads the result back.
QString encodeButtons(const QList<int>& commands)
{
    QStringList parts;
    for (const int command : commands)
        parts.append(QString::number(command));
    return parts.join(QLatin1Char(','));
}

// Stored buttons are checked one by one: what is not a number is skipped.
QList<int> decodeButtons(const QString& text)
{
    // " 5, x,,7" gives {5, 7}: empty parts and non-numbers are dropped, so an absent or empty
    // value gives no buttons.
    QList<int> commands;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int command = part.trimmed().toInt(&ok);
        if (ok)
            commands.append(command);
    }
    return commands;
}

// A fresh settings object on each call, found by organisation and application name, so every
// reader and writer in this file sees the same store.
QSettings userSettings()
{
    return QSettings(QString(uitext::SettingsOrganisation), QString(uitext::SettingsApplication));
}

} // namespace

CMainFrame::CMainFrame(CTarvelForOpenOfficeApp& app, ShellServices& shell, QWidget* parent)
    : QMainWindow(parent), m_app(app), m_shell(shell), m_officeScheme(cmd::LookDefault)
{
    {
        // The look is read before anything is built, so the first look applied below is the stored
        // one.
        QSettings settings = userSettings();
        bool ok = false;
        const int stored =
            settings.value(QString(uitext::SettingApplicationLook), cmd::LookDefault).toInt(&ok);
        m_app.m_nAppLook = ok ? stored : cmd::LookDefault; // not a number: as if none stored
    }

    setWindowTitle(QString(uitext::Caption));
    setWindowIcon(pictures::appIcon());
    setObjectName(QStringLiteral("MainFrame"));

    // The view exists before createActions, which connects actions to its slots.
    m_view = new CTarvelForOpenOfficeView(m_shell, this);
    setCentralWidget(m_view);

    // Actions come before the menus and toolbars, which only look them up by id.
    createActions();
    // Needs the look actions to tick the current look; it also writes the look back to the
    // settings.
    OnApplicationLook(m_app.m_nAppLook);
    createMenus();
    // The standard toolbar must exist before loadBarState, which sets its stored buttons through
    // toolbar() without a null check.
    addCustomToolBar(cmd::StandardToolbar, QString(uitext::ToolbarStandard), StandardButtons);
    createStatusBar();
    setDockOptions(dockOptions() | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);
    // Last, because restoreState can only place bars that already exist and the status bar has to
    // be there to be shown or hidden.
    loadBarState();

    // Keeps the File commands' enabled state in step with the view's page.
    connect(m_view, &CTarvelForOpenOfficeView::commandStateChanged, this,
            &CMainFrame::updateCommandUI);
    updateCommandUI();

    // The working directory, not the program's folder, which OnHelpFinder works out separately.
    QString directory = QDir::toNativeSeparators(QDir::currentPath());
    if (!directory.endsWith(QDir::separator()))
        directory += QDir::separator();
    g_strAppDirectory = directory;
}

CMainFrame::~CMainFrame()
{
    // The dialog is a child; it goes first, while the frame it reports to is still whole.
    if (m_customizeDialog != nullptr) {
        // Deleting the dialog emits destroyed, which is connected to endCustomizing; cutting the
        // connection first keeps endCustomizing from touching the toolbars and saving settings
        // while the frame is being torn down.
        disconnect(m_customizeDialog, nullptr, this, nullptr);
        delete m_customizeDialog;
    }
}

void CMainFrame::createActions()
{
    for (const CommandText& command : Commands) {
        auto* action = new QAction(QString(command.label), this);
        // The object name carries the command id, e.g. "command12", and data holds the same id.
        action->setObjectName(QStringLiteral("command%1").arg(command.id));
        action->setData(command.id);
        action->setIconText(QString::fromLatin1(command.buttonText));
        action->setStatusTip(QString(command.prompt));
        // Commands without a tip show their button text as the tooltip.
        action->setToolTip(command.tip.isEmpty() ? action->iconText() : QString(command.tip));
        if (command.image)
            action->setIcon(pictures::commandIcon(*command.image));
        if (CommandKeys.contains(command.id))
            action->setShortcut(CommandKeys.value(command.id));
        // On the frame itself, so that the keys work whatever the user does with the bars.
        addAction(action);
        // Every action made from the table is kept here by id; the connections below find them
        // through commandAction.
        m_actions.insert(command.id, action);
    }

    connect(commandAction(cmd::FileSelect), &QAction::triggered, m_view,
            &CTarvelForOpenOfficeView::OnSelectFiles);
    connect(commandAction(cmd::FileRemove), &QAction::triggered, m_view,
            &CTarvelForOpenOfficeView::OnRemoveFiles);
    // Repair starts the view's next step rather than a separate repair slot.
    connect(commandAction(cmd::FileRepair), &QAction::triggered, m_view,
            &CTarvelForOpenOfficeView::OnNext);
    connect(commandAction(cmd::FileSaveReport), &QAction::triggered, m_view,
            &CTarvelForOpenOfficeView::OnSaveReport);
    connect(commandAction(cmd::FileSaveLog), &QAction::triggered, m_view,
            &CTarvelForOpenOfficeView::OnSaveLog);
    connect(commandAction(cmd::AppExit), &QAction::triggered, this, &QWidget::close);
    connect(commandAction(cmd::AppAbout), &QAction::triggered, this,
            [this] { m_app.OnAppAbout(); });
    connect(commandAction(cmd::HelpSoftware), &QAction::triggered, this, &CMainFrame::OnHelpFinder);
    connect(commandAction(cmd::HelpHomepage), &QAction::triggered, this,
            &CMainFrame::OnHelpHomepage);
    connect(commandAction(cmd::ViewCustomize), &QAction::triggered, this,
            [this] { (void)OnViewCustomize(); });

    QAction* statusBarAction = commandAction(cmd::ViewStatusBar);
    statusBarAction->setCheckable(true);
    statusBarAction->setChecked(true);
    // The triggered flag is the new checked state, so it is the status bar's visibility, saved at
    // once.
    connect(statusBarAction, &QAction::triggered, this, [this](bool shown) {
        statusBar()->setVisible(shown);
        saveBarState();
    });

    m_lookGroup = new QActionGroup(this);
    // A click on the ticked look may untick it; its handler then applies the same look again and
    // updateLookMarks ticks it back, so one look stays marked.
    m_lookGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int id = cmd::LookFirst; id <= cmd::LookLast; ++id) {
        QAction* look = commandAction(id);
        look->setCheckable(true);
        m_lookGroup->addAction(look);
        connect(look, &QAction::triggered, this, [this, id] { OnApplicationLook(id); });
    }

    // Keys without a menu item: print the view, and F1 for help.
    auto* print = new QAction(this);
    // Kept in m_actions so commandAction can find it, but it is not in Commands, so it appears in
    // no menu and in no category of commandCategories.
    print->setObjectName(QStringLiteral("command%1").arg(cmd::FilePrint));
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    connect(print, &QAction::triggered, m_view, &CTarvelForOpenOfficeView::OnFilePrint);
    addAction(print);
    m_actions.insert(cmd::FilePrint, print);

    auto* help = new QAction(this);
    help->setObjectName(QStringLiteral("helpKey"));
    // F1 opens help the same way the Software Help command does; this action is not kept in
    // m_actions.
    help->setShortcut(QKeySequence(Qt::Key_F1));
    connect(help, &QAction::triggered, this, &CMainFrame::OnHelpFinder);
    addAction(help);
}

void CMainFrame::createMenus()
{
    QMenu* file = menuBar()->addMenu(QString(uitext::MenuFile));
    file->addAction(commandAction(cmd::FileSelect));
    file->addAction(commandAction(cmd::FileRemove));
    file->addAction(commandAction(cmd::FileRepair));
    file->addSeparator();
    file->addAction(commandAction(cmd::FileSaveReport));
    file->addAction(commandAction(cmd::FileSaveLog));
    file->addSeparator();
    file->addAction(commandAction(cmd::AppExit));
    // Enabled states are refreshed each time just before the File menu opens.
    connect(file, &QMenu::aboutToShow, this, &CMainFrame::updateCommandUI);

    QMenu* view = menuBar()->addMenu(QString(uitext::MenuView));
    m_toolbarsMenu = view->addMenu(QString(uitext::MenuToolbars));
    // Rebuilt on each opening, since user toolbars come and go.
    connect(m_toolbarsMenu, &QMenu::aboutToShow, this,
            [this] { fillToolbarsMenu(*m_toolbarsMenu); });
    fillToolbarsMenu(*m_toolbarsMenu);
    view->addAction(commandAction(cmd::ViewStatusBar));
    QMenu* look = view->addMenu(QString(uitext::MenuLook));
    // Looks from LookFirst up to LookBlue go in the Look menu; LookBlue to LookLast go in its
    // Office 2007 submenu, so those ids must be consecutive.
    for (int id = cmd::LookFirst; id < cmd::LookBlue; ++id)
        look->addAction(commandAction(id));
    QMenu* office2007 = look->addMenu(QString(uitext::MenuOffice2007));
    for (int id = cmd::LookBlue; id <= cmd::LookLast; ++id)
        office2007->addAction(commandAction(id));

    QMenu* help = menuBar()->addMenu(QString(uitext::MenuHelp));
    help->addAction(commandAction(cmd::HelpSoftware));
    help->addAction(commandAction(cmd::HelpHomepage));
    help->addAction(commandAction(cmd::AppAbout));
}

void CMainFrame::createStatusBar()
{
    // The prompt pane shows "Ready"; the prompts of menu items and buttons cover it while the
    // mouse is over them.
    m_promptPane = new QLabel(QString(uitext::Ready));
    m_promptPane->setObjectName(QStringLiteral("promptPane"));
    // Stretch 1 lets the prompt pane take the free width, leaving the rest at the right.
    statusBar()->addWidget(m_promptPane, 1);
    m_indicators = new LockKeyIndicators(*statusBar());
}

QList<CMainFrame::Category> CMainFrame::commandCategories() const
{
    // The index of "Application Look" is 2; the loop below fills it.
    QList<Category> categories{
        {QStringLiteral("File"),
         {cmd::FileSelect, cmd::FileRemove, cmd::FileRepair, cmd::FileSaveReport, cmd::FileSaveLog,
          cmd::AppExit}},
        {QStringLiteral("View"), {cmd::ViewStatusBar, cmd::ViewCustomize}},
        {QStringLiteral("Application Look"), {}},
        {QStringLiteral("Help"), {cmd::HelpSoftware, cmd::HelpHomepage, cmd::AppAbout}},
    };
    for (int id = cmd::LookFirst; id <= cmd::LookLast; ++id)
        categories[2].commands.append(id);
    // "All Commands" repeats every command of the four categories above, in their order.
    Category all{QStringLiteral("All Commands"), {}};
    for (const Category& category : std::as_const(categories))
        all.commands.append(category.commands);
    categories.append(all);
    return categories;
}

CustomToolBar* CMainFrame::addCustomToolBar(int id, const QString& name, const QList<int>& commands)
{
    // The bar resolves command ids through the frame's actions and gets the Customize action as
    // well.
    auto* bar = new CustomToolBar(
        id, name, [this](int command) { return commandAction(command); },
        commandAction(cmd::ViewCustomize), this);
    bar->setCommands(commands);
    // A bar made while the dialog is open starts in customizing mode like the others.
    bar->setCustomizing(m_customizeDialog != nullptr);
    addToolBar(Qt::TopToolBarArea, bar);
    // Each change to a bar's buttons rewrites the whole saved state.
    connect(bar, &CustomToolBar::commandsChanged, this, [this] {
        saveBarState();
        emit toolbarsChanged();
    });
    connect(bar, &CustomToolBar::buttonDragged, this,
            [this, bar](int index, QPoint globalPos) { moveDraggedButton(bar, index, globalPos); });
    // Showing or hiding a bar through its toggle action is saved too.
    connect(bar->toggleViewAction(), &QAction::triggered, this, [this] {
        saveBarState();
        emit toolbarsChanged();
    });
    return bar;
}

QList<CustomToolBar*> CMainFrame::toolbars() const
{
    // Direct children only, sorted by id, so menus, saving and lookups see the bars in id order,
    // not creation order.
    QList<CustomToolBar*> bars = findChildren<CustomToolBar*>(Qt::FindDirectChildrenOnly);
    std::sort(bars.begin(), bars.end(),
              [](const CustomToolBar* a, const CustomToolBar* b) { return a->id() < b->id(); });
    return bars;
}

CustomToolBar* CMainFrame::toolbar(int id) const
{
    for (CustomToolBar* bar : toolbars())
        if (bar->id() == id)
            return bar;
    return nullptr;
}

QString CMainFrame::nextToolbarName() const
{
    // The first "Custom n" no bar has as its title: with "Custom 1" and "Custom 3" taken it gives
    // "Custom 2". The loop ends because there are finitely many bars.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Custom %1").arg(n);
        const QList<CustomToolBar*> bars = toolbars();
        if (std::none_of(bars.begin(), bars.end(),
                         [&name](const CustomToolBar* bar) { return bar->windowTitle() == name; }))
            return name;
    }
}

CustomToolBar* CMainFrame::createUserToolbar(const QString& name)
{
    // Takes the lowest free id in the user range and returns nullptr when all are taken; a name
    // that is blank after trimming gets a generated one.
    for (int id = cmd::UserToolbarFirst; id <= cmd::UserToolbarLast; ++id) {
        if (toolbar(id) != nullptr)
            continue;
        CustomToolBar* bar =
            addCustomToolBar(id, name.trimmed().isEmpty() ? nextToolbarName() : name, {});
        bar->show();
        saveBarState();
        emit toolbarsChanged();
        return bar;
    }
    return nullptr;
}

bool CMainFrame::deleteUserToolbar(int id)
{
    // Only user toolbars can be deleted; the standard one and unknown ids give false.
    CustomToolBar* bar = cmd::isUserToolbar(id) ? toolbar(id) : nullptr;
    if (bar == nullptr)
        return false;
    removeToolBar(bar);
    // Unparenting removes the bar from toolbars() at once, so the save below no longer writes it
    // even though it is deleted later.
    bar->setParent(nullptr);
    bar->deleteLater();
    saveBarState();
    emit toolbarsChanged();
    return true;
}

void CMainFrame::renameToolbar(int id, const QString& name)
{
    CustomToolBar* bar = toolbar(id);
    // A blank name is ignored; others are stored trimmed.
    if (bar == nullptr || name.trimmed().isEmpty())
        return;
    bar->setWindowTitle(name.trimmed());
    saveBarState();
    emit toolbarsChanged();
}

void CMainFrame::resetToolbar(int id)
{
    CustomToolBar* bar = toolbar(id);
    if (bar == nullptr)
        return;
    // The standard toolbar gets its default buttons back; a user toolbar is emptied.
    bar->setCommands(id == cmd::StandardToolbar ? StandardButtons : QList<int>{});
    saveBarState();
    emit toolbarsChanged();
}

void CMainFrame::saveBarState()
{
    QSettings settings = userSettings();
    settings.beginGroup(WorkspaceGroup);
    // An empty key removes everything in the current group, so groups of deleted toolbars do not
    // linger; all of it is written again below.
    settings.remove(QString()); // drops the groups of deleted toolbars
    QStringList userIds;
    for (const CustomToolBar* bar : toolbars()) {
        if (cmd::isUserToolbar(bar->id()))
            userIds.append(QString::number(bar->id()));
        settings.beginGroup(toolbarGroup(bar->id()));
        settings.setValue(KeyName, bar->windowTitle());
        settings.setValue(KeyButtons, encodeButtons(bar->commands()));
        settings.endGroup();
    }
    settings.setValue(KeyUserToolbars, userIds.join(QLatin1Char(',')));
    settings.setValue(KeyLayout, saveState(LayoutVersion));
    // isHidden rather than isVisible, since isVisible is false for any widget while its window is
    // not shown, such as during construction.
    settings.setValue(KeyStatusBar, !statusBar()->isHidden());
    settings.endGroup();
}

void CMainFrame::loadBarState()
{
    QSettings settings = userSettings();
    settings.beginGroup(WorkspaceGroup);
    for (const int id : decodeButtons(settings.value(KeyUserToolbars).toString())) {
        // Ids outside the user range and ids already loaded are skipped, so a duplicated id makes
        // one bar.
        if (!cmd::isUserToolbar(id) || toolbar(id) != nullptr)
            continue;
        settings.beginGroup(toolbarGroup(id));
        const QString name = settings.value(KeyName).toString().trimmed();
        const QList<int> buttons = decodeButtons(settings.value(KeyButtons).toString());
        settings.endGroup();
        // A stored name that is blank gets a generated one.
        addCustomToolBar(id, name.isEmpty() ? nextToolbarName() : name, buttons);
    }
    // The standard toolbar's buttons are replaced only when some are stored; otherwise its
    // defaults stay.
    const QString standard = toolbarGroup(cmd::StandardToolbar) + QLatin1Char('/') + KeyButtons;
    if (settings.contains(standard))
        toolbar(cmd::StandardToolbar)
            ->setCommands(decodeButtons(settings.value(standard).toString()));
    (void)restoreState(settings.value(KeyLayout).toByteArray(), LayoutVersion); // none: defaults
    // With nothing stored the status bar is shown.
    const bool statusShown = settings.value(KeyStatusBar, true).toBool();
    statusBar()->setVisible(statusShown);
    commandAction(cmd::ViewStatusBar)->setChecked(statusShown);
    settings.endGroup();
}

void CMainFrame::fillToolbarsMenu(QMenu& menu)
{
    // Cleared first, since the same menu is refilled each time it opens.
    menu.clear();
    for (CustomToolBar* bar : toolbars())
        menu.addAction(bar->toggleViewAction());
    menu.addSeparator();
    menu.addAction(commandAction(cmd::ViewCustomize));
}

QMenu* CMainFrame::createPopupMenu()
{
    // The caller owns the returned menu; this replaces the window's default toolbar and dock menu
    // with the same one the View menu shows.
    auto* menu = new QMenu(this);
    fillToolbarsMenu(*menu);
    return menu;
}

void CMainFrame::moveDraggedButton(CustomToolBar* source, int index, QPoint globalPos)
{
    // An index outside the source's buttons ends the drag with no change.
    if (index < 0 || index >= source->commands().size())
        return;
    CustomToolBar* target = nullptr;
    for (CustomToolBar* bar : toolbars()) {
        // The first visible bar, in id order, whose rectangle holds the drop point takes the
        // button.
        if (bar->isVisible() && bar->rect().contains(bar->mapFromGlobal(globalPos))) {
            target = bar;
            break;
        }
    }
    const int command = source->commands().at(index);
    if (target == nullptr) {
        source->removeCommandAt(index); // dragged off every toolbar: the button goes
        return;
    }
    // Example: dragging the third button of one bar onto a second bar removes it from the first
    // and inserts it where it was dropped on the second.
    const int to = target->insertionIndexAt(target->mapFromGlobal(globalPos));
    if (target == source) {
        source->moveCommand(index, to);
        return;
    }
    source->removeCommandAt(index);
    target->insertCommand(to, command);
}

void CMainFrame::OnApplicationLook(int id)
{
    m_app.m_nAppLook = id;
    // Only Office 2007 schemes are remembered here; lookFor gets the last one for every look.
    if (id >= cmd::LookBlue && id <= cmd::LookLast)
        m_officeScheme = id;
    looks::applyLook(*this, looks::lookFor(id, m_officeScheme));
    updateLookMarks();
    // Stored at once, so the choice survives even if the window does not close normally.
    QSettings settings = userSettings();
    settings.setValue(QString(uitext::SettingApplicationLook), id);
}

void CMainFrame::updateLookMarks()
{
    for (int id = cmd::LookFirst; id <= cmd::LookLast; ++id)
        commandAction(id)->setChecked(id == m_app.m_nAppLook);
}

void CMainFrame::updateCommandUI()
{
    // Select, Remove and Repair are enabled only while the file list page is shown.
    const bool onSelectionPage = m_view->IsFileListShown();
    for (const int id : {cmd::FileSelect, cmd::FileRemove, cmd::FileRepair})
        commandAction(id)->setEnabled(onSelectionPage);
    commandAction(cmd::FileSaveReport)->setEnabled(m_view->CanSaveReport());
    commandAction(cmd::FileSaveLog)->setEnabled(m_view->CanSaveLog());
}

void CMainFrame::OnHelpFinder()
{
    // The help in the start folder first; an installed program has its help in the data folder.
    if (g_strInstalledHelpDirectory.isEmpty())
        g_strInstalledHelpDirectory =
            QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                            QStringLiteral(TARVEL_HELP_FROM_PROGRAM)) +
            QLatin1Char('/');
    QString folder = g_strAppDirectory;
    // The start folder wins when it holds the help file; otherwise the installed folder is used.
    if (!QFileInfo(folder + QString(uitext::HelpFileName)).isFile())
        folder = g_strInstalledHelpDirectory;
    const QString path = folder + QString(uitext::HelpFileName);
    if (!QFileInfo(path).isFile()) {
        // Neither folder has the help file: the user is told and nothing opens.
        m_shell.showMessage(this, QString(uitext::HelpMissing));
        return;
    }
    // Few desktops outside Windows have a viewer for compiled help; the HTML copy beside it
    // opens in any browser.
    const QString html = folder + QString(uitext::HelpHtmlFileName);
    // When nothing opens the help file and an HTML copy exists, the copy opens; otherwise the help
    // file opens even with no application for it.
    if (!m_shell.hasDefaultApplication(path) && QFileInfo(html).isFile())
        m_shell.openUrl(QUrl::fromLocalFile(html));
    else
        m_shell.openUrl(QUrl::fromLocalFile(path));
}

void CMainFrame::OnHelpHomepage()
{
    m_shell.openUrl(productPageUrl());
}

CustomizeDialog* CMainFrame::OnViewCustomize()
{
    // One dialog at a time: a second call only raises the open one.
    if (m_customizeDialog == nullptr) {
        m_customizeDialog = new CustomizeDialog(*this);
        m_customizeDialog->setAttribute(Qt::WA_DeleteOnClose);
        // The dialog deletes itself on close, and its destruction takes every bar out of
        // customizing mode.
        connect(m_customizeDialog, &QObject::destroyed, this, &CMainFrame::endCustomizing);
        for (CustomToolBar* bar : toolbars())
            bar->setCustomizing(true);
        m_customizeDialog->show();
    }
    m_customizeDialog->raise();
    m_customizeDialog->activateWindow();
    return m_customizeDialog;
}

void CMainFrame::endCustomizing()
{
    for (CustomToolBar* bar : toolbars())
        bar->setCustomizing(false);
    // Changes made while customizing are saved once more when it ends.
    saveBarState();
}

QRect CMainFrame::restoredGeometry() const
{
    const QScreen* shown = screen();
    // Without a screen the current geometry is kept.
    if (shown == nullptr)
        return geometry();
    const QRect area = shown->availableGeometry();
    QRect normal(QPoint(0, 0), area.size() * RestoredShareNumerator / RestoredShareDenominator);
    normal.moveCenter(area.center());
    return normal;
}

void CMainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    const auto* change = static_cast<QWindowStateChangeEvent*>(event);
    const Qt::WindowStates full = Qt::WindowMaximized | Qt::WindowFullScreen;
    // Acts only on leaving maximized or full screen for a state that is neither of them nor
    // minimized.
    if (!change->oldState().testAnyFlags(full) || windowState().testAnyFlags(full) || isMinimized())
        return;
    // A window manager (or none) that hands back the whole screen on restore would leave the
    // title bar out of reach: the window takes its smaller place instead.
    const QScreen* shown = screen();
    // A restored frame exactly as large as the available area is shrunk and centred by
    // restoredGeometry.
    if (shown != nullptr && frameGeometry().size() == shown->availableGeometry().size()) {
        const QRect normal = restoredGeometry();
        resize(normal.size());
        move(normal.topLeft());
    }
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // A busy view refuses the close with a message; the user has to stop it first.
    if (m_view != nullptr && m_view->OnQueryBusy()) {
        m_shell.showMessage(this, QString(uitext::StopFirst));
        event->ignore();
        return;
    }
    if (!m_shell.askYesNo(this, QString(uitext::ConfirmClose))) {
        event->ignore();
        return;
    }
    // Each confirmed close opens the product page.
    m_shell.openUrl(productPageUrl());
    if (m_customizeDialog != nullptr)
        m_customizeDialog->close();
    // Saved last, so the state written is the one the window closes with.
    saveBarState();
    event->accept();
}
