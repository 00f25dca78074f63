/*
 * Checks MakeUniqueOutputName through parameterized GoogleTest cases that lay out real files and
 * folders in a temporary folder and then compare the returned path. A free candidate comes back
 * unchanged. A taken one comes back with its ASCII letters upper-cased and the first free "(n)"
 * placed before its last extension, or at the end when it has none. Long names are expected to be
 * cut to at most 255 bytes on character boundaries, keeping the extension and room for the number.
 * The first suite also checks that the call creates no file.
 */
#include "engine/output_naming.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// One table row: the folder and the taken entries are made before the call, and the returned path
// must equal the folder plus expected.
struct NamingCase
{
    // Becomes the test name suffix through the generator passed to INSTANTIATE_TEST_SUITE_P, so it
    // must stay a valid GoogleTest name of letters, digits and underscores.
    const char* name;
    const char* folder;             // below the test folder, "" or ending with '/'
    const char* candidate;          // file name proposed
    std::vector<const char*> taken; // names that exist already (a trailing '/' makes a folder)
    const char* expected;           // file name chosen
};

// Worked rows: with REC_Plan.odg, REC_PLAN(1).ODG and REC_PLAN(3).ODG taken, the gap (2) is
// chosen, not (4). In REC_Plan.tar.gz only .gz counts as the extension, so the number lands after
// TAR. REC_Plan.odg.odg differs: each .odg gets a number. A folder named like the candidate counts
// as taken, and the folder path itself keeps its case and any .odg in it.
const NamingCase NamingCases[] = {
    {"FreeNameKeepsItsCase", "", "REC_Plan.odg", {}, "REC_Plan.odg"},
    {"TakenNameIsNumberedInCapitals", "", "REC_Plan.odg", {"REC_Plan.odg"}, "REC_PLAN(1).ODG"},
    {"NextNumberWhenTheFirstIsTaken",
     "",
     "REC_Plan.odg",
     {"REC_Plan.odg", "REC_PLAN(1).ODG"},
     "REC_PLAN(2).ODG"},
    {"FirstFreeNumberWins",
     "",
     "REC_Plan.odg",
     {"REC_Plan.odg", "REC_PLAN(1).ODG", "REC_PLAN(3).ODG"},
     "REC_PLAN(2).ODG"},
    {"EveryOdgIsNumbered", "", "REC_Plan.odg.odg", {"REC_Plan.odg.odg"}, "REC_PLAN(1).ODG(1).ODG"},
    {"AFolderOfThatNameCounts", "", "REC_Plan.odg", {"REC_Plan.odg/"}, "REC_PLAN(1).ODG"},
    {"FolderPartIsNeverNumbered", "Work.odg/", "REC_Plan.odg", {"REC_Plan.odg"}, "REC_PLAN(1).ODG"},
    {"FolderKeepsItsCase", "lower case/", "REC_Plan.odg", {"REC_Plan.odg"}, "REC_PLAN(1).ODG"},
    {"OtherExtensionIsNumberedBeforeIt", "", "REC_Plan.zip", {"REC_Plan.zip"}, "REC_PLAN(1).ZIP"},
    {"LastExtensionOnly",
     "",
     "REC_Plan.tar.gz",
     {"REC_Plan.tar.gz", "REC_PLAN.TAR(1).GZ"},
     "REC_PLAN.TAR(2).GZ"},
    {"NoExtensionIsNumberedAtTheEnd", "", "REC_Plan", {"REC_Plan"}, "REC_PLAN(1)"},
    {"OnlyAsciiLettersAreUpperCased",
     "",
     "REC_pl\xC3\xA4n.odg",
     {"REC_pl\xC3\xA4n.odg"},
     "REC_PL\xC3\xA4N(1).ODG"},
};

class MakeUniqueOutputName : public testing::TestWithParam<NamingCase>
{};

