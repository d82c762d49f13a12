// The language-model providers: this computer's (no model) and the scripted one of the tests.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/services/LanguageModel.h"
#include "tests/support/TimeBounds.h"

namespace {

using namespace platform;

// Answers arrive through the event loop, so waiting has to run it; a plain sleep would never see
// them. The condition is read once more at the end, so an answer that comes right at the deadline
// still counts.
bool waitFor(const std::function<bool()>& condition, qint64 ms = testsupport::kEndsWithinMillis) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

TEST(LanguageModel, ThisComputerHasNoModel) {
    LanguageModelProvider& model = languageModel();
    EXPECT_EQ(model.availability(), LanguageModelAvailability::notEligible);
    EXPECT_EQ(model.effectiveContextSize(), 4096);
    std::vector<LanguageModelResult> results;
    int snapshots = 0;
    auto streamed = model.streamResponse("i", "p", [&](const QString&) { ++snapshots; },
                                         [&](const LanguageModelResult& r) { results.push_back(r); });
    auto once = model.respond("i", "p", [&](const LanguageModelResult& r) { results.push_back(r); });
    EXPECT_TRUE(results.empty());  // never inside the call
    // One result from the streamed request and one from the single answer: without a model each
    // ends in exactly one error.
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    for (const auto& r : results) {
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind, LanguageModelError::Kind::other);
        EXPECT_EQ(r.error->message, "This computer has no on-device language model.");
    }
    EXPECT_EQ(snapshots, 0);
}

TEST(LanguageModel, ScriptsPlayInOrderAndCancelStopsThem) {
    auto scripted = std::make_shared<ScriptedLanguageModel>();
    // The test keeps its own pointer to the script, to queue answers and read the recorded
    // requests while the code under test goes through languageModel().
    setLanguageModel(scripted);
    scripted->setContextSize(8192);
    EXPECT_EQ(languageModel().effectiveContextSize(), 8192);
    // No size of its own brings back the 4096 that this computer's provider reports too.
    scripted->setContextSize(std::nullopt);
    EXPECT_EQ(languageModel().effectiveContextSize(), 4096);

    // Queued answers are used up in order, one per request: the streamed request gets the two
    // snapshots, the next one gets the error.
    scripted->enqueue({{"a", "ab"}, "", std::nullopt, 5, false});
    scripted->enqueue({{}, "", LanguageModelError{LanguageModelError::Kind::contextExceeded, ""}, 0, false});
    QStringList events;
    auto record = [&](const LanguageModelResult& r) {
        events << (r.error ? QStringLiteral("error") : "done:" + r.text);
    };
    auto first = languageModel().streamResponse("i", "p1", [&](const QString& s) { events << s; }, record);
    // The first request must finish before the second is sent, or their events could mix and the
    // order checked below would not be fixed.
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }));
    auto second = languageModel().respond("i", "p2", record);
    ASSERT_TRUE(waitFor([&] { return events.size() == 4; }));
    EXPECT_EQ(events, (QStringList{"a", "ab", "done:ab", "error"}));

    // The fallback answer, cancelled before its first step.
    auto third = languageModel().streamResponse("i", "p3", [&](const QString& s) { events << s; }, record);
    third->cancel();
    // Gives a cancelled request several chances to deliver something; the count staying at 4 shows
    // that it does not.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(events.size(), 4);
    // A cancelled request is still recorded, with its prompt and its cancelled mark.
    ASSERT_EQ(scripted->requests().size(), 3u);
    EXPECT_TRUE(scripted->requests()[0]->streamed);
    EXPECT_FALSE(scripted->requests()[1]->streamed);
    EXPECT_TRUE(scripted->requests()[2]->cancelled);
    EXPECT_EQ(scripted->requests()[2]->prompt, "p3");
    // The model is shared by the process, so the script is taken out again; null restores this
    // computer's provider.
    setLanguageModel(nullptr);
    EXPECT_EQ(languageModel().availability(), LanguageModelAvailability::notEligible);
}

}  // namespace
