#pragma once
// Word stems for repetition: the repetition stem of a word (apostrophes and elided articles
// first), the repeated stems of a text with the built-in stop words and the user's ignore list
// ("minimumRepeats", "repetitionIgnoreWords"), and the split of a text into paragraphs. Part of
// the string statistics (namespace VTReadingMetrics). Any thread.
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace VTReadingMetrics {

// Lower-cased and trimmed; an elided article or pronoun dropped ("l'amour" → "amour"), other
// apostrophes removed ("don't" → "dont"); then the Porter stem. None for a blank text.
std::optional<QString> vt_repetitionStem(const QString& text);
// The stems occurring at least the minimum number of times, in no particular order.
QStringList arrayOfRepeatedWords(const QString& text);
// The text cut at every run of two or more line feeds (empty pieces kept); none for an empty
// text.
std::optional<QStringList> arrayOfParagraphs(const QString& text);

// "minimumRepeats" as the repetition uses it: below 3 is 2; unset is the registered 3.
int repetitionMinimumRepeats();
// The digits, and the English stop words for a text whose language's primary subtag is "en".
const QStringList& repetitionDigits();
const QStringList& repetitionEnglishStopWords();
// Whether a language code's primary subtag is English ("en", "en_GB", "en-US").
bool isEnglishLanguageCode(const QString& code);

}  // namespace VTReadingMetrics
