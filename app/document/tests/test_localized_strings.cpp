/*
 * Checks the localized string lookups end to end: translation tables on disk, the order of
 * language folders, and the built-in English fallbacks. The fixture writes small JSON tables into
 * a scratch folder and points the vtlocalized settings at it, after which the lookup functions are
 * called as a caller would call them. The folder and the language list are set through free
 * functions and outlast a single test, so a test that needs English texts must first set the
 * folder to a null string. The remaining tests pin the fallback key sets, sample texts and lookups
 * from several threads.
 */
#include "app/document/VTLocalizedStrings.h"

#include <gtest/gtest.h>

#include <QSet>
#include <functional>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using Lookup = std::function<QString(const QString&)>;

// Gives a test its own strings folder and language list. A test may replace either one midway,
// because SetUp sets both again before the next fixture test.
class LocalizedStrings : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder must be set before a lookup runs, since this is where writeTable puts its
        // files.
        root = testsupport::scratchDir("strings");
        vtlocalized::setStringsFolder(root);
        // The tests write mostly to "de" while the language is "de-CH", so these lookups also
        // depend on the step from a regional language to its base language.
        vtlocalized::setLanguages({"de-CH"});
    }
    // Builds the path folder/language/table.json, for example root/de/Tips.json. The JSON is taken
    // as raw bytes, so a test can also write text that does not parse.
    void writeTable(const QString& lang, const QString& table, const QByteArray& json) {
        testsupport::writeFile(root + "/" + lang + "/" + table + ".json", json);
    }
    QString root;
};

// Covers the order of answers: the translation from the table, then the English fallback, then the
// key itself. An unknown key therefore comes back as visible text instead of an empty string.
TEST_F(LocalizedStrings, TableFirstThenFallbackThenKey) {
    // The four entries separate cases that are easy to confuse. A value equal to its key counts as
    // untranslated, so "tip.zoomedOut" gives "Zoomed out", while an empty value is a real
    // translation and is returned as it is. "tip.onlyHere" is expected to come from the table
    // alone.
    writeTable("de", "Tips",
               R"({"tip.focused": "Fokussiert", "tip.zoomedOut": "tip.zoomedOut",
                   "tip.onlyHere": "Nur hier", "tip.empty": ""})");
    // Three lookup functions share this one table: the deck, reading mode and teleprompter keys
    // sit side by side in it, and the prefix tells them apart.
    writeTable("de", "MarkdownDocument",
               R"({"deck.js.next": "Weiter", "rm.common.cancel": "Abbrechen",
                   "tp.js.play": "Abspielen"})");
    writeTable("de", "PreviewContextMenu", R"({"menu.refresh": "Aktualisieren"})");
    struct Case {
        // Holding the function in the row lets one loop run lookups of all four families. The key
        // is a C string that converts to QString at the call.
        Lookup fn;
        const char* key;
        QString expected;
    } cases[] = {
        {VTLocalizedTipString, "tip.focused", "Fokussiert"},    // translation beats fallback
        {VTLocalizedTipString, "tip.zoomedOut", "Zoomed out"},  // translation equal to key
        {VTLocalizedTipString, "tip.onlyHere", "Nur hier"},
        {VTLocalizedTipString, "tip.empty", ""},               // an empty translation stands
        {VTLocalizedTipString, "tip.compiling", "Compiling"},  // not in the table
        {VTLocalizedTipString, "tip.nowhere", "tip.nowhere"},
        {VTLocalizedTipString, "menu.refresh", "menu.refresh"},  // other table, other family
        {VTLocalizedDocumentString, "deck.js.next", "Weiter"},
        {VTLocalizedDocumentString, "deck.js.end", "End"},
        {VTLocalizedDocumentString, "rm.common.save", "rm.common.save"},  // not a deck key
        {reading_mode_localized_string, "rm.common.cancel", "Abbrechen"},
        {reading_mode_localized_string, "rm.common.save", "Save"},
        {teleprompter_localized_string, "tp.js.play", "Abspielen"},
        {teleprompter_localized_string, "tp.js.pause", "Pause"},
        {teleprompter_localized_string, "", ""},
        {VTPreviewContextMenuLocalizedString, "menu.refresh", "Aktualisieren"},
        {VTPreviewContextMenuLocalizedString, "menu.copyURL", "Copy URL"},
        {VTPreviewContextMenuLocalizedString, "menu.nowhere", "menu.nowhere"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.fn(c.key), c.expected) << c.key;
}

