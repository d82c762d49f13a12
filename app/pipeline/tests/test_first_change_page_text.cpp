// The page text a source position is searched in, brought up to date from the previous wrapper:
// after any edit it must be exactly the page text made afresh, map entry for map entry, and so
// must the skeleton the context search looks in.
#include "app/pipeline/VTSourcePositionMapping.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <thread>

namespace {

// Pieces the compaction and the page-text step treat specially, with ordinary text and tags.
const char* const kCommon[] = {
    "<p>", "</p>", "word ", "Alpha", " beta", "<div id=\"x1\">", "</div>", "<li>", "</li>",
    "<span class=\"a\">", "</span>", "\n", " ", "<h2 id=\"sec-2\">", "</h2>", "&amp;", "text.",
    "<br>", "<em>", "</em>", "> <", ">\n\n<", "  ", "\t", "<!-- note -->", "<sup>1</sup>",
};
const char* const kRare[] = {
    "<!--", "-->", "<!-", "--", "&", ";", "&nbsp;", "&#8212;", "&longentityname;", "<", ">",
    " id=\"", "\"", " id=\"open", "<pre>", "</pre>", "<IMG src='a.png'>", "<TABLE>", "<td>",
    "<div class=\"footnotes\">", "<section class=\"FOOTNOTES\">", "id='footnotes'",
    "class='footnotes'", "=\"footnotes\"", "footnotes", "class=", "<section ", "\xC3\xA4",
    "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80", "<!-- a <p> b -->", "</", "<a href=\"#fn:1\">",
};

// quoteless: no piece holds a double quote but " id=\"" (an id no quote closes).
QString randomPiece(std::mt19937& random, int rarePercent, bool quoteless) {
    std::uniform_int_distribution<int> percent(0, 99);
    while (true) {
        QString piece;
        if (percent(random) < rarePercent) {
            std::uniform_int_distribution<size_t> pick(0, std::size(kRare) - 1);
            piece = QString::fromUtf8(kRare[pick(random)]);
        } else {
            std::uniform_int_distribution<size_t> pick(0, std::size(kCommon) - 1);
            piece = QString::fromUtf8(kCommon[pick(random)]);
        }
        if (!quoteless || !piece.contains(u'"') || piece == QLatin1String(" id=\"")) return piece;
    }
}

QString randomText(std::mt19937& random, int pieces, int rarePercent, bool quoteless = false) {
    QString text;
    for (int k = 0; k < pieces; ++k) text += randomPiece(random, rarePercent, quoteless);
    return text;
}

// An edit as a save makes one: a stretch replaced by a few pieces, anywhere in the page.
QString edited(std::mt19937& random, const QString& page, int rarePercent, bool quoteless) {
    std::uniform_int_distribution<qsizetype> at(0, page.size());
    const qsizetype from = at(random);
    std::uniform_int_distribution<qsizetype> cut(0, std::min<qsizetype>(60, page.size() - from));
    std::uniform_int_distribution<int> pieces(0, 8);
    return page.left(from) + randomText(random, pieces(random), rarePercent, quoteless) +
           page.mid(from + cut(random));
}

// Several edits at once, spread over the page (a save that renumbers notes or changes a link
// used everywhere): each in its own part of the page, from the end back.
QString editedAllOver(std::mt19937& random, const QString& page, int places, int rarePercent,
                      bool quoteless) {
    QString out = page;
    const qsizetype part = std::max<qsizetype>(1, page.size() / places);
    for (int k = places - 1; k >= 0; --k) {
        std::uniform_int_distribution<qsizetype> at(0, std::min<qsizetype>(part, 40) - 1);
        const qsizetype from = std::min(out.size(), k * part + at(random));
        std::uniform_int_distribution<qsizetype> cut(0, std::min<qsizetype>(12, out.size() - from));
        std::uniform_int_distribution<int> pieces(0, 3);
        out = out.left(from) + randomText(random, pieces(random), rarePercent, quoteless) +
              out.mid(from + cut(random));
    }
    return out;
}

void expectSame(const VTWrapperPageText& reused, const VTWrapperPageText& fresh, int page,
                int edit) {
    ASSERT_EQ(reused.compactStart, fresh.compactStart) << page << "/" << edit;
    ASSERT_EQ(reused.footnotes, fresh.footnotes) << page << "/" << edit;
    ASSERT_EQ(reused.text, fresh.text) << page << "/" << edit;
    ASSERT_EQ(reused.map.size(), fresh.map.size()) << page << "/" << edit;
    for (size_t k = 0; k < fresh.map.size(); ++k)
        ASSERT_EQ(reused.map[k], fresh.map[k]) << page << "/" << edit << " entry " << k;
    if (reused.skeleton.isNull() && !fresh.text.isEmpty()) return;  // not asked for
    ASSERT_EQ(reused.skeleton, fresh.skeleton) << page << "/" << edit;
    ASSERT_EQ(reused.skeletonMap, fresh.skeletonMap) << page << "/" << edit;
}

// Pages of every mix, edited again and again (in one place, or in `places` all over);
// restart places far apart (as in use) or close together (so that edits land next to them).
void runRandomEdits(unsigned seed, int pages, int edits, int places = 1) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(300, 9000);
    std::uniform_int_distribution<int> rareness(0, 12);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int page = 0; page < pages; ++page) {
        const int rarePercent = rareness(random);
        const bool quoteless = percent(random) < 15;
        const qsizetype spacing = percent(random) < 30 ? 0 : 1 + percent(random) % 40;
        QString html = randomText(random, length(random), rarePercent, quoteless);
        // A page the thread mapped before (or another document's) is where reuse starts.
        expectSame(VTWrapperPageTextOf(html, true, spacing), VTWrapperPageTextOf(html, false),
                   page, -1);
        for (int edit = 0; edit < edits; ++edit) {
            html = places > 1 ? editedAllOver(random, html, places, rarePercent, quoteless)
                              : edited(random, html, rarePercent, quoteless);
            // A mapping may leave the thread's text unmade past the notes: it answers what one
            // through the whole text answers, and the text asked for next is the whole one.
            if (percent(random) < 30) {
                const QString source = QStringLiteral("Alpha beta words and text. More words.");
                const qsizetype at = percent(random) * source.size() / 100;
                VTKeptWrapperPageText whole;
                whole.bringUpTo(html);
                (void)whole.snapshot();
                ASSERT_EQ(VTHTMLIndexForSourceIndex(html, source, {}, at),
                          VTHTMLIndexForSourceIndex(html, source, {}, at, &whole))
                    << page << "/" << edit;
            }
            // Some renders find their place without the skeleton: it catches up later.
            const bool withSkeleton = percent(random) < 60;
            expectSame(VTWrapperPageTextOf(html, true, spacing, withSkeleton),
                       VTWrapperPageTextOf(html, false), page, edit);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

}  // namespace

TEST(WrapperPageText, RandomEditsGiveTheFreshPageText) {
    runRandomEdits(20261220, 150, 12);
}

TEST(WrapperPageText, RandomEditsAllOverGiveTheFreshPageText) {
    runRandomEdits(20261229, 60, 8, 12);
}

// A page of sections as a converter writes them, with a note reference, a link and a quote in
// each and the notes at the end.
QString sectionsPage(int sections, const std::function<QString(int)>& sectionOf,
                     const QString& notes) {
    QString page = QStringLiteral("<h1 id=\"top\">Title</h1>\n");
    for (int n = 1; n <= sections; ++n) page += sectionOf(n);
    return page + notes;
}

QString plainSection(int n, int note, const QString& link, const QString& words) {
    return QStringLiteral(
               "<h2 id=\"section-%1\">Section %1 with <em>emphasis</em></h2>\n"
               "<p>A paragraph with <strong>strong</strong> %4, <code>code</code>, a "
               "<a href=\"%3\">shared link</a>, a note<sup class=\"footnote-ref\"><a "
               "href=\"#fn-s%1\" id=\"fnref-s%1\">%2</a></sup> and more &amp; more.</p>\n"
               "<ul>\n<li>item one</li>\n<li>item <em>two</em></li>\n</ul>\n"
               "<blockquote>\n<p>A quote.</p>\n</blockquote>\n"
               "<p>Then a longer paragraph of plain words, as most of a page is, which no edit of "
               "these cases touches: it goes on over a line or two, with a comma here and there, "
               "and ends with a full stop.</p>\n"
               "<table><thead><tr><th>Name</th></tr></thead><tbody><tr><td>a%1</td></tr>"
               "</tbody></table>\n")
        .arg(n)
        .arg(note)
        .arg(link, words);
}

QString notesOf(int sections, int inserted) {
    QString notes = QStringLiteral("<section class=\"footnotes\">\n<ol>\n");
    for (int k = 0; k < inserted; ++k)
        notes += QStringLiteral("<li id=\"fn-new%1\"><p>Inserted %1. <a href=\"#fnref-new%1\">"
                                "&#8617;</a></p></li>\n").arg(k);
    for (int n = 1; n <= sections; ++n)
        notes += QStringLiteral("<li id=\"fn-s%1\"><p>The note of section %1. <a "
                                "href=\"#fnref-s%1\">&#8617;</a></p></li>\n").arg(n);
    return notes + QStringLiteral("</ol>\n</section>\n");
}

// Edits all over a page, each case from the page before it: the page text brought up to date
// is the one made afresh, and (where the page keeps most of its stretches) only the stretches
// around the edits are compacted again.
TEST(WrapperPageText, EditsAllOverRemakeOnlyTheirStretches) {
    constexpr int kSections = 120;
    const auto page = [&](int inserted, const QString& link, int changedEvery,
                          int goneEvery = 0, int doubledEvery = 0) {
        return sectionsPage(
            kSections,
            [&](int n) {
                if (goneEvery && n % goneEvery == 0) return QString();
                const QString words = changedEvery && n % changedEvery == 0
                                          ? QStringLiteral("changed words here")
                                          : QStringLiteral("words");
                const QString section = plainSection(n, n + inserted, link, words);
                return doubledEvery && n % doubledEvery == 0 ? section + section : section;
            },
            notesOf(kSections, inserted));
    };
    const QString link = QStringLiteral("https://example.org/steady");
    const QString base = page(0, link, 0);
    const QString openId = QStringLiteral("<p id=\"open");
    const struct {
        const char* what;
        QString html;
        bool local;  // most stretches stand as they were
    } cases[] = {
        {"the page", base, false},
        {"a note put in near the start", page(1, link, 0), true},
        {"another", page(2, link, 0), true},
        {"a link changed everywhere", page(2, QStringLiteral("https://example.org/rev3x"), 0), true},
        {"every tenth paragraph changed", page(2, link, 10), true},
        {"every seventh section gone", page(2, link, 10, 7), true},
        {"every ninth section doubled", page(2, link, 10, 0, 9), true},
        {"back to the page", base, true},
        {"an id whose quote is the next attribute's",
         base.left(base.size() / 2) + openId + base.mid(base.size() / 2), true},
        {"and edits after it", page(1, link, 5).left(base.size() / 2) + openId +
                                    page(1, link, 5).mid(base.size() / 2), false},
        {"the notes' section gone", page(1, link, 0).replace(QStringLiteral("class=\"footnotes\""),
                                                             QStringLiteral("class=\"notes\"")),
         true},
        {"and back", page(1, link, 0), true},
        {"an earlier notes' section", QString(page(2, link, 0)).insert(base.size() / 3,
                                          QStringLiteral("<div class=\"footnotes\">x</div>")),
         true},
        {"entities cut all over", page(2, link, 0).replace(QStringLiteral("&amp; more"),
                                                           QStringLiteral("&amp more")),
         true},
        {"block starts after text all over",
         page(2, link, 0).replace(QStringLiteral("</ul>\n<blockquote>"),
                                  QStringLiteral("</ul>x<blockquote>")),
         true},
        {"a comment opened by one edit and closed by a later one",
         page(2, link, 0).replace(QStringLiteral("Section 30 "), QStringLiteral("<!-- Section 30 "))
             .replace(QStringLiteral("Section 60 "), QStringLiteral("--> Section 60 ")),
         false},
        {"edits all over and at the end", page(3, link, 4) + QStringLiteral("<p>the end</p>"), true},
    };
    for (qsizetype spacing : {0, 7}) {
        int index = 0;
        for (const auto& c : cases) {
            // Brought up to date from the case before.
            const VTWrapperPageText reused = VTWrapperPageTextOf(c.html, true, spacing);
            const qsizetype remade = VTWrapperPageTextLastRemade();
            expectSame(reused, VTWrapperPageTextOf(c.html, false), index, int(spacing));
            if (::testing::Test::HasFatalFailure()) return;
            // (Restart places close together are there for the edits' edges.)
            if (c.local && index > 0 && spacing == 0) {
                EXPECT_LT(remade, c.html.size() / 2) << c.what;
            }
            ++index;
        }
    }
}

TEST(WrapperPageText, EachThreadKeepsItsOwnPreviousPage) {
    // Three threads edit their own pages at once; failures are reported from each thread.
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < 3; ++k) threads.emplace_back([k] { runRandomEdits(777 + k, 20, 8); });
    for (std::thread& t : threads) t.join();
}

