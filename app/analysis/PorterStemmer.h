#pragma once
// The Porter stemmer (1980): steps 1a, 1b, 1c, 2, 3, 4 and 5 over the word's UTF-8 bytes (at
// most the first 255), with the three points in which the author's own program departs from
// the paper: step 2 turns "bli" into "ble" (not "abli" into "able"), step 2 also turns "logi"
// into "log" when m > 0, and words of one or two bytes are left alone. Only lower-case ASCII
// letters are vowels or "y"; every other byte counts as a consonant, so callers lower-case
// first. Any thread.
#include <QString>
#include <optional>

class PorterStemmer {
  public:
    // The stem; none when the resulting bytes are not valid UTF-8 (a cut inside a character).
    static std::optional<QString> stemFromString(const QString& word);
};

// The stem of a word, as a string operation.
std::optional<QString> VTStem(const QString& word);