// Follows one key through three language settings, using values that name the folder they came
// from, so the result shows directly which table answered.
TEST_F(LocalizedStrings, LanguageFolderChoice) {
    writeTable("de", "Tips", R"({"tip.focused": "de"})");
    EXPECT_EQ(VTLocalizedTipString("tip.focused"), "de");  // "de-CH" falls back to "de"

    // The folder name uses an underscore while the language is written with a hyphen; "de-CH" must
    // find "de_CH". Both folders now hold the key, and the more specific one wins over "de".
    writeTable("de_CH", "Tips", R"({"tip.focused": "de_CH"})");
    vtlocalized::setLanguages({"fr", "de-CH"});  // no "fr" tables: the next language serves
    EXPECT_EQ(VTLocalizedTipString("tip.focused"), "de_CH");

    // No listed language has a folder now. The lookup goes to the English fallback and does not
    // pick up the German tables that are still on disk.
    vtlocalized::setLanguages({"ja"});
    EXPECT_EQ(VTLocalizedTipString("tip.focused"), "Focused");
}

// A table that cannot be used must act like an absent one: the lookup still answers with the
// fallback, or with the key if there is no fallback.
TEST_F(LocalizedStrings, MissingOrDamagedTablesGiveFallbacks) {
    // The text stops after the colon, so it is not valid JSON. The next table is valid JSON, but
    // an array has no keys to look up.
    writeTable("de", "Tips", "{\"tip.focused\": ");    // damaged
    writeTable("de", "PreviewContextMenu", "[1, 2]");  // not an object
    EXPECT_EQ(VTLocalizedTipString("tip.focused"), "Focused");
    EXPECT_EQ(VTPreviewContextMenuLocalizedString("menu.refresh"), "Refresh");
    // This folder was never created, which tests a wrong path as opposed to a bad file. The null
    // folder after it tests the state with no path at all.
    vtlocalized::setStringsFolder(root + "/missing");
    EXPECT_EQ(VTLocalizedDocumentString("deck.js.exit"), "Exit");
    vtlocalized::setStringsFolder(QString());
    EXPECT_EQ(reading_mode_localized_string("rm.nowhere"), "rm.nowhere");
}

// Turns the keys into a set because QHash has no fixed iteration order; comparing sets makes the
// order irrelevant.
QSet<QString> keysOf(const QHash<QString, QString>& d) {
    return QSet<QString>(d.keyBegin(), d.keyEnd());
}

