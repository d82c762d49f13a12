// The line parser: its ordered line rules with their state, title pages, and hostile input.
#include <gtest/gtest.h>

#include "Screenplay/FastScreenplayParser.h"
#include "Screenplay/SPLog.h"
#include "Screenplay/tests/ScreenplayTestSupport.h"

using namespace sptest;

namespace {

struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> elements;
};

std::vector<std::string> parse(const std::string& text) {
    return describe(FastScreenplayParser(u(text)).elements);
}

}  // namespace

TEST(FastScreenplayParser, LineRulesAndTheirState) {
    const Case cases[] = {
        {"lyrics, a stanza break after a blank line", "~Row, row\n~your boat\n\n~Gently",
         {"Lyrics: ~Row, row", "Lyrics: ~your boat", "Lyrics:  ", "Lyrics: ~Gently"}},
        {"forced action closes the speech", "BOB\n!He shrugs.\nStill here.",
         {"Character: BOB", "Action: !He shrugs.\nStill here."}},
        {"forced character opens a speech", "@McKAY\nHello.",
         {"Character: @McKAY", "Dialogue: Hello."}},
        {"two spaces keep a blank line inside a speech", "BOB\n(quietly)\nHello.\n  \nAgain.",
         {"Character: BOB", "Parenthetical: (quietly)", "Dialogue: Hello.\n  \nAgain."}},
        {"a white-space line is an action and resets the blank count", "He waits.\n\n   \nThen.",
         {"Action: He waits.", "Action:    \nThen."}},
        {"a blank line closes the speech", "BOB\nHello.\n\nHe leaves.",
         {"Character: BOB", "Dialogue: Hello.", "Action: He leaves."}},
        {"one-line boneyard", "He waits.\n\n/*/", {"Action: He waits.", "Boneyard: /"}},
        {"an unclosed boneyard swallows lines the early rules do not take",
         "He waits.\n\n/* start\nlost line\n\n@BOB\nlost too",
         {"Action: He waits.", "Character: @BOB"}},
        {"a closing mark without an opening one", "He waits.\n\ntail */",
         {"Action: He waits.", "Boneyard: tail"}},
        {"page break", "He waits.\n\n===\n\nMore.",
         {"Action: He waits.", "Page Break: ===", "Action: More."}},
        {"a synopsis leaves the blank count as it was", "He waits.\n\n= Bob returns\nBOB\nHi.",
         {"Action: He waits.", "Synopsis: Bob returns", "Character: BOB", "Dialogue: Hi."}},
        {"a whole-line note after a blank line", "He waits.\n\n[[check this]]\nBOB\nHi.",
         {"Action: He waits.", "Comment: check this", "Character: BOB", "Dialogue: Hi."}},
        {"a note right after a speech line is speech", "BOB\nHello.\n[[check this]]",
         {"Character: BOB", "Dialogue: Hello.\n[[check this]]"}},
        {"section with its depth", "He waits.\n\n  ## Act Two",
         {"Action: He waits.", "Section Heading (2d): Act Two"}},
        {"a section mark without text makes nothing", "He waits.\n\n#", {"Action: He waits."}},
        {"forced scene heading, no blank line needed", "He waits.\n.INSIDE THE CAR #12#",
         {"Action: He waits.", "Scene Heading: INSIDE THE CAR"}},
        {"an ellipsis is not a forced heading", "He waits.\n\n...and waits.",
         {"Action: He waits.", "Action: ...and waits."}},
        {"scene heading after a blank line, in any case", "He waits.\n\nint./ext. car - night",
         {"Action: He waits.", "Scene Heading: int./ext. car - night"}},
        {"a heading without a blank line before it extends the action",
         "He waits.\nINT. HOUSE - DAY", {"Action: He waits.\nINT. HOUSE - DAY"}},
        {"a heading extended by the next line becomes an action", "INT. HOUSE - DAY\nHe enters.",
         {"Action: INT. HOUSE - DAY\nHe enters."}},
        {"only upper-case TO: makes a transition", "He waits.\n\nSMASH CUT TO:\n\nhe jumps to:",
         {"Action: He waits.", "Transition: SMASH CUT TO:", "Action: he jumps to:"}},
        {"centred text and forced transition", "He waits.\n\n> THE END <\n\n>CUT TO BLACK.",
         {"Action: He waits.", "Action (centered): THE END", "Transition: CUT TO BLACK."}},
        {"a cue needs a line after it", "He waits.\n\nBOB", {"Action: He waits.", "Action: BOB"}},
        {"a cue with an extension", "BOB (V.O.)\nHello.",
         {"Character: BOB (V.O.)", "Dialogue: Hello."}},
        {"a caret pairs the cue with the one before", "ALICE\nHi.\n\nBOB ^\nHey.",
         {"Character (dual dialogue): ALICE", "Dialogue: Hi.", "Character (dual dialogue): BOB",
          "Dialogue: Hey."}},
        {"parenthetical between speech lines", "BOB\nHello.\n(beat)\nAgain.",
         {"Character: BOB", "Dialogue: Hello.", "Parenthetical: (beat)", "Dialogue: Again."}},
        {"continuation extends the last element", "He waits.\nAnd waits.",
         {"Action: He waits.\nAnd waits."}},
        {"mixed line endings", "BOB\r\nHello.\rAgain.\n\nHe leaves.",
         {"Character: BOB", "Dialogue: Hello.\nAgain.", "Action: He leaves."}},
        {"boneyard spans go before the lines are read", "He walks /* slowly */ away.",
         {"Action: He walks  away."}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.elements) << c.what;
}

TEST(FastScreenplayParser, TitlePages) {
    const struct {
        const char* what;
        const char* text;
        const char* title;
        std::vector<std::string> elements;
    } cases[] = {
        {"keys on one line each",
         "Title: Harbour Lights\nCredit: written by\nAuthor: Mara Quill\n\nINT. HOUSE - DAY\n\n"
         "He enters.",
         "title=[Harbour Lights] credit=[written by] authors=[Mara Quill]",
         {"Scene Heading: INT. HOUSE - DAY", "Action: He enters."}},
        {"indented values keep to their own key",
         "Title:\n    Harbour Lights\nContact:\n    Mara Quill\n    Harbour Films\n\nFADE IN:",
         "title=[Harbour Lights] contact=[Mara Quill|Harbour Films]", {"Action: FADE IN:"}},
        {"a lone key line is no title page", "FADE IN:\n\nINT. HOUSE - DAY", "",
         {"Action: FADE IN:", "Scene Heading: INT. HOUSE - DAY"}},
        {"a key line with a value line is one", "FADE IN:\nINT. HOUSE - DAY\n\n",
         "fade in=[INT. HOUSE - DAY]", {}},
        // No line of the block is lost: words before any key are the script's, and lines after
        // a key's value go with it.
        {"words before the first key keep the block in the body",
         "A quiet street.\nNight.\nDraft: 2\n\nHe waits.", "",
         {"Action: A quiet street.\nNight.\nDraft: 2", "Action: He waits."}},
        {"a block without keys stays in the body", "A quiet street.\nNight.\n\nHe waits.", "",
         {"Action: A quiet street.\nNight.", "Action: He waits."}},
        {"lines after a key-and-value line go with its key",
         "Draft: 2\n  stray\nContact:\n  Mara\n\nHe waits.", "draft=[2|stray] contact=[Mara]",
         {"Action: He waits."}},
        // Value lines are written and read trimmed: so is a first value that has lines after it.
        {"a value with value lines after it is trimmed",
         "Credit: written by \t\n\tMara Quill\nDraft: 2 \n\nBody.",
         "credit=[written by|Mara Quill] draft=[2 ]", {"Action: Body."}},
        {"a title's second line", "Title: Harbour Lights\nPart Two\nAuthor: Mara Quill\n\nBody.",
         "title=[Harbour Lights|Part Two] authors=[Mara Quill]", {"Action: Body."}},
        {"leading white space goes first", "\n\n  Title: X\n\nBody.", "title=[X]",
         {"Action: Body."}},
        {"empty text", "", "", {}},
    };
    for (const auto& c : cases) {
        const FastScreenplayParser parser(u(c.text));
        EXPECT_EQ(describe(parser.titlePage), c.title) << c.what;
        EXPECT_EQ(describe(parser.elements), c.elements) << c.what;
    }
}

TEST(FastScreenplayParser, SceneNumbersAndErrorLog) {
    std::vector<std::string> logged;
    SPSetLogSink([&](SPLogLevel level, const std::string& m) {
        if (level == SPLogLevel::Error) logged.push_back(m);
    });
    const FastScreenplayParser parser(
        u("He waits.\n.INSIDE THE CAR #12#\n\nINT. HOUSE - DAY #1A#\n\n#\n\nEXT. YARD"));
    SPSetLogSink(nullptr);
    ASSERT_EQ(parser.elements.size(), 4u);
    EXPECT_EQ(parser.elements[1]->sceneNumber, u("12"));
    // The text of an unforced heading is not trimmed after its number goes.
    EXPECT_EQ(s8(parser.elements[2]->elementText), "INT. HOUSE - DAY ");
    EXPECT_EQ(parser.elements[2]->sceneNumber, u("1A"));
    EXPECT_FALSE(parser.elements[3]->sceneNumber.has_value());
    EXPECT_EQ(logged, std::vector<std::string>{"Error in the Section Heading"});
}

TEST(FastScreenplayParser, UnreadableAndNonUTF8FilesGiveNothing) {
    std::vector<std::string> logged;
    SPSetLogSink([&](SPLogLevel, const std::string& m) { logged.push_back(m); });
    const std::string bad = ::testing::TempDir() + "latin1.fountain";
    FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("Title: Caf\xe9\n\nINT. HOUSE - DAY\n", f);
    std::fclose(f);
    for (const std::string& path : {std::string("/nonexistent/pilot.fountain"), bad}) {
        const FastScreenplayParser parser = FastScreenplayParser::fromFile(path);
        EXPECT_TRUE(parser.elements.empty()) << path;
        EXPECT_TRUE(parser.titlePage.empty()) << path;
    }
    SPSetLogSink(nullptr);
    EXPECT_EQ(logged, (std::vector<std::string>{"Couldn't read the file /nonexistent/pilot.fountain",
                                                "Couldn't read the file " + bad}));
}

TEST(FastScreenplayParser, HostileInputParsesInLinearTime) {
    const std::size_t mb = 1 << 20;
    std::u16string script;
    for (int i = 0; i < 50000; ++i)
        script += u"\nINT. HOUSE - DAY\n\nBOB\nHello (there).\n\nHe leaves.\n/* quietly\n";
    std::u16string openings;
    while (openings.size() < mb) openings += u"/*x";
    const struct {
        const char* what;
        std::u16string text;
    } cases[] = {
        {"a 1 MB cue-like line", u"He waits.\n\n" + std::u16string(mb, u'A') + u" x\nHi."},
        {"a 1 MB line of spaces before a word", u"BOB\n" + std::u16string(mb, u' ') + u"x"},
        {"a 1 MB run of note openings", u"He waits.\n\n" + std::u16string(mb, u'[')},
        {"a 1 MB run of boneyard openings", u"He waits.\n" + openings},
        {"unterminated boneyards across 50,000 lines", script},
        {"a 1 MB line of number signs", u".X " + std::u16string(mb, u'#')},
        {"a 1 MB title-page line", u"Title: " + std::u16string(mb, u' ') + u":x\n\nBody."},
    };
    for (const auto& c : cases) {
        SPElementList elements;
        const double seconds = secondsFor([&] { elements = FastScreenplayParser(c.text).elements; });
        EXPECT_LT(seconds, 60.0) << c.what;  // only a hang or quadratic work reaches it
        EXPECT_FALSE(elements.empty()) << c.what;
    }
}

TEST(FastScreenplayParser, LoneSurrogatesPassThrough) {
    const std::u16string text = u"BOB\nHe\xD800llo\xDC00.";
    const SPElementList elements = FastScreenplayParser(text).elements;
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[1]->elementText, u"He\xD800llo\xDC00.");
}
