#include "MarkdownEditing/MultiCursorEngine.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "platform/core/TextBreaks.h"

namespace MarkdownEditing {

namespace {

using Breaks = platform::TextBreaks;

bool isTerminator(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// The lines of one text, found once so every lookup is a binary search. A line runs from its
// start to just after its terminator; CR LF is one terminator. When the text ends with a
// terminator, the final line is the empty one at the text's length.
class LineIndex {
  public:
    struct Line {
        qsizetype start = 0;
        qsizetype end = 0;  // after the terminator
        qsizetype contentEnd = 0;
    };

    explicit LineIndex(const QString& text) : m_text(text), m_length(text.size()) {
        m_starts.push_back(0);
        const QChar* data = text.constData();
        for (qsizetype i = 0; i < m_length; ++i) {
            if (!isTerminator(data[i])) continue;
            if (data[i] == u'\r' && i + 1 < m_length && data[i + 1] == u'\n') ++i;
            m_starts.push_back(i + 1);
        }
    }

    qsizetype length() const { return m_length; }

    // The line holding the position (clamped into the text); at the length, the final line.
    Line lineAt(qsizetype position) const {
        const qsizetype p = std::clamp<qsizetype>(position, 0, m_length);
        const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), p);
        const std::size_t index = std::size_t(it - m_starts.begin()) - 1;
        Line line;
        line.start = m_starts[index];
        line.end = index + 1 < m_starts.size() ? m_starts[index + 1] : m_length;
        qsizetype content = line.end;
        while (content > line.start &&
               (m_text.at(content - 1) == u'\n' || m_text.at(content - 1) == u'\r'))
            --content;
        line.contentEnd = content;
        return line;
    }

    MultiCursorEngine::LineBounds bounds(qsizetype p) const {
        if (m_length == 0) return {0, 0};
        if (p < m_length) {
            const Line line = lineAt(std::max<qsizetype>(p, 0));
            return {line.start, line.contentEnd};
        }
        const QChar last = m_text.at(m_length - 1);
        if (last == u'\n' || last == u'\r') return {m_length, m_length};
        const Line line = lineAt(m_length - 1);
        return {line.start, line.contentEnd};
    }

    QList<TextRange> segments(const TextRange& range) const {
        const qsizetype start = std::clamp<qsizetype>(range.location, 0, m_length);
        if (range.length == 0) return {TextRange(start, 0)};
        const qsizetype end = std::min(m_length, std::max(start, range.location + range.length));
        QList<TextRange> result;
        if (start < end) {
            qsizetype pos = start;
            for (;;) {
                const Line line = lineAt(pos);
                const qsizetype from = std::max(pos, line.start);
                const qsizetype to = std::min(line.contentEnd, end);
                if (from < to)
                    result.append(TextRange(from, to - from));
                else if (line.start == line.contentEnd && line.start >= pos && line.start < end)
                    result.append(TextRange(line.start, 0));
                if (pos >= line.end || line.end >= end) break;
                pos = line.end;
            }
        }
        if (result.isEmpty()) result.append(TextRange(std::min(m_length, std::max<qsizetype>(range.location, 0)), 0));
        return result;
    }

  private:
    const QString& m_text;
    qsizetype m_length;
    std::vector<qsizetype> m_starts;
};

// Word ranges of one text, found once and searched by binary search.
class WordIndex {
  public:
    explicit WordIndex(const QString& text) : m_words(MultiCursorEngine::wordRanges(text)) {}

    // The end of the first word that ends after the position. Words do not overlap, so this
    // is the word holding the position when there is one, else the next word.
    std::optional<qsizetype> nextEnd(qsizetype p) const {
        const auto it = std::upper_bound(m_words.begin(), m_words.end(), p,
                                         [](qsizetype v, const TextRange& w) { return v < w.end(); });
        if (it == m_words.end()) return std::nullopt;
        return it->end();
    }
    // The start of the last word that starts before the position: the word ending at or
    // holding it, else the nearest word before it.
    std::optional<qsizetype> previousStart(qsizetype p) const {
        const auto it = std::lower_bound(m_words.begin(), m_words.end(), p,
                                         [](const TextRange& w, qsizetype v) { return w.location < v; });
        if (it == m_words.begin()) return std::nullopt;
        return std::prev(it)->location;
    }

