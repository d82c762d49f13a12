/*
 * Converts short texts through the Ostrel bridge, with a fake library behind it, and inspects the
 * options record which that library received. The usual path is to store settings in the defaults,
 * call convert(), and read the record through last(), field() or byteAt(). These describe the
 * latest conversion, so a changed setting shows up after another convert() and not before. Other
 * tests cover the choice between document, environment and settings, the files and strings handed
 * over, their release, the error output and the table of contents.
 */
#include "app/processing/OstrelVantry.h"

#include <QDir>
#include <QFile>
#include <malloc.h>

#include <gtest/gtest.h>

#include "app/processing/tests/FakeOstrel.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

using namespace OstrelVantry;

namespace {

// Settings stay in the defaults until a later step overwrites or removes them, so the steps of a
// test build on one another and their order matters.
class OstrelOptions : public FakeOstrelTest {
  protected:
    // A test may install path support whose lambdas hold references to its own locals. It is reset
    // here so that no later conversion calls into variables that are gone.
    void TearDown() override {
        VTOstrelFilePathSupport::reset();
        FakeOstrelTest::TearDown();
    }
    static void set(const char* key, const QVariant& value) {
        defaults().setObject(value, QString::fromLatin1(key));
    }
    // Takes the environment first, while the converter itself takes the document first, so passing
    // a document alone needs an explicit nullptr before it. The text is fixed, which leaves
    // settings, document and environment as the inputs that vary.
    QString convert(const VTProcessingEnvironment* env = nullptr,
                    const OstrelDocumentValues* document = nullptr) {
        return convertWithOstrelForVantry(QStringLiteral("Body"), document, env);
    }
    static QString file(const QString& name, const QByteArray& content) {
        return testsupport::writeFile(QDir(testsupport::scratchDir()).filePath(name), content);
    }
};

// Bytes of every field the preview conversion may set.
QList<size_t> setOffsets() {
    // An entry here stands for exactly one byte; wider ranges are added by the loop below. When
    // the conversion starts to set another field, its bytes have to be added, or the byte
    // comparison in the defaults test fails as soon as the value differs from the mode's.
    QList<size_t> offsets = {16,  17,  18,  20,  21,  22,  25,  26,  27,  39,  40,  41,
                             50,  51,  68,  71,  136, 138, 139, 140, 176, 184, 185, 186,
                             187, 188, 189, 191, 192, 193, 194, 232, 233, 234, 235, 236,
                             264, 281, 282, 283, 313, 314, 315, 316, 317};
    // The start at 44 adds four bytes, 44 to 47, and the other starts add eight, so 56 gives 56 to
    // 63.
    for (size_t start : {44, 56, 200, 208, 240, 256, 328})
        for (size_t i = 0; i < (start == 44 ? 4u : 8u); ++i) offsets.append(start + i);
    return offsets;
}

// Adds the blocks that malloc mapped separately to those of the ordinary heap, since glibc may
// serve a block of several megabytes either way and counting one kind could miss a leak.
size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

}  // namespace

// Checks the named fields first and then compares the remaining bytes with the untouched record of
// mode 4, so a stray write is reported by its offset even where no field is named.
TEST_F(OstrelOptions, DefaultsGiveThePreviewRecord) {
    EXPECT_EQ(convert(), QString("<p>Body</p>"));
    const ostrel_options& o = last();
    const ostrel_options mode = modeRecord(4);
    EXPECT_TRUE(o.unsafe);
    EXPECT_FALSE(o.standalone);
    EXPECT_FALSE(o.embed_images);
    EXPECT_FALSE(o.unnamed_25);
    EXPECT_FALSE(o.unnamed_51);
    EXPECT_FALSE(o.unnamed_316);
    EXPECT_FALSE(o.unnamed_317);
    EXPECT_TRUE(o.generate_header_ids);
    EXPECT_FALSE(o.hard_breaks);
    EXPECT_FALSE(o.enable_math);
    EXPECT_FALSE(o.enable_critic_markup);
    // Critic markup is off here, so the mode field keeps whatever the mode record holds, and no
    // fixed number is expected.
    EXPECT_EQ(o.critic_mode, mode.critic_mode);
    EXPECT_TRUE(o.enable_tables);
    EXPECT_FALSE(o.enable_grid_tables);
    EXPECT_TRUE(o.github_emoji);
    EXPECT_TRUE(o.emoji_autocorrect);
    for (bool b : o.index_switches) EXPECT_TRUE(b);
    EXPECT_EQ(o.wiki_link_extension, nullptr);
    EXPECT_EQ(o.csl_file, nullptr);
    EXPECT_EQ(o.bibliography_files, nullptr);
    // With no metadata file set, the library must not be asked to read one.
    EXPECT_EQ(metaCalls(), 0);
    // Every byte the conversion does not own is the mode's.
    const QList<size_t> owned = setOffsets();
    for (size_t offset = 0; offset < sizeof(ostrel_options); ++offset) {
        if (!owned.contains(offset)) {
            EXPECT_EQ(byteAt(o, offset), byteAt(mode, offset)) << "offset " << offset;
        }
    }
}

