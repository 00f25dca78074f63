// What the wizard tells a user about each repaired file, in plain words, from the same report
// the command line writes: a grade (saved whole, saved with losses, not saved), a one-line
// summary, and for the details view every part with how it came back.
#pragma once

#include "batch/batch_view.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>

enum class FileGrade
{
    SavedWhole,      // saved, and nothing of it is known to be lost
    SavedWithLosses, // saved, but a part was lost, cut short, damaged or stood in for
    NotSaved,
};

[[nodiscard]] FileGrade GradeOf(const FileResult& result);
[[nodiscard]] QString GradeText(FileGrade grade);
[[nodiscard]] QIcon GradeIcon(FileGrade grade);

// One line: "12 of 14 parts whole, content mended, 1 picture lost" for a saved file, why it was
// not saved otherwise.
[[nodiscard]] QString PlainSummary(const FileResult& result);

// One row of the details view: a part of the drawing and how it came back.
struct PartRow
{
    QString name;
    QString how;
    qint64 size = -1; // bytes recovered; -1 when nothing of it was found
    bool whole = false;
};

// Every part found, then the parts that were listed but never found, in the report's order.
[[nodiscard]] QList<PartRow> PartRows(const FileResult& result);

// What was done to the drawing as a whole: rebuilt, restored, renamed, left out.
[[nodiscard]] QStringList PackageNotes(const FileResult& result);

// Counts of a run's files by grade, and the line the wizard shows at the end of the run.
struct GradeCounts
{
    int whole = 0;
    int losses = 0;
    int notSaved = 0;
    void add(FileGrade grade);
    [[nodiscard]] int total() const { return whole + losses + notSaved; }
};
[[nodiscard]] QString RunSummaryText(const GradeCounts& counts);