  private:
    QList<TextRange> m_words;
};

// Composed characters (ICU grapheme clusters).
qsizetype characterStart(const QString& text, qsizetype i) {
    if (i <= 0) return 0;
    if (i >= text.size()) return text.size();
    if (Breaks::isBoundary(text, i, Breaks::Unit::Character)) return i;
    // ICU moves an index inside a surrogate pair to the pair's start first, so the start is
    // found from the boundary after the index.
    qsizetype after = Breaks::following(text, i, Breaks::Unit::Character);
    if (after < 0) after = text.size();
    const qsizetype before = Breaks::preceding(text, after, Breaks::Unit::Character);
    return before < 0 ? 0 : before;
}

qsizetype characterEnd(const QString& text, qsizetype i) {
    if (i >= text.size()) return text.size();
    const qsizetype after = Breaks::following(text, std::max<qsizetype>(i, 0), Breaks::Unit::Character);
    return after < 0 ? text.size() : after;
}

// The composed character holding i.
TextRange characterAt(const QString& text, qsizetype i) {
    const qsizetype start = characterStart(text, i);
    return TextRange(start, characterEnd(text, start) - start);
}

using Cursors = QList<MultiCursor>;

MultiCursorSet collapseAndNormalize(const Cursors& cursors, const QList<qsizetype>& targets,
                                    int primary, const QString& text) {
    return MultiCursorEngine::normalize(
        MultiCursorEngine::collapsedCursors(cursors, targets, text.size(), false), primary, text);
}

template <typename Fn>
MultiCursorSet mapCursors(const Cursors& cursors, int primary, const QString& text, Fn fn) {
    Cursors moved;
    moved.reserve(cursors.size());
    for (const MultiCursor& cursor : cursors) moved.append(fn(cursor));
    return MultiCursorEngine::normalize(moved, primary, text);
}

}  // namespace

// ---- Normalisation ----

MultiCursorSet MultiCursorEngine::normalize(const QList<MultiCursor>& cursors, int primary,
                                            const QString& text) {
    const qsizetype length = text.size();
    if (cursors.isEmpty())
        return {{MultiCursor::caret(std::clamp<qsizetype>(primary, 0, length))}, 0};

    struct Piece {
        MultiCursor cursor;
        bool hasPrimary = false;  // the primary's index is among the merged sources
    };
    const LineIndex lines(text);
    std::vector<Piece> pieces;
    pieces.reserve(std::size_t(cursors.size()));
    for (qsizetype i = 0; i < cursors.size(); ++i) {
        const MultiCursor& c = cursors.at(i);
        const qsizetype a = std::clamp<qsizetype>(c.range.location, 0, length);
        qsizetype n = std::max<qsizetype>(c.range.length, 0);
        if (n > length - a) n = length - a;
        for (const TextRange& s : lines.segments(TextRange(a, n))) {
            const qsizetype anchor = std::clamp(c.anchor, s.location, s.end());
            pieces.push_back({MultiCursor(s, c.preferredX, anchor), i == primary});
        }
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.cursor.range.location < b.cursor.range.location;
    });

    std::vector<Piece> merged;
    merged.reserve(pieces.size());
    for (const Piece& p : pieces) {
        if (merged.empty() || merged.back().cursor.end() < p.cursor.location()) {
            merged.push_back(p);
            continue;
        }
        Piece& q = merged.back();
        const qsizetype start = q.cursor.location();
        const qsizetype end = std::max(q.cursor.end(), p.cursor.end());
        std::optional<double> x;
        qsizetype first = 0, second = 0;
        if (p.hasPrimary) {
            x = p.cursor.preferredX ? p.cursor.preferredX : q.cursor.preferredX;
            first = p.cursor.anchor;
            second = q.cursor.anchor;
        } else if (q.hasPrimary) {
            x = q.cursor.preferredX;
            first = q.cursor.anchor;
            second = p.cursor.anchor;
        } else {
            x = q.cursor.preferredX ? q.cursor.preferredX : p.cursor.preferredX;
            first = q.cursor.anchor;
            second = p.cursor.anchor;
        }
        const qsizetype anchor = (first == start || first == end)     ? first
                                 : (second == start || second == end) ? second
                                                                      : start;
        q.cursor = MultiCursor(TextRange(start, end - start), x, anchor);
        q.hasPrimary = q.hasPrimary || p.hasPrimary;
    }

    MultiCursorSet result;
    result.cursors.reserve(qsizetype(merged.size()));
    int primaryIndex = -1;
    for (const Piece& piece : merged) {
        if (primaryIndex < 0 && piece.hasPrimary) primaryIndex = int(result.cursors.size());
        result.cursors.append(piece.cursor);
    }
    result.primary = std::clamp(primaryIndex < 0 ? 0 : primaryIndex, 0, int(result.cursors.size()) - 1);
    return result;
}