// Guards against a fallback that is dropped, added or renamed by accident. Reading mode and
// teleprompter keys are compared name by name, the other three families by count and prefix.
TEST(LocalizedFallbacks, KeySetsAreComplete) {
    // These numbers have to change together with the fallback tables when a key is added or
    // removed.
    EXPECT_EQ(vtlocalized::tipFallbacks().size(), 28);
    EXPECT_EQ(vtlocalized::deckFallbacks().size(), 18);
    EXPECT_EQ(vtlocalized::previewContextMenuFallbacks().size(), 31);
    const QSet<QString> rm = {"rm.comment.addTitle",
                              "rm.comment.body",
                              "rm.comment.editTitle",
                              "rm.common.cancel",
                              "rm.common.save",
                              "rm.error.failedExportTextBundle",
                              "rm.export.baseSuffix",
                              "rm.export.formatCSVReadwise",
                              "rm.export.formatLabel",
                              "rm.export.formatPlainText",
                              "rm.export.panelTitle",
                              "rm.export.unableTitle",
                              "rm.export.unknownError",
                              "rm.import.invalidFile",
                              "rm.import.panelTitle",
                              "rm.import.unableTitle",
                              "rm.inject.bodyPlural",
                              "rm.inject.bodySingular",
                              "rm.inject.confirm",
                              "rm.inject.title",
                              "rm.js.addComment",
                              "rm.js.autoHighlight",
                              "rm.js.exportHighlights",
                              "rm.js.focusMode",
                              "rm.js.highlight",
                              "rm.js.readingTools",
                              "rm.js.removeHighlight",
                              "rm.menu.addComment",
                              "rm.menu.deleteComment",
                              "rm.menu.deleteHighlight",
                              "rm.menu.editComment",
                              "rm.menu.share",
                              "rm.print.includeTitle",
                              "rm.print.includeTooltip",
                              "rm.resume.body",
                              "rm.resume.confirm",
                              "rm.resume.startHere",
                              "rm.resume.title",
                              "rm.signature.body",
                              "rm.signature.placeholder",
                              "rm.signature.title",
                              "rm.status.couldntSaveTextBundle",
                              "rm.status.failed",
                              "rm.status.injected",
                              "rm.status.savedTextBundle",
                              "rm.status.unavailable"};
    // Checks the list above, not the program: a key typed twice would collapse in the set and
    // leave 45, which would otherwise look like a difference in the fallbacks.
    EXPECT_EQ(rm.size(), 46);
    // Set equality fails in both directions, for a key lacking in the fallbacks and for one that
    // is not listed here.
    EXPECT_EQ(keysOf(vtlocalized::readingModeFallbacks()), rm);
    const QSet<QString> tp = {"tp.follow",
                              "tp.follow.stop",
                              "tp.js.elapsed",
                              "tp.js.exit",
                              "tp.js.faster",
                              "tp.js.pause",
                              "tp.js.play",
                              "tp.js.record",
                              "tp.js.recordingPaused",
                              "tp.js.rewind",
                              "tp.js.slower",
                              "tp.js.stopRecording",
                              "tp.name",
                              "tp.rec.allowMic",
                              "tp.rec.ask",
                              "tp.rec.autoscroll",
                              "tp.rec.cancel",
                              "tp.rec.choose",
                              "tp.rec.chooseEllipsis",
                              "tp.rec.chosenFolder",
                              "tp.rec.couldntStart",
                              "tp.rec.countdown",
                              "tp.rec.empty",
                              "tp.rec.explain",
                              "tp.rec.folderMessage",
                              "tp.rec.kept",
                              "tp.rec.mic",
                              "tp.rec.none",
                              "tp.rec.nothingElse",
                              "tp.rec.save",
                              "tp.rec.saveFailed",
                              "tp.rec.saveMessage",
                              "tp.rec.saveTitle",
                              "tp.rec.saved",
                              "tp.rec.sec10",
                              "tp.rec.sec3",
                              "tp.rec.sec5",
                              "tp.rec.start",
                              "tp.rec.startWith",
                              "tp.rec.stopAtEnd",
                              "tp.rec.systemDefault",
                              "tp.rec.title",
                              "tp.rec.writeFailed",
                              "tp.voice.allowMic",
                              "tp.voice.allowSpeech",
                              "tp.voice.needVertical",
                              "tp.voice.noMic",
                              "tp.voice.stopped",
                              "tp.voice.unavailable"};
    // Same guard against a repeated entry as for the reading mode list.
    EXPECT_EQ(tp.size(), 49);
    EXPECT_EQ(keysOf(vtlocalized::teleprompterFallbacks()), tp);
    // Every key of a family carries the family's prefix.
    for (const QString& k : keysOf(vtlocalized::tipFallbacks())) EXPECT_TRUE(k.startsWith("tip."));
    // keysOf returns a temporary set, which the range-based for keeps alive until the loop ends.
    for (const QString& k : keysOf(vtlocalized::deckFallbacks()))
        EXPECT_TRUE(k.startsWith("deck.js."));
    for (const QString& k : keysOf(vtlocalized::previewContextMenuFallbacks()))
        EXPECT_TRUE(k.startsWith("menu."));
}

