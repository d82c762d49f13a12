#include "app/analysis/VTWordRepetition.h"

#include <QSet>
#include <algorithm>

#include "app/analysis/VTRepeatedWords.h"
#include "app/processing/Callouts.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/TextBreaks.h"
#include "platform/core/UserDefaults.h"

namespace VTWordRepetition {
namespace {

QString percent(double value) {
    return QString::number(value, 'f', 0);
}

void report(const Context& context, const QString& bar, const QString& amount) {
    if (context.progress) context.progress(QVariantMap{{"bar", bar}, {"amount", amount}});
}

bool stillOn(const Context& context) {
    return !context.isOn || context.isOn();
}

}  // namespace

const QStringList& stopWords() {
    // Not the repeated-word search's English list (repetitionEnglishStopWords): the marking's
    // own list also holds "imag", and "one" twice.
    static const QStringList words = {
        "a", "about", "actually", "all", "also", "always", "an", "and", "any", "are", "arent",
        "as", "at", "be", "but", "by", "can", "come", "could", "did", "didnt", "do", "dont",
        "each", "even", "five", "for", "four", "from", "get", "given", "go", "had", "has",
        "have", "he", "her", "here", "him", "his", "hot", "how", "i", "if", "im", "imag", "in",
        "into", "is", "it", "its", "ive", "just", "like", "many", "me", "more", "must", "my",
        "no", "not", "of", "oh", "on", "one", "one", "or", "out", "own", "said", "say", "see",
        "she", "so", "some", "such", "than", "that", "thats", "the", "their", "them", "then",
        "there", "these", "they", "theyre", "theyve", "this", "those", "though", "three", "to",
        "too", "two", "us", "use", "was", "way", "we", "weve", "why", "will", "with", "would",
        "you", "youll", "your", "youre"};
    return words;
}

const QRegularExpression& wordPattern() {
    // A run of two or more characters from "a" to "я" (any case), then more of them or
    // straight apostrophes, right after white space, an opening bracket, emphasis, a quote,
    // a slash, a guillemet or a hyphen.
    static const QRegularExpression pattern(
        QString::fromUtf8("(?<=[\\s\\t\\[\\(\\*_\"'\u201C\u2018/\u00AB\\-])([a-\u044F]{2,}[a-\u044F']*)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString repeatElement(const QString& stem, const QString& word) {
    return QStringLiteral("<b class=\"repeat %1\">%2</b>").arg(stem, word);
}

QList<QPair<qsizetype, qsizetype>> protectedRanges(const QString& text) {
    static const QRegularExpression shielded(QStringLiteral(
        "<!--[\\s\\S]*?(?:-->|$(?![\\s\\S]))"     // comments (an unclosed one runs to the end)
        "|<[A-Za-z/!?][^<>]*>"                      // tags
        "|(`+)[^\\n]*?\\1"                          // code spans on one line
        "|(?:https?|ftp|file|mailto):[^\\s<>\"'()\\[\\]]+"  // URLs
        "|www\\.[^\\s<>\"'()\\[\\]]+"));
    QList<QPair<qsizetype, qsizetype>> out;
    auto it = shielded.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.capturedStart(0), m.capturedEnd(0)});
    }
    return out;
}

