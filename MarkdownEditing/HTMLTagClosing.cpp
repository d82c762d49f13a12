#include "MarkdownEditing/HTMLTagClosing.h"

#include <QHash>
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "MarkdownEditing/FenceLines.h"
#include "MarkdownEditing/LineHelpers.h"

namespace MarkdownEditing::HTMLTagClosing {

namespace {

using Kind = TagToken::Kind;

constexpr char16_t kBacktick = u'`';

bool isSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isNameCharacter(char16_t c) {
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u':';
}

// Element names are ASCII: lower-casing copies only a name that holds a capital letter.
QString lowerName(const QString& name) {
    for (QChar c : name)
        if (c.unicode() >= u'A' && c.unicode() <= u'Z') return name.toLower();
    return name;
}

bool isVoidName(const QString& name) {
    return name.size() <= 6 && voidElements().contains(lowerName(name));
}

bool isTagSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

bool isCommentStart(const QString& text, qsizetype i) {
    return i >= 0 && i + 4 <= text.size() && text[i] == u'<' && text[i + 1] == u'!' &&
           text[i + 2] == u'-' && text[i + 3] == u'-';
}

bool isLineStart(qsizetype position, const QString& text) {
    if (position == 0) return true;
    if (position < 0 || position > text.size()) return false;
    const char16_t before = text[position - 1].unicode();
    if (before == u'\n') return true;
    return before == u'\r' && (position == text.size() || text[position] != u'\n');
}

// Whether the position lies on the line [start, end): the end of the text belongs to the
// last line.
bool onLine(qsizetype position, const TextRange& line, qsizetype textLength) {
    return (position >= line.location && position < line.end()) ||
           (position == textLength && line.end() == textLength);
}

// A comment, a fence line or a code span starting at the position ends the tag being
// scanned; nothing at or beyond the limit is read.
bool tagInterruption(qsizetype position, const QString& text, qsizetype limit) {
    if (text[position] == kBacktick) return true;
    if (position + 4 <= limit && isCommentStart(text, position)) return true;
    return isLineStart(position, text) && FenceLines::fenceAt(text, position).has_value();
}

// The name that starts at i (an ASCII letter there), read up to the limit.
qsizetype nameEnd(const QString& text, qsizetype i, qsizetype limit) {
    qsizetype end = i + 1;
    while (end < limit && isNameCharacter(text[end].unicode())) ++end;
    return end;
}

// The quoted-value scan shared by declarations and attributes, from `from` up to the limit.
// Outside quotes a tag interruption gives skip to it and ">" ends the tag (its position is
// returned through closeAt).
TagToken scanAttributes(const QString& text, qsizetype from, qsizetype limit,
                        qsizetype* closeAt) {
    char16_t quote = 0;
    qsizetype afterLastQuote = -1;
    for (qsizetype i = from; i < limit; ++i) {
        const char16_t c = text[i].unicode();
        if (quote) {
            if (c == quote) {
                quote = 0;
                afterLastQuote = i + 1;
            }
            continue;
        }
        if (tagInterruption(i, text, limit)) return TagToken{Kind::skip, {}, i};
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            *closeAt = i;
            return TagToken{Kind::skip, {}, i + 1};
        }
    }
    if (quote) return TagToken{Kind::stop, {}, limit};
    if (afterLastQuote >= 0) return TagToken{Kind::skip, {}, afterLastQuote};
    return TagToken{Kind::noTag, {}, 0};
}

// Runs of backticks met while scanning, by length, so that finding the run that closes a
// code span never scans the same text twice. Queries come in increasing positions.
class BacktickRuns {
  public:
    explicit BacktickRuns(const QString& text) : m_text(text) {}

    // The start of the first run of exactly n backticks at or after `from`, or -1. `from` is
    // never inside a run.
    qsizetype find(qsizetype n, qsizetype from) {
        auto& starts = m_runs[n];
        while (!starts.empty() && starts.front() < from) starts.pop_front();
        if (!starts.empty()) return starts.front();
        m_frontier = std::max(m_frontier, from);
        const qsizetype length = m_text.size();
        while (m_frontier < length) {
            const qsizetype start = m_text.indexOf(QChar(kBacktick), m_frontier);
            if (start < 0) {
                m_frontier = length;
                break;
            }
            qsizetype end = start;
            while (end < length && m_text[end] == kBacktick) ++end;
            m_frontier = end;
            if (end - start == n) return start;
            m_runs[end - start].push_back(start);
        }
        return -1;
    }

  private:
    const QString& m_text;
    qsizetype m_frontier = 0;
    std::unordered_map<qsizetype, std::deque<qsizetype>> m_runs;
};

// The open elements, with an index by lower-cased name so that a closing tag finds its entry
// without searching the whole stack.
class ElementStack {
  public:
    void push(const QString& name) {
        const QString key = lowerName(name);
        m_indexes[key].push_back(int(m_names.size()));
        m_names.append(name);
        m_keys.append(key);
    }

