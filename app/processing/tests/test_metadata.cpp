/*
 * Feeds short literal documents to the metadata functions and compares the exact text,
 * dictionaries and HTML that come back. Headers in MultiMarkdown, YAML, Pandoc or HTML-comment
 * form are detected, read into a map, rewritten as MultiMarkdown lines, stripped or added to. Many
 * expectations pin newlines as closely as words, since a blank line is what ends a header. Two
 * tests change state that the whole process shares, a user default and the front-end services, so
 * the order of steps inside them matters.
 */
#include "app/processing/FrontEndServices.h"
#include "app/processing/Metadata.h"
#include "app/processing/MultiMarkdownMetadata.h"
#include "platform/core/UserDefaults.h"

#include <QDateTime>
#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/QtPrinters.h"
#include <gtest/gtest.h>

using namespace MultiMarkdown;

// Keys come back lower-cased and without spaces, and a requested key gets the same change, so "CSS
// style" finds the line written "CSS Style". A key ends at its first colon, which lets the url
// value keep its own.
TEST(MMDMetadataCalls, KeysValuesAndContinuationLines) {
    const QByteArray header =
        "Title: A Doc\nCSS Style: x.css\nAuthor: Ann\n    Bob\nurl: http://a\n\nbody: no";
    EXPECT_TRUE(mmd::has_metadata(header, 0));
    EXPECT_EQ(mmd::extract_metadata_keys(header, 0), "title\ncssstyle\nauthor\nurl");
    EXPECT_EQ(mmd::extract_metadata_value(header, 0, "CSS style"), QByteArray("x.css"));
    EXPECT_EQ(mmd::extract_metadata_value(header, 0, "author"), QByteArray("Ann\nBob"));
    EXPECT_EQ(mmd::extract_metadata_value(header, 0, "url"), QByteArray("http://a"));
    EXPECT_FALSE(mmd::extract_metadata_value(header, 0, "body"));  // after the blank line
    // Each of these fails on its first line, which is empty, a bare web address, bracketed,
    // without a colon, or opened by a mark such as # or *. A key line further down comes too late.
    for (const char* noHeader :
         {"", "\nTitle: A", "http://example.com\n", "[TOC]\nkey: v", "Just prose.",
          "# Chapter 1: Beginnings\n\nText", "*Note*: text\n"})
        EXPECT_FALSE(mmd::has_metadata(noHeader, 0)) << noHeader;
}

TEST(MetadataHeader, DetectionAndHeaderLines) {
    EXPECT_TRUE(hasMetadata("Title: A\nauthor: B\n\nText"));
    EXPECT_FALSE(hasMetadata("[TOC]\nTitle: A\n"));
    EXPECT_FALSE(hasMetadata(""));
    EXPECT_FALSE(hasMetadata("Just a paragraph."));
    // The fallback takes leading spaces, underscores, hyphens and digits, but wants a space after
    // the colon.
    EXPECT_TRUE(hasMetadataLineFallback("  Key_name-2: value"));
    EXPECT_FALSE(hasMetadataLineFallback("key:value"));
    EXPECT_FALSE(hasMetadataLineFallback(""));

    EXPECT_EQ(headerLinesForString("<!--\ntitle: A\n-->\n\nBody"), "title: A");
    EXPECT_EQ(headerLinesForString("<!--\r\ntitle: A\r\n-->\r\n\r\nBody"), "title: A");
    EXPECT_EQ(headerLinesForString("---\ntitle: A\n---\n\nBody"), QString());  // YAML, not MMD
    EXPECT_EQ(headerLinesForString("Title: A\nB: c\n\nBody"), "Title: A\nB: c");
    // QString() compares equal to an empty string, so isNull() is what pins a null result for text
    // without a header.
    EXPECT_TRUE(headerLinesForString("Plain text").isNull());
}

