#pragma once
// Counts and readability of one text: the statistics engine behind the status bar, the drawer,
// the detailed sheet and the mini window. One analyzer measures one text; the text is cleaned
// once, at creation. Counting runs on a worker thread; the counters may be read from any
// thread through their guarded accessors, and `cancelled` may be set from any thread (every
// long step checks it). A counter of 0 means "not computed yet".
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class VTTextAnalyzer {
  public:
    // Token units of the tokenizer.
    enum TokenUnit { kUnitWord = 0, kUnitSentence = 1, kUnitParagraph = 2 };

    // A placeholder with no text; its language is the user's locale.
    VTTextAnalyzer();
    // Measures text (cleaned now); language "en" until the counts detect it.
    explicit VTTextAnalyzer(const QString& text);
    virtual ~VTTextAnalyzer() = default;
    VTTextAnalyzer(const VTTextAnalyzer&) = delete;
    VTTextAnalyzer& operator=(const VTTextAnalyzer&) = delete;

    void updateString(const QString& text);
    // The cleaned text: markup, list punctuation and line wraps out, every sentence end a
    // single full stop, a full stop at the end. Returns kCleanString once that is set.
    QString cleanText(const QString& text);
    // The cleaning itself, and the same by the ten expressions (a reference for the tests).
    static QString cleanTextOnce(const QString& text);
    static QString cleanTextByExpressions(const QString& text);

    // The five basic counts ("letters" = letters, "words", "characters", "sentences",
    // "paragraphs"), stored; nothing for an empty text or once cancelled.
    std::optional<QVariantMap> getBasicStats();
    // "paragraphs", "sentences", "words", "characters", "alphanumeric" of kCleanString.
    // Characters and letters are counted as the reader sees them (an emoji sequence or a letter
    // with its combining marks is one); emoji and other symbols are no words.
    std::optional<QVariantMap> allCounts();
    // The kept tokens of one unit (tokens made only of punctuation or symbols dropped).
    static QStringList getTokens(TokenUnit unit, const QString& text);
    // The same for a text normalised already.
    static QStringList tokensOfNormalised(TokenUnit unit, const QString& normalisedText);
    // How many tokens tokensOfNormalised keeps, and their characters, without making them.
    static qsizetype countKeptTokens(TokenUnit unit, const QString& normalisedText,
                                     qsizetype* keptLength = nullptr);
    // Every token of the unit, unfiltered.
    static qsizetype countTokens(TokenUnit unit, const QString& text, const QString& locale);
    qsizetype letterCount();
    qsizetype wordCount();
    qsizetype sentenceCount();
    qsizetype paragraphCount();
    QString language() const { return QStringLiteral("en"); }
    QString description() const;

    // ---- Readability ----
    // The eleven readability values, or nothing when cancelled.
    std::optional<QVariantMap> getReadability();
    static int gulpeaseSentenceCountForString(const QString& text);
    float fleschKincaidReadingEase();
    float fleschKincaidGradeLevel();
    float gunningFogIndex();
    float colemanLiauIndex();
    float smogIndex();
    float automatedReadabilityIndex();

    // The formulas of getReadability on given counts (words W, sentences S, syllables Y,
    // complex words C, letters L); zero divisors give 0.
    struct Counts {
        int words = 0, sentences = 0, syllables = 0, complexWords = 0, letters = 0;
    };
    static QVariantMap readabilityForCounts(const Counts& counts, const QString& language,
                                            const QString& gulpeaseText, int readingSpeed);
    // The "readingSpeed" setting, 200 when unset, zero or negative.
    static int readingSpeed();

    // ---- Syllables and complex words ----
    static int syllableCountFor(const QString& word);
    void syllableTotal();
    void wordsWithThreeSyllablesWithProperNouns(bool countCapitalised);
    void percentageWordsWithThreeSyllablesWithProperNouns(bool countCapitalised);
    void averageSyllablesPerWord();
    void averageWordsPerSentence();

    // ---- Progress ----
    // The progress hook: does nothing unless a handler is set (tests, diagnostics).
    void status(const QString& text, float percent);
    using ProgressHandler = std::function<void(const QString& text, float percent)>;
    void setProgressHandler(ProgressHandler handler) { m_progress = std::move(handler); }

    // ---- Flags and fields ----
    bool updating() const { return m_updating; }
    void setUpdating(bool v) { m_updating = v; }
    // Set by the owner, or told by the cancellation source (the statistics job's own flag).
    bool cancelled() const { return m_cancelled || (m_cancelSource && m_cancelSource()); }
    void setCancellationSource(std::function<bool()> source) { m_cancelSource = std::move(source); }
    void setCancelled(bool v) { m_cancelled = v; }
    QString string() const { return m_string; }
    QString kCleanString() const { return m_cleanString; }
    QString kLanguage() const;
    void setKLanguage(const QString& language);
    QStringList kRepeatedWordsArray() const { return m_repeatedWords; }

    // Guarded counters.
#define VT_GUARDED(type, name, field)                                   \
    type name##ThreadSafe() const {                                     \
        std::lock_guard<std::mutex> lock(m_sync);                       \
        return field;                                                   \
    }                                                                   \
    void set##name##ThreadSafe(type v) {                                \
        std::lock_guard<std::mutex> lock(m_sync);                       \
        field = v;                                                      \
    }                                                                   \
    type name() const { return field; }                                 \
    void set##name(type v) { field = v; }
    VT_GUARDED(int32_t, KLetterCount, m_letterCount)
    VT_GUARDED(int32_t, KAlphaNumericCount, m_alphaNumericCount)
    VT_GUARDED(int32_t, KWordCount, m_wordCount)
    VT_GUARDED(int32_t, KSentenceCount, m_sentenceCount)
    VT_GUARDED(int32_t, KParagraphCount, m_paragraphCount)
    VT_GUARDED(int32_t, KSyllables, m_syllables)
    VT_GUARDED(int32_t, KComplexWords, m_complexWords)
    VT_GUARDED(float, KSyllablesPerWord, m_syllablesPerWord)
    VT_GUARDED(float, KAverageWordsPerSentence, m_averageWordsPerSentence)
#undef VT_GUARDED
    float kPercentComplexWords() const { return m_percentComplexWords; }
    void setKPercentComplexWords(float v) { m_percentComplexWords = v; }

  private:
    mutable std::mutex m_sync;
    std::atomic<bool> m_updating{false};
    std::atomic<bool> m_cancelled{false};
    int32_t m_letterCount = 0;
    int32_t m_alphaNumericCount = 0;
    int32_t m_wordCount = 0;
    int32_t m_sentenceCount = 0;
    int32_t m_paragraphCount = 0;
    int32_t m_syllables = 0;
    float m_syllablesPerWord = 0;
    float m_averageWordsPerSentence = 0;
    float m_percentComplexWords = 0;
    int32_t m_complexWords = 0;
    QString m_string;
    QString m_cleanString;
    QStringList m_repeatedWords;
    QString m_language;
    ProgressHandler m_progress;
    std::function<bool()> m_cancelSource;
};
