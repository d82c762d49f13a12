/*
 * Guesses the language of a text and finds, explains and marks its spelling and grammar flaws,
 * turning the platform checkers' results into QVariant lists. detectedLanguage() cuts a sample,
 * cleans it with removeMarkup() and asks the identifier only when the cache has no tag for the
 * sample's digest. In the spelling functions a null tag stands for 0, so ignoring a word and
 * checking a text without a tag meet on the same number. The cache, the compiled patterns and the
 * tagging counter are process-wide; mutexes guard the first two and the counter is atomic.
 */
#include "app/analysis/SpellingLanguage.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/analysis/VTHorizontalSpace.h"

#include "platform/services/GrammarChecker.h"
#include "platform/services/LanguageIdentifier.h"
#include "platform/services/SpellChecker.h"

namespace NSString_VTSpell {
namespace {

// Counts calls to the identifier; cache hits and samples too short to identify are not counted.
std::atomic<quint64> g_taggings{0};

// The detection cache: the sample's digest to the identifier's tag, at most 32 entries (the
// oldest go first).
struct DetectionCache {
    std::mutex mutex;
    QHash<QString, QString> codes;
    QStringList order;
    std::optional<QString> find(const QString& key) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = codes.constFind(key);
        if (it == codes.constEnd()) return std::nullopt;
        return *it;
    }
    void insert(const QString& key, const QString& code) {
        std::lock_guard<std::mutex> lock(mutex);
        // order holds each key once, oldest insertion first. Two threads may both miss and insert
        // the same key; the second then only rewrites the code and takes no new place. A lookup
        // does not renew an entry.
        if (!codes.contains(key)) {
            while (order.size() >= kDetectionCacheCapacity) codes.remove(order.takeFirst());
            order << key;
        }
        codes.insert(key, code);
    }
};

DetectionCache& detectionCache() {
    // Never deleted, so a thread still working while the program ends does not find it destroyed.
    static DetectionCache* cache = new DetectionCache;
    return *cache;
}

using RX = QRegularExpression;
const RX& rx(const char* pattern, RX::PatternOptions options = RX::NoPatternOption) {
    // Patterns are fixed: compiled once per call site through the static below.
    // Kept for the whole run (render workers may still ask while the program ends).
    static std::mutex mutex;
    static auto* compiled = new QHash<QByteArray, RX*>;
    std::lock_guard<std::mutex> lock(mutex);
    // The options are part of the key, since one pattern text may be compiled with different
    // options; Unicode properties are added for all and need no mark.
    const QByteArray key = QByteArray(pattern) + char('0' + int(options));
    // The hash stores pointers, so a reference handed out earlier stays valid when the hash grows.
    RX*& slot = (*compiled)[key];
    if (!slot) slot = new RX(QString::fromUtf8(pattern), options | RX::UseUnicodePropertiesOption);
    return *slot;
}
constexpr auto CI = RX::CaseInsensitiveOption;
constexpr auto DOTALL = RX::DotMatchesEverythingOption;
constexpr auto LINES = RX::MultilineOption;

}  // namespace

quint64 languageTaggingCount() {
    return g_taggings.load();
}

QString detectedLanguage(const QString& text, const QString& fallback) {
    if (text.isEmpty()) return fallback;
    // Only the sample decides the answer, so a long text is remembered by the sample's digest:
    // that costs the same whatever the text's length, and an edit past the sample still finds
    // the answer. The identifier's tag is kept rather than the result, which also depends on
    // the fallback.
    const bool remembered = text.size() > kDetectionCacheThreshold;
    // Cutting before cleaning is what makes the digest enough: nothing past the first 8192 units
    // can reach the identifier.
    QString sample = remembered ? text.left(kDetectionCacheThreshold) : text;
    QString key, tag;
    if (remembered) {
        key = QString::fromLatin1(
            QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(sample.utf16()),
                                                    sample.size() * qsizetype(sizeof(char16_t))),
                                     QCryptographicHash::Md5)
                .toHex());
        if (const auto cached = detectionCache().find(key)) tag = *cached;
    }
    // Empty means not remembered or not found: an empty tag is never put in the cache.
    if (tag.isEmpty()) {
        sample.replace(u'\n', u' ');
        sample = removeMarkup(VTHorizontalSpace::trimHorizontal(sample));
        // The cleaned length picks the part to identify: 5000 units give units 500 to 1499, 1500
        // give the first 1000, 600 are taken whole, and 150 return the fallback without asking or
        // caching.
        const qsizetype n = sample.size();
        QString tagged;
        if (n >= 2001)
            tagged = sample.mid(500, 1000);
        else if (n >= 1001)
            tagged = sample.left(1000);
        else if (n >= 200)
            tagged = sample;
        else
            return fallback;
        ++g_taggings;
        tag = platform::LanguageIdentifier::languageOfText(tagged);
        if (tag.isEmpty()) return fallback;
        if (remembered) detectionCache().insert(key, tag);
    }
    // An answer of plain "en" does not override British English: with "en_GB" as the fallback the
    // result is "en_GB", with "en_US" it is "en".
    return (tag == QLatin1String("en") && fallback == QLatin1String("en_GB")) ? fallback : tag;
}

