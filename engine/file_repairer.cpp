#include "engine/file_repairer.h"

#include "content/content_part.h"
#include "content/entry_name_repair.h"
#include "content/package_repair.h"
#include "content/xml_weight.h"
#include "engine/log_texts.h"
#include "engine/output_naming.h"
#include "engine/workspace.h"
#include "package/package_assembly.h"
#include "platform/file_system.h"
#include "platform/partial_file.h"
#include "salvage/entry_names.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr std::string_view OutputPrefix = "REC_";
constexpr std::string_view ContentPartName = "content.xml";
constexpr std::string_view ContentCopyName = "content1.xml";
// How often a name is chosen again when another program takes it between the choice and the
// copy; beyond that the save is reported as failed.
constexpr int MaxNamingRaces = 16;

// Whether the tree holds anything of the drawing: the mimetype and the manifest alone describe
// a package that holds nothing, which LibreOffice refuses to open.
bool holdsDocument(const std::string& tree)
{
    const auto entries = platform::ListDirectory(tree);
    if (!entries)
        return false;
    return std::any_of(entries->begin(), entries->end(), [&](const platform::DirectoryEntry& e) {
        if (e.isSymlink || e.name == "mimetype" || e.name == "META-INF")
            return false;
        return e.isDirectory ? platform::ContainsRegularFile(tree + e.name + "/")
                             : platform::IsRegularFile(tree + e.name);
    });
}

void deleteWorkspaceItems(const std::string& folder)
{
    (void)platform::DeleteFile(folder + std::string(TempArchiveName));
    (void)platform::DeleteFile(folder + std::string(PackedContainerName));
    (void)platform::DeleteFile(folder + std::string(ContentCopyName));
    (void)CDirectoryManager().DeleteDirectoryTree(folder + std::string(WorkspaceTreeName) + "/");
}

// Stored entries from this size on are placed as their heads (see EntrySource::headOnly).
constexpr std::int64_t HeadOnlyFrom = std::int64_t{2} << 20;

} // namespace

CFileRepairer::CFileRepairer() : CFileRepairer(WorkspaceFolder()) {}

CFileRepairer::CFileRepairer(std::string workspaceFolder)
    : m_workspaceFolder(std::move(workspaceFolder))
{
    ResetWorkspace(m_workspaceFolder);
    m_scratchFolder = m_workspaceFolder;
    // The container is packed from this very input: a large stored picture that checks is
    // copied once, from the input into the container, and never into the workspace.
    m_headOnlyFrom = HeadOnlyFrom;
}

CFileRepairer::~CFileRepairer()
{
    ResetWorkspace(m_workspaceFolder);
    m_localHeaderOffsets.clear();
    m_dataDescriptorOffsets.clear();
    m_centralHeaderOffsets.clear();
    m_file.Close();
}

void CFileRepairer::LogLine(std::string text)
{
    if (m_pLogWnd)
        m_pLogWnd->AppendLine(text);
}

bool CFileRepairer::ExtractFileContent()
{
    ScanSignatures();
    const std::string workspace = m_workspaceFolder.empty()
                                      ? std::string()
                                      : m_workspaceFolder + std::string(WorkspaceTreeName) + "/";
    if (workspace.empty()) // without a private folder there is nowhere safe to write
        return true;
    SalvageEntries(workspace);
    m_report.textTransferUndone =
        std::string(salvage::TextTransferName(UndoTextTransfer(workspace)));
    // Names the salvage could not put right by the central directory are put right by what
    // the package refers to, and made safe for the manifest, before any part is read by name.
    const auto names = content::RepairEntryNames(platform::WithTrailingSeparator(workspace));
    for (const auto& rename : names.renamed) {
        m_renamedEntries.push_back({rename.from, rename.to, rename.reason});
        if (auto source = m_entrySources.extract(rename.from))
            m_entrySources.insert_or_assign(rename.to, std::move(source.mapped()));
        for (EntryReport& entry : m_entryReports)
            if (entry.name == rename.from)
                entry.name = rename.to;
    }
    for (const auto& name : names.removed) {
        m_omittedEntries.push_back({name, std::string(namefix::NotXmlSafe), {}});
        m_entrySources.erase(name);
        std::erase_if(m_entryReports, [&](const EntryReport& entry) { return entry.name == name; });
    }
    m_report.reordered = ReorderedEntries();
    for (const auto& rename : names.renamed)
        std::replace(m_report.reordered.begin(), m_report.reordered.end(), rename.from, rename.to);
    for (EntryReport& entry : m_entryReports)
        if (entry.state == EntryState::Intact &&
            std::find(m_report.reordered.begin(), m_report.reordered.end(), entry.name) !=
                m_report.reordered.end())
            entry.provenBy = provenby::PutBackInOrder;
    for (const auto& rename : RenamedEntries())
        m_report.renamed.push_back({rename.from, rename.to, rename.reason});
    for (const auto& omitted : OmittedEntries())
        m_report.leftOut.push_back({omitted.name, omitted.reason, omitted.sameAs});
    return true;
}

const RepairReport& CFileRepairer::Report() const
{
    m_report.entries = SalvagedEntries();
    return m_report;
}

bool CFileRepairer::OpenInputFile(const std::string& path)
{
    m_file.Close();
    if (m_file.OpenExclusiveRead(path))
        return true;
    m_lastError = m_file.LastError();
    return false;
}

bool CFileRepairer::RepairFile(std::string inputPath, std::string destFolder, LogSink* logWnd)
{
    m_pLogWnd = logWnd;
    m_outcome = RepairOutcome::NotRun;
    m_outputPath.clear();
    const std::string& temp = m_workspaceFolder;
    const std::string tree = temp + std::string(WorkspaceTreeName) + "/";
    deleteWorkspaceItems(temp);

    LogLine(std::string(logtext::OpeningFile));
    if (temp.empty() || !OpenInputFile(inputPath)) {
        if (temp.empty())
            m_lastError = std::error_code(EACCES, std::generic_category());
        LogLine(std::string(logtext::OpeningFileFail));
        m_outcome = RepairOutcome::OpenFailed;
        deleteWorkspaceItems(temp);
        return true;
    }
    LogLine(std::string(logtext::OpeningFileDone));
    LogLine(std::string(logtext::ExtractingContent));
    if (ExtractFileContent() && !stopIfCancelled()) {
        LogLine(std::string(logtext::ExtractingContentDone));
        LogLine(std::string(logtext::MakingNewFile));

        // The salvaged content part may be a read-only extract; it is replaced by a fresh,
        // writable copy of itself made from a working copy. The working copy lies beside the
        // tree, never in it: LibreOffice refuses a package holding an entry that its manifest
        // does not list.
        const std::string content = tree + std::string(ContentPartName);
        const std::string contentCopy = temp + std::string(ContentCopyName);
        (void)platform::CopyFile(content, contentCopy, false); // no content part: nothing to copy
        (void)platform::SetNormalAttributes(content);
        (void)platform::DeleteFile(content);
        RepairContentPart(contentCopy, content);
        (void)platform::DeleteFile(contentCopy);
        keepPassThroughOfCopy(tree, std::string(ContentPartName));

        // LibreOffice loads a package only when its parts parse, every picture they name is
        // there and the manifest lists exactly what the package holds.
        recordPackageRepair(content::RepairPackageTree(tree, contentSalvagedWhole(), temp));

        // An input that gave nothing at all (not a container, or no entry survived) would be
        // packed into an empty container that opens nowhere; nothing is saved for it.
        if (stopIfCancelled()) {
            deleteWorkspaceItems(temp);
            return true;
        }
        const bool salvaged = HasFilesToPack(tree) && holdsDocument(tree);
        if (!salvaged) {
            LogLine(std::string(logtext::NoRecoverableContent)); // nothing made is no "Done"
            m_outcome = RepairOutcome::NothingMade;
        } else {
            packAndSave(inputPath, destFolder, tree);
        }
    }
    deleteWorkspaceItems(temp);
    return true;
}

void CFileRepairer::keepPassThroughOfCopy(const std::string& tree, const std::string& name)
{
    const auto source = m_entrySources.find(name);
    if (source == m_entrySources.end() || !source->second.intact)
        return;
    // The copy is a new file: it is taken over as its entry's bytes only when it holds exactly
    // what they give, and from then on only while nothing writes to it.
    salvage::EntrySource& entry = source->second;
    const std::string path = tree + name;
    const bool same =
        platform::FileSize(path) == std::optional<std::int64_t>(entry.intact->uncompressedSize) &&
        salvage::CrcOfFile(path) == std::optional<std::uint32_t>(entry.intact->crc);
    entry.placedAs = same ? platform::PinIdentity(path) : std::nullopt;
    if (!entry.placedAs)
        entry.intact.reset();
}

bool CFileRepairer::stopIfCancelled()
{
    if (!CancelRequested())
        return false;
    m_outcome = RepairOutcome::Stopped;
    return true;
}

