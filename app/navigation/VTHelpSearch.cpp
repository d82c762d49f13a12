/*
 * Turns the index text into a flat list of entries and answers queries against it. parseIndex
 * prepares lower-case, words-only forms once per entry, so that search compares plain strings. For
 * each query, search drops the entries in which bitapLocate finds nothing, scores the rest with
 * abbreviationScore, and sorts them. The one piece of shared state is the stemmer slot, which has
 * no lock and is read on each search with a non-empty trimmed query, so a stemmer counts only for
 * searches made after it is set.
 */
#include "app/navigation/VTHelpSearch.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vthelpsearch {

QString wordsOnly(const QString& s) {
    // The Unicode option lets \w match letters such as "ö", so "Größe (mm)" becomes "Größe mm"
    // instead of breaking apart at the umlaut.
    static const QRegularExpression nonWord(QStringLiteral("[^\\w]+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression spaces(QStringLiteral(" {2,}"));
    QString out = s;
    out.replace(nonWord, QStringLiteral(" "));
    out.replace(spaces, QStringLiteral(" "));
    return out.trimmed();
}

// ---- Bitap

namespace {

// Lower is better: the share of wrong characters plus the distance from the wanted place. One
// error in a 4-character pattern, 20 characters away with distance 200, costs 0.25 + 0.1 = 0.35.
struct BitapScorer {
    double patternLength;
    int location;
    int distance;
    double operator()(int errors, int x) const {
        const double accuracy = errors / patternLength;
        const int proximity = std::abs(location - x);
        if (distance == 0) return proximity ? 1.0 : accuracy;
        return accuracy + double(proximity) / distance;
    }
};

// Needs a pattern of 1 to 64 characters, because each character takes one bit of a quint64.
int bitap(const QString& text, const QString& pattern, int loc, double threshold, int distance) {
    const int m = int(pattern.size());
    const int n = int(text.size());
    QHash<char16_t, quint64> alphabet;
    // The first pattern character gets the highest bit: in "abc", a is 4, b is 2 and c is 1. The
    // text is scanned from right to left, so the top bit is set once the whole pattern is matched,
    // at its start.
    for (int i = 0; i < m; ++i) alphabet[pattern.at(i).unicode()] |= quint64(1) << (m - i - 1);
    const BitapScorer score{double(m), loc, distance};

    // Exact occurrences on either side of the location tighten the threshold first, which spares
    // the scan work on worse matches.
    double scoreThreshold = threshold;
    int bestLoc = int(text.indexOf(pattern, loc));
    if (bestLoc != -1) {
        scoreThreshold = std::min(score(0, bestLoc), scoreThreshold);
        bestLoc = int(text.lastIndexOf(pattern, std::min(n, loc + m)));
        if (bestLoc != -1) scoreThreshold = std::min(score(0, bestLoc), scoreThreshold);
    }
    const quint64 matchMask = quint64(1) << (m - 1);
    // Only the scan sets the result. It finds the exact occurrence again because it accepts scores
    // equal to the threshold.
    bestLoc = -1;
    int binMax = m + n;
    std::vector<quint64> lastRd;
    for (int d = 0; d < m; ++d) {
        // How far from the location a match with d errors may lie.
        int binMin = 0, binMid = binMax;
        // Binary search for the largest offset that still scores within the threshold. With d = 0,
        // threshold 0.5 and distance 200 that is 100, if the text is long enough. The result caps
        // the next round, since more errors never allow a longer reach.
        while (binMin < binMid) {
            if (score(d, loc + binMid) <= scoreThreshold)
                binMin = binMid;
            else
                binMax = binMid;
            binMid = (binMax - binMin) / 2 + binMin;
        }
        binMax = binMid;
        int start = std::max(1, loc - binMid + 1);
        const int finish = std::min(loc + binMid, n) + m;
        std::vector<quint64> rd(size_t(finish) + 2, 0);
        // The d low bits start set, so up to d characters at the pattern's end may be missing.
        rd[size_t(finish) + 1] = (quint64(1) << d) - 1;
        auto last = [&lastRd](int j) { return j >= 0 && size_t(j) < lastRd.size() ? lastRd[size_t(j)] : quint64(0); };
        for (int j = finish; j >= start; --j) {
            const quint64 charMatch =
                (j - 1 < n && j - 1 >= 0) ? alphabet.value(text.at(j - 1).unicode(), 0) : 0;
            if (d == 0)
                rd[size_t(j)] = ((rd[size_t(j) + 1] << 1) | 1) & charMatch;
            else
                rd[size_t(j)] = (((rd[size_t(j) + 1] << 1) | 1) & charMatch) |
                                (((last(j + 1) | last(j)) << 1) | 1) | last(j + 1);
            if (rd[size_t(j)] & matchMask) {
                const double s = score(d, j - 1);
                if (s <= scoreThreshold) {
                    scoreThreshold = s;
                    bestLoc = j - 1;
                    // Right of the location, a closer match may still follow on the left, so the
                    // scan goes on about as far to the other side: loc 10 and a match at 14 give
                    // start 6. At or left of the location, further steps only get worse.
                    if (bestLoc > loc)
                        start = std::max(1, 2 * loc - bestLoc);
                    else
                        break;
                }
            }
        }
        // Stops when one more error would fail even at the location itself. For 4 characters and
        // threshold 0.5, three errors cost 0.75, so d = 2 is the last round.
        if (score(d + 1, loc) > scoreThreshold) break;
        lastRd = std::move(rd);
    }
    return bestLoc;
}

}  // namespace

int bitapLocate(const QString& text, const QString& pattern, int location, double threshold, int distance) {
    location = std::max(0, std::min(location, int(text.size())));
    // Comes before the empty check, so two empty strings match at 0.
    if (text == pattern) return 0;
    if (text.isEmpty() || pattern.isEmpty()) return -1;
    if (text.mid(location, pattern.size()) == pattern) return location;
    // The bit masks hold 64 characters; a longer pattern must be found as it stands.
    if (pattern.size() > 64) return int(text.indexOf(pattern, location));
    // A match that starts further than threshold × distance from the location scores worse
    // than the threshold, so the rest of a long text cannot matter.
    if (distance > 0) {
        const qsizetype reach = location + qsizetype(threshold * distance) + 2 * pattern.size() + 1;
        if (text.size() > reach) return bitap(text.left(reach), pattern, location, threshold, distance);
    }
    return bitap(text, pattern, location, threshold, distance);
}

// ---- Abbreviation score

namespace {

// Canonically decomposed, keeping only letters and spaces.
QString lettersAndSpaces(const QString& s) {
    // Decomposition splits "ü" into "u" and a mark that is not a letter, so "Über" compares as
    // "Uber". Digits and punctuation drop out too.
    const QString d = s.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d)
        if (c.isLetter() || c == u' ') out += c;
    return out;
}

}  // namespace

// Walks the abbreviation once, taking for each letter its next occurrence after the previous
// match. "pp" in "Print Page" earns 0.7 + 0.9 = 1.6, then 0.5 * (1.6 / 10 + 1.6 / 2) = 0.48, and
// 0.15 for the equal first letter: 0.63.
double abbreviationScore(const QString& text, const QString& abbreviation, double fuzziness) {
    const QString a = lettersAndSpaces(text);
    const QString b = lettersAndSpaces(abbreviation);
    if (a == b) return 1.0;
    if (a.isEmpty() || b.isEmpty()) return 0.0;
    const QString la = a.toLower(), lb = b.toLower();
    double running = 0;
    double fuzzies = 1;
    const double fuzzyFactor = 1 - fuzziness;
    qsizetype startAt = 0;
    for (qsizetype i = 0; i < lb.size(); ++i) {
        const qsizetype at = la.indexOf(lb.at(i), startAt);
        if (at < 0) {
            // With the default fuzziness each missing letter adds 0.8 to the divisor, and the
            // search position stays where it was.
            fuzzies += fuzzyFactor;
            continue;
        }
        double charScore;
        if (at == startAt) {
            charScore = 0.7;  // follows the previous match
        } else {
            charScore = 0.1;
            if (a.at(at - 1) == u' ') charScore += 0.8;  // starts a word
        }
        if (a.at(at) == b.at(i)) charScore += 0.1;  // same letter case
        running += charScore;
        startAt = at + 1;
    }
    double score = 0.5 * (running / a.size() + running / b.size()) / fuzzies;
    if (lb.at(0) == la.at(0) && score < 0.85) score += 0.15;
    return score;
}

// ---- Stemming

namespace {
Stemmer& stemmerSlot() {
    static Stemmer s;
    return s;
}
}  // namespace

void setStemmer(Stemmer stemmer) {
    stemmerSlot() = std::move(stemmer);
}

QString stem(const QString& word) {
    // Calling an empty std::function would throw, hence the test.
    return stemmerSlot() ? stemmerSlot()(word) : word;
}

// ---- Index

std::optional<QList<Entry>> parseIndex(const QString& fileText, QString* error) {
    QString json = fileText;
    json.remove(QStringLiteral("var tipuesearch = "));
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    // Text that fails to parse ends in the same error as a missing array.
    const QJsonValue pages = doc.isObject() ? doc.object().value(QStringLiteral("pages")) : QJsonValue();
    if (!pages.isArray()) {
        if (error) *error = QStringLiteral("'pages' not found or not an array");
        return std::nullopt;
    }
    static const QRegularExpression boilerplate(QStringLiteral("((Search|Support Site|Knowledgebase)[ |]*)"));
    QList<Entry> out;
    for (const QJsonValue& pv : pages.toArray()) {
        const QJsonObject page = pv.toObject();
        Entry e;
        e.title = page.value(QStringLiteral("title")).toString();
        e.link = page.value(QStringLiteral("loc")).toString();
        QString text = page.value(QStringLiteral("text")).toString();
        // Must run before wordsOnly, which would remove the bars: "Search | Support Site |
        // Printing" becomes "Printing".
        text.remove(boilerplate);
        const QString rawTags = page.value(QStringLiteral("tags")).toString();
        e.tags = wordsOnly(rawTags);
        // Adding the tags to the text lets a query that matches only a tag pass the candidate test
        // in search.
        if (!e.tags.isEmpty()) text += u' ' + rawTags;
        e.text = wordsOnly(text);
        e.titleWords = wordsOnly(e.title).toLower();
        e.textWords = e.text.toLower();
        out << e;
        for (const QJsonValue& cv : page.value(QStringLiteral("children")).toArray()) {
            const QJsonObject child = cv.toObject();
            Entry s;
            s.isSection = true;
            s.title = child.value(QStringLiteral("title")).toString();
            s.link = child.value(QStringLiteral("loc")).toString();
            s.parent = e.title;
            s.titleWords = wordsOnly(s.title).toLower();
            out << s;
        }
    }
    return out;
}

std::optional<QList<Result>> search(const QList<Entry>& entries, const QString& query) {
    if (query.size() <= 2) {
        static const QRegularExpression upper(QStringLiteral("[A-Z]"));
        // Two characters are searched only with a capital A to Z among them: "PD" is, "pd" is not.
        // The length counts before trimming.
        if (query.size() == 1 || !query.contains(upper)) return std::nullopt;
    }
    QString q = query;
    while (!q.isEmpty() && (q.front() == u' ' || q.front() == u'\t')) q.remove(0, 1);
    while (!q.isEmpty() && (q.back() == u' ' || q.back() == u'\t')) q.chop(1);
    const QString lq = q.toLower();
    const QString stemmed = q.isEmpty() ? q : stem(q);
    QList<Result> results;
    for (const Entry& e : entries) {
        // A query of three or more blanks trims to nothing and skips this filter, which lists the
        // pages.
        if (!q.isEmpty()) {
            bool found = bitapLocate(e.titleWords, lq) >= 0;
            // By the defaults of bitapLocate, an exact hit at position 60 costs 0.3 and passes,
            // while one at 150 costs 0.75 and does not.
            if (!found && !e.isSection) found = bitapLocate(e.textWords, lq) >= 0;
            if (!found) continue;
        }
        const float t = float(abbreviationScore(e.title, q));
        double base = t > 0.01f ? t : 0.0;
        if (!e.tags.isEmpty()) {
            const double g = abbreviationScore(e.tags, stemmed);
            if (g > 0.01) base = g * 0.9 + base;
        }
        // Pages get 1 on top, sections only when their title scores above 0.2, so a weakly
        // matching section ranks below every page.
        const double score = !e.isSection ? base + 1 : (t > 0.2f ? base + 1 : base);
        if (score < 0.01 || e.title.isEmpty() || e.link.isEmpty()) continue;
        Result r;
        r.count = score;
        // The two-argument arg fills both places in one pass, so a "%2" inside a title is not
        // replaced.
        r.title = e.isSection ? QStringLiteral("%1 (%2)").arg(e.title, e.parent) : e.title;
        r.link = e.link;
        r.text = e.isSection ? QString() : e.text;
        r.tags = e.isSection ? QString() : e.tags;
        results << r;
    }
    // Stable, so equal scores keep the index order.
    std::stable_sort(results.begin(), results.end(), [](const Result& a, const Result& b) { return a.count > b.count; });
    if (results.isEmpty()) return std::nullopt;
    return results;
}

QString resultListHTML(const QList<Result>& results) {
    QString html;
    // Escaping covers double quotes as well, which keeps a link inside its quoted href.
    for (const Result& r : results)
        html += QStringLiteral("<li data-weight=\"%1\"><a href=\"%2\"><h4>%3</h4></a></li>")
                    .arg(QString::number(r.count), r.link.toHtmlEscaped(), r.title.toHtmlEscaped());
    return html;
}

}  // namespace vthelpsearch
