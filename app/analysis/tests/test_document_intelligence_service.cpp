// The document-intelligence service against a scripted language model: status sequences,
// prompts, size rules, partial reports and silent cancellation.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include "app/analysis/VTDocumentIntelligenceAvailability.h"
#include "app/analysis/VTDocumentIntelligenceService.h"
#include "platform/services/LanguageModel.h"
#include "tests/support/TimeBounds.h"

namespace {

using platform::LanguageModelAvailability;
using platform::LanguageModelError;
using platform::ScriptedLanguageModel;
using Service = VTDocumentIntelligenceService;
using Kind = VTDocumentIntelligenceRequestKind;

// Writes the delegate calls down as prefixed strings in the order they arrive, so that one list
// comparison checks the texts, their order and the absence of extra calls. over turns true with a
// finish or a failure; a request that is cancelled leaves it as it was. Nothing resets the fields
// by itself, so a test that runs a further request has to clear events and over first.
class Recorder : public QObject, public VTDocumentIntelligenceServiceDelegate {
  public:
    QStringList events;
    bool over = false;
    void documentIntelligenceDidUpdateStatus(const QString& s) override { events << "status:" + s; }
    void documentIntelligenceDidUpdatePartialResponse(const QString& s) override { events << "partial:" + s; }
    void documentIntelligenceDidFinishWithResponse(const QString& s) override {
        events << "finish:" + s;
        over = true;
    }
    void documentIntelligenceDidFailWithMessage(const QString& s) override {
        events << "fail:" + s;
        over = true;
    }
};

// Turns the event loop until the condition holds and returns false when the time is up. The
// condition is tested first, so one that already holds returns true without delivering events. The
// caller's figure can lengthen the wait beyond kEndsWithinMillis but not shorten it.
bool waitUntil(const std::function<bool()>& condition, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Waits for what must happen: generous, whatever the caller's figure.
        if (timer.elapsed() > std::max<int64_t>(ms, testsupport::kEndsWithinMillis)) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs events that are already queued, without waiting for timers that are not yet due. Called
// after a request has ended, it lets a surplus late report land in the recorder, where it breaks
// the comparison of events.
void drain(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) QCoreApplication::processEvents();
}

const QString kSummaryPrompt = "Write a cohesive summary of the full document in four to eight sentences.";
const QString kOutlinePrompt =
    "Produce a hierarchical outline of the document using Markdown headings and bullet points.";
// Expected both when the model reports an exceeded context and when a document would need more
// than 32 sections, so the two causes read the same to the user.
const QString kTooLarge =
    "This document is too large for a single request. Try selecting a smaller passage or ask a narrower question.";

// Joins a service to a scripted model and a recorder. A test queues answers with model->enqueue,
// starts a request, then compares recorder.events with what the delegate should hear and
// model->requests() with what the model was sent. Scripts are used up in the order they were
// queued.
class DocumentIntelligenceServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model = std::make_shared<ScriptedLanguageModel>();
        // The model is installed for the whole process and not handed to the service. TearDown
        // therefore has to put this computer's own provider back, or later tests would talk to
        // this script.
        platform::setLanguageModel(model);
        service.setDelegate(&recorder);
    }
    void TearDown() override { platform::setLanguageModel(nullptr); }
    void run(Kind kind, const QString& document, std::optional<QString> selection = std::nullopt,
             std::optional<QString> question = std::nullopt) {
        service.runWithKind(int(kind), document, selection, question);
    }
    // recorder.over must be false on entry: left true by an earlier run, it would end the wait at
    // once and the events would be compared too early. A failed ASSERT_TRUE leaves just this
    // helper, so the calling test carries on with whatever was recorded.
    void runToEnd(Kind kind, const QString& document, std::optional<QString> selection = std::nullopt,
                  std::optional<QString> question = std::nullopt) {
        run(kind, document, selection, question);
        ASSERT_TRUE(waitUntil([&] { return recorder.over; }));
        drain();
    }
    QStringList statuses() const { return recorder.events.filter(QRegularExpression("^status:")); }
    std::shared_ptr<ScriptedLanguageModel> model;
    // Declared before the service and so destroyed after it, which keeps the delegate alive as
    // long as the service that was given its address.
    Recorder recorder;
    Service service;
};

