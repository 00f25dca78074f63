// tarvel-draw: repairs damaged drawings from the command line.
//   tarvel-draw [OPTION]... FILE...
// Exit status: 0 every file was saved, 1 any file failed (or the run was stopped, or the report
// could not be written), 2 usage.
#include "batch/repair_batch.h"
#include "batch/repair_summary.h"
#include "cli/terminal_view.h"
#include "engine/workspace.h"
#include "platform/file_system.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <getopt.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int ExitAllSaved = 0;
constexpr int ExitSomeFailed = 1;
constexpr int ExitUsage = 2;
constexpr const char* Version = "8.12.01";
// More workers than this only add threads that wait: the machine's cores are far fewer.
constexpr std::size_t MaxJobs = 256;

// The number of files repaired at once unless -j says otherwise: one per core.
std::size_t defaultJobs()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

// A -j value: a whole number from 1 to MaxJobs, nothing else.
std::optional<std::size_t> parseJobs(std::string_view text)
{
    std::size_t jobs = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), jobs);
    if (error != std::errc() || end != text.data() + text.size() || jobs < 1 || jobs > MaxJobs)
        return std::nullopt;
    return jobs;
}

void printHelp()
{
    std::fputs("Usage: tarvel-draw [OPTION]... FILE...\n"
               "Repairs damaged OpenDocument drawings. Each FILE is read, never changed; its\n"
               "repaired copy is saved as REC_<name> in DIR, numbered when that name is taken.\n"
               "Options may come before, between or after the files; -- ends them.\n"
               "\n"
               "  -o, --output DIR    save the repaired copies in DIR (made when missing;\n"
               "                      default: the current directory)\n"
               "  -j, --jobs N        repair N files at once (1 to 256; default: one per core);\n"
               "                      the log still shows each file whole, in the order given\n"
               "      --report FILE   write a JSON report of what was found, recovered whole\n"
               "                      (CRC-32 checked) or in part, rebuilt and lost\n"
               "  -q, --quiet         print only problems and the closing summary\n"
               "  -v, --verbose       also print a one-line summary of each file on stderr\n"
               "  -h, --help          show this help and exit\n"
               "  -V, --version       show the version and exit\n"
               "\n"
               "Exit status: 0 when every file was saved, 1 when any was not, 2 for usage errors.\n"
               "Ctrl+C stops after the files being repaired; a second Ctrl+C, a hang-up or a quit\n"
               "signal stops at once. The run then ends as usual, without a cut file.\n",
               stdout);
}

// A usage error: what is wrong on one line, then where to read more.
int usageError(const std::string& problem)
{
    std::fprintf(stderr,
                 "tarvel-draw: %s\n"
                 "Try 'tarvel-draw --help' for more information.\n",
                 ForTerminal(problem).c_str());
    return ExitUsage;
}

int run(int argc, char** argv)
{
    // Before anything is made: an interrupt from here on ends the run through the normal exit,
    // which removes the private workspace.
    TerminalView::InstallStopHandler();
    std::string destFolder;
    std::string reportPath;
    TerminalOutput output;
    std::size_t jobs = defaultJobs();
    constexpr int ReportOption = 1000;
    const option longOptions[] = {{"output", required_argument, nullptr, 'o'},
                                  {"jobs", required_argument, nullptr, 'j'},
                                  {"report", required_argument, nullptr, ReportOption},
                                  {"quiet", no_argument, nullptr, 'q'},
                                  {"verbose", no_argument, nullptr, 'v'},
                                  {"help", no_argument, nullptr, 'h'},
                                  {"version", no_argument, nullptr, 'V'},
                                  {nullptr, 0, nullptr, 0}};
    opterr = 0;
    // Options may stand anywhere among the files (getopt moves the files to the end); "--"
    // ends them, so that a file whose name starts with '-' can still be given.
    for (int c; (c = getopt_long(argc, argv, ":o:j:hqVv", longOptions, nullptr)) != -1;) {
        switch (c) {
        case 'o':
            destFolder = optarg;
            break;
        case 'j':
            if (const auto parsed = parseJobs(optarg)) {
                jobs = *parsed;
                break;
            }
            return usageError("-j needs a number of files from 1 to " + std::to_string(MaxJobs) +
                              ", not '" + optarg + "'");
        case ReportOption:
            reportPath = optarg;
            break;
        case 'q':
            output.log = false;
            break;
        case 'v':
            output.fileSummaries = true;
            break;
        case 'h':
            printHelp();
            return ExitAllSaved;
        case 'V':
            std::printf("tarvel-draw %s\n", Version);
            return ExitAllSaved;
        case ':':
            if (optopt == 'o')
                return usageError("option -o needs a folder");
            if (optopt == 'j')
                return usageError("option -j needs a number");
            return usageError("option --report needs a file");
        default: // optopt names an unknown short option; a long one is where getopt stopped
            return usageError("unknown option '" +
                              (optopt != 0 ? std::string{'-', static_cast<char>(optopt)}
                                           : std::string(argv[optind - 1])) +
                              "'");
        }
    }
    std::vector<std::string> files(argv + optind, argv + argc);
    if (files.empty())
        return usageError("no input file given");

    // The report is written over its path: one of the inputs there would be lost.
    if (!reportPath.empty() && std::any_of(files.begin(), files.end(), [&](const std::string& f) {
            std::error_code ec;
            return f == reportPath || std::filesystem::equivalent(f, reportPath, ec);
        })) {
        return usageError("the report " + reportPath + " is one of the input files");
    }

    if (destFolder.empty())
        destFolder = platform::CurrentDirectory();
    if (!platform::IsDirectory(destFolder)) {
        std::error_code ec;
        std::filesystem::create_directories(destFolder, ec);
        if (ec) // every file then fails to save, with its own message
            std::fprintf(stderr, "tarvel-draw: cannot create %s: %s\n",
                         ForTerminal(destFolder).c_str(), ec.message().c_str());
    }
    destFolder = platform::WithTrailingSeparator(destFolder);
    if (WorkspaceFolder().empty()) {
        std::fprintf(stderr, "tarvel-draw: cannot make a private workspace in %s\n",
                     GetTempFolder().c_str());
        return ExitSomeFailed;
    }

    TerminalView view(files, destFolder, stdout, stderr, output);
    // No more workers than files: one file is repaired as it always was.
    const BatchSummary summary = RunRepairBatch(view, std::min(jobs, files.size()));
    bool reportWritten = true;
    if (!reportPath.empty()) {
        nlohmann::json report = {{"version", Version}, {"files", nlohmann::json::array()}};
        const auto& results = view.Results();
        for (std::size_t i = 0; i < results.size(); ++i)
            report["files"].push_back(FileReportJson(files[i], results[i]));
        reportWritten = WriteReport(reportPath, report);
        if (!reportWritten)
            std::fprintf(stderr, "tarvel-draw: cannot write the report %s\n",
                         ForTerminal(reportPath).c_str());
    }
    std::printf("%zu of %zu file(s) repaired into %s", summary.saved, files.size(),
                ForTerminal(destFolder).c_str());
    if (summary.stopped)
        std::printf(" (stopped by user)");
    std::printf("\n");
    return summary.saved == files.size() && reportWritten ? ExitAllSaved : ExitSomeFailed;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvel-draw: %s\n", e.what());
        return ExitSomeFailed;
    }
}