TEST_P(MakeUniqueOutputName, ChoosesAFreeName)
{
    const auto& c = GetParam();
    testsupport::TempDir dir;
    // dir / "" yields the test folder itself, which already exists, so only a named folder gets
    // created here.
    const std::string folder = dir / c.folder;
    if (!platform::IsDirectory(folder))
        ASSERT_TRUE(platform::CreateDirectory(folder));
    // Each name is copied into a std::string so back() can be read; a trailing '/' makes a folder,
    // and any other name makes an ordinary file.
    for (const std::string name : c.taken) {
        if (name.back() == '/')
            ASSERT_TRUE(platform::CreateDirectory(folder + name));
        else
            testsupport::writeFile(folder + name, "taken");
    }
    // The whole path is compared, so the folder part must come back byte for byte.
    EXPECT_EQ(::MakeUniqueOutputName(folder + c.candidate), folder + c.expected);
    // The expected count is the taken files alone, with the taken folders subtracted; any file
    // left by the call would raise it.
    EXPECT_EQ(testsupport::listTree(dir.path()).size(),
              c.taken.size() - static_cast<std::size_t>(
                                   std::count_if(c.taken.begin(), c.taken.end(), [](auto n) {
                                       return std::string(n).back() == '/';
                                   }))); // creates nothing
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeUniqueOutputName, testing::ValuesIn(NamingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Names near NAME_MAX (255 bytes here): "REC_" makes an input name of 252 bytes too long.
struct LongNameCase
{
    const char* name;
    std::string candidate;
    bool taken;           // the (shortened) candidate exists already
    std::string expected; // file name chosen
};

const std::string Ae = "\xC3\xA4";            // a two-byte character
const std::string Smile = "\xF0\x9F\x98\x80"; // a four-byte character

// Concatenates piece the given number of times; zero gives an empty string. Builds runs of
// multi-byte characters for the table below.
std::string repeat(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Worked sizes against 255 bytes: 4 + 247 + 4 = 255 fits as is, and 248 letters are cut to 247.
// 246 letters plus the two-byte character make 256 bytes; dropping one byte would split the
// character, so both bytes go and 254 remain. For 70 four-byte characters, 255 - 8 = 247 bytes are
// left, so 61 whole ones (244 bytes) stay. Numbering needs 7 bytes for (1).ODG: 4 + 244 + 7 = 255.
const LongNameCase LongNameCases[] = {
    {"LongestNameIsKept", "REC_" + std::string(247, 'a') + ".odg", false,
     "REC_" + std::string(247, 'a') + ".odg"},
    {"LongerNameIsShortenedBeforeItsExtension", "REC_" + std::string(248, 'a') + ".odg", false,
     "REC_" + std::string(247, 'a') + ".odg"},
    {"NumberedNameMakesRoomForTheNumber", "REC_" + std::string(300, 'a') + ".odg", true,
     "REC_" + std::string(244, 'A') + "(1).ODG"},
    {"CutNeverSplitsATwoByteCharacter", "REC_" + std::string(246, 'a') + Ae + ".odg", false,
     "REC_" + std::string(246, 'a') + ".odg"},
    {"CutNeverSplitsAFourByteCharacter", "REC_" + repeat(Smile, 70) + ".odg", false,
     "REC_" + repeat(Smile, 61) + ".odg"},
    {"NumberNeverSplitsACharacter", "REC_" + repeat(Smile, 70) + ".odg", true,
     "REC_" + repeat(Smile, 61) + "(1).ODG"},
    {"NameWithoutExtensionIsCutAtTheEnd", "REC_" + std::string(260, 'a'), false,
     "REC_" + std::string(251, 'a')},
};

class MakeUniqueOutputNameForLongNames : public testing::TestWithParam<LongNameCase>
{};

// With taken set, the shortened name is first written through the same call, so the second call
// has to number it within the limit. Writing the chosen file then proves that the file system
// accepts the name.
TEST_P(MakeUniqueOutputNameForLongNames, FitsTheFileSystem)
{
    const auto& c = GetParam();
    testsupport::TempDir dir;
    if (c.taken) {
        const std::string first = ::MakeUniqueOutputName(dir / c.candidate);
        testsupport::writeFile(first, "taken");
    }
    const std::string chosen = ::MakeUniqueOutputName(dir / c.candidate);
    EXPECT_EQ(chosen, dir / c.expected);
    // Only the file name is bounded; the folder part adds to the length of the full path.
    EXPECT_LE(c.expected.size(), 255u);
    testsupport::writeFile(chosen, "the name can be made"); // no "File name too long"
    EXPECT_EQ(testsupport::readText(chosen), "the name can be made");
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeUniqueOutputNameForLongNames, testing::ValuesIn(LongNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
