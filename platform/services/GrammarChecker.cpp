/*
 * Finds the first sentence in a text that link-grammar cannot fully connect and reports its
 * unlinked words. checkGrammar() looks up the dictionary, walks the sentences, trims and filters
 * them, and passes them to Impl::flaws(), which parses first without null links and then with
 * them. Dictionaries and parse options are shared state behind one mutex; the public methods take
 * it, while the Impl methods expect it to be held already.
 */
#include "platform/services/GrammarChecker.h"

#include <link-grammar/link-includes.h>

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <mutex>

#include "platform/core/TextBreaks.h"

namespace platform {
namespace {

// Replaces the library's own reporting, so that a language without a dictionary prints nothing.
void quietErrors(lg_errinfo*, void*) {}

// UTF-16 length of the first `bytes` bytes of a UTF-8 text.
qsizetype utf16Offset(const QByteArray& utf8, int bytes) {
    // The library counts UTF-8 bytes, QString counts UTF-16 units. In "Café is" the second word
    // starts at byte 6 but at unit 5, because "é" takes two bytes.
    if (bytes <= 0) return 0;
    return QString::fromUtf8(utf8.constData(), qMin<qsizetype>(bytes, utf8.size())).size();
}

bool hasLetter(const QString& text) {
    for (QChar c : text)
        if (c.isLetter()) return true;
    return false;
}

}  // namespace

struct GrammarChecker::Impl {
    std::mutex mutex;
    // Holds failed lookups as null too, so a language without a dictionary is tried only once.
    QHash<QString, Dictionary> dictionaries;  // by primary subtag; null: none
    Parse_Options options = nullptr;

    Impl() {
        lg_error_set_handler(quietErrors, nullptr);
        options = parse_options_create();
        parse_options_set_verbosity(options, 0);
        // One linkage is enough, since only linkage 0 is read in flaws().
        parse_options_set_linkage_limit(options, 1);
        parse_options_set_max_parse_time(options, kParseSeconds);
        parse_options_set_islands_ok(options, false);
    }
    ~Impl() {
        for (Dictionary dict : dictionaries)
            if (dict) dictionary_delete(dict);
        if (options) parse_options_delete(options);
    }

    Dictionary dictionary(const QString& language) {
        // Region and script are dropped: "en_US" and "en-GB" both give "en", and so share one
        // dictionary.
        QString primary = language.section(u'_', 0, 0).section(u'-', 0, 0).toLower();
        if (primary.isEmpty()) return nullptr;
        auto it = dictionaries.constFind(primary);
        if (it != dictionaries.constEnd()) return *it;
        // Only real language folders: a code never names a path.
        Dictionary dict = nullptr;
        static const QRegularExpression code(QStringLiteral("^[a-z]{2,3}$"));
        if (code.match(primary).hasMatch()) dict = dictionary_create_lang(primary.toLatin1().constData());
        dictionaries.insert(primary, dict);
        return dict;
    }