TEST_F(OstrelOptions, EverySwitchReachesItsField) {
    struct Case {
        const char* key;
        // The value that holds while the key has no stored setting.
        bool registered;
        size_t offset;
    };
    // includeKatex and MathJax share byte 20. Either one can switch it on, so a row must leave no
    // stored setting behind, or the next row would see the byte already set.
    const QList<Case> switches = {
        {"ostrelOptTables", true, 16},
        {"ostrelOptFootnotes", true, 17},
        {"ostrelOptDefinitionLists", true, 18},
        {"ostrelOptSupSub", true, 187},
        {"ostrelOptStrikethrough", true, 188},
        {"ostrelOptAutolink", true, 189},
        {"ostrelOptDivs", true, 39},
        {"ostrelOptSpans", true, 40},
        {"ostrelOptGridTables", false, 41},
        {"ostrelOptRelaxedTables", false, 176},
        {"ostrelOptPerCellAlignment", true, 184},
        {"ostrelOptAlphaLists", true, 186},
        {"ostrelOptMixedListMarkers", true, 185},
        {"ostrelOptImageCaptions", true, 192},
        {"ostrelOptTitleCaptionsOnly", false, 193},
        {"ostrelOptMetadataTransforms", true, 50},
        {"ostrelOptMarkdownInHTML", true, 314},
        {"ostrelOptARIA", false, 281},
        {"ostrelOptMMDHeaderIds", true, 140},
        {"ostrelOptHeaderAnchors", false, 139},
        {"ostrelOptWikiLinks", false, 22},
        {"ostrelOptWikiSanitize", false, 264},
        {"ostrelOptPyCallouts", false, 26},
        {"ostrelOptQuartoCallouts", false, 27},
        {"ostrelOptSuppressIndex", false, 236},
        {"convertGithubEmoji", true, 282},
        {"noLabels", false, 138},  // inverted: noLabels on clears header ids
        {"githubNewlines", false, 136},
        {"randomFootnoteIDs", false, 315},
        {"codeIsPoetry", false, 313},
        {"includeKatex", false, 20},
        {"MathJax", false, 20},
    };
    // Stores the opposite of the registered value, checks the byte, then removes the key and
    // checks that the registered value is back. For ostrelOptTables that means byte 16 is 0 after
    // storing false and 1 after the removal.
    for (const Case& c : switches) {
        const bool inverted = QLatin1String(c.key) == QLatin1String("noLabels");
        set(c.key, !c.registered);
        convert();
        // For noLabels the byte runs against the setting: its registered value is false, so
        // storing true must give 0 here, and removing the key must give 1 below.
        EXPECT_EQ(byteAt(last(), c.offset), inverted ? c.registered : !c.registered) << c.key;
        // Removing the key, instead of storing the old value, is what puts the registered default
        // itself to the test.
        defaults().removeObjectForKey(QString::fromLatin1(c.key));
        convert();
        EXPECT_EQ(byteAt(last(), c.offset), inverted ? !c.registered : c.registered) << c.key;
    }

    set("ostrelOptIndices", false);
    // One setting drives the whole index_switches array, which is why it has no row with a single
    // offset above.
    convert();
    for (bool b : last().index_switches) EXPECT_FALSE(b);

    // Emoji autocorrection only with emoji short codes.
    set("convertGithubEmoji", false);
    set("ostrelOptEmojiAutocorrect", true);
    convert();
    EXPECT_FALSE(last().emoji_autocorrect);
    set("convertGithubEmoji", true);
    set("ostrelOptEmojiAutocorrect", false);
    convert();
    EXPECT_FALSE(last().emoji_autocorrect);

    // Header anchors need header ids.
    set("noLabels", true);
    set("ostrelOptHeaderAnchors", true);
    // noLabels alone clears the header ids, as its row above shows. The anchors setting outranks
    // it, so both fields end up on.
    convert();
    EXPECT_TRUE(last().header_anchors);
    EXPECT_TRUE(last().generate_header_ids);
}

