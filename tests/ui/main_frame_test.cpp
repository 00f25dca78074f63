// The application object and the main frame: start-up, the one-copy rule, menus, bars, looks,
// help, the product page and the close question.
#include "engine/output_naming.h"
#include "fake_shell.h"
#include "test_place.h"
#include "ui/app_looks.h"
#include "ui/custom_toolbar.h"
#include "ui/lock_key_indicators.h"
#include "ui/main_frame.h"
#include "ui/product_page.h"
#include "ui/tarvel_app.h"
#include "ui/tarvel_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Tests read and seed values through this organisation and application pair, such as
// "ApplicationLook", and expect a later start of the program to see them.
QSettings userSettings()
{
    return QSettings(QStringLiteral("Tarvel For Draw1"), QStringLiteral("Tarvel For Draw"));
}

// The menu tree as "Menu/Item #id" lines; "---" is a separator.
void dumpMenu(const QMenu& menu, const QString& prefix, QStringList& lines)
{
    // Walks the actions in order, depth first, so each submenu's lines follow its own line; the
    // prefix grows one level per submenu, as in "&View/&Application Look/Office 200&7/&Blue Style
    // #215".
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines.append(prefix + QStringLiteral("---"));
            continue;
        }
        QString line = prefix + action->text();
        // Actions whose data holds no positive integer, such as submenu headers and the "Standard"
        // toolbar toggle, get no " #id" suffix.
        if (action->data().toInt() > 0)
            line += QStringLiteral(" #%1").arg(action->data().toInt());
        lines.append(line);
        if (action->menu() != nullptr) {
            // Without this signal, a menu that builds its items only when shown would be walked
            // while still empty.
            emit action->menu()->aboutToShow(); // menus filled on demand fill themselves
            dumpMenu(*action->menu(), prefix + action->text() + QLatin1Char('/'), lines);
        }
    }
}

// Scans the nine look commands 210 to 218 and returns the one checked id, 0 when none is checked
// and -1 as soon as a second mark is found, so that marks that are not exclusive fail the
// comparison.
int checkedLook(const CMainFrame& frame)
{
    int checked = 0;
    for (int id = 210; id <= 218; ++id) {
        if (frame.commandAction(id)->isChecked()) {
            if (checked != 0)
                return -1; // two marks
            checked = id;
        }
    }
    return checked;
}

// Looks are compared through the application-wide palette, not the frame's own palette.
QColor windowColour()
{
    return QApplication::palette().color(QPalette::Window);
}

} // namespace

class MainFrameTest : public QObject
{
    Q_OBJECT

private:
    // Each call builds a new application on the shared fake shell and the place's lock name. It
    // returns nullptr when initInstance refuses, so every test checks the pointer. The frame
    // belongs to m_app and dies with it.
    CMainFrame* start()
    {
        m_app = std::make_unique<CTarvelForOpenOfficeApp>(*m_shell, m_place->lockName());
        if (!m_app->initInstance())
            return nullptr;
        return m_app->mainFrame();
    }
    // The old application is destroyed first so that its lock is gone; otherwise the new start
    // would be refused as a second copy, as secondInstanceIsRefused shows.
    CMainFrame* restart()
    {
        m_app.reset();
        return start();
    }
    // Key clicks such as Ctrl+R and F1 reach the frame's shortcuts only while the frame is the
    // active window.
    static void activate(CMainFrame& frame)
    {
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
    }

