#pragma once
// Counts and readability of a single text, as free functions: words, characters, sentences,
// paragraphs, a cleaned form, the readability word count, syllables, complex words, averages
// and the classic indices. A QString carries no attached values, so every call recomputes.
// All functions give 0 (or the empty text / an empty map) for an empty text.
#include <QString>
#include <QVariantMap>

namespace VTReadingMetrics {

qsizetype wordCount(const QString& text);
// Length trimmed of white space and line ends at both ends.
qsizetype letterCount(const QString& text);
qsizetype sentenceCount(const QString& text);
qsizetype paragraphCount(const QString& text);
QString cleanText(const QString& text);
// Words of the cleaned text, apostrophes splitting ("don't stop" is 3).
qsizetype vt_readabilityWordCount(const QString& text);
qsizetype oldLetterCount(const QString& text);
qsizetype oldWordCount(const QString& text);
qsizetype oldSentenceCount(const QString& text);
QString language(const QString& text);

// Two-letter code of the text's language ("en" when unknown).
QString vt_primaryLanguageCode(const QString& text);
float vt_languageAwareReadingEase(const QString& text, float words, float sentences,
                                  float syllables);
float fleschKincaidReadingEase(const QString& text);
float fleschKincaidGradeLevel(const QString& text);
float gunningFogIndex(const QString& text);
float colemanLiauIndex(const QString& text);
float smogIndex(const QString& text);
float automatedReadabilityIndex(const QString& text);
QVariantMap analyzeText(const QString& text);
// Seven readability values from a counts map with "words" and "sentences".
QVariantMap analyzeReadability(const QString& text, const QVariantMap& counts);

// Syllables and complex words (the string statistics' own cache).
int syllableCount(const QString& word);
int syllableTotal(const QString& text);
int wordsWithThreeSyllablesWithProperNouns(const QString& text, bool countCapitalised);
float percentageWordsWithThreeSyllablesWithProperNouns(const QString& text,
                                                       bool countCapitalised);
float averageSyllablesPerWord(const QString& text);
float averageWordsPerSentence(const QString& text);

}  // namespace VTReadingMetrics