QList<TextRange> MultiCursorEngine::lineSegments(const TextRange& range, const QString& text) {
    return LineIndex(text).segments(range);
}

QList<TextRange> MultiCursorEngine::splitIntoLines(const TextRange& range, const QString& text) {
    const qsizetype length = text.size();
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
    const qsizetype end = std::min(length, std::max(start, range.location + range.length));
    if (range.length == 0 || start == end) return {TextRange(start, 0)};
    const LineIndex lines(text);
    QList<TextRange> carets;
    qsizetype pos = start;
    for (;;) {
        const LineIndex::Line line = lines.lineAt(pos);
        if (std::max(line.start, start) < std::min(line.contentEnd, end))
            carets.append(TextRange(std::min(line.contentEnd, end), 0));
        else if (start < line.end && line.contentEnd < end)
            carets.append(TextRange(line.contentEnd, 0));
        if (pos >= line.end || line.end >= end) break;
        pos = line.end;
    }
    if (carets.isEmpty()) carets.append(TextRange(start, 0));
    return carets;
}

QList<MultiCursor> MultiCursorEngine::collapsedCursors(const QList<MultiCursor>& cursors,
                                                       const QList<qsizetype>& locations,
                                                       qsizetype length, bool keepPreferredX) {
    const qsizetype count = std::min(cursors.size(), locations.size());
    QList<MultiCursor> result;
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype at = std::clamp<qsizetype>(locations.at(i), 0, length);
        result.append(MultiCursor(TextRange(at, 0),
                                  keepPreferredX ? cursors.at(i).preferredX : std::nullopt, at));
    }
    return result;
}

// ---- Moves ----

MultiCursorSet MultiCursorEngine::moveLeft(const QList<MultiCursor>& cursors, int primary,
                                           const QString& text) {
    return mapCursors(cursors, primary, text, [&](const MultiCursor& c) {
        const qsizetype x = c.location();
        if (c.range.length > 0) return MultiCursor::caret(x);
        if (x <= 0) return MultiCursor::caret(0);
        return MultiCursor::caret(characterStart(text, std::min(x, text.size()) - 1));
    });
}

MultiCursorSet MultiCursorEngine::moveRight(const QList<MultiCursor>& cursors, int primary,
                                            const QString& text) {
    return mapCursors(cursors, primary, text, [&](const MultiCursor& c) {
        if (c.range.length > 0) return MultiCursor::caret(c.end());
        const qsizetype x = c.location();
        if (x >= text.size()) return MultiCursor::caret(x);
        return MultiCursor::caret(characterEnd(text, x));
    });
}

MultiCursorSet MultiCursorEngine::moveWordLeft(const QList<MultiCursor>& cursors, int primary,
                                               const QString& text) {
    const WordIndex words(text);
    return mapCursors(cursors, primary, text, [&](const MultiCursor& c) {
        if (c.range.length > 0) return MultiCursor::caret(c.location());
        return MultiCursor::caret(words.previousStart(c.location()).value_or(c.location()));
    });
}

