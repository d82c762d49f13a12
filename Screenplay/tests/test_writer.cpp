// The Fountain writer: every element in the form the parsers read back, the title page, and
// round trips through the line parser.
#include <gtest/gtest.h>

#include "Screenplay/FastScreenplayParser.h"
#include "Screenplay/ScreenplayWriter.h"
#include "Screenplay/SPScript.h"
#include "Screenplay/tests/ScreenplayTestSupport.h"

using namespace sptest;

namespace {

SPElementRef el(sptext::View type, const char* text) {
    return SPElement::elementOfType(type, u(text));
}

std::string bodyOf(const SPElementList& elements, bool suppressNumbers = false) {
    SPScript script;
    script.elements = elements;
    script.suppressSceneNumbers = suppressNumbers;
    return s8(ScreenplayWriter::bodyFromScript(script));
}

}  // namespace

TEST(ScreenplayWriter, ElementForms) {
    auto numbered = el(sptype::kSceneHeading, "INT. HOUSE - DAY");
    numbered->sceneNumber = u"12";
    auto centred = el(sptype::kAction, "THE END");
    centred->isCentered = true;
    auto centredSpace = el(sptype::kAction, "THE END ");
    centredSpace->isCentered = true;
    auto section = el(sptype::kSectionHeading, "Act Two");
    section->sectionDepth = 2;
    auto alice = el(sptype::kCharacter, "ALICE");
    auto bob = el(sptype::kCharacter, "BOB");
    alice->isDualDialogue = bob->isDualDialogue = true;
    auto hashes = el(sptype::kSectionHeading, "## Two");
    hashes->sectionDepth = 2;
    auto lone = el(sptype::kCharacter, "BOB");
    lone->isDualDialogue = true;
    const struct {
        const char* what;
        SPElementList elements;
        std::string text;
        bool suppress = false;
    } cases[] = {
        {"scene number", {numbered}, "\nINT. HOUSE - DAY #12#\n"},
        {"scene numbers left out", {numbered}, "\nINT. HOUSE - DAY\n", true},
        {"a heading the pattern does not read is forced", {el(sptype::kSceneHeading, "INSIDE THE CAR")},
         "\n.INSIDE THE CAR\n"},
        {"INT without a separator is no heading to the parser", {el(sptype::kSceneHeading, "INTERIOR")},
         "\n.INTERIOR\n"},
        {"a forced heading that starts with a full stop", {el(sptype::kSceneHeading, ".X")},
         "\n. .X\n"},
        {"a section whose text starts with a mark", {hashes}, "\n## ## Two\n"},
        {"section", {section}, "\n##Act Two\n"},
        {"page break, whatever its text", {el(sptype::kPageBreak, "")}, "\n====\n"},
        {"note", {el(sptype::kComment, "check timing")}, "\n[[check timing]]\n"},
        {"a boneyard in the form the parser keeps", {el(sptype::kBoneyard, "old scene")},
         "\nold scene */\n"},
        {"a boneyard that would read as a forced action", {el(sptype::kBoneyard, "!cut")},
         "\n*/!cut */\n"},
        {"a boneyard with a blank line is written open", {el(sptype::kBoneyard, "\nold\n\n.cut")},
         "\n//**/*\nold\n\n.cut */\n"},
        {"synopsis", {el(sptype::kSynopsis, "Bob returns")}, "\n=Bob returns\n"},
        {"a synopsis of marks is no page break", {el(sptype::kSynopsis, "===")}, "\n= ===\n"},
        {"a forced transition that ends like centred text",
         {el(sptype::kTransition, "THE END<")}, "\n> THE END< \n"},
        {"cue and speech", {el(sptype::kCharacter, "BOB"), el(sptype::kDialogue, "Hello.")},
         "\nBOB\nHello.\n"},
        {"a dual pair: the second cue takes the caret",
         {alice, el(sptype::kDialogue, "Hi."), bob, el(sptype::kDialogue, "Hey.")},
         "\nALICE\nHi.\n\nBOB ^\nHey.\n"},
        {"a dual cue without a cue before it takes the caret", {lone, el(sptype::kDialogue, "Hi.")},
         "\nBOB ^\nHi.\n"},
        {"centred", {centred}, "\n> THE END <\n"},
        {"centred with a trailing space", {centredSpace}, "\n> THE END <\n"},
        {"a transition the pattern reads", {el(sptype::kTransition, "CUT TO:")}, "\nCUT TO:\n"},
        {"a fixed transition is forced: the parser reads only TO: on its own",
         {el(sptype::kTransition, "**FADE OUT.**")}, "\n> **FADE OUT.**\n"},
        {"a transition with a continuation line", {el(sptype::kTransition, "CUT TO:\nthe sea")},
         "\nCUT TO:\nthe sea\n"},
        {"other transitions are forced", {el(sptype::kTransition, "DISSOLVE")}, "\n> DISSOLVE\n"},
        {"lower case is forced too", {el(sptype::kTransition, "smash to:")}, "\n> smash to:\n"},
        {"any line ending in TO: reads as a transition", {el(sptype::kTransition, "> ::TO:")},
         "\n> ::TO:\n"},
        {"no space after the mark before a colon", {el(sptype::kTransition, "::")}, "\n>::\n"},
        {"blank texts are skipped", {el(sptype::kAction, "   "), el(sptype::kLyrics, " ")}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(bodyOf(c.elements, c.suppress), c.text) << c.what;
}

TEST(ScreenplayWriter, TitlePageAndDocument) {
    SPScript script;
    script.titlePage = {{u"title", {u"Harbour Lights"}},
                        {u"authors", {u"Mara Quill"}},
                        {u"contact", {u"Mara Quill", u"Harbour Films"}},
                        {u"draft date", {u"1 May"}},
                        {u"authors", {u"A", u"B"}},
                        {u"notes", {}}};
    EXPECT_EQ(s8(ScreenplayWriter::titlePageFromScript(script)),
              "Title: Harbour Lights\nAuthor: Mara Quill\nContact:\n\tMara Quill\n\tHarbour Films\n"
              "Draft date: 1 May\nAuthors:\n\tA\n\tB\nNotes:\n");

    SPScript simple;
    simple.titlePage = {{u"title", {u"Harbour Lights"}}};
    simple.elements = {el(sptype::kSceneHeading, "INT. HOUSE - DAY"), el(sptype::kAction, "He enters.")};
    EXPECT_EQ(s8(ScreenplayWriter::documentFromScript(simple)),
              "Title: Harbour Lights\n\n\nINT. HOUSE - DAY\n\nHe enters.");
    EXPECT_EQ(simple.description(), simple.stringFromDocument());
    EXPECT_EQ(s8(ScreenplayWriter::documentFromScript(SPScript())), "");
}

TEST(ScreenplayWriter, WrittenTextParsesBackToTheSameScript) {
    const char* source =
        "Title: Harbour Lights\nAuthor: Mara Quill\nContact:\n    Mara Quill\n    Harbour Films\n\n"
        "# Act One\n\n= The harbour at dawn\n\nEXT. HARBOUR - DAWN\n\nGulls. A boat creaks.\n"
        "The tide turns.\n\n.INSIDE THE CAR #12#\n\n@McKAY\n(quietly)\nHello.\n  \nAgain.\n\n"
        "ALICE\nHi.\n\nBOB ^\nHey.\n\n[[check timing]]\n\nCUT TO:\n\n> DISSOLVE\n\n"
        "> THE END <\n\n====\n\n## Act Two\n\n!FADE IN:\n\n~A single lyric\n";
    const FastScreenplayParser first(u(source));
    SPScript script;
    script.elements = first.elements;
    script.titlePage = first.titlePage;
    const FastScreenplayParser again(script.stringFromDocument());
    EXPECT_EQ(describe(again.elements), describe(first.elements));
    EXPECT_EQ(describe(again.titlePage), describe(first.titlePage));
    ASSERT_EQ(again.elements.size(), first.elements.size());
    for (std::size_t i = 0; i < first.elements.size(); ++i)
        EXPECT_EQ(again.elements[i]->sceneNumber, first.elements[i]->sceneNumber) << i;
    EXPECT_GE(first.elements.size(), 20u);
}

TEST(ScreenplayWriter, WrittenScriptsWithATitlePageParseBackTheSame) {
    const char* sources[] = {
        // A space in front keeps a cue named like a heading a cue; the reader trims white space
        // at the text's start only.
        "Title: T\n\n EXT. DOCK\nHi.\n\nThen.",
        // "/*" in a key or a value (left by a span removed around it): a boneyard's "*/" after it
        // must not take it in.
        "//**/*Key: a //**/* b\nNotes:\n    one //**/*\n\nfoo */\n\nBar.",
    };
    for (const char* source : sources) {
        const FastScreenplayParser first(u(source));
        ASSERT_FALSE(first.elements.empty()) << source;
        ASSERT_FALSE(first.titlePage.empty()) << source;
        SPScript script;
        script.elements = first.elements;
        script.titlePage = first.titlePage;
        const FastScreenplayParser again(script.stringFromDocument());
        EXPECT_EQ(describe(again.elements), describe(first.elements)) << source;
        EXPECT_EQ(describe(again.titlePage), describe(first.titlePage)) << source;
    }
}

TEST(ScreenplayWriter, WrittenOddFormsParseBackTheSame) {
    const char* sources[] = {
        "BOB ^\nHi.\n\nHe leaves.",
        "ALICE\nHi.\n\nBOB ^\nHey.\n\nCAROL ^\nHo.\n\nDAN\nNo.",
        "ALICE\nHi.\n\nBOB ^\nHey.\n\n@McKAY\nYo.\n\nDAN ^\nNo.",
        "He waits.\n\nold scene */\n\nNext.\n\n*/!cut */",
        // Boneyards left open by a span removed before them ("/**/"): their lines, blank ones and
        // ones that would read as a heading or a section included, are kept until the close.
        "He waits.\n\n//**/*\nold scene\n\n.INTERIOR */\nand on\n\n//**/*\n# One\n\n*/\n\nNext.",
        ">::",
        "X\n\n> ::TO:\n\nY",
        "X\n\n>FADE OUT.\n\n>DISSOLVE\nslowly\n\nY",
        "X\n\nEXT. SEA  #12#\n\n.INTERIOR\n\n## ## Two\n\nY",
        "Title: T\nContact:\n    \nNotes:\n\nX",
        // A key whose first letter's capital lowers to another letter is written as it is.
        "\u03F0ey: v\n\nX",
        // Cues named like scene headings: the caret or a leading space keeps them cues.
        "EXT^\nx",
        "X\n\nALICE\nHi.\n\nEST^\nHey.",
        "X\n\n EXT. DOCK\nHi.\n\n INT. BOB ^\nHey.",
    };
    for (const char* source : sources) {
        const FastScreenplayParser first(u(source));
        SPScript script;
        script.elements = first.elements;
        const FastScreenplayParser again(script.stringFromDocument());
        script.titlePage = first.titlePage;
        const FastScreenplayParser titled(script.stringFromDocument());
        EXPECT_EQ(describe(titled.titlePage), describe(first.titlePage)) << source;
        std::vector<std::string> before, after;
        for (const SPElementRef& e : first.elements)
            before.push_back(s8(e->description()) + (e->isDualDialogue ? " [dual]" : ""));
        for (const SPElementRef& e : again.elements)
            after.push_back(s8(e->description()) + (e->isDualDialogue ? " [dual]" : ""));
        EXPECT_EQ(after, before) << source;
        EXPECT_FALSE(first.elements.empty()) << source;
    }
}

TEST(ScreenplayWriter, LongMarkRunsWriteInLinearTime) {
    const std::u16string stars(1 << 20, u'*');
    SPScript script;
    script.elements = {SPElement::elementOfType(sptype::kTransition, stars),
                       SPElement::elementOfType(sptype::kSceneHeading, stars)};
    std::u16string text;
    EXPECT_LT(secondsFor([&] { text = script.stringFromBody(); }), 60.0);  // a hang or quadratic work
    EXPECT_EQ(text.size(), 2 * stars.size() + 7);
}
