// The counts a writer reads in the status bar, the drawer and for a selection, checked against
// counts made by hand from the text.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "app/analysis/VTDocumentStatistics.h"
#include "app/analysis/VTStatsStore.h"
#include "platform/core/OperationQueue.h"
#include "app/analysis/tests/AnalysisTestEvents.h"

namespace {

class CountedDocument : public VTDocumentStatistics {
  public:
    CountedDocument() : VTDocumentStatistics(nullptr) {}
    QString text;
    platform::OperationQueue queue{QStringLiteral("Statistics and Readability")};
    QString documentText() const override { return text; }
    QString primaryLanguage() const override { return QString(); }
    std::optional<QString> metadataValue(const QString&) const override { return std::nullopt; }
    platform::OperationQueue* statisticsQueue() override { return &queue; }
};

// "Sentences: N" of the drawer's summary.
int shownSentences(const QString& summary) {
    const qsizetype at = summary.indexOf(QLatin1String("Sentences: "));
    return at < 0 ? -1 : summary.mid(at + 11).section(u' ', 0, 0).toInt();
}

// An abbreviation's full stop ends no sentence: a text full of "Mr." and "Prof." counted a
// sentence for each, and its words per sentence fell with them.
TEST(WriterCounts, AbbreviationsEndNoSentence) {
    struct Case {
        QString text;
        int words, sentences;
    };
    const Case cases[] = {
        {"Mr. Smith went to Washington. He said hi.", 8, 2},
        {"Mrs. Jones met Prof. Adams at noon. They spoke for an hour.", 12, 2},
        {"It works, e.g. in tests. It fails, i.e. in use.", 10, 2},
        // Long enough for its language to be told: English.
        {QStringLiteral("Mr. Smith met Prof. Adams at noon and they spoke for an hour about the weather. ").repeated(5),
         80, 5},
        // Real sentence ends still count.
        {"He said \"Stop!\" Then he left... Really?", 7, 3},
        {"3.14 is pi. Version 2.0 shipped.", 6, 2},
    };
    for (const Case& c : cases) {
        CountedDocument d;
        d.text = c.text;
        d.renderWillStart(true);
        d.renderDidFinish();
        ASSERT_TRUE(analysistest::waitFor([&] { return d.wordCountNumber() > 0 && !d.readabilityReadingEase().isEmpty(); }))
            << c.text.toStdString();
        EXPECT_EQ(d.wordCountNumber(), c.words) << c.text.toStdString();
        EXPECT_EQ(shownSentences(d.textStatistics()), c.sentences) << c.text.toStdString() << " " << d.textStatistics().toStdString();
        // The same text selected in the preview.
        const auto json = d.getTemporaryStatisticsForString(d.text);
        ASSERT_TRUE(json.has_value()) << c.text.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(json->toUtf8()).object();
        EXPECT_EQ(o.value("sentences").toInt(), c.sentences) << c.text.toStdString();
        EXPECT_EQ(o.value("words").toInt(), c.words) << c.text.toStdString();
    }
}

}  // namespace