TEST(WrapperPageText, EditsAtTheEdgesAndUnchangedPages) {
    std::mt19937 random(4242);
    const QString body = randomText(random, 6000, 2);
    const QString footnotes = QStringLiteral("<div class=\"footnotes\"><ol><li>n</li></ol></div>");
    const QString variants[] = {
        body + footnotes,
        body + footnotes,                                      // the same page again
        QStringLiteral("<p>new start</p>") + body + footnotes,  // a change at the start
        QStringLiteral("<p>new start</p>") + body + footnotes + QStringLiteral("<p>end</p>"),
        QStringLiteral("<p>new start</p>") + body.left(body.size() / 2) + footnotes +
            body.mid(body.size() / 2) + footnotes,  // an earlier footnote section
        QStringLiteral("<p>new start</p>") + body + footnotes,
        body.left(body.size() / 2) + QStringLiteral("<!--") + body.mid(body.size() / 2),
        body + footnotes,
        QString(),
        body,
    };
    int index = 0;
    for (const QString& html : variants) {
        expectSame(VTWrapperPageTextOf(html, true), VTWrapperPageTextOf(html, false), index, 0);
        ++index;
    }
}

// Edits just past a restart place whose earlier steps looked far ahead: an entity whose ";"
// was not found within reach (the comment after the tag is compacted away, so the ";" comes
// within reach), also when the stretch after the entity was taken over from the page before,
// and an id no quote closes (until one is added).
TEST(WrapperPageText, EditsWhereEarlierStepsLookedAhead) {
    const QString words = QStringLiteral("<p>some words</p>\n").repeated(40);
    const QString tagged = QStringLiteral("<b><!-- a comment of some length -->");
    const QList<QStringList> cases = {
        {words + QStringLiteral("&") + tagged + QStringLiteral("x</b>") + words,
         words + QStringLiteral("&") + tagged + QStringLiteral(";</b>") + words},
        {words + QStringLiteral("<p>A</p>z") + tagged + QStringLiteral("x</b>") + words,
         words + QStringLiteral("<p>B</p>&") + tagged + QStringLiteral("x</b>") + words + words,
         words + QStringLiteral("<p>B</p>&") + tagged + QStringLiteral(";</b>") + words + words},
        {words + QStringLiteral("<p id=\"open") + words + QStringLiteral("<p>tail</p>"),
         words + QStringLiteral("<p id=\"open") + words + QStringLiteral("<p>t\"ail</p>")},
    };
    for (const QStringList& pages : cases) {
        for (qsizetype spacing : {1, 7, 0}) {
            for (int k = 0; k < pages.size(); ++k)
                expectSame(VTWrapperPageTextOf(pages[k], true, spacing),
                           VTWrapperPageTextOf(pages[k], false), int(spacing), k);
        }
    }
}