// Markup can be switched on by the environment, by the document or by shouldLoadCritic, while the
// mode comes from criticExportType. The two are decided separately, so the tests check them
// separately.
TEST_F(OstrelOptions, CriticMarkupTriggersAndModes) {
    convert();
    EXPECT_FALSE(last().enable_critic_markup);

    VTProcessingEnvironment env{{"CRITIC", "TRUE"}};
    convert(&env);
    EXPECT_TRUE(last().enable_critic_markup);
    EXPECT_EQ(last().critic_mode, 2);
    env["CRITIC"] = "true";  // only exactly TRUE
    convert(&env);
    EXPECT_FALSE(last().enable_critic_markup);

    // The document's value arrives as a variant, so a bool, a YES string and a number must all
    // count as on.
    for (const QVariant& value : {QVariant(true), QVariant(QStringLiteral("YES")), QVariant(1)}) {
        const OstrelDocumentValues document{value, std::nullopt};
        convert(nullptr, &document);
        EXPECT_TRUE(last().enable_critic_markup) << value.toString().toStdString();
    }
    // NO is a non-empty string and must still count as off, so testing for the mere presence of a
    // value would not do.
    const OstrelDocumentValues off{QStringLiteral("NO"), std::nullopt};
    convert(nullptr, &off);
    EXPECT_FALSE(last().enable_critic_markup);

    set("shouldLoadCritic", true);
    set("criticExportType", 1);
    convert();
    EXPECT_TRUE(last().enable_critic_markup);
    EXPECT_EQ(last().critic_mode, 1);

    struct Case {
        QVariant envValue;  // invalid: no environment
        qint64 setting;
        int mode;
    };
    // The mode runs opposite to the export type: 0 gives 2, 1 gives 1 and 2 gives 0. A usable
    // environment value beats the setting, so "1" against a setting of 2 gives mode 1. The number
    // 7 also beats it and ends as mode 2, the same as 0. Unknown text and a list are passed over,
    // so "whatever" with a setting of 2 gives mode 0.
    const QList<Case> cases = {
        {QStringLiteral("Original"), 0, 1},
        {QStringLiteral("1"), 2, 1},
        {QStringLiteral("EDITED"), 0, 0},
        {QStringLiteral("2"), 1, 0},
        {QStringLiteral("markup"), 1, 2},
        {QStringLiteral("0"), 1, 2},
        {2, 1, 0},
        {1, 0, 1},
        {7, 1, 2},
        {QStringLiteral("whatever"), 1, 1},
        {QStringLiteral("whatever"), 2, 0},
        {QVariant(), 0, 2},
        {QVariant(), 2, 0},
        {QVariantList{1}, 1, 1},
    };
    for (const Case& c : cases) {
        set("criticExportType", c.setting);
        QVariantMap map;
        // An invalid value stands for no environment, so a null pointer is passed below instead of
        // a map that lacks the key.
        if (c.envValue.isValid()) map.insert(QStringLiteral("criticExportType"), c.envValue);
        EXPECT_EQ(
            vt_ostrelCriticModeFromDefaults(defaults(), c.envValue.isValid() ? &map : nullptr),
            c.mode)
            << c.envValue.toString().toStdString() << " / " << c.setting;
    }
    set("criticExportType", 0);
    // The stored 0 would give mode 2 by itself, so a mode of 1 shows that the environment's choice
    // travels through a whole conversion.
    const VTProcessingEnvironment original{{"CRITIC", "TRUE"}, {"criticExportType", "Original"}};
    convert(&original);
    EXPECT_EQ(last().critic_mode, 1);
}

