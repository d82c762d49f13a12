/*
 * Tests the parse of Markdown into slides, the deck settings and the input built for the
 * processor. Tables of small texts pin single rules, and a timed test bounds the work on a very
 * long text. A slower reference parse in this file then judges random documents: both parses get
 * the same text, and their slides are compared field by field. The reference knows neither
 * metadata nor the rule that a deck has at least one slide, so the random test adds that slide
 * itself. A change to a slide rule therefore has to be made in the parser, the reference and the
 * table that pins it.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QVariantMap>
#include <random>
#include <vector>

#include "app/pipeline/VTDeckSource.h"
#include "tests/support/TimeBounds.h"

namespace {

// Line numbers count from 1 and both ends are inclusive, so a slide of one line has start equal to
// end.
struct SlideView {
    qint64 start, end;
    QString body;
};

// The parse as it was written first, line by line with a string per line: the reference the
// faster parse must give slide for slide.
QString refTrimmed(const QString& s) {
    // Only spaces and tabs go. QString::trimmed() would drop other white space too, and lines
    // holding it would then be taken for blank or for directives.
    qsizetype start = 0, end = s.size();
    while (start < end && (s.at(start) == u' ' || s.at(start) == u'\t')) ++start;
    while (end > start && (s.at(end - 1) == u' ' || s.at(end - 1) == u'\t')) --end;
    return s.mid(start, end - start);
}
// An empty line counts as blank too, since the loop finds nothing against it.
bool refBlank(const QString& line) {
    for (QChar c : line)
        if (c != u' ' && c != u'\t') return false;
    return true;
}
bool isSpaceOrTab(QChar c) { return c == u' ' || c == u'\t'; }
// A null result means "not a known value" and makes the caller keep the line as text. The
// comparison is in lower case, so "NotFirst" matches and is returned in its mixed-case form
// "notFirst".
QString refBuildLists(const QString& raw) {
    const QString l = refTrimmed(raw).toLower();
    if (l == u"true" || l == u"false" || l == u"all") return l;
    if (l == u"notfirst") return QStringLiteral("notFirst");
    return QString();
}
// Gives an empty list when no slide remains; the caller has to supply the single empty slide.
// Setting keys, transitions and colours are judged by VTDeckSource's own functions, so comparing
// with this parse checks the structure of the slides, while the tables check those values.
QList<VTDeckSlide> referenceSlides(const QString& input) {
    // 2. Lines.
    QString text = input;
    // The pair has to go first: replacing a lone CR before it would turn each CRLF into two line
    // ends and shift the line numbers after it.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A final line end closes the last line and starts no new one: "A\n" splits into "A" and "",
    // and the second is dropped.
    if (text.endsWith(u'\n')) lines.removeLast();
    if (lines.isEmpty()) lines.append(QString());
    const qsizetype n = lines.size();

    // YAML front matter: "---" at the start of the first line, a line that is not blank, up to
    // a closing "---" or "..." at the start of its line; it and one blank line after it belong
    // to no slide.
    qsizetype headerEnd = 0;
    // Trailing white space after the dashes is allowed but leading white space is not. "---\n\nB"
    // fails on the blank second line, so its dashes stay slide text. If no closing line is found
    // headerEnd stays 0 and nothing is skipped.
    if (n > 2 && lines.at(0).trimmed() == u"---" && lines.at(0).startsWith(u"---") && !refBlank(lines.at(1))) {
        for (qsizetype i = 1; i < n; ++i) {
            const QString t = lines.at(i).trimmed();
            if ((t == u"---" || t == u"...") && lines.at(i).startsWith(t)) {
                headerEnd = i + 1;
                if (headerEnd < n && refBlank(lines.at(headerEnd))) ++headerEnd;
                break;
            }
        }
    }
    const qsizetype frontMatterEnd = headerEnd;

    // 3. Header.
    while (headerEnd < n) {
        // Setting lines are taken from the top until the first line that is blank, has no colon or
        // has an unknown key. In "title: Talk\ntheme: night" the title stops the loop at once, so
        // both lines are slide text.
        const QString t = refTrimmed(lines.at(headerEnd));
        const qsizetype colon = t.indexOf(u':');
        if (t.isEmpty() || colon < 0) break;
        const QString key = refTrimmed(t.left(colon)).toLower();
        if (!VTDeckSource::isDeckSettingKey(key)) break;
        ++headerEnd;
    }
    if (headerEnd > frontMatterEnd && headerEnd < n && refBlank(lines.at(headerEnd))) ++headerEnd;

    // 4. Fences and separators.
    std::vector<char> fenced(size_t(n), 0);
    QList<qsizetype> separators;
    {
        bool inside = false;
        QString fence;
        // Separators and fences are found in one pass because dashes inside a fence are content.
        // The opening line is not marked as fenced, but the lines after it are, up to and
        // including the closing one.
        for (qsizetype i = frontMatterEnd; i < n; ++i) {
            const QString t = refTrimmed(lines.at(i));
            if (inside) {
                fenced[size_t(i)] = 1;
                // Any line starting with the same three characters closes the fence, even "```
                // trailing". An unclosed fence runs to the end of the text, so no separator after
                // it counts.
                if (t.startsWith(fence)) inside = false;
            } else if (t.startsWith(QStringLiteral("```"))) {
                inside = true;
                fence = QStringLiteral("```");
            } else if (t.startsWith(QStringLiteral("~~~"))) {
                inside = true;
                fence = QStringLiteral("~~~");
            } else if (i >= headerEnd && t == u"---" && i > 0 && i + 1 < n &&
                       refBlank(lines.at(i - 1)) && refBlank(lines.at(i + 1))) {
                // Both neighbours must exist and be blank, so dashes on the first or last line
                // never separate, and "Title\n---" stays a heading underline.
                separators.append(i);
            }
        }
    }

    // 5. Ranges.
    QList<QPair<qsizetype, qsizetype>> ranges;
    qsizetype start = headerEnd;
    for (qsizetype s : separators) {
        if (s > start) ranges.append({start, s - 1});
        start = s + 1;
    }
    if (start < n) ranges.append({start, n - 1});

    // 6. Slides.
    QList<VTDeckSlide> slides;
    for (const auto& range : ranges) {
        qsizetype first = range.first, last = range.second;
        while (first <= last && refBlank(lines.at(first))) ++first;
        while (last >= first && refBlank(lines.at(last))) --last;
        // A range of blank lines gives no slide, so two separators with nothing between them do
        // not leave an empty one.
        if (first > last) continue;
        VTDeckSlide slide;
        slide.startLine = first + 1;
        slide.endLine = last + 1;
        QStringList body;
        qsizetype o = first;
        while (o <= last) {
            const QString& line = lines.at(o);
            if (refBlank(line)) {
                body.append(line);
                ++o;
                continue;
            }
            // The text is walked by paragraph because a caret opens a note only on a paragraph's
            // first line; on a later line it is plain text.
            qsizetype paragraphEnd = o;  // exclusive
            while (paragraphEnd <= last && !refBlank(lines.at(paragraphEnd))) ++paragraphEnd;
            // A speaker note.
            if (!fenced[size_t(o)]) {
                qsizetype k = 0;
                while (k < line.size() && isSpaceOrTab(line.at(k))) ++k;
                if (k < line.size() && line.at(k) == u'^') {
                    // The indent before the caret is kept and at most one space after it is
                    // dropped, so "  ^note" gives "  note". The rest of the paragraph joins the
                    // note unchanged, without any directive being read from it.
                    QString head = line.left(k);
                    qsizetype rest = k + 1;
                    if (rest < line.size() && line.at(rest) == u' ') ++rest;
                    head += line.mid(rest);
                    QStringList note{head};
                    for (qsizetype j = o + 1; j < paragraphEnd; ++j) note.append(lines.at(j));
                    slide.notes.append(note.join(u'\n'));
                    o = paragraphEnd;
                    continue;
                }
            }
            for (qsizetype j = o; j < paragraphEnd; ++j) {
                const QString& l0 = lines.at(j);
                // This comes before the directive checks, so "[.alt]" within a fence stays in the
                // body.
                if (fenced[size_t(j)]) {
                    body.append(l0);
                    continue;
                }
                const QString t = refTrimmed(l0);
                const QString l = t.toLower();
                // Cuts the value out between the prefix and the closing bracket. It reads t and
                // not the lower-case copy, and the callers have checked both ends: the 14 and 13
                // below are the lengths of "[.build-lists:" and "[.transition:".
                const auto between = [&t](qsizetype prefix) {
                    return t.mid(prefix, t.size() - prefix - 1);
                };
                if (l.startsWith(QStringLiteral("[.build-lists:")) && t.endsWith(u']')) {
                    const QString v = refBuildLists(between(14));
                    // An unknown value falls through and the line stays in the body, unlike a bad
                    // transition or colour, whose line is removed while the field keeps what it
                    // had.
                    if (!v.isNull()) {
                        slide.buildLists = v;
                        continue;
                    }
                }
                if (l.startsWith(QStringLiteral("[.transition:")) && t.endsWith(u']')) {
                    const QString v = VTDeckSource::canonicalTransition(between(13));
                    if (!v.isNull()) slide.transition = v;
                    continue;
                }
                if (l == u"[.alt]") {
                    slide.alt = true;
                    continue;
                }
                // A continue inside the inner loop would only move on to the next name, so the
                // flag carries the decision out to the line loop.
                bool consumed = false;
                for (const char* name : {"background", "color", "accent"}) {
                    const QString prefix = QStringLiteral("[.") + QLatin1String(name) + u':';
                    if (!l.startsWith(prefix) || !t.endsWith(u']')) continue;
                    const QString colour = VTDeckSource::canonicalHexColor(between(prefix.size()));
                    if (!colour.isNull()) {
                        if (qstrcmp(name, "background") == 0) slide.background = colour;
                        else if (qstrcmp(name, "color") == 0) slide.textColor = colour;
                        else slide.accent = colour;
                    }
                    consumed = true;
                    break;
                }
                if (consumed) continue;
                if (t == u". . .") {
                    body.append(QStringLiteral("<!--vt-deck-pause-->"));
                    continue;
                }
                // This reads the untrimmed line, so an indented "[fit]" is text. The size check
                // guards at(5), which must be a space or tab: "[fit]Big" is left alone.
                if (l0.startsWith(QStringLiteral("[fit]")) && l0.size() >= 6 &&
                    isSpaceOrTab(l0.at(5))) {
                    qsizetype k = 5;
                    while (k < l0.size() && isSpaceOrTab(l0.at(k))) ++k;
                    // With only blanks after the tag there is nothing to fit, and the line is kept
                    // as written.
                    if (k < l0.size()) {
                        body.append(QStringLiteral("<!--vt-deck-fit-->\n") + l0.mid(k));
                        continue;
                    }
                }
                body.append(l0);
            }
            o = paragraphEnd;
        }
        while (!body.isEmpty() && refBlank(body.first())) body.removeFirst();
        while (!body.isEmpty() && refBlank(body.last())) body.removeLast();
        // Notes and directives taken from either end can expose blank lines there, hence the
        // trimming just before. Blank lines in the middle stay: "x\n\n^ a\n  b\n\ny" gives
        // "x\n\n\ny".
        slide.body = body.join(u'\n');
        // A slide with only notes is kept, while one with only directives is dropped together with
        // its settings.
        if (!slide.body.isEmpty() || !slide.notes.isEmpty()) slides.append(slide);
    }

    return slides;
}

// Reduces the slides to what the separator table compares, leaving out notes and settings.
std::vector<SlideView> view(const VTDeckSource& s) {
    std::vector<SlideView> out;
    for (const VTDeckSlide& slide : s.slides()) out.push_back({slide.startLine, slide.endLine, slide.body});
    return out;
}

}  // namespace

TEST(DeckSourceParse, EmptyTextIsOneEmptySlide) {
    // Null, empty and a lone line end must all act alike. The processor input is then the marker,
    // a blank line and an empty body.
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
        // Stops the test on a wrong count, before the loop below could index past the end of the
        // expected slides.
        ASSERT_EQ(got.size(), c.slides.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.slides[i].start) << c.name << " slide " << i;
            EXPECT_EQ(got[i].end, c.slides[i].end) << c.name << " slide " << i;
            EXPECT_EQ(got[i].body, c.slides[i].body) << c.name << " slide " << i;
        }
    }
}

TEST(DeckSourceParse, MarkersAreContiguousInProcessorInput) {
    // The middle range holds only blank lines and is dropped before numbering, so B gets marker 1
    // and C marker 2, with no gap.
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
    // QString's == treats null and empty as equal, so this value accepts either from the getters.
    const QString none;
    // A later bad value clears an earlier good one, as "neon" does after "night". "theme: dark"
    // gives theme "standard" and appearance "dark", but an explicit appearance wins whether it
    // comes before or after. Metadata keys match in any case, and values that are not strings are
    // ignored.
    const std::vector<Case> cases = {
        {"header with blank", "deck: true\ntheme: night\n\nText", {}, "true", "night", none, none,
         none, none, 4},
        {"title ends the header", "title: Talk\ntheme: night\n\nText", {}, none, none, none, none,
         none, none, 1},
        {"metadata still acts", "title: Talk\n\nText", {{"Theme", "night"}, {"DECK", "true"}}, "true",
         "night", none, none, none, none, 1},
        {"non-string metadata ignored", "Text", {{"theme", 3}, {"ratio", QStringList{"4:3"}}}, none,
         none, none, none, none, none, 1},
        // The metadata's settings come with the metadata; the block itself is on no slide.
        {"YAML front matter is on no slide", "---\ntheme: night\n---\n\nText", {}, none,
         none, none, none, none, none, 5},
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
    // Each text must give exactly one slide. The rows pair an accepted form with near misses,
    // which show whether a rejected line stays in the body or vanishes.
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
    // The directives are written in mixed case, with and without a space after the colon, but the
    // fields must hold the lower-case forms. Three-digit colours double each digit, so "#ABC"
    // becomes "#aabbcc".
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
    // Index 1 is "Last", since the slide before it was dropped. The alt and transition set there
    // must not carry over.
    EXPECT_FALSE(s->slides()[1].alt);
    EXPECT_EQ(s->slides()[1].body, "Last");
    EXPECT_TRUE(s->slides()[1].transition.isNull());
}

TEST(DeckSourceValues, CanonicalFormsAndResolution) {
    EXPECT_EQ(VTDeckSource::canonicalHexColor(" #ABC "), "#aabbcc");
    EXPECT_EQ(VTDeckSource::canonicalHexColor("#A1B2C3"), "#a1b2c3");
    // A colour needs the hash and exactly three or six hex digits; anything else gives null.
    for (const char* bad : {"abc", "#abcd", "#ggg", "", "#", "#12345g"})
        EXPECT_TRUE(VTDeckSource::canonicalHexColor(bad).isNull()) << bad;
    EXPECT_EQ(VTDeckSource::canonicalThemeID(" Night\t"), "night");
    EXPECT_TRUE(VTDeckSource::canonicalThemeID("neon").isNull());
    // The arguments are tried in order and the first known value wins, in canonical form: null and
    // "bogus" are passed over for "paper". If none is known the result is "standard" for a theme
    // and "auto" for an appearance.
    EXPECT_EQ(VTDeckSource::resolvedThemeWithPick(QString(), "bogus", "paper"), "paper");
    EXPECT_EQ(VTDeckSource::resolvedThemeWithPick("Dracula", "night", "paper"), "dracula");
    EXPECT_EQ(VTDeckSource::resolvedThemeWithPick("x", "y", "z"), "standard");
    EXPECT_EQ(VTDeckSource::resolvedAppearanceWithPick(QString(), "DARK", "light"), "dark");
    EXPECT_EQ(VTDeckSource::resolvedAppearanceWithPick("sepia", QString(), QString()), "auto");
}

TEST(DeckSourceParse, HostileInputStaysLinear) {
    // 100,000 separators in a row and one unclosed fence: no hang, bounded time.
    QString separators;
    // Each round adds four lines and one slide, making 400,000 lines. Behind an unclosed fence the
    // same text is a single slide, and the one timer covers both parses.
    for (int i = 0; i < 100000; ++i) separators += QStringLiteral("x\n\n---\n\n");
    QElapsedTimer timer;
    timer.start();
    const auto many = VTDeckSource::sourceFromMarkdown(separators);
    EXPECT_EQ(many->slides().size(), 100000);
    const auto fence = VTDeckSource::sourceFromMarkdown(QStringLiteral("```\n") + separators);
    EXPECT_EQ(fence->slides().size(), 1);
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

// Random documents of separators, notes, directives, fences, pauses, fit lines, blank lines
// with spaces and tabs, CR and CRLF line ends: the slides are those of the reference parse.
TEST(DeckSourceParse, SlidesAreThoseOfTheLineByLineParse) {
    // The pool mixes valid forms, near misses and wrong case, so that random neighbours produce
    // fences, notes and separators in many combinations.
    const char* lines[] = {"", "  ", "\t", "---", " --- ", "text", "  indented", "^ a note", "\t^note",
                           "```", "~~~", "``` js", "[.build-lists: all]", "[.Build-Lists: NotFirst]",
                           "[.transition: fade]", "[.TRANSITION:cube]", "[.transition: nope]", "[.alt]",
                           "[.ALT]", "[.background: #abc]", "[.color:#A0B0C0]", "[.accent: red]", "[.other]",
                           ". . .", " . . . ", "[fit] Big", "[fit]\tx", "[fit]", "[fit]  ", "theme: dark",
                           "deck: true", "# Heading", "- item", "\u00e9t\u00e9 [.alt"};
    const char* ends[] = {"\n", "\n", "\n", "\r\n", "\r"};
    // A fixed seed repeats the same sequence on each run, so the round number in a failure message
    // leads back to the document.
    std::mt19937 random(20261220);
    for (int round = 0; round < 3000; ++round) {
        QString text;
        for (int i = int(random() % 40); i > 0; --i)
            text += QString::fromUtf8(lines[random() % std::size(lines)]) + ends[random() % std::size(ends)];
        // Removes the last character in about a third of the rounds, so texts without a final line
        // end occur. After CRLF it leaves a CR, which still ends the line.
        if (random() % 3 == 0) text.chop(1);
        const auto parsed = VTDeckSource::sourceFromMarkdown(text);
        QList<VTDeckSlide> expected = referenceSlides(text);
        if (expected.isEmpty()) {
            VTDeckSlide empty;
            // The body must be empty but not null, because the comparison below checks isNull() as
            // well. The end line comes from the parse itself with a floor of 1, so for this slide
            // the check asks only that it be at least 1.
            empty.body = QStringLiteral("");
            empty.startLine = 1;
            empty.endLine = std::max<qint64>(1, parsed->slides().value(0).endLine);
            expected.append(empty);
        }
        const QList<VTDeckSlide> got = parsed->slides();
        ASSERT_EQ(got.size(), expected.size()) << round << " " << text.toStdString();
        QStringList parts;
        for (qsizetype k = 0; k < got.size(); ++k) {
            const VTDeckSlide& a = got.at(k);
            const VTDeckSlide& b = expected.at(k);
            EXPECT_EQ(a.body, b.body) << round;
            // Equality alone cannot tell a null string from an empty one, so that is compared
            // separately.
            EXPECT_EQ(a.body.isNull(), b.body.isNull()) << round;
            EXPECT_EQ(a.startLine, b.startLine) << round;
            EXPECT_EQ(a.endLine, b.endLine) << round;
            EXPECT_EQ(a.notes, b.notes) << round;
            EXPECT_EQ(a.buildLists, b.buildLists) << round;
            EXPECT_EQ(a.buildLists.isNull(), b.buildLists.isNull()) << round;
            EXPECT_EQ(a.transition, b.transition) << round;
            EXPECT_EQ(a.alt, b.alt) << round;
            EXPECT_EQ(a.background, b.background) << round;
            EXPECT_EQ(a.textColor, b.textColor) << round;
            EXPECT_EQ(a.accent, b.accent) << round;
            // Built from the reference body, so the processor input is checked against the
            // reference too. The body is added after arg(), which keeps any percent sign in it
            // untouched.
            parts.append(QStringLiteral("<!--vt-deck-slide:%1-->\n\n").arg(k) + b.body);
        }
        EXPECT_EQ(parsed->processorInput(), parts.join(QStringLiteral("\n\n"))) << round;
    }
}