// Each syntax must end in the same kind of dictionary, plain strings under lower-case keys. The
// YAML list is flattened to "x, y", and the Pandoc lines get their keys from their position.
TEST(MetadataHeader, DictionaryFromEachSyntax) {
    struct Case {
        const char* name;
        QString text;
        MetadataDictionary expected;
    };
    const QList<Case> cases = {
        {"MultiMarkdown", "Title: A\nauthor: B\n\nText", {{"title", "A"}, {"author", "B"}}},
        {"in a comment", "<!--\ntitle: A\n-->\n\nBody", {{"title", "A"}}},
        {"single-line comment", "<!-- title: A -->\n\nBody", {{"title", "A"}}},
        {"YAML closed by ---",
         "---\ntitle: A\ntags: [x, y]\n---\nBody",
         {{"title", "A"}, {"tags", "x, y"}}},
        {"YAML closed by ...", "---\ntitle: A\n...\nBody", {{"title", "A"}}},
        {"Pandoc",
         "% My Title\n% Ann; Bob\n% 2024-05-01\n\nBody",
         {{"title", "My Title"}, {"author", "Ann; Bob"}, {"date", "2024-05-01"}}},
    };
    for (const Case& c : cases) {
        const auto metadata = extractMetaDataFromString(c.text);
        // The next line dereferences the result, so a missing one has to end the test here, which
        // EXPECT would not do.
        ASSERT_TRUE(metadata) << c.name;
        EXPECT_EQ(*metadata, c.expected) << c.name;
        EXPECT_EQ(extractAllMetadataFromString(c.text), metadata) << c.name;
    }
    EXPECT_FALSE(extractMetaDataFromString("No metadata here.\n\nText"));
    EXPECT_EQ(extractMetaDataValue("Title", "<!--\ntitle: A"), "A");
    EXPECT_TRUE(extractMetaDataValue("missing", "title: A").isNull());
    // The blank line ends the search before the author line in the body, so B is returned and not
    // C.
    EXPECT_EQ(fastExtractMetaDataValue("author", "Title: A\nAuthor: B\n\nauthor: C"), "B");
}