    // Removes the topmost entry of that name and every entry above it; no entry: no change.
    void close(const QString& name) {
        const auto found = m_indexes.find(lowerName(name));
        if (found == m_indexes.end() || found->empty()) return;
        const int index = found->back();
        while (m_names.size() > index) {
            m_indexes[m_keys.last()].pop_back();
            m_names.removeLast();
            m_keys.removeLast();
        }
    }

    const QStringList& names() const { return m_names; }

  private:
    QStringList m_names;
    QStringList m_keys;
    QHash<QString, std::vector<int>> m_indexes;
};

// The first position from which nothing before the limit can open, close or shield anything:
// no quotation mark, ">", backtick, comment start or fence line. From there on, outside
// fenced code, the scan can only run on to the limit, so it jumps there. Without this a run
// of unfinished tags ("<a b <a b …") would be rescanned from every "<".
qsizetype quietFrom(const QString& text, qsizetype limit) {
    for (qsizetype i = limit - 1; i >= 0; --i) {
        const char16_t c = text[i].unicode();
        if (c == u'"' || c == u'\'' || c == u'>' || c == kBacktick) return i + 1;
        if (isCommentStart(text, i)) return i + 1;
        if (isLineStart(i, text) && FenceLines::mayBeFence(text, i) &&
            FenceLines::fenceAt(text, i))
            return i + 1;
    }
    return 0;
}

}  // namespace

const QSet<QString>& voidElements() {
    static const QSet<QString> names = {
        QStringLiteral("area"),   QStringLiteral("base"),  QStringLiteral("br"),
        QStringLiteral("col"),    QStringLiteral("embed"), QStringLiteral("hr"),
        QStringLiteral("img"),    QStringLiteral("input"), QStringLiteral("link"),
        QStringLiteral("meta"),   QStringLiteral("param"), QStringLiteral("source"),
        QStringLiteral("track"),  QStringLiteral("wbr"),
    };
    return names;
}

TagToken scanTag(qsizetype position, const QString& text, qsizetype limit) {
    limit = std::min(limit, text.size());
    const qsizetype p = position;
    if (p < 0 || p + 1 >= limit) return TagToken{Kind::noTag, {}, 0};
    const char16_t next = text[p + 1].unicode();
    if (isSurrogate(next)) return TagToken{Kind::noTag, {}, 0};

    if (next == u'/') {
        if (p + 2 >= limit || !isAsciiLetter(text[p + 2].unicode()))
            return TagToken{Kind::noTag, {}, 0};
        const qsizetype end = nameEnd(text, p + 2, limit);
        qsizetype i = end;
        while (i < limit && isTagSpace(text[i].unicode())) ++i;
        if (i >= limit || text[i] != u'>') return TagToken{Kind::noTag, {}, 0};
        return TagToken{Kind::closing, text.mid(p + 2, end - p - 2), i + 1};
    }

    if (next == u'!' || next == u'?') {
        qsizetype closeAt = -1;
        return scanAttributes(text, p + 1, limit, &closeAt);
    }

    if (!isAsciiLetter(next)) return TagToken{Kind::noTag, {}, 0};
    const qsizetype end = nameEnd(text, p + 1, limit);
    if (end >= limit) return TagToken{Kind::noTag, {}, 0};
    const QString name = text.mid(p + 1, end - p - 1);
    const bool isVoid = isVoidName(name);
    const char16_t after = text[end].unicode();
    if (after == u'>') return TagToken{isVoid ? Kind::empty : Kind::opening, name, end + 1};
    if (after == u'/') {
        if (end + 1 < limit && text[end + 1] == u'>') return TagToken{Kind::empty, name, end + 2};
        return TagToken{Kind::noTag, {}, 0};
    }
    if (!isTagSpace(after)) return TagToken{Kind::noTag, {}, 0};
    qsizetype closeAt = -1;
    TagToken token = scanAttributes(text, end, limit, &closeAt);
    if (closeAt < 0) return token;
    const bool selfClosed = text[closeAt - 1] == u'/';
    return TagToken{selfClosed || isVoid ? Kind::empty : Kind::opening, name, closeAt + 1};
}