    // Gives the test its folder, its lock name and the paths of files inside it.
    std::unique_ptr<TestPlace> m_place;
    std::unique_ptr<FakeShell> m_shell;
    std::unique_ptr<CTarvelForOpenOfficeApp> m_app;
    // The directory that was current before init, put back in cleanup.
    QString m_oldDirectory;

private slots:
    // Tests close the frame; without this, closing the last window would quit the application
    // under the test runner.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // Each test runs with its own place as the current directory, because help is looked up in the
    // directory that is current when the program starts.
    void init()
    {
        m_place = std::make_unique<TestPlace>();
        QVERIFY(m_place->isValid());
        m_shell = std::make_unique<FakeShell>();
        m_oldDirectory = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_place->path()));
    }

    // The application goes first, so the frame and the lock are gone before the directory changes
    // and the place is removed.
    void cleanup()
    {
        m_app.reset();
        // A test may have pointed this global at a local QThread that no longer exists; clearing
        // it keeps the next start from looking busy.
        g_pRepairThread = nullptr;
        QDir::setCurrent(m_oldDirectory);
        m_place.reset();
    }

    // A clean start shows no shell message, puts the view in the centre and shows the file list.
    void startsMaximisedWithFixedCaption()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        QVERIFY(m_shell->messages.isEmpty());
        QVERIFY(frame->isVisible());
        QVERIFY(frame->windowState().testFlag(Qt::WindowMaximized));
        QCOMPARE(frame->windowTitle(), QStringLiteral("Tarvel For Draw Ver 8.12.01"));
        QCOMPARE(frame->centralWidget(), frame->view());
        QVERIFY(frame->view()->IsFileListShown());
        QVERIFY(!frame->windowIcon().isNull());
    }

    // The restore box gives a window that lies inside the screen, title bar and all, rather than
    // one as big as the screen at its corner.
    void restoringGivesAWindowInsideTheScreen()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        // The available area is taken before restoring; it leaves out the space held by panels and
        // task bars.
        const QRect screen = frame->screen()->availableGeometry();
        frame->showNormal();
        // The window manager applies the state change later, so the check polls until maximised is
        // gone.
        QTRY_VERIFY(!frame->windowState().testFlag(Qt::WindowMaximized));
        const QRect restored = frame->frameGeometry();
        // The frame geometry includes the title bar, so the whole window, decorations included,
        // must fit.
        QVERIFY(screen.contains(restored));
        QVERIFY(restored.width() < screen.width());
        QVERIFY(restored.height() < screen.height());
        // Strict comparisons: a restored window placed exactly at the screen's corner fails.
        QVERIFY(restored.top() > screen.top());
        QVERIFY(restored.left() > screen.left());
    }

    // One row per look command, 210 to 218, named by its id.
    void buttonCaptionsFitInEveryLook_data()
    {
        QTest::addColumn<int>("look");
        for (int id = 210; id <= 218; ++id)
            QTest::newRow(qPrintable(QString::number(id))) << id;
    }

    // No look clips a caption of the wizard's buttons ("Remove Files" lost its last letter).
    void buttonCaptionsFitInEveryLook()
    {
        QFETCH(int, look);
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        // The look is applied directly, then pending events are processed so that style and layout
        // changes are in place before widths are measured.
        frame->OnApplicationLook(look);
        QCoreApplication::processEvents();
        for (const QPushButton* button : frame->view()->findChildren<QPushButton*>()) {
            // The size hint is the width the caption needs under the current style and font; a
            // failure reads, for example, "Remove Files: 80 of 84 pixels".
            const int needed = button->sizeHint().width();
            QVERIFY2(button->width() >= needed, qPrintable(QStringLiteral("%1: %2 of %3 pixels")
                                                               .arg(button->text())
                                                               .arg(button->width())
                                                               .arg(needed)));
        }
    }

    // The help gives a numbered copy's name as the program writes it.
    void helpNamesNumberedCopiesAsTheyAreWritten()
    {
        // TARVEL_HELP_HTML is a path macro given by the build.
        QFile help(QStringLiteral(TARVEL_HELP_HTML));
        QVERIFY(help.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(help.readAll());
        // An empty REC_Plan.odg in the place takes the plain name, so MakeUniqueOutputName must
        // number the next copy.
        QFile taken(m_place->filePath(QStringLiteral("REC_Plan.odg")));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        // The engine takes a std::string path; QFile::encodeName gives the local 8-bit form of the
        // file name.
        const QString numbered = QFileInfo(QString::fromStdString(MakeUniqueOutputName(
                                               QFile::encodeName(taken.fileName()).toStdString())))
                                     .fileName();
        QCOMPARE(numbered, QStringLiteral("REC_PLAN(1).ODG"));
        // The help must name both the plain copy and the numbered name exactly as the program
        // writes it, and must never name the mixed-case numbered form.
        QVERIFY(text.contains(QStringLiteral("REC_Plan.odg")));
        QVERIFY(text.contains(numbered));
        QVERIFY(!text.contains(QStringLiteral("REC_Plan(1)")));
    }

    // A second application on the same lock name while the first lives must fail, show one message
    // and leave the first window up.
    void secondInstanceIsRefused()
    {
        CMainFrame* first = start();
        QVERIFY(first != nullptr);

        CTarvelForOpenOfficeApp second(*m_shell, m_place->lockName());
        QVERIFY(!second.initInstance());
        QCOMPARE(m_shell->messages,
                 QStringList{QStringLiteral("Another Instance of Tarvel For Draw is running ")});
        QCOMPARE(second.mainFrame(), nullptr);
        QVERIFY(first->isVisible()); // the running copy is left alone

        // The lock goes with the first program; a new start then succeeds.
        m_app.reset();
        // Once m_app is destroyed the lock is free, so a third start succeeds.
        CTarvelForOpenOfficeApp third(*m_shell, m_place->lockName());
        QVERIFY(third.initInstance());
        // The successful start adds no message; the only one is still the refusal.
        QCOMPARE(m_shell->messages.size(), 1);
    }

    // The whole tree is compared, so any item that is added, removed, renamed, reordered or
    // renumbered fails.
    void menusHoldEveryItem()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        QStringList lines;
        for (const QAction* top : frame->menuBar()->actions()) {
            lines.append(top->text());
            dumpMenu(*top->menu(), top->text() + QLatin1Char('/'), lines);
        }
        // The text after a tab is the shortcut shown in the label; "---" lines are separators.
        const QStringList expected{
            "&File",
            "&File/&Select Files\tCtrl+O #57600",
            "&File/Rem&ove Files\tCtrl+D #57601",
            "&File/&Repair\tCtrl+R #57603",
            "&File/---",
            "&File/Save Re&port... #32773",
            "&File/Save &Log... #32774",
            "&File/---",
            "&File/E&xit #57665",
            "&View",
            "&View/&Toolbars and Docking Windows",
            "&View/&Toolbars and Docking Windows/Standard",
            "&View/&Toolbars and Docking Windows/---",
            "&View/&Toolbars and Docking Windows/Customize... #126",
            "&View/&Status Bar #59393",
            "&View/&Application Look",
            "&View/&Application Look/Windows &2000 #210",
            "&View/&Application Look/Office &XP #211",
            "&View/&Application Look/&Windows XP #212",
            "&View/&Application Look/Office 200&3 #213",
            "&View/&Application Look/Visual Studio.NET 200&5 #214",
            "&View/&Application Look/Office 200&7",
            "&View/&Application Look/Office 200&7/&Blue Style #215",
            "&View/&Application Look/Office 200&7/B&lack Style #216",
            "&View/&Application Look/Office 200&7/&Silver Style #217",
            "&View/&Application Look/Office 200&7/&Aqua Style #218",
            "&Help",
            "&Help/Software Help #32771",
            "&Help/Visit Software Homepage #32772",
            "&Help/&About Tarvel For Draw... #57664",
        };
        QCOMPARE(lines, expected);

        // The keys are the ones the labels name; Ctrl+P prints.
        QCOMPARE(frame->commandAction(57600)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(frame->commandAction(57601)->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
        QCOMPARE(frame->commandAction(57603)->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
        // Command 57607 is on no menu line, yet commandAction must still give an action bound to
        // Ctrl+P.
        QCOMPARE(frame->commandAction(57607)->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    }

    void barsAreInPlace()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        // The toolbar is looked up by id 128; commands() lists command ids, where 0 stands for a
        // separator.
        const CustomToolBar* standard = frame->toolbar(128);
        QVERIFY(standard != nullptr);
        QCOMPARE(standard->windowTitle(), QStringLiteral("Standard"));
        // QMainWindow::toolBarArea takes a non-const pointer.
        QCOMPARE(frame->toolBarArea(const_cast<CustomToolBar*>(standard)), Qt::TopToolBarArea);
        QVERIFY(standard->isVisible());
        QCOMPARE(standard->commands(), (QList<int>{57600, 57601, 57603, 0, 57664}));
        // Five entries and the "Customize..." button at the end.
        const QList<QAction*> actions = standard->actions();
        // Six actions: the five entries from commands(), separator included, and the Customize
        // button added at the end.
        QCOMPARE(actions.size(), 6);
        QCOMPARE(actions.last()->text(), QStringLiteral("Customize..."));
        QVERIFY(actions.at(3)->isSeparator());
        // Every toolbar command needs an icon; the separator at index 3 has none.
        for (const int id : {57600, 57601, 57603, 57664})
            QVERIFY(!frame->commandAction(id)->icon().isNull());

        QVERIFY(frame->statusBar()->isVisible());
        // The prompt pane shows "Ready" while no status message is shown.
        QCOMPARE(frame->promptPane()->text(), QStringLiteral("Ready"));
        // The lock key panes are found by object name.
        for (const char* pane : {"indicatorCaps", "indicatorNum", "indicatorScroll"})
            QVERIFY(frame->statusBar()->findChild<QLabel*>(QLatin1String(pane)) != nullptr);
    }

    // A null tip means the tooltip is not checked. An empty prompt, as for the homepage and look
    // 216, means the item sends no status text. Leading spaces are part of the expected prompts.
    void statusBarShowsPromptThenReady_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("tip");
        QTest::newRow("select") << 57600 << "Select file(s) to repair"
                                << "Select file(s)";
        QTest::newRow("remove") << 57601 << " Remove selected file(s) from the list"
                                << "Remove File(s)";
        QTest::newRow("repair") << 57603 << "Repair selected file(s)"
                                << "Repair files";
        QTest::newRow("about")
            << 57664 << " View Program information: version, support details, and copyright"
            << "About";
        QTest::newRow("exit") << 57665 << "Quit the application; prompts to save documents"
                              << "Exit";
        QTest::newRow("help") << 32771 << "Display Software help" << QString();
        QTest::newRow("status bar") << 59393 << "Show or hide the status bar"
                                    << "Toggle Status Bar";
        QTest::newRow("homepage") << 32772 << QString() << QString();
        QTest::newRow("look") << 216 << QString() << QString();
    }

    void statusBarShowsPromptThenReady()
    {
        QFETCH(int, id);
        QFETCH(QString, prompt);
        QFETCH(QString, tip);
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        QAction* action = frame->commandAction(id);
        QCOMPARE(action->statusTip(), prompt);
        // isNull tells "not checked" apart from a tooltip that is expected to be empty.
        if (!tip.isNull())
            QCOMPARE(action->toolTip(), tip);

        // Hovering a menu item or a button sends its prompt; leaving it sends an empty one.
        action->showStatusText(frame);
        QCOMPARE(frame->statusBar()->currentMessage(), prompt);
        // The prompt pane is hidden while a message covers it; an empty prompt shows no message,
        // so the pane stays.
        QCOMPARE(frame->promptPane()->isVisible(), prompt.isEmpty());
        // An empty status tip is what leaving the item sends; the frame must go back to showing
        // "Ready".
        QStatusTipEvent leave{QString()};
        QApplication::sendEvent(frame, &leave);
        QVERIFY(frame->promptPane()->isVisible());
        QCOMPARE(frame->promptPane()->text(), QStringLiteral("Ready"));
    }

    // File > Select Files, Remove Files and Repair are enabled on the selection page only.
    void fileCommandsFollowThePage()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        // The Ctrl+R clicks below need the frame to be active.
        activate(*frame);
        const QList<int> fileCommands{57600, 57601, 57603};
        for (const int id : fileCommands)
            QVERIFY(frame->commandAction(id)->isEnabled());

        frame->view()->ShowProgressPage();
        for (const int id : fileCommands)
            QVERIFY(!frame->commandAction(id)->isEnabled());
        // A disabled action's shortcut does nothing, so no message appears.
        QTest::keyClick(frame, Qt::Key_R, Qt::ControlModifier); // greyed out: nothing happens
        QVERIFY(m_shell->messages.isEmpty());

        frame->view()->ShowSelectionPage();
        for (const int id : fileCommands)
            QVERIFY(frame->commandAction(id)->isEnabled());
        // Once enabled, Repair runs on the empty list and gives the "select files" message.
        QTest::keyClick(frame, Qt::Key_R, Qt::ControlModifier); // Repair on an empty list
        QCOMPARE(m_shell->messages,
                 QStringList{QStringLiteral("Please select files using Select files button")});
    }

    // With no stored look, start chooses 215, marks it, writes it to the settings, applies its
    // palette, turns on animated docks and sets a style sheet.
    void defaultLookIsBlueStyle()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        QCOMPARE(m_app->m_nAppLook, 215);
        QCOMPARE(checkedLook(*frame), 215);
        QCOMPARE(userSettings().value(QStringLiteral("ApplicationLook")).toInt(), 215);
        QCOMPARE(windowColour(), looks::lookFor(215, 215).palette.color(QPalette::Window));
        QVERIFY(frame->dockOptions().testFlag(QMainWindow::AnimatedDocks));
        QVERIFY(!frame->styleSheet().isEmpty());
    }

    // One row per look, named by its id.
    void lookPersistsAcrossRestart_data()
    {
        QTest::addColumn<int>("id");
        for (int id = 210; id <= 218; ++id)
            QTest::addRow("%d", id) << id;
    }

    void lookPersistsAcrossRestart()
    {
        QFETCH(int, id);
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        // Triggering the menu action both marks the look and stores it.
        frame->commandAction(id)->trigger();
        QCOMPARE(checkedLook(*frame), id);
        QCOMPARE(userSettings().value(QStringLiteral("ApplicationLook")).toInt(), id);
        const QColor chosen = windowColour();
        const QString style = QApplication::style()->name();

        // Another look in between makes sure the restart restores the stored look and does not
        // just leave the current state in place; 215 switches to 216 so that the colour always
        // changes.
        frame->commandAction(id == 215 ? 216 : 215)->trigger(); // something else in between
        // Proves the look in between really changed the palette.
        QVERIFY(windowColour() != chosen);
        frame->commandAction(id)->trigger();

        // The new application must read the look from the settings and give the same mark, colour
        // and style name.
        frame = restart();
        QVERIFY(frame != nullptr);
        QCOMPARE(m_app->m_nAppLook, id);
        QCOMPARE(checkedLook(*frame), id);
        QCOMPARE(windowColour(), chosen);
        QCOMPARE(QApplication::style()->name(), style);
    }

    // Numbers out of range are kept as m_nAppLook but mark nothing, while the Blue Style look is
    // applied; the text "Blue" ends as look 215 with its mark.
    void badStoredLookFallsBack_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("look");
        QTest::addColumn<int>("checked");
        QTest::newRow("above") << "219" << 219 << 0;
        QTest::newRow("below") << "209" << 209 << 0;
        QTest::newRow("far off") << "999" << 999 << 0;
        QTest::newRow("negative") << "-5" << -5 << 0;
        QTest::newRow("not a number") << "Blue" << 215 << 215;
    }

    void badStoredLookFallsBack()
    {
        QFETCH(QString, stored);
        QFETCH(int, look);
        QFETCH(int, checked);
        // Seeded before start, so initInstance reads the bad value.
        userSettings().setValue(QStringLiteral("ApplicationLook"), stored);
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        QCOMPARE(m_app->m_nAppLook, look);
        QCOMPARE(checkedLook(*frame), checked);
        // The Office 2007 style in its first colour scheme, with smart docking.
        QCOMPARE(windowColour(), looks::lookFor(215, 215).palette.color(QPalette::Window));
        // Style names are compared in lower case.
        QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
        QVERIFY(frame->dockOptions().testFlag(QMainWindow::AnimatedDocks));
    }

    // After Aqua (218) and then 212, which turns animated docks off, a look id out of range brings
    // back the last Office 2007 scheme chosen, Aqua, with no mark and with animated docks on
    // again.
    void badLookKeepsCurrentOffice2007Scheme()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        frame->commandAction(218)->trigger();
        const QColor aqua = windowColour();
        frame->commandAction(212)->trigger();
        QVERIFY(!frame->dockOptions().testFlag(QMainWindow::AnimatedDocks));
        frame->OnApplicationLook(400);
        QCOMPARE(windowColour(), aqua);
        QCOMPARE(checkedLook(*frame), 0);
        QVERIFY(frame->dockOptions().testFlag(QMainWindow::AnimatedDocks));
    }

    void looksCanBeToldApart()
    {
        // Every look differs from every other in style, colours or bars; the four Office 2007
        // schemes differ in their window and button colours by a clear margin.
        const auto distance = [](const QColor& a, const QColor& b) {
            // The name bl keeps the blue difference apart from the parameter b.
            const int r = a.red() - b.red(), g = a.green() - b.green(), bl = a.blue() - b.blue();
            // Euclidean distance in RGB; for example, colours that differ by 10 in each channel
            // are sqrt(300) ≈ 17.3 apart.
            return std::sqrt(double(r * r + g * g + bl * bl));
        };
        // Every unordered pair of looks is checked once, since b starts after a.
        for (int a = 210; a <= 218; ++a) {
            for (int b = a + 1; b <= 218; ++b) {
                const looks::Look x = looks::lookFor(a, 215);
                const looks::Look y = looks::lookFor(b, 215);
                const bool same = x.styleName == y.styleName && x.palette == y.palette &&
                                  x.barStyleSheet == y.barStyleSheet;
                QVERIFY2(!same, qPrintable(QStringLiteral("%1 and %2").arg(a).arg(b)));
                // The margin test applies only to pairs inside 215 to 218, the four Office 2007
                // schemes.
                if (a < 215)
                    continue;
                const double apart =
                    distance(x.palette.color(QPalette::Window), y.palette.color(QPalette::Window)) +
                    distance(x.palette.color(QPalette::Button), y.palette.color(QPalette::Button));
                // Window and button distances are summed; each pair must reach at least 40.
                QVERIFY2(apart >= 40, qPrintable(QStringLiteral("%1 and %2").arg(a).arg(b)));
            }
        }
    }

    // A busy run refuses with the stop message and asks nothing; otherwise the close question is
    // asked, and only Yes closes, whether from the window or File > Exit.
    void closeRequest_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("viaExit");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("closed");
        const QStringList stop{QStringLiteral("Please stop current process")};
        const QStringList question{QStringLiteral("Do you want to close the software ?")};
        QTest::newRow("busy") << true << true << false << stop << QStringList() << false;
        QTest::newRow("busy, File Exit") << true << true << true << stop << QStringList() << false;
        QTest::newRow("No") << false << false << false << QStringList() << question << false;
        QTest::newRow("Yes") << false << true << false << QStringList() << question << true;
        QTest::newRow("Yes, File Exit")
            << false << true << true << QStringList() << question << true;
    }

    void closeRequest()
    {
        QFETCH(bool, busy);
        QFETCH(bool, answerYes);
        QFETCH(bool, viaExit);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, questions);
        QFETCH(bool, closed);
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        QThread worker; // never started: only its address marks a run in progress
        if (busy)
            g_pRepairThread = &worker;
        // Busy state follows g_pRepairThread alone.
        QVERIFY(frame->view()->OnQueryBusy() == busy);
        // The fake shell answers the next question from this list.
        m_shell->answers = {answerYes};

        if (viaExit)
            frame->commandAction(57665)->trigger();
        else
            frame->close();

        QCOMPARE(m_shell->messages, messages);
        QCOMPARE(m_shell->questions, questions);
        QCOMPARE(frame->isVisible(), !closed);
        // Only a confirmed close opens the product page, and the page is there to be shown.
        QCOMPARE(m_shell->opened.size(), closed ? 1 : 0);
        if (closed) {
            // The product page opened on close is a local file that exists.
            QVERIFY(m_shell->opened.first().isLocalFile());
            QVERIFY(QFile::exists(m_shell->opened.first().toLocalFile()));
        }
        // Cleared before the local QThread goes out of scope.
        g_pRepairThread = nullptr;
    }

    // A refusal while busy asks no question and uses no answer; once the run has ended, the next
    // close asks and No keeps the frame.
    void closeAskedOnceRunEnds()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        QThread worker;
        g_pRepairThread = &worker;
        QVERIFY(!frame->close());
        g_pRepairThread = nullptr;
        m_shell->answers = {false};
        QVERIFY(!frame->close());
        QCOMPARE(m_shell->messages, QStringList{QStringLiteral("Please stop current process")});
        QCOMPARE(m_shell->questions,
                 QStringList{QStringLiteral("Do you want to close the software ?")});
    }

    // A missing .chm gives the reinstall message even when the .html is there; with a viewer the
    // .chm opens; without one the .html opens, and the .chm opens when there is no .html either.
    void helpCommand_data()
    {
        QTest::addColumn<bool>("chm");
        QTest::addColumn<bool>("html");
        QTest::addColumn<bool>("viewer");
        QTest::addColumn<bool>("viaF1");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("opened");
        const QStringList missing{
            QStringLiteral("Tarvel For Draw.chm file not exist, please reinstall software ")};
        QTest::newRow("missing") << false << true << true << false << missing << QString();
        QTest::newRow("missing, F1") << false << true << true << true << missing << QString();
        QTest::newRow("viewer") << true << true << true << false << QStringList()
                                << "Tarvel For Draw.chm";
        QTest::newRow("no viewer")
            << true << true << false << false << QStringList() << "Tarvel For Draw.html";
        QTest::newRow("no viewer, F1")
            << true << true << false << true << QStringList() << "Tarvel For Draw.html";
        QTest::newRow("no viewer, no copy")
            << true << false << false << false << QStringList() << "Tarvel For Draw.chm";
    }

    void helpCommand()
    {
        QFETCH(bool, chm);
        QFETCH(bool, html);
        QFETCH(bool, viewer);
        QFETCH(bool, viaF1);
        QFETCH(QStringList, messages);
        QFETCH(QString, opened);
        // Creates an empty file; QFile closes it when the lambda returns.
        const auto make = [this](const QString& name) {
            QFile file(m_place->filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        };
        if (chm)
            make(QStringLiteral("Tarvel For Draw.chm"));
        if (html)
            make(QStringLiteral("Tarvel For Draw.html"));
        // Set before start; the fake shell reports whether a help viewer is installed.
        m_shell->viewerInstalled = viewer;
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        if (viaF1) {
            activate(*frame);
            QTest::keyClick(frame, Qt::Key_F1);
        } else {
            frame->commandAction(32771)->trigger();
        }
        QCOMPARE(m_shell->messages, messages);
        if (opened.isEmpty()) {
            QVERIFY(m_shell->opened.isEmpty());
        } else {
            // Exactly one file opens, from the place, which was current at start.
            QCOMPARE(m_shell->opened, QList<QUrl>{QUrl::fromLocalFile(m_place->filePath(opened))});
        }
    }

    void helpLooksInDirectoryCurrentAtStart()
    {
        QVERIFY(QDir(m_place->path()).mkdir(QStringLiteral("elsewhere")));
        const QString elsewhere = m_place->filePath(QStringLiteral("elsewhere"));
        QFile help(elsewhere + QStringLiteral("/Tarvel For Draw.chm"));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.close();
        m_shell->viewerInstalled = true;

        // Started elsewhere: the file is found there, even after the directory changes.
        QVERIFY(QDir::setCurrent(elsewhere));
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        // The directory changes after start, so a find here shows the lookup uses the directory
        // current at start.
        QVERIFY(QDir::setCurrent(m_place->path()));
        frame->OnHelpFinder();
        QVERIFY(m_shell->messages.isEmpty());
        QCOMPARE(m_shell->opened, QList<QUrl>{QUrl::fromLocalFile(help.fileName())});

        // Started here, where there is no help, and none installed: the message.
        m_shell->opened.clear();
        // An installed folder that does not exist, with its trailing separator.
        g_strInstalledHelpDirectory = m_place->filePath(QStringLiteral("none/"));
        // Restarted with the place current, which holds no help, so OnHelpFinder gives one
        // message.
        frame = restart();
        QVERIFY(frame != nullptr);
        frame->OnHelpFinder();
        QCOMPARE(m_shell->messages.size(), 1);
        QVERIFY(m_shell->opened.isEmpty());

        // Installed, started from a menu: the installed help.
        g_strInstalledHelpDirectory = elsewhere + QLatin1Char('/');
        frame->OnHelpFinder();
        QCOMPARE(m_shell->messages.size(), 1);
        QCOMPARE(m_shell->opened, QList<QUrl>{QUrl::fromLocalFile(help.fileName())});
    }

    // The homepage command opens a page written into the place, not a web address.
    void homepageOpensLocalProductPage()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        frame->commandAction(32772)->trigger();
        QCOMPARE(m_shell->opened.size(), 1);
        const QUrl page = m_shell->opened.first();
        QVERIFY(page.isLocalFile());
        QVERIFY(page.toLocalFile().startsWith(m_place->path())); // the user's data folder
        QFile file(page.toLocalFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QStringLiteral("How to use it")));
        QVERIFY(text.contains(QStringLiteral("Where to report problems")));
        QVERIFY(!text.contains(QStringLiteral("http"))); // nothing is fetched from outside

        // A page changed on disk is written again before it is shown.
        file.close();
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("stale");
        file.close();
        // The stale contents are replaced before productPageUrl returns the same URL.
        QCOMPARE(productPageUrl(), page);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
    }

    // Each lock key toggles its own pane: CAP, NUM and SCRL while on, empty while off; a second
    // Caps Lock clears only CAP.
    void lockIndicatorsFollowLockKeys()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        activate(*frame);
        const auto pane = [frame](const char* name) {
            return frame->statusBar()->findChild<QLabel*>(QLatin1String(name))->text();
        };
        QCOMPARE(pane("indicatorCaps"), QString());
        QTest::keyClick(frame->windowHandle(), Qt::Key_CapsLock);
        QCOMPARE(pane("indicatorCaps"), QStringLiteral("CAP"));
        QTest::keyClick(frame->windowHandle(), Qt::Key_NumLock);
        QCOMPARE(pane("indicatorNum"), QStringLiteral("NUM"));
        QTest::keyClick(frame->windowHandle(), Qt::Key_ScrollLock);
        QCOMPARE(pane("indicatorScroll"), QStringLiteral("SCRL"));
        QTest::keyClick(frame->windowHandle(), Qt::Key_CapsLock);
        QCOMPARE(pane("indicatorCaps"), QString());
        QCOMPARE(pane("indicatorNum"), QStringLiteral("NUM"));
    }

    // The status bar starts shown and checked; hiding it is stored, so a restart keeps it hidden
    // and unchecked.
    void statusBarToggleIsKept()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        QAction* toggle = frame->commandAction(59393);
        QVERIFY(toggle->isChecked());
        toggle->trigger();
        QVERIFY(!frame->statusBar()->isVisible());
        frame = restart();
        QVERIFY(frame != nullptr);
        QVERIFY(!frame->statusBar()->isVisible());
        QVERIFY(!frame->commandAction(59393)->isChecked());
    }
};

QTEST_MAIN(MainFrameTest)
#include "main_frame_test.moc"