// The fences vanish and the pairs become lines in the order written, followed by a blank line. A
// blank line already present after the closing fence is kept too, hence three newlines before some
// bodies.
TEST(YAMLFrontMatter, ConvertsInDocumentOrder) {
    struct Case {
        const char* name;
        QString text, expected;
    };
    // The value 01234 must keep its leading zero, so it cannot pass through a number. A block
    // scalar loses its inner blank line, which would otherwise end the MultiMarkdown header and
    // push the next key into the body.
    const QList<Case> cases = {
        {"order, number then string", "---\nzeta: 1\nyear: 2024\nalpha: \"text\"\n---\nBody",
         "zeta: 1\nyear: 2024\nalpha: text\n\nBody"},
        {"dollar and digit stay literal", "---\nprice: \"$1 and \\\\2\"\n---\n\nBody",
         "price: $1 and \\2\n\n\nBody"},
        {"booleans, floats, lists, leading zeros",
         "---\ndraft: true\nratio: 0.5\nzip: 01234\ntags:\n  - a\n  - 2\n---\nX",
         "draft: true\nratio: 0.5\nzip: 01234\ntags: a, 2\n\nX"},
        {"nested mapping and null are left out", "---\nmeta:\n  a: 1\nnothing:\nkept: y\n---\nX",
         "kept: y\n\nX"},
        {"block scalar stays one header value",
         "---\nabstract: |\n  one\n\n  two\nnext: n\n---\n\nBody",
         "abstract: one\ntwo\nnext: n\n\n\nBody"},
        {"unclosed block is only trimmed", "---\ntitle: A\n\nBody\n\n", "---\ntitle: A\n\nBody"},
        {"not at the start", "Intro\n---\ntitle: A\n---\n", "Intro\n---\ntitle: A\n---\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(convertYAMLToMMD(c.text), c.expected) << c.name;
}

TEST(YAMLFrontMatter, InvalidYAMLKeepsTheText) {
    // The faults are a flow list left open, a root that is a list and not a mapping, an alias
    // without an anchor, and a tab as indentation.
    for (const QString& text :
         {QString("---\ntitle: [unclosed\n---\nBody"), QString("---\n- a list\n- root\n---\nB"),
          QString("---\nkey: *undefined\n---\nB"), QString("---\n\tbad: tab\n---\nB")}) {
        EXPECT_EQ(convertYAMLToMMD(text), text) << text.toStdString();
        EXPECT_TRUE(extractYAMLMetadata(text).isEmpty()) << text.toStdString();
    }
    // Aliases that would expand without bound are refused, not expanded.
    QString bomb = "---\na: &a [x, x, x, x, x, x, x, x, x]\n";
    // Each key lists the one before it nine times. From a to k that makes eleven levels, so full
    // expansion would give 9^11 items, over 31 billion.
    for (char c = 'b'; c <= 'k'; ++c)
        bomb += QString("%1: &%1 [*%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2]\n")
                    .arg(QChar(c))
                    .arg(QChar(c - 1));
    bomb += "---\nBody";
    const QString converted = convertYAMLToMMD(bomb);
    // The source is 476 characters long, so the limit lets it come back unchanged but fails once a
    // few levels are expanded: c alone would hold 729 items.
    EXPECT_LT(converted.size(), 1000);
}

// The parser must read bytes that live as long as it does; freed bytes are read wrong once
// another thread reuses them.
TEST(YAMLFrontMatter, ReadsRightOnFourThreadsAtOnce) {
    const QString text = QStringLiteral("---\ntitle: Hello\nauthor: Me\n---\nBody\n");
    const QVariantMap yaml = extractYAMLMetadata(text);
    EXPECT_EQ(yaml.value("title").toString(), "Hello");
    EXPECT_EQ(yaml.value("author").toString(), "Me");

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The index t is copied because the loop changes it while the thread runs; wrong is shared
        // by reference and so must be atomic. Titles differ by thread and pass, for example T2-17,
        // so bytes from another document show up as a mismatch.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const QString own = QStringLiteral("---\ntitle: T%1-%2\nauthor: Me\n---\nBody\n")
                                        .arg(t)
                                        .arg(i);
                const QVariantMap m = extractYAMLMetadata(own);
                const auto dict = extractMetaDataFromString(own);
                if (m.value("title").toString() != QStringLiteral("T%1-%2").arg(t).arg(i) ||
                    !dict || dict->value("author") != "Me" ||
                    convertYAMLToMMD(own) != QStringLiteral("title: T%1-%2\nauthor: Me\n\nBody")
                                                 .arg(t)
                                                 .arg(i))
                    ++wrong;
            }
        });
    }
    // Joining must come before the count is read and before the vector is destroyed, since
    // destroying a joinable std::thread ends the program.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(YAMLFrontMatter, DecodesValueKinds) {
    const QVariantMap yaml = extractYAMLMetadata(
        "---\ntitle: T\ncount: 3\ndone: false\nwhen: 2024-05-01\nlist: [a, b]\n---\n");
    EXPECT_EQ(yaml.value("title"), QVariant(QString("T")));
    EXPECT_EQ(yaml.value("count").toLongLong(), 3);
    // The type is checked because toBool() would also give false for a missing key.
    EXPECT_EQ(yaml.value("done").typeId(), QMetaType::Bool);
    EXPECT_EQ(yaml.value("when").toDateTime().date(), QDate(2024, 5, 1));
    EXPECT_EQ(yaml.value("list").toList().size(), 2);
    EXPECT_TRUE(extractYAMLMetadata("No front matter").isEmpty());
    // A date is written in the locale's form of year, month, day, hour and minute.
    const QString converted = convertYAMLToMMD("---\nwhen: 2024-05-01\n---\n");
    EXPECT_TRUE(converted.startsWith("when: ")) << converted.toStdString();
    EXPECT_TRUE(converted.contains("2024")) << converted.toStdString();
}

// The first three % lines count by position, so a bare % holds the title's place. Later ones need
// a key: "keywords: x: y" is split at its first colon and "nokey" is dropped.
TEST(PandocTitleBlock, ReadsConvertsAndStrips) {
    EXPECT_EQ(convertPandocToMMD("% My Title\n% Ann; Bob\n% 2024-05-01\n\nBody"),
              "title: My Title\nauthor: Ann; Bob\ndate: 2024-05-01\n\nBody");
    const QVariantMap emptyTitle = extractPandocMetadata("%\n% The Author\n\nBody");
    EXPECT_FALSE(emptyTitle.contains("title"));
    EXPECT_EQ(emptyTitle.value("author").toString(), "The Author");
    EXPECT_EQ(convertPandocToMMD("% T\n% A\n% D\n% keywords: x: y\n% nokey\nBody\r\nMore"),
              "title: T\nauthor: A\ndate: D\nkeywords: x: y\n\nBody\nMore");
    EXPECT_EQ(convertPandocToMMD("No block"), "No block");
    EXPECT_TRUE(extractPandocMetadata("No block").isEmpty());
}

