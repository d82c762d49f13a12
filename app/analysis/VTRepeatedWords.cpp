/*
 * Finds the word stems that a text repeats often enough, and cuts a text into paragraphs.
 * arrayOfRepeatedWords reads its two settings, tries the remembered result, and otherwise walks
 * the tagger's tokens, reduces each kept word with vt_repetitionStem and counts by stem. The
 * one-entry memory is shared by all callers and guarded by a mutex that is not held during the
 * counting.
 */
#include "app/analysis/VTRepeatedWords.h"

#include <QHash>
#include <QRegularExpression>
#include <mutex>

#include "app/analysis/LexicalTagger.h"
#include "app/analysis/SpellingLanguage.h"
#include "app/analysis/PorterStemmer.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/UserDefaults.h"

namespace VTReadingMetrics {
namespace {

bool isApostrophe(QChar c) {
    return c == u'\'' || c == QChar(0x2019);
}

// The last computation, kept for a text asked again with the same settings.
struct Remembered {
    // Guards the fields below. It is taken once to look up and once to store, so two threads may
    // both compute the same text; the later store wins.
    std::mutex mutex;
    QString text;
    int minimum = -1;
    QString ignore;
    QStringList result;
    bool valid = false;
};
// Created on first use and never deleted, so a thread still counting at program exit does not meet
// a destroyed mutex.
Remembered& remembered() {
    static Remembered* r = new Remembered;
    return *r;
}

}  // namespace

const QStringList& repetitionDigits() {
    static const QStringList digits = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    return digits;
}

const QStringList& repetitionEnglishStopWords() {
    static const QStringList words = {
        "a", "about", "actually", "all", "also", "always", "an", "and", "any", "are", "arent",
        "as", "at", "be", "but", "by", "can", "come", "could", "did", "didnt", "do", "dont",
        "each", "even", "five", "for", "four", "from", "get", "given", "go", "had", "has",
        "have", "he", "her", "here", "him", "his", "hot", "how", "i", "if", "im", "in", "into",
        "is", "it", "its", "ive", "just", "like", "many", "me", "more", "must", "my", "no",
        "not", "of", "oh", "on", "one", "or", "out", "own", "said", "say", "see", "she", "so",
        "some", "such", "than", "that", "thats", "the", "their", "them", "then", "there",
        "these", "they", "theyre", "theyve", "this", "those", "though", "three", "to", "too",
        "two", "us", "use", "was", "way", "we", "weve", "why", "will", "with", "would", "you",
        "youll", "your", "youre"};
    return words;
}

// Compares what stands before the first underscore or hyphen: "EN-us" gives "EN" and matches,
// "eng" does not.
bool isEnglishLanguageCode(const QString& code) {
    return code.section(u'_', 0, 0).section(u'-', 0, 0).compare(QLatin1String("en"),
                                                                Qt::CaseInsensitive) == 0;
}

// An absent setting is told apart from a stored 0: absent gives 3, 0 gives 2, 3 gives 3. The cap
// at 1000000 is applied in 64 bits, so the narrowing to int cannot overflow.
int repetitionMinimumRepeats() {
    const platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    if (!d.objectForKey(QStringLiteral("minimumRepeats")).isValid()) return 3;
    const qint64 n = d.integerForKey(QStringLiteral("minimumRepeats"));
    return n < 3 ? 2 : int(qMin<qint64>(n, 1000000));
}

std::optional<QString> vt_repetitionStem(const QString& text) {
    const QString lowered = text.toLower().trimmed();
    if (lowered.isEmpty()) return std::nullopt;
    qsizetype last = -1;
    for (qsizetype i = lowered.size() - 1; i >= 0; --i)
        if (isApostrophe(lowered.at(i))) {
            last = i;
            break;
        }
    QString base;
    // Needs text on both sides of the last apostrophe. "l'amour" splits into "l" and "amour", so
    // the base is "amour"; "don't" has a three-letter prefix and "i'm" a one-letter suffix, so
    // both fall through and merely lose the apostrophe.
    if (last > 0 && last + 1 < lowered.size()) {
        const QString prefix = lowered.left(last), suffix = lowered.mid(last + 1);
        if (prefix.size() <= 2 && suffix.size() > 1) base = suffix;
    }
    if (base.isEmpty()) {
        base = lowered;
        base.removeIf([](QChar c) { return isApostrophe(c); });
    }
    const std::optional<QString> stem = PorterStemmer::stemFromString(base);
    // A word the stemmer gives nothing for is counted under its unstemmed base.
    return stem ? *stem : base;
}

QStringList arrayOfRepeatedWords(const QString& text) {
    if (text.isEmpty()) return {};
    const platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    const int minimum = repetitionMinimumRepeats();
    const QString ignoreText = d.stringForKey(QStringLiteral("repetitionIgnoreWords"));
    {
        Remembered& r = remembered();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Both settings belong to the key, so changing either one forces a new count even for the
        // same text.
        if (r.valid && r.minimum == minimum && r.ignore == ignoreText && r.text == text) return r.result;
    }
    QSet<QString> ignore(repetitionDigits().begin(), repetitionDigits().end());
    if (isEnglishLanguageCode(NSString_VTSpell::detectedLanguage(text)))
        for (const QString& w : repetitionEnglishStopWords()) ignore.insert(w);
    for (const QString& line : VTNSString::componentsSeparatedByLineSeparators(ignoreText))
        ignore.insert(line);

    // Markdown emphasis and bracket characters can sit inside a token; without them "_word_" and
    // "word" share one count.
    static const QRegularExpression markup(QStringLiteral("[_\\*\\[\\]\\(\\)]"));
    QHash<QString, int> counts;
    counts.reserve(300);
    LexicalTagger::enumerate(text, [&](const LexicalTagger::Token& token) {
        if (token.tag != LexicalTagger::Tag::OtherWord) return true;
        QString word = text.mid(token.start, token.length).toLower();
        word.remove(markup);
        // Measured after the markup is gone, so "*a*" is dropped as a single letter.
        if (word.size() < 2) return true;
        const QString stem = vt_repetitionStem(word).value_or(word);
        // An ignore entry may match the word as written or its stem; either is enough.
        if (ignore.contains(word) || ignore.contains(stem)) return true;
        ++counts[stem];
        return true;
    });
    QStringList result;
    result.reserve(300);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() >= minimum) result << it.key();
    {
        Remembered& r = remembered();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.text = text;
        r.minimum = minimum;
        r.ignore = ignoreText;
        r.result = result;
        r.valid = true;
    }
    return result;
}

std::optional<QStringList> arrayOfParagraphs(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // A lone line feed stays inside its paragraph. A text ending in two line feeds yields a last,
    // empty piece, which a caller counting paragraphs has to skip.
    static const QRegularExpression breaks(QStringLiteral("(?:\\n{2,})"));
    return text.split(breaks);
}

}  // namespace VTReadingMetrics
