// Which names XML can carry as they are, and the safe names made of those it cannot.
#include "platform/name_text.h"

#include <gtest/gtest.h>

namespace {

// One name together with what each function must make of it: utf8 is for IsValidUtf8, xmlSafe for
// IsXmlSafeName, and safe for XmlSafeName.
struct NameText
{
    const char* label;
    std::string_view name;
    bool utf8;
    bool xmlSafe;
    std::string_view safe; // XmlSafeName(name)
};

// Each byte that is not valid UTF-8 becomes its own underscore, so the CutSequence row gives two
// and the Surrogate row gives three. A valid character that XML cannot carry becomes one
// underscore however many bytes it spans, as the C1Control and NonCharacter rows show.
constexpr NameText NameTexts[] = {
    {"Plain", "Pictures/a.png", true, true, "Pictures/a.png"},
    {"Accented", "Bilder/\xC3\xA4.png", true, true, "Bilder/\xC3\xA4.png"},
    {"FourByteCharacter", "\xF0\x9F\x98\x80.png", true, true, "\xF0\x9F\x98\x80.png"},
    {"StrayByte", "mimet\xF9pe", false, false, "mimet_pe"},
    {"CutSequence", "a\xE2\x82", false, false, "a__"},
    {"Overlong", "\xC0\xAF", false, false, "__"},
    {"Surrogate", "\xED\xA0\x80", false, false, "___"},
    {"ControlCharacter",
     "a\x10"
     "b",
     true, false, "a_b"},
    {"Tab", "a\tb", true, false, "a_b"},
    {"Delete", "a\x7F", true, false, "a_"},
    {"C1Control", "a\xC2\x85", true, false, "a_"},
    {"NonCharacter", "a\xEF\xBF\xBF", true, false, "a_"},
};

class NameTextCase : public testing::TestWithParam<NameText>
{};

TEST_P(NameTextCase, IsJudgedAndMadeSafe)
{
    const NameText& c = GetParam();
    EXPECT_EQ(platform::IsValidUtf8(c.name), c.utf8);
    EXPECT_EQ(platform::IsXmlSafeName(c.name), c.xmlSafe);
    EXPECT_EQ(platform::XmlSafeName(c.name), c.safe);
    // For every row, the outputs of XmlSafeName and ValidUtf8 pass their own checks.
    EXPECT_TRUE(platform::IsXmlSafeName(platform::XmlSafeName(c.name)));
    EXPECT_TRUE(platform::IsValidUtf8(platform::ValidUtf8(c.name)));
}

INSTANTIATE_TEST_SUITE_P(Names, NameTextCase, testing::ValuesIn(NameTexts),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(NameText, ValidUtf8ReplacesEachStrayByte)
{
    // Each stray byte becomes a three-byte sequence, so the eight bytes grow to ten. Valid text
    // comes back unchanged.
    EXPECT_EQ(platform::ValidUtf8("mimet\xF9pe"), "mimet\xEF\xBF\xBDpe");
    EXPECT_EQ(platform::ValidUtf8("ok"), "ok");
}

} // namespace
