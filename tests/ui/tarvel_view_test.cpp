// The wizard view itself: its controls, the layout rule, the painted background, the texts of
// the information panel and printing.
#include "fake_shell.h"
#include "test_place.h"
#include "ui/main_frame.h"
#include "ui/pictures.h"
#include "ui/rich_edit_ctrl_gs.h"
#include "ui/tarvel_app.h"
#include "ui/tarvel_view.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// The panel's expected plain text on the selection page; it opens with a newline, and the bold
// runs checked later, " Select Files" and " Next", each keep their leading space.
const QString Instruction =
    QStringLiteral("\nClick Select Files to select and list .odg file(s) for repairing.\n"
                   "Click Next to repair the listed file(s).");

// The bold runs of a text box, in order.
QStringList boldRuns(const QTextEdit& edit)
{
    QStringList runs;
    QString run;
    // A run is added only when it holds text, so two plain fragments in a row add no empty entry.
    const auto flush = [&] {
        if (!run.isEmpty())
            runs.append(run);
        run.clear();
    };
    // Blocks and then fragments are walked in document order, and adjacent bold fragments join
    // into one run.
    for (QTextBlock block = edit.document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // The test is ">= Bold", so any heavier weight also counts as bold.
            if (it.fragment().charFormat().fontWeight() >= QFont::Bold)
                run += it.fragment().text();
            else
                flush();
        }
        // Flushing at the end of each block means a bold run never spans a paragraph break.
        flush();
    }
    return runs;
}

// Paints onto an image filled with black first, so paintedBackground can spot any pixel the view
// failed to paint.
QImage background(QSize size)
{
    // ARGB32 keeps an alpha channel, which the full-coverage loop checks is 255.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    CTarvelForOpenOfficeView::PaintBackground(painter, size);
    return image;
}

} // namespace

// A fresh view is built in init and destroyed in cleanup, so every test function and every data
// row starts from the selection page.
class TarvelViewTest : public QObject
{
    Q_OBJECT

private:
    // The view is built with a reference to *m_shell, so the shell must outlive it.
    std::unique_ptr<FakeShell> m_shell;
    std::unique_ptr<CTarvelForOpenOfficeView> m_view;

private slots:
    void init()
    {
        m_shell = std::make_unique<FakeShell>();
        m_view = std::make_unique<CTarvelForOpenOfficeView>(*m_shell);
        m_view->resize(960, 640);
        m_view->show();
        // Waiting for the window to be exposed makes isVisible and the geometries reflect a
        // laid-out, shown window.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup()
    {
        // The view goes first because it holds a reference to the shell.
        m_view.reset();
        m_shell.reset();
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("picture");

        // On the selection page only Next, Select Files and Remove Files are shown, and Stop is
        // the only button without a picture.
        QTest::newRow("Next") << "btnNext"
                              << "Next" << 59394 << true << true;
        QTest::newRow("Back") << "btnBack"
                              << "Back" << 59397 << false << true;
        QTest::newRow("Stop") << "btnStop"
                              << "Stop" << 59398 << false << false;
        QTest::newRow("Exit") << "btnExit"
                              << "Exit" << 59399 << false << true;
        QTest::newRow("Select Files") << "btnSelectFiles"
                                      << "Select Files" << 59395 << true << true;
        QTest::newRow("Remove Files") << "btnRemoveFiles"
                                      << "Remove Files" << 59396 << true << true;
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(int, id);
        QFETCH(bool, shown);
        QFETCH(bool, picture);
        const auto* button = m_view->findChild<QPushButton*>(name);
        QVERIFY(button != nullptr);
        QCOMPARE(button->text(), text);
        QCOMPARE(button->property("controlId").toInt(), id);
        QCOMPARE(button->isVisible(), shown);
        QCOMPARE(!button->icon().isNull(), picture);
        // Icon size is checked only for buttons that have a picture.
        if (picture)
            QCOMPARE(button->iconSize(), QSize(24, 24));
    }

    void listLogAndPanel()
    {
        QTreeWidget* list = m_view->m_listFiles;
        QCOMPARE(list->columnCount(), 1);
        QCOMPARE(list->headerItem()->text(0), QStringLiteral("File Name"));
        // The one column is 1000 pixels wide, wider than the 920-pixel list at the 960 width.
        QCOMPARE(list->header()->sectionSize(0), 1000);
        QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(!list->isSortingEnabled());
        QVERIFY(list->isVisible());

        QVERIFY(m_view->m_editLog->isReadOnly());
        // The log stays hidden while the selection page shows.
        QVERIFY(!m_view->m_editLog->isVisible());
        QCOMPARE(m_view->m_editLog->font(), list->font());

        QVERIFY(m_view->m_richInfo->isReadOnly());
        QCOMPARE(m_view->m_richInfo->font(), list->font());
        QCOMPARE(m_view->m_richInfo->palette().color(QPalette::Base), QColor(255, 218, 11));
        QCOMPARE(m_view->m_richInfo->property("controlId").toInt(), 300);
    }

    void layoutRule_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(960, 640);
        QTest::newRow("narrow") << QSize(420, 300);
    }