// Imported words that would open a header show as written and open none; other text stays.
TEST(MetadataHeader, ImportedTextOpensNoHeader) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"CSS: http://x.test/a.css\n\nBody: words", "CSS&#58; http&#58;//x.test/a.css\n\nBody: words"},
        {"Title: A\nAuthor: B\n\nText", "Title&#58; A\nAuthor: B\n\nText"},
        {"% Title\n% Author\n\nText", "&#37; Title\n% Author\n\nText"},
        {"---\ntitle: x\n---\n\nText", "&#45;--\ntitle: x\n---\n\nText"},
        {"---\n\nA rule above.", "---\n\nA rule above."},
        {"Just prose: with a colon later? no", "Just prose&#58; with a colon later? no"},
        {"# Chapter 1: Beginnings\n\nText", "# Chapter 1: Beginnings\n\nText"},
        {"Just prose.\nkey: value", "Just prose.\nkey: value"},
        {"\n\nCSS: x.css", "\n\nCSS: x.css"},
        {"", ""},
    };
    // A first line that would open a header gets its colons, or its leading % or -, written as
    // character entities. Later key lines need no change once nothing above them opens a header,
    // and a lone --- without a closing fence is left as a rule.
    for (const auto& c : cases) {
        const QString written = withFirstLineAsText(QString::fromUtf8(c.text));
        EXPECT_EQ(written, QString::fromUtf8(c.written)) << c.text;
        EXPECT_TRUE(extractMetaDataFromString(written).value_or(MetadataDictionary()).isEmpty()) << c.text;
        // Stripping trims text even when it finds no header, so both sides are trimmed before
        // comparing.
        EXPECT_EQ(stripYAMLAndPandoc(written).trimmed(), written.trimmed()) << c.text;
        EXPECT_FALSE(hasMetadata(written)) << c.text;
    }
}

TEST(MetadataStrip, YAMLPandocAndMultiMarkdownHeaders) {
    struct Case {
        const char* name;
        QString text, expected;
    };
    // When a header is found, the blank lines after it go but the final newline stays; when none
    // is found, both ends are trimmed.
    const QList<Case> yamlPandoc = {
        {"YAML", "---\ntitle: A\n---\n\nBody\n", "Body\n"},
        {"YAML closed by ...", "---\ntitle: A\n...\nBody", "Body"},
        {"Pandoc", "% T\n% A\n\n\nBody\r\nMore", "Body\nMore"},
        {"no header is trimmed", "\n\n  Body\n\n", "Body"},
        {"unclosed YAML is trimmed", "---\ntitle: A\nBody\n", "---\ntitle: A\nBody"},
    };
    for (const Case& c : yamlPandoc) EXPECT_EQ(stripYAMLAndPandoc(c.text), c.expected) << c.name;

    const QString header = "CSS Style: x\nTitle: T\n\nBody\nline 2";
    // With true the style line survives under its normalised key; with false the whole header
    // goes. The blank line that ended it stays in both cases.
    EXPECT_EQ(stripMMDHeaders(header, true), "cssstyle: x\n\nBody\nline 2");
    EXPECT_EQ(stripMMDHeaders(header, false), "\nBody\nline 2");
    EXPECT_EQ(stripMMDHeaders("Title: only header", false), "\n");
    EXPECT_EQ(stripMMDHeaders("No header\n\nBody", false), "No header\n\nBody");
}

TEST(MetadataStrip, PreviewFollowsTheSettingAndScreenplays) {
    const QString text = "Title: T\n\nBody";
    EXPECT_EQ(stripMMDHeadersForPreviewIfNeeded(text, {}), text);  // off by default
    // The default has to be checked before this line, because the setting stays on for the checks
    // below. Even then the FOUNTAIN entry keeps the header.
    platform::UserDefaults::standardUserDefaults().setBool(true, "removeMetadataForPreview");
    EXPECT_EQ(stripMMDHeadersForPreviewIfNeeded(text, {}), "\nBody");
    EXPECT_EQ(stripMMDHeadersForPreviewIfNeeded(text, {{"FOUNTAIN", "TRUE"}}), text);
    EXPECT_EQ(stripMMDHeadersForPreviewIfNeeded("", {}), "");
}

