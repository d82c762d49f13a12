/*
 * Computes counts and readability scores by scanning the given text anew on each call. Sentences
 * and syllables come from the tagger's tokens, while the scores take their words from the cleaned
 * text, split at white space and apostrophes. analyzeReadability combines the counts map made by
 * analyzeText with syllable figures it derives itself, so both must be given the same text.
 */
#include "app/analysis/VTReadingMetrics.h"

#include <QLocale>
#include <cmath>

#include "app/analysis/LexicalTagger.h"
#include "app/analysis/VTLanguage.h"
#include "app/analysis/VTSyllables.h"
#include "app/analysis/VTTextAnalyzer.h"
#include "app/document/SimpleRegex.h"
#include "platform/core/TextBreaks.h"

namespace VTReadingMetrics {
namespace {

// A zero divisor gives 0 rather than infinity or NaN, so scores of text without words or sentences
// stay finite.
float divide(float a, float b) { return b == 0.0f ? 0.0f : a / b; }

QString replaceSimple(const QString& text, const QString& pattern, const QString& templ) {
    const auto r = SimpleRegex::simpleRegex(pattern);
    return r ? r->replaceAll(text, templ) : text;
}

}  // namespace

qsizetype wordCount(const QString& text) {
    if (text.isEmpty()) return 0;
    const QString guess = VTTextLanguage::detectedLanguage(text, QString());
    return VTTextAnalyzer::countTokens(VTTextAnalyzer::kUnitWord, text,
                                       guess.isEmpty() ? QLocale::system().name() : guess);
}

// Counts the UTF-16 units left after trimming, inner spaces and punctuation included: "a b." gives
// 4.
qsizetype letterCount(const QString& text) { return text.trimmed().size(); }

qsizetype sentenceCount(const QString& text) {
    if (text.isEmpty()) return 0;
    qsizetype n = 0, last = -1;
    LexicalTagger::enumerate(text, [&](const LexicalTagger::Token& t) {
        // Tokens of one sentence share a sentenceStart, so a change marks a new sentence; text
        // without tokens gives 0.
        if (t.sentenceStart != last) {
            last = t.sentenceStart;
            ++n;
        }
        return true;
    });
    return n;
}

qsizetype paragraphCount(const QString& text) {
    if (text.isEmpty()) return 0;
    // A lone line break between two visible characters becomes a space, so wrapped lines stay one
    // paragraph. Remaining runs of breaks shrink to one line feed: "ab\ncd\n\nef" becomes "ab
    // cd\nef" and counts 2.
    platform::Regex join(QStringLiteral("(?:(\\S)[ \\t]*(\\r\\n|[\\n\\v\\f\\r\\x85\\p{Zl}\\p{Zp}])(\\S))"));
    QString s = join.replaceAll(text, QStringLiteral("$1 $3")).trimmed();
    platform::Regex runs(QStringLiteral("(?m-s:(\\r\\n|[\\n\\v\\f\\r\\x85\\p{Zl}\\p{Zp}])+)"));
    s = runs.replaceAll(s, QStringLiteral("\n"));
    return s.count(u'\n') + 1;
}

QString cleanText(const QString& text) {
    if (text.isEmpty()) return QString("");
    QString s = replaceSimple(text, QStringLiteral("<br/>\\s*\\n"), QStringLiteral(" "));
    s = replaceSimple(s, QStringLiteral("<[^>]+>"), QString());
    s = replaceSimple(s, QStringLiteral("[,:;\\(\\)\\-]"), QString());
    s = replaceSimple(s, QStringLiteral("[\\.\\!\\?]"), QStringLiteral("."));
    // Spaces and tabs only.
    qsizetype b = 0, e = s.size();
    while (b < e && (s.at(b) == u' ' || s.at(b) == u'\t')) ++b;
    while (e > b && (s.at(e - 1) == u' ' || s.at(e - 1) == u'\t')) --e;
    // The added full stop closes a text that has none. Where one was already there, the later
    // collapse of repeated stops removes the extra: "Hi, you!" becomes "Hi you.", then "Hi you..",
    // then "Hi you." again.
    s = s.mid(b, e - b) + u'.';
    s = replaceSimple(s, QStringLiteral("[ ]*(\\n|\\r\\n|\\r)[ ]*"), QStringLiteral(" "));
    s = replaceSimple(s, QStringLiteral("\\.[\\.]+"), QStringLiteral("."));
    s = replaceSimple(s, QStringLiteral("[ ]*([\\.])\\s"), QStringLiteral(". "));
    // Numbers standing alone between white space are dropped and so do not count as words: "page
    // 12 of" becomes "page of".
    s = replaceSimple(s, QStringLiteral("\\s[0-9]+\\s"), QStringLiteral(" "));
    s = replaceSimple(s, QStringLiteral("\\s+$"), QStringLiteral(" "));
    s = replaceSimple(s, QStringLiteral("\\s+"), QStringLiteral(" "));
    return s;
}

qsizetype vt_readabilityWordCount(const QString& text) {
    const QString clean = cleanText(text);
    if (clean.isEmpty()) return 0;
    qsizetype n = 0;
    qsizetype start = 0;
    // Splits a stretch without white space at straight and curly apostrophes, so "don't" counts 2;
    // an empty piece, as before the apostrophe in "'tis", is not counted.
    auto piece = [&](qsizetype from, qsizetype to) {
        qsizetype s = from;
        for (qsizetype i = from; i <= to; ++i) {
            if (i < to && clean.at(i) != u'\'' && clean.at(i) != QChar(0x2019)) continue;
            if (!clean.mid(s, i - s).trimmed().isEmpty()) ++n;
            s = i + 1;
        }
    };
    // Running up to and including size() treats the end of the text as a separator, which flushes
    // the last word.
    for (qsizetype i = 0; i <= clean.size(); ++i) {
        if (i < clean.size() && !clean.at(i).isSpace()) continue;
        if (i > start) piece(start, i);
        start = i + 1;
    }
    return n;
}

qsizetype oldLetterCount(const QString& text) {
    if (text.isEmpty()) return 0;
    return replaceSimple(cleanText(text), QString::fromUtf8("[^a-я]+"), QString()).size();
}

qsizetype oldWordCount(const QString& text) {
    if (text.isEmpty()) return 0;
    // Cleaning leaves one space between words, so deleting everything else leaves one character
    // per gap: "One two." has 1 gap and gives 2.
    return replaceSimple(cleanText(text), QStringLiteral("[^\\s]"), QString()).size() + 1;
}

qsizetype oldSentenceCount(const QString& text) {
    if (text.isEmpty()) return 0;
    // Cleaning has turned the other terminators into full stops, so the stops that remain are the
    // sentences, with at least 1 for non-empty text.
    return qMax<qsizetype>(
        1, replaceSimple(cleanText(text), QStringLiteral("[^\\.\\!\\?]+"), QString()).size());
}

QString language(const QString&) { return QStringLiteral("en"); }

QString vt_primaryLanguageCode(const QString& text) {
    const QString detected = VTTextLanguage::detectedLanguage(text);
    if (detected.isEmpty()) return QStringLiteral("en");
    // Reduces "en_US" to "en". A part of one character, such as the "C" locale's name, gives "en"
    // as well.
    const QString part = detected.section(u'_', 0, 0);
    if (part.size() > 1) return part.left(2);
    return QStringLiteral("en");
}

// W, S and Y are words, sentences and syllables. The detected language picks the coefficients,
// some of them applied to syllables per 100 words. For 100, 5 and 150 the default gives 206.835 -
// 20.3 - 126.9 = 59.635, and German gives 180 - 20 - 87.75 = 72.25.
float vt_languageAwareReadingEase(const QString& text, float W, float S, float Y) {
    if (W <= 0 || S <= 0) return 0;
    const float asl = W / S, asw = Y / W;
    const QString code = vt_primaryLanguageCode(text).toLower();
    if (code == QLatin1String("de")) return 180.0f - asl - 58.5f * asw;
    if (code == QLatin1String("es")) return 206.84f - 1.02f * asl - 0.6f * (100.0f * Y / W);
    if (code == QLatin1String("fr")) return 207.0f - 1.015f * asl - 73.6f * asw;
    if (code == QLatin1String("it")) return 217.0f - 1.3f * asl - 0.6f * (100.0f * Y / W);
    if (code == QLatin1String("nl")) return 206.84f - 0.93f * asl - 0.77f * (100.0f * Y / W);
    return 206.835f - 1.015f * asl - 84.6f * asw;
}

// Uses the default coefficients whatever the language, and whole words per sentence, so it can
// differ from the reading ease in analyzeReadability.
float fleschKincaidReadingEase(const QString& text) {
    if (text.isEmpty()) return 0;
    return 206.835f - 1.015f * averageWordsPerSentence(text) - 84.6f * averageSyllablesPerWord(text);
}

float fleschKincaidGradeLevel(const QString& text) {
    if (text.isEmpty()) return 0;
    return 0.39f * averageWordsPerSentence(text) + 11.8f * averageSyllablesPerWord(text) - 15.59f;
}

float gunningFogIndex(const QString& text) {
    if (text.isEmpty()) return 0;
    return 0.4f * (averageWordsPerSentence(text) +
                   100.0f * percentageWordsWithThreeSyllablesWithProperNouns(text, true));
}

float colemanLiauIndex(const QString& text) {
    if (text.isEmpty()) return 0;
    const float W = float(vt_readabilityWordCount(text));
    return 5.89f * divide(float(letterCount(text)), W) -
           0.3f * divide(float(sentenceCount(text)), W) - 15.8f;
}

float smogIndex(const QString& text) {
    if (text.isEmpty()) return 0;
    // Scales the long words to a sample of 30 sentences: 6 of them in 20 sentences become 9, and
    // the root 3 gives 1.043 * 3 + 3.1291 = 6.2581.
    return 1.043f * std::sqrt(divide(float(wordsWithThreeSyllablesWithProperNouns(text, true)) * 30.0f,
                                     float(sentenceCount(text)))) +
           3.1291f;
}

float automatedReadabilityIndex(const QString& text) {
    if (text.isEmpty()) return 0;
    const float W = float(vt_readabilityWordCount(text));
    return 4.71f * divide(float(letterCount(text)), W) +
           0.5f * divide(W, float(sentenceCount(text))) - 21.43f;
}

QVariantMap analyzeText(const QString& text) {
    if (text.isEmpty()) return {};
    return QVariantMap{{"letters", qint64(letterCount(text))},
                       {"words", qint64(vt_readabilityWordCount(text))},
                       {"characters", qint64(letterCount(text))},
                       {"sentences", qint64(sentenceCount(text))},
                       {"paragraphs", qint64(paragraphCount(text))}};
}

QVariantMap analyzeReadability(const QString& text, const QVariantMap& counts) {
    if (text.isEmpty()) return {};
    // A key missing from counts reads as 0, and divide then turns the ratios over it into 0.
    const float W = float(counts.value("words").toLongLong());
    const float S = std::trunc(counts.value("sentences").toFloat());
    const float C = float(wordsWithThreeSyllablesWithProperNouns(text, true));
    const float Y = float(syllableTotal(text));
    const float share = divide(C, W), asl = divide(W, S), asw = divide(Y, W);
    // With 100 words, 5 sentences, 150 syllables and 10 long words, the grade level is 7.8 + 17.7
    // - 15.59 = 9.91 and the fog index 0.4 * (10 + 20) = 12.
    return QVariantMap{{"readingEase", vt_languageAwareReadingEase(text, W, S, Y)},
                       {"gradeLevel", 0.39f * asl + 11.8f * asw - 15.59f},
                       {"fogIndex", 0.4f * (100.0f * share + asl)},
                       {"readingTime", W / 200.0f},
                       {"avgWords", asl},
                       {"avgSyllables", asw},
                       {"complexWords", share}};
}

int syllableCount(const QString& word) {
    return VTSyllables::ruleSyllableCount(word, VTSyllables::readingMetricsCache());
}

int syllableTotal(const QString& text) {
    if (text.isEmpty()) return 0;
    qint64 total = 0;
    LexicalTagger::enumerate(text, [&](const LexicalTagger::Token& t) {
        total += syllableCount(text.mid(t.start, t.length));
        return true;
    });
    // The sum is kept in 64 bits and capped, so narrowing it to int cannot overflow.
    return int(qMin<qint64>(total, INT32_MAX));
}

int wordsWithThreeSyllablesWithProperNouns(const QString& text, bool countCapitalised) {
    if (text.isEmpty()) return 0;
    int n = 0;
    LexicalTagger::enumerate(text, [&](const LexicalTagger::Token& t) {
        const QString word = text.mid(t.start, t.length);
        // Without countCapitalised, a word is skipped when its first character equals its own
        // uppercase form, which also holds for digits and scripts without case.
        if (syllableCount(word) > 2 && (countCapitalised || word.at(0) != word.at(0).toUpper())) ++n;
        return true;
    });
    return n;
}

float percentageWordsWithThreeSyllablesWithProperNouns(const QString& text, bool countCapitalised) {
    if (text.isEmpty()) return 0;
    return divide(float(wordsWithThreeSyllablesWithProperNouns(text, countCapitalised)),
                  float(vt_readabilityWordCount(text)));
}

float averageSyllablesPerWord(const QString& text) {
    if (text.isEmpty()) return 0;
    return divide(float(syllableTotal(text)), float(vt_readabilityWordCount(text)));
}

float averageWordsPerSentence(const QString& text) {
    if (text.isEmpty()) return 0;
    // Drops the fraction: 17 words in 3 sentences give 5, where analyzeReadability keeps about
    // 5.67.
    return std::trunc(divide(float(vt_readabilityWordCount(text)), float(sentenceCount(text))));
}

}  // namespace VTReadingMetrics