// A document's page text is brought up to each new wrapper on whichever thread comes (the
// background build on one, the next render's mapping on another): it stays the fresh one, and
// a mapping through it answers what a mapping through a page text made whole answers.
TEST(WrapperPageText, KeptWithTheDocumentAcrossThreads) {
    std::mt19937 random(9093);
    std::uniform_int_distribution<int> percent(0, 99);
    const QString source = QStringLiteral("Alpha beta words and text. More words follow here.");
    for (int page = 0; page < 25; ++page) {
        const int rarePercent = percent(random) % 10;
        QString html = randomText(random, 1500 + percent(random) * 40, rarePercent);
        VTKeptWrapperPageText kept;
        for (int edit = 0; edit < 8; ++edit) {
            const int how = percent(random);
            if (how < 40) {
                std::thread([&] { kept.bringUpTo(html); }).join();
                ASSERT_TRUE(kept.holds(html)) << page << "/" << edit;
            } else {
                const qsizetype at = percent(random) * source.size() / 100;
                VTKeptWrapperPageText whole;
                const qsizetype expected = VTHTMLIndexForSourceIndex(html, source, {}, at, &whole);
                qsizetype got = -1;
                std::thread([&] { got = VTHTMLIndexForSourceIndex(html, source, {}, at, &kept); })
                    .join();
                ASSERT_EQ(got, expected) << page << "/" << edit;
            }
            expectSame(kept.snapshot(), VTWrapperPageTextOf(html, false), page, edit);
            if (::testing::Test::HasFatalFailure()) return;
            html = edited(random, html, rarePercent, false);
        }
        kept.clear();
        EXPECT_FALSE(kept.holds(html));
    }
}

