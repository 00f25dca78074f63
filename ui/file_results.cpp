/*
 * Turns the FileResult of one repaired file into what the user sees: a grade with its text and
 * icon, a one-line summary, a table row per package part, and notes on package-level fixes.
 * GradeCounts tallies grades for a run summary. All of these read the same RepairReport, and they
 * skip entries whose names end in '/'. An entry counts as whole only when it is Intact or Complete
 * and nothing cut it. Names and reasons from the engine are decoded as UTF-8.
 */
#include "ui/file_results.h"

#include "ui/pictures.h"
#include "ui/ui_texts.h"

#include <QFileInfo>

#include <algorithm>
#include <set>
#include <string>

namespace {

QString fromEngine(const std::string& text)
{
    // The explicit length keeps the whole string, including any embedded zero bytes.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool isDirectory(const std::string& name)
{
    // An empty name is not a directory.
    return !name.empty() && name.back() == '/';
}

bool isWhole(EntryState state)
{
    return state == EntryState::Intact || state == EntryState::Complete;
}

// Pictures live under Pictures/ in a drawing; an image elsewhere counts as one too, but not the
// preview an office program stores beside the drawing.
bool isPicture(const std::string& name)
{
    const QString text = fromEngine(name);
    // Checked before the suffix test, so "Thumbnails/thumbnail.png" is not counted as a picture.
    if (text.startsWith(QLatin1String("Thumbnails/")))
        return false;
    if (text.startsWith(QLatin1String("Pictures/")))
        return true;
    static const QStringList Suffixes{"png", "jpg", "jpeg", "gif",  "svg", "bmp",
                                      "wmf", "emf", "tif",  "tiff", "webp"};
    // Any name under Pictures/ counts, and elsewhere only the suffix after the last dot matters,
    // ignoring case: "logo.PNG" is a picture, "a.tar.gz" is not.
    return Suffixes.contains(QFileInfo(text).suffix().toLower());
}

// What a user calls a package part: "content" rather than "content.xml".
QString partWord(const std::string& name)
{
    static const std::pair<const char*, const char*> Words[] = {
        {"content.xml", "content"},
        {"styles.xml", "styles"},
        {"meta.xml", "document properties"},
        {"settings.xml", "settings"},
        {"META-INF/manifest.xml", "manifest"},
        {"mimetype", "mimetype"},
    };
    // The names must match exactly; anything under Thumbnails/ is "preview", and any other part
    // keeps its own name.
    for (const auto& [part, word] : Words)
        if (name == part)
            return QString::fromLatin1(word);
    if (name.rfind("Thumbnails/", 0) == 0)
        return QStringLiteral("preview");
    return fromEngine(name);
}

QString counted(std::size_t count, const char* one, const char* many)
{
    // One takes the singular, zero and more the plural: "1 part", "0 parts".
    return QStringLiteral("%1 %2").arg(count).arg(QString::fromLatin1(count == 1 ? one : many));
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

QString reasonNotSaved(const FileResult& result)
{
    QString reason;
    // A missing file is reported first, whatever the outcome.
    if (!result.found)
        return QString(uitext::NotSavedMissing);
    switch (result.outcome) {
    case RepairOutcome::OpenFailed:
        reason = QString(uitext::NotSavedOpen);
        break;
    case RepairOutcome::NothingMade:
        return QString(uitext::NotSavedNothing);
    case RepairOutcome::PackFailed:
        reason = QString(uitext::NotSavedPack);
        break;
    case RepairOutcome::SaveFailed:
        reason = QString(uitext::NotSavedSave);
        break;
    case RepairOutcome::Stopped:
        return QString(uitext::NotSavedStopped);
    // Saved maps to the not-run text; callers only come here when the result was not saved.
    case RepairOutcome::NotRun:
    case RepairOutcome::Saved:
        return QString(uitext::NotSavedNotRun);
    }
    // Only the open, pack and save failures reach here, and they get the error's message in
    // brackets when an error is set.
    if (result.error)
        reason += QStringLiteral(" (%1)").arg(QString::fromStdString(result.error.message()));
    return reason;
}

} // namespace

FileGrade GradeOf(const FileResult& result)
{
    if (!result.saved())
        return FileGrade::NotSaved;
    const RepairReport& report = result.report;
    // Any file part that is not whole, or was cut, is a loss.
    const bool entryLost =
        std::any_of(report.entries.begin(), report.entries.end(), [](const EntryReport& entry) {
            return !isDirectory(entry.name) && (!isWhole(entry.state) || !entry.cutBy.empty());
        });
    // A manifest rebuilt, a mimetype restored or a name put right loses nothing of the drawing.
    const bool lost = entryLost || !report.repairedParts.empty() || !report.droppedParts.empty() ||
                      !report.lostParts.empty() || !report.leftOut.empty() ||
                      report.droppedReferences > 0 || report.stylesRebuilt ||
                      report.stylesCompleted || report.contentRebuilt || report.picturesPlaced > 0;
    // For example, a report whose only change is a rebuilt manifest grades as SavedWhole.
    return lost ? FileGrade::SavedWithLosses : FileGrade::SavedWhole;
}

QString GradeText(FileGrade grade)
{
    switch (grade) {
    case FileGrade::SavedWhole:
        return QString(uitext::GradeWhole);
    case FileGrade::SavedWithLosses:
        return QString(uitext::GradeLosses);
    case FileGrade::NotSaved:
        // NotSaved, and any value outside the enum, falls to the not-saved text below.
        break;
    }
    return QString(uitext::GradeNotSaved);
}

QIcon GradeIcon(FileGrade grade)
{
    switch (grade) {
    case FileGrade::SavedWhole:
        return pictures::markIcon(pictures::Mark::Whole);
    case FileGrade::SavedWithLosses:
        return pictures::markIcon(pictures::Mark::Losses);
    case FileGrade::NotSaved:
        // NotSaved, and any value outside the enum, falls to the not-saved icon below.
        break;
    }
    return pictures::markIcon(pictures::Mark::NotSaved);
}

QString PlainSummary(const FileResult& result)
{
    if (!result.saved())
        return reasonNotSaved(result);
    const RepairReport& report = result.report;
    // Lost parts start the total, so they count as parts but never as whole.
    std::size_t parts = report.lostParts.size();
    std::size_t whole = 0;
    std::size_t picturesLost = 0;
    std::size_t picturesDamaged = 0;
    QStringList damaged; // other parts that came back in part
    for (const EntryReport& entry : report.entries) {
        if (isDirectory(entry.name))
            continue;
        ++parts;
        // Take content.xml intact, styles.xml damaged, Pictures/a.png empty and mimetype intact,
        // with meta.xml lost. The summary reads "2 of 5 parts whole, styles damaged, document
        // properties lost, 1 picture lost".
        if (isWhole(entry.state) && entry.cutBy.empty()) {
            ++whole;
        } else if (isPicture(entry.name)) {
            // An empty picture counts as lost, any other broken picture as damaged.
            ++(entry.state == EntryState::Empty ? picturesLost : picturesDamaged);
        } else if (!contains(report.repairedParts, entry.name) &&
                   !contains(report.droppedParts, entry.name)) {
            damaged.append(partWord(entry.name));
        }
    }
    QStringList lost;
    for (const std::string& name : report.lostParts) {
        if (isPicture(name))
            ++picturesLost;
        else
            lost.append(partWord(name));
    }
    // Dropped parts are reported as lost even though they appear among the entries.
    for (const std::string& name : report.droppedParts)
        lost.append(partWord(name));

    // Phrases follow a fixed order: the whole count, then mended, damaged, lost, and the rebuild
    // notes.
    QStringList said{
        QStringLiteral("%1 of %2 whole").arg(whole).arg(counted(parts, "part", "parts"))};
    for (const std::string& name : report.repairedParts)
        said.append(partWord(name) + QStringLiteral(" mended"));
    for (const QString& part : std::as_const(damaged))
        said.append(part + QStringLiteral(" damaged"));
    if (picturesDamaged > 0)
        said.append(counted(picturesDamaged, "picture", "pictures") + QStringLiteral(" damaged"));
    for (const QString& part : std::as_const(lost))
        said.append(part + QStringLiteral(" lost"));
    if (picturesLost > 0)
        said.append(counted(picturesLost, "picture", "pictures") + QStringLiteral(" lost"));
    if (report.stylesRebuilt)
        said.append(QStringLiteral("styles rebuilt"));
    if (report.contentRebuilt)
        said.append(QStringLiteral("pages rebuilt from the pictures"));
    if (report.manifestRebuilt)
        said.append(QStringLiteral("manifest rebuilt"));
    if (report.picturesPlaced > 0)
        said.append(counted(report.picturesPlaced, "picture", "pictures") +
                    QStringLiteral(" given a page"));
    if (report.droppedReferences > 0)
        said.append(counted(report.droppedReferences, "link", "links") +
                    QStringLiteral(" to lost files removed"));
    if (!report.leftOut.empty())
        said.append(counted(report.leftOut.size(), "part", "parts") + QStringLiteral(" left out"));
    return said.join(QStringLiteral(", "));
}

QList<PartRow> PartRows(const FileResult& result)
{
    const RepairReport& report = result.report;
    // Left-out names go into a set so each entry's check is a lookup.
    std::set<std::string> leftOut;
    for (const LeftOutReport& left : report.leftOut)
        leftOut.insert(left.name);
    QList<PartRow> rows;
    for (const EntryReport& entry : report.entries) {
        if (isDirectory(entry.name))
            continue;
        PartRow row;
        row.name = fromEngine(entry.name);
        row.size = entry.size;
        row.whole = isWhole(entry.state) && entry.cutBy.empty();
        switch (entry.state) {
        case EntryState::Intact:
            row.how = QString(uitext::HowIntact);
            break;
        case EntryState::Complete:
            row.how = QString(uitext::HowComplete);
            break;
        case EntryState::Damaged:
            row.how = QString(uitext::HowDamaged);
            break;
        case EntryState::Partial:
            row.how = QString(uitext::HowPartial);
            break;
        case EntryState::Empty:
            row.how = QString(uitext::HowEmpty);
            // An empty entry shows no size, like a lost part.
            row.size = -1;
            break;
        }
        // Phrases are appended to the state text, so one row can say several things.
        if (!entry.cutBy.empty())
            row.how += QString(uitext::HowCut).arg(fromEngine(entry.cutBy));
        if (entry.provenBy == provenby::TextTransferUndone)
            row.how += QString(uitext::HowAfterTransferUndone);
        else if (entry.provenBy == provenby::PutBackInOrder)
            row.how += QString(uitext::HowAfterPutInOrder);
        if (contains(report.repairedParts, entry.name)) {
            row.how += QString(uitext::HowMended);
            row.whole = false;
        }
        if (contains(report.droppedParts, entry.name)) {
            // Dropped replaces the text built so far rather than appending, but a left-out note
            // can still follow.
            row.how = QString(uitext::HowDropped);
            row.whole = false;
        }
        if (leftOut.count(entry.name) > 0) {
            row.how += QString(uitext::HowLeftOut);
            row.whole = false;
        }
        rows.append(row);
    }
    // Lost parts have no entry, so each gets its own row with size -1, marked not whole.
    for (const std::string& name : report.lostParts)
        rows.append({fromEngine(name), QString(uitext::HowLost), -1, false});
    return rows;
}

QStringList PackageNotes(const FileResult& result)
{
    const RepairReport& report = result.report;
    QStringList notes;
    // Notes follow a fixed order, with one note per rename, left-out part and capped part; they do
    // not affect the grade.
    if (report.mimetypeRestored)
        notes.append(QString(uitext::NoteMimetype));
    if (report.manifestRebuilt)
        notes.append(QString(uitext::NoteManifest));
    if (report.stylesRebuilt)
        notes.append(QString(uitext::NoteStylesRebuilt));
    if (report.stylesCompleted)
        notes.append(QString(uitext::NoteStylesCompleted));
    if (report.contentRebuilt)
        notes.append(QString(uitext::NoteContentRebuilt));
    if (report.picturesPlaced > 0)
        notes.append(QString(uitext::NotePicturesPlaced).arg(report.picturesPlaced));
    if (report.droppedReferences > 0)
        notes.append(QString(uitext::NoteReferences).arg(report.droppedReferences));
    for (const RenamedReport& rename : report.renamed)
        notes.append(
            QString(uitext::NoteRenamed)
                .arg(fromEngine(rename.from), fromEngine(rename.to), fromEngine(rename.reason)));
    for (const LeftOutReport& left : report.leftOut)
        notes.append(
            QString(uitext::NoteLeftOut).arg(fromEngine(left.name), fromEngine(left.reason)));
    for (const CappedPartReport& capped : report.cappedParts)
        notes.append(QString(uitext::NoteCapped).arg(fromEngine(capped.part)));
    return notes;
}

void GradeCounts::add(FileGrade grade)
{
    switch (grade) {
    case FileGrade::SavedWhole:
        ++whole;
        break;
    case FileGrade::SavedWithLosses:
        ++losses;
        break;
    case FileGrade::NotSaved:
        ++notSaved;
        break;
    }
}

QString RunSummaryText(const GradeCounts& counts)
{
    // The counts fill the text's placeholders in order: whole, then losses, then not saved.
    return QString(uitext::RunSummary).arg(counts.whole).arg(counts.losses).arg(counts.notSaved);
}
