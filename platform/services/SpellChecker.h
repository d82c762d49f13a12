#pragma once
// The spell checker shared by the whole process, on Hunspell: dictionaries found by language
// code in the system's dictionary folders (the region's own first: "en_GB", then "en", then any
// "en_*"), words found with ICU word breaks, a personal word list in the support folder
// ("Spelling/personal-words.txt", one word a line) that learning adds to and unlearning takes
// from, and ignored words per spell document (a tag handed out by uniqueSpellDocumentTag).
// Without a dictionary for a language every check finds nothing. Thread-safe.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

class SpellChecker {
  public:
    struct Range {
        qsizetype location = 0;
        qsizetype length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    static SpellChecker& shared();

    // Words longer than this (UTF-16 units) get no suggestions.
    static constexpr qsizetype kMaxSuggestionWordLength = 64;

    // The first misspelled word at or after `start` (length 0: none). Words on the personal
    // list or ignored in the spell document are not misspelled.
    Range checkSpelling(const QString& text, qsizetype start, const QString& language,
                        qint64 tag);
    // Every misspelled word of the text in order, in one pass.
    QList<Range> misspelledRanges(const QString& text, const QString& language, qint64 tag);
    // Guesses for one word, best first (none for long words or without a dictionary).
    QStringList guesses(const QString& word, const QString& language, qint64 tag);
    bool hasDictionaryForLanguage(const QString& language);
    // The dictionary file (".dic") used for the language, "" when there is none.
    QString dictionaryPathForLanguage(const QString& language);

    // False when the personal word list could not be saved (*why says why): the change then
    // holds for this run only.
    bool learnWord(const QString& word, QString* why = nullptr);
    bool unlearnWord(const QString& word, QString* why = nullptr);
    bool hasLearnedWord(const QString& word);
    // The personal word list's file.
    static QString personalWordListPath();

    qint64 uniqueSpellDocumentTag();
    void closeSpellDocument(qint64 tag);
    void ignoreWord(const QString& word, qint64 tag);
    QStringList ignoredWords(qint64 tag);
    void setIgnoredWords(const QStringList& words, qint64 tag);

    // Folders searched for dictionaries, in order (tests point them elsewhere); an empty list
    // restores the system's folders. Dictionaries already opened are dropped.
    void setDictionaryFolders(const QStringList& folders);

    ~SpellChecker();

  private:
    SpellChecker();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform
