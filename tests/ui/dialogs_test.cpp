// The About box, the completion dialog with its folder link, the hand-cursor label and the bold
// toggle of the rich text box.
#include "fake_shell.h"
#include "test_place.h"
#include "ui/about_dlg.h"
#include "ui/custom_message.h"
#include "ui/link_label.h"
#include "ui/my_static.h"
#include "ui/rich_edit_ctrl_gs.h"
#include "ui/shell_services.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QtTest>

#include <memory>

namespace {

// A release of `button` at `pos` (widget coordinates), after a press at the same place.
void clickWith(QWidget* widget, Qt::MouseButton button, QPoint pos)
{
    // The press and the release fall on the same point, so a widget that acts only on a whole
    // click sees one; the release carries Qt::NoButton as the held buttons because none is down
    // after it.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                      button, button, Qt::NoModifier);
    // sendEvent delivers at once and ignores the position, so a click at a point outside the
    // widget still reaches it, and its effect is visible as soon as clickWith returns.
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), QPointF(widget->mapToGlobal(pos)),
                        button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The bold state of each character: "B" bold, "." regular, "|" a paragraph break.
QString boldMask(const QTextEdit& edit)
{
    // Each fragment has one character format, so its whole length gets one mark; "ab\ncd" with b
    // and c bold gives ".B|B.".
    QString mask;
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        // The "|" goes before every block but the first, so each mask index equals a document
        // position: in "ab\ncd" index 2 is the paragraph separator and "c" is at 3.
        if (block != edit.document()->begin())
            mask += QLatin1Char('|');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Any weight at or above QFont::Bold counts as bold, so heavier weights also read as
            // "B".
            const QChar mark = fragment.charFormat().fontWeight() >= QFont::Bold ? QLatin1Char('B')
                                                                                 : QLatin1Char('.');
            mask += QString(fragment.length(), mark);
        }
    }
    return mask;
}

// The anchor stays at start and the cursor moves to end, so selectionStart and selectionEnd later
// report start and end when start <= end; equal values leave only a caret there.
void select(QTextEdit& edit, int start, int end)
{
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

} // namespace

// Qt Test calls the private slots in declaration order; init and cleanup wrap each test function
// and each data row, so every row starts with a fresh FakeShell whose recorded lists are empty.
class DialogsTest : public QObject
{
    Q_OBJECT

private:
    // init fails the test when the place cannot be made; its path serves as a real folder in the
    // completion-dialog tests.
    std::unique_ptr<TestPlace> m_place;
    // Every dialog gets this shell by reference; its opened list is what the click tests count.
    std::unique_ptr<FakeShell> m_shell;

private slots:
    void init()
    {
        m_place = std::make_unique<TestPlace>();
        QVERIFY(m_place->isValid());
        m_shell = std::make_unique<FakeShell>();
    }

    // Only the place is released here; the next init replaces the shell.
    void cleanup() { m_place.reset(); }

    void aboutBoxShowsBlueOnWhite()
    {
        CAboutDlg about(*m_shell);
        about.show();
        // Waiting for exposure lets the size and palette checks see the box as shown.
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.windowTitle(), QStringLiteral("About Tarvel For Draw"));
        QVERIFY(
            about.label()->text().startsWith(QStringLiteral("Tarvel For Draw ver 8.12.01 \n\n")));
        // The required prefix already holds two line breaks, so three or more means at least one
        // line follows the blank one.
        QVERIFY(about.label()->text().count(QLatin1Char('\n')) >= 3); // maker and contact lines
        QCOMPARE(about.palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(about.label()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QCOMPARE(about.okButton()->text(), QStringLiteral("OK"));
        QVERIFY(about.okButton()->isDefault());
        QCOMPARE(about.label()->cursor().shape(), Qt::PointingHandCursor);

        // A little wider than tall, as designed, and every control inside the box.
        QVERIFY(about.height() > about.width() * 2 / 3 && about.height() < about.width());
        for (const QWidget* child :
             {static_cast<QWidget*>(about.label()), static_cast<QWidget*>(about.okButton())})
            QVERIFY(about.rect().contains(child->geometry()));
        // The text fits its label.
        const QRect needed = about.label()->fontMetrics().boundingRect(
            about.label()->rect(), Qt::AlignHCenter | Qt::TextWordWrap, about.label()->text());
        // boundingRect wraps the text to the label's width with the label's flags; if the wrapped
        // height were taller than the label, lines would be clipped.
        QVERIFY(needed.height() <= about.label()->height());
    }

    // Left and right clicks both open the page, a middle click does not, and a left click whose
    // release is outside the label opens nothing.
    void aboutTextClickOpensProductPage_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<int>("opened");
        QTest::newRow("left") << int(Qt::LeftButton) << true << 1;
        QTest::newRow("right") << int(Qt::RightButton) << true << 1;
        QTest::newRow("middle") << int(Qt::MiddleButton) << true << 0;
        QTest::newRow("released outside") << int(Qt::LeftButton) << false << 0;
    }

    void aboutTextClickOpensProductPage()
    {
        QFETCH(int, button);
        QFETCH(bool, inside);
        QFETCH(int, opened);
        CAboutDlg about(*m_shell);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        // clickWith uses one point for both the press and the release, so the outside row presses
        // at (-5,-5) as well, above and left of the label.
        const QPoint at = inside ? about.label()->rect().center() : QPoint(-5, -5);
        clickWith(about.label(), static_cast<Qt::MouseButton>(button), at);
        QCOMPARE(m_shell->opened.size(), opened);
        if (opened > 0) {
            // A URL the test accepts must be a local file that exists on disk.
            QVERIFY(m_shell->opened.first().isLocalFile());
            QVERIFY(QFile::exists(m_shell->opened.first().toLocalFile()));
        }
        QVERIFY(about.isVisible()); // the click does not close the box
    }

    void handCursorFollowsMouse()
    {
        CMyStatic label;
        label.setText(QStringLiteral("text"));
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        label.setCursor(Qt::ArrowCursor); // something else changed it
        QMouseEvent move(QEvent::MouseMove, QPointF(label.rect().center()),
                         QPointF(label.mapToGlobal(label.rect().center())), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // The move carries no button; the label must restore the hand cursor on the move itself,
        // after the cursor was changed to an arrow.
        QApplication::sendEvent(&label, &move);
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    }

    void folderLinkText_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("text");
        // The path has "/", 78 letters and "/", which makes 80 characters. The rows probe the cut
        // at 80: a path of exactly 80 stays whole, one of 81 loses its last "b", and longer ones
        // keep only the first 80. "..." is always appended, so an empty folder gives "...".
        const QString eighty =
            QStringLiteral("/") + QString(78, QLatin1Char('a')) + QStringLiteral("/");
        QTest::newRow("short") << "/home/ann/out/"
                               << "/home/ann/out/...";
        QTest::newRow("empty") << ""
                               << "...";
        QTest::newRow("exactly 80") << eighty << eighty + "...";
        QTest::newRow("81") << eighty + "b" << eighty + "...";
        QTest::newRow("long") << eighty + QString(200, QLatin1Char('c')) << eighty + "...";
        // A character outside the basic plane counts once and is never cut in half.
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
        // 79 letters and one wide character make 80 characters but 81 QChar units; the expected
        // text keeps the wide character whole and drops "/e/", so the limit counts characters, not
        // UTF-16 units.
        const QString seventyNine = QString(79, QLatin1Char('d'));
        QTest::newRow("wide character at the cut")
            << seventyNine + smile + "/e/" << seventyNine + smile + "...";
        // 100 wide characters are cut to the first 80, which is 160 QChar units.
        QTest::newRow("wide characters throughout")
            << QString(100, QLatin1Char('x')).replace(QLatin1Char('x'), smile)
            << QString(80, QLatin1Char('x')).replace(QLatin1Char('x'), smile) + "...";
    }

