/*
 * Turns what a run learned about each file into a JSON record, a whole-run JSON report or a
 * one-line text summary, and writes a report to disk. FileReportJson reads the FileResult and its
 * RepairReport, naming the outcome through outcomeName and storing entry names through putName so
 * that bytes that are not UTF-8 survive. RunReportJson pairs inputs with results by position.
 * FileSummary builds the human line from the same report, using joined for its lists. WriteReport
 * serialises any of these JSON values through a temporary file that is renamed over the target.
 */
#include "batch/repair_summary.h"

#include "platform/name_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks found before outcome, so a path gone before its turn reads "missing" while its outcome is
// still the default NotRun.
const char* outcomeName(const FileResult& result)
{
    if (!result.found)
        return "missing";
    // NotRun and any value not listed here fall through to the generic "failed".
    switch (result.outcome) {
    case RepairOutcome::Saved:
        return "saved";
    case RepairOutcome::OpenFailed:
        return "cannot-open";
    case RepairOutcome::NothingMade:
        return "nothing-recovered";
    case RepairOutcome::PackFailed:
        return "cannot-pack";
    case RepairOutcome::SaveFailed:
        return "cannot-save";
    case RepairOutcome::Stopped:
        return "stopped";
    case RepairOutcome::NotRun:
        break;
    }
    return "failed";
}

// Sets item[key] to name. JSON text is Unicode: a name that is not UTF-8 is given there with
// U+FFFD for each byte that is not, and its exact bytes, two lowercase hex digits each, under
// key + "Hex", so no name is lost.
void putName(nlohmann::json& item, const std::string& key, const std::string& name)
{
    // A valid name is stored as it is, with no Hex key beside it.
    if (platform::IsValidUtf8(name)) {
        item[key] = name;
        return;
    }
    item[key] = platform::ValidUtf8(name);
    // Each byte becomes two digits, high nibble first: byte 0xFF gives Hex[15] twice, "ff", so the
    // Hex string is always twice the name's length.
    constexpr char Hex[] = "0123456789abcdef";
    std::string hex;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        hex += Hex[byte >> 4];
        hex += Hex[byte & 0x0F];
    }
    item[key + "Hex"] = hex;
}

