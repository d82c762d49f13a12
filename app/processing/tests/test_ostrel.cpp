/*
 * Checks the Ostrel wrapper against a fake library that records the options and text it receives.
 * A test calls a wrapper function, then looks at the returned string and at the recorded options,
 * often by comparing them with the record expected for a mode. The loading tests first point the
 * wrapper at a missing or incomplete library and expect empty results in place of failures. The
 * recorded call is shared state, so it has to be read before the next conversion replaces it.
 */
#include "app/processing/Ostrel.h"

#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/processing/OstrelFramework.h"
#include "app/processing/tests/FakeOstrel.h"
#include "tests/support/QtPrinters.h"

using namespace Ostrel;

namespace {

using OstrelConversion = FakeOstrelTest;

// Compares raw memory, so pointer fields match only by address and padding counts too. This
// catches a change in a field that no test names.
bool sameBytes(const ostrel_options& a, const ostrel_options& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

TEST(OstrelNames, ProcessorNamesAndModes) {
    // Surrounding white space and case are ignored and "unified" also counts, but "ostrel beta"
    // with a plain space does not.
    const QList<std::pair<QString, bool>> names = {
        {" Ostrel (Beta)\n", true}, {"UNIFIED", true},        {"ostrel-beta", true},
        {"ostrel", true},           {"ostrel beta", false},   {"", false},
        {QString(), false},         {"multimarkdown", false},
    };
    for (const auto& [name, expected] : names)
        EXPECT_EQ(VTIsOstrelProcessorName(name), expected) << name.toStdString();

    // Case is ignored but white space is not trimmed: " gfm" is unknown and, like a null or
    // unlisted name, gets mode 4, the same as "unified".
    const QList<std::pair<QString, int>> modes = {
        {"commonmark", 0}, {"GFM", 1},    {"MMD", 2},     {"multimarkdown", 2}, {"kramdown", 3},
        {"Unified", 4},    {"pandoc", 4}, {QString(), 4}, {"Quarto", 5},        {" gfm", 4},
    };
    for (const auto& [name, mode] : modes)
        EXPECT_EQ(ostrelModeFromString(name), mode) << name.toStdString();
}

TEST(OstrelLoading, AbsentLibraryIsUnavailableAndHandsBack) {
    // Has to come before the first query, so that the wrapper looks for this path.
    FakeOstrelTest::useLibrary(QStringLiteral("/nonexistent/libostrel-missing.so"));
    EXPECT_FALSE(frameworkAvailable());
    EXPECT_TRUE(unavailableReason().contains(QLatin1String("libostrel-missing.so")));
    // Callers get empty values from an absent library, so they need no availability check before
    // each call.
    EXPECT_EQ(convertWithOstrel(QStringLiteral("# Hi")), QString(""));
    EXPECT_TRUE(tableOfContentsWithOstrel(QStringLiteral("# Hi")).isEmpty());
    EXPECT_EQ(ostrelVersion(), QString(""));
    EXPECT_EQ(
        processorNameWithOstrelFallback(QStringLiteral("Ostrel"), QStringLiteral("multimarkdown")),
        QString("multimarkdown"));
    // The fallback replaces only names that mean Ostrel; "gfm" is not one, so it comes back
    // untouched although the library is absent.
    EXPECT_EQ(processorNameWithOstrelFallback(QStringLiteral("gfm"), QStringLiteral("mmd")),
              QString("gfm"));
}

// This library can be found but lacks one function. A partial set is not used: the whole library
// counts as unavailable and the reason names the missing call.
TEST(OstrelLoading, MissingCallMakesTheLibraryUnavailable) {
    FakeOstrelTest::useLibrary(QStringLiteral(FAKE_OSTREL_INCOMPLETE_LIBRARY));
    EXPECT_FALSE(frameworkAvailable());
    EXPECT_TRUE(unavailableReason().contains(QLatin1String("ostrel_version_string")));
    EXPECT_EQ(convertWithOstrel(QStringLiteral("text")), QString(""));
}

TEST_F(OstrelConversion, LoadsAndConvertsWithTheModeRecord) {
    ASSERT_TRUE(frameworkAvailable()) << unavailableReason().toStdString();
    EXPECT_EQ(ostrelVersion(), QString("fake-ostrel 1.0"));
    EXPECT_EQ(processorNameWithOstrelFallback(QStringLiteral("ostrel"), QStringLiteral("mmd")),
              QString("ostrel"));
    // This value lies outside the modes 0 to 5, which tells the library's default record from a
    // mode's record.
    EXPECT_EQ(byteAt(defaultOstrelOptions(), 0), 0xDD);

    EXPECT_EQ(convertWithOstrel(QStringLiteral("Hello")), QString("<p>Hello</p>"));
    // Without a mode argument the conversion uses mode 4.
    EXPECT_TRUE(sameBytes(last(), modeRecord(4)));
    EXPECT_EQ(ostrelHTMLWithMode(QStringLiteral("Grüße"), QStringLiteral("gfm")),
              QString("<p>Grüße</p>"));
    EXPECT_TRUE(sameBytes(last(), modeRecord(1)));
    // The text survives the trip to the library as UTF-8, umlaut and ß included.
    EXPECT_EQ(field("text"), QString("Grüße"));

    // Nothing to convert, and a framework that gives nothing.
    const int calls = htmlCalls();
    EXPECT_EQ(convertWithOstrel(QString()), QString(""));
    EXPECT_EQ(convertWithOstrel(QStringLiteral("")), QString(""));
    // Null and empty text return early, without a call into the library.
    EXPECT_EQ(htmlCalls(), calls);
    EXPECT_EQ(convertWithOstrel(QStringLiteral("FAKE_NULL")), QString(""));
    // Here the library was called, and its null result became an empty string.
    EXPECT_EQ(htmlCalls(), calls + 1);
}

TEST_F(OstrelConversion, BrokenSurrogatesAndLargeTextsConvert) {
    // A lone high surrogate has no UTF-8 form, so it has to turn into U+FFFD on the way to the
    // library while the text around it survives.
    const QString broken = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const QString html = convertWithOstrel(broken);
    EXPECT_TRUE(html.startsWith(QLatin1String("<p>a"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QChar(0xFFFD)));

    const QString big(1 << 20, u'x');
    // The added 7 is the length of "<p>" plus "</p>", so 1,048,576 characters come back as
    // 1,048,583 with nothing cut.
    EXPECT_EQ(convertWithOstrel(big).size(), big.size() + 7);
}

TEST_F(OstrelConversion, FlagVariantsSetTheirFields) {
    convertWithOstrel(QStringLiteral("t"), QStringLiteral("gfm"), true,
                      QStringLiteral("/s/style.css"), QStringLiteral("Title"));
    EXPECT_TRUE(last().standalone);
    EXPECT_EQ(last().stylesheet_count, 1u);
    EXPECT_EQ(field("stylesheet_paths"), QString("/s/style.css"));
    EXPECT_EQ(field("document_title"), QString("Title"));

    // Null strings must leave the pointers null, not pointing at empty text.
    convertWithOstrel(QStringLiteral("t"), QStringLiteral("gfm"), false, QString(), QString());
    EXPECT_FALSE(last().standalone);
    EXPECT_EQ(last().stylesheet_paths, nullptr);
    EXPECT_EQ(last().document_title, nullptr);

    for (bool on : {true, false}) {
        convertWithOstrel(QStringLiteral("t"), QStringLiteral("mmd"), on);
        EXPECT_EQ(last().pretty, on);
        // Hard breaks get the opposite of the other two flags, so mixing them up with either one
        // fails in both rounds.
        convertWithOstrel(QStringLiteral("t"), QStringLiteral("mmd"), on, !on, on);
        EXPECT_EQ(last().generate_header_ids, on);
        EXPECT_EQ(last().hard_breaks, !on);
        EXPECT_EQ(last().pretty, on);
    }

    // The base directory is derived from the file: /docs/a/b.md gives /docs/a. The last argument
    // turns off autolinking, which is on when it is left out, as the second call shows.
    convertWithOstrel(QStringLiteral("t"), QStringLiteral("unified"),
                      QUrl::fromLocalFile(QStringLiteral("/docs/a/b.md")), false);
    EXPECT_TRUE(last().unsafe);
    EXPECT_TRUE(last().generate_header_ids);
    EXPECT_TRUE(last().enable_critic_markup);
    EXPECT_EQ(last().critic_mode, 2);
    EXPECT_FALSE(last().embed_images);
    EXPECT_FALSE(last().autolink);
    EXPECT_EQ(field("input_file_path"), QString("/docs/a/b.md"));
    EXPECT_EQ(field("base_directory"), QString("/docs/a"));

    convertWithOstrel(QStringLiteral("t"), QStringLiteral("unified"),
                      QUrl(QStringLiteral("https://example.com/x.md")));
    EXPECT_TRUE(last().autolink);
    // Only a local file URL supplies paths; a web address leaves both fields empty.
    EXPECT_EQ(field("input_file_path"), QString());
    EXPECT_EQ(field("base_directory"), QString());
}

TEST_F(OstrelConversion, OptionsDictionaryAppliesOnlyValuesOfTheRightKind) {
    const ostrel_options mode = modeRecord(4);
    struct Case {
        const char* key;
        // Position of the flag's byte within ostrel_options.
        size_t offset;
    };
    const QList<Case> flags = {
        {"pretty", 72},           {"standalone", 71},
        {"hardBreaks", 136},      {"generateHeaderIDs", 138},
        {"unsafe", 68},           {"headerAnchors", 139},
        {"obfuscateEmails", 190}, {"embedImages", 191},
        {"enablePlugins", 4},     {"enableAutolink", 189},
        {"enableIndices", 232},
    };
    for (const Case& c : flags) {
        // Sends the opposite of what the mode already holds, because an option equal to the mode's
        // value would pass even if it were ignored.
        const bool flipped = !byteAt(mode, c.offset);
        convertWithOstrel(QStringLiteral("t"), QStringLiteral("unified"),
                          QVariantMap{{QLatin1String(c.key), flipped}});
        EXPECT_EQ(byteAt(last(), c.offset), flipped) << c.key;
        // A number counts by its truth; a string is ignored.
        convertWithOstrel(QStringLiteral("t"), QStringLiteral("unified"),
                          QVariantMap{{QLatin1String(c.key), flipped ? 5 : 0}});
        // The byte must be exactly 0 or 1, so the number 5 has to be stored as 1 and not copied.
        EXPECT_EQ(byteAt(last(), c.offset), flipped) << c.key;
        convertWithOstrel(QStringLiteral("t"), QStringLiteral("unified"),
                          QVariantMap{{QLatin1String(c.key), QStringLiteral("YES")}});
        // The entire record is compared: a string, even "YES", may not change this flag or
        // anything else.
        EXPECT_TRUE(sameBytes(last(), mode)) << c.key;
    }
    // Only the first of the index bytes.
    convertWithOstrel(QStringLiteral("t"), QStringLiteral("unified"),
                      QVariantMap{{"enableIndices", !byteAt(mode, 232)}});
    for (size_t offset : {233, 234, 235}) EXPECT_EQ(byteAt(last(), offset), byteAt(mode, offset));

    // Only the string "rtf", in either case, selects 13. The number 13 is of the wrong kind and
    // "pdf" is unknown, so both stay at 0.
    const QList<std::pair<QVariant, int>> formats = {
        {QStringLiteral("RTF"), 13}, {QStringLiteral("rtf"), 13},
        {QStringLiteral("html"), 0}, {13, 0},
        {QStringLiteral("pdf"), 0},
    };
    for (const auto& [value, format] : formats) {
        const QString out = convertWithOstrel(QStringLiteral("t"), QStringLiteral("unified"),
                                              QVariantMap{{"outputFormat", value}});
        EXPECT_EQ(last().output_format, format) << value.toString().toStdString();
        EXPECT_EQ(out.startsWith(QLatin1String("{\\rtf1")), format == 13);
    }

    convertWithOstrel(
        QStringLiteral("t"), QStringLiteral("unified"),
        QVariantMap{{"stylesheet", QStringLiteral("/a.css")}, {"title", QStringLiteral("T")}});
    EXPECT_EQ(field("stylesheet_paths"), QString("/a.css"));
    EXPECT_EQ(last().stylesheet_count, 1u);
    EXPECT_EQ(field("document_title"), QString("T"));
    convertWithOstrel(QStringLiteral("t"), QStringLiteral("unified"),
                      QVariantMap{{"stylesheet", QStringLiteral("")}, {"title", 3}});
    // An empty style sheet path and a numeric title are both ignored, leaving pointers and count
    // as the mode has them.
    EXPECT_TRUE(sameBytes(last(), mode));

    EXPECT_TRUE(ostrelRTF(QStringLiteral("x")).startsWith(QLatin1String("{\\rtf1 x")));
    EXPECT_EQ(last().output_format, 13);
}

TEST_F(OstrelConversion, TableOfContentsEntriesAndLevels) {
    const QVariantList entries =
        tableOfContentsWithOstrel(QStringLiteral("# One\ntext\n## Two noid\n"));
    ASSERT_EQ(entries.size(), 2);
    const QVariantMap first = entries.at(0).toMap();
    EXPECT_EQ(first.value("level").toInt(), 1);
    EXPECT_EQ(first.value("text").toString(), QString("One"));
    EXPECT_EQ(first.value("id").toString(), QString("one"));
    const QVariantMap second = entries.at(1).toMap();
    // The type is checked as well because an invalid QVariant also converts to an empty string. A
    // heading without an id must still carry a string entry.
    EXPECT_EQ(second.value("id").typeId(), QMetaType::QString);
    EXPECT_EQ(second.value("id").toString(), QString(""));
    EXPECT_TRUE(sameBytes(last(), modeRecord(4)));

    // No headings: the (null) list is still handed back.
    const int frees = tocFreeCalls();
    EXPECT_TRUE(ostrelTableOfContents(QStringLiteral("plain")).isEmpty());
    EXPECT_EQ(tocFreeCalls(), frees + 1);
    EXPECT_TRUE(tableOfContentsWithOstrel(QString()).isEmpty());
    // Null text returns before the library is asked, so there is no list to hand back and the
    // count stays put.
    EXPECT_EQ(tocFreeCalls(), frees + 1);

    struct Range {
        QVariant value;
        int low, high;  // 0: the mode's values
    };
    // A range needs 1 <= low <= high <= 6. A bad pair is dropped whole, not clamped: "0,3" does
    // not keep the 3. It may be a string, with or without a space after the comma, or a list whose
    // items are numbers or numeric strings; a single value is not enough.
    const QList<Range> ranges = {
        {QStringLiteral("2,4"), 2, 4},
        {QStringLiteral("0,3"), 0, 0},
        {QStringLiteral("3,2"), 0, 0},
        {QStringLiteral("1,7"), 0, 0},
        {QStringLiteral("3"), 0, 0},
        {QVariantList{1, 6}, 1, 6},
        {QVariantList{2, QStringLiteral("5")}, 2, 5},
        {QVariantList{3}, 0, 0},
        {QStringLiteral("2, 3"), 2, 3},
        {42, 0, 0},
    };
    for (const Range& r : ranges) {
        ostrelTableOfContentsWithMode(QStringLiteral("# H"), QStringLiteral("gfm"),
                                      QVariantMap{{"tocMinMax", r.value}});
        const ostrel_options mode = modeRecord(1);
        // Zero can stand for "unchanged" in the table because it is not a valid heading level.
        EXPECT_EQ(last().toc_min_level, r.low ? r.low : mode.toc_min_level)
            << r.value.toString().toStdString();
        EXPECT_EQ(last().toc_max_level, r.high ? r.high : mode.toc_max_level)
            << r.value.toString().toStdString();
    }

    // An unknown string selects 0, while a value that is not a string leaves 9, which none of the
    // names produces. The two cases therefore stay distinguishable.
    const QList<std::pair<QVariant, int>> idFormats = {{QStringLiteral("MMD"), 1},
                                                       {QStringLiteral("kramdown"), 2},
                                                       {QStringLiteral("other"), 0},
                                                       {1, 9}};
    for (const auto& [value, format] : idFormats) {
        tableOfContentsWithOstrel(QStringLiteral("# H"), QString(),
                                  QVariantMap{{"idFormat", value}});
        EXPECT_EQ(last().toc_id_format, format);
        EXPECT_EQ(byteAt(last(), 0), 4);  // a null mode is "unified"
    }
}

TEST_F(OstrelConversion, RichTextComesFromTheConversion) {
    // Both settings must give the same plain text, and both ask the library for format 0, the one
    // "html" selects.
    for (bool usingHTML : {true, false}) {
        const auto fragment = ostrelAttributedStringWithMode(QStringLiteral("Rich words"),
                                                             QStringLiteral("gfm"), {}, usingHTML);
        ASSERT_TRUE(fragment.has_value());
        EXPECT_EQ(fragment->toPlainText(), QString("Rich words"));
        EXPECT_EQ(last().output_format, 0);
    }
    const auto empty = ostrelAttributedString(QString());
    // Null text succeeds with an empty fragment; it is not reported as a missing value.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}
