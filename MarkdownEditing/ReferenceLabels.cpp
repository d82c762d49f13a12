/*
 * Collects the labels a Markdown text defines and uses by walking it line by line outside fences.
 * On a line, a definition pattern is tried first; failing that, hand-written bracket scanners
 * return ranges that are cut out, normalised and lower-cased into keys. The key sets drop repeats,
 * so a label is listed once. Scanner ranges count from the line start and are shifted by it before
 * they are compared with the caret, which counts from the text start.
 */
#include "MarkdownEditing/ReferenceLabels.h"

#include <QSet>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/TextScanning.h"
#include "platform/core/Regex.h"

namespace MarkdownEditing::ReferenceLabels {

// The bracket patterns that may match anywhere in a line ("!?\[([^\]\n]+)\](?![:\[\(])",
// "!?\[([^\]\n]*)\]\[([^\]\n]*)\]" and "\[\^([^\]]+)\](?!:)") are matched by hand below: a
// regular-expression search retries every bracket and scans to the next "]" from each, which is
// quadratic on a long line of unclosed brackets. The scanners find exactly the same matches,
// left to right and without overlap.

namespace {

// The first stop character at or after a position, for positions that only grow: each part of
// the line is scanned once.
class StopFinder {
  public:
    StopFinder(const QString& text, bool stopAtLineFeed)
        : m_text(text), m_stopAtLineFeed(stopAtLineFeed) {}

    // The index of the first "]" (or line feed) at or after from; the length when none.
    qsizetype next(qsizetype from) {
        // No stop lies between m_from and m_result, so a position in that span has the same
        // answer. In "[a[b]", next(1) scans to 4 and next(3) returns 4 without reading again. The
        // initial -1 pair forces a scan for the first real position.
        if (from >= m_from && from <= m_result) return m_result;
        qsizetype i = from;
        const qsizetype n = m_text.size();
        while (i < n) {
            const char16_t c = m_text[i].unicode();
            if (c == u']' || (m_stopAtLineFeed && c == u'\n')) break;
            ++i;
        }
        m_from = from;
        m_result = i;
        return i;
    }