    void folderLinkText()
    {
        QFETCH(QString, folder);
        QFETCH(QString, text);
        // LinkText is checked on its own first; the shown dialog's link must then display the same
        // string.
        QCOMPARE(CCustomMessage::LinkText(folder), text);

        CCustomMessage dialog(*m_shell);
        dialog.m_strFolder = folder;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.m_linkFolder != nullptr);
        QCOMPARE(dialog.m_linkFolder->text(), text);
        QCOMPARE(dialog.m_linkFolder->toolTip(), folder); // always the whole folder
        QVERIFY(dialog.m_linkFolder->isVisible());
        // However long, the link stays inside the dialog and above the OK button.
        QVERIFY(dialog.rect().contains(dialog.m_linkFolder->geometry()));
        // findChild returns the first QPushButton it finds, which is taken here as OK.
        // QRect::bottom is top + height - 1, so a link at y 10 with height 20 has bottom 29, and
        // OK's top must be at least 30.
        const auto* ok = dialog.findChild<QPushButton*>();
        QVERIFY(dialog.m_linkFolder->geometry().bottom() < ok->geometry().top());
    }

    void longFolderLinkKeepsItsDotsTogether_data()
    {
        QTest::addColumn<QString>("folder");
        // This path is longer than 80 characters, so it is cut, and it contains spaces and
        // separators where a wrap could fall.
        const QString deep = QStringLiteral("/home/someone/Documents/Drawings/Projects/2024/Garden "
                                            "house extension/repaired drawings/final/");
        QTest::newRow("folders, cut at 80") << deep;
        QTest::newRow("one long name") << QStringLiteral("/") + QString(120, QLatin1Char('a'));
        // "/" and 79 letters make exactly 80, so nothing is dropped before "..." is added.
        QTest::newRow("exactly 80") << QStringLiteral("/") + QString(79, QLatin1Char('b'));
        // The 81st character is the trailing separator, so the cut removes just that.
        QTest::newRow("81, ending in a separator")
            << QStringLiteral("/") + QString(79, QLatin1Char('c')) + QLatin1Char('/');
    }

    // A folder longer than a line of the link wraps, but never between its last character and
    // the dots after it, and every line fits the link.
    void longFolderLinkKeepsItsDotsTogether()
    {
        QFETCH(QString, folder);
        CCustomMessage dialog(*m_shell);
        dialog.m_strFolder = folder;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const LinkLabel& link = *dialog.m_linkFolder;
        const QStringList lines = link.lines(link.width());
        QVERIFY(lines.size() >= 2);
        // Joining the lines must give back the link text exactly, so wrapping neither adds nor
        // loses characters.
        QCOMPARE(lines.join(QString()), CCustomMessage::LinkText(folder));
        QVERIFY(lines.last().endsWith(QStringLiteral("...")));
        // A last line longer than "..." means the dots never wrap onto a line of their own.
        QVERIFY(lines.last().size() > 3);
        for (const QString& line : lines)
            QVERIFY(link.fontMetrics().horizontalAdvance(line) <= link.width());
    }

    void messageBoxShowsItsCaptionWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("yesNo");
        QTest::newRow("the end of a stopped run")
            << QStringLiteral("Saving abort by user") << false;
        QTest::newRow("a short question") << QStringLiteral("Stop ?") << true;
    }

    // However short its text, a box leaves the window manager room for the whole caption.
    void messageBoxShowsItsCaptionWhole()
    {
        QFETCH(QString, text);
        QFETCH(bool, yesNo);
        // With a null parent the box is a top-level window, and the unique_ptr owns it.
        const std::unique_ptr<QMessageBox> box = MakeMessageBox(nullptr, text, yesNo);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(box->windowTitle(), QStringLiteral("Tarvel For Draw"));
        QCOMPARE(box->text(), text);
        // The font Qt uses for the named widget class stands in for the caption font.
        const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
        // For example, a title that is 120 pixels wide needs a box at least 260 pixels wide.
        QVERIFY(box->width() >= title.horizontalAdvance(box->windowTitle()) + 140);
        box->close();
    }

    void completionDialogLayout()
    {
        CCustomMessage dialog(*m_shell);
        // The folder ends in "/", as a folder handed to the completion dialog does elsewhere in
        // these tests.
        dialog.m_strFolder = m_place->path() + QStringLiteral("/");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Tarvel For Draw"));
        QStringList texts;
        // Only labels visible after show are counted, so the hidden label1002 (checked next) adds
        // no text.
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            if (label->isVisible())
                texts.append(label->text());
        QCOMPARE(texts,
                 QStringList{QStringLiteral("The repairing process was completed successfully ")});
        QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("label1002"))->isHidden());
        const auto* ok = dialog.findChild<QPushButton*>();
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QVERIFY(ok->isDefault());
        // For example, a height of 100 needs a width over 300.
        QVERIFY(dialog.width() > dialog.height() * 3); // a wide, low box
    }

    void folderLinkClickOpensFolder_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("opened");
        QTest::newRow("left") << int(Qt::LeftButton) << 1;
        QTest::newRow("right") << int(Qt::RightButton) << 1;
        QTest::newRow("middle") << int(Qt::MiddleButton) << 0;
    }

    void folderLinkClickOpensFolder()
    {
        QFETCH(int, button);
        QFETCH(int, opened);
        // The folder name contains a space; the URL below must match QUrl::fromLocalFile of the
        // same string, trailing slash included.
        const QString folder = m_place->path() + QStringLiteral("/repaired drawings/");
        CCustomMessage dialog(*m_shell);
        dialog.m_strFolder = folder;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        clickWith(dialog.m_linkFolder, static_cast<Qt::MouseButton>(button),
                  dialog.m_linkFolder->rect().center());
        // Each row sends exactly one click, so a count of 2 would mean that click opened the
        // folder twice.
        QCOMPARE(m_shell->opened.size(), opened); // once per click, never twice
        if (opened > 0)
            QCOMPARE(m_shell->opened.first(), QUrl::fromLocalFile(folder));
        QVERIFY(dialog.isVisible());
    }

    void toggleSelectionBold_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("toggles");
        QTest::addColumn<QString>("after");
        // The rows show the rule under test. When every selected character is bold, the toggle
        // makes the selection plain; otherwise it makes the whole selection bold. Characters
        // outside the selection keep their format.
        QTest::newRow("plain becomes bold") << "Hello world"
                                            << "..........." << 6 << 11 << 1 << "......BBBBB";
        QTest::newRow("twice leaves plain") << "Hello world"
                                            << "..........." << 6 << 11 << 2 << "...........";
        QTest::newRow("all bold becomes plain") << "Hello world"
                                                << "BBBBBBBBBBB" << 0 << 5 << 1 << ".....BBBBBB";
        QTest::newRow("mixed becomes bold") << "Hello world"
                                            << "..BB......." << 0 << 5 << 1 << "BBBBB......";
        // The selection 2..5 covers "llo", all plain, so it turns bold even though the bold
        // characters on both sides touch it.
        QTest::newRow("bold next to the selection does not count")
            << "Hello world"
            << "BB...BBBBBB" << 2 << 5 << 1 << "BBBBBBBBBBB";
        // Positions 1..4 cover "b", the break and "c", so a selection can span paragraphs.
        QTest::newRow("across a paragraph break") << "ab\ncd"
                                                  << "..|.." << 1 << 4 << 1 << ".B|B.";
        QTest::newRow("bold across a break becomes plain") << "ab\ncd"
                                                           << ".B|B." << 1 << 4 << 1 << "..|..";
    }

    void toggleSelectionBold()
    {
        QFETCH(QString, text);
        QFETCH(QString, before);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, toggles);
        QFETCH(QString, after);
        CRichEditCtrlGS edit;
        edit.setPlainText(text);
        // Lay down the starting format one character at a time ("|" is a paragraph break).
        for (int i = 0; i < before.size(); ++i) {
            // Mask indices equal document positions, so index i is styled directly; "." and "|"
            // both fall through here.
            if (before.at(i) != QLatin1Char('B'))
                continue;
            QTextCursor cursor(edit.document());
            cursor.setPosition(i);
            cursor.setPosition(i + 1, QTextCursor::KeepAnchor);
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            // Merging changes only the weight and leaves the rest of the format as it was.
            cursor.mergeCharFormat(bold);
        }
        // Checking the starting mask first means a failure further down belongs to the toggle, not
        // to this setup.
        QCOMPARE(boldMask(edit), before);
        select(edit, start, end);
        // Every toggle acts on the same selection, so two toggles must undo each other.
        for (int i = 0; i < toggles; ++i)
            edit.ToggleSelectionBold();
        QCOMPARE(boldMask(edit), after);
        QCOMPARE(edit.textCursor().selectionStart(), start); // the selection stays
        QCOMPARE(edit.textCursor().selectionEnd(), end);
    }

    // With only a caret at position 2, the toggle changes the format used for typing. "c" is typed
    // bold, the second toggle returns typing to regular, and "d" is plain, which gives "..B.".
    void toggleWithoutSelectionSetsTypingFormat()
    {
        CRichEditCtrlGS edit;
        edit.setPlainText(QStringLiteral("ab"));
        select(edit, 2, 2);
        edit.ToggleSelectionBold();
        edit.insertPlainText(QStringLiteral("c"));
        edit.ToggleSelectionBold();
        edit.insertPlainText(QStringLiteral("d"));
        QCOMPARE(boldMask(edit), QStringLiteral("..B."));
    }
};

// QTEST_MAIN creates the QApplication and runs the slots; the generated moc file is included at
// the end because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
