#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QVariantMap>

#include "app/reading/VTDeckSource.h"

namespace {

struct SlideView {
    qint64 start, end;
    QString body;
};

std::vector<SlideView> view(const VTDeckSource& s) {
    std::vector<SlideView> out;
    for (const VTDeckSlide& slide : s.slides()) out.push_back({slide.startLine, slide.endLine, slide.body});
    return out;
}

}  // namespace

TEST(DeckSourceParse, EmptyTextIsOneEmptySlide) {
    for (const QString& text : {QString(), QStringLiteral(""), QStringLiteral("\n")}) {
        const auto s = VTDeckSource::sourceFromMarkdown(text);
        ASSERT_EQ(s->slides().size(), 1);
        EXPECT_EQ(s->slides()[0].body, "");
        EXPECT_TRUE(s->slides()[0].notes.isEmpty());
        EXPECT_EQ(s->slides()[0].startLine, 1);
        EXPECT_EQ(s->slides()[0].endLine, 1);
        EXPECT_EQ(s->processorInput(), "<!--vt-deck-slide:0-->\n\n");
    }
}

TEST(DeckSourceParse, SeparatorsTable) {
    struct Case {
        const char* name;
        QString text;
        std::vector<SlideView> slides;
    };
    const std::vector<Case> cases = {
        {"blank on both sides", "A\n\n---\n\nB", {{1, 1, "A"}, {5, 5, "B"}}},
        {"heading underline", "Title\n---\n\nB", {{1, 4, "Title\n---\n\nB"}}},
        {"first line", "---\n\nB", {{1, 3, "---\n\nB"}}},
        {"last line", "A\n\n---", {{1, 3, "A\n\n---"}}},
        {"four dashes, stars, spaced", "A\n\n----\n\n***\n\n- - -\n\nB",
         {{1, 9, "A\n\n----\n\n***\n\n- - -\n\nB"}}},
        {"blanks around the dashes", "A\n\n  ---\t\n\nB", {{1, 1, "A"}, {5, 5, "B"}}},
        {"inside a fence", "```js\n\n---\n\n```\nB", {{1, 6, "```js\n\n---\n\n```\nB"}}},
        {"unclosed fence runs to the end", "~~~\n\n---\n\nB", {{1, 5, "~~~\n\n---\n\nB"}}},
        {"fence closes on any backquote line", "```js\nx\n``` trailing\n\n---\n\nB",
         {{1, 3, "```js\nx\n``` trailing"}, {7, 7, "B"}}},
        {"empty slides dropped", "A\n\n---\n\n\n\n---\n\nB", {{1, 1, "A"}, {9, 9, "B"}}},
        {"CRLF and CR", "A\r\n\r\n---\r\rB", {{1, 1, "A"}, {5, 5, "B"}}},
    };
    for (const Case& c : cases) {
        const auto s = VTDeckSource::sourceFromMarkdown(c.text);
        const auto got = view(*s);
        ASSERT_EQ(got.size(), c.slides.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.slides[i].start) << c.name << " slide " << i;
            EXPECT_EQ(got[i].end, c.slides[i].end) << c.name << " slide " << i;
            EXPECT_EQ(got[i].body, c.slides[i].body) << c.name << " slide " << i;
        }
    }
}

TEST(DeckSourceParse, MarkersAreContiguousInProcessorInput) {
    const auto s = VTDeckSource::sourceFromMarkdown("A\n\n---\n\n\n---\n\nB\n\n---\n\nC");
    EXPECT_EQ(s->processorInput(),
              "<!--vt-deck-slide:0-->\n\nA\n\n<!--vt-deck-slide:1-->\n\nB\n\n"
              "<!--vt-deck-slide:2-->\n\nC");
}

TEST(DeckSourceParse, HeaderAndSettingsTable) {
    struct Case {
        const char* name;
        QString text;
        QVariantMap metadata;
        QString deck, theme, appearance, ratio, transition, buildLists;
        qint64 firstLine;
    };
    const QString none;
    const std::vector<Case> cases = {
        {"header with blank", "deck: true\ntheme: night\n\nText", {}, "true", "night", none, none,
         none, none, 4},
        {"title ends the header", "title: Talk\ntheme: night\n\nText", {}, none, none, none, none,
         none, none, 1},
        {"metadata still acts", "title: Talk\n\nText", {{"Theme", "night"}, {"DECK", "true"}}, "true",
         "night", none, none, none, none, 1},
        {"non-string metadata ignored", "Text", {{"theme", 3}, {"ratio", QStringList{"4:3"}}}, none,
         none, none, none, none, none, 1},
        {"metadata block with dashes is no header", "---\ntheme: night\n---\n\nText", {}, none,
         none, none, none, none, none, 1},
        {"theme dark", "theme: dark\n\nx", {}, none, "standard", "dark", none, none, none, 3},
        {"appearance after dark", "theme: dark\nappearance: light\n\nx", {}, none, "standard",
         "light", none, none, none, 4},
        {"appearance before dark", "appearance: light\ntheme: dark\n\nx", {}, none, "standard",
         "light", none, none, none, 4},
        {"unknown theme clears", "theme: night\ntheme: neon\n\nx", {}, none, none, none, none, none,
         none, 4},
        {"ratio accepted, cleared", "ratio: 16:9\n\nx", {}, none, none, none, "16:9", none, none, 3},
        {"bad ratio clears", "ratio: 4:3\nratio: 16x9\n\nx", {}, none, none, none, none, none, none,
         4},
        {"build lists and transition", "build-lists: NotFirst\ntransition: Fade\n\nx", {}, none,
         none, none, none, "fade", "notFirst", 4},
        {"whole text is header", "deck: false\nratio: 4:3", {}, "false", none, none, "4:3", none,
         none, 1},
    };
    for (const Case& c : cases) {
        const auto s = VTDeckSource::sourceFromMarkdown(c.text, c.metadata);
        EXPECT_EQ(s->deckValue(), c.deck) << c.name;
        EXPECT_EQ(s->theme(), c.theme) << c.name;
        EXPECT_EQ(s->appearance(), c.appearance) << c.name;
        EXPECT_EQ(s->ratio(), c.ratio) << c.name;
        EXPECT_EQ(s->transition(), c.transition) << c.name;
        EXPECT_EQ(s->buildLists(), c.buildLists) << c.name;
        EXPECT_EQ(s->slides().first().startLine, c.firstLine) << c.name;
    }
}