    // The unlinked words of one sentence; none when it parses without null links or its parse
    // could not be finished in time.
    std::optional<QList<Detail>> flaws(Dictionary dict, const QString& sentence) {
        const QByteArray utf8 = sentence.toUtf8();
        Sentence sent = sentence_create(utf8.constData(), dict);
        if (!sent) return std::nullopt;
        std::optional<QList<Detail>> result;
        if (sentence_split(sent, options) == 0) {
            // The options are shared between calls, and an earlier sentence may have left other
            // null counts in them, so both are set again for each parse.
            parse_options_set_min_null_count(options, 0);
            parse_options_set_max_null_count(options, 0);
            const int found = sentence_parse(sent, options);
            const bool expired = parse_options_timer_expired(options);
            // Running out of time proves nothing about the grammar, so only a parse that finished
            // without a linkage leads to the second attempt.
            if (found <= 0 && !expired) {
                // Zero null links has just failed, so the range starts at 1 and goes up to every
                // word of the sentence.
                parse_options_set_min_null_count(options, 1);
                parse_options_set_max_null_count(options, sentence_length(sent));
                if (sentence_parse(sent, options) > 0 && !parse_options_timer_expired(options)) {
                    Linkage linkage = linkage_create(0, sent, options);
                    if (linkage) {
                        QList<Detail> details;
                        const int words = linkage_get_num_words(linkage);
                        // Counts the links that touch each word. Links 0-1 and 1-3 over four words
                        // give 1, 2, 0, 1, so word 2 is the one reported.
                        QList<int> links(words, 0);
                        for (int i = 0; i < int(linkage_get_num_links(linkage)); ++i) {
                            const int l = int(linkage_get_link_lword(linkage, i));
                            const int r = int(linkage_get_link_rword(linkage, i));
                            if (l >= 0 && l < words) links[l]++;
                            if (r >= 0 && r < words) links[r]++;
                        }
                        for (int w = 0; w < words; ++w) {
                            if (links[w] > 0) continue;
                            const int b0 = linkage_get_word_byte_start(linkage, w);
                            const int b1 = linkage_get_word_byte_end(linkage, w);
                            if (b1 <= b0 || b0 < 0 || b1 > utf8.size()) continue;  // the walls
                            const qsizetype start = utf16Offset(utf8, b0);
                            const qsizetype end = utf16Offset(utf8, b1);
                            const QString word = sentence.mid(start, end - start);
                            bool wordLike = false;
                            for (QChar c : word) wordLike = wordLike || c.isLetterOrNumber();
                            // Unlinked punctuation is not reported; a token needs at least one
                            // letter or digit.
                            if (!wordLike) continue;
                            details.append({start, end - start, detailDescription(), {}});
                        }
                        linkage_delete(linkage);
                        // If all unlinked tokens were filtered out, the result stays empty and the
                        // sentence counts as unflawed.
                        if (!details.isEmpty()) result = details;
                    }
                }
            }
        }
        // Comes after linkage_delete(), because the linkage was made from this sentence.
        sentence_delete(sent);
        return result;
    }
};

QString GrammarChecker::detailDescription() {
    return QStringLiteral("This word does not fit the grammar of the sentence.");
}

GrammarChecker& GrammarChecker::shared() {
    // Never deleted, so the checker and its dictionaries stay usable while other statics are torn
    // down at exit.
    static GrammarChecker* checker = new GrammarChecker;
    return *checker;
}

GrammarChecker::GrammarChecker() : d(std::make_unique<Impl>()) {}
GrammarChecker::~GrammarChecker() = default;

bool GrammarChecker::hasDictionaryForLanguage(const QString& language) {
    std::lock_guard<std::mutex> lock(d->mutex);
    // Loads the dictionary on first request and keeps it for later checks. It also waits for a
    // check that is running on another thread.
    return d->dictionary(language) != nullptr;
}

std::optional<GrammarChecker::Result> GrammarChecker::checkGrammar(const QString& text,
                                                                   qsizetype start,
                                                                   const QString& language) {
    std::lock_guard<std::mutex> lock(d->mutex);
    Dictionary dict = d->dictionary(language);
    if (!dict || start < 0 || start >= text.size()) return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    std::optional<Result> found;
    const QString rest = text.mid(start);
    TextBreaks::enumerate(rest, TextBreaks::Unit::Sentence, [&](const TextBreaks::Segment& s) {
        // Tested between sentences, so a parse that has begun runs on to its own time limit.
        // Returning false ends the walk and leaves the result empty.
        if (clock.elapsed() > kCheckBudgetMs) return false;
        const QString raw = rest.mid(s.start, s.length);
        qsizetype lead = 0;
        while (lead < raw.size() && raw.at(lead).isSpace()) ++lead;
        qsizetype trail = raw.size();
        while (trail > lead && raw.at(trail - 1).isSpace()) --trail;
        const QString sentence = raw.mid(lead, trail - lead);
        // Returning true skips this sentence and goes on to the next.
        if (sentence.isEmpty() || !hasLetter(sentence)) return true;
        int words = 0;
        TextBreaks::enumerate(sentence, TextBreaks::Unit::Word, [&](const TextBreaks::Segment& w) {
            if (w.isWordLike()) ++words;
            // Counting ends at the 61st word, which is enough to know that the sentence is too
            // long.
            return words <= kMaxSentenceWords;
        });
        if (words > kMaxSentenceWords) return true;
        std::optional<QList<Detail>> details = d->flaws(dict, sentence);
        if (!details) return true;
        // Positions go back to the caller's text: with start 10, a segment at 4 and one leading
        // space, the sentence is at 15. The details stay relative to the trimmed sentence.
        found = Result{start + s.start + lead, sentence.size(), *details};
        return false;
    });
    return found;
}

}  // namespace platform
