// What a document shows of its statistics: reports, display texts, language labels, target
// rings, the page's statistics calls (directly and through the page bridge) and the schedule.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/analysis/VTDocumentStatistics.h"
#include "app/analysis/VTStatisticsBridge.h"
#include "app/analysis/VTStatisticsStrings.h"
#include "app/analysis/VTStatisticsViews.h"
#include "app/analysis/VTStatsStore.h"
#include "app/document/MarkdownDocument.h"
#include "app/analysis/VTRingProgressIndicator.h"
#include "app/preview/VTPageBridge.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/UserDefaults.h"
#include "app/analysis/tests/AnalysisTestEvents.h"

namespace {

// Feeds the statistics code without a real document: the base gets a null document, and the
// overrides answer from public fields. A test can change the text, language or metadata between
// calls, and the next call that asks sees the new value.
class TestStatistics : public VTDocumentStatistics {
  public:
    TestStatistics() : VTDocumentStatistics(nullptr) {}
    QString text;
    QString language;
    QHash<QString, QString> metadata;
    // Owned by the object, so a test can suspend it, read its operation count and wait for it
    // without touching another object's work.
    platform::OperationQueue queue{QStringLiteral("Statistics and Readability")};
    QString documentText() const override { return text; }
    QString primaryLanguage() const override { return language; }
    // A missing key gives no value at all, which differs from a key that holds an empty string.
    std::optional<QString> metadataValue(const QString& key) const override {
        if (!metadata.contains(key)) return std::nullopt;
        return metadata.value(key);
    }
    platform::OperationQueue* statisticsQueue() override { return &queue; }
    // Counts from the page; they show once the main store has counts of its own.
    bool counts(const QString& json) {
        mainStats()->setThreadSafeHasStats(true);
        return updateStatisticsWithJSObject(json);
    }
};

using analysistest::waitFor;

using analysistest::drain;

// A store that holds the given counts and readability.
std::shared_ptr<VTStatsStore> temporaryStore(const QVariantMap& stats, const QVariantMap& readability) {
    auto s = VTStatsStore::create();
    s->setStats(stats);
    s->setThreadSafeHasStats(true);
    s->setReadability(readability);
    // The flag follows the map, so an empty map makes a store with counts but no readability.
    s->setThreadSafeHasReadability(!readability.isEmpty());
    s->setThreadSafeTemporaryUpdate(true);
    return s;
}

// The gulpease argument goes in as given and is not worked out from the sentence, word and letter
// numbers beside it, which stay at 5, 100 and 450 whatever the argument is.
QVariantMap readability(float gulpease = 50, float complex = 0.1234f) {
    return {{"readingEase", 59.635f}, {"gradeLevel", 9.91f}, {"fogIndex", 12.0f},
            {"readingTime", 2.0f},    {"avgWords", 20.0f},   {"avgSyllables", 1.5f},
            {"complexWords", complex}, {"gulpease", gulpease}, {"gulpeaseSentences", 5},
            {"gulpeaseWords", 100},   {"gulpeaseLetters", 450}};
}

TEST(DocumentStatistics, CountReportFillsTheDisplays) {
    TestStatistics s;
    EXPECT_TRUE(s.counts(
        R"({"words":1234,"characters":5678,"letters":4000,"sentences":3,"paragraphs":2})"));
    EXPECT_EQ(s.wordCount(), "1,234");
    EXPECT_EQ(s.wordCountNumber(), 1234);
    EXPECT_EQ(s.readabilityCharacters(), "5,678");
    EXPECT_EQ(s.textStatistics(), "Paragraphs: 2     Sentences: 3    Characters: 5,678");
    // The setting lives in the defaults shared by the whole process, so it is switched back below.
    // The display is brought up to date by the explicit update call after each change.
    platform::UserDefaults::standardUserDefaults().setBool(true, "statusBarShowsCharacterCount");
    s.updateStatusBarCountDisplay();
    EXPECT_EQ(s.wordCount(), "5,678");
    platform::UserDefaults::standardUserDefaults().setBool(false, "statusBarShowsCharacterCount");
    s.updateStatusBarCountDisplay();

    // Only JSON objects of non-negative integer counts are taken.
    for (const char* bad : {"[]", "not json", R"({"words":-1})", R"({"words":1.5})",
                            R"({"words":"12"})", "{}", R"({"other":3})"}) {
        // An object without a known count is refused too, not read as zero. A refused report must
        // leave the earlier 1,234 on show.
        EXPECT_FALSE(s.updateStatisticsWithJSObject(bad)) << bad;
        EXPECT_EQ(s.wordCount(), "1,234") << bad;
    }
    // Zero is a valid count, unlike the empty object above: the report is taken, and the display
    // turns empty instead of showing "0".
    EXPECT_TRUE(s.counts(R"({"words":0})"));
    EXPECT_EQ(s.wordCount(), "");
}

TEST(DocumentStatistics, ReadabilityReportTextsAndLabels) {
    TestStatistics s;
    s.language = "en_US";
    // The finished store is handed over directly, so no queue or waiting is involved.
    s.analysisDidFinish(temporaryStore({{"words", 100}}, readability()));
    // The nearest float to 59.635 lies slightly below it, at about 59.634998, so two decimals give
    // 59.63 and not 59.64.
    EXPECT_EQ(s.readabilityReadingEase(), "59.63");
    EXPECT_EQ(s.readabilityGradeLevel(), "9.91");
    EXPECT_EQ(s.readabilityReadingTime(), "2.0m");
    // The store holds a fraction: 0.1234 is shown as 12.34%.
    EXPECT_EQ(s.readabilityComplexWords(), "12.34%");
    EXPECT_EQ(s.readabilityLanguageCode(), "EN");
    EXPECT_EQ(s.readabilityStats(), "Reading Ease: 59.63    Grade Level: 9.91    Fog Index: 12.00");
    // The store does hold a Gulpease value of 50, but it stays hidden because the language is
    // English.
    EXPECT_EQ(s.readabilityGulpease(), "");
    EXPECT_EQ(s.readabilityPrimaryIndexLabel(), "Reading Ease:");
    EXPECT_EQ(s.readabilitySecondaryIndexToolTip(),
              "A number that corresponds to the grade a person will need to have reached to understand it.");

    struct Band {
        float g;
        const char* level;
        const char* tip;
    };
    // 80 opens level 4, while 79.99 is still level 3, so the bound belongs to the upper band. The
    // other two rows each test one value inside their band.
    const Band bands[] = {{80.0f, "4", "stats.tooltip.gulpeaseBand.4"},
                          {79.99f, "3", "stats.tooltip.gulpeaseBand.3"},
                          {45.0f, "2", "stats.tooltip.gulpeaseBand.2"},
                          {10.0f, "1", "stats.tooltip.gulpeaseBand.1"}};
    s.language = "it_IT";
    for (const Band& b : bands) {
        s.analysisDidFinish(temporaryStore({{"words", 100}}, readability(b.g)));
        EXPECT_EQ(s.readabilityGulpeaseLevel(), b.level) << b.g;
        EXPECT_EQ(s.readabilitySecondaryIndexToolTip(), VTStatisticsLocalizedString(b.tip)) << b.g;
    }
    EXPECT_TRUE(s.shouldShowGulpease());
    EXPECT_EQ(s.readabilityPrimaryIndexLabel(), "Gulpease:");
    // The last band in the loop left its store in place, hence 10.
    EXPECT_EQ(s.readabilityPrimaryIndexValue(), "10.00");
    EXPECT_TRUE(s.readabilityStats().endsWith("    Gulpease: 10.00"));

    // The language part decides and the region is ignored, so "de_DE" gets the German text. An
    // unknown code such as "x" falls back to the English one.
    const std::pair<const char*, const char*> tips[] = {
        {"de_DE", "stats.tooltip.fleschGerman"}, {"fr", "stats.tooltip.fleschFrench"},
        {"es", "stats.tooltip.fleschSpanish"},   {"pt_BR", "stats.tooltip.fleschPortuguese"},
        {"x", "stats.tooltip.fleschEnglish"}};
    for (const auto& [lang, key] : tips) {
        // No new analysis runs here: the label and tooltip are worked out from the current
        // language when asked for.
        s.language = lang;
        EXPECT_EQ(s.readabilityPrimaryIndexToolTip(), VTStatisticsLocalizedString(key)) << lang;
        EXPECT_EQ(s.readabilityPrimaryIndexLabel(), "Reading Ease:") << lang;
    }
    // No words: not shown.
    s.language = "en";
    s.analysisDidFinish(temporaryStore({{"words", 0}}, readability(50, 0.5f)));
    // The new store's 0.5 would read 50.00%. With zero words it is passed over, and the text of
    // the earlier report stays.
    EXPECT_EQ(s.readabilityComplexWords(), "12.34%");
}

TEST(DocumentStatistics, TargetRings) {
    TestStatistics s;
    VTRingProgressIndicator detailed, mini;
    s.setTargetRings(&detailed, &mini);
    s.metadata.insert("target", "1000");
    // 600 of 1000 words gives 0.6, which the tooltip below shows as 60.0%.
    s.counts(R"({"words":600})");
    EXPECT_NEAR(detailed.progress(), 0.6, 1e-6);
    EXPECT_EQ(detailed.ringColor(), QColor::fromRgbF(0.325f, 0.583f, 0.743f, 0.35f));
    EXPECT_EQ(detailed.toolTip(), "60.0% of 1000 word target");
    EXPECT_EQ(detailed.ringThickness(), 8);
    EXPECT_EQ(mini.ringRadius(), 6);
    s.counts(R"({"words":1200})");
    EXPECT_NEAR(detailed.progress(), 1.2, 1e-6);
    // The true progress stays 1.2, but what is drawn stops at a full ring.
    EXPECT_EQ(detailed.displayedProgress(), 1.0);
    EXPECT_EQ(detailed.ringColor(), QColor::fromRgbF(0.411f, 0.695f, 0.519f, 0.35f));
    // Past the target only the detailed ring changes to the colour for a reached target. The mini
    // ring has the colour the detailed one had at 0.6.
    EXPECT_EQ(mini.ringColor(), QColor::fromRgbF(0.325f, 0.583f, 0.743f, 0.35f));
    // 100 of 1000 is 0.1, low enough for the third colour.
    s.counts(R"({"words":100})");
    EXPECT_EQ(detailed.ringColor(), QColor::fromRgbF(0.617f, 0.646f, 0.628f, 0.35f));
    detailed.showProgress(0.001);
    // Tiny progress is raised to 0.01 for drawing, so 0.001 still shows a sliver.
    EXPECT_EQ(detailed.displayedProgress(), 0.01);
    // A zero count leaves them; no target hides them.
    s.counts(R"({"words":0})");
    EXPECT_FALSE(detailed.isHidden());
    s.metadata.insert("target", "none");
    // The count must not be zero here, because a zero count leaves the rings as they are and would
    // not hide them. "none" is not a number, so it counts as no target.
    s.counts(R"({"words":10})");
    EXPECT_TRUE(detailed.isHidden());
    EXPECT_TRUE(mini.isHidden());
}

TEST(DocumentStatistics, LabelTransform) {
    WordCountTransform t;
    // No value yet gives dots, while a known zero gives an empty text; the two must stay distinct.
    EXPECT_EQ(t.transformedValue(QVariant()), "...");
    EXPECT_EQ(t.transformedValue(QVariant("1")), "1 word");
    EXPECT_EQ(t.transformedValue(QVariant(qint64(0))), "");
    EXPECT_EQ(t.transformedValue(QVariant("1,234")), "1,234 words");
    // The number is passed beside the text because the text is grouped with a full stop and cannot
    // be relied on to read as 1234. The text itself is kept as it came.
    EXPECT_EQ(t.transformedValue(QStringLiteral("1.234"), 1234), "1.234 words");
    platform::UserDefaults::standardUserDefaults().setBool(true, "statusBarShowsCharacterCount");
    EXPECT_EQ(t.transformedValue(QVariant(12)), "12 chars");
    EXPECT_EQ(t.transformedValue(QVariant(1)), "1 char");
    // Zero gives an empty string here as well, not "0".
    EXPECT_EQ(VTDocumentStatistics::commasForNumber(0), "");
    EXPECT_EQ(VTDocumentStatistics::commasForNumber(1234567), "1,234,567");
}

TEST(DocumentStatistics, SelectionStatisticsAreTemporary) {
    TestStatistics s;
    s.counts(R"({"words":50,"characters":300})");
    // In a selection the "Title:" part counts as a word, which makes three. As a whole document, a
    // lone line of this form is taken as metadata and counts as nothing.
    const auto json = s.getTemporaryStatisticsForString("Title: First part");
    ASSERT_TRUE(json.has_value());
    const QJsonObject o = QJsonDocument::fromJson(json->toUtf8()).object();
    EXPECT_EQ(o.value("words").toInt(), 3);
    EXPECT_EQ(o.size(), 3);
    EXPECT_EQ(s.wordCount(), "50");  // shown after the call returns
    // The new display is waiting in the event loop, so it appears only after pending events have
    // run.
    drain();
    EXPECT_EQ(s.wordCount(), "3");
    // The selection never reaches the main store, which is what lets the restore below bring back
    // 50.
    EXPECT_EQ(s.mainStats()->stats().value("words").toInt(), 50);
    s.restoreStatistics();
    drain();
    EXPECT_EQ(s.wordCount(), "50");
    // Nothing to count gives no value rather than a JSON object of zeros, both for an empty
    // selection and for one that holds only a comment.
    EXPECT_FALSE(s.getTemporaryStatisticsForString("").has_value());
    EXPECT_FALSE(s.getTemporaryStatisticsForString("<!-- -->").has_value());
    // Unlike the selection call above, this changes the display at once, so no events need to run
    // before the checks.
    s.temporaryWordCount(0);
    EXPECT_EQ(s.wordCount(), "");
    s.restoreWordCount();
    EXPECT_EQ(s.wordCount(), "50");
}

// The status bar, the drawer and a selection of the same text show the same counts, with
// emoji left out of the words and counted as one character each.
TEST(DocumentStatistics, EmojiAndAccentsAreCountedAsTheReaderSeesThem) {
    struct Case {
        const char* text;
        qint64 words, characters;
    };
    const Case cases[] = {
        {"We went \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D"
         "\xF0\x9F\x91\xA6 to \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA and loved it \xE2\x9D\xA4\xEF\xB8\x8F\xF0\x9F\x98\x80.",
         6, 31},
        {"Cafe\xCC\x81 au lait, s'il vous pla\xC3\xAEt.", 6, 29},
    };
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Saved because the setting is shared by the process; it is put back after the loop.
    const bool showedCharacters = defaults.boolForKey("statusBarShowsCharacterCount");
    for (const Case& c : cases) {
        TestStatistics s;
        s.text = QString::fromUtf8(c.text);
        s.renderDidFinish();
        // The number is -1 until a count has arrived, so zero or more means the count is in.
        ASSERT_TRUE(waitFor([&] { return s.wordCountNumber() >= 0; })) << c.text;
        EXPECT_EQ(s.wordCountNumber(), c.words) << c.text;
        // A plain number matches the display only because the counts are below 1,000 and get no
        // separator.
        EXPECT_EQ(s.readabilityCharacters(), QString::number(c.characters)) << c.text;
        defaults.setBool(true, "statusBarShowsCharacterCount");
        s.updateStatusBarCountDisplay();
        // The number follows what the status bar shows, so in this mode it is the character count
        // despite its name.
        EXPECT_EQ(s.wordCountNumber(), c.characters) << c.text;
        defaults.setBool(false, "statusBarShowsCharacterCount");
        // The same text selected in the page.
        const auto json = s.getTemporaryStatisticsForString(s.text);
        ASSERT_TRUE(json.has_value()) << c.text;
        const QJsonObject o = QJsonDocument::fromJson(json->toUtf8()).object();
        EXPECT_EQ(o.value("words").toInteger(), c.words) << c.text;
        EXPECT_EQ(o.value("characters").toInteger(), c.characters) << c.text;
    }
    defaults.setBool(showedCharacters, "statusBarShowsCharacterCount");
}

// The same text shows the same counts whatever its form: saved with Windows or classic Mac line
// ends (lines within a paragraph are not paragraphs or sentences, a line end is one character,
// front matter is no text) or with its accents as combining marks (a mark is no vowel group of
// its own, so "naïve" is no three-syllable word).
TEST(DocumentStatistics, TheSameTextCountsAlikeInAnyForm) {
    const QString lineFeeds = QString::fromUtf8(
        "---\ntitle: Notes\n---\n\n# A heading\n\nThe naïve cat sat.\nThe dog ran\nfast and far.\n\n"
        "- one déjà vu item\n- two items\n\nLast line, no line feed");
    struct Form {
        const char* name;
        QString text;
    };
    // Replacing works in place, so each variant is made from a copy and the line-feed text stays
    // intact for the next one.
    const Form forms[] = {
        {"line feeds", lineFeeds},
        {"CR LF", QString(lineFeeds).replace(u'\n', QStringLiteral("\r\n"))},
        {"CR", QString(lineFeeds).replace(u'\n', u'\r')},
        {"decomposed", lineFeeds.normalized(QString::NormalizationForm_D)},
    };
    QString expected;
    for (const Form& form : forms) {
        TestStatistics s;
        s.text = form.text;
        s.renderDidFinish();
        // Counts and readability are both joined into the compared text, so both must have arrived
        // first.
        ASSERT_TRUE(waitFor([&] { return s.wordCountNumber() > 0 && !s.readabilityReadingEase().isEmpty(); }));
        const QString shown = QStringList{s.wordCount(), s.textStatistics(), s.readabilityStats(),
                                          s.readabilityComplexWords()}.join(u'|');
        // The first form sets the expected text and the rest are compared with it. The joined text
        // holds separators, so it is never empty and this branch runs once.
        if (expected.isEmpty()) {
            expected = shown;
            // The character count fits five blocks of 9, 44, 16, 9 and 23 characters, 101 in all,
            // with one line end between neighbours. The 44 includes the two line ends inside the
            // paragraph.
            EXPECT_EQ(s.textStatistics().toStdString(), "Paragraphs: 4     Sentences: 5    Characters: 105");
        }
        EXPECT_EQ(shown.toStdString(), expected.toStdString()) << form.name;
    }
}

TEST(DocumentStatistics, CriticMarkupViewCounts) {
    TestStatistics s;
    const QString html = QStringLiteral(
        "<p>one two <ins class=\"crit\">added words</ins> <del class=\"crit\">gone</del> three</p>"
        "<span class=\"critic criticcomment\">a note</span>");
    // The original view keeps deleted text and drops insertions; the edited view does the reverse.
    // The two words of the comment span count in neither, or the results would be 6 and 7.
    s.updateWordCountForType(html, "original");
    EXPECT_EQ(s.mainStats()->stats().value("words").toInt(), 4);  // one two gone three
    s.updateWordCountForType(html, "edited");
    EXPECT_EQ(s.mainStats()->stats().value("words").toInt(), 5);  // one two added words three
    // Counts are kept for each type, so the new HTML is ignored; counting it would give 1.
    s.updateWordCountForType(QStringLiteral("<p>x</p>"), "original");  // already counted
    EXPECT_EQ(s.mainStats()->stats().value("words").toInt(), 4);
    // Switches back to the kept counts by type alone, with no HTML to count.
    s.updateStatisticsForType("edited");
    EXPECT_EQ(s.mainStats()->stats().value("words").toInt(), 5);
    // A null string stores nothing for its type, so the type still reports no counts.
    s.updateWordCountForType(QString(), "default");
    EXPECT_FALSE(s.mainStats()->hasStatsForType("default"));
}

TEST(DocumentStatistics, StaleStoresAreIgnored) {
    TestStatistics s;
    s.text = "Alpha beta gamma.";
    // Held so that the store outlives the render start below, which gives the document a new main
    // store.
    const auto old = s.mainStats();
    s.renderWillStart(true);
    old->setStats(QVariantMap{{"words", 99}});
    old->setThreadSafeHasStats(true);
    // Acts as a count that finishes late. Its store is no longer the main one, so the 99 is
    // dropped and the number stays -1, meaning not counted yet.
    s.wordCountDidFinish(old);
    EXPECT_EQ(s.wordCountNumber(), -1);
    s.renderDidFinish();
    ASSERT_TRUE(waitFor([&] { return s.wordCountNumber() == 3 && !s.readabilityReadingEase().isEmpty(); }));
}

// Emptying the document, or leaving only what is no text (front matter, a comment), clears
// the counts the status bar, the drawer and the sheet showed for the text before.
TEST(DocumentStatistics, ATextWithNothingToCountShowsNoCounts) {
    for (const char* next : {"", "---\ntitle: Notes\n---\n", "<!-- later -->", "Title: Notes\n"}) {
        TestStatistics s;
        s.text = "Alpha beta gamma.";
        s.renderWillStart(true);
        s.renderDidFinish();
        ASSERT_TRUE(waitFor([&] { return s.wordCountNumber() == 3 && !s.readabilityReadingEase().isEmpty(); }));
        s.setStatsShowing(true);
        VTDrawerView drawer;
        // The drawer is attached after the first count, so it has the old text's numbers to lose
        // when the text is replaced.
        s.setDrawerView(&drawer);
        s.text = QString::fromUtf8(next);
        s.renderWillStart(true);
        s.renderDidFinish();
        // Zero, not -1: the empty result must arrive as a real count, or the old numbers would
        // stay on show.
        EXPECT_TRUE(waitFor([&] { return s.wordCountNumber() == 0; })) << next;
        EXPECT_EQ(s.wordCount(), "") << next;
        EXPECT_EQ(s.readabilityWords(), "") << next;
        EXPECT_EQ(s.readabilityCharacters(), "") << next;
        EXPECT_EQ(s.readabilityReadingEase(), "") << next;
        drain();
        // 17 is the character count of "Alpha beta gamma.", 5 + 1 + 4 + 1 + 6, so finding it would
        // mean the drawer still shows the old text.
        EXPECT_FALSE(drawer.customText().contains("17")) << next << " " << drawer.customText().toStdString();
        EXPECT_EQ(drawer.customText(), s.textStatistics()) << next;
        // Counts show again once there is text.
        s.text = "One two.";
        s.renderWillStart(true);
        s.renderDidFinish();
        EXPECT_TRUE(waitFor([&] { return s.wordCountNumber() == 2; })) << next;
    }
}

TEST(DocumentStatistics, ScheduleRules) {
    TestStatistics s;
    // While suspended, the queue holds what is added, so the operation count tells how many counts
    // were asked for.
    s.queue.setSuspended(true);
    // A null string queues nothing.
    s.getStatisticsForString(QString());
    EXPECT_EQ(s.queue.operationCount(), 0);
    s.text = "Some words.";
    s.scheduleReadingSpeedRefresh();
    s.scheduleReadingSpeedRefresh();
    // The refresh waits on a delay, so nothing is queued yet.
    EXPECT_EQ(s.queue.operationCount(), 0);
    QElapsedTimer t;
    // Events must be processed for the delay to end. Half a second is well past the 0.2 s, so a
    // second refresh would show up too.
    t.start();
    while (t.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(s.queue.operationCount(), 1);  // two changes within 0.2 s: one refresh
    // Turned off after the refresh was queued but before it runs; the count must still respect it,
    // as the empty reading ease below shows.
    s.settingChanged("analyzeReadability", false);
    EXPECT_FALSE(s.mainStats()->threadSafeShouldAnalyzeReadability());
    EXPECT_EQ(s.queue.operationCount(), 1);
    s.queue.setSuspended(false);
    s.queue.waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(waitFor([&] { return s.wordCountNumber() == 2; }));
    EXPECT_TRUE(s.readabilityReadingEase().isEmpty());  // readability is off

    // A refresh after a cancel is not lost; the closed document takes nothing more.
    s.queue.setSuspended(true);
    s.settingChanged("readingSpeed", 300);
    s.documentWillClose();
    s.queue.setSuspended(false);
    // Four words, so a count let through after closing would change the number from 2 to 4.
    s.getStatisticsForString("More words here now.");
    s.queue.waitUntilAllOperationsAreFinished();
    // Runs pending events first, so a late result would have reached the display before the check.
    drain();
    EXPECT_EQ(s.wordCountNumber(), 2);
}

// The first show counts the text; the render that showed it does not count it again into the
// same store, but a changed text, a new render's store (whose start drops the count before it) or
// a cancelled count is counted anew.
TEST(DocumentStatistics, ARenderDoesNotCountAgainWhatIsBeingCounted) {
    TestStatistics s;
    s.queue.setSuspended(true);
    s.text = "One two three.";
    s.getStatisticsForString(s.text);
    // Same text and same store as the count already waiting, so nothing is added.
    s.renderDidFinish();
    EXPECT_EQ(s.queue.operationCount(), 1);
    s.text = "One two three four.";
    s.renderDidFinish();
    EXPECT_EQ(s.queue.operationCount(), 2);
    // The text is unchanged, but the new render has a new store that needs its own count. Dropped
    // operations stay in the suspended queue, so the number rises to 3.
    s.renderWillStart(true);
    s.renderDidFinish();
    EXPECT_EQ(s.queue.operationCount(), 3);
    s.queue.cancelAllOperations();
    // Text and store match the last request, but that count was cancelled. Without a new one no
    // number would arrive and the wait below would run out.
    s.renderDidFinish();
    s.queue.setSuspended(false);
    s.queue.waitUntilAllOperationsAreFinished();
    ASSERT_TRUE(waitFor([&] { return s.wordCountNumber() == 4 && !s.readabilityReadingEase().isEmpty(); }));
}

TEST(DocumentStatistics, ReadingSpeedRefreshRecountsAfterCancel) {
    TestStatistics s;
    s.text = "One two three four.";
    s.getStatisticsForString(s.text);
    // Follows at once while the first count may be waiting, running or done. In each case both the
    // counts and the reading time must still arrive.
    s.refreshStatisticsForReadingSpeedChange();
    ASSERT_TRUE(waitFor([&] { return s.wordCountNumber() == 4 && !s.readabilityReadingTime().isEmpty(); }));
}

TEST(StatisticsBridge, PageCallsDirectAndThroughTheBridge) {
    TestStatistics s;
    // The answer is a string that holds JSON, not a JSON object, so it has to be parsed once more.
    const QJsonValue answer = VTStatisticsBridge::call(&s, "setStatistics", QJsonArray{"Title: First part"});
    ASSERT_TRUE(answer.isString());
    EXPECT_EQ(QJsonDocument::fromJson(answer.toString().toUtf8()).object().value("words").toInt(), 3);
    // An argument that is not text gives null.
    EXPECT_TRUE(VTStatisticsBridge::call(&s, "setStatistics", QJsonArray{42}).isNull());
    s.mainStats()->setThreadSafeHasStats(true);
    VTStatisticsBridge::call(&s, "setWordCount", QJsonArray{7});
    EXPECT_EQ(s.wordCount(), "7");
    VTStatisticsBridge::call(&s, "updatecounterWith", QJsonArray{R"({"words":12})"});
    EXPECT_EQ(s.wordCount(), "12");
    // The counts may come as an object as well as a JSON string.
    VTStatisticsBridge::call(&s, "updatecounterWith", QJsonArray{QJsonObject{{"words", 13}}});
    EXPECT_EQ(s.wordCount(), "13");
    // A refused report leaves the display at 13.
    VTStatisticsBridge::call(&s, "updatecounterWith", QJsonArray{R"({"words":-4})"});
    EXPECT_EQ(s.wordCount(), "13");

    // The document's real page bridge routes the names to its statistics.
    MarkdownDocument doc;
    VTPageBridge bridge(&doc, nullptr);
    const QString json = bridge.call("setStatistics", R"(["Title: First part"])");
    // The bridge returns JSON text whose value is itself a string of JSON. A JSON document needs
    // an array or object at its root, so the answer is wrapped in brackets and taken out as
    // element 0, then parsed again.
    const QString inner = QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0).toString();
    EXPECT_EQ(QJsonDocument::fromJson(inner.toUtf8()).object().value("words").toInt(), 3);
    bridge.call("setWordCount", "[5]");
    // The call went in through the bridge, and the result is read from the statistics object
    // looked up for the same document, so both must reach one object.
    EXPECT_EQ(VTDocumentStatistics::forDocument(&doc)->wordCount(), "5");
}

}  // namespace
