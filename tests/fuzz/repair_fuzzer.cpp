// libFuzzer target: one whole repair per input. The bytes become a file in a private folder, one
// CFileRepairer turns it into REC_<name> in an empty destination folder, and the output is removed
// again. A repair that leaves anything behind in the temp folder, or lets it grow past a cap while
// it runs, is reported as a crash, so that libFuzzer keeps the input that did it.
#include "engine/file_repairer.h"
#include "engine/log_sink.h"
#include "engine/workspace.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

constexpr std::string_view InputName = "drawing.odg";
// What the temp folder may hold while one repair runs. An input is at most a few hundred KiB
// (scripts/fuzz.sh sets -max_len), so a repair whose temp data is bounded by its input stays far
// below this; TARVEL_FUZZ_TEMP_LIMIT_MB changes it.
constexpr std::uint64_t DefaultTempLimitMb = 1024;
// How often the watch adds up the temp folder while a repair runs.
constexpr long WatchIntervalNs = 100'000'000;
// Descriptors nftw may hold open at once.
constexpr int WalkDescriptors = 16;
// Leftovers named when a repair leaves some behind.
constexpr int LeftoversNamed = 10;

class DroppingLog final : public LogSink
{
public:
    void AppendLine(std::string_view) override {}
};

// The folders of the harness. Made once and never freed: the watch thread reads them until the
// process ends, after static destructors may have run.
struct Folders
{
    std::string root;      // the engine's $TMPDIR, with a trailing separator
    std::string input;     // root + "in/" + InputName
    std::string dest;      // root + "out/", empty between repairs
    std::string workspace; // the engine's private folder under root, without a trailing separator
    std::uint64_t tempLimit = DefaultTempLimitMb << 20;
};
Folders* g_folders = nullptr; // written once by LLVMFuzzerInitialize, before the watch starts

std::atomic<bool> g_repairRunning{false};

// nftw hands its callbacks no context, so one walk at a time keeps its totals here. The watch
// thread and the leftover check never walk at the same time: the check runs between repairs.
std::uint64_t g_walkBytes = 0;
std::uint64_t g_walkLargest = 0;
char g_walkLargestPath[PATH_MAX] = {};
int g_leftovers = 0;

std::string withoutTrailingSeparator(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The harness's own code is left out of the coverage, so that how often the watch ran during an
// input never looks like new behaviour of the engine.
__attribute__((no_sanitize("coverage"))) int addFileSize(const char* path, const struct stat* info,
                                                         int type, FTW*)
{
    if (type == FTW_F && info->st_size > 0) {
        const auto size = static_cast<std::uint64_t>(info->st_size);
        g_walkBytes += size;
        if (size > g_walkLargest) {
            g_walkLargest = size;
            (void)std::snprintf(g_walkLargestPath, sizeof g_walkLargestPath, "%s", path);
        }
    }
    return 0; // entries removed during the walk are skipped, never an error
}

// Adds up the temp folder every WatchIntervalNs while a repair runs; ends the process with the
// input kept as a crash when it holds more than the cap.
__attribute__((no_sanitize("coverage"))) void watchTempFolder()
{
    const timespec interval = {0, WatchIntervalNs};
    for (;;) {
        (void)::nanosleep(&interval, nullptr);
        if (!g_repairRunning.load())
            continue;
        g_walkBytes = 0;
        g_walkLargest = 0;
        g_walkLargestPath[0] = '\0';
        (void)::nftw(g_folders->root.c_str(), addFileSize, WalkDescriptors, FTW_PHYS);
        if (g_repairRunning.load() && g_walkBytes > g_folders->tempLimit) {
            std::fprintf(stderr,
                         "repair_fuzzer: the temp folder holds %llu bytes during one repair "
                         "(cap %llu); largest file %llu bytes: %s\n",
                         static_cast<unsigned long long>(g_walkBytes),
                         static_cast<unsigned long long>(g_folders->tempLimit),
                         static_cast<unsigned long long>(g_walkLargest), g_walkLargestPath);
            std::abort();
        }
    }
}

__attribute__((no_sanitize("coverage"))) int noteLeftover(const char* path, const struct stat* info,
                                                          int, FTW*)
{
    const std::string_view entry = path;
    if (entry == withoutTrailingSeparator(g_folders->root) || entry == g_folders->workspace ||
        entry == g_folders->root + "in" || entry == withoutTrailingSeparator(g_folders->dest))
        return 0;
    if (g_leftovers++ < LeftoversNamed)
        std::fprintf(stderr, "repair_fuzzer: left behind: %s (%lld bytes)\n", path,
                     static_cast<long long>(info->st_size));
    return 0;
}

// Between repairs the temp folder holds only the harness's two empty folders and the engine's
// empty private folder; anything more would pile up over a batch of files.
__attribute__((no_sanitize("coverage"))) void checkNothingLeft()
{
    g_leftovers = 0;
    (void)::nftw(g_folders->root.c_str(), noteLeftover, WalkDescriptors, FTW_PHYS);
    if (g_leftovers > 0) {
        std::fprintf(stderr, "repair_fuzzer: %d items left behind after one repair\n", g_leftovers);
        std::abort();
    }
}

int removeEntry(const char* path, const struct stat*, int type, FTW*)
{
    // An entry that cannot be removed stays; scripts/fuzz.sh removes the whole temp folder.
    (void)(type == FTW_DP ? ::rmdir(path) : ::unlink(path));
    return 0;
}

void removeRoot()
{
    if (g_folders != nullptr)
        (void)::nftw(g_folders->root.c_str(), removeEntry, WalkDescriptors, FTW_PHYS | FTW_DEPTH);
}

[[nodiscard]] bool writeInput(const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open(g_folders->input.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && written == size;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "repair_fuzzer: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

} // namespace

// Makes the private folder under $TMPDIR (else /tmp) and points the engine's $TMPDIR into it, so
// that everything a repair writes lies where the watch and the leftover check look.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        withoutTrailingSeparator(base != nullptr && *base != '\0' ? base : "/tmp");
    pattern += "/tarvel-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        fail("cannot make the private folder");

    g_folders = new Folders; // lives as long as the process, see Folders
    g_folders->root = pattern + "/";
    g_folders->input = g_folders->root + "in/" + std::string(InputName);
    g_folders->dest = g_folders->root + "out/";
    if (const char* limit = std::getenv("TARVEL_FUZZ_TEMP_LIMIT_MB"))
        g_folders->tempLimit = std::strtoull(limit, nullptr, 10) << 20;
    if (::mkdir((g_folders->root + "in").c_str(), 0700) != 0 ||
        ::mkdir(g_folders->dest.c_str(), 0700) != 0)
        fail("cannot make the input and output folders");
    if (::setenv("TMPDIR", g_folders->root.c_str(), 1) != 0)
        fail("cannot set TMPDIR");

    // The engine makes its private folder on first use; made now, it is there from the start.
    g_folders->workspace = withoutTrailingSeparator(WorkspaceFolder());
    if (g_folders->workspace.empty())
        fail("the engine cannot make its workspace");
    (void)std::atexit(removeRoot);
    std::thread(watchTempFolder).detach();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!writeInput(data, size))
        fail("cannot write the input file");
    g_repairRunning.store(true);
    {
        DroppingLog log;
        CFileRepairer repairer;
        (void)repairer.RepairFile(g_folders->input, g_folders->dest, &log);
        if (!repairer.OutputPath().empty())
            (void)::unlink(repairer.OutputPath().c_str());
    }
    g_repairRunning.store(false);
    (void)::unlink(g_folders->input.c_str());
    checkNothingLeft();
    return 0;
}