MultiCursorSet MultiCursorEngine::moveWordRight(const QList<MultiCursor>& cursors, int primary,
                                                const QString& text) {
    const WordIndex words(text);
    return mapCursors(cursors, primary, text, [&](const MultiCursor& c) {
        if (c.range.length > 0) return MultiCursor::caret(c.end());
        return MultiCursor::caret(words.nextEnd(c.location()).value_or(c.location()));
    });
}

MultiCursorSet MultiCursorEngine::moveToLineStart(const QList<MultiCursor>& cursors, int primary,
                                                  const QString& text) {
    const LineIndex lines(text);
    QList<qsizetype> targets;
    targets.reserve(cursors.size());
    for (const MultiCursor& c : cursors)
        targets.append(lines.lineAt(std::min(text.size(), c.location())).start);
    return collapseAndNormalize(cursors, targets, primary, text);
}

MultiCursorSet MultiCursorEngine::moveToLineEnd(const QList<MultiCursor>& cursors, int primary,
                                                const QString& text) {
    const LineIndex lines(text);
    QList<qsizetype> targets;
    targets.reserve(cursors.size());
    for (const MultiCursor& c : cursors)
        targets.append(lines.bounds(std::min(text.size(), c.end())).contentEnd);
    return collapseAndNormalize(cursors, targets, primary, text);
}

MultiCursorSet MultiCursorEngine::moveToDocumentBoundary(const QList<MultiCursor>& cursors,
                                                         int primary, const QString& text,
                                                         bool toStart) {
    const QList<qsizetype> targets(cursors.size(), toStart ? 0 : text.size());
    return collapseAndNormalize(cursors, targets, primary, text);
}

MultiCursorSet MultiCursorEngine::moveCursors(const QList<MultiCursor>& cursors,
                                              const QList<qsizetype>& targets, bool keepPreferredX,
                                              int primary, const QString& text) {
    return normalize(collapsedCursors(cursors, targets, text.size(), keepPreferredX), primary, text);
}

// ---- Extension ----

namespace {

// The moving end of a cursor, the one extension acts on.
qsizetype movingEnd(const MultiCursor& c, qsizetype length) {
    if (c.range.length > 0) return c.anchor < c.end() ? c.end() : c.location();
    return std::clamp<qsizetype>(c.location(), 0, length);
}

template <typename Target>
MultiCursorSet extend(const QList<MultiCursor>& cursors, int primary, const QString& text,
                      Target target) {
    const LineIndex lines(text);
    const qsizetype length = text.size();
    return mapCursors(cursors, primary, text, [&](const MultiCursor& c) {
        const qsizetype m = movingEnd(c, length);
        const qsizetype t = target(m, lines);
        const qsizetype k = std::clamp<qsizetype>(c.anchor, 0, length);
        // A selection never grows past the line that holds its anchor.
        const MultiCursorEngine::LineBounds line = lines.bounds(k);
        const qsizetype held = std::min(line.contentEnd, std::max(t, line.start));
        const qsizetype from = std::min(k, held), to = std::max(k, held);
        return MultiCursor(TextRange(from, to - from), std::nullopt, k);
    });
}

}  // namespace

MultiCursorSet MultiCursorEngine::extendLeft(const QList<MultiCursor>& cursors, int primary,
                                             const QString& text) {
    return extend(cursors, primary, text, [&](qsizetype m, const LineIndex&) {
        return m > 0 ? characterStart(text, m - 1) : m;
    });
}

MultiCursorSet MultiCursorEngine::extendRight(const QList<MultiCursor>& cursors, int primary,
                                              const QString& text) {
    return extend(cursors, primary, text, [&](qsizetype m, const LineIndex&) {
        return m < text.size() ? characterEnd(text, m) : m;
    });
}

MultiCursorSet MultiCursorEngine::extendToWord(const QList<MultiCursor>& cursors, int primary,
                                               const QString& text, const WordTarget& target) {
    return extend(cursors, primary, text, [&](qsizetype m, const LineIndex&) {
        return target(m, text).value_or(m);
    });
}