// Leading dots are dropped and an empty remainder becomes md: "..wiki" gives wiki, while "..." has
// nothing left and gives md, just like a missing setting.
TEST_F(OstrelOptions, WikiLinkExtension) {
    const QList<std::pair<QVariant, QString>> cases = {
        {QStringLiteral(".txt"), "txt"},    {QStringLiteral("..."), "md"},
        {QStringLiteral(""), "md"},         {QVariant(), "md"},
        {QStringLiteral("..wiki"), "wiki"},
    };
    set("ostrelOptWikiLinks", true);
    for (const auto& [value, passed] : cases) {
        if (value.isValid())
            set("wikiLinkDefaultExtension", value);
        else
            defaults().removeObjectForKey(QStringLiteral("wikiLinkDefaultExtension"));
        convert();
        EXPECT_EQ(field("wiki_link_extension"), passed) << value.toString().toStdString();
    }
    set("ostrelOptWikiLinks", false);
    // The extension "..wiki" is still stored at this point, so the null pointer shows that the
    // wiki link switch decides whether an extension is passed at all.
    convert();
    EXPECT_EQ(last().wiki_link_extension, nullptr);
}

// The document's file URL comes first, then VANTRY_PATH, then filePath. The base directory is
// taken from the path that won, so /work/a/b.md gives /work/a.
TEST_F(OstrelOptions, SourceLocationFromDocumentOrEnvironment) {
    const VTProcessingEnvironment env{{"VANTRY_PATH", "/work/a/b.md"}, {"filePath", "/x/y.md"}};
    convert(&env);
    EXPECT_EQ(field("base_directory"), QString("/work/a"));
    EXPECT_EQ(field("input_file_path"), QString("/work/a/b.md"));

    const VTProcessingEnvironment fileOnly{{"filePath", "/x/y.md"}};
    convert(&fileOnly);
    EXPECT_EQ(field("input_file_path"), QString("/x/y.md"));
    EXPECT_EQ(field("base_directory"), QString("/x"));

    // The space in the folder name shows that the library gets a plain file path and not a
    // percent-encoded URL.
    const OstrelDocumentValues document{QVariant(), QUrl::fromLocalFile("/docs/c d/e.md")};
    convert(&env, &document);
    EXPECT_EQ(field("input_file_path"), QString("/docs/c d/e.md"));
    EXPECT_EQ(field("base_directory"), QString("/docs/c d"));

    // A document without a file URL falls back to the environment; a bare name has no folder.
    const OstrelDocumentValues noURL{QVariant(), QUrl()};
    const VTProcessingEnvironment bare{{"VANTRY_PATH", "note.md"}};
    convert(&bare, &noURL);
    EXPECT_EQ(field("input_file_path"), QString("note.md"));
    EXPECT_EQ(last().base_directory, nullptr);
    convert();
    EXPECT_EQ(last().input_file_path, nullptr);
}

