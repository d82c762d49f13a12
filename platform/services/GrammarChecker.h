#pragma once
// Grammar checking on link-grammar (in place of the platform spell checker's grammar check):
// the text is split into sentences with ICU's rules and each is parsed in turn; the first
// sentence whose parse needs null links (words the grammar cannot connect) is the flawed one,
// and its details are those unlinked words. Each parse is bounded in time; sentences without
// letters or of more than kMaxSentenceWords words are skipped; the whole check stops after
// kCheckBudgetMs. Without a dictionary for the language (only English is installed by
// default) the result is empty. Thread-safe (one parse at a time).
#include <QList>
#include <QString>
#include <optional>

namespace platform {

class GrammarChecker {
  public:
    struct Detail {
        qsizetype location = 0;  // relative to the sentence
        qsizetype length = 0;
        QString description;
        QStringList corrections;
    };
    struct Result {
        qsizetype sentenceLocation = 0;
        qsizetype sentenceLength = 0;
        QList<Detail> details;
    };

    static constexpr int kMaxSentenceWords = 60;
    static constexpr int kParseSeconds = 1;
    static constexpr int kCheckBudgetMs = 4000;
    // The one description every detail carries.
    static QString detailDescription();

    static GrammarChecker& shared();

    // The first flawed sentence at or after `start`; none when every sentence parses.
    std::optional<Result> checkGrammar(const QString& text, qsizetype start,
                                       const QString& language);
    bool hasDictionaryForLanguage(const QString& language);

    ~GrammarChecker();

  private:
    GrammarChecker();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform
