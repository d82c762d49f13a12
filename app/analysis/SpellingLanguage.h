#pragma once
// Language identification and proofing of a text, as free functions over QString: the
// language of a text from a cleaned sample (with a small process-wide cache for long texts),
// markup removal, misspelled words with or without suggestions, the first flawed sentence's
// grammar details, learning, unlearning and ignoring words, mark elements around misspelled
// ranges, and the MD5 digest. The checkers are platform::SpellChecker, GrammarChecker and
// LanguageIdentifier. Lengths and positions are UTF-16 code units.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace NSString_VTSpell {

// The language code of the text, or the fallback.
QString detectedLanguage(const QString& text, const QString& fallback);
// With the user's current locale identifier as the fallback.
QString detectedLanguage(const QString& text);
// How many samples have been handed to the language identifier (tests).
quint64 languageTaggingCount();
// Texts longer than this are remembered by the digest of their sample (their first this many
// code units, all that decides the answer).
inline constexpr qsizetype kDetectionCacheThreshold = 8192;
inline constexpr int kDetectionCacheCapacity = 32;

QString removeMarkup(const QString& text);

// {"word", "location", "length"} per misspelled word, in text order.
QVariantList spellingErrorsForTag(const QString& text, const qint64* tag, const QString& language);
// {"word", "suggestions", "start", "end"} per misspelled word, in text order.
QVariantList spellingErrorsWithSuggestions(const QString& text, const qint64* tag,
                                           const QString& language);
// The guesses for the whole text taken as one word.
QStringList spellingSuggestions(const QString& text, const qint64* tag, const QString& language);
// Empty, or [the flagged sentence's range text, the list of its details]; each detail is
// {"range": range text relative to the sentence, "corrections": list, "description": text}.
QVariantList grammarErrors(const QString& text, const qint64* tag, const QString& language);

// Each range ("{location, length}") wrapped in <mark class="vtsperr">…</mark>.
QString markSpellingErrorsFromArray(const QString& text, const QStringList& ranges);
// 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes (all of them).
QString md5(const QString& text);

// False, with why, when the personal word list could not be saved.
bool learnSpelling(const QString& word, QString* why = nullptr);
bool unlearnSpelling(const QString& word, QString* why = nullptr);
void ignoreSpellingForDocumentTag(const QString& word, const qint64* tag);

// "{location, length}" and back (false when the text is not a range).
QString rangeText(qsizetype location, qsizetype length);
bool parseRangeText(const QString& text, qsizetype* location, qsizetype* length);

}  // namespace NSString_VTSpell
