// The statistics store's phases and reports, per-type entries, the background job and its
// cancellation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <thread>

#include "app/analysis/VTStatsStore.h"
#include "app/analysis/VTTextAnalyzer.h"
#include "app/analysis/VTTextAnalyzerOperation.h"
#include "platform/core/OperationQueue.h"
#include "app/analysis/tests/AnalysisTestEvents.h"

namespace {

// Writes each report down as a string, with the figures the store holds when the report is
// delivered. "count:1:2" means that the store has stats and two words; "analysis:1" means that it
// has readability.
class Recorder : public QObject, public VTStatsStoreDelegate {
  public:
    QStringList events;
    // Holds a reference to each store that reported, so such a store lives at least as long as the
    // recorder.
    QList<std::shared_ptr<VTStatsStore>> stores;
    void wordCountDidFinish(const std::shared_ptr<VTStatsStore>& s) override {
        events << QStringLiteral("count:%1:%2").arg(s->threadSafeHasStats()).arg(s->stats().value("words").toInt());
        stores << s;
    }
    void analysisDidFinish(const std::shared_ptr<VTStatsStore>& s) override {
        events << QStringLiteral("analysis:%1").arg(s->threadSafeHasReadability());
        stores << s;
    }
};

// Runs the event loop until pred holds or the bound passes.
using analysistest::waitFor;

using analysistest::drain;

TEST(StatsStore, ReportsBothPhasesInOrderOnTheMainThread) {
    Recorder r;
    auto store = VTStatsStore::create(&r, &r);
    store->updateWithString(QStringLiteral("Hello world"));
    EXPECT_TRUE(r.events.isEmpty());  // posted, not called
    drain();
    // The counts come first and the analysis second, both from one call.
    EXPECT_EQ(r.events, (QStringList{"count:1:2", "analysis:1"}));
    // The letters are 5 + 5; the space isn't counted.
    EXPECT_EQ(store->stats().value("letters").toInt(), 10);
    EXPECT_EQ(store->readability().size(), 11);
    // The same text again recounts and reports again.
    store->updateWithString(QStringLiteral("Hello world"));
    drain();
    EXPECT_EQ(r.events.size(), 4);
}

TEST(StatsStore, AllMarkupTextReportsNoCountsThenAnalysis) {
    Recorder r;
    auto store = VTStatsStore::create(&r, &r);
    store->updateWithString(QStringLiteral("<!-- nothing but a comment -->"));
    drain();
    ASSERT_EQ(r.events.size(), 2);
    // The text isn't empty, but nothing is left once the comment is stripped. The report still
    // comes, with the flag at 0.
    EXPECT_EQ(r.events[0], "count:0:0");
    EXPECT_TRUE(r.events[1].startsWith("analysis:"));
    // With no words or sentences a plain division would give infinity or NaN, so each score must
    // be guarded against a zero divisor.
    for (const QVariant& v : store->readability()) EXPECT_TRUE(std::isfinite(v.toFloat()));
}

TEST(StatsStore, ReadabilitySwitchedOff) {
    Recorder r;
    auto store = VTStatsStore::create(&r, &r);
    store->setThreadSafeShouldAnalyzeReadability(false);
    store->updateWithString(QStringLiteral("Some words here."));
    drain();
    // The second report comes even with the analysis off, carrying 0, so a delegate can still
    // count on two reports for each text.
    EXPECT_EQ(r.events, (QStringList{"count:1:3", "analysis:0"}));
    EXPECT_FALSE(store->threadSafeHasReadability());
}

TEST(StatsStore, CreationFromTextAndStripping) {
    EXPECT_EQ(VTStatsStore::createWithString(QString()), nullptr);
    EXPECT_EQ(VTStatsStore::createWithString(QStringLiteral("")), nullptr);
    // Text made of markup alone isn't empty, so a store is created, and only counting shows that
    // it has no words.
    auto blank = VTStatsStore::createWithString(QStringLiteral("<!-- x -->"));
    ASSERT_NE(blank, nullptr);
    blank->countWords();
    EXPECT_FALSE(blank->threadSafeHasStats());
    // Covers front matter, a comment that runs over a line break, and emphasis marks, while the
    // heading keeps its text.
    const QString stripped = VTStatsStore::stripString(
        QStringLiteral("---\ntitle: A\n---\n# Head\n\nSome *text* <!-- hidden\nacross -->here."));
    EXPECT_FALSE(stripped.contains("hidden"));
    EXPECT_FALSE(stripped.contains("title"));
    EXPECT_FALSE(stripped.contains("*"));
    EXPECT_TRUE(stripped.contains("Head"));
}

TEST(StatsStore, PerTypeEntries) {
    Recorder r;
    auto store = VTStatsStore::create(&r, &r);
    store->updateWithStringForType(QStringLiteral("one two"), "original");
    EXPECT_TRUE(store->hasStatsForType("original"));
    // Read without running the event loop: an entry is counted before the call returns and at once
    // becomes what stats() shows.
    EXPECT_EQ(store->stats().value("words").toInt(), 2);
    // An entry once made keeps its own first text.
    store->updateWithStringForType(QStringLiteral("one two three four"), "original");
    EXPECT_EQ(store->stats().value("words").toInt(), 2);
    store->updateWithStringForType(QStringLiteral("a b c"), "edited");
    EXPECT_EQ(store->stats().value("words").toInt(), 3);
    store->updateStatsDisplayForType("original");
    EXPECT_EQ(store->stats().value("words").toInt(), 2);
    // A type without an entry leaves the figures shown before in place, here the two words of
    // "original".
    store->updateStatsDisplayForType("never");
    EXPECT_EQ(store->stats().value("words").toInt(), 2);
    // A null text makes no entry, so the type stays unknown.
    store->updateWithStringForType(QString(), "other");
    EXPECT_FALSE(store->hasStatsForType("other"));
    drain();
    EXPECT_TRUE(r.events.isEmpty());  // entries never report
}

// Builds a long text with 5000 distinct numbered words and a sentence end after every 15 of them.
// The "end." words come on top of the number asked for: 30 gives 32.
QString bigText(int words) {
    QString s;
    s.reserve(words * 12);
    for (int i = 0; i < words; ++i) {
        s += QStringLiteral("understanding%1 ").arg(i % 5000);
        if (i % 15 == 14) s += QStringLiteral("end.\n");
    }
    return s;
}

TEST(StatisticsOperation, RunsOnTheQueueAndReports) {
    Recorder r;
    auto store = VTStatsStore::create(&r, &r);
    platform::OperationQueue queue(QStringLiteral("Statistics and Readability"));
    auto job = std::make_shared<VTTextAnalyzerOperation>(kUpdateWithStringOperationTypeKey, store,
                                                         QStringLiteral("Three small words."),
                                                         QVariantMap(), QString(), &r);
    job->setQueuePriority(platform::QueuePriority::Low);
    queue.addOperation(job);
    // The reports are posted to this thread, so the wait must run the event loop. Blocking on the
    // queue alone would not deliver them.
    ASSERT_TRUE(waitFor([&] { return r.events.size() == 2; }));
    EXPECT_EQ(r.events, (QStringList{"count:1:3", "analysis:1"}));
    // The job is marked finished on its worker just after its last report.
    EXPECT_TRUE(waitFor([&] { return job->isFinished(); }));
    // The job lets go of its delegate once it has finished, so a finished job no longer points to
    // the recorder.
    EXPECT_EQ(job->delegate(), nullptr);
    EXPECT_TRUE(job->description().contains("opType: kUpdateWithStringOperationTypeKey"));

    // Another kind, or no text: nothing.
    auto other = std::make_shared<VTTextAnalyzerOperation>("other", store, "text", QVariantMap(),
                                                           QString(), &r);
    queue.addOperation(other);
    auto empty = std::make_shared<VTTextAnalyzerOperation>(kUpdateWithStringOperationTypeKey, store,
                                                           QString(), QVariantMap(), QString(), &r);
    queue.addOperation(empty);
    // Once both jobs are done, drain delivers whatever they may have posted. Only then does an
    // unchanged count of 2 show that they reported nothing.
    queue.waitUntilAllOperationsAreFinished();
    drain();
    EXPECT_EQ(r.events.size(), 2);
}

TEST(StatisticsOperation, CancelStopsTheAnalysisAndReportsNoReadability) {
    Recorder r;
    auto store = VTStatsStore::create(&r, &r);
    platform::OperationQueue queue(QStringLiteral("Statistics and Readability"));
    // The text is this long so that the analysis is still running when the cancellation arrives.
    auto job = std::make_shared<VTTextAnalyzerOperation>(kUpdateWithStringOperationTypeKey, store,
                                                         bigText(400000), QVariantMap(), QString(), &r);
    queue.addOperation(job);
    // Waits for the analyzer to be busy, so the cancel hits a running analysis and not a job that
    // is still queued.
    ASSERT_TRUE(waitFor([&] { return store->analyzer()->updating(); }));
    queue.cancelAllOperations();  // sets the job's flag only: the analyzer watches it
    job->waitUntilFinished();
    drain();
    // The counts may or may not have been reported before the cancel, so only analysis reports are
    // ruled out.
    for (const QString& e : r.events) EXPECT_FALSE(e.startsWith("analysis")) << e.toStdString();
    EXPECT_TRUE(store->analyzer()->cancelled());

    // Cancelled before it starts: it never runs.
    queue.setSuspended(true);
    auto later = std::make_shared<VTTextAnalyzerOperation>(kUpdateWithStringOperationTypeKey, store,
                                                           "Some text", QVariantMap(), QString(), &r);
    // The queue is suspended, so no worker can take the job before it is cancelled. When the queue
    // resumes, the wait below still returns, so a cancelled job must count as finished.
    queue.addOperation(later);
    later->cancel();
    queue.setSuspended(false);
    queue.waitUntilAllOperationsAreFinished();
    drain();
    for (const QString& e : r.events) EXPECT_FALSE(e.startsWith("analysis")) << e.toStdString();
}

TEST(StatsStore, LatestTextWinsOverABusyAnalysis) {
    Recorder r;
    auto store = VTStatsStore::create(&r, &r);
    std::thread first([&] { store->updateWithString(bigText(400000)); });
    // The second text has to arrive while the first is being analysed, or the two updates would
    // simply run one after the other.
    ASSERT_TRUE(waitFor([&] { return store->analyzer()->updating(); }));
    std::thread second([&] { store->updateWithString(QStringLiteral("Just four words here.")); });
    // Both lambdas use store by reference, so both threads must be joined before the test leaves
    // this scope.
    second.join();
    first.join();
    drain();
    ASSERT_FALSE(r.events.isEmpty());
    EXPECT_EQ(r.events.last(), "analysis:1");
    EXPECT_EQ(store->stats().value("words").toInt(), 4);
    for (const QString& e : r.events)
        if (e.startsWith("count")) {
            // The recorder reads the word count on delivery, not when the report was posted. A
            // report delivered after both threads have ended therefore shows the 4 words of the
            // latest text.
            EXPECT_EQ(e, "count:1:4");
        }
}

}  // namespace
