/*
 * Runs a text view that hands plain Tab to focus movement and draws a vertical line down each side
 * of the viewport before the base class paints its own background.
 */
#include "app/settings/VTKeywordTextField.h"

#include <QKeyEvent>
#include <QPainter>

VTKeywordTextField::VTKeywordTextField(QWidget* parent) : KBLinedTextView(parent) {
    QFont font(QStringLiteral("Helvetica"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(15);
    setFont(font);
}

void VTKeywordTextField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier) {
        focusNextPrevChild(true);
        return;
    }
    // Escape keeps the text view's own meaning here.
    QPlainTextEdit::keyPressEvent(event);
}

void VTKeywordTextField::drawViewBackground(QPainter& painter, const QRectF& area) {
    const QRectF bounds(viewport()->rect());
    painter.save();
    painter.setPen(QPen(QColor::fromRgbF(0.5f, 0.5f, 0.5f), 1));
    // At scale 1, a pen 1 wide centred half a unit in covers one pixel column, so the line stays
    // sharp: left edge 0 gives x = 0.5.
    painter.drawLine(QPointF(bounds.left() + 0.5, bounds.top()), QPointF(bounds.left() + 0.5, bounds.bottom()));
    painter.drawLine(QPointF(bounds.right() - 0.5, bounds.top()), QPointF(bounds.right() - 0.5, bounds.bottom()));
    painter.restore();
    KBLinedTextView::drawViewBackground(painter, area);
}