// The budgets are the context less 900 for documents and less 1200 for questions, but at least
// 512: 4096 gives 3196 and 2896, and 1413 gives 513, the first value above the floor. A section
// holds three times half the document budget, 3 x 1598 = 4794, or three times a third of the
// question budget, 3 x 965 = 2895, since integer division drops the rest. Sections have a floor of
// 1024: for 1412, 3 x 256 = 768 is raised to it.
TEST(DocumentIntelligenceSizes, BudgetsAndSectionLimitsFollowTheContextSize) {
    struct Row {
        int context, documentBudget, questionBudget, sectionLimit, questionSectionLimit;
    };
    const Row rows[] = {
        {4096, 3196, 2896, 4794, 2895},
        {1412, 512, 512, 1024, 1024},
        {1413, 513, 512, 1024, 1024},
        {8192, 7292, 6992, 10938, 6990},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.context);
        EXPECT_EQ(Service::documentBudget(r.context), r.documentBudget);
        EXPECT_EQ(Service::questionBudget(r.context), r.questionBudget);
        // One paragraph just over the limit comes back as a full piece and one character.
        const QString over(r.sectionLimit + 1, u'x');
        EXPECT_EQ(Service::splitIntoSections(over, r.documentBudget / 2).first().size(), r.sectionLimit);
        const QString overQuestion(r.questionSectionLimit + 1, u'x');
        EXPECT_EQ(Service::splitIntoSections(overQuestion, r.questionBudget / 3).first().size(),
                  r.questionSectionLimit);
    }
    // 8438 characters are the last length that fits the document budget of a 4096 context, and
    // 8439 the first that does not. The test of whole documents further down builds a prompt of
    // exactly this length.
    EXPECT_EQ(Service::estimate(8438), 3196);
    EXPECT_EQ(Service::estimate(8439), 3197);
}