// A mapping reads the page text only up to the footnote section: the text a mapping brings up to
// date is left unmade past it, and made when someone asks for the whole. Each case from the one
// before, through mappings alone: every mapping answers what one through the whole text answers,
// the notes renumbered all over are not made again, and the text asked for at the end of the
// chain is the one made afresh.
TEST(WrapperPageText, MappingsReadATextLeftUnmadePastTheNotes) {
    constexpr int kSections = 60;
    const QString link = QStringLiteral("https://example.org/x");
    const auto notes = [&](int inserted, const QString& words) {
        QString list = QStringLiteral("<div class=\"footnotes\">\n<hr />\n<ol>\n");
        for (int n = 1; n <= kSections + inserted; ++n)
            list += QStringLiteral("<li id=\"fn:%1\">\n<p>Note %1 says %2, in a sentence long "
                                   "enough for the list to matter against the body, with "
                                   "<em>emphasis</em> &amp; an entity. <a href=\"#fnref:%1\" "
                                   "class=\"reversefootnote\">&#160;&#8617;</a></p>\n</li>\n")
                        .arg(n)
                        .arg(words);
        return list + QStringLiteral("</ol>\n</div>\n");
    };
    const auto page = [&](int inserted, const QString& words, const QString& between = {}) {
        return sectionsPage(
                   kSections, [&](int n) { return plainSection(n, n + inserted, link, QString()); },
                   between + notes(inserted, words)) +
               QStringLiteral("<p>after</p>\n");
    };
    const QString base = page(0, QStringLiteral("this"));
    const qsizetype notesAt = base.indexOf(QStringLiteral("<div class=\"footnotes\">"));
    const qsizetype notesLength = base.size() - notesAt;
    const QString emptyList = QStringLiteral("<div class=\"footnotes\">\n<hr />\n<ol>\n</ol>\n</div>\n");
    const struct {
        const char* what;
        QString html;
        bool notesSkipped;  // the note list, changed all over, is not made again
    } cases[] = {
        {"the page", base, false},
        {"a note put in near the start", page(1, QStringLiteral("this")), true},
        {"another", page(2, QStringLiteral("this")), true},
        {"a note taken out", page(1, QStringLiteral("this")), true},
        {"every note reworded", page(1, QStringLiteral("that instead")), true},
        {"a marker inside a note", page(1, QStringLiteral("class='footnotes'")), true},
        {"a second section after the notes", page(1, QStringLiteral("that")) + emptyList, true},
        {"a commented-out marker before the notes",
         page(1, QStringLiteral("that"), QStringLiteral("<!-- <div class=\"footnotes\"> -->\n")),
         false},
        {"an entity cut just before the notes",
         page(1, QStringLiteral("that"), QStringLiteral("<p>R&amp D &amp</p>\n")), false},
        {"a comment from the body into the notes",
         page(1, QStringLiteral("that")).replace(QStringLiteral("Section 50 "),
                                                 QStringLiteral("<!-- Section 50 "))
             .replace(QStringLiteral("Note 3 says"), QStringLiteral("--> Note 3 says")),
         false},
        {"the notes' section gone",
         page(1, QStringLiteral("that")).replace(QStringLiteral("class=\"footnotes\""),
                                                 QStringLiteral("class=\"notes\"")),
         false},
        {"and back", page(2, QStringLiteral("that")), false},
        {"an empty note list", page(0, QString()).left(notesAt) + emptyList, false},
        {"the notes before any text", emptyList + base, false},
        {"back to the page", base, false},
    };
    // The source the positions are taken in: the words of the sections, then the notes.
    QString source;
    for (int n = 1; n <= kSections; ++n)
        source += QStringLiteral("## Section %1 with *emphasis*\n\nA paragraph with **strong** "
                                 ", `code`, a [shared link](x), a note[^%1] and more & more.\n\n"
                                 "Then a longer paragraph of plain words, as most of a page is.\n\n")
                      .arg(n);
    for (int n = 1; n <= kSections; ++n)
        source += QStringLiteral("[^%1]: Note %1 says this.\n").arg(n);
    VTKeptWrapperPageText kept;
    int index = 0;
    for (const auto& c : cases) {
        VTKeptWrapperPageText whole;
        whole.bringUpTo(c.html);
        (void)whole.snapshot();  // made whole
        for (int k = 0; k <= 10; ++k) {
            const qsizetype at = source.size() * k / 10;
            // Placed by the words around it, and by text inserted there.
            const DiffRuns inserted = {{DiffEqual, source.left(at)},
                                       {DiffInsert, source.mid(at, 40)},
                                       {DiffEqual, source.mid(at + 40)}};
            for (const DiffRuns& runs : {DiffRuns{}, inserted}) {
                const qsizetype got = VTHTMLIndexForSourceIndex(c.html, source, runs, at, &kept);
                if (k == 0 && runs.isEmpty() && c.notesSkipped) {
                    EXPECT_LT(VTWrapperPageTextLastRemade(), notesLength / 2) << c.what;
                }
                ASSERT_EQ(got, VTHTMLIndexForSourceIndex(c.html, source, runs, at, &whole))
                    << c.what << " at " << at;
            }
        }
        ++index;
    }
    expectSame(kept.snapshot(), VTWrapperPageTextOf(cases[std::size(cases) - 1].html, false),
               index, 0);
}