TEST(DeckSourceParse, DirectivesNotesAndMarkersTable) {
    struct Case {
        const char* name;
        QString text;
        QString body;
        QStringList notes;
    };
    const std::vector<Case> cases = {
        {"build-lists bad stays", "[.build-lists: sometimes]\nx", "[.build-lists: sometimes]\nx", {}},
        {"transition bad vanishes", "[.transition: spin]\nx", "x", {}},
        {"colour bad vanishes", "[.background: red]\nx", "x", {}},
        {"pause", "a\n. . .\nb", "a\n<!--vt-deck-pause-->\nb", {}},
        {"fit", "[fit] Big words", "<!--vt-deck-fit-->\nBig words", {}},
        {"fit after space", " [fit] Big", " [fit] Big", {}},
        {"fit without gap", "[fit]Big", "[fit]Big", {}},
        {"fit with only blanks", "[fit]   ", "[fit]   ", {}},
        {"note", "x\n\n^ Remember the demo", "x", {"Remember the demo"}},
        {"indented note", "x\n\n  ^note", "x", {"  note"}},
        {"note paragraph keeps later lines", "x\n\n^ a\n  b\n\ny", "x\n\n\ny", {"a\n  b"}},
        {"caret mid paragraph is text", "x\n^ y", "x\n^ y", {}},
        {"caret in fence is text", "```\n^ y\n```", "```\n^ y\n```", {}},
        {"directive in fence is text", "```\n[.alt]\n```", "```\n[.alt]\n```", {}},
    };
    for (const Case& c : cases) {
        const auto s = VTDeckSource::sourceFromMarkdown(c.text);
        ASSERT_EQ(s->slides().size(), 1) << c.name;
        EXPECT_EQ(s->slides()[0].body, c.body) << c.name;
        EXPECT_EQ(s->slides()[0].notes, c.notes) << c.name;
    }
}

TEST(DeckSourceParse, SlideDirectivesSetTheirFields) {
    const auto s = VTDeckSource::sourceFromMarkdown(
        "[.background: #ABC]\n[.color: #A0B0C0]\n[.accent:#123]\n[.ALT]\n[.transition: Cube]\n"
        "[.build-lists: all]\nText\n\n---\n\n[.alt]\n[.transition: fade]\n\n---\n\nLast");
    ASSERT_EQ(s->slides().size(), 2);  // the directives-only slide is dropped
    const QList<VTDeckSlide> slides = s->slides();  // a copy: a reference into a temporary would dangle
    const VTDeckSlide& a = slides[0];
    EXPECT_EQ(a.background, "#aabbcc");
    EXPECT_EQ(a.textColor, "#a0b0c0");
    EXPECT_EQ(a.accent, "#112233");
    EXPECT_TRUE(a.alt);
    EXPECT_EQ(a.transition, "cube");
    EXPECT_EQ(a.buildLists, "all");
    EXPECT_EQ(a.body, "Text");
    EXPECT_FALSE(s->slides()[1].alt);
    EXPECT_EQ(s->slides()[1].body, "Last");
    EXPECT_TRUE(s->slides()[1].transition.isNull());
}

TEST(DeckSourceValues, CanonicalFormsAndResolution) {
    EXPECT_EQ(VTDeckSource::canonicalHexColor(" #ABC "), "#aabbcc");
    EXPECT_EQ(VTDeckSource::canonicalHexColor("#A1B2C3"), "#a1b2c3");
    for (const char* bad : {"abc", "#abcd", "#ggg", "", "#", "#12345g"})
        EXPECT_TRUE(VTDeckSource::canonicalHexColor(bad).isNull()) << bad;
    EXPECT_EQ(VTDeckSource::canonicalThemeID(" Night\t"), "night");
    EXPECT_TRUE(VTDeckSource::canonicalThemeID("neon").isNull());
    EXPECT_EQ(VTDeckSource::resolvedThemeWithPick(QString(), "bogus", "paper"), "paper");
    EXPECT_EQ(VTDeckSource::resolvedThemeWithPick("Dracula", "night", "paper"), "dracula");
    EXPECT_EQ(VTDeckSource::resolvedThemeWithPick("x", "y", "z"), "standard");
    EXPECT_EQ(VTDeckSource::resolvedAppearanceWithPick(QString(), "DARK", "light"), "dark");
    EXPECT_EQ(VTDeckSource::resolvedAppearanceWithPick("sepia", QString(), QString()), "auto");
}

TEST(DeckSourceParse, HostileInputStaysLinear) {
    // 100,000 separators in a row and one unclosed fence: no hang, bounded time.
    QString separators;
    for (int i = 0; i < 100000; ++i) separators += QStringLiteral("x\n\n---\n\n");
    QElapsedTimer timer;
    timer.start();
    const auto many = VTDeckSource::sourceFromMarkdown(separators);
    EXPECT_EQ(many->slides().size(), 100000);
    const auto fence = VTDeckSource::sourceFromMarkdown(QStringLiteral("```\n") + separators);
    EXPECT_EQ(fence->slides().size(), 1);
    EXPECT_LT(timer.elapsed(), 20000);
}
