// The pattern parser: its rewrites read back as elements, title pages, our two readings where
// the rewrites leave a choice, and the work budget on hostile input.
#include <gtest/gtest.h>

#include "Screenplay/SPLog.h"
#include "Screenplay/ScreenplayParser.h"
#include "Screenplay/tests/ScreenplayTestSupport.h"

using namespace sptest;

namespace {
std::vector<std::string> parse(const std::string& text) {
    // Only the body is read, so a title page in the text leaves no trace in the result.
    return describe(ScreenplayParser::parseBodyOfString(u(text)));
}
}  // namespace

TEST(ScreenplayParser, BodyBlocks) {
    const struct {
        const char* what;
        const char* text;
        std::vector<std::string> elements;
    } cases[] = {
        {"heading, speech, action", "INT. HOUSE - DAY\n\nBOB\nHello.\n\nHe leaves.",
         {"Scene Heading: INT. HOUSE - DAY", "Character: BOB", "Dialogue: Hello.",
          "Action: He leaves."}},
        {"an ellipsis survives the rewrites", "He waits...\n\nBOB\nWell... no.",
         {"Action: He waits...", "Character: BOB", "Dialogue: Well... no."}},
        {"a boneyard over several lines is one element", "He waits.\n/* one\ntwo */\n\nEnd.",
         {"Action: He waits.", "Boneyard:  one\ntwo ", "Action: End."}},
        {"a note on its own line", "He waits.\n[[check timing]]\n\nEnd.",
         {"Action: He waits.", "Comment: check timing", "Action: End."}},
        {"a cue followed by a parenthetical reads as the line parser reads it",
         "He waits.\n\nBOB\n(quietly)\nHello.\n\nEnd.",
         {"Action: He waits.", "Character: BOB", "Parenthetical: (quietly)", "Dialogue: Hello.",
          "Action: End."}},
        {"dual cues", "He waits.\n\nALICE\nHi.\n\nBOB ^\nHey.\n\nHe leaves.",
         {"Action: He waits.", "Character (dual dialogue): ALICE", "Dialogue: Hi.",
          "Character (dual dialogue): BOB", "Dialogue: Hey.", "Action: He leaves."}},
        {"sections keep the spaces after their marks", "He waits.\n\n## Act Two\n\nEnd.",
         {"Action: He waits.", "Section Heading (2d):  Act Two", "Action: End."}},
        {"transitions and centred text", "He waits.\n\nCUT TO:\n\n> THE END <\n\nEnd.",
         {"Action: He waits.", "Transition: CUT TO:", "Action (centered): THE END",
          "Action: End."}},
        {"markup in the text stays text", "He types <b>x</b> & waits.",
         {"Action: He types <b>x</b> & waits."}},
    };
    // Element texts are compared with their inner spacing: a boneyard keeps the spaces and line
    // break between its marks, and a section keeps the space after ##, while the marks themselves
    // are gone. Markup characters must come back exactly as typed, neither escaped nor taken for
    // tags.
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.elements) << c.what;
}

TEST(ScreenplayParser, SceneNumbersStayWithTheirHeading) {
    const SPElementList elements =
        ScreenplayParser::parseBodyOfString(u("INT. HOUSE - DAY #12#\n\nHe enters."));
    ASSERT_EQ(describe(elements),
              (std::vector<std::string>{"Scene Heading: INT. HOUSE - DAY ", "Action: He enters."}));
    // The number is taken out of the heading with its # marks, but the space before it stays,
    // which is why the heading above ends in a space.
    EXPECT_EQ(elements[0]->sceneNumber, u("12"));
}

