#pragma once
// Syllables of English words by rule: the counter the statistics use (problem words, a
// prefix and suffix pass, vowel groups, subtracting and adding patterns), its process-wide
// caches, and a second counter with a long suffix table.
#include <QString>

namespace VTSyllables {

class Cache;

// The cache of the text analyzer and the one of the string statistics (each created once).
Cache& analyzerCache();
Cache& readingMetricsCache();

// Syllables of one word by the rules; 0 for a word with no letters left after cleaning.
int ruleSyllableCount(const QString& word, Cache& cache);

// Entries in a cache (tests).
qsizetype cacheSize(Cache& cache);
bool cacheContains(Cache& cache, const QString& word);

}  // namespace VTSyllables

// The suffix-table counter.
class SyllableCounter {
  public:
    static int SyllableCountForWord(const QString& word);
    // The pieces of the text between single spaces, summed.
    static int SyllableCountForWords(const QString& text);
};