MultiCursorSet MultiCursorEngine::extendWordLeft(const QList<MultiCursor>& cursors, int primary,
                                                 const QString& text) {
    const WordIndex words(text);
    return extendToWord(cursors, primary, text,
                        [&](qsizetype p, const QString&) { return words.previousStart(p); });
}

MultiCursorSet MultiCursorEngine::extendWordRight(const QList<MultiCursor>& cursors, int primary,
                                                  const QString& text) {
    const WordIndex words(text);
    return extendToWord(cursors, primary, text,
                        [&](qsizetype p, const QString&) { return words.nextEnd(p); });
}

MultiCursorSet MultiCursorEngine::extendToLineStart(const QList<MultiCursor>& cursors, int primary,
                                                    const QString& text) {
    return extend(cursors, primary, text,
                  [](qsizetype m, const LineIndex& lines) { return lines.bounds(m).start; });
}

MultiCursorSet MultiCursorEngine::extendToLineEnd(const QList<MultiCursor>& cursors, int primary,
                                                  const QString& text) {
    return extend(cursors, primary, text,
                  [](qsizetype m, const LineIndex& lines) { return lines.bounds(m).contentEnd; });
}

// ---- Words and lines ----

QList<TextRange> MultiCursorEngine::wordRanges(const QString& text) {
    QList<TextRange> words;
    Breaks::enumerate(text, Breaks::Unit::Word, [&](const Breaks::Segment& segment) {
        if (segment.isWordLike()) words.append(TextRange(segment.start, segment.length));
        return true;
    });
    return words;
}

std::optional<qsizetype> MultiCursorEngine::nextWordEnd(qsizetype position, const QString& text) {
    return WordIndex(text).nextEnd(position);
}

std::optional<qsizetype> MultiCursorEngine::previousWordStart(qsizetype position,
                                                              const QString& text) {
    return WordIndex(text).previousStart(position);
}

MultiCursorEngine::LineBounds MultiCursorEngine::lineBounds(qsizetype position, const QString& text) {
    return LineIndex(text).bounds(position);
}

// ---- Column selection ----

QList<TextRange> MultiCursorEngine::rectangularCursors(const QList<MultiCursorFragment>& fragments,
                                                       const QRectF& rect,
                                                       const IndexLookup& lookup) {
    QList<TextRange> ranges;
    for (const MultiCursorFragment& fragment : fragments) {
        const QRectF& u = fragment.usedRect;
        if (u.bottom() < rect.top() || u.top() > rect.bottom()) continue;
        const qsizetype cl = fragment.contentRange.location;
        const qsizetype ce = fragment.contentRange.end();
        if (rect.left() >= u.right()) {
            ranges.append(TextRange(ce, 0));
        } else if (rect.right() <= u.left()) {
            ranges.append(TextRange(cl, 0));
        } else {
            const double x1 = std::min(u.right(), std::max(rect.left(), u.left()));
            const double x2 = std::min(u.right(), std::max(rect.right(), u.left()));
            const qsizetype i1 = lookup ? lookup(fragment, x1) : cl;
            const qsizetype i2 = lookup ? lookup(fragment, x2) : cl;
            const qsizetype lo = std::min(ce, std::max(cl, std::min(i1, i2)));
            const qsizetype hi = std::min(ce, std::max(cl, std::max(i1, i2)));
            ranges.append(TextRange(lo, hi - lo));
        }
    }
    return ranges;
}

// ---- Edits ----

namespace {

// Input indexes ordered by cursor location, stable.
std::vector<int> textOrder(const QList<MultiCursor>& cursors) {
    std::vector<int> order(std::size_t(cursors.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return cursors.at(a).location() < cursors.at(b).location();
    });
    return order;
}

}  // namespace

