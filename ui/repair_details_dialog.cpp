/*
 * Builds the details window for one file of a run. The window holds a heading, a table of the
 * parts and any notes on the drawing as a whole, with buttons beneath. The saved path is decoded
 * once into m_output. The button handlers, the enabled state of both buttons and outputPath all
 * read that one value, so with nothing saved both buttons stay disabled. The two free functions
 * hand the path, or its folder, to the shell as a local-file URL and do nothing for an empty path.
 */
#include "ui/repair_details_dialog.h"

#include "ui/file_results.h"
#include "ui/shell_services.h"
#include "ui/ui_texts.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int MarkSize = 32;
constexpr int StartWidth = 720;
constexpr int StartHeight = 460;
// The part column is as wide as its names, within these bounds; a longer name (a picture's is a
// 40-digit hash) loses its middle.
constexpr int PartColumnMinWidth = 160;
constexpr int PartColumnMaxWidth = 340;
constexpr int HowColumnWidth = 210;

QLabel* wrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

RepairDetailsDialog::RepairDetailsDialog(ShellServices& shell, const QString& input,
                                         const FileResult& result, QWidget* parent)
    : QDialog(parent), m_shell(shell)
{
    setObjectName(QStringLiteral("RepairDetails"));
    setWindowTitle(QString(uitext::DetailsCaption) + QStringLiteral(" - ") +
                   QFileInfo(input).fileName());
    resize(StartWidth, StartHeight);
    if (result.saved())
        m_output = QFile::decodeName(QByteArray::fromStdString(result.outputPath));

    auto* layout = new QVBoxLayout(this);
    const FileGrade grade = GradeOf(result);
    auto* heading = new QHBoxLayout;
    auto* mark = new QLabel(this);
    mark->setObjectName(QStringLiteral("mark"));
    mark->setPixmap(GradeIcon(grade).pixmap(MarkSize, MarkSize));
    heading->addWidget(mark, 0, Qt::AlignTop);
    auto* headingText = new QVBoxLayout;
    auto* file = wrappedLabel(input, this);
    file->setObjectName(QStringLiteral("input"));
    QFont bold = file->font();
    bold.setBold(true);
    file->setFont(bold);
    headingText->addWidget(file);
    auto* summary =
        wrappedLabel(GradeText(grade) + QStringLiteral(": ") + PlainSummary(result), this);
    summary->setObjectName(QStringLiteral("summary"));
    headingText->addWidget(summary);
    if (!m_output.isEmpty()) {
        auto* savedAs = wrappedLabel(QString(uitext::DetailsSavedAs).arg(m_output), this);
        savedAs->setObjectName(QStringLiteral("savedAs"));
        headingText->addWidget(savedAs);
    }
    heading->addLayout(headingText, 1);
    layout->addLayout(heading);

    m_parts = new QTreeWidget(this);
    m_parts->setObjectName(QStringLiteral("parts"));
    m_parts->setRootIsDecorated(false);
    m_parts->setUniformRowHeights(true);
    m_parts->setHeaderLabels({QString(uitext::DetailsColumnPart), QString(uitext::DetailsColumnHow),
                              QString(uitext::DetailsColumnSize)});
    m_parts->setTextElideMode(Qt::ElideMiddle);
    m_parts->header()->resizeSection(1, HowColumnWidth);
    const QLocale locale;
    for (const PartRow& row : PartRows(result)) {
        // A negative size marks a part with no size: its cell stays empty rather than showing -1.
        // The locale adds digit grouping, so 1234567 becomes "1,234,567" in English.
        auto* item = new QTreeWidgetItem(
            {row.name, row.how, row.size < 0 ? QString() : locale.toString(row.size)});
        // A whole part gets the SavedWhole mark even with a negative size; otherwise, a negative
        // size means NotSaved and any other size means SavedWithLosses.
        item->setIcon(0, GradeIcon(row.whole      ? FileGrade::SavedWhole
                                   : row.size < 0 ? FileGrade::NotSaved
                                                  : FileGrade::SavedWithLosses));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        m_parts->addTopLevelItem(item);
    }
    // The part column is measured from its contents, then clamped: 90 pixels widens to 160, 500
    // narrows to 340, and the middle-elide mode set above shortens what no longer fits.
    m_parts->resizeColumnToContents(0);
    m_parts->header()->resizeSection(
        0, std::clamp(m_parts->header()->sectionSize(0), PartColumnMinWidth, PartColumnMaxWidth));
    layout->addWidget(m_parts, 1);
    // The no-parts note appears only for a file that was found; a file not found gets no such
    // note.
    if (m_parts->topLevelItemCount() == 0 && result.found)
        layout->addWidget(wrappedLabel(QString(uitext::DetailsNoParts), this));

    const QStringList notes = PackageNotes(result);
    if (!notes.isEmpty()) {
        auto* noteLabel = wrappedLabel(notes.join(QLatin1Char('\n')), this);
        noteLabel->setObjectName(QStringLiteral("notes"));
        layout->addWidget(noteLabel);
    }

    auto* buttons = new QDialogButtonBox(this);
    m_open = buttons->addButton(QString(uitext::ButtonOpenDrawing), QDialogButtonBox::ActionRole);
    m_folder =
        buttons->addButton(QString(uitext::ButtonShowInFolder), QDialogButtonBox::ActionRole);
    QPushButton* close =
        buttons->addButton(QString(uitext::ButtonClose), QDialogButtonBox::RejectRole);
    // As the default button, Close answers Enter. Its reject role triggers the box's rejected
    // signal, which closes the dialog.
    close->setDefault(true);
    m_open->setEnabled(!m_output.isEmpty());
    m_folder->setEnabled(!m_output.isEmpty());
    // The handlers read m_output at click time; the free functions also return early on an empty
    // path, although the buttons are already disabled then.
    connect(m_open, &QPushButton::clicked, this,
            [this] { OpenRepairedDrawing(m_shell, m_output); });
    connect(m_folder, &QPushButton::clicked, this,
            [this] { ShowRepairedDrawingInFolder(m_shell, m_output); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void OpenRepairedDrawing(ShellServices& shell, const QString& output)
{
    if (!output.isEmpty())
        shell.openUrl(QUrl::fromLocalFile(output));
}

void ShowRepairedDrawingInFolder(ShellServices& shell, const QString& output)
{
    if (!output.isEmpty())
        shell.openUrl(QUrl::fromLocalFile(QFileInfo(output).absolutePath()));
}