// Pins exact wording, including punctuation and special characters. Placeholders such as %@, %ld
// and %1$@ must come back unreplaced, because filling them in is left to the caller.
TEST(LocalizedFallbacks, EnglishTexts) {
    // This test has no fixture, so a folder set by an earlier test would still be in force and its
    // German tables could answer instead of the fallbacks.
    vtlocalized::setStringsFolder(QString());
    struct Case {
        Lookup fn;
        const char* key;
        // UTF-16 literals keep characters such as the ellipsis and curly quotes independent of the
        // encoding used for narrow strings.
        const char16_t* text;
    } cases[] = {
        {VTLocalizedTipString, "tip.recentEditMarker",
         u"Recent edit marker %1$@ of %2$@. Navigate with E/\u21e7E."},
        {VTLocalizedTipString, "tip.enableMiniMapInSettings",
         u"Enable Mini Map in Settings > Preview pane"},
        {VTLocalizedTipString, "tip.duver.headingOverflow",
         u"A Duver heading was deeper than level 6 and was clamped."},
        {VTLocalizedTipString, "tip.includeMarkersPending",
         u"Include markers found but boundaries are not rendered yet; refresh preview"},
        {VTLocalizedTipString, "tip.bookmarkNumber", u"Bookmark %@"},
        {VTLocalizedDocumentString, "deck.js.documentDefault", u"Document default (%@)"},
        {VTLocalizedDocumentString, "deck.js.slideMany", u"%ld slides"},
        {VTLocalizedDocumentString, "deck.js.slideOne", u"%ld slide"},
        {VTPreviewContextMenuLocalizedString, "menu.showIncludeBoundaries",
         u"Show Boundaries of Included Files"},
        {VTPreviewContextMenuLocalizedString, "menu.openInBrowser", u"Open In Browser"},
        {VTPreviewContextMenuLocalizedString, "menu.openInApp", u"Open in %@"},
        {reading_mode_localized_string, "rm.inject.bodyPlural",
         u"This modifies \u201c%@\u201d on disk, wrapping matching source text for %lu "
         u"highlights in CriticMarkup. Missing or ambiguous matches are skipped. This cannot be "
         u"undone."},
        {reading_mode_localized_string, "rm.inject.bodySingular",
         u"This modifies \u201c%@\u201d on disk, wrapping matching source text for %lu "
         u"highlight in CriticMarkup. Missing or ambiguous matches are skipped. This cannot be "
         u"undone."},
        {reading_mode_localized_string, "rm.menu.share", u"Share..."},
        {reading_mode_localized_string, "rm.menu.addComment", u"Add Comment\u2026"},
        {reading_mode_localized_string, "rm.status.injected", u"Injected %lu, skipped %lu"},
        {reading_mode_localized_string, "rm.status.couldntSaveTextBundle",
         u"Couldn't save highlights to TextBundle"},
        {teleprompter_localized_string, "tp.rec.chooseEllipsis", u"Choose\u2026"},
        {teleprompter_localized_string, "tp.rec.sec10", u"10 seconds"},
        {teleprompter_localized_string, "tp.voice.needVertical",
         u"Open a vertically scrolling preview and position the script where you want to start "
         u"reading."},
        {teleprompter_localized_string, "tp.rec.systemDefault", u"System Default"},
        {teleprompter_localized_string, "tp.rec.kept", u"Kept the recording."},
        {teleprompter_localized_string, "tp.rec.saved", u"Saved the recording."},
        {teleprompter_localized_string, "tp.rec.title", u"Record"},
        {teleprompter_localized_string, "tp.rec.ask", u"Ask when finished"},
        {teleprompter_localized_string, "tp.js.stopRecording", u"Stop Recording"},
    };
    // fromUtf16 without a length reads up to the terminating zero. The key is added to the message
    // because the loop gives the same source position for each row.
    for (const Case& c : cases) EXPECT_EQ(c.fn(c.key), QString::fromUtf16(c.text)) << c.key;
}

// Calls the same lookup from eight threads that may overlap, and expects the same text from each.
TEST(LocalizedFallbacks, SameAnswerFromManyThreads) {
    vtlocalized::setStringsFolder(QString());
    std::vector<std::thread> threads;
    // Sized in advance so that the vector never reallocates while threads write. Thread i writes
    // only element i, so the results need no lock; i is captured by value because the loop goes on
    // changing it.
    std::vector<QString> answers(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { answers[i] = teleprompter_localized_string("tp.name"); });
    // The answers may be read only after the joins, which make the writes of the threads visible
    // here.
    for (auto& t : threads) t.join();
    for (const QString& a : answers) EXPECT_EQ(a, "Teleprompter");
}

}  // namespace