// Neighbouring paragraphs share a section while they fit, with the blank line between them
// counted: 2000 + 2 + 2000 = 4002 stays below 4794, but 3000 + 2 + 2000 = 5002 does not. A
// paragraph above the limit is cut into full pieces and a rest: 10000 = 4794 + 4794 + 412.
TEST(DocumentIntelligenceSizes, SectionsAreWholeParagraphsOrExactPieces) {
    const QString a(3000, u'a'), b(2000, u'b');
    struct Row {
        const char* name;
        QString text;
        QList<qsizetype> sizes;
    };
    const Row rows[] = {
        {"one long paragraph", QString(10000, u'p'), {4794, 4794, 412}},
        {"two that do not fit together", a + "\n\n" + b, {3000, 2000}},
        {"two that fit together", QString(2000, u'a') + "\n\n" + QString(2000, u'b'), {4002}},
        {"blank paragraphs are dropped", "  \n\n" + a + "\n\n\n\n" + b + "\n\n ", {3000, 2000}},
        {"only blanks: the whole text", " \n\n \n\n", {6}},
        // Combining marks ride on the character before them: this is one character.
        {"combining marks only", QString(5000, QChar(0x0301)), {5000}},
        // Grapheme clusters, not code units: 4794 flags of two code points each.
        {"characters, not code units", QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA").repeated(4795),
         {4794 * 4, 4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QStringList sections = Service::splitIntoSections(r.text, 1598);
        // The limit counts visible characters while size() counts UTF-16 units. A flag takes four
        // units, so a full piece of 4794 flags measures 19176 and the flag left over measures 4.
        // By the same rule 5000 combining marks stay in one piece, although 5000 is above 4794.
        QList<qsizetype> sizes;
        for (const QString& s : sections) sizes << s.size();
        EXPECT_EQ(sizes, r.sizes);
    }
    // Cut pieces are not trimmed.
    const QString spaced = QString(4794, u' ') + "x";
    // The first piece is nothing but blanks and is kept all the same: dropping blanks applies to
    // whole paragraphs, not to the pieces cut from one.
    EXPECT_EQ(Service::splitIntoSections(spaced, 1598), (QStringList{QString(4794, u' '), "x"}));
}

// Words are put in lower case, split at punctuation such as the hyphen, and kept from four
// characters on, so the, say and API fall out while 2024 stays. Repeats are kept on purpose here,
// because the scores below count a word as often as the question asks it.
TEST(DocumentIntelligenceSizes, KeywordsAreTheQuestionsLongerWords) {
    const std::pair<QString, QStringList> rows[] = {
        {"What does the report say about API rate limits?", {"what", "does", "report", "about", "rate", "limits"}},
        {"Is it ok? Why not?", {}},
        {"Rate, RATE and rate-limits", {"rate", "rate", "rate", "limits"}},
        {QString::fromUtf8("Naïve Straße 2024"), {QString::fromUtf8("naïve"), QString::fromUtf8("straße"), "2024"}},
        {QString::fromUtf8("cafe\xCC\x81s"), {QString::fromUtf8("cafe\xCC\x81s")}},
    };
    for (const auto& [question, expected] : rows) {
        SCOPED_TRACE(question.toStdString());
        EXPECT_EQ(Service::keywords(question), expected);
    }
}

// A keyword scores once for each time the question holds it, however often the section repeats it,
// and it may lie inside a longer word. REPORTING thus scores 3 through report, reporting and
// porting. The section with three rates scores 2 for rate, which the question asks twice, and 1
// for limits.
TEST(DocumentIntelligenceSizes, SectionScoresCountKeywordsFoundAnywhere) {
    const QString question = "Report reporting porting rate RATE limits sayings";
    const QStringList sections{
        "The REPORTING period",        // reporting, report, porting
        "unrelated",                   // nothing
        "rate rate rate and limits",   // rate twice (asked twice), limits
        "a porter's report",           // report
        "sayings said",                // sayings
        "",
    };
    EXPECT_EQ(Service::sectionScores(sections, question), (std::vector<int>{3, 0, 3, 1, 1, 0}));
    // A question of keywords only shorter than four characters scores nothing.
    EXPECT_EQ(Service::sectionScores(sections, "the say api"), (std::vector<int>(6, 0)));

    // Many keywords against many sections stay one pass per section: n keywords against 2n
    // sections cost in proportion to n, not to n squared.
    const auto keywords = [](int n) {
        QStringList out;
        // The fixed width and the closing x keep one keyword from being part of another: w0001x is
        // not found in w0010x, whereas a bare w1 would be found in w10.
        for (int i = 0; i < n; ++i) out << QString("w%1x").arg(i, 4, 10, QChar('0'));
        return out.join(' ');
    };
    const auto manySections = [](int n) {
        QStringList out;
        // The section words run through n + n/3 numbers while the keywords stop at n, so both hits
        // and misses occur. For 1500 there are 2000 section words: section 10 holds w0010x and
        // scores 1 despite its 100 repeats, and section 1700 holds w1700x, which lies past the
        // last keyword w1499x, and scores 0.
        for (int i = 0; i < 2 * n; ++i)
            out << QString("w%1x filler text ").arg(i % (n + n / 3), 4, 10, QChar('0')).repeated(100);
        return out;
    };
    const std::vector<int> scores = Service::sectionScores(manySections(1500), keywords(1500));
    EXPECT_EQ(scores[10], 1);
    EXPECT_EQ(scores[1700], 0);
    // The input is built inside the measured call, but that work grows in step with n as well, so
    // it does not disguise a scoring that tries keyword after keyword on a section.
    EXPECT_TRUE(testsupport::growsLinearly([&](int n) {
        const QStringList many = manySections(n);
        const QString asked = keywords(n);
        (void)Service::sectionScores(many, asked);
    }, 60));
}

// A numbered directive picks its value by position, and a plain %@ or %ld takes the next one in
// order. Values are strings even for %ld. %% becomes one percent sign, and what is no known
// directive, such as %q or a lone % at the end, stays as it stands.
TEST(DocumentIntelligenceTexts, FormatFillsOnceByPositionAndOrder) {
    EXPECT_EQ(VTDocumentIntelligenceFormat("%2$@ then %1$@", {"a", "b"}), "b then a");
    EXPECT_EQ(VTDocumentIntelligenceFormat("%@ section %ld of %ld…", {"Outlining", "2", "5"}),
              "Outlining section 2 of 5…");
    // Inserted text is never read again.
    EXPECT_EQ(VTDocumentIntelligenceFormat("[%@] %@", {"%@", "x"}), "[%@] x");
    EXPECT_EQ(VTDocumentIntelligenceFormat("100%% %q %", {}), "100% %q %");
    // Numbers as "%f" are the statistics' directive, not this one's.
    EXPECT_EQ(VTDocumentIntelligenceFormat("%.1f %2f %1$ld", {"7"}), "%.1f %2f 7");
}

// The first preferred language decides and its region is dropped. The second argument is the
// locale in whose language the name is written, so fr under de_DE gives the German word. A code
// without a known name comes back bare: qq-ZZ becomes qq.
TEST(DocumentIntelligenceTexts, LanguageNameAndErrorMessages) {
    EXPECT_EQ(Service::responseLanguageName({"de-DE", "en-GB"}, "en_US"), "German");
    EXPECT_EQ(Service::responseLanguageName({"en-GB"}, "en_US"), "English");
    EXPECT_EQ(Service::responseLanguageName({"fr"}, "de_DE"), QString::fromUtf8("Französisch"));
    EXPECT_EQ(Service::responseLanguageName({}, "en_US"), "English");
    EXPECT_EQ(Service::responseLanguageName({"qq-ZZ"}, "en_US"), "qq");

    using K = LanguageModelError::Kind;
    EXPECT_EQ(Service::messageForError({K::contextExceeded, "x"}), kTooLarge);
    EXPECT_EQ(Service::messageForError({K::refusal, "x"}),
              "The on-device language model could not complete this request.");
    // The model's own text is shown for this kind; the x passed with the two kinds above must not
    // reach the user.
    EXPECT_EQ(Service::messageForError({K::other, "Disk full."}), "Could not complete the request. Disk full.");
}

TEST(DocumentIntelligenceAvailabilityTest, FollowsTheModelsAvailability) {
    // This computer's provider: hidden, unusable, and saying why.
    EXPECT_FALSE(VTDocumentIntelligenceAvailability::isMenuVisible());
    EXPECT_FALSE(VTDocumentIntelligenceAvailability::isFeatureVisible());
    EXPECT_EQ(VTDocumentIntelligenceAvailability::unavailabilityMessage().value_or(""),
              "This computer has no on-device language model.");

    auto model = std::make_shared<ScriptedLanguageModel>();
    platform::setLanguageModel(model);
    struct Row {
        LanguageModelAvailability availability;
        bool menu, feature;
        QString message;
    };
    // The menu is hidden just for a computer that is not eligible. In the other unusable states it
    // stays visible, so that the message can explain them, while the feature itself is off.
    const Row rows[] = {
        {LanguageModelAvailability::available, true, true, ""},
        {LanguageModelAvailability::notEligible, false, false, "This computer has no on-device language model."},
        {LanguageModelAvailability::notEnabled, true, false,
         "Turn on the on-device language model to use Ask About Document."},
        {LanguageModelAvailability::notReady, true, false,
         "The on-device language model is still preparing on this computer. Try again shortly."},
        {LanguageModelAvailability::other, true, false, "The on-device language model is not available right now."},
    };
    for (const Row& r : rows) {
        model->setAvailability(r.availability);
        // Has to come after setAvailability and before the checks, so that they see the model's
        // new state.
        VTDocumentIntelligenceAvailability::refreshAvailability();
        EXPECT_EQ(VTDocumentIntelligenceAvailability::isMenuVisible(), r.menu);
        EXPECT_EQ(VTDocumentIntelligenceAvailability::isFeatureVisible(), r.feature);
        EXPECT_EQ(VTDocumentIntelligenceAvailability::unavailabilityMessage().value_or(""), r.message);
    }
    platform::setLanguageModel(nullptr);
}

// A missing or blank selection and a blank question fail before the first status, whereas a blank
// document is noticed after it. One service runs the four rows in turn, so a failed request must
// leave it ready for the next.
TEST_F(DocumentIntelligenceServiceTest, PreconditionsReportOnlyTheirFailure) {
    struct Row {
        Kind kind;
        QString document;
        std::optional<QString> selection, question;
        QStringList events;
    };
    const Row rows[] = {
        {Kind::summarizeSelection, "text", std::nullopt, std::nullopt,
         {"fail:Select text in the preview first, or use Summarize Document."}},
        {Kind::summarizeSelection, "text", QString(" \n\t "), std::nullopt,
         {"fail:Select text in the preview first, or use Summarize Document."}},
        {Kind::askQuestion, "text", std::nullopt, QString("  \n"), {"fail:Enter a question first."}},
        {Kind::summarizeDocument, " \n\n  \n", std::nullopt, std::nullopt,
         {"status:Summarizing document…", "fail:This document has no text to analyze."}},
    };
    for (const Row& r : rows) {
        recorder.events.clear();
        recorder.over = false;
        runToEnd(r.kind, r.document, r.selection, r.question);
        EXPECT_EQ(recorder.events, r.events);
    }
    EXPECT_TRUE(model->requests().empty());
    EXPECT_FALSE(service.isRunning());
}

// Both requests also break a precondition, one lacking a selection and the other a question, yet
// the model's state is what gets reported. The model is exchanged under a service that already
// exists, so the service has to look it up when a request runs and not when it is built.
TEST_F(DocumentIntelligenceServiceTest, AnUnavailableModelIsReportedBeforeAnyPrecondition) {
    platform::setLanguageModel(nullptr);  // this computer's: no model
    runToEnd(Kind::summarizeSelection, "text");
    EXPECT_EQ(recorder.events, QStringList{"fail:The on-device language model is not available on this computer."});

    model->setAvailability(LanguageModelAvailability::notEnabled);
    platform::setLanguageModel(model);
    recorder.events.clear();
    recorder.over = false;
    runToEnd(Kind::askQuestion, "text", std::nullopt, QString());
    EXPECT_EQ(recorder.events, QStringList{"fail:Turn on the on-device language model to use this feature."});
}

// A partial is the whole text so far and not an addition to it. Of the four queued, A and AB are
// the two that bring new text, and the finish repeats the last one.
TEST_F(DocumentIntelligenceServiceTest, PartialTextsAreReportedOnlyWhenTheyChange) {
    model->enqueue({{"", "A", "A", "AB"}, "", std::nullopt, 1, false});
    runToEnd(Kind::summarizeSelection, "doc", QString("  the excerpt \n"));
    EXPECT_EQ(recorder.events,
              (QStringList{"status:Summarizing selection…", "partial:A", "partial:AB", "finish:AB"}));
    ASSERT_EQ(model->requests().size(), 1u);
    const auto& request = *model->requests().front();
    EXPECT_TRUE(request.streamed);
    EXPECT_EQ(request.prompt, "Summarize the following excerpt in three to five sentences.\n\nthe excerpt");
    EXPECT_TRUE(request.instructions.startsWith("You help someone review a document open in Vantry"));
    // The expected language is computed by the service's own function, because it depends on the
    // settings of the computer running the test.
    EXPECT_TRUE(request.instructions.endsWith(QStringLiteral("Write all responses in %1.")
                                                  .arg(Service::responseLanguageName())));
    EXPECT_FALSE(service.isRunning());
}

TEST_F(DocumentIntelligenceServiceTest, ADocumentGoesWholeUpToTheBudgetAndInSectionsBeyond) {
    // The budget covers the prompt and the document joined, not the document alone: 8438 less the
    // 73 characters of the prompt and the 2 of the blank line leaves 8363.
    const qsizetype room = 8438 - kSummaryPrompt.size() - 2;
    runToEnd(Kind::summarizeDocument, QString(room, u'w'));
    EXPECT_EQ(statuses(), QStringList{"status:Summarizing document…"});
    ASSERT_EQ(model->requests().size(), 1u);
    EXPECT_TRUE(model->requests()[0]->streamed);
    EXPECT_EQ(model->requests()[0]->prompt, kSummaryPrompt + "\n\n" + QString(room, u'w'));

    recorder.events.clear();
    recorder.over = false;
    runToEnd(Kind::summarizeDocument, QString(room + 1, u'w'));
    // One paragraph of 8364 characters: pieces of 4794 and 3570.
    EXPECT_EQ(statuses(), (QStringList{"status:Summarizing document…", "status:Summarizing section 1 of 2…",
                                       "status:Summarizing section 2 of 2…", "status:Finishing…"}));
    // One request from the first run, two for the sections and a closing one. Index 2 is therefore
    // the second section, the piece of 3570 characters.
    ASSERT_EQ(model->requests().size(), 4u);
    EXPECT_EQ(model->requests()[2]->prompt,
              "Summarize this section in two or three sentences.\n\n" + QString(room + 1 - 4794, u'w'));
}

// The document is too long to go whole, and as 4000 + 2 + 4000 is above 4794, no two paragraphs
// share a section. The section answers are fetched unstreamed and kept from the delegate; they
// reach the closing prompt, numbered from 1, and that request alone produces partials.
TEST_F(DocumentIntelligenceServiceTest, ThreeSectionsAreSummarisedInTurnThenCombined) {
    for (const char* s : {"first", "second", "third"}) model->enqueue({{}, s, std::nullopt, 0, false});
    model->enqueue({{"Out", "Outline"}, "", std::nullopt, 0, false});
    const QString document = QString(4000, u'a') + "\n\n" + QString(4000, u'b') + "\n\n" + QString(4000, u'c');
    runToEnd(Kind::outline, "\n" + document + "\n");
    EXPECT_EQ(recorder.events,
              (QStringList{"status:Building outline…", "status:Outlining section 1 of 3…",
                           "status:Outlining section 2 of 3…", "status:Outlining section 3 of 3…",
                           "status:Finishing…", "partial:Out", "partial:Outline", "finish:Outline"}));
    const auto& requests = model->requests();
    ASSERT_EQ(requests.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(requests[i]->streamed);
        EXPECT_EQ(requests[i]->prompt, "Summarize this section in two or three sentences.\n\n" +
                                           QString(4000, QChar(u'a' + i)));
    }
    EXPECT_TRUE(requests[3]->streamed);
    EXPECT_EQ(requests[3]->prompt, kOutlinePrompt +
                                       "\n\nSection summaries:\n\nSection 1: first\n\nSection 2: second\n\nSection 3: third");
}

// A section is announced before its answer is known, so the status for section 2 appears although
// it fails. The third section and the closing request are then not sent, which leaves two
// requests.
TEST_F(DocumentIntelligenceServiceTest, AnErrorInASectionEndsTheWholeRequest) {
    model->enqueue({{}, "first", std::nullopt, 0, false});
    model->enqueue({{}, "", LanguageModelError{LanguageModelError::Kind::refusal, ""}, 0, false});
    runToEnd(Kind::keyPoints, QString(4000, u'a') + "\n\n" + QString(4000, u'b') + "\n\n" + QString(4000, u'c'));
    EXPECT_EQ(recorder.events.last(), "fail:The on-device language model could not complete this request.");
    EXPECT_EQ(model->requests().size(), 2u);
    EXPECT_EQ(statuses().last(), "status:Analyzing section 2 of 3…");
}

// Two paragraphs of 4000 do not fit into 4794, so 33 paragraphs make 33 sections. The count is
// tested before the first section is announced: the events go from the opening status straight to
// the failure.
TEST_F(DocumentIntelligenceServiceTest, MoreThan32SectionsFailBeforeAnyModelCall) {
    QStringList paragraphs;
    for (int i = 0; i < 33; ++i) paragraphs << QString(4000, u'p');
    runToEnd(Kind::summarizeDocument, paragraphs.join("\n\n"));
    EXPECT_EQ(recorder.events, (QStringList{"status:Summarizing document…", "fail:" + kTooLarge}));
    EXPECT_TRUE(model->requests().empty());
}

TEST_F(DocumentIntelligenceServiceTest, ANewerRequestEndsTheRunningOneSilently) {
    model->enqueue({{"one", "one two", "one two three"}, "", std::nullopt, 40, false});
    model->enqueue({{"B"}, "", std::nullopt, 0, false});
    run(Kind::summarizeSelection, "doc", QString("first"));
    // The first request must have begun to answer, so that the second one interrupts a running
    // stream. over can then come from the second request alone, as the replaced one neither
    // finishes nor fails.
    ASSERT_TRUE(waitUntil([&] { return recorder.events.contains("partial:one"); }));
    run(Kind::summarizeSelection, "doc", QString("second"));
    ASSERT_TRUE(waitUntil([&] { return recorder.over; }));
    drain();
    EXPECT_EQ(recorder.events, (QStringList{"status:Summarizing selection…", "partial:one",
                                            "status:Summarizing selection…", "partial:B", "finish:B"}));
    EXPECT_TRUE(model->requests()[0]->cancelled);
}

TEST_F(DocumentIntelligenceServiceTest, CancelEndsARequestThatNeverAnswers) {
    model->enqueue({{}, "", std::nullopt, 0, true});
    run(Kind::summarizeSelection, "doc", QString("text"));
    // The request has to reach the model before the cancel, because its cancelled flag is read
    // below to show that the cancel was passed on.
    ASSERT_TRUE(waitUntil([&] { return !model->requests().empty(); }));
    service.cancel();
    // Checked before drain(): cancel() must take effect at once and not when the event loop next
    // turns.
    EXPECT_FALSE(service.isRunning());
    drain();
    EXPECT_EQ(recorder.events, QStringList{"status:Summarizing selection…"});
    EXPECT_TRUE(model->requests()[0]->cancelled);

    // A cancelled stream reports nothing more either.
    recorder.events.clear();
    model->enqueue({{"x", "xy", "xyz"}, "", std::nullopt, 20, false});
    run(Kind::summarizeSelection, "doc", QString("text"));
    ASSERT_TRUE(waitUntil([&] { return recorder.events.contains("partial:x"); }));
    service.cancel();
    // Keeps the loop turning for 150 ms after the cancel, so that xy or xyz would be recorded if
    // cancelling had not stopped them.
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(recorder.events, (QStringList{"status:Summarizing selection…", "partial:x"}));
}

// The selection is taken before the document, and blanks around the context and the question are
// trimmed. Unlike a summary, a question about a blank document is still sent to the model.
TEST_F(DocumentIntelligenceServiceTest, QuestionPromptsCarryTheirContext) {
    struct Row {
        const char* name;
        QString document;
        std::optional<QString> selection;
        QString context;
    };
    const Row rows[] = {
        {"the selection wins over the document", "the document", QString("  picked words \n"), "picked words"},
        {"an empty document still asks", "  ", std::nullopt, ""},
        {"a document that fits goes whole", " short document \n", std::nullopt, "short document"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        recorder.events.clear();
        recorder.over = false;
        // The model keeps its requests across the rows, so a row checks that the list grew by one.
        const size_t before = model->requests().size();
        runToEnd(Kind::askQuestion, r.document, r.selection, QString("  Why? "));
        EXPECT_EQ(statuses(), QStringList{"status:Thinking…"});
        ASSERT_EQ(model->requests().size(), before + 1);
        EXPECT_EQ(model->requests().back()->prompt,
                  "Document text:\n---\n" + r.context +
                      "\n---\n\nQuestion: Why?\n\nAnswer the question using only the document text above.\n"
                      "Respond in the same language as the Question.");
    }
}

TEST_F(DocumentIntelligenceServiceTest, ALongDocumentIsAnsweredFromItsMostRelatedSections) {
    // Sections of 2800 characters each (limit 2895 at 4096): three fit beside the question.
    auto section = [](const QString& words) { return (words + " ").repeated(2800 / (words.size() + 1)).trimmed(); };
    // The repeats stop just under 2800 characters: "rate limits " has 12, which makes 233 copies
    // and, without the last blank, 2795. No two such paragraphs fit into a section of 2895, so the
    // four come back as four sections, and together they are too long to go whole.
    const QStringList sections{section("alpha"), section("rate limits"), section("beta"), section("about reporting")};
    // The keywords are what, does, report, about, rate and limits. report is found inside
    // reporting, which lifts the fourth section level with the second; the tie is then settled by
    // document order.
    const QString question = "What does the report say about API rate limits?";
    runToEnd(Kind::askQuestion, sections.join("\n\n"), std::nullopt, question);
    ASSERT_EQ(model->requests().size(), 1u);
    const QString prompt = model->requests()[0]->prompt;
    // Ranked: "rate limits" (rate, limits) and "about reporting" (report, about) score 2, then
    // the zero scores in document order; two sections already fill the budget.
    const QString expected = sections[1] + "\n\n" + sections[3];
    EXPECT_TRUE(prompt.startsWith("Document text:\n---\n" + expected + "\n---\n")) << prompt.left(200).toStdString();
}

// With no room for a section beside the question, the document is first condensed by a request of
// its own, and its answer, ref, stands where the document text would be. This step does send its
// partial to the delegate, but the finish comes from the second request.
TEST_F(DocumentIntelligenceServiceTest, AQuestionTooLongForAnySectionUsesAReferenceSummary) {
    model->enqueue({{"ref"}, "", std::nullopt, 0, false});
    model->enqueue({{"answer"}, "", std::nullopt, 0, false});
    const QString question = QString("word ").repeated(20000);  // 100,000 characters
    runToEnd(Kind::askQuestion, "A short document.", std::nullopt, question);
    EXPECT_EQ(recorder.events, (QStringList{"status:Thinking…", "partial:ref", "partial:answer", "finish:answer"}));
    ASSERT_EQ(model->requests().size(), 2u);
    EXPECT_EQ(model->requests()[0]->prompt,
              "Create a concise reference summary of the document for answering questions.\n\nA short document.");
    EXPECT_TRUE(model->requests()[1]->prompt.startsWith("Document text:\n---\nref\n---\n"));
}

TEST_F(DocumentIntelligenceServiceTest, HugeDocumentsAreDecidedBySizeWithoutHanging) {
    // The text has 29 characters, so this makes 723,155 copies or 20,971,495 characters. At 4794
    // to a section that is more than 4000 sections, far above the 32 allowed.
    const QString huge = QString("Lorem ipsum dolor sit amet.\n\n").repeated(20 * 1024 * 1024 / 29);
    QElapsedTimer timer;
    timer.start();
    runToEnd(Kind::summarizeDocument, huge);
    EXPECT_EQ(recorder.events.last(), "fail:" + kTooLarge);
    EXPECT_TRUE(model->requests().empty());

    recorder.events.clear();
    recorder.over = false;
    // The limit on sections stops a summary but not a question, which picks the sections it needs
    // and so gets by with one request.
    runToEnd(Kind::askQuestion, huge, std::nullopt, QString("What is lorem about?"));
    ASSERT_EQ(model->requests().size(), 1u);
    // One bound for both runs together; the timer started after the text was built.
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

}  // namespace
