// Toolbar customisation: user toolbars and their buttons, the customise dialog, dragging buttons
// with Alt held, and keeping it all in the settings between runs.
#include "fake_shell.h"
#include "test_place.h"
#include "ui/custom_toolbar.h"
#include "ui/customize_dialog.h"
#include "ui/main_frame.h"
#include "ui/tarvel_app.h"
#include "ui/tarvel_view.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Opens the store under the names the tests use both to seed damaged values and to read back saved
// toolbar buttons.
QSettings userSettings()
{
    return QSettings(QStringLiteral("Tarvel For Draw1"), QStringLiteral("Tarvel For Draw"));
}

// A mouse event as the system delivers it during a drag: every event goes to the widget that
// got the press, wherever the pointer is.
void sendMouse(QWidget* target, QEvent::Type type, QPoint globalPos, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers)
{
    // The left button counts as held during the press and the moves, and as released on the
    // release event.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // The local position is mapped from target even when the pointer is far off it, giving
    // coordinates outside its rect as a real grab does; moves report NoButton as the changed
    // button.
    QMouseEvent event(type, QPointF(target->mapFromGlobal(globalPos)), QPointF(globalPos),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

// A press at the button's centre, moves to halfway and to the target, and a release are all sent
// to the pressed button, with the same modifiers throughout.
void drag(QWidget* button, QPoint to, Qt::KeyboardModifiers modifiers)
{
    const QPoint from = button->mapToGlobal(button->rect().center());
    const QPoint halfway = (from + to) / 2;
    sendMouse(button, QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    sendMouse(button, QEvent::MouseMove, halfway, Qt::LeftButton, modifiers);
    sendMouse(button, QEvent::MouseMove, to, Qt::LeftButton, modifiers);
    sendMouse(button, QEvent::MouseButtonRelease, to, Qt::LeftButton, modifiers);
    QCoreApplication::processEvents(); // the move is made once the release has been handled
}

// A click uses the same direct sendEvent path as drag, with no modifiers, so it reaches the button
// whatever mode the bar is in.
void click(QWidget* button)
{
    const QPoint at = button->mapToGlobal(button->rect().center());
    sendMouse(button, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::NoModifier);
    sendMouse(button, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoModifier);
}

// Returns the widget the bar shows for the command's action.
QWidget* buttonOf(CustomToolBar& bar, CMainFrame& frame, int command)
{
    return bar.widgetForAction(frame.commandAction(command));
}

QPoint globalCentre(const QWidget& widget)
{
    return widget.mapToGlobal(widget.rect().center());
}

QStringList itemTexts(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts.append(list.item(i)->text());
    return texts;
}

} // namespace

class ToolbarTest : public QObject
{
    Q_OBJECT

private:
    // Builds an app on the test's shell and lock name; it returns nullptr if initInstance fails or
    // the window is never exposed, so callers QVERIFY the result.
    CMainFrame* start()
    {
        m_app = std::make_unique<CTarvelForOpenOfficeApp>(*m_shell, m_place->lockName());
        if (!m_app->initInstance())
            return nullptr;
        CMainFrame* frame = m_app->mainFrame();
        if (!QTest::qWaitForWindowExposed(frame))
            return nullptr;
        return frame;
    }
    // The old app is destroyed before the new one is built, so the new one starts from whatever
    // settings the first left behind.
    CMainFrame* restart()
    {
        m_app.reset();
        return start();
    }

    std::unique_ptr<TestPlace> m_place;
    std::unique_ptr<FakeShell> m_shell;
    std::unique_ptr<CTarvelForOpenOfficeApp> m_app;

private slots:
    // With this off, closing the frame during restart or closing the dialog does not end the
    // application.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void init()
    {
        m_place = std::make_unique<TestPlace>();
        QVERIFY(m_place->isValid());
        m_shell = std::make_unique<FakeShell>();
    }

    void cleanup()
    {
        // The app goes before the place whose lock name it was given; m_shell is replaced in the
        // next init.
        m_app.reset();
        m_place.reset();
    }

    void userToolbarsPersistAcrossRestart()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        CustomToolBar* mine = frame->createUserToolbar(QStringLiteral("My Tools"));
        QVERIFY(mine != nullptr);
        // The first user toolbar gets id 59432.
        QCOMPARE(mine->id(), 59432);
        mine->insertCommand(0, 57603);
        // 0 is stored among the commands like any other entry and comes back in the same place
        // after a restart.
        mine->insertCommand(1, 0);
        mine->insertCommand(2, 32771);
        // "Customize..." stays the bar's last action after insertions.
        QCOMPARE(mine->actions().last()->text(), QStringLiteral("Customize..."));
        frame->toolbar(128)->removeCommandAt(4); // About off the Standard toolbar
        frame->toolbar(128)->toggleViewAction()->trigger();
        QVERIFY(frame->toolbar(128)->isHidden());

        frame = restart();
        QVERIFY(frame != nullptr);
        mine = frame->toolbar(59432);
        QVERIFY(mine != nullptr);
        QCOMPARE(mine->windowTitle(), QStringLiteral("My Tools"));
        QCOMPARE(mine->commands(), (QList<int>{57603, 0, 32771}));
        QVERIFY(mine->isVisible());
        // The Standard toolbar's default is 57600,57601,57603,0,57664, so removing index 4 drops
        // 57664 and the rest keep their order.
        QCOMPARE(frame->toolbar(128)->commands(), (QList<int>{57600, 57601, 57603, 0}));
        QVERIFY(frame->toolbar(128)->isHidden());

        // Deleted toolbars stay deleted.
        QVERIFY(frame->deleteUserToolbar(59432));
        QVERIFY(!frame->deleteUserToolbar(128)); // the Standard toolbar cannot be deleted
        frame = restart();
        QVERIFY(frame != nullptr);
        // Only the Standard toolbar remains.
        QCOMPARE(frame->toolbars().size(), 1);
    }

    void atMostTenUserToolbars()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        // Ten toolbars take ids 59432 to 59441, titled "Custom 1" to "Custom 10" when no name is
        // given (id - 59431).
        for (int id = 59432; id <= 59441; ++id) {
            const CustomToolBar* bar = frame->createUserToolbar(QString());
            QVERIFY(bar != nullptr);
            QCOMPARE(bar->id(), id);
            QCOMPARE(bar->windowTitle(), QStringLiteral("Custom %1").arg(id - 59431));
        }
        QCOMPARE(frame->createUserToolbar(QStringLiteral("Eleventh")), nullptr);

        // The freed id 59435 is handed out again instead of 59442.
        QVERIFY(frame->deleteUserToolbar(59435));
        const CustomToolBar* again = frame->createUserToolbar(QStringLiteral("Again"));
        QVERIFY(again != nullptr);
        QCOMPARE(again->id(), 59435);

        // New is disabled at the limit, and it is enabled again while the dialog stays open once a
        // slot frees up.
        CustomizeDialog* dialog = frame->OnViewCustomize();
        QVERIFY(!dialog->newButton()->isEnabled());
        QVERIFY(frame->deleteUserToolbar(59432));
        QVERIFY(dialog->newButton()->isEnabled());
    }

    void damagedSettingsAreSkipped()
    {
        {
            // The inner block destroys this QSettings before the app starts reading.
            QSettings settings = userSettings();
            settings.setValue(QStringLiteral("Workspace/UserToolbars"),
                              QStringLiteral("59432,59432,128,1,junk,59441,59442"));
            settings.setValue(QStringLiteral("Workspace/Toolbar-59432/Buttons"),
                              QStringLiteral("57600,x,99999,0,57600,,57664"));
            settings.setValue(QStringLiteral("Workspace/Toolbar-128/Buttons"), QStringLiteral("?"));
            settings.setValue(QStringLiteral("Workspace/Layout"), QByteArray("not a layout"));
        }
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        QList<int> ids;
        for (const CustomToolBar* bar : frame->toolbars())
            ids.append(bar->id());
        QCOMPARE(ids, (QList<int>{128, 59432, 59441}));
        QCOMPARE(frame->toolbar(59432)->commands(), (QList<int>{57600, 0, 57664}));
        QCOMPARE(frame->toolbar(59432)->windowTitle(), QStringLiteral("Custom 1"));
        // Default titles count the toolbars loaded rather than their ids, so 59441 becomes "Custom
        // 2".
        QCOMPARE(frame->toolbar(59441)->windowTitle(), QStringLiteral("Custom 2"));
        // "?" gives an empty Standard toolbar rather than its default buttons, and the unreadable
        // layout still leaves it visible.
        QVERIFY(frame->toolbar(128)->commands().isEmpty());
        QVERIFY(frame->toolbar(128)->isVisible());
    }

    void altDragMovesButtons_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<int>>("standard");
        QTest::addColumn<QList<int>>("mine");
        const int alt = Qt::AltModifier;
        // Dropping onto "Customize..." moves 57600 from the front of its own bar to its end.
        QTest::newRow("to the end of its toolbar")
            << "standard end" << alt << QList<int>{57601, 57603, 0, 57664, 57600}
            << QList<int>{32771};
        // The target is 8 pixels right of 32771's centre, so 57600 lands after it.
        QTest::newRow("onto another toolbar")
            << "mine" << alt << QList<int>{57601, 57603, 0, 57664} << QList<int>{32771, 57600};
        // Dropping on the view takes the button off Standard without adding it anywhere.
        QTest::newRow("off every toolbar")
            << "off" << alt << QList<int>{57601, 57603, 0, 57664} << QList<int>{32771};
        QTest::newRow("without Alt nothing moves")
            << "mine" << int(Qt::NoModifier) << QList<int>{57600, 57601, 57603, 0, 57664}
            << QList<int>{32771};
        // Where the window manager takes Alt+drag, Ctrl+drag does the same.
        QTest::newRow("Ctrl to the end of its toolbar")
            << "standard end" << int(Qt::ControlModifier)
            << QList<int>{57601, 57603, 0, 57664, 57600} << QList<int>{32771};
        QTest::newRow("Ctrl onto another toolbar")
            << "mine" << int(Qt::ControlModifier) << QList<int>{57601, 57603, 0, 57664}
            << QList<int>{32771, 57600};
        QTest::newRow("Shift moves nothing")
            << "mine" << int(Qt::ShiftModifier) << QList<int>{57600, 57601, 57603, 0, 57664}
            << QList<int>{32771};
    }

    void altDragMovesButtons()
    {
        QFETCH(QString, target);
        QFETCH(int, modifiers);
        QFETCH(QList<int>, standard);
        QFETCH(QList<int>, mine);
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        CustomToolBar* bar = frame->toolbar(128);
        CustomToolBar* other = frame->createUserToolbar(QStringLiteral("Mine"));
        other->insertCommand(0, 32771);
        // Processing events lets the new bar lay out before its button geometry is read.
        QCoreApplication::processEvents();
        QSignalSpy triggered(frame->commandAction(57600), &QAction::triggered);

        QPoint to;
        if (target == QLatin1String("standard end"))
            to = globalCentre(*bar->widgetForAction(bar->actions().last())); // on "Customize..."
        else if (target == QLatin1String("mine"))
            to = globalCentre(*buttonOf(*other, *frame, 32771)) + QPoint(8, 0);
        else
            to = globalCentre(*frame->view());
        drag(buttonOf(*bar, *frame, 57600), to, Qt::KeyboardModifiers(modifiers));

        QCOMPARE(bar->commands(), standard);
        QCOMPARE(other->commands(), mine);
        QCOMPARE(triggered.count(), 0); // a drag never runs the command
        // The stored value is the Standard ids joined by commas, e.g. "57601,57603,0,57664,57600";
        // in rows where nothing moved it must still hold the full default list.
        QCOMPARE(userSettings().value(QStringLiteral("Workspace/Toolbar-128/Buttons")).toString(),
                 QStringList([&] {
                     QStringList parts;
                     for (const int id : standard)
                         parts.append(QString::number(id));
                     return parts;
                 }())
                     .join(QLatin1Char(',')));
    }

    void customizeDialogEditsToolbars()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        // Triggering action 126 opens the dialog, which is then found among the frame's children.
        frame->commandAction(126)->trigger();
        auto* dialog = frame->findChild<CustomizeDialog*>();
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal()); // the toolbars stay usable while it is open
        QCOMPARE(itemTexts(*dialog->toolbarList()), QStringList{QStringLiteral("Standard")});

        // Hide the Standard toolbar from the list.
        dialog->toolbarList()->item(0)->setCheckState(Qt::Unchecked);
        QVERIFY(frame->toolbar(128)->isHidden());
        dialog->toolbarList()->item(0)->setCheckState(Qt::Checked);
        QVERIFY(!frame->toolbar(128)->isHidden());

        // A new toolbar appears in both lists; Repair and a separator go on it.
        CustomToolBar* mine = frame->createUserToolbar(QStringLiteral("Mine"));
        // A toolbar created while the dialog is open shows up in its list at once.
        QCOMPARE(itemTexts(*dialog->toolbarList()),
                 (QStringList{QStringLiteral("Standard"), QStringLiteral("Mine")}));
        // "Mine" becomes the target and the first category is chosen before "Repair" is picked
        // from the commands.
        dialog->targetBox()->setCurrentIndex(dialog->targetBox()->findText(QStringLiteral("Mine")));
        dialog->categoryBox()->setCurrentIndex(0); // File
        const QList<QListWidgetItem*> repair =
            dialog->commandList()->findItems(QStringLiteral("Repair"), Qt::MatchExactly);
        QCOMPARE(repair.size(), 1);
        dialog->commandList()->setCurrentItem(repair.first());
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton);
        QCOMPARE(mine->commands(), QList<int>{57603});
        QCOMPARE(itemTexts(*dialog->buttonList()), QStringList{QStringLiteral("Repair")});
        QTest::mouseClick(dialog->addButton(), Qt::LeftButton); // already there: stays once
        QCOMPARE(mine->commands(), QList<int>{57603});

        // While the dialog is open a plain drag moves buttons.
        drag(buttonOf(*frame->toolbar(128), *frame, 57664),
             globalCentre(*buttonOf(*mine, *frame, 57603)) + QPoint(8, 0), Qt::NoModifier);
        QCOMPARE(mine->commands(), (QList<int>{57603, 57664}));
        QCOMPARE(dialog->buttonList()->count(), 2);

        // Removing row 0 takes Repair (57603) off Mine.
        dialog->buttonList()->setCurrentRow(0);
        QTest::mouseClick(dialog->removeCommandButton(), Qt::LeftButton);
        QCOMPARE(mine->commands(), QList<int>{57664});

        // While customising a click runs nothing; once the dialog is closed it does again.
        QSignalSpy removeRuns(frame->commandAction(57601), &QAction::triggered);
        click(buttonOf(*frame->toolbar(128), *frame, 57601));
        QCOMPARE(removeRuns.count(), 0);
        dialog->close();
        QCoreApplication::processEvents();
        // Once events are processed after close, the dialog no longer exists among the frame's
        // children.
        QVERIFY(frame->findChild<CustomizeDialog*>() == nullptr);
        click(buttonOf(*frame->toolbar(128), *frame, 57601));
        QCOMPARE(removeRuns.count(), 1);
        // Standard ends without 57664, which the earlier drag moved to Mine.
        QCOMPARE(frame->toolbar(128)->commands(), (QList<int>{57600, 57601, 57603, 0}));
    }

    void paneMenuListsBarsAndCustomize()
    {
        CMainFrame* frame = start();
        QVERIFY(frame != nullptr);
        (void)frame->createUserToolbar(QStringLiteral("Mine"));
        // The test owns the returned menu and deletes it.
        std::unique_ptr<QMenu> menu(frame->createPopupMenu());
        QStringList texts;
        for (const QAction* action : menu->actions())
            texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
        // The menu lists the bars in creation order, then a separator, then "Customize...".
        QCOMPARE(texts, (QStringList{"Standard", "Mine", "---", "Customize..."}));
        QAction* standard = menu->actions().first();
        // The check mark follows the bar's visibility, and triggering it hides the bar.
        QVERIFY(standard->isChecked());
        standard->trigger();
        QVERIFY(frame->toolbar(128)->isHidden());
    }
};

// Each slot runs inside the QApplication that QTEST_MAIN creates.
QTEST_MAIN(ToolbarTest)
#include "toolbar_test.moc"