    // Every rectangle follows from w and h; at 420x300 the panel is (75,250,135,45), so its right
    // edge is 209, and 209 + 10 < 220, which is Exit's x.
    void layoutRule()
    {
        QFETCH(QSize, size);
        m_view->resize(size);
        const int w = size.width();
        const int h = size.height();
        // The panel stops short of Exit rather than touching it.
        QCOMPARE(m_view->m_richInfo->geometry(), QRect(75, h - 50, w - 285, 45));
        QVERIFY(m_view->m_richInfo->geometry().right() + 10 < m_view->m_btnExit->x());
        // At 960x640 the list is (20,130,920,440).
        QCOMPARE(m_view->m_listFiles->geometry(), QRect(20, 130, w - 40, h - 200));
        // The results list and the log share the log's place, the log below.
        const QRect runArea(20, 130, w - 40, h - 220);
        // The run area is 20 pixels shorter than the list, so at 640 its bottom row is 130 + 420 -
        // 1 = 549.
        QCOMPARE(m_view->m_runSplitter->geometry(), runArea);
        // Next, Stop and Back share one slot, (860,600,80,30) at 960x640, with Exit 100 pixels to
        // its left.
        for (const QPushButton* button : {m_view->m_btnNext, m_view->m_btnStop, m_view->m_btnBack})
            QCOMPARE(button->geometry(), QRect(w - 100, h - 40, 80, 30));
        QCOMPARE(m_view->m_btnExit->geometry(), QRect(w - 200, h - 40, 80, 30));
        // At least the rule's 100 pixels, more when the caption needs it, 20 apart.
        const QRect select = m_view->m_btnSelectFiles->geometry();
        QCOMPARE(select.topLeft(), QPoint(20, 95));
        QCOMPARE(select.height(), 30);
        QCOMPARE(select.width(), std::max(100, m_view->m_btnSelectFiles->sizeHint().width()));
        const QRect remove = m_view->m_btnRemoveFiles->geometry();
        // Remove starts at 140 when Select is 100 wide; with a 110-pixel Select its right edge is
        // 129, so Remove moves to 150; +21 is needed because right() is the last pixel inside.
        QCOMPARE(remove.topLeft(), QPoint(std::max(140, select.right() + 21), 95));
        QCOMPARE(remove.width(), std::max(100, m_view->m_btnRemoveFiles->sizeHint().width()));
        // The progress bar fits between the log and the bottom band.
        const QRect progress = m_view->m_progress->geometry();
        // At 640 the bar must lie strictly between row 549 and row 580.
        QVERIFY(progress.top() > runArea.bottom());
        QVERIFY(progress.bottom() < h - 60);
    }