QString detectedLanguage(const QString& text) {
    return detectedLanguage(text, QLocale().name());
}

QString removeMarkup(const QString& input) {
    QString s = input;
    // 1. Comments.
    s.remove(rx("<!--.*?-->", DOTALL));
    // 2. A footnote reference or definition that ends the text goes to the end as plain text.
    {
        QStringList bareIds, definedIds;
        QHash<QString, QString> definitions;
        QList<QRegularExpressionMatch> matches;
        // Without the multiline option "$" is the end of the text, so a footnote in the middle is
        // not matched here. "see [^1]: the paper" loses the mark and gets "the paper" on a new
        // line; "see [^note]" gets "note".
        auto it = rx("\\[\\^([^\\]]+?)\\](?::\\s*(.*))?$").globalMatch(s);
        while (it.hasNext()) matches << it.next();
        for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
            QString id = m->captured(1);
            if (id == QLatin1String("init")) id = QStringLiteral("__vtinit");
            if (id.isEmpty()) continue;
            // A group that took no part has start -1, which tells a bare reference from a
            // definition with an empty body; the latter falls back to its id below.
            if (m->capturedStart(2) >= 0) {
                if (!definitions.contains(id)) {
                    definitions.insert(id, m->captured(2));
                    definedIds << id;
                }
            } else {
                bareIds << id;
            }
        }
        for (auto m = matches.crbegin(); m != matches.crend(); ++m)
            s.remove(m->capturedStart(0), m->capturedLength(0));
        for (const QString& id : bareIds) s += u'\n' + id;
        for (const QString& id : definedIds) {
            const QString def = definitions.value(id);
            s += u'\n' + (def.isEmpty() ? id : def);
        }
    }
    // 3. Pictographs.
    s.remove(rx("([0-9|#][\\x{20E3}])|[\\x{00ae}|\\x{00a9}|\\x{203C}|\\x{2047}|\\x{2048}|\\x{2049}|"
                "\\x{3030}|\\x{303D}|\\x{2139}|\\x{2122}|\\x{3297}|\\x{3299}][\\x{FE00}-\\x{FEFF}]?|"
                "[\\x{2190}-\\x{21FF}][\\x{FE00}-\\x{FEFF}]?|[\\x{2300}-\\x{23FF}][\\x{FE00}-\\x{FEFF}]?|"
                "[\\x{2460}-\\x{24FF}][\\x{FE00}-\\x{FEFF}]?|[\\x{25A0}-\\x{25FF}][\\x{FE00}-\\x{FEFF}]?|"
                "[\\x{2600}-\\x{27BF}][\\x{FE00}-\\x{FEFF}]?|[\\x{2900}-\\x{297F}][\\x{FE00}-\\x{FEFF}]?|"
                "[\\x{2B00}-\\x{2BF0}][\\x{FE00}-\\x{FEFF}]?|[\\x{1F000}-\\x{1F6FF}][\\x{FE00}-\\x{FEFF}]?",
                CI));
    // 4-7. Paired elements keep their content; breaks, images and entities go.
    s.replace(rx("<([A-Z][A-Z0-9]*)\\b[^>]*>(.*?)</\\1>", CI | DOTALL), QStringLiteral("\\2"));
    s.remove(rx("<(br|img)\\b[^>]*>", CI));
    // Must come before the entity removal below, which would join the words on either side.
    s.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    s.remove(rx("&\\S+;"));
    // 8-9. Heading and rule marks.
    s.remove(rx("^[#=\\-]+\\s*"));
    s.remove(rx("\\s*#{1,6}\\s*$", LINES));
    // 10-12. Images, links, reference definitions.
    s.remove(rx("\\!\\[(.*?)\\][\\[\\(].*?[\\]\\)]"));
    // Images are gone by now; this pattern would otherwise match inside one and leave its "!" with
    // the alternative text.
    s.replace(rx("\\[(.*?)\\] *[\\[\\(].*?[\\]\\)]"), QStringLiteral("\\1"));
    s.remove(rx("^(\\s{0,3}|\\*)?\\[.*?\\]:\\s+.*?\\s*\\n", LINES));
    // 13-17. Bullets, emphasis, code, fences, quotes.
    s.remove(rx("^\\s*([>\\*\\+\\-]|\\d\\.)\\s+", LINES));
    // The text inside must start and end with a non-space, so "2 * 3 * 4" keeps its stars, and
    // needs two characters, so "*a*" stays too.
    s.replace(rx("[\\*_]+(\\S.*?\\S)[\\*_]+"), QStringLiteral("\\1"));
    s.replace(rx("`(.*?)`"), QStringLiteral("\\1"));
    s.remove(rx("[~`]{3,}([a-z]+)?$", LINES));
    // The bullet step already took a ">" followed by white space; this one takes it when the text
    // follows at once.
    s.replace(rx("^\\s*>(.*?)$", LINES), QStringLiteral("\\1"));
    // 18.
    s.replace(rx("\\n{3,}"), QStringLiteral("\n\n"));
    return s;
}