MultiCursorChange MultiCursorEngine::insert(const QString& string, const QList<MultiCursor>& cursors,
                                            int primary, const QString& text) {
    QList<Edit> edits;
    QList<Step> steps;
    for (const int i : textOrder(cursors)) {
        const MultiCursor& c = cursors.at(i);
        if (c.range.length > 0 || !string.isEmpty()) {
            steps.append({Step::Kind::edit, int(edits.size()), i, 0});
            edits.append({i, c.range, string, c.location() + string.size()});
        } else {
            steps.append({Step::Kind::keep, 0, i, c.location()});
        }
    }
    return assemble(edits, steps, int(cursors.size()), primary, text);
}

MultiCursorChange MultiCursorEngine::deleteAt(const QList<MultiCursor>& cursors, int primary,
                                              const QString& text, DeleteKind kind) {
    const qsizetype length = text.size();
    std::optional<WordIndex> words;
    if (kind == DeleteKind::wordBackward || kind == DeleteKind::wordForward) words.emplace(text);
    QList<Edit> edits;
    QList<Step> steps;
    for (const int i : textOrder(cursors)) {
        const MultiCursor& c = cursors.at(i);
        const qsizetype x = c.location();
        std::optional<TextRange> range;
        if (c.range.length > 0) {
            range = c.range;  // a selection is always deleted whole
        } else {
            switch (kind) {
            case DeleteKind::backward:
                if (x > 0) {
                    const TextRange character = characterAt(text, std::min(x, length) - 1);
                    if (character.length > 0) range = character;
                }
                break;
            case DeleteKind::forward:
                if (x >= 0 && x < length) {
                    const TextRange character = characterAt(text, x);
                    if (character.length > 0) range = character;
                }
                break;
            case DeleteKind::wordBackward:
                if (const auto s = words->previousStart(x); s && *s < x) range = TextRange(*s, x - *s);
                break;
            case DeleteKind::wordForward:
                if (const auto e = words->nextEnd(x); e && *e > x) range = TextRange(x, *e - x);
                break;
            }
        }
        if (range) {
            steps.append({Step::Kind::edit, int(edits.size()), i, 0});
            edits.append({i, *range, QString(), range->location});
        } else {
            steps.append({Step::Kind::keep, 0, i, x});
        }
    }
    return assemble(edits, steps, int(cursors.size()), primary, text);
}

MultiCursorChange MultiCursorEngine::deleteBackward(const QList<MultiCursor>& cursors, int primary,
                                                    const QString& text) {
    return deleteAt(cursors, primary, text, DeleteKind::backward);
}

MultiCursorChange MultiCursorEngine::deleteForward(const QList<MultiCursor>& cursors, int primary,
                                                   const QString& text) {
    return deleteAt(cursors, primary, text, DeleteKind::forward);
}

MultiCursorChange MultiCursorEngine::deleteWordBackward(const QList<MultiCursor>& cursors,
                                                        int primary, const QString& text) {
    return deleteAt(cursors, primary, text, DeleteKind::wordBackward);
}

MultiCursorChange MultiCursorEngine::deleteWordForward(const QList<MultiCursor>& cursors,
                                                       int primary, const QString& text) {
    return deleteAt(cursors, primary, text, DeleteKind::wordForward);
}

QList<MultiCursorEngine::Cluster> MultiCursorEngine::clusters(const QList<TextRange>& ranges,
                                                              const QList<bool>& mergeable) {
    QList<Cluster> own;
    own.reserve(ranges.size());
    for (qsizetype i = 0; i < ranges.size(); ++i) own.append({int(i), ranges.at(i), {int(i)}});

    std::vector<int> order;
    for (qsizetype i = 0; i < ranges.size(); ++i)
        if (i < mergeable.size() && mergeable.at(i)) order.push_back(int(i));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return ranges.at(a).location < ranges.at(b).location;
    });

    // Built clusters, and for every mergeable edit the cluster it belongs to.
    std::vector<Cluster> built;
    std::vector<int> clusterOf(std::size_t(ranges.size()), -1);
    for (const int e : order) {
        const TextRange& r = ranges.at(e);
        if (!built.empty()) {
            Cluster& last = built.back();
            const qsizetype larger = std::max(last.range.location, r.location);
            const qsizetype smaller = std::min(last.range.end(), r.end());
            if (larger < smaller) {
                const qsizetype from = std::min(last.range.location, r.location);
                const qsizetype to = std::max(last.range.end(), r.end());
                last.range = TextRange(from, to - from);
                last.members.append(e);
                last.leader = std::min(last.leader, e);
                clusterOf[std::size_t(e)] = int(built.size()) - 1;
                continue;
            }
        }
        built.push_back({e, r, {e}});
        clusterOf[std::size_t(e)] = int(built.size()) - 1;
    }
    for (qsizetype i = 0; i < ranges.size(); ++i)
        if (clusterOf[std::size_t(i)] >= 0) own[i] = built[std::size_t(clusterOf[std::size_t(i)])];
    return own;
}

