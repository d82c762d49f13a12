#include "app/pipeline/FencedCodeScan.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include <QHash>

#include "app/processing/TextSearch.h"
#include "platform/core/Log.h"

using platform::RegexMatch;

namespace vtscan {

const platform::Regex& fencedCodeBlockPattern() {
    static const platform::Regex re(
        QStringLiteral("^(([ \\t]*)[`~]{3,})((?![\\n\\r]) *?(?:language-|\\{?[\\.\\:]? "
                       "*)?([/\\.\\S-]+(?: +[/\\.\\S-]+)*) *\\}?)? *%1([\\s\\S]*?)%1(?:\\1)(?:%1[ "
                       "\\t]*)?(\\{? *[\\.\\:]?(?:lang=)([\\w-]+) *\\}?)?")
            .arg(QStringLiteral("(?:\\r\\n|\\r|\\n)")),
        platform::RegexCaseInsensitive | platform::RegexDotAll | platform::RegexMultiline);
    return re;
}

namespace {

constexpr int kGroups = 8;

// The pattern's "\s": the characters with the White_Space property.
bool isPatternSpace(char16_t u) {
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F ||
           u == 0x205F || u == 0x3000;
}

// Where "^" holds in multi-line mode: after any line terminator.
bool endsLine(char16_t u) {
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isFence(char16_t u) { return u == u'`' || u == u'~'; }

bool startsWithNoCase(QStringView text, qsizetype at, QLatin1StringView lower) {
    if (at < 0 || at + lower.size() > text.size()) return false;
    for (qsizetype k = 0; k < lower.size(); ++k) {
        char16_t u = text[at + k].unicode();
        if (u >= u'A' && u <= u'Z') u = char16_t(u + 32);
        if (u != char16_t(lower[k].unicode())) return false;
    }
    return true;
}

// The pattern tried at `at` alone, for the cases the scan leaves to it.
std::optional<RegexMatch> patternMatchAt(const QString& text, qsizetype at) {
    const QList<RegexMatch> found = fencedCodeBlockPattern().allMatchesAt(
        text, [at](qsizetype from) { return from <= at ? at : qsizetype(-1); });
    if (found.isEmpty() || found.first().start() != at) return std::nullopt;
    return found.first();
}

// Where the language starts on an opening line whose rest [h, e) holds a non-space: the first
// place the optional "language-", "{", "." or ":" and spaces before it can leave, in the order
// the pattern tries them.
qsizetype languageStart(QStringView t, qsizetype h, qsizetype e) {
    const auto skipSpaces = [&](qsizetype q) {
        while (q < e && t[q] == u' ') ++q;
        return q;
    };
    const auto usable = [&](qsizetype q) { return q < e && t[q] != u' '; };
    const auto isDot = [&](qsizetype q) { return q < e && (t[q] == u'.' || t[q] == u':'); };
    if (startsWithNoCase(t, h, QLatin1StringView("language-")) && h + 9 <= e && usable(h + 9))
        return h + 9;
    if (t[h] == u'{') {
        if (isDot(h + 1)) {
            const qsizetype q = skipSpaces(h + 2);
            if (usable(q)) return q;
        }
        const qsizetype q = skipSpaces(h + 1);
        if (usable(q)) return q;
    }
    if (isDot(h)) {
        const qsizetype q = skipSpaces(h + 1);
        if (usable(q)) return q;
    }
    return skipSpaces(h);
}

// The characters the closing searches of one scan may pass over in all before the scan hands
// the rest of the text to the pattern. A document's blocks are each searched once, so real texts
// stay far below it; openings that never close (a hostile text of thousands of distinct ones)
// would otherwise make every search run to the end of the text.
qsizetype closingBudget(qsizetype textSize) {
    return 64 * textSize + 16'000'000;
}

// Where each opening text was last searched for in vain: a later search for it, from further
// on, fails too (openings that give back a fence character search on for the longer one first,
// and usually do so alike).
using FailedSearches = std::unordered_map<QString, qsizetype>;

// The next place of one character at or after a place, remembered through a scan: a text
// without "\r" (most) would otherwise be searched to its end from every line.
class NextOf {
  public:
    explicit NextOf(char16_t c) : m_c(c) {}
    qsizetype next(QStringView t, qsizetype at) {
        if (m_from >= 0 && at >= m_from && (m_found < 0 || m_found >= at)) return m_found;
        m_from = at;
        m_found = t.indexOf(QChar(m_c), at);
        return m_found;
    }

  private:
    char16_t m_c;
    qsizetype m_from = -1, m_found = -1;
};

struct LineEnds {
    NextOf feeds{u'\n'}, returns{u'\r'};
};

// The first line end at or after c followed at once by the opening [open, open + length); -1
// when there is none, -2 when the budget ran out first. The budget counts every character
// passed over up to and including the line end looked at; the line ends are found by
// vectorised searches.
qsizetype closingAt(QStringView t, qsizetype c, qsizetype open, qsizetype length,
                    qsizetype* after, qsizetype* budget, FailedSearches& failed,
                    LineEnds& ends) {
    const qsizetype n = t.size();
    const QStringView fence = t.mid(open, length);
    // (The key is made only when some search failed: in most texts every block closes.)
    if (!failed.empty())
        if (const auto it = failed.find(fence.toString()); it != failed.end() && it->second <= c) return -1;
    for (qsizetype q = c; q < n;) {
        const qsizetype lf = ends.feeds.next(t, q), cr = ends.returns.next(t, q);
        const qsizetype end = lf < 0 ? cr : cr < 0 ? lf : std::min(lf, cr);
        const qsizetype passed = (end < 0 ? n : end + 1) - q;
        if (*budget < passed) return -2;
        *budget -= passed;
        if (end < 0) break;
        q = end;
        const char16_t u = t[q].unicode();
        const qsizetype j = (u == u'\r' && q + 1 < n && t[q + 1] == u'\n') ? q + 2 : q + 1;
        if (j + length <= n && t.mid(j, length) == fence) {
            *after = j + length;
            return q;
        }
        ++q;
    }
    failed[fence.toString()] = c;
    return -1;
}

// A match at p, none, or (`outOfBudget`) no answer.
std::optional<RegexMatch> matchAt(const QString& text, qsizetype p, qsizetype* budget,
                                  bool* outOfBudget, FailedSearches& failed,
                                  LineEnds& ends) {
    const QStringView t(text);
    const qsizetype n = t.size();
    if (p > 0 && !endsLine(t[p - 1].unicode())) return std::nullopt;
    qsizetype i = p;
    while (i < n && (t[i] == u' ' || t[i] == u'\t')) ++i;
    qsizetype run = 0;
    while (i + run < n && isFence(t[i + run].unicode())) ++run;
    if (run < 3) return std::nullopt;

    // The opening line's end, and what may stand on it after the fence: spaces and
    // non-space characters only.
    const qsizetype h0 = i + run;
    qsizetype e = h0;
    while (e < n && t[e] != u'\n' && t[e] != u'\r') ++e;
    if (e >= n) return std::nullopt;
    qsizetype lastWord = -1;
    for (qsizetype q = h0; q < e; ++q) {
        const char16_t u = t[q].unicode();
        if (u == u' ') continue;
        if (isPatternSpace(u)) return std::nullopt;
        lastWord = q;
    }
    const bool crlf = t[e] == u'\r' && e + 1 < n && t[e + 1] == u'\n';

    // The fence may give back characters down to three (they join the language then).
    for (qsizetype k = run; k >= 3; --k) {
        const qsizetype h = i + k;
        const qsizetype openLength = h - p;
        for (const qsizetype c : {crlf ? e + 2 : e + 1, crlf ? e + 1 : qsizetype(-1)}) {
            if (c < 0) continue;
            qsizetype r = -1;
            const qsizetype q = closingAt(t, c, p, openLength, &r, budget, failed, ends);
            if (q == -2) {
                *outOfBudget = true;
                return std::nullopt;
            }
            if (q < 0) continue;
            // A "lang=" attribute after the closing is the pattern's own business.
            qsizetype a = r;
            while (a < n && (t[a] == u'\r' || t[a] == u'\n' || t[a] == u' ' || t[a] == u'\t' ||
                             t[a] == u'{' || t[a] == u'.' || t[a] == u':'))
                ++a;
            if (startsWithNoCase(t, a, QLatin1StringView("lang="))) return patternMatchAt(text, p);

            qsizetype end = r;
            if (r < n && t[r] == u'\r' && r + 1 < n && t[r + 1] == u'\n')
                end = r + 2;
            else if (r < n && (t[r] == u'\r' || t[r] == u'\n'))
                end = r + 1;
            if (end > r)
                while (end < n && (t[end] == u' ' || t[end] == u'\t')) ++end;

            RegexMatch m;
            m.groups.resize(kGroups);
            m.groups[0] = {p, end - p};
            m.groups[1] = {p, openLength};
            m.groups[2] = {p, i - p};
            // Fence characters given back are the start of the language.
            const qsizetype last = lastWord >= 0 ? lastWord : (k < run ? h0 - 1 : -1);
            if (last >= 0) {
                m.groups[3] = {h, e - h};
                const qsizetype word = languageStart(t, h, e);
                m.groups[4] = {word, last + 1 - word};
            }
            m.groups[5] = {c, q - c};
            return m;
        }
    }
    return std::nullopt;
}

}  // namespace

QList<RegexMatch> fencedCodeBlocks(const QString& text) {
    QList<RegexMatch> matches;
    qsizetype from = 0;
    qsizetype budget = closingBudget(text.size());
    FailedSearches failed;
    LineEnds ends;
    while (from <= text.size()) {
        const qsizetype at = processing::nextFenceOpening(text, from);
        if (at < from) break;
        bool outOfBudget = false;
        std::optional<RegexMatch> m = matchAt(text, at, &budget, &outOfBudget, failed, ends);
        if (outOfBudget) {
            // A text built to make the searches run on (the pattern's time limit stopped it
            // on such texts before): what was found is kept, the rest is left as text.
            DDLogWarn(QStringLiteral("Fenced code blocks: stopped looking after %1 blocks at "
                                     "character %2 of %3 (too many openings that never close)")
                          .arg(matches.size())
                          .arg(at)
                          .arg(text.size()));
            break;
        }
        if (m) {
            from = m->end();
            matches.append(std::move(*m));
        } else {
            from = at + 1;
        }
    }
    return matches;
}

}  // namespace vtscan