TEST_F(OstrelOptions, OptionFilesAndLists) {
    // These files must really exist, because an option file that cannot be read is left out.
    const QString readable = file("refs.bib", "@book{}");
    const QString csl = file("style.csl", "<style/>");
    set("ostrelOptBibliographyPaths",
        QVariantList{QStringLiteral("/nonexistent/x.bib"), readable, 5});
    set("ostrelOptCSLPath", csl);
    set("ostrelOptIndices", false);
    set("ostrelOptConcordancePaths", QVariantList{readable});
    // Of the three bibliography entries just the readable file survives: the first path does not
    // exist and the number 5 is no path.
    convert();
    EXPECT_EQ(field("bibliography_files"), readable);
    EXPECT_TRUE(last().has_bibliography);
    EXPECT_EQ(field("csl_file"), csl);
    EXPECT_EQ(field("concordance_files"), readable);
    // A concordance file switches on entries 0 and 2 even though ostrelOptIndices is off, while
    // entries 1 and 3 keep following that setting.
    EXPECT_TRUE(last().index_switches[0]);
    EXPECT_FALSE(last().index_switches[1]);
    EXPECT_TRUE(last().index_switches[2]);
    EXPECT_FALSE(last().index_switches[3]);

    set("ostrelOptBibliographyPaths", QVariantList{});
    set("ostrelOptCSLPath", QStringLiteral("relative/style.csl"));
    set("ostrelOptConcordancePaths", QStringLiteral("not a list"));
    // An empty list, a relative path and a string in place of a list are all treated as not set.
    // The has_bibliography field then returns to the mode's value instead of being forced to
    // false.
    convert();
    EXPECT_EQ(last().bibliography_files, nullptr);
    EXPECT_EQ(last().has_bibliography, modeRecord(4).has_bibliography);
    EXPECT_EQ(last().csl_file, nullptr);
    EXPECT_EQ(last().concordance_files, nullptr);

    // A file reachable only through a stored grant: its access is ended after the conversion.
    QList<QUrl> started, stopped;
    VTOstrelFilePathSupport support;
    // Reporting every path as unreadable forces the conversion to ask for access.
    support.isReadableAtPath = [](const QString&) { return false; };
    // Grants .bib paths alone, so the style sheet is refused both as a bibliography entry and as
    // the citation style. The prompt flag must be false, since a conversion may not stop to ask
    // the user.
    support.beginAccess = [&](const QString& path, bool prompt) -> std::optional<QUrl> {
        EXPECT_FALSE(prompt);
        if (!path.endsWith(QLatin1String(".bib"))) return std::nullopt;
        started.append(QUrl::fromLocalFile(path));
        return started.last();
    };
    support.stopAccessingSecurityScopedResource = [&](const QUrl& url) { stopped.append(url); };
    VTOstrelFilePathSupport::install(support);
    set("ostrelOptBibliographyPaths", QVariantList{QStringLiteral("~/granted.bib"), csl});
    set("ostrelOptCSLPath", csl);
    convert();
    // Must hold before first() is called, which is invalid on an empty list.
    ASSERT_EQ(started.size(), 1);
    // The tilde has to be expanded before access is requested, or the grant would be sought for a
    // path that does not exist.
    EXPECT_EQ(started.first().toLocalFile(), QDir::homePath() + "/granted.bib");
    // Comparing the lists checks that access to a file that was opened is also ended, once and for
    // the same URL.
    EXPECT_EQ(stopped, started);
    EXPECT_EQ(field("bibliography_files"), QDir::homePath() + "/granted.bib");
    EXPECT_EQ(last().csl_file, nullptr);
}

// The settings are applied over what the metadata file says. Its tables=0 loses to the registered
// default, though nobody stored that setting, while the title has no competing setting and comes
// through.
TEST_F(OstrelOptions, MetadataFileYieldsToTheSettings) {
    const QString csl = file("mine.csl", "<style/>");
    set("ostrelOptMetaFilePath",
        file("meta.txt", "tables=0\ncsl=/meta/theirs.csl\ntitle=From meta\nf104=a\nf304=b\n"));
    set("ostrelOptCSLPath", csl);
    convert();
    EXPECT_EQ(metaCalls(), 1);
    EXPECT_TRUE(last().enable_tables);
    EXPECT_EQ(field("csl_file"), csl);
    EXPECT_EQ(field("document_title"), QString("From meta"));

    // Without the setting the metadata file's citation style is used.
    defaults().removeObjectForKey(QStringLiteral("ostrelOptCSLPath"));
    set("ostrelOptTables", false);
    convert();
    EXPECT_EQ(field("csl_file"), QString("/meta/theirs.csl"));
    EXPECT_FALSE(last().enable_tables);

    // A refused file leaves the record as it was.
    set("ostrelOptMetaFilePath", file("bad.txt", "title=Half\nfail\n"));
    convert();
    // Three conversions make three calls, so the refused file was handed to the library as well.
    EXPECT_EQ(metaCalls(), 3);
    // The refused file sets a title ahead of its failing line, so a null title shows that a
    // half-filled record is thrown away.
    EXPECT_EQ(last().document_title, nullptr);
}

TEST_F(OstrelOptions, MetadataFileStringsAreFreedOnce) {
    // Large strings make a leak plain in the heap statistics; a double or wrong free aborts.
    const QString big = file("big.txt",
                             "pad=4000000\ntitle=t\nbase=/b\nwikiext=w\nf104=x\nf304=y\n"
                             "stylesheets=/1.css,/2.css\ncsl=/c.csl\n");
    const QString refused = file("refused.txt", "pad=4000000\ntitle=t\nf104=x\nfail\n");
    set("ostrelOptWikiLinks", true);
    set("ostrelOptMetaFilePath", big);
    // A first run before measuring keeps one-time allocations out of the difference.
    convert();
    const size_t before = heapInUse();
    // Odd rounds store a citation style that replaces the file's own, even rounds leave the file's
    // in place, and the last round takes the refused file. Strings that are replaced, kept and
    // discarded thus all pass through the release.
    for (int i = 0; i < 4; ++i) {
        set("ostrelOptCSLPath", i % 2 ? QVariant(file("c.csl", "x")) : QVariant());
        set("ostrelOptMetaFilePath", i == 3 ? refused : big);
        EXPECT_EQ(convert(), QString("<p>Body</p>"));
    }
    const size_t after = heapInUse();
    // Losing one block of 4,000,000 bytes in each of four rounds would add 16,000,000, twice the
    // allowance, which leaves room for ordinary changes in the heap.
    EXPECT_LT(after, before + 8'000'000) << before << " -> " << after;
}