OpenElements openElements(const QString& text, qsizetype limit) {
    const qsizetype length = text.size();
    limit = std::clamp<qsizetype>(limit, 0, length);
    ElementStack stack;
    if (length == 0) return {};
    auto result = [&](bool shielded) { return OpenElements{stack.names(), shielded}; };

    BacktickRuns runs(text);
    const qsizetype quiet = quietFrom(text, limit);
    // Fenced code is read no further than the line that holds the limit.
    const qsizetype limitLineEnd = LineHelpers::lineRange(text, limit).end();
    bool inFence = false;
    char16_t fenceCharacter = 0;
    qsizetype i = 0;
    while (i < length) {
        if (!inFence && i >= quiet && i < limit) i = limit;
        if (isLineStart(i, text)) {
            if (const auto fence = FenceLines::fenceAt(text, i)) {
                const char16_t c = fence->fence[0].unicode();
                const TextRange line = LineHelpers::lineRange(text, i);
                if (onLine(limit, line, length)) return result(inFence && c != fenceCharacter);
                if (!inFence) {
                    inFence = true;
                    fenceCharacter = c;
                } else if (c == fenceCharacter) {
                    inFence = false;
                    fenceCharacter = 0;
                }
                i = line.end();
                continue;
            }
        }
        if (inFence) {
            // Lines of code matter only until the next fence line; the limit on one of them
            // is shielded.
            qsizetype fenceLine = -1;
            for (qsizetype from = i + 1;;) {
                const qsizetype c =
                    FenceLines::findAny(text, from, limitLineEnd, kBacktick, u'~', u'~');
                if (c < 0) break;
                const qsizetype start = FenceLines::lineStartBefore(text, c);
                if (start > i && FenceLines::fenceAt(text, start)) {
                    fenceLine = start;
                    break;
                }
                from = c + 1;
            }
            if (fenceLine < 0 || limit < fenceLine) return result(true);
            i = fenceLine;
            continue;
        }
        if (i > limit) return result(false);
        if (i == limit) return result(isCommentStart(text, limit));

        const char16_t c = text[i].unicode();
        if (isCommentStart(text, i)) {
            const qsizetype close = text.indexOf(QStringLiteral("-->"), i + 4);
            if (close < 0 || limit < close + 3) return result(true);
            i = close + 3;
        } else if (c == kBacktick) {
            qsizetype n = 0;
            while (i + n < length && text[i + n] == kBacktick) ++n;
            const qsizetype closing = runs.find(n, i + n);
            if (closing >= 0) {
                if (limit < closing + n) return result(true);
                i = closing + n;
            } else {
                i += n;
            }
        } else if (c == u'<') {
            const TagToken token = scanTag(i, text, limit);
            switch (token.kind) {
                case Kind::opening:
                    stack.push(token.name);
                    i = token.end;
                    break;
                case Kind::empty:
                    i = token.end;
                    break;
                case Kind::closing:
                    stack.close(token.name);
                    i = token.end;
                    break;
                case Kind::skip:
                    i = token.end > i ? token.end : i + 1;
                    break;
                case Kind::noTag:
                    ++i;
                    break;
                case Kind::stop:
                    return result(false);
            }
        } else {
            // Only "<", backticks and fence lines matter: go to the next of them, never past
            // the limit. A backtick or tilde first on its line may start a fence line, so the
            // scan stops at that line's start.
            qsizetype next = limit;
            for (qsizetype from = i + 1;;) {
                const qsizetype found = FenceLines::findAny(text, from, limit, u'<', kBacktick, u'~');
                if (found < 0) break;
                if (text[found] == u'<') {
                    next = found;
                    break;
                }
                const qsizetype start = FenceLines::lineStartBefore(text, found);
                if (start > i) {
                    next = start;
                    break;
                }
                if (text[found] == kBacktick) {
                    next = found;
                    break;
                }
                from = found + 1;  // a tilde inside a line
            }
            i = next;
        }
    }
    // The limit lies at the end of the text, past everything scanned.
    return result(false);
}

std::optional<QString> innermostOpenElement(const QString& text, qsizetype before) {
    const OpenElements open = openElements(text, std::clamp<qsizetype>(before, 0, text.size()));
    if (open.shielded || open.stack.isEmpty()) return std::nullopt;
    return open.stack.last();
}

std::optional<TextEdit> edit(const QString& typed, const EditingContext& context) {
    if (typed != u"/" || context.selectedRange.length != 0) return std::nullopt;
    const QString& text = context.text;
    const qsizetype caret = context.selectedRange.location;
    if (caret < 1 || caret > text.size() || text[caret - 1] != u'<') return std::nullopt;
    const auto name = innermostOpenElement(text, caret - 1);
    if (!name) return std::nullopt;
    const qsizetype length = caret < text.size() && text[caret] == u'>' ? 2 : 1;
    const QString replacement = QStringLiteral("</") + *name + u'>';
    return TextEdit(TextRange(caret - 1, length), replacement,
                    TextRange(caret - 1 + replacement.size(), 0));
}

}  // namespace MarkdownEditing::HTMLTagClosing