QString MultiCursorEngine::applying(const QList<MultiCursorChange::Replacement>& replacements,
                                    const QString& text) {
    QList<MultiCursorChange::Replacement> sorted = replacements;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.range.location > b.range.location;
    });
    // Fast path: ranges that fit and do not overlap are copied in one forward pass.
    bool disjoint = true;
    for (qsizetype i = 0; i < sorted.size() && disjoint; ++i) {
        const TextRange& r = sorted.at(i).range;
        if (!r.fitsIn(text.size())) disjoint = false;
        if (i > 0 && r.end() > sorted.at(i - 1).range.location) disjoint = false;
    }
    if (!disjoint) {
        QString result = text;
        for (const auto& replacement : sorted) {
            const TextRange& r = replacement.range;
            if (r.location < 0 || r.length < 0 || r.end() > result.size()) continue;
            result.replace(r.location, r.length, replacement.text);
        }
        return result;
    }
    QString result;
    qsizetype grow = 0;
    for (const auto& replacement : sorted) grow += replacement.text.size() - replacement.range.length;
    result.reserve(text.size() + std::max<qsizetype>(grow, 0));
    qsizetype at = 0;
    for (qsizetype i = sorted.size() - 1; i >= 0; --i) {
        const auto& replacement = sorted.at(i);
        result.append(QStringView(text).mid(at, replacement.range.location - at));
        result.append(replacement.text);
        at = replacement.range.end();
    }
    result.append(QStringView(text).mid(at));
    return result;
}

MultiCursorChange MultiCursorEngine::assemble(const QList<Edit>& edits, const QList<Step>& steps,
                                              int cursorCount, int primary, const QString& text) {
    QList<TextRange> ranges;
    QList<bool> mergeable;
    ranges.reserve(edits.size());
    mergeable.reserve(edits.size());
    for (const Edit& edit : edits) {
        ranges.append(edit.range);
        mergeable.append(edit.text.isEmpty());
    }
    const QList<Cluster> clustered = clusters(ranges, mergeable);

    QList<MultiCursor> slots(cursorCount);
    MultiCursorChange change;
    qsizetype d = 0;
    for (const Step& step : steps) {
        if (step.kind == Step::Kind::keep) {
            slots[step.source] = MultiCursor::caret(step.location + d);
            continue;
        }
        const Cluster& cluster = clustered.at(step.edit);
        if (cluster.leader != step.edit) continue;  // its leader has placed it
        const Edit& edit = edits.at(step.edit);
        const qsizetype p = d + (edit.text.isEmpty() ? cluster.range.location : edit.caret);
        for (const int member : cluster.members) slots[edits.at(member).source] = MultiCursor::caret(p);
        change.replacements.append({cluster.range, edit.text});
        d += edit.text.size() - cluster.range.length;
    }
    std::stable_sort(change.replacements.begin(), change.replacements.end(),
                     [](const auto& a, const auto& b) { return a.range.location > b.range.location; });
    const MultiCursorSet normalized = normalize(slots, primary, applying(change.replacements, text));
    change.cursors = normalized.cursors;
    change.primaryIndex = normalized.primary;
    return change;
}

}  // namespace MarkdownEditing