QVariantList spellingErrorsForTag(const QString& text, const qint64* tag, const QString& language) {
    QVariantList out;
    const qint64 t = tag ? *tag : 0;
    for (const auto& r : platform::SpellChecker::shared().misspelledRanges(text, language, t))
        out << QVariantMap{{"word", text.mid(r.location, r.length)},
                           {"location", qlonglong(r.location)},
                           {"length", qlonglong(r.length)}};
    return out;
}

QVariantList spellingErrorsWithSuggestions(const QString& text, const qint64* tag,
                                           const QString& language) {
    // Guessing is the slow part: after this long, the remaining records come without guesses.
    constexpr qint64 kSuggestionBudgetMs = 2000;
    QElapsedTimer clock;
    clock.start();
    QVariantList out;
    QHash<QString, QStringList> guessed;
    for (const QVariant& v : spellingErrorsForTag(text, tag, language)) {
        const QVariantMap record = v.toMap();
        const QString word = record.value("word").toString();
        const qlonglong location = record.value("location").toLongLong();
        const qlonglong length = record.value("length").toLongLong();
        // A word misspelled again is guessed once.
        auto known = guessed.constFind(word);
        // The clock is read before each new word, so one slow guess can run past the budget. Words
        // guessed earlier keep their suggestions after it; a skipped word is not stored and gets
        // an empty list.
        if (known == guessed.constEnd() && clock.elapsed() < kSuggestionBudgetMs)
            known = guessed.insert(word, spellingSuggestions(word, tag, language));
        const QStringList guesses = known != guessed.constEnd() ? *known : QStringList();
        out << QVariantMap{{"word", word},
                           {"suggestions", guesses},
                           {"start", location},
                           {"end", location + length}};
    }
    return out;
}

QStringList spellingSuggestions(const QString& text, const qint64* tag, const QString& language) {
    return platform::SpellChecker::shared().guesses(text, language, tag ? *tag : 0);
}

QVariantList grammarErrors(const QString& text, const qint64*, const QString& language) {
    // The tag is not used. The check starts at position 0 and only its one result is reported; a
    // result without details counts as none.
    const auto result = platform::GrammarChecker::shared().checkGrammar(text, 0, language);
    if (!result || result->details.isEmpty()) return {};
    QVariantList details;
    for (const auto& detail : result->details)
        details << QVariantMap{{"range", rangeText(detail.location, detail.length)},
                               {"corrections", detail.corrections},
                               {"description", detail.description}};
    return {rangeText(result->sentenceLocation, result->sentenceLength), details};
}

QString markSpellingErrorsFromArray(const QString& text, const QStringList& ranges) {
    struct R {
        qsizetype location, length;
    };
    QList<R> parsed;
    for (const QString& r : ranges) {
        qsizetype location = 0, length = 0;
        if (parseRangeText(r, &location, &length) && location >= 0 && length >= 0 &&
            location + length <= text.size())
            parsed.append({location, length});
    }
    // Working from the last range back keeps earlier positions right as the marks lengthen the
    // text: of {0, 3} and {8, 4} the second is wrapped first. The wrapped words are read from the
    // unchanged text.
    std::stable_sort(parsed.begin(), parsed.end(),
                     [](const R& a, const R& b) { return a.location > b.location; });
    QString out = text;
    for (const R& r : parsed)
        out.replace(r.location, r.length,
                    QStringLiteral("<mark class=\"vtsperr\">%1</mark>").arg(text.mid(r.location, r.length)));
    return out;
}

QString md5(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool learnSpelling(const QString& word, QString* why) {
    return platform::SpellChecker::shared().learnWord(word, why);
}

bool unlearnSpelling(const QString& word, QString* why) {
    return platform::SpellChecker::shared().unlearnWord(word, why);
}

void ignoreSpellingForDocumentTag(const QString& word, const qint64* tag) {
    platform::SpellChecker::shared().ignoreWord(word, tag ? *tag : 0);
}

QString rangeText(qsizetype location, qsizetype length) {
    return QStringLiteral("{%1, %2}").arg(location).arg(length);
}

bool parseRangeText(const QString& text, qsizetype* location, qsizetype* length) {
    static const QRegularExpression range(QStringLiteral("^\\s*\\{\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\}\\s*$"));
    const QRegularExpressionMatch m = range.match(text);
    // On no match the outputs are left as they were; a number too large for 64 bits matches but
    // makes toLongLong fail, and the result is false.
    if (!m.hasMatch()) return false;
    bool ok1 = false, ok2 = false;
    *location = m.captured(1).toLongLong(&ok1);
    *length = m.captured(2).toLongLong(&ok2);
    return ok1 && ok2;
}

}  // namespace NSString_VTSpell