std::optional<QString> highlightRepeatedWords(const QString& input, bool byParagraphs,
                                              const Context& context) {
    // 1. The ignore list.
    const platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    QSet<QString> ignore(stopWords().begin(), stopWords().end());
    for (const QString& line : VTNSString::componentsSeparatedByLineSeparators(
             d.stringForKey(QStringLiteral("repetitionIgnoreWords"))))
        ignore.insert(line);
    for (const QString& w : context.temporaryIgnoreWords) ignore.insert(w);

    // 2. The text.
    static const QRegularExpression mathJaxConfig(
        QStringLiteral("<script[^>]*type=\"text/x-mathjax-config[^>]*>.*?</script>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QString text = MultiMarkdown::stripCalloutMarkup(input);
    text.remove(mathJaxConfig);

    // 3-4.
    const QStringList repeated = VTReadingMetrics::arrayOfRepeatedWords(text);
    QHash<QString, QString> repeatedByLower;
    for (const QString& r : repeated) {
        const QString lower = r.toLower();
        if (!repeatedByLower.contains(lower)) repeatedByLower.insert(lower, lower);
    }
    const QList<QPair<qsizetype, qsizetype>> shielded = protectedRanges(text);
    struct Word {
        qsizetype start, length;
    };
    QList<Word> words;
    {
        qsizetype p = 0;  // index into shielded
        auto it = wordPattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            const qsizetype s = m.capturedStart(1), e = m.capturedEnd(1);
            while (p < shielded.size() && shielded[p].second <= s) ++p;
            if (p < shielded.size() && shielded[p].first < e) continue;
            words.append({s, e - s});
        }
    }
    const qsizetype n = words.size();
    const double step = n > 0 ? 100.0 / double(n) : 100.0;

    // 5.
    if (!byParagraphs) report(context, QStringLiteral("2"), QStringLiteral("0"));

    // 6. From the last word to the first; the result is assembled front to back.
    QList<QString> replacements(n);
    double progress = 0;
    QString lastReported;
    for (qsizetype i = n - 1; i >= 0; --i) {
        progress += step;
        const QString w = text.mid(words[i].start, words[i].length);
        const std::optional<QString> stem = VTReadingMetrics::vt_repetitionStem(w);
        if (ignore.contains(w) || (stem && ignore.contains(*stem))) continue;
        const QString s = (stem ? *stem : w.toLower()).toLower();
        const auto found = repeatedByLower.constFind(s);
        if (found != repeatedByLower.constEnd()) replacements[i] = repeatElement(*found, w);
        if (!byParagraphs) {
            // One report per visible step: the page's bar shows whole percents.
            const QString amount = percent(progress);
            if (amount != lastReported) {
                report(context, QStringLiteral("both"), amount);
                lastReported = amount;
            }
        }
    }
    QString out;
    out.reserve(text.size() + text.size() / 4);
    qsizetype at = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (replacements[i].isNull()) continue;
        out += QStringView(text).mid(at, words[i].start - at);
        out += replacements[i];
        at = words[i].start + words[i].length;
    }
    out += QStringView(text).mid(at);

    // 7.
    if (!stillOn(context)) return std::nullopt;
    return out;
}

std::optional<QString> highlightRepeatedWordsBySentence(const QString& text, const Context& context) {
    if (context.fileSize > kMaxScopedFileSize) return std::nullopt;
    report(context, QStringLiteral("both"), QStringLiteral("2"));
    QList<platform::TextBreaks::Segment> sentences;
    for (const auto& s : platform::TextBreaks::segments(text, platform::TextBreaks::Unit::Sentence))
        if (s.length > 0) sentences << s;
    const double step = sentences.isEmpty() ? 100.0 : 100.0 / double(sentences.size());
    QString out;
    qsizetype at = 0;
    double progress = 0;
    for (const auto& s : sentences) {
        if (!stillOn(context)) return std::nullopt;
        out += QStringView(text).mid(at, s.start - at);
        const QString sentence = text.mid(s.start, s.length);
        out += highlightRepeatedWords(sentence, true, context).value_or(sentence);
        at = s.end();
        progress += step;
        report(context, QStringLiteral("2"), percent(progress));
    }
    out += QStringView(text).mid(at);
    return out;
}

std::optional<QString> highlightRepeatedWordsByParagraph(const QString& text, const Context& context) {
    if (context.fileSize > kMaxScopedFileSize) return std::nullopt;
    report(context, QStringLiteral("both"), QStringLiteral("2"));
    const QStringList paragraphs = VTReadingMetrics::arrayOfParagraphs(text).value_or(QStringList());
    const double step = paragraphs.isEmpty() ? 100.0 : 100.0 / double(paragraphs.size());
    QString out;
    double progress = 0;
    for (const QString& paragraph : paragraphs) {
        progress += step;
        if (!stillOn(context)) return std::nullopt;
        out += u'\n' + highlightRepeatedWords(paragraph, true, context).value_or(paragraph) + u'\n';
        report(context, QStringLiteral("2"), percent(progress));
    }
    return out;
}

std::optional<QString> highlightForScope(const QString& text, int scope, const Context& context) {
    if (scope == 2) return highlightRepeatedWordsBySentence(text, context);
    if (scope == 1) return highlightRepeatedWordsByParagraph(text, context);
    return highlightRepeatedWords(text, false, context);
}

}  // namespace VTWordRepetition