std::string joined(const std::vector<std::string>& names)
{
    // The separator goes only before the second and later names: {"a", "b"} gives "a, b", and an
    // empty list gives "".
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

nlohmann::json FileReportJson(const std::string& input, const FileResult& result)
{
    const RepairReport& report = result.report;
    // Built as an array up front, so "entries" is an empty array rather than absent when no entry
    // was found.
    nlohmann::json entries = nlohmann::json::array();
    for (const auto& entry : report.entries) {
        nlohmann::json item = {{"offset", entry.offset},
                               {"method", entry.method},
                               {"state", EntryStateName(entry.state)},
                               {"size", entry.size}};
        putName(item, "name", entry.name);
        if (!entry.cutBy.empty())
            item["cutBy"] = entry.cutBy; // a cap on the work for this file cut it
        if (!entry.provenBy.empty())
            item["provenBy"] = entry.provenBy; // proved only once that damage was undone
        entries.push_back(std::move(item));
    }
    // These keys are in every record; the sections below are added only when they have something
    // in them.
    nlohmann::json json = {{"input", input},
                           {"outcome", outcomeName(result)},
                           {"entries", entries},
                           {"repairedParts", report.repairedParts},
                           {"droppedParts", report.droppedParts},
                           {"lostParts", report.lostParts},
                           {"droppedReferences", report.droppedReferences},
                           {"mimetypeRestored", report.mimetypeRestored},
                           {"manifestRebuilt", report.manifestRebuilt},
                           {"stylesRebuilt", report.stylesRebuilt},
                           {"stylesCompleted", report.stylesCompleted},
                           {"contentRebuilt", report.contentRebuilt},
                           {"picturesPlaced", report.picturesPlaced}};
    // Each capped part becomes an object pairing the part with the limit that stopped its mending.
    if (!report.cappedParts.empty()) {
        nlohmann::json capped = nlohmann::json::array();
        for (const auto& part : report.cappedParts)
            capped.push_back({{"part", part.part}, {"limit", part.limit}});
        json["cappedParts"] = capped;
    }
    if (!report.leftOut.empty()) {
        nlohmann::json leftOut = nlohmann::json::array();
        for (const auto& left : report.leftOut) {
            nlohmann::json item = {{"reason", left.reason}};
            putName(item, "name", left.name);
            if (!left.sameAs.empty())
                putName(item, "sameAs", left.sameAs);
            leftOut.push_back(std::move(item));
        }
        json["leftOut"] = leftOut;
    }
    if (!report.renamed.empty()) {
        nlohmann::json renamed = nlohmann::json::array();
        for (const auto& rename : report.renamed) {
            nlohmann::json item = {{"reason", rename.reason}};
            putName(item, "from", rename.from);
            putName(item, "to", rename.to);
            renamed.push_back(std::move(item));
        }
        json["renamed"] = renamed;
    }
    if (!report.textTransferUndone.empty())
        json["textTransferUndone"] = report.textTransferUndone;
    if (!report.reordered.empty()) {
        nlohmann::json reordered = nlohmann::json::array();
        for (const auto& name : report.reordered)
            reordered.push_back(platform::ValidUtf8(name));
        json["reordered"] = reordered;
    }
    // The output path is given only for a saved copy; error appears whenever the error code is
    // set, whatever the outcome.
    if (result.saved())
        json["output"] = result.outputPath;
    if (result.error)
        json["error"] = result.error.message();
    return json;
}

nlohmann::json RunReportJson(const std::string& version, const std::vector<std::string>& inputs,
                             const std::vector<FileResult>& results)
{
    nlohmann::json report = {{"version", version}, {"files", nlohmann::json::array()}};
    // Stops at the shorter list: three inputs and two results give two records.
    for (std::size_t i = 0; i < results.size() && i < inputs.size(); ++i)
        report["files"].push_back(FileReportJson(inputs[i], results[i]));
    return report;
}

std::string FileSummary(const FileResult& result)
{
    const RepairReport& report = result.report;
    // One counter per state, indexed by the state's enum value; Complete is reported as
    // "unchecked".
    std::size_t counts[5] = {};
    for (const auto& entry : report.entries)
        ++counts[static_cast<int>(entry.state)];
    std::string text =
        std::to_string(report.entries.size()) + " entries (" +
        std::to_string(counts[static_cast<int>(EntryState::Intact)]) + " intact, " +
        std::to_string(counts[static_cast<int>(EntryState::Complete)]) + " unchecked, " +
        std::to_string(counts[static_cast<int>(EntryState::Damaged)]) + " damaged, " +
        std::to_string(counts[static_cast<int>(EntryState::Partial)]) + " partial, " +
        std::to_string(counts[static_cast<int>(EntryState::Empty)]) + " empty)";
    // Entries whose cutBy is set, counted once each whatever limit cut them.
    const auto cut = std::count_if(report.entries.begin(), report.entries.end(),
                                   [](const EntryReport& entry) { return !entry.cutBy.empty(); });
    if (cut > 0)
        text += "; " + std::to_string(cut) + " cut by the limits on this file's work";
    if (!report.repairedParts.empty())
        text += "; mended " + joined(report.repairedParts);
    if (!report.droppedParts.empty())
        text += "; dropped " + joined(report.droppedParts);
    if (report.droppedReferences > 0)
        text +=
            "; removed " + std::to_string(report.droppedReferences) + " reference(s) to lost files";
    if (!report.textTransferUndone.empty()) {
        // Counts the entries whose only proof came after the text-mode damage was reversed.
        const auto proven =
            std::count_if(report.entries.begin(), report.entries.end(), [](const EntryReport& e) {
                return e.provenBy == provenby::TextTransferUndone;
            });
        text += "; text-mode transfer undone (" + report.textTransferUndone + ", " +
                std::to_string(proven) + " entries proven after it)";
    }
    if (!report.reordered.empty())
        text += "; put back in order " + joined(report.reordered);
    if (report.mimetypeRestored)
        text += "; mimetype restored";
    if (report.manifestRebuilt)
        text += "; manifest rebuilt";
    if (report.stylesRebuilt)
        text += "; styles rebuilt";
    if (report.stylesCompleted)
        text += "; styles completed";
    if (report.contentRebuilt)
        text += "; content rebuilt";
    if (report.picturesPlaced > 0)
        text += "; " + std::to_string(report.picturesPlaced) + " unframed picture(s) given pages";
    if (!report.lostParts.empty())
        text += "; lost " + joined(report.lostParts);
    if (!report.cappedParts.empty()) {
        std::vector<std::string> parts;
        for (const auto& part : report.cappedParts)
            parts.push_back(part.part + " (" + part.limit + ")");
        text += "; too big to mend: " + joined(parts);
    }
    for (const auto& rename : report.renamed)
        text += "; renamed " + rename.from + " -> " + rename.to + " (" + rename.reason + ")";
    // What the container could not hold is counted; what was left out for its name or as a
    // copy is named.
    std::size_t notHeld = 0;
    // Entries left out because the container was full are only counted; those left out for their
    // name or as a copy are each named, with " of " and the original when sameAs is set.
    for (const auto& left : report.leftOut) {
        if (left.reason == leftout::TooLarge || left.reason == leftout::TooManyEntries)
            ++notHeld;
        else
            text += "; left out " + left.name + " (" + left.reason +
                    (left.sameAs.empty() ? "" : " of " + left.sameAs) + ")";
    }
    // One entry reads "1 entry", any other count "entries": two give "2 entries the container
    // could not hold left out".
    if (notHeld > 0)
        text += "; " + std::to_string(notHeld) + " entr" + (notHeld == 1 ? "y" : "ies") +
                " the container could not hold left out";
    return text;
}

// Indented by two spaces, with non-ASCII characters kept as they are rather than escaped, and a
// final newline.
bool WriteReport(const std::string& path, const nlohmann::json& report)
{
    // Entry names are bytes from a damaged file: what is not UTF-8 is replaced, not thrown.
    const std::string text =
        report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // A temporary file made new beside the report (no link followed, nothing replaced), then
    // renamed into place: a link planted at the temporary name cannot redirect the write.
    std::string temporary = path + ".XXXXXX";
    // mkstemp fills in the X's and creates the file, failing if the name exists; on failure
    // nothing has been made and the target is untouched.
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    std::size_t done = 0;
    // write may put fewer bytes than asked, so the loop resumes from done; an interrupted call is
    // retried, while any other error or a zero return leaves done short.
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<std::size_t>(put);
    }
    // mkstemp creates the file readable by its owner only; the report is given ordinary
    // permissions before it takes the target's name.
    const bool written = done == text.size() && ::fchmod(fd, 0644) == 0;
    // close is first in the condition so it always runs; on any failure the temporary is removed
    // and the file at path keeps its old contents.
    if (::close(fd) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        (void)std::remove(temporary.c_str());
        return false;
    }
    return true;
}