TEST(ScreenplayParser, TitlePages) {
    const char* text =
        "Title: Harbour Lights\nAuthor: Mara Quill\nContact:\n  Mara Quill\n  Harbour Films\n\n"
        "INT. HOUSE - DAY\n\nHe enters.";
    // The empty line that closes the title page is not part of it, and the indents of the contact
    // lines are still there.
    EXPECT_EQ(s8(ScreenplayParser::titlePageOfString(u(text))),
              "Title: Harbour Lights\nAuthor: Mara Quill\nContact:\n  Mara Quill\n  Harbour Films");
    // The parsed form drops those indents, gives each contact line its own value, and files
    // "Author" under authors.
    EXPECT_EQ(describe(ScreenplayParser::parseTitlePageOfString(u(text))),
              "title=[Harbour Lights] authors=[Mara Quill] contact=[Mara Quill|Harbour Films]");
    // The body is not a plain slice of the input: it has one more line break in front than the
    // source and two added at the end. Code that maps positions back to the source can't use it as
    // it is.
    EXPECT_EQ(s8(ScreenplayParser::bodyOfString(u(text))),
              "\n\n\nINT. HOUSE - DAY\n\nHe enters.\n\n");
    EXPECT_EQ(parse(text), (std::vector<std::string>{"Scene Heading: INT. HOUSE - DAY",
                                                     "Action: He enters."}));
    // Without an empty line there is no title page.
    EXPECT_EQ(s8(ScreenplayParser::titlePageOfString(u("Title: Harbour Lights"))), "");
    // Empty lines in front keep "Title: X" out of the title page, so it stays in the body.
    EXPECT_EQ(s8(ScreenplayParser::bodyOfString(u("\n\nTitle: X"))), "\n\nTitle: X\n\n");
    // A first block without a key is body text.
    EXPECT_EQ(s8(ScreenplayParser::titlePageOfString(u("He waits.\n\nEnd."))), "");
}

TEST(ScreenplayParser, UnreadableFilesGiveNothing) {
    // A file that can't be read gives an empty list, so callers can't tell it from an empty script
    // by the result.
    EXPECT_TRUE(ScreenplayParser::parseBodyOfFile("/nonexistent/pilot.fountain").empty());
    EXPECT_TRUE(ScreenplayParser::parseTitlePageOfFile("/nonexistent/pilot.fountain").empty());
}

TEST(ScreenplayParser, HostileInputStopsWithinItsBudget) {
    std::vector<std::string> logged;
    // The sink holds a reference to `logged`, so it must be removed before that vector goes out of
    // scope.
    SPSetLogSink([&](SPLogLevel, const std::string& m) { logged.push_back(m); });
    // Every unclosed boneyard opening makes the rewrites scan to the end of the text.
    std::u16string hostile = u"He waits.\n";
    while (hostile.size() < 100000) hostile += u"\n/*";
    // The text ends up with 33,330 openings in 100,000 characters. Scanning from each to the end
    // would visit about 1.7 billion characters in a single pass.
    SPElementList elements;
    const double seconds =
        secondsFor([&] { elements = ScreenplayParser::parseBodyOfString(hostile); });
    // This comes before the checks because a failed ASSERT leaves the test at once, and the sink
    // would then point at a dead vector.
    SPSetLogSink(nullptr);
    EXPECT_LT(seconds, 60.0);  // only a hang or quadratic work reaches it
    // Running out of budget gives up the whole body; even the harmless first line is not returned.
    EXPECT_TRUE(elements.empty());
    // The failure is reported once, not for each rewrite or opening. The check also guards the
    // access to logged[0].
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("too complex"), std::string::npos);
}

TEST(ScreenplayParser, LongLinesAndLongScriptsAreReadInFull) {
    // About a million characters without a break in one line of speech, which must come back
    // uncut.
    const std::u16string line = std::u16string(1 << 20, u'a');
    const SPElementList speech =
        ScreenplayParser::parseBodyOfString(u"He waits.\n\nBOB\n" + line + u"\n\nEnd.");
    ASSERT_EQ(describe(speech).size(), 4u);
    EXPECT_EQ(speech[2]->elementText, line);

    std::u16string script;
    std::size_t scenes = 0;
    // A scene is 67 characters, so the loop stops after 3,913 of them, just past 262,144
    // characters.
    for (; script.size() < (1u << 18); ++scenes)
        script += u"INT. HOUSE - DAY\n\nBOB\nHello there, how are you today?\n\nHe leaves.\n\n";
    // Each scene gives a heading, a cue, a speech and an action, 15,652 elements in all. This text
    // is longer than the hostile one above yet is read to the end, so the budget must follow the
    // work done and not the length.
    EXPECT_EQ(ScreenplayParser::parseBodyOfString(script).size(), scenes * 4);
}