    // logoLeft is width - 173 from 358 up (358 gives 185, 960 gives 787), and stays at 183 for 356
    // and 357.
    void paintedBackground_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("logoLeft");
        QTest::newRow("too narrow for the strip") << 356 << 183;
        QTest::newRow("just too narrow") << 357 << 183;
        QTest::newRow("just wide enough") << 358 << 185;
        QTest::newRow("wide") << 960 << 787;
    }

    void paintedBackground()
    {
        QFETCH(int, width);
        QFETCH(int, logoLeft);
        const int height = 400;
        const QImage painted = background(QSize(width, height));
        const QImage logo = pictures::logo().toImage();
        const QImage band = pictures::bottomBand().toImage();
        const QImage sign = pictures::questionSign().toImage();

        // The logo's sun, which no other picture has.
        QCOMPARE(painted.pixelColor(logoLeft + 150, 28), logo.pixelColor(150, 28));
        QCOMPARE(painted.pixelColor(5, 5), pictures::banner().toImage().pixelColor(5, 5));
        const QColor middle(255, 255, 240);
        // Rows 71 and h-61 are the plain middle colour; row h-60 is the band's first row and h-1
        // its row 59, so the band fills the bottom 60 rows.
        QCOMPARE(painted.pixelColor(width / 2, 71), middle);
        QCOMPARE(painted.pixelColor(width / 2, height - 61), middle);
        QCOMPARE(painted.pixelColor(width / 2, height - 60), band.pixelColor(86, 0));
        QCOMPARE(painted.pixelColor(width - 1, height - 1), band.pixelColor(172, 59));
        // An opaque sample lets the painted pixel be compared directly, with no blending against
        // what lies under it.
        QCOMPARE(sign.pixelColor(24, 24).alpha(), 255);
        // The sign's top-left sits at (20, h-50).
        QCOMPARE(painted.pixelColor(20 + 24, height - 50 + 24), sign.pixelColor(24, 24));
        // Every pixel is painted: none of the black underneath is left.
        for (int y = 0; y < height; y += 7)
            for (int x = 0; x < width; x += 7)
                QVERIFY2(painted.pixelColor(x, y).alpha() == 255 &&
                             painted.pixelColor(x, y) != QColor(Qt::black),
                         qPrintable(QStringLiteral("unpainted at %1,%2").arg(x).arg(y)));
    }

    void instructionIsBoldEachTimeTheSelectionPageShows()
    {
        QCOMPARE(m_view->m_richInfo->toPlainText(), Instruction);
        QCOMPARE(boldRuns(*m_view->m_richInfo), (QStringList{" Select Files", " Next"}));
        // Setting the text leaves no selection behind in the panel.
        QVERIFY(!m_view->m_richInfo->textCursor().hasSelection());

        // The progress page replaces the text and carries no bold at all.
        m_view->ShowProgressPage();
        QCOMPARE(m_view->m_richInfo->toPlainText(),
                 QString::fromUtf8("Please wait\u2026 repairing of file(s) is in progress"));
        QVERIFY(boldRuns(*m_view->m_richInfo).isEmpty());

        // Returning to the selection page rebuilds both the text and its bold runs.
        m_view->ShowSelectionPage();
        QCOMPARE(m_view->m_richInfo->toPlainText(), Instruction);
        QCOMPARE(boldRuns(*m_view->m_richInfo), (QStringList{" Select Files", " Next"}));
    }

    void printing_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("printed") << true;
        QTest::newRow("print dialog cancelled") << false;
    }

    // Ctrl+P in the main window prints the painted view.
    void printing()
    {
        QFETCH(bool, confirmed);
        // The standalone view is dropped; the app below builds its own frame and view on the same
        // shell.
        m_view.reset();
        TestPlace place;
        QVERIFY(place.isValid());
        // The app takes the shell and the lock name from the temporary place.
        CTarvelForOpenOfficeApp app(*m_shell, place.lockName());
        QVERIFY(app.initInstance());
        CMainFrame& frame = *app.mainFrame();
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        const QString pdf = place.filePath(QStringLiteral("view.pdf"));
        // When confirmed is false printFile stays unset, and no file may appear at pdf.
        if (confirmed)
            m_shell->printFile = pdf;

        QTest::keyClick(&frame, Qt::Key_P, Qt::ControlModifier);

        // The file exists exactly when confirmed is true.
        QCOMPARE(QFile::exists(pdf), confirmed);
        if (confirmed) {
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.read(5) == "%PDF-");
            const QByteArray bytes = file.readAll();
            // The banner, logo, strip, band and sign are on the page.
            QVERIFY(bytes.count("/Subtype /Image") >= 5);
        }
    }
};

// QTEST_MAIN creates the QApplication and runs each slot, with init and cleanup around every test
// function and data row.
QTEST_MAIN(TarvelViewTest)
#include "tarvel_view_test.moc"
