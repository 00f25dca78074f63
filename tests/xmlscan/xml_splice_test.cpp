// Joining the XML picked up after a gap to the XML before it: the elements open before the gap
// take what comes after; closes of elements whose start was lost, tags the filler damaged and
// names the part never uses go.
#include "content/xml_document.h"
#include "xmlscan/xml_splice.h"

#include <gtest/gtest.h>

namespace {

constexpr char Filler = '\x01';

struct SpliceCase
{
    const char* name;
    const char* before;
    const char* after;
    const char* expected;
};

constexpr SpliceCase Cases[] = {
    {"GoesOnInsideTheOpenElements", "<d><pg><s><p>one two ",
     "three</p></s><s><p>four</p></s></pg></d>",
     "<d><pg><s><p>one two three</p></s><s><p>four</p></s></pg></d>"},
    {"ClosesOfElementsNeverOpenedGo", "<d><pg><s><p>a</p></s>", "x</p></s><s><p>b</p></s></pg></d>",
     "<d><pg><s><p>a</p></s><s><p>b</p></s></pg></d>"},
    // On the page after theirs, as theirs shows shapes the text box would lie over.
    {"WordsThatLostTheirElementGetATextBoxOfTheirOwn",
     "<office:document-content xmlns:draw=\"d\" xmlns:text=\"t\" xmlns:svg=\"s\"><office:body>"
     "<draw:page><draw:frame><draw:text-box><text:p>one</text:p></draw:text-box></draw:frame>",
     "\x01\x01vanished "
     "sentences\x01</draw:text-box></draw:frame><draw:frame><draw:text-box><text:p>two"
     "</text:p></draw:text-box></draw:frame></draw:page></office:body></office:document-content>",
     "<office:document-content xmlns:draw=\"d\" xmlns:text=\"t\" xmlns:svg=\"s\"><office:body>"
     "<draw:page><draw:frame><draw:text-box><text:p>one</text:p></draw:text-box></draw:frame>"
     "<draw:frame><draw:text-box><text:p>two</text:p></draw:text-box></draw:frame></draw:page>"
     "<draw:page><draw:frame draw:layer=\"layout\" svg:width=\"19cm\" svg:height=\"2cm\" "
     "svg:x=\"1cm\" "
     "svg:y=\"1cm\"><draw:text-box><text:p> vanished sentences "
     "</text:p></draw:text-box></draw:frame>"
     "</draw:page></office:body></office:document-content>"},
    {"ElementSeenOnlyFurtherOutEndsThoseInBetween", "<d><pg><s><p>a</p></s><s><p>b",
     "\x01\x01\x01<s><p>c</p></s></pg></d>",
     "<d><pg><s><p>a</p></s><s><p>b </p></s><s><p>c</p></s></pg></d>"},
    {"AttributeTheFillerReachedGoes", "<d><pg><s x=\"1\"><p>a</p></s>",
     "<s x=\"\x01\" y=\"2\"><p>b</p></s></pg></d>",
     "<d><pg><s x=\"1\"><p>a</p></s><s y=\"2\"><p>b</p></s></pg></d>"},
    {"TagCutByFillerKeepsItsElement", "<d><pg><s x=\"1\"><p>a</p></s>",
     "<s y=\"2\" x=\"\x01\x01\x01\x01<p>b</p></s></pg></d>",
     "<d><pg><s x=\"1\"><p>a</p></s><s y=\"2\"><p>b</p></s></pg></d>"},
    {"WordsAfterATagCutByFillerStay", "<d><pg><s><p>a</p></s><s>",
     "<p y=\"2\" x=\"\x01\x01\x01 more words</p></s></pg></d>",
     "<d><pg><s><p>a</p></s><s><p y=\"2\"> more words</p></s></pg></d>"},
    {"TagWhoseNameIsLostGoesWithItsClose", "<d><pg><s x=\"1\"><p>a</p></s>",
     "<\x01\x01 a=\"1\"><p>b</p></\x01\x01></pg></d>",
     "<d><pg><s x=\"1\"><p>a</p></s><p>b</p></pg></d>"},
    {"NamesThePartNeverUsesGo", "<d><pg><s x=\"1\"><p>a</p></s>", "<zz><p>b</p></zz></pg></d>",
     "<d><pg><s x=\"1\"><p>a</p></s><p>b</p></pg></d>"},
    {"RestOfACutTagGoes", "<d><pg><s><p>a</p></s>", "e=\"gr2\"><p>b</p></s></pg></d>",
     "<d><pg><s><p>a</p></s><p>b</p></pg></d>"},
    {"BeforeIsCutBackToItsLastSoundPoint", "<d><pg><s><p>a</p></x>junk", "<s><p>b</p></s></pg></d>",
     "<d><pg><s><p>a</p></s><s><p>b</p></s></pg></d>"},
    {"NothingFollowsAWholeDocument", "<d><pg/></d>", "<pg/></d>", "<d><pg/></d>"},
    // The '<' of the tags around these words came from bytes the gap took: what is left of the
    // tags goes, and as the paragraph open before most likely ended among them, the words go
    // into a text box of their own.
    {"WordsAmongTheRestsOfTagsLeaveTheOpenElement",
     "<office:document-content xmlns:draw=\"d\" xmlns:text=\"t\" xmlns:svg=\"s\"><office:body>"
     "<draw:page><draw:frame><draw:text-box><text:p>one",
     "\x01\x01layout\x01\x01x=\"2cm\"\x01>\x01\x01p>several sentences\x01\x01p\x01/\x01>"
     "</draw:text-box></draw:frame></draw:page></office:body></office:document-content>",
     "<office:document-content xmlns:draw=\"d\" xmlns:text=\"t\" xmlns:svg=\"s\"><office:body>"
     "<draw:page><draw:frame><draw:text-box><text:p>one</text:p></draw:text-box></draw:frame>"
     "</draw:page><draw:page><draw:frame draw:layer=\"layout\" svg:width=\"19cm\" "
     "svg:height=\"2cm\" svg:x=\"1cm\" svg:y=\"1cm\"><draw:text-box><text:p> several sentences "
     "</text:p></draw:text-box>"
     "</draw:frame></draw:page></office:body></office:document-content>"},
    {"HalfAReferenceAtTheCutGoes", "<d><pg><s><p>a &am", "<s><p>b &amp; cats\x01;</p></s></pg></d>",
     "<d><pg><s><p>a </p></s><s><p>b &amp; cats </p></s></pg></d>"},
    // In a paragraph, pieces next to lost bytes stay when they can be words, not when they are
    // a few letters (most often the end of a longer word) or the name of a tag whose '<' was lost.
    {"PiecesOfWordsInAParagraphGoWhereTheyAreShortOrMarkup", "<d><pg><s><p>a</p></s><s><p>",
     "kuv\x01"
     "b\x01\x01\x01\x01p\x01\x01\x01\x01momi mar\x01\x01vat\x01\x01\x01su kora moka\x01\x01"
     "draw:\x01\x01\x01</p></s></pg></d>",
     "<d><pg><s><p>a</p></s><s><p> momi kora moka </p></s></pg></d>"},
    {"SecondAttributeOfANameGoes", "<d><pg><s x=\"1\"><p>a</p></s>",
     "<s x=\"1\" y=\"2\" x=\"3\"><p>b</p></s></pg></d>",
     "<d><pg><s x=\"1\"><p>a</p></s><s x=\"1\" y=\"2\"><p>b</p></s></pg></d>"},
    // A page whose start tag breaks its line after the name shows shapes like any other.
    {"WordsGoPastAPageWrittenWithANewline",
     "<office:document-content xmlns:draw=\"d\" xmlns:text=\"t\" xmlns:svg=\"s\"><office:body>"
     "<draw:page\n><draw:frame><draw:text-box><text:p>one</text:p></draw:text-box></draw:frame>",
     "\x01\x01vanished sentences\x01</draw:text-box></draw:frame></draw:page></office:body>"
     "</office:document-content>",
     "<office:document-content xmlns:draw=\"d\" xmlns:text=\"t\" xmlns:svg=\"s\"><office:body>"
     "<draw:page\n><draw:frame><draw:text-box><text:p>one</text:p></draw:text-box></draw:frame>"
     "</draw:page><draw:page><draw:frame draw:layer=\"layout\" svg:width=\"19cm\" "
     "svg:height=\"2cm\" svg:x=\"1cm\" svg:y=\"1cm\"><draw:text-box><text:p> vanished sentences "
     "</text:p></draw:text-box></draw:frame></draw:page></office:body></office:document-content>"},
};

class Splice : public testing::TestWithParam<SpliceCase>
{};

TEST_P(Splice, JoinsWhereTheElementsFit)
{
    EXPECT_EQ(xmlscan::SpliceAfterGap(GetParam().before, GetParam().after, Filler),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Splice, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Past a handful of attributes the names go into a hash set: a second one of a name still goes
// and the first stays, wherever they lie among many.
TEST(Splice, SecondAttributeOfANameGoesAmongMany)
{
    std::string tag = "<s";
    std::string kept = "<s";
    for (int i = 0; i < 300; ++i) {
        const std::string attribute = " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        tag += attribute;
        kept += attribute;
        if (i == 3 || i == 200) // a copy of an early name, late, and of a late name right after
            tag += " a" + std::to_string(i == 3 ? 2 : 200) + "=\"copy\"";
    }
    const std::string joined =
        xmlscan::SpliceAfterGap("<d><pg><s><p>a</p></s>", tag + "><p>b</p></s></pg></d>", Filler);
    EXPECT_EQ(joined, "<d><pg><s><p>a</p></s>" + kept + "><p>b</p></s></pg></d>");
}

// libxml2 refuses a document nested much deeper than 256 elements; the scanner takes no more,
// which bounds every step that looks through the open elements.
TEST(SoundLength, NestingDeeperThanTheXmlReaderTakesIsDamage)
{
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    EXPECT_EQ(xmlscan::SoundLength(deep), 256u * 3);
    EXPECT_EQ(xmlscan::DamageShownBy(deep), 257u * 3);
    const std::string joined = xmlscan::SpliceAfterGap(deep.substr(0, 255 * 3), deep, Filler);
    EXPECT_EQ(joined, deep.substr(0, 256 * 3));
}

TEST(Splice, LeavesOpenWhatIsStillOpenForTheNextPiece)
{
    const std::string first = xmlscan::SpliceAfterGap("<d><pg><s><p>a</p></s>", "<s><p>b", Filler);
    EXPECT_EQ(first, "<d><pg><s><p>a</p></s><s><p>b");
    EXPECT_EQ(xmlscan::SpliceAfterGap(first, "c</p></s></pg></d>", Filler),
              "<d><pg><s><p>a</p></s><s><p>bc</p></s></pg></d>");
}

TEST(Splice, WordsFromBeforeTheBodyGetAPageOfTheirOwn)
{
    const std::string before = "<office:document-content xmlns:draw=\"d\" xmlns:text=\"t\" "
                               "xmlns:svg=\"s\"><office:automatic-styles><style:style>";
    EXPECT_EQ(xmlscan::SpliceAfterGap(
                  before, "\x01\x01several sentences\x01</style:style></office:automatic-styles>", Filler),
              before + "</style:style></office:automatic-styles><office:body><office:drawing>"
                       "<draw:page draw:name=\"page1\"><draw:frame draw:layer=\"layout\" "
                       "svg:width=\"19cm\" svg:height=\"2cm\" svg:x=\"1cm\" svg:y=\"1cm\">"
                       "<draw:text-box><text:p> several sentences </text:p></draw:text-box></draw:frame>");
}

// A text box that grows past the edge of its page is cut off in print: words beyond what one
// page holds go on to pages of their own, a long paragraph parted between its words.
TEST(Splice, WordsBeyondAPagesWorthGoOnToPagesOfTheirOwn)
{
    const std::string before =
        "<office:document-content xmlns:office=\"o\" xmlns:draw=\"d\" xmlns:text=\"t\" "
        "xmlns:svg=\"s\"><office:body><draw:page><draw:frame><draw:text-box><text:p>one</text:p>";
    std::string words;
    // Letters only: a word of letters and digits run together has the shape of an id.
    const auto wordOf = [](int i) {
        return "word" +
               std::string{static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)};
    };
    for (int i = 0; i < 400; ++i)
        words += wordOf(i) + " ";
    const std::string joined = xmlscan::SpliceAfterGap(
        before, "\x01\x01" + words + "\x01</draw:frame></draw:page></office:body>", Filler);
    const std::string closed = joined + "</office:document-content>";
    const auto doc = content::parseXmlMemory(closed, content::ParseMode::Strict);
    ASSERT_TRUE(doc) << closed;
    std::size_t pages = 0;
    std::string text;
    xmlNode* body = xmlDocGetRootElement(doc.get())->children;
    for (xmlNode* page = body->children; page; page = page->next, ++pages) {
        std::size_t boxes = 0;
        for (xmlNode* frame = page->children; frame; frame = frame->next) {
            xmlChar* content = xmlNodeGetContent(frame);
            const std::string frameText = reinterpret_cast<const char*>(content);
            xmlFree(content);
            if (frameText.find("word") != std::string::npos) {
                EXPECT_LE(frameText.size(), 20u * 55u) << "more than a page holds";
                ++boxes;
            }
            text += frameText + " ";
        }
        EXPECT_LE(boxes, 1u);
    }
    EXPECT_GE(pages, 3u);
    for (const std::string word : {wordOf(0) + " ", wordOf(199) + " ", wordOf(399) + " "})
        EXPECT_NE(text.find(word), std::string::npos) << word;
}

// A gap that came right after the XML declaration took the root's start tag whole: only the
// caller can tell that the part was a drawing's content.
TEST(Splice, WordsOfAContentPartThatLostItsRootWholeGoIntoAnEmptyDrawing)
{
    const std::string before = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string after = "\x01\x01\x01>\x01p>first second\x01\x01p\x01/\x01>";
    EXPECT_EQ(xmlscan::SpliceAfterGap(before, after, Filler, false), before);
    const std::string joined = xmlscan::SpliceAfterGap(before, after, Filler, true);
    EXPECT_NE(joined.find("<draw:text-box><text:p> first second </text:p></draw:text-box>"),
              std::string::npos)
        << joined;
    const std::string closed =
        joined + "</draw:page></office:drawing></office:body></office:document-content>";
    EXPECT_TRUE(content::parseXmlMemory(closed, content::ParseMode::Strict)) << closed;
}

// What a drawing's content part shows after a gap when the bytes that deflate copied from the
// lost window are filler: the words that came as literals, and the rests of tags among them.
// Only words of text reach the page: attribute names and values, ids, lengths and pieces of
// words the filler cut go; words in any script stay.
struct WordsCase
{
    const char* name;
    const char* after;
    const char* kept; // the text box's paragraph, or "" for no text box at all
};

constexpr WordsCase WordsCases[] = {
    {"AttributeRemainsGo",
     "\x01\x01\x01 19\x01\x01\x01\x01heigh\x01\x01\x01 15.9\x01\x01x\x01\x01y\x01\x01:href\x01"
     "0072E\x01\x01 003E1DBF8396C172774C07.\x01\x01\x01onLoa\x01\x01mime-typ\x01\x01+xml\x01",
     ""},
    {"IdsAndNumbersAmongWordsGo",
     "\x01\x01\x01\x01"
     "citu gum\x01\x01\x01ku zokihimo gaci lol\x01\x01\x01 5\x01\x01\x01"
     "A50A99BE6B89A70F.pn\x01\x01\x01pn\x01\x01\x01 81C0AA956A26545D\x01",
     "<text:p> zokihimo gaci </text:p>"},
    {"ElementNamesCutByFillerGo",
     "\x01\x01graphic-p\x01\x01"
     "erties \x01\x01\x01rok\x01\x01non\x01\x01"
     "fill\x01\x01"
     "fo:min-heigh\x01\x01 2.98cm\x01/\x01\x01",
     ""},
    {"WordPiecesCutAtAHyphenGo",
     "\x01\x01\x01\x01-pagina koloma delarosa\x01\x01\x01", "<text:p> koloma delarosa </text:p>"},
    {"WordsAfterAParagraphTagWhoseNameFillerCutStay",
     "\x01\x01<t\x01\x01\x01\x01p>small words here\x01\x01\x01\x01",
     "<text:p>small words here </text:p>"},
    {"WordsOfOtherScriptsStay",
     "\x01\x01\x01\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0\xD0\xBC\xD0\xB8 \xD0\xB8 \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82\xD0\xB0\xD0\xBC\xD0\xB8\x01\x01\x01"
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7"
     "\xAB\xA0\x01\x01",
     "<text:p> \xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0\xD0\xBC\xD0\xB8 \xD0\xB8 \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82\xD0\xB0\xD0\xBC\xD0\xB8 "
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0 </text:p>"},
    {"UnderTheMarkupOfAGarbledStreamNoWordsStay",
     "<wa\"n.rect wa\"n\x01-dp1-\x01><wa\"n.t\x01-boxf.t\x01 dogeru gegougina nedop\x01\x01"
     "<wa\"n.rect wa\"n\x01-dp1-\x01><wa\"n.t\x01-boxf.t\x01 okabi ravip kuhkadoci\x01\x01"
     "<wa\"n.rect wa\"n\x01-dp1-\x01><wa\"n.t\x01-boxf.t\x01 pugoka kina penuhdomanu\x01\x01"
     "<wa\"n.rect wa\"n\x01-dp1-\x01><wa\"n.t\x01-boxf.t\x01 lisoca balitu tugepo\x01\x01"
     "<wa\"n.rect wa\"n\x01-dp1-\x01><wa\"n.t\x01-boxf.t\x01 cohlis lige guymbol\x01\x01",
     ""},
};

class SpliceWords : public testing::TestWithParam<WordsCase>
{};

// The gap took the drawing's body from its start: whatever is kept goes into a text box.
TEST_P(SpliceWords, PutsOnlyWordsOfTextOnThePage)
{
    const std::string before =
        "<office:document-content xmlns:office=\"o\" xmlns:draw=\"d\" xmlns:text=\"t\" "
        "xmlns:svg=\"s\"><office:body><office:drawing><draw:page><draw:frame><draw:text-box>"
        "<text:p>one</text:p></draw:text-box></draw:frame>";
    const std::string joined = xmlscan::SpliceAfterGap(before, GetParam().after, Filler, true);
    const std::string kept = GetParam().kept;
    const std::size_t box = joined.find("<draw:text-box>", before.size());
    if (kept.empty()) {
        EXPECT_EQ(box, std::string::npos) << joined;
        EXPECT_EQ(joined.find("<draw:page>", before.size()), std::string::npos) << joined;
    } else {
        EXPECT_NE(joined.find("<draw:text-box>" + kept + "</draw:text-box>"), std::string::npos)
            << joined;
    }
    const std::string closed = joined + "</draw:page></office:drawing></office:body>"
                                        "</office:document-content>";
    EXPECT_TRUE(content::parseXmlMemory(closed, content::ParseMode::Strict)) << closed;
}

INSTANTIATE_TEST_SUITE_P(Cases, SpliceWords, testing::ValuesIn(WordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading the shared start once gives what reading each text whole gives, wherever that start
// ends: inside text, inside a tag, or after the damage.
TEST(SoundReader, AgreesWithReadingEachTextWhole)
{
    const std::string sound =
        "<?xml version=\"1.0\"?>\n<d a=\"1\"><pg><s x=\"2\"><p>one &amp; two</p></s><s>"
        "<p>three</p></s></pg></d>";
    std::vector<std::string> texts = {sound, sound.substr(0, 60)};
    for (const std::size_t at : {std::size_t{30}, std::size_t{45}, std::size_t{70}}) {
        std::string broken = sound;
        broken[at] = '<';
        texts.push_back(broken);
    }
    for (const std::string& text : texts) {
        for (std::size_t shared = 0; shared <= text.size(); shared += 7)
            EXPECT_EQ(
                xmlscan::SoundReader(std::string_view(text).substr(0, shared)).SoundLength(text),
                xmlscan::SoundLength(text))
                << text << " sharing " << shared;
    }
}

TEST(Splice, WordsOfAPartThatLostItsRootGoIntoAnEmptyDrawing)
{
    const std::string joined = xmlscan::SpliceAfterGap(
        "<?xml version=\"1.0\"?>\n<office:document-content xmlns:office=\"urn:o",
        "\x01\x01sentences one\x01<draw:frame>two three</draw:frame>", Filler);
    EXPECT_EQ(joined.rfind("<?xml version=\"1.0\"?>\n<office:document-content xmlns:office=", 0),
              0u)
        << joined;
    EXPECT_NE(joined.find("<office:body><office:drawing><draw:page draw:name=\"page1\">"
                          "<draw:frame "),
              std::string::npos)
        << joined;
    // "one", cut by the filler and short, may be the end of any word: it goes.
    EXPECT_NE(joined.find("<draw:text-box><text:p> sentences </text:p><text:p>two three</text:p>"
                          "</draw:text-box></draw:frame>"),
              std::string::npos)
        << joined;
    const std::string closed =
        joined + "</draw:page></office:drawing></office:body></office:document-content>";
    EXPECT_TRUE(content::parseXmlMemory(closed, content::ParseMode::Strict)) << closed;
}

} // namespace
