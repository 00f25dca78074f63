// Runs the tarvel-draw program as a user would and checks its output, exit status and files.
#include "cli/terminal_view.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::TempDir;

struct ToolRun
{
    // Exit status and signal are folded into one int; runTool negates the signal number, so
    // -SIGINT means the child was killed by SIGINT.
    int status = -1; // exit status, or -signal when killed
    std::string out;
    std::string err;
};

// Starts tarvel-draw with args and TMPDIR set to tmp, its standard output on outFd and its
// standard error written to errPath; closeInChild (the other end of a pipe) is closed in the
// child, so that the program alone holds what it writes to.
pid_t startTool(const std::vector<std::string>& args, const std::string& tmp, int outFd,
                const std::string& errPath, int closeInChild = -1)
{
    const pid_t child = fork();
    if (child == 0) {
        // If the child kept the pipe's read end open, the pipe would always have a reader, and the
        // program could not see its real reader stop reading.
        if (closeInChild >= 0)
            ::close(closeInChild);
        // The result of open is not checked; the file is created with mode 0600 and truncated on
        // every run.
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // dup2 clears close-on-exec on the new descriptor, so stdout survives execv even though
        // runTool opened it with O_CLOEXEC.
        dup2(outFd, 1);
        dup2(err, 2);
        // The program's temporary workspace goes under the fixture's tmp folder, which every run()
        // checks is empty afterwards.
        setenv("TMPDIR", tmp.c_str(), 1);
        // argv[0] is the executable path itself; the const_cast is only for execv's signature, and
        // the strings in args outlive the call.
        std::vector<char*> argv{const_cast<char*>(TARVEL_DRAW_EXE)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TARVEL_DRAW_EXE, argv.data());
        // Reached only if execv fails; _exit leaves the parent's exit handlers and buffered output
        // in the child untouched.
        _exit(127);
    }
    // In the parent this is the child's pid, or -1 if fork failed, which the pipe-based tests
    // check with ASSERT_GE.
    return child;
}

// Runs tarvel-draw with args and TMPDIR set to tmp; when interruptAfterMs is set, sends SIGINT
// that long after the start.
ToolRun runTool(const std::vector<std::string>& args, const TempDir& io, const std::string& tmp,
                int interruptAfterMs = -1)
{
    // Both streams are captured into hidden files in the io folder and deleted once read.
    const std::string outPath = io / ".stdout";
    const std::string errPath = io / ".stderr";
    // O_CLOEXEC keeps this descriptor out of any other child; the tool gets it only through the
    // dup2 in startTool.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = startTool(args, tmp, out, errPath);
    ::close(out);
    // With interruptAfterMs 0 the signal goes out at once, possibly before the program has set up
    // anything.
    if (interruptAfterMs >= 0) {
        usleep(static_cast<useconds_t>(interruptAfterMs) * 1000);
        kill(child, SIGINT);
    }
    int status = 0;
    // Blocks until the child ends, so both output files are complete before they are read.
    waitpid(child, &status, 0);
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    // A signal sent at once may end the child before it even opened its output files.
    run.out = platform::PathExists(outPath) ? testsupport::readText(outPath) : "";
    run.err = platform::PathExists(errPath) ? testsupport::readText(errPath) : "";
    // Removing them keeps a later run from reading stale output.
    platform::DeleteFile(outPath);
    platform::DeleteFile(errPath);
    return run;
}

// Each test gets a fresh dir for inputs, outputs and captured streams, and a separate tmp used as
// the program's TMPDIR.
class Cli : public testing::Test
{
protected:
    TempDir dir;
    TempDir tmp; // the program's temp folder: must be empty again after every run
    ToolRun run(const std::vector<std::string>& args, int interruptAfterMs = -1)
    {
        ToolRun result = runTool(args, dir, tmp.path(), interruptAfterMs);
        // EXPECT rather than ASSERT, so the result is still returned; the dereference on the next
        // line assumes tmp still exists after the run.
        EXPECT_TRUE(testsupport::listTree(tmp.path()).empty());
        EXPECT_TRUE(platform::ListDirectory(tmp.path())->empty()) << "workspace left behind";
        return result;
    }
};

