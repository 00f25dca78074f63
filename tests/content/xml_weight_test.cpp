// Weighing a part by its bytes: which cap on trees it goes past. Only '=' between a start tag's
// quoted values counts as an attribute; comments, CDATA sections, instructions and a document
// type's internal subset hold none, however they look.
#include "content/xml_weight.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using content::XmlLimit;

std::string attributes(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return text;
}

std::string declarations(std::string_view prefix, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += " xmlns:" + std::string(prefix) + std::to_string(i) + "=\"u\"";
    return text;
}

std::string repeated(std::string_view unit, std::size_t count)
{
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += unit;
    return text;
}

struct WeighCase
{
    const char* name;
    std::string (*text)();
    XmlLimit limit;
};

const WeighCase WeighCases[] = {
    {"SmallPart", [] { return std::string("<?xml version=\"1.0\"?><r a=\"1\"><p>x</p></r>"); },
     XmlLimit::None},
    {"AttributesAtTheCap", [] { return "<r><p" + attributes(content::MaxAttributes) + "/></r>"; },
     XmlLimit::None},
    {"AttributesPastTheCap",
     [] { return "<r><p" + attributes(content::MaxAttributes + 1) + "/></r>"; },
     XmlLimit::Attributes},
    {"EqualsInAValueAreNoAttributes", [] { return "<r a='" + repeated("b=\"c\" ", 300) + "'/>"; },
     XmlLimit::None},
    {"EqualsInCommentsCDataAndInstructionsAreNoAttributes",
     [] {
         const std::string many = repeated(" a=\"1\"", 300);
         return "<r><!--<p" + many + ">--><![CDATA[<p" + many + ">]]><?pi" + many + "?></r>";
     },
     XmlLimit::None},
    // A '>' and a comment's opening inside an entity's value do not end the document type.
    {"ARootPastTheCapAfterATrickyDocumentType",
     [] {
         return "<!DOCTYPE r [<!ENTITY e \"a>b<!--\"><!-- ]> -->]><r" +
                attributes(content::MaxAttributes + 1) + "/>";
     },
     XmlLimit::Attributes},
    // Declarations in scope add up down the tree, and leave it with their element.
    {"NamespacesInScopeAtTheCap",
     [] {
         return "<r xmlns=\"u\"" + declarations("a", 127) + "><s" + declarations("b", 128) +
                "/></r>";
     },
     XmlLimit::None},
    {"NamespacesInScopePastTheCap",
     [] {
         return "<r xmlns=\"u\"" + declarations("a", 127) + "><s" + declarations("b", 129) +
                "/></r>";
     },
     XmlLimit::Namespaces},
    {"NamespacesOutOfScopeDoNotAddUp",
     [] {
         return "<r>" +
                repeated("<s" + declarations("a", 200) + "></s><t" + declarations("b", 200) + "/>",
                         10) +
                "</r>";
     },
     XmlLimit::None},
    // libxml2 ends a tag at a '<' it breaks off in and reads on from there, and so does the
    // weigher: the next tag is not taken for part of a value or of a close.
    {"ATagBrokenByALessThanInAValue",
     [] { return "<r><a b=\"1<c" + attributes(content::MaxAttributes + 1) + "/></r>"; },
     XmlLimit::Attributes},
    {"ACloseBrokenByALessThan",
     [] { return "<r></a <c" + attributes(content::MaxAttributes + 1) + "/></r>"; },
     XmlLimit::Attributes},
    {"PastTheSizeCap",
     [] {
         return "<r>" + std::string(static_cast<std::size_t>(content::MaxTreePartBytes), 'x') +
                "</r>";
     },
     XmlLimit::Size},
    {"PastTheNodeCap", [] { return "<r>" + repeated("<a/>", content::MaxTreeNodes) + "</r>"; },
     XmlLimit::Nodes},
    {"AttributesCountAsNodes",
     [] {
         return "<r>" + repeated("<a" + attributes(9) + "/>", content::MaxTreeNodes / 9) + "</r>";
     },
     XmlLimit::Nodes},
};

class Weigh : public testing::TestWithParam<WeighCase>
{};

TEST_P(Weigh, TellsTheCapAPartGoesPast)
{
    EXPECT_EQ(content::WeighXml(GetParam().text()), GetParam().limit);
}

// The weigher keeps its place between pieces, wherever they are cut.
TEST_P(Weigh, TellsTheSameFromPiecesOfAnySize)
{
    const std::string text = GetParam().text();
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{31}}) {
        content::XmlWeigher weigher;
        for (std::size_t at = 0; at < text.size() && weigher.limit() != XmlLimit::Attributes;
             at += piece)
            (void)weigher.take(std::string_view(text).substr(at, piece));
        const XmlLimit expected = GetParam().limit;
        EXPECT_EQ(weigher.limit(), expected) << "pieces of " << piece;
        if (text.size() > 100000)
            break; // the long texts take long a byte at a time, and tell nothing more
    }
}

TEST_P(Weigh, TellsTheSameFromAFile)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "part.xml", GetParam().text());
    EXPECT_EQ(content::WeighXmlFile(dir / "part.xml"), GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(Cases, Weigh, testing::ValuesIn(WeighCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A parser given what take() lets through never reads the attribute that crowds the element.
TEST(XmlWeigher, LetsThroughOnlyWhatComesBeforeTheCrowdingAttribute)
{
    const std::string head = "<r><p" + attributes(content::MaxAttributes) + " ";
    const std::string text = head + "b=\"1\" c=\"2\"/></r>";
    content::XmlWeigher weigher;
    EXPECT_EQ(weigher.take(text), head.size() + 1); // up to the '=' of b
    EXPECT_EQ(weigher.limit(), XmlLimit::Attributes);
    EXPECT_EQ(weigher.take("<q/>"), 0u);
}

TEST(XmlWeigher, ReadsOnlyAsFarAsTheFirstElementForItsAttributes)
{
    const std::string crowded = "<p" + attributes(content::MaxAttributes + 1) + "/>";
    EXPECT_FALSE(content::FirstElementFits("<?xml version=\"1.0\"?>" + crowded));
    EXPECT_TRUE(content::FirstElementFits("<r a=\"1\">" + crowded + "</r>"));
    EXPECT_TRUE(content::FirstElementFits(""));
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "part.xml", crowded);
    EXPECT_FALSE(content::FirstElementFitsFile(dir / "part.xml"));
    EXPECT_FALSE(content::FirstElementFitsFile(dir / "missing.xml"));
}

} // namespace
