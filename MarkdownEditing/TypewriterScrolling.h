#pragma once
// Typewriter scrolling keeps the caret line at a fixed height of the visible area. The
// document's own inset is its root frame's margins; the typewriter inset adds room above and
// below it in the view (the vertical scroll bar's range reaches past the document's ends), so
// the first and last lines can reach the anchor and the document, its undo history and its
// modified state never change. Scrolling goes through the vertical scroll bar.
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QList>
#include <optional>

#include "MarkdownEditing/MarkdownTypewriterMode.h"

class QTextEdit;

namespace MarkdownEditing {

QString rawValue(MarkdownTypewriterMode mode);
std::optional<MarkdownTypewriterMode> typewriterModeFromRawValue(const QString& raw);
QString title(MarkdownTypewriterMode mode);
QList<MarkdownTypewriterMode> allTypewriterModes();
// 0.2, 0.5, 0.8; none for off.
std::optional<double> anchorFraction(MarkdownTypewriterMode mode);

namespace TypewriterScrolling {

// The mode's inset factor (0.8, 0.5, 0.8; 0 for off) times the height; 0 for a height that
// is not positive.
double verticalInset(MarkdownTypewriterMode mode, double visibleHeight);
// Base margins grown by extra height split at the anchor; off or no extra height: the base.
QMarginsF edgeInsets(MarkdownTypewriterMode mode, double extraHeight, const QMarginsF& base);
// The document's own inset: (left margin, top margin) of the root frame.
QSizeF documentInset(const QTextEdit* view);
// The inset the view shows: the document's, with the typewriter room above it.
QSizeF currentInset(const QTextEdit* view);
// Sets the inset for the mode (the base inset for off) and, unless off, scrolls the caret
// line onto the anchor. A visible height of 1 or less changes nothing.
void apply(MarkdownTypewriterMode mode, QTextEdit* view, const QSizeF& baseInset);
// Scrolls so the middle of the caret line sits at the anchor fraction of the visible height;
// within 0.5 points nothing moves.
void scroll(QTextEdit* view, double anchor);

}  // namespace TypewriterScrolling
}  // namespace MarkdownEditing