TEST(MetadataStrip, MetadataCommentsGoThroughTheStringUtility) {
    EXPECT_EQ(stripMetadataHTMLComments("<!-- title: A -->\nx"), "<!-- title: A -->\nx");
    processing::FrontEndServices services;
    services.stringByStrippingMetadataHTMLComments = [](const QString&) {
        return QString("stripped");
    };
    // The fixed answer "stripped" shows that the installed function supplies the result, except
    // for empty input, which stays empty. The reset below keeps the function from reaching later
    // tests.
    processing::setFrontEndServices(services);
    EXPECT_EQ(stripMetadataHTMLComments("<!-- title: A -->\nx"), "stripped");
    EXPECT_EQ(stripMetadataHTMLComments(""), "");
    processing::resetFrontEndServices();
}

// An existing key, whatever its case, leaves the text untouched. A new one goes directly on top of
// an old header, because a blank line between them would cut the old header off.
TEST(MetadataAdd, NeverReplacesAValue) {
    EXPECT_EQ(addMetaData("title", "New", "Title: Old\n\nBody"), "Title: Old\n\nBody");
    EXPECT_EQ(addMetaData("author", "Ann", "Title: Old\n\nBody"),
              "author: Ann\nTitle: Old\n\nBody");
    EXPECT_EQ(addMetaData("title", "New", "Body"), "title: New\n\nBody");
    EXPECT_EQ(addTitleMetadata("Title: Old\n\nBody", "Default"), "Title: Old\n\nBody");
    EXPECT_EQ(addTitleMetadata("Body", "Default"), "title: Default\n\nBody");
    EXPECT_EQ(addTitleMetadata("Author: A\n\nBody", "D"), "title: D\nAuthor: A\n\nBody");
}

TEST(MetadataHead, FragmentLinksMetaAndSkipSet) {
    EXPECT_EQ(mmdNormalizedMetadataKey(" CSS \tStyle\n"), "cssstyle");
    EXPECT_EQ(mmdNormalizedMetadataKey(""), "");
    EXPECT_EQ(mmdHeadHTMLFragmentSkipKeys().size(), 46);
    EXPECT_TRUE(mmdMetadataKey("title", mmdHeadHTMLFragmentSkipKeys()));

    // Values are trimmed and empty ones skipped. The author is escaped to fit inside an attribute,
    // while the HTML header value is written as it stands.
    EXPECT_EQ(mmdHeadHTMLFragmentFromMetadata({{"CSS", "  style.css  "}}),
              "  <link type=\"text/css\" rel=\"stylesheet\" href=\"style.css\"/>\n");
    EXPECT_EQ(mmdHeadHTMLFragmentFromMetadata({{"Title", "T"}}), "");
    EXPECT_EQ(mmdHeadHTMLFragmentFromMetadata({{"Author", "A \"B\" <c>"}}),
              "  <meta name=\"author\" content=\"A &quot;B&quot; &lt;c&gt;\"/>\n");
    EXPECT_EQ(mmdHeadHTMLFragmentFromMetadata({{"HTML Header", "<script src=x></script>"}}),
              "  <script src=x></script>\n");
    EXPECT_EQ(mmdHeadHTMLFragmentFromMetadata({{"css", "a.css"}, {"author", "A"}, {"empty", ""}}),
              "  <link type=\"text/css\" rel=\"stylesheet\" href=\"a.css\"/>\n"
              "  <meta name=\"author\" content=\"A\"/>\n");
    EXPECT_EQ(mmdHeadHTMLFragmentFromMetadata({}), "");
}

TEST(MetadataHeader, MegabyteLineIsNoHeader) {
    // This is 1,048,576 characters without a colon or line break, a length at which a backtracking
    // pattern could exhaust its limits.
    const QString line(1 << 20, u'a');
    EXPECT_FALSE(hasMetadata(line));
    EXPECT_FALSE(extractMetaDataFromString(line + "\n\nBody"));
    EXPECT_EQ(stripYAMLAndPandoc("---\n" + line), "---\n" + line);
}