TEST_F(Cli, VersionAndHelp)
{
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tarvel-draw 8.12.01\n");
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind at position 0 returns 0 only when the help text starts with the usage line.
    EXPECT_EQ(help.out.rfind("Usage: tarvel-draw [OPTION]... FILE...\n", 0), 0u) << help.out;
    for (const std::string option :
         {"--output", "--jobs", "--report", "--quiet", "--verbose", "--help", "--version"}) {
        // Only an occurrence followed by a space counts; the second search starts just after the
        // first hit, so any further match means the option is listed twice.
        const std::size_t first = help.out.find(option + ' ');
        EXPECT_NE(first, std::string::npos) << option;
        EXPECT_EQ(help.out.find(option + ' ', first + 1), std::string::npos)
            << option << " is listed twice";
    }
}

// A usage error says what is wrong on one line and where to read more, and repairs nothing.
TEST_F(Cli, UsageErrorsExitWithTwo)
{
    const std::string hint = "Try 'tarvel-draw --help' for more information.\n";
    // Each case pairs arguments with the one-line problem expected on stderr, followed by the
    // hint.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{}, "no input file given"},
        {{"--bogus", "a.odg"}, "unknown option '--bogus'"},
        {{"a.odg", "-qx"}, "unknown option '-x'"},
        {{"-o"}, "option -o needs a folder"},
        {{"a.odg", "--report"}, "option --report needs a file"},
    };
    for (const auto& [args, problem] : cases) {
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err, "tarvel-draw: " + problem + "\n" + hint);
    }
}

TEST_F(Cli, PrintsTheLogOneLinePerLineAndASummary)
{
    const std::string missing = dir / "gone.odg";
    // The out folder does not exist beforehand.
    const ToolRun r = run({"-o", dir / "out", missing});
    EXPECT_EQ(r.status, 1);
    // A missing file gets a header but no "Opening file.." line, and the summary names the
    // destination with a trailing slash.
    EXPECT_EQ(r.out, "Repairing process started\n" + std::string(66, '=') +
                         "\nProcessing File 1 of 1 \nFile Name : " + missing +
                         "\n0 of 1 file(s) "
                         "repaired into " +
                         dir / "out/" + "\n");
    EXPECT_EQ(r.err, "tarvel-draw: " + missing + ": no such file\n");
    // The destination is created even though nothing was saved into it.
    EXPECT_TRUE(platform::IsDirectory(dir / "out")); // made when missing
}

TEST_F(Cli, BadInputsAreReportedAndTheBatchGoesOn)
{
    testsupport::writeFile(dir / "empty.odg", "");
    ASSERT_TRUE(platform::CreateDirectory(dir / "folder.odg"));
    // A folder, a missing path and an empty file, in that order; all three must be processed and
    // each reported on stderr.
    const ToolRun r =
        run({"-o", dir / "out", dir / "folder.odg", dir / "gone.odg", dir / "empty.odg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Processing File 3 of 3 "), std::string::npos);
    EXPECT_NE(r.err.find(dir / "folder.odg" + ": cannot open: Is a directory"), std::string::npos);
    EXPECT_NE(r.err.find(dir / "gone.odg" + ": no such file"), std::string::npos);
    // For the empty file only the "path: " prefix is checked, not the wording.
    EXPECT_NE(r.err.find(dir / "empty.odg" + ": "), std::string::npos);
}

TEST_F(Cli, ADestinationThatCannotBeMadeIsReported)
{
    testsupport::writeFile(dir / "plain-file", "x");
    testsupport::writeFile(dir / "a.odg", "x");
    // The destination lies below a regular file, so it cannot be created; the input still gets its
    // header.
    const ToolRun r = run({"-o", dir / "plain-file/out", dir / "a.odg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create " + dir / "plain-file/out"), std::string::npos);
    EXPECT_NE(r.out.find("Processing File 1 of 1 "), std::string::npos);
}

TEST_F(Cli, InterruptLeavesNoWorkspaceWhateverItsTiming)
{
    std::vector<std::string> args{"-o", dir / "out"};
    // 200 inputs that begin with the ZIP local header signature and hold nothing else of use, so
    // the run lasts long enough to be caught at different points.
    for (int i = 0; i < 200; ++i) {
        const std::string name = dir / ("in" + std::to_string(i) + ".odg");
        testsupport::writeFile(name, "PK\x03\x04 not really");
        args.push_back(name);
    }
    for (int delay : {0, 5, 30}) {
        const ToolRun r = run(args, delay); // the fixture checks the temp folder after each
        // The run may end through its own exit status 1, or be killed by SIGINT before it handles
        // it; in both cases the fixture requires an empty tmp folder.
        EXPECT_TRUE(r.status == 1 || r.status == -SIGINT) << r.status;
    }
}

} // namespace

namespace {

// A small drawing whose manifest was lost and whose content part is cut short; a picture of
// pictureBytes makes it bigger and slower to repair.
testsupport::Bytes damagedDrawing(std::size_t pictureBytes = 0)
{
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>";
    // 400 paragraphs make content.xml long enough that the cut below falls inside its data.
    for (int i = 0; i < 400; ++i)
        text += "<text:p>shape " + std::to_string(i) + "</text:p>";
    text += "</office:body></office:document-content>";
    testsupport::ZipBuilder builder;
    // mimetype is stored (method 0); styles.xml uses the builder's default method.
    builder
        .add({.name = "mimetype",
              .data = testsupport::bytesOf("application/vnd.oasis.opendocument.graphics"),
              .method = 0})
        .add({.name = "styles.xml",
              .data =
                  testsupport::bytesOf("<office:document-styles xmlns:office=\"urn:oasis:names:tc:"
                                       "opendocument:xmlns:office:1.0\"/>")});
    // The picture's data is noise, which makes the archive larger and slower to repair.
    if (pictureBytes > 0)
        builder.add({.name = "Pictures/photo.png", .data = testsupport::noise(pictureBytes)});
    // content.xml is added last, with a data descriptor and no central directory, so nothing after
    // its data tells its sizes.
    auto zip =
        builder
            .add(
                {.name = "content.xml", .data = testsupport::bytesOf(text), .dataDescriptor = true})
            .withoutCentralDirectory()
            .build();
    // The archive is cut 600 bytes past the data start of its last entry, content.xml, which
    // leaves that entry partial.
    zip.bytes.resize(zip.dataOffsets.back() + 600);
    return zip.bytes;
}

// Options count wherever they stand among the files; after "--" everything is a file.
struct OrderCase
{
    const char* name;
    std::vector<std::string> args; // FILE and OUT stand for the drawing and the folder
};

// Each order must leave REC_Plan.odg in the out folder.
const OrderCase OrderCases[] = {
    {"OptionsFirst", {"-o", "OUT", "-j", "1", "FILE"}},
    {"OptionsLast", {"FILE", "-o", "OUT"}},
    {"OptionsAmongFiles", {"-j", "1", "FILE", "--output=OUT", "-v"}},
    {"DashesEndOptions", {"-o", "OUT", "--", "FILE"}},
};

class CliOptionOrder : public Cli, public testing::WithParamInterface<OrderCase>
{};

TEST_P(CliOptionOrder, RepairsIntoTheFolderGiven)
{
    testsupport::writeFile(dir / "Plan.odg", damagedDrawing());
    std::vector<std::string> args;
    // Each argument is copied so it can be edited: "OUT" is replaced even inside "--output=OUT",
    // while "FILE" is replaced only as a whole argument.
    for (std::string a : GetParam().args) {
        if (const std::size_t at = a.find("OUT"); at != std::string::npos)
            a.replace(at, 3, dir / "out");
        args.push_back(a == "FILE" ? dir / "Plan.odg" : a);
    }
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The saved name is the input's name prefixed with REC_.
    EXPECT_TRUE(platform::PathExists(dir / "out/REC_Plan.odg")) << r.out;
}

// The case name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Cases, CliOptionOrder, testing::ValuesIn(OrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, AfterTwoDashesANameLikeAnOptionIsAFile)
{
    // After "--", "-q" is a file name; it is reported as missing, which gives status 1.
    const ToolRun r = run({"-o", dir / "out", "--", "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("File Name : -q\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "tarvel-draw: -q: no such file\n");
}

TEST_F(Cli, QuietPrintsOnlyProblemsAndTheSummary)
{
    testsupport::writeFile(dir / "Plan.odg", damagedDrawing());
    // The options come after the files. Quiet mode prints only the summary on stdout, and the
    // missing file still goes to stderr.
    const ToolRun r = run({dir / "Plan.odg", dir / "gone.odg", "--quiet", "-o", dir / "out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "1 of 2 file(s) repaired into " + dir / "out/" + "\n");
    EXPECT_EQ(r.err, "tarvel-draw: " + dir / "gone.odg" + ": no such file\n");
    EXPECT_TRUE(platform::PathExists(dir / "out/REC_Plan.odg"));
}

TEST_F(Cli, ReportSaysWhatCameBackAndVerboseSummarises)
{
    testsupport::writeFile(dir / "Plan.odg", damagedDrawing());
    const ToolRun r = run({"-v", "--report", dir / "report.json", "-o", dir / "out",
                           dir / "Plan.odg", dir / "gone.odg"});
    // The verbose summary goes to stderr; the report holds per-file outcomes, entry states and
    // what was rebuilt.
    EXPECT_EQ(r.status, 1); // the missing file
    EXPECT_NE(r.err.find(dir / "Plan.odg" +
                         ": 3 entries (2 intact, 0 unchecked, 0 damaged, 1 partial, "
                         "0 empty); mended content.xml; manifest rebuilt"),
              std::string::npos)
        << r.err;
    const std::string report = testsupport::readText(dir / "report.json");
    for (const char* expected :
         {"\"outcome\": \"saved\"", "\"outcome\": \"missing\"", "\"state\": \"partial\"",
          "\"manifestRebuilt\": true", "\"repairedParts\": [\n        \"content.xml\"",
          "\"name\": \"styles.xml\"", "\"stylesRebuilt\": false"})
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
    // The log on stdout stays as it always was.
    EXPECT_EQ(r.out.find("entries"), std::string::npos);
}

TEST_F(Cli, AReaderThatGoesAwayEndsTheRunThroughTheNormalExit)
{
    testsupport::writeFile(dir / "a.odg", damagedDrawing());
    testsupport::writeFile(dir / "b.odg", damagedDrawing());
    int pipeEnds[2];
    // The read end is closed before fork, so every write the child makes to stdout finds no
    // reader.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]); // as `tarvel-draw ... | head -1` once head has exited
    const pid_t child = fork();
    if (child == 0) {
        (void)std::signal(SIGPIPE, SIG_DFL); // as a shell starts it
        dup2(pipeEnds[1], 1);
        // stderr is thrown away; only the exit status and the files count.
        const int err = open("/dev/null", O_WRONLY);
        dup2(err, 2);
        setenv("TMPDIR", tmp.path().c_str(), 1);
        const std::string out = dir / "out";
        const std::string a = dir / "a.odg";
        const std::string b = dir / "b.odg";
        // The list ends with a null pointer of type char*, as execl requires.
        execl(TARVEL_DRAW_EXE, TARVEL_DRAW_EXE, "-o", out.c_str(), a.c_str(), b.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(pipeEnds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    // The program must notice the broken pipe and exit by itself rather than die from the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1); // stopped, as on Ctrl+C
    const auto saved = testsupport::listTree(dir / "out");
    // The run ends before the second input is saved.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), "REC_b.odg"), 0);
    EXPECT_TRUE(platform::ListDirectory(tmp.path())->empty()) << "workspace left behind";
}

// Signals sent, in order, to a run that is busy: it has many files and its log goes into a small
// pipe that is not read until the signals are sent, so it cannot have finished by then.
struct SignalCase
{
    const char* name;
    std::vector<int> signals;
};

// A single hangup or quit, or two signals in a row; every case must end through a normal exit 1.
const SignalCase SignalCases[] = {
    {"HangUp", {SIGHUP}},
    {"Quit", {SIGQUIT}},
    {"SecondInterrupt", {SIGINT, SIGINT}},
    {"SecondTermination", {SIGTERM, SIGTERM}},
    {"InterruptThenTermination", {SIGINT, SIGTERM}},
};

class CliSignals : public Cli, public testing::WithParamInterface<SignalCase>
{};

TEST_P(CliSignals, EndTheRunThroughTheNormalExit)
{
    // 40 files write a log several times larger than the 4096-byte pipe, so the program blocks on
    // writing until the test reads.
    constexpr int FileCount = 40; // their log is several times what the pipe holds
    constexpr int PipeBytes = 4096;
    std::vector<std::string> args{"-o", dir / "out"};
    for (int i = 0; i < FileCount; ++i) {
        args.push_back(dir / ("f" + std::to_string(i) + ".odg"));
        testsupport::writeFile(args.back(), damagedDrawing());
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    (void)::fcntl(ends[0], F_SETPIPE_SZ, PipeBytes);
    // The child closes the read end and discards its stderr.
    const pid_t child = startTool(args, tmp.path(), ends[1], "/dev/null", ends[0]);
    ASSERT_GE(child, 0);
    ::close(ends[1]);
    // fdopen wraps the read end so the log can be read line by line; fclose later closes the
    // descriptor too.
    std::FILE* log = fdopen(ends[0], "r");
    ASSERT_NE(log, nullptr);
    char line[4096];
    // The first line comes after the handlers are in place.
    ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
    // The signals are sent back to back, before any more of the log is read.
    for (const int signal : GetParam().signals)
        ASSERT_EQ(kill(child, signal), 0);
    std::string rest;
    // End of file arrives only when the child's stdout is closed, since the parent closed its own
    // write end.
    while (std::fgets(line, sizeof line, log))
        rest += line;
    std::fclose(log);

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1); // as for any stopped run
    // The lines read after the signals must mark the run as stopped by the user.
    EXPECT_NE(rest.find("(stopped by user)"), std::string::npos) << rest;
    // Fewer outputs than inputs shows the run ended early rather than finishing first.
    EXPECT_LT(testsupport::listTree(dir / "out").size(), static_cast<std::size_t>(FileCount));
    EXPECT_TRUE(platform::ListDirectory(tmp.path())->empty()) << "workspace left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, CliSignals, testing::ValuesIn(SignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TerminalCase
{
    const char* name;
    const char* text;
    const char* shown;
};

// Expected output shows each control byte (ESC, BEL, LF, CR, DEL), each byte of a UTF-8 C1 control
// and each byte that is not UTF-8 as a backslash, x and two lowercase hex digits. Valid UTF-8 is
// kept as it is. Literals are split so a hex escape is not extended by the letters after it:
// "\x07" "b" is two characters, while "\x07b" would be one.
const TerminalCase TerminalCases[] = {
    {"PlainTextAndUtf8StayAsTheyAre", "Plan \xc3\xa9t\xc3\xa9.odg", "Plan \xc3\xa9t\xc3\xa9.odg"},
    {"EscapeSequences",
     "a\x1b]0;owned\x07"
     "b",
     "a\\x1b]0;owned\\x07b"},
    {"ALineOfItsOwn", "x.odg\nRepaired file name : FORGED.odg",
     "x.odg\\x0aRepaired file name : FORGED.odg"},
    {"DeleteAndCarriageReturn", "a\x7f\rb", "a\\x7f\\x0db"},
    {"Utf8C1Controls",
     "a\xc2\x9b"
     "2Jb",
     "a\\xc2\\x9b2Jb"},
    // A terminal that reads 8 bits takes a lone 0x9B for the start of a control sequence.
    {"BytesThatAreNotUtf8",
     "a\x9b"
     "2J\xff\xc3(b",
     "a\\x9b2J\\xff\\xc3(b"},
};

class TerminalText : public testing::TestWithParam<TerminalCase>
{};

TEST_P(TerminalText, ControlCharactersAreEscaped)
{
    // ForTerminal is applied to the raw text and compared byte for byte.
    EXPECT_EQ(ForTerminal(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerminalText, testing::ValuesIn(TerminalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, AFileNameCannotSteerTheTerminalOrForgeALine)
{
    // The saved input's name holds ESC and BEL bytes and a newline followed by text shaped like a
    // log line; the missing input's name holds ESC too.
    const std::string name = dir / "evil\x1b]0;owned\x07\nRepaired file name : FORGED.odg";
    testsupport::writeFile(name, damagedDrawing());
    const ToolRun r = run({"-v", "-o", dir / "out", name, dir / "gone\x1b[2J.odg"});
    // Neither stream may carry a raw ESC byte, or a line that begins with the embedded text.
    for (const std::string* text : {&r.out, &r.err}) {
        EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
        EXPECT_EQ(text->find("\nRepaired file name : FORGED"), std::string::npos) << *text;
    }
    // stdout shows the name in escaped form, newline included.
    EXPECT_NE(r.out.find("\\x1b]0;owned\\x07\\x0aRepaired file name : FORGED.odg"),
              std::string::npos)
        << r.out;
}

TEST_F(Cli, AReportPathThatIsAnInputIsAUsageError)
{
    const testsupport::Bytes drawing = damagedDrawing();
    testsupport::writeFile(dir / "Plan.odg", drawing);
    ASSERT_TRUE(platform::CreateDirectory(dir / "sub"));
    // The same input is given directly and through sub/.., which resolves to the same file; both
    // must be refused before anything is written.
    for (const std::string& report : {dir / "Plan.odg", dir / "sub/../Plan.odg"}) {
        const ToolRun r = run({"--report", report, "-o", dir / "out", dir / "Plan.odg"});
        EXPECT_EQ(r.status, 2) << report;
        EXPECT_NE(r.err.find("is one of the input files"), std::string::npos) << r.err;
        // The input stays unchanged byte for byte.
        EXPECT_EQ(testsupport::readFile(dir / "Plan.odg"), drawing);
    }
}

TEST_F(Cli, AReportFollowsNoLinkPlantedBesideIt)
{
    testsupport::writeFile(dir / "Plan.odg", damagedDrawing());
    testsupport::writeFile(dir / "victim.txt", "keep me");
    // Links at the name a report used to be written under first, and at the report's own.
    ASSERT_EQ(::symlink((dir / "victim.txt").c_str(), (dir / "report.json.writing").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "victim.txt").c_str(), (dir / "other.json").c_str()), 0);
    // Each report must be written at its path as a real report, and the victim file must keep its
    // text, so neither link is written through.
    for (const std::string& report : {dir / "report.json", dir / "other.json"}) {
        const ToolRun r = run({"--report", report, "-o", dir / "out", dir / "Plan.odg"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(testsupport::readText(report).find("\"outcome\": \"saved\""), std::string::npos);
    }
    EXPECT_EQ(testsupport::readText(dir / "victim.txt"), "keep me");
}

TEST_F(Cli, ReportAndSummaryTellOfStylesRebuiltForADrawing)
{
    // An intact drawing whose styles part and manifest are gone; its one shape lies beyond A4.
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "office:version=\"1.3\"><office:body><office:drawing><draw:page><draw:rect "
        "svg:x=\"60cm\" svg:y=\"1cm\" svg:width=\"3cm\" svg:height=\"3cm\"/></draw:page>"
        "</office:drawing></office:body></office:document-content>";
    // This drawing keeps its central directory and has no styles.xml and no manifest.
    const auto zip =
        testsupport::ZipBuilder()
            .add({.name = "mimetype",
                  .data = testsupport::bytesOf("application/vnd.oasis.opendocument.graphics"),
                  .method = 0})
            .add({.name = "content.xml", .data = testsupport::bytesOf(content)})
            .build();
    testsupport::writeFile(dir / "Site.odg", zip.bytes);
    const ToolRun r =
        run({"-v", "--report", dir / "report.json", "-o", dir / "out", dir / "Site.odg"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find(dir / "Site.odg" +
                         ": 2 entries (2 intact, 0 unchecked, 0 damaged, 0 partial, "
                         "0 empty); manifest rebuilt; styles rebuilt\n"),
              std::string::npos)
        << r.err;
    const std::string report = testsupport::readText(dir / "report.json");
    EXPECT_NE(report.find("\"stylesRebuilt\": true"), std::string::npos) << report;
}

TEST_F(Cli, ReportAndSummaryNameWhatWasRenamedAndLeftOut)
{
    // mimetype's local name has a byte that is not UTF-8; the central directory has it right.
    // A picture's name is over 260 bytes.
    const std::string longName = "Pictures/" + std::string(260, 'p') + ".png";
    auto zip =
        testsupport::ZipBuilder()
            .add({.name = "mimetype",
                  .data = testsupport::bytesOf("application/vnd.oasis.opendocument.graphics"),
                  .method = 0})
            .add({.name = "content.xml",
                  .data = testsupport::bytesOf("<office:document-content xmlns:office=\"urn:"
                                               "oasis:names:tc:opendocument:xmlns:office:1.0\"/>")})
            .add({.name = longName, .data = testsupport::noise(300), .method = 0})
            .build();
    // The local header's fixed part is 30 bytes and the name follows it, so offset 30 + 5 is the
    // 'y' of "mimetype"; XOR with 0x80 turns 0x79 into 0xF9.
    zip.bytes.at(zip.localHeaderOffsets[0] + 30 + 5) ^= 0x80; // mimetype -> mimet\xF9pe
    testsupport::writeFile(dir / "Site.odg", zip.bytes);
    const ToolRun r =
        run({"-v", "--report", dir / "report.json", "-o", dir / "out", dir / "Site.odg"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A byte that is not UTF-8 is shown escaped, as a control character is.
    EXPECT_NE(r.err.find("; renamed mimet\\xf9pe -> mimetype (central directory)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("; left out " + longName + " (name over 260 bytes)"), std::string::npos)
        << r.err;
    const std::string report = testsupport::readText(dir / "report.json");
    // In the report, "from" has the invalid byte replaced by U+FFFD, and "fromHex" gives the raw
    // local name as hex.
    for (const std::string& expected : std::vector<std::string>{
             "\"from\": \"mimet\xEF\xBF\xBDpe\"", "\"fromHex\": \"6d696d6574f97065\"",
             "\"to\": \"mimetype\"", "\"reason\": \"central directory\"",
             "\"name\": \"" + longName + "\"", "\"reason\": \"name over 260 bytes\""})
        EXPECT_NE(report.find(expected), std::string::npos) << expected << "\n" << report;
}

// Every occurrence of from in text replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // After each replacement the search resumes past the inserted text, so a to that contains from
    // is not matched again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to), at += to.size();
    return text;
}

TEST_F(Cli, SeveralJobsPrintTheLogAndReportOfOneJob)
{
    // A bigger file first, so that the files behind it are done before it; a missing file and
    // one that gives nothing among them.
    std::vector<std::string> inputs{dir / "big.odg"};
    // 8 << 20 is 8 MiB of picture; the small files get 0, 1000, 2000 and so on up to 7000 bytes.
    testsupport::writeFile(inputs.back(), damagedDrawing(8 << 20));
    for (int i = 0; i < 8; ++i) {
        inputs.push_back(dir / ("small" + std::to_string(i) + ".odg"));
        testsupport::writeFile(inputs.back(), damagedDrawing(std::size_t{1000} * i));
    }
    // Inserting at 3 and then at 6 of the grown list gives 11 inputs, the count the one-job log
    // must reach.
    inputs.insert(inputs.begin() + 3, dir / "gone.odg");
    inputs.insert(inputs.begin() + 6, dir / "empty.odg");
    testsupport::writeFile(dir / "empty.odg", "");

    const auto runWith = [&](const std::string& jobs) {
        const std::string out = dir / ("out" + jobs);
        std::vector<std::string> args{"-v", "-j", jobs, "-o", out, "--report", out + ".json"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        ToolRun r = run(args);
        // Each job count writes to its own folder, so the folder's path is replaced by "OUT"
        // before outputs are compared.
        r.out = replaced(r.out, out, "OUT");
        r.err = replaced(r.err, out, "OUT");
        std::string report = replaced(testsupport::readText(out + ".json"), out, "OUT");
        return std::make_pair(r, report);
    };
    const auto [one, oneReport] = runWith("1");
    EXPECT_EQ(one.status, 1); // the missing and the empty file
    EXPECT_NE(one.out.find("Processing File 11 of 11 "), std::string::npos) << one.out;
    for (const std::string jobs : {"2", "4"}) {
        const auto [many, manyReport] = runWith(jobs);
        EXPECT_EQ(many.status, one.status) << jobs;
        // With 2 or 4 jobs, stdout, stderr, report and saved files must be identical to the
        // one-job run.
        EXPECT_EQ(many.out, one.out) << jobs;
        EXPECT_EQ(many.err, one.err) << jobs;
        EXPECT_EQ(manyReport, oneReport) << jobs;
        EXPECT_EQ(testsupport::listTree(dir / ("out" + jobs)), testsupport::listTree(dir / "out1"));
    }
}

TEST_F(Cli, SameNamedInputsRepairedAtOnceAreAllSaved)
{
    std::vector<std::string> args{"-j", "4", "-o", dir / "out"};
    // Six inputs named x.odg in six folders, repaired four at a time.
    for (const char* folder : {"a", "b", "c", "d", "e", "f"}) {
        ASSERT_TRUE(platform::CreateDirectory(dir / folder));
        args.push_back(dir / folder + "/x.odg");
        testsupport::writeFile(args.back(), damagedDrawing());
    }
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Which input gets which number depends on which finishes first; none is lost.
    EXPECT_EQ(testsupport::listTree(dir / "out"),
              (std::vector<std::string>{"REC_X(1).ODG", "REC_X(2).ODG", "REC_X(3).ODG",
                                        "REC_X(4).ODG", "REC_X(5).ODG", "REC_x.odg"}));
    // The log names each of them once.
    std::vector<std::string> named;
    const std::string prefix = "Repaired file name : ";
    // Each line that starts with "Repaired file name : " is reduced to its last path component;
    // sorted, the list must match the out folder, so each saved name is logged exactly once.
    for (std::size_t at = r.out.find(prefix); at != std::string::npos;
         at = r.out.find(prefix, at + 1)) {
        const std::size_t end = r.out.find('\n', at);
        named.push_back(platform::FileNameOf(r.out.substr(at, end - at)));
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, testsupport::listTree(dir / "out"));
}

TEST_F(Cli, InterruptStopsEveryWorkerAfterItsCurrentFile)
{
    // As in CliSignals: the log goes into a small pipe that is not read on until the interrupt
    // is sent, and the workers go only a few files ahead of the log, so the run is busy then.
    constexpr int FileCount = 40;
    constexpr int PipeBytes = 4096;
    std::vector<std::string> args{"-j", "2", "-o", dir / "out"};
    for (int i = 0; i < FileCount; ++i) {
        args.push_back(dir / ("f" + std::to_string(i) + ".odg"));
        testsupport::writeFile(args.back(), damagedDrawing());
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    (void)::fcntl(ends[0], F_SETPIPE_SZ, PipeBytes);
    const std::string errPath = dir / "stderr";
    const pid_t child = startTool(args, tmp.path(), ends[1], errPath, ends[0]);
    ASSERT_GE(child, 0);
    ::close(ends[1]);
    std::FILE* log = fdopen(ends[0], "r");
    ASSERT_NE(log, nullptr);
    char line[4096];
    // Once the first file is written, the run is busy with the next ones.
    std::vector<std::string> lines;
    // Reads until the first "Repaired file name : " line, so one file is saved and the run is
    // still busy.
    while (lines.empty() || lines.back().rfind("Repaired file name : ", 0) != 0) {
        ASSERT_NE(std::fgets(line, sizeof line, log), nullptr);
        lines.emplace_back(line);
    }
    ASSERT_EQ(kill(child, SIGINT), 0);
    while (std::fgets(line, sizeof line, log))
        lines.emplace_back(line);
    std::fclose(log);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    ASSERT_FALSE(lines.empty());
    // The last line read must mark the run as stopped by the user.
    EXPECT_NE(lines.back().find("(stopped by user)"), std::string::npos) << lines.back();

    // The files printed are the first ones of the list, each whole and saved; no other file
    // was started, and none was cut short.
    std::size_t blocks = 0;
    std::size_t saved = 0;
    for (const auto& text : lines) {
        if (text.rfind("Processing File ", 0) == 0) {
            ++blocks;
            // The headers must run 1, 2, 3 and so on, which shows the printed files are the first
            // ones of the list with none skipped.
            EXPECT_EQ(text, "Processing File " + std::to_string(blocks) + " of " +
                                std::to_string(FileCount) + " \n");
        }
        saved += text.rfind("Repaired file name : ", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(blocks, 1u);
    EXPECT_LT(blocks, static_cast<std::size_t>(FileCount));
    // Every started file was saved, and the out folder holds exactly those.
    EXPECT_EQ(saved, blocks);
    EXPECT_EQ(testsupport::listTree(dir / "out").size(), blocks);
    const std::string err = testsupport::readText(errPath);
    // This message on stderr would mean a file was left unfinished.
    EXPECT_EQ(err.find("stopped before the repair was finished"), std::string::npos) << err;
    EXPECT_TRUE(platform::ListDirectory(tmp.path())->empty()) << "workspace left behind";
}

struct JobsCase
{
    const char* name;
    std::vector<std::string> args;
};

// Every value is refused: zero, negative, non-numeric, empty, with trailing text, with a leading
// blank, above the cap of 256, overflowing, the long form, and no value at all.
const JobsCase BadJobsCases[] = {
    {"Zero", {"-j", "0"}},          {"Negative", {"-j", "-1"}},
    {"NotANumber", {"-j", "many"}}, {"Empty", {"-j", ""}},
    {"TrailingText", {"-j", "2x"}}, {"LeadingBlank", {"-j", " 2"}},
    {"OverTheCap", {"-j", "257"}},  {"Overflow", {"-j", "99999999999999999999999"}},
    {"LongForm", {"--jobs=0"}},     {"Missing", {"-j"}},
};

class CliBadJobs : public Cli, public testing::WithParamInterface<JobsCase>
{};

TEST_P(CliBadJobs, AreUsageErrors)
{
    testsupport::writeFile(dir / "a.odg", damagedDrawing());
    std::vector<std::string> args{"-o", dir / "out"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    // For "Missing", -j stays the last argument; otherwise the input follows the bad value.
    if (std::string(GetParam().name) != "Missing")
        args.push_back(dir / "a.odg");
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("-j needs a number"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Try 'tarvel-draw --help'"), std::string::npos) << r.err;
    // The out folder must not exist, so a bad -j stops the run before the destination is created.
    EXPECT_FALSE(platform::PathExists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CliBadJobs, testing::ValuesIn(BadJobsCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