TEST_F(OstrelOptions, NullResultAndMissingFrameworkShowAnError) {
    // A null text is answered with an empty string before the library is reached, hence the call
    // count of zero.
    EXPECT_EQ(convertWithOstrelForVantry(QString(), nullptr), QString(""));
    EXPECT_EQ(htmlCalls(), 0);
    const QString error = convertWithOstrelForVantry(QStringLiteral("FAKE_NULL"), nullptr);
    EXPECT_TRUE(
        error.startsWith(QLatin1String("<p class=\"vterrormsg\"><em><strong>Error:</strong>")))
        << error.toStdString();

    // From here on the library cannot be loaded. A conversion then shows an error paragraph, while
    // the table of contents falls back to an empty list without a message.
    useLibrary(QStringLiteral("/nonexistent/libostrel.so"));
    EXPECT_TRUE(convertWithOstrelForVantry(QStringLiteral("x"), nullptr)
                    .contains(QLatin1String("vterrormsg")));
    EXPECT_EQ(tableOfContentsHTMLWithOstrel(QStringLiteral("# H")), QString("<ul></ul>"));
}

// Null text gives the one-line empty list, and text without headings gives a list with line
// breaks. Items stay flat and in document order, with the heading level in the class; a heading
// without an id gets no link. The id is escaped inside the href, while the title text is passed
// through as it came.
TEST_F(OstrelOptions, TableOfContentsList) {
    EXPECT_EQ(tableOfContentsHTMLWithOstrel(QString()), QString("<ul></ul>"));
    EXPECT_EQ(tableOfContentsHTMLWithOstrel(QStringLiteral("no headings")),
              QString("<ul>\n</ul>\n"));
    EXPECT_EQ(
        tableOfContentsHTMLWithOstrel(QStringLiteral("# zero top\n### Deep noid\n## A & B\n")),
        QString("<ul>\n<li class=\"toc1\"><a href=\"#zero-top\">zero top</a></li>\n"
                "<li class=\"toc3\">Deep noid</li>\n"
                "<li class=\"toc2\"><a href=\"#a-&amp;-b\">A & B</a></li>\n</ul>\n"));
    const ostrel_options mode = modeRecord(4);
    // The table of contents uses the mode 4 record as it is, with no settings applied to it.
    EXPECT_TRUE(std::memcmp(&last(), &mode, sizeof mode) == 0);
    EXPECT_EQ(tocFreeCalls(), 1);  // only a list that came back is handed back
}

TEST(OstrelCStringList, CopiesAndFrees) {
    // An empty list becomes a null pointer, not an array that holds just the terminator.
    EXPECT_EQ(VTOstrelCStringList({}), nullptr);
    // The strings are passed as UTF-8, so "ü" takes two bytes. A null string must become an empty
    // one, because a null entry would end the list early.
    char** list = VTOstrelCStringList({QStringLiteral("a"), QStringLiteral("ü"), QString()});
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list[0], "a");
    EXPECT_STREQ(list[1], "\xc3\xbc");
    EXPECT_STREQ(list[2], "");
    EXPECT_EQ(list[3], nullptr);
    VTOstrelFreeCStringList(list);
    VTOstrelFreeCStringList(nullptr);

    QList<QUrl> access;
    // Neither a number nor an empty string is a usable path, and no access may be recorded for
    // them.
    EXPECT_FALSE(VTOstrelAccessibleOptionFilePath(42, &access).has_value());
    EXPECT_FALSE(VTOstrelAccessibleOptionFilePath(QStringLiteral(""), &access).has_value());
    // A lone string is not taken as a list of one, even when it is an absolute path.
    EXPECT_TRUE(
        VTOstrelAccessibleOptionFilePaths(QStringLiteral("/etc/hostname"), &access).isEmpty());
    EXPECT_TRUE(access.isEmpty());
}