bool CFileRepairer::packTree(const std::string& tree, const std::string& container)
{
    // Entries that lay intact in the input are taken over as their bytes lie, not compressed
    // again, as long as nothing has written to their files since salvage placed them.
    PackageSources sources;
    sources.input = &m_file;
    for (const auto& [name, source] : EntrySources()) {
        if (source.intact && source.placedAs)
            sources.intact.emplace(
                name, PassThroughSource{*source.intact, *source.placedAs, source.headOnly});
        if (source.method == zip::MethodStored)
            sources.stored.insert(name);
    }
    PackageAssemblyResult result;
    (void)AssembleDocumentPackage(tree, container, &result, &sources, m_cancel);
    if (result.containerWritten && !result.leftOut.empty()) {
        // The manifest lists what the tree holds, and LibreOffice refuses a package that lacks
        // an entry its manifest lists: what the container could not hold leaves the tree, the
        // package parts are mended again and the tree is packed once more.
        for (const auto& left : result.leftOut) {
            const std::string_view reason = left.reason == zip::LeftOutReason::TooLarge
                                                ? leftout::TooLarge
                                                : leftout::TooManyEntries;
            m_report.leftOut.push_back({left.name, std::string(reason), {}});
            (void)platform::SetNormalAttributes(tree + left.name);
            (void)platform::DeleteFile(tree + left.name);
        }
        const auto again =
            content::RepairPackageTree(tree, contentSalvagedWhole(), m_workspaceFolder);
        m_report.manifestRebuilt = m_report.manifestRebuilt || again.manifestRebuilt;
        (void)platform::DeleteFile(container);
        result = {};
        (void)AssembleDocumentPackage(tree, container, &result, &sources, m_cancel);
    }
    if (result.stopped)
        return false;
    if (!result.containerWritten) {
        m_lastError = result.error ? result.error : std::make_error_code(std::errc::io_error);
        return false;
    }
    return true;
}

void CFileRepairer::packAndSave(const std::string& inputPath, const std::string& destFolder,
                                const std::string& tree)
{
    // The container is written straight into a hidden file in the destination folder and
    // named only once it is whole and on disk: a failure, a stop or a kill on the way never
    // leaves a cut file under a real name, and the hidden file goes with every failure.
    std::error_code error;
    auto partial = platform::PartialFile::Create(destFolder, &error);
    if (!partial) {
        m_lastError = error;
        m_outcome = RepairOutcome::SaveFailed;
        LogLine(std::string(logtext::SavingRepairedFileFail));
        return;
    }
    const bool packed = packTree(tree, partial->Path());
    if (stopIfCancelled())
        return; // the partial file goes with it
    LogLine(std::string(packed ? logtext::MakingNewFileDone : logtext::MakingNewFileFail));
    (void)CDirectoryManager().DeleteDirectoryTree(tree);
    (void)platform::DeleteFile(m_workspaceFolder + std::string(TempArchiveName));
    if (!packed) {
        m_outcome = RepairOutcome::PackFailed; // m_lastError says why (a full disk...)
        return;
    }
    if (!partial->Sync(&error)) {
        m_lastError = error;
        m_outcome = RepairOutcome::SaveFailed;
        LogLine(std::string(logtext::SavingRepairedFileFail));
        return;
    }
    saveResult(inputPath, destFolder, *partial);
}

void CFileRepairer::recordPackageRepair(const content::PackageRepairReport& package)
{
    m_report.repairedParts = package.repairedParts;
    m_report.droppedParts = package.droppedParts;
    m_report.lostParts = package.lostParts;
    m_report.cappedParts.clear();
    for (const auto& capped : package.cappedParts)
        m_report.cappedParts.push_back({capped.path, content::XmlLimitName(capped.limit)});
    m_report.droppedReferences = package.droppedReferences;
    m_report.mimetypeRestored = package.mimetypeRestored;
    m_report.manifestRebuilt = package.manifestRebuilt;
    m_report.stylesRebuilt = package.stylesRebuilt;
    m_report.stylesCompleted = package.stylesCompleted;
    m_report.contentRebuilt = package.contentRebuilt;
    m_report.picturesPlaced = package.picturesPlaced;
}

bool CFileRepairer::contentSalvagedWhole() const
{
    const auto& entries = SalvagedEntries();
    return std::any_of(entries.begin(), entries.end(), [](const EntryReport& e) {
        return e.name == ContentPartName &&
               (e.state == EntryState::Intact || e.state == EntryState::Complete);
    });
}

void CFileRepairer::saveResult(const std::string& inputPath, const std::string& destFolder,
                               platform::PartialFile& partial)
{
    const std::string candidate =
        destFolder + std::string(OutputPrefix) + platform::FileNameOf(inputPath);
    std::error_code error;
    bool saved = false;
    std::string output;
    for (int attempt = 0; attempt < MaxNamingRaces && !saved; ++attempt) {
        output = MakeUniqueOutputName(candidate);
        const auto result = partial.Publish(output, &error);
        saved = result == platform::PublishResult::Published;
        if (result == platform::PublishResult::NameTaken)
            error = std::make_error_code(std::errc::file_exists);
        else if (!saved)
            break; // only a name taken in the meantime is worth another try
    }
    m_lastError = saved ? std::error_code() : error;
    if (saved) {
        m_outcome = RepairOutcome::Saved;
        m_outputPath = output;
        LogLine(std::string(logtext::RepairedFileName) + output);
    } else {
        m_outcome = RepairOutcome::SaveFailed;
        LogLine(std::string(logtext::SavingRepairedFileFail));
    }
}
