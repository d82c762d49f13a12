#pragma once
// The pure core of multiple cursors: normalisation, the split of selections into lines,
// moves and extensions by composed character, word and line, column cursors and the edits of
// one keystroke at every cursor. No state; the controller keeps the cursors and performs the
// changes. Offsets are UTF-16 units of the text. Every function is O(n log n) in the cursors
// plus one pass over the text where lines or words are needed.
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>

#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

struct MultiCursor {
    // The selection; length 0 is a caret.
    TextRange range;
    // x in text-container points kept across vertical moves; none when not set.
    std::optional<double> preferredX;
    // The end of the selection that extension does not move.
    qsizetype anchor = 0;

    MultiCursor() = default;
    MultiCursor(TextRange range, std::optional<double> preferredX = std::nullopt,
                std::optional<qsizetype> anchor = std::nullopt)
        : range(range), preferredX(preferredX), anchor(anchor.value_or(range.location)) {}
    static MultiCursor caret(qsizetype at) { return MultiCursor(TextRange(at, 0)); }

    qsizetype location() const { return range.location; }
    qsizetype end() const { return range.end(); }

    friend bool operator==(const MultiCursor& a, const MultiCursor& b) {
        return a.range == b.range && a.anchor == b.anchor && a.preferredX == b.preferredX;
    }
};

// One laid-out line: its used rectangle and the characters that can hold a caret.
struct MultiCursorFragment {
    QRectF usedRect;
    TextRange contentRange;
    friend bool operator==(const MultiCursorFragment&, const MultiCursorFragment&) = default;
};

// Cursors with the index of the primary one.
struct MultiCursorSet {
    QList<MultiCursor> cursors;
    int primary = 0;
    friend bool operator==(const MultiCursorSet&, const MultiCursorSet&) = default;
};

struct MultiCursorChange {
    struct Replacement {
        TextRange range;  // in the text before the change
        QString text;     // empty for a deletion
        friend bool operator==(const Replacement&, const Replacement&) = default;
    };
    // Highest location first, so performing them in order keeps the rest valid.
    QList<Replacement> replacements;
    // Normalised against the changed text.
    QList<MultiCursor> cursors;
    int primaryIndex = 0;
    friend bool operator==(const MultiCursorChange&, const MultiCursorChange&) = default;
};

class MultiCursorEngine {
  public:
    MultiCursorEngine() = delete;

    struct LineBounds {
        qsizetype start = 0;
        qsizetype contentEnd = 0;
        friend bool operator==(const LineBounds&, const LineBounds&) = default;
    };
    struct Cluster {
        int leader = 0;
        TextRange range;
        QList<int> members;
        friend bool operator==(const Cluster&, const Cluster&) = default;
    };
    // (fragment, x) -> insertion index, supplied by the view.
    using IndexLookup = std::function<qsizetype(const MultiCursorFragment&, double x)>;
    using WordTarget = std::function<std::optional<qsizetype>(qsizetype, const QString&)>;

    static MultiCursorSet normalize(const QList<MultiCursor>& cursors, int primary,
                                    const QString& text);
    static QList<TextRange> lineSegments(const TextRange& range, const QString& text);
    static QList<TextRange> splitIntoLines(const TextRange& range, const QString& text);
    static QList<MultiCursor> collapsedCursors(const QList<MultiCursor>& cursors,
                                               const QList<qsizetype>& locations,
                                               qsizetype length, bool keepPreferredX);

    static MultiCursorSet moveLeft(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet moveRight(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet moveWordLeft(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet moveWordRight(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet moveToLineStart(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet moveToLineEnd(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet moveToDocumentBoundary(const QList<MultiCursor>& cursors, int primary,
                                                 const QString& text, bool toStart);
    static MultiCursorSet moveCursors(const QList<MultiCursor>& cursors,
                                      const QList<qsizetype>& targets, bool keepPreferredX,
                                      int primary, const QString& text);

    static MultiCursorSet extendLeft(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet extendRight(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet extendWordLeft(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet extendWordRight(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet extendToLineStart(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet extendToLineEnd(const QList<MultiCursor>& cursors, int primary, const QString& text);
    static MultiCursorSet extendToWord(const QList<MultiCursor>& cursors, int primary,
                                       const QString& text, const WordTarget& target);

    // Words are the segments of ICU's word breaks whose rule status is not "none".
    static QList<TextRange> wordRanges(const QString& text);
    static std::optional<qsizetype> nextWordEnd(qsizetype position, const QString& text);
    static std::optional<qsizetype> previousWordStart(qsizetype position, const QString& text);
    static LineBounds lineBounds(qsizetype position, const QString& text);

    // One range per fragment the rectangle crosses, in fragment order.
    static QList<TextRange> rectangularCursors(const QList<MultiCursorFragment>& fragments,
                                               const QRectF& rect, const IndexLookup& lookup);

    // Edits at every cursor.
    static MultiCursorChange insert(const QString& string, const QList<MultiCursor>& cursors,
                                    int primary, const QString& text);
    static MultiCursorChange deleteBackward(const QList<MultiCursor>& cursors, int primary,
                                            const QString& text);
    static MultiCursorChange deleteForward(const QList<MultiCursor>& cursors, int primary,
                                           const QString& text);
    static MultiCursorChange deleteWordBackward(const QList<MultiCursor>& cursors, int primary,
                                                const QString& text);
    static MultiCursorChange deleteWordForward(const QList<MultiCursor>& cursors, int primary,
                                               const QString& text);
    // One cluster per range: overlapping deletions share one.
    static QList<Cluster> clusters(const QList<TextRange>& ranges, const QList<bool>& mergeable);
    static QString applying(const QList<MultiCursorChange::Replacement>& replacements,
                            const QString& text);

  private:
    struct Edit {
        int source = 0;
        TextRange range;
        QString text;
        qsizetype caret = 0;
    };
    struct Step {
        enum class Kind { edit, keep } kind = Kind::keep;
        int edit = 0;
        int source = 0;
        qsizetype location = 0;
    };
    enum class DeleteKind { backward, forward, wordBackward, wordForward };
    static MultiCursorChange deleteAt(const QList<MultiCursor>& cursors, int primary,
                                      const QString& text, DeleteKind kind);
    static MultiCursorChange assemble(const QList<Edit>& edits, const QList<Step>& steps,
                                      int cursorCount, int primary, const QString& text);
};

}  // namespace MarkdownEditing