  private:
    // Held by reference: the text must outlive the finder and stay unchanged, or the cached stop
    // goes stale.
    const QString& m_text;
    bool m_stopAtLineFeed;
    qsizetype m_from = -1;
    qsizetype m_result = -1;
};

struct BracketMatch {
    TextRange whole;
    TextRange group1;
    TextRange group2;
};

// Where a bracket match that begins at p opens its "[": p itself, or p + 1 after a "!".
qsizetype openingBracket(const QString& s, qsizetype p) {
    if (s[p] == u'[') return p;
    if (s[p] == u'!' && p + 1 < s.size() && s[p + 1] == u'[') return p + 1;
    return -1;
}

// "!?\[([^\]\n]+)\](?![:\[\(])"
QList<BracketMatch> shortcutMatches(const QString& s) {
    QList<BracketMatch> out;
    StopFinder stops(s, true);
    const qsizetype n = s.size();
    qsizetype p = 0;
    while (p < n) {
        const qsizetype q = openingBracket(s, p);
        if (q >= 0) {
            const qsizetype e = stops.next(q + 1);
            if (e < n && s[e] == u']' && e > q + 1) {
                // In "[a][b]" the first bracket is blocked by the "[" after it, while "[b]" is
                // still found, so the label part of a full reference also turns up here.
                const bool blocked =
                    e + 1 < n && (s[e + 1] == u':' || s[e + 1] == u'[' || s[e + 1] == u'(');
                if (!blocked) {
                    // For "![ab]", p is 0, q is 1 and e is 4: the whole is (0, 5) with the "!",
                    // the label (2, 2).
                    out.append({TextRange(p, e + 1 - p), TextRange(q + 1, e - q - 1), {}});
                    p = e + 1;
                    continue;
                }
            }
        }
        ++p;
    }
    return out;
}

// "!?\[([^\]\n]*)\]\[([^\]\n]*)\]"
QList<BracketMatch> fullReferenceMatches(const QString& s) {
    QList<BracketMatch> out;
    // Two finders, because each remembers one span: the second is asked further right, and sharing
    // one would lose the first one's answer and bring back repeated scans.
    StopFinder firstStops(s, true);
    StopFinder secondStops(s, true);
    const qsizetype n = s.size();
    qsizetype p = 0;
    while (p < n) {
        const qsizetype q = openingBracket(s, p);
        if (q >= 0) {
            const qsizetype e1 = firstStops.next(q + 1);
            if (e1 + 1 < n && s[e1] == u']' && s[e1 + 1] == u'[') {
                const qsizetype e2 = secondStops.next(e1 + 2);
                if (e2 < n && s[e2] == u']') {
                    // For "[a][bc]", e1 is 2 and e2 is 6: the whole is (0, 7), group1 (1, 1) and
                    // group2 (4, 2). "[a][]" gives an empty group2, for which referenceLabels
                    // falls back to group1.
                    out.append({TextRange(p, e2 + 1 - p), TextRange(q + 1, e1 - q - 1),
                                TextRange(e1 + 2, e2 - e1 - 2)});
                    p = e2 + 1;
                    continue;
                }
            }
        }
        ++p;
    }
    return out;
}

// "\[\^([^\]]+)\](?!:)"
QList<BracketMatch> footnoteMatches(const QString& s) {
    QList<BracketMatch> out;
    // Line feeds do not stop this one, since its pattern excludes just "]" from the label.
    StopFinder stops(s, false);
    const qsizetype n = s.size();
    qsizetype p = 0;
    while (p + 1 < n) {
        if (s[p] == u'[' && s[p + 1] == u'^') {
            const qsizetype e = stops.next(p + 2);
            if (e < n && e > p + 2 && !(e + 1 < n && s[e + 1] == u':')) {
                out.append({TextRange(p, e + 1 - p), TextRange(p + 2, e - p - 2), {}});
                p = e + 1;
                continue;
            }
        }
        ++p;
    }
    return out;
}

const platform::Regex& definitionPattern() {
    static const platform::Regex re(QStringLiteral("^[ ]{0,3}\\[([^\\]\\n]+)\\]:"));
    return re;
}

const platform::Regex& footnoteDefinitionPattern() {
    static const platform::Regex re(QStringLiteral("^[ ]{0,3}\\[\\^([^\\]]+)\\]:"));
    return re;
}

// The end anchor makes the whole string count: "  - " and "12. " match, "- a " does not.
const platform::Regex& taskPrefixPattern() {
    static const platform::Regex re(QStringLiteral("^[\\t ]*([-*+]|\\d+[.)])[\\t ]+$"));
    return re;
}

// The same marker without the end anchor: a line whose prefix can be a task marker at all
// starts with it, and the prefix can end at most a line break past this match.
const platform::Regex& taskMarkerStartPattern() {
    static const platform::Regex re(QStringLiteral("^[\\t ]*([-*+]|\\d+[.)])[\\t ]+"));
    return re;
}

QString key(const QString& label) {
    return label.toLower();
}

QString sub(const QString& s, const TextRange& r) {
    return s.mid(r.location, r.length);
}

// Trims white space but not line breaks.
QString trimmedSpaces(const QString& s) {
    return TextScanning::trimmedHorizontal(s);
}

// Walks the lines outside fenced code, as the label scanners read them.
template <class Fn>
void forEachLineOutsideFences(const QString& text, Fn fn) {
    // A fence line itself is not passed to fn, and an unclosed fence hides the rest of the text.
    bool inFence = false;
    char16_t fenceCharacter = 0;
    qsizetype position = 0;
    const qsizetype length = text.size();
    while (position < length) {
        const LineInfo line = LineHelpers::lineInfo(text, position);
        if (const auto fence = LineHelpers::codeFence(line.content)) {
            // Just the fence character is compared, not the length: "~~~" inside a backtick fence
            // does not close it.
            const char16_t first = fence->fence[0].unicode();
            if (!inFence) {
                inFence = true;
                fenceCharacter = first;
            } else if (first == fenceCharacter) {
                inFence = false;
                fenceCharacter = 0;
            }
        } else if (!inFence) {
            fn(line);
        }
        if (line.range.end() <= position) break;
        position = line.range.end();
    }
}

// Half-open: for a match "[a]" at 0, end is 3, so carets 0 to 2 are inside and a caret behind the
// bracket is not.
bool holdsCaret(qsizetype start, qsizetype end, qsizetype caret) {
    return start <= caret && caret < end;
}

}  // namespace

QString normalize(const QString& label) {
    QStringList parts;
    QString current;
    // Advances by whole code points, one or two units, so a surrogate pair is tested and copied in
    // one piece.
    for (qsizetype i = 0; i < label.size();) {
        int units = 1;
        const char32_t c = TextScanning::codePointAt(label, i, &units);
        if (TextScanning::isWhitespaceOrNewline(c)) {
            // Moves the finished word out and leaves current empty, so further white space in the
            // run adds nothing: " a   b " becomes "a b".
            if (!current.isEmpty()) parts.append(std::exchange(current, QString()));
        } else {
            current.append(label.constData() + i, units);
        }
        i += units;
    }
    if (!current.isEmpty()) parts.append(current);
    return parts.join(u' ');
}

std::optional<QString> definitionLabels(const QString& line) {
    const auto m = definitionPattern().firstMatch(line);
    if (!m || !m->hasGroup(1)) return std::nullopt;
    // "[ Foo  Bar ]: x" gives "foo bar"; a label of white space alone leaves an empty key and
    // counts as no definition.
    const QString k = key(normalize(m->captured(line, 1)));
    if (k.isEmpty()) return std::nullopt;
    return k;
}

bool isTaskCheckbox(const TextRange& match, const QString& inner, const QString& line) {
    const QString box = trimmedSpaces(inner);
    if (!box.isEmpty() && box != u"x" && box != u"X") return false;
    if (match.location < 0 || match.location > line.size()) return false;
    // For "- [x] done" the match starts at 2 and the text before it is "- ", a bare marker; in "-
    // a [x]" the "a" makes it an ordinary label.
    return taskPrefixPattern().hasMatch(line.left(match.location));
}

QList<Shortcut> shortcutReferences(const QString& line) {
    QList<Shortcut> out;
    // Past this end no prefix of the line can be a list marker with its white space.
    const auto markerStart = taskMarkerStartPattern().firstMatch(line);
    // For "- [x]" the marker ends at 2 and the limit is 4. Brackets further right skip the task
    // test, which copies the prefix and would cost quadratic time on a line with many brackets.
    // Without a marker the limit of -1 rules the test out for the whole line.
    const qsizetype markerLimit = markerStart ? markerStart->end() + 2 : -1;
    for (const BracketMatch& m : shortcutMatches(line)) {
        const QString inner = sub(line, m.group1);
        if (inner.startsWith(u'^')) continue;
        if (m.whole.location <= markerLimit && isTaskCheckbox(m.whole, inner, line)) continue;
        const QString label = normalize(inner);
        // "[[page]]" is a wiki link; its first bracket would otherwise give the label "[page".
        if (label.startsWith(u'[')) continue;
        const QString k = key(label);
        if (k.isEmpty()) continue;
        out.append(Shortcut{m.whole, label, k});
    }
    return out;
}

Labels referenceLabels(const QString& text, qsizetype caret, bool includeCaret) {
    Labels labels;
    QSet<QString> definitionKeys;
    QSet<QString> usageKeys;
    forEachLineOutsideFences(text, [&](const LineInfo& line) {
        const QString& content = line.content;
        const qsizetype lineStart = line.range.location;
        // A definition line yields its label and nothing else: the return skips the usage scan, so
        // brackets in the rest of the line do not count. The caret has no effect on definitions.
        if (const auto m = definitionPattern().firstMatch(content)) {
            const QString label = normalize(m->captured(content, 1));
            if (!label.isEmpty() && !definitionKeys.contains(key(label))) {
                definitionKeys.insert(key(label));
                labels.definitions.append(label);
            }
            return;
        }
        for (const BracketMatch& m : fullReferenceMatches(content)) {
            // A reference under the caret leaves no key behind, so the same label used elsewhere
            // still counts.
            if (!includeCaret &&
                holdsCaret(lineStart + m.whole.location, lineStart + m.whole.end(), caret))
                continue;
            QString label = normalize(sub(content, m.group2));
            if (label.isEmpty()) label = normalize(sub(content, m.group1));  // "[text][]"
            if (!label.isEmpty() && !usageKeys.contains(key(label))) {
                usageKeys.insert(key(label));
                labels.usages.append(label);
            }
        }
        // Runs after the full references, whose keys then hide the "[label]" part that the
        // shortcut scan finds again in "[text][label]". Within a line this puts full references
        // first: "[a] [b][c]" lists c, then a.
        for (const Shortcut& s : shortcutReferences(content)) {
            if (usageKeys.contains(s.key)) continue;
            if (!includeCaret &&
                holdsCaret(lineStart + s.range.location, lineStart + s.range.end(), caret))
                continue;
            usageKeys.insert(s.key);
            labels.usages.append(s.label);
        }
    });
    return labels;
}

Labels footnoteLabels(const QString& text, qsizetype caret, bool includeCaret) {
    Labels labels;
    QSet<QString> definitionKeys;
    QSet<QString> usageKeys;
    forEachLineOutsideFences(text, [&](const LineInfo& line) {
        const QString& content = line.content;
        const qsizetype lineStart = line.range.location;
        if (const auto m = footnoteDefinitionPattern().firstMatch(content)) {
            const QString label = normalize(m->captured(content, 1));
            if (!label.isEmpty() && !definitionKeys.contains(key(label))) {
                definitionKeys.insert(key(label));
                labels.definitions.append(label);
            }
            return;
        }
        // A "[^a]:" further into the line is left out by the scanner, so it is neither a
        // definition nor a usage.
        for (const BracketMatch& m : footnoteMatches(content)) {
            if (!includeCaret &&
                holdsCaret(lineStart + m.whole.location, lineStart + m.whole.end(), caret))
                continue;
            const QString label = normalize(sub(content, m.group1));
            if (!label.isEmpty() && !usageKeys.contains(key(label))) {
                usageKeys.insert(key(label));
                labels.usages.append(label);
            }
        }
    });
    return labels;
}

}  // namespace MarkdownEditing::ReferenceLabels
