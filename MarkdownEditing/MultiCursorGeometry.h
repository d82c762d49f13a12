#pragma once
// Caret geometry over a QTextDocument's layout, in document coordinates (the text
// container's: margins included, scrolling not). Vertical moves of several cursors, the x of
// an insertion point, the insertion index at a point and the laid-out lines a column
// selection crosses. Every function lays out what it reads first. Main thread only.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

#include "MarkdownEditing/MultiCursorEngine.h"

class QTextDocument;

namespace MarkdownEditing::MultiCursorGeometry {

// x of the insertion point at the index (clamped into the text).
double insertionPointX(qsizetype index, const QTextDocument& document);

// The visual line holding the index: its rectangle (the line's full height) and the
// characters it holds. None when the document has no layout.
struct LineFragment {
    QRectF rect;
    QRectF usedRect;
    TextRange characters;
    double baseline = 0;  // y of the line's baseline
};
std::optional<LineFragment> fragmentAt(qsizetype index, const QTextDocument& document);

// Where a caret at the position lands moving one visual line down or up at the x: on the
// nearest line below or above, never behind that line's break; the text's end (down) or
// start (up) when there is no such line.
qsizetype verticalTarget(qsizetype position, double x, bool down, const QTextDocument& document,
                         const QString& text);

// The same by characters alone, for views without layout: the column is kept, limited to the
// target line's content.
qsizetype textualLineMove(qsizetype from, bool down, const QString& text);

// The insertion index at the point: past the middle of a character, the index after it
// (never after a line break).
qsizetype insertionIndex(const QPointF& point, const QTextDocument& document, const QString& text);
// The character under the point, none for the empty text.
std::optional<qsizetype> characterIndex(const QPointF& point, const QTextDocument& document,
                                        const QString& text);

// The laid-out lines the rectangle crosses, in order, each with its first line piece; the
// empty last line after a final line break included.
QList<MultiCursorFragment> lineFragments(const QRectF& rect, const QTextDocument& document,
                                         const QString& text);
// The first fragment holding the y, else the last one; 0 for none.
int fragmentIndex(double y, const QList<MultiCursorFragment>& fragments);

}  // namespace MarkdownEditing::MultiCursorGeometry
