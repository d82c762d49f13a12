/*
 * Paints ruled lines and an optional faint picture on the viewport, then lets QPlainTextEdit paint
 * the text over them. paintEvent calls drawViewBackground, which collects the rectangles of the
 * visible text lines and passes them to ruledLinePositions; the results are kept so that the last
 * paint can be queried. The setters just store a value and ask for a repaint. One dirty-state hook
 * is shared by the views of this class and runs on textChanged.
 */
#include "app/classic_editor/KBLinedTextView.h"
#include "platform/ui/FixedPitchFont.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTextBlock>
#include <cmath>

namespace {
std::function<void()>& dirtyStateHook() {
    // Function-local, so the hook exists from its first use on, whichever code asks first.
    static std::function<void()> hook;
    return hook;
}
}  // namespace

void KBLinedTextView::setDirtyStateHook(std::function<void()> hook) { dirtyStateHook() = std::move(hook); }

void KBLinedTextView::runDirtyStateHook() {
    // Calling an empty std::function would throw.
    if (dirtyStateHook()) dirtyStateHook()();
}

KBLinedTextView::KBLinedTextView(QWidget* parent)
    : QPlainTextEdit(parent), m_lineColor(QColor::fromRgbF(0.502f, 0.547f, 0.598f, 0.25f)) {
    setFont(platform::fixedPitchFont(15));
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [] { runDirtyStateHook(); });
}

void KBLinedTextView::setLineColor(const QColor& color) {
    m_lineColor = color;
    viewport()->update();
}

void KBLinedTextView::setImage(const QImage& image) {
    m_image = image;
    viewport()->update();
}

void KBLinedTextView::setDrawsLinesAndImage(bool draws) {
    m_drawsLinesAndImage = draws;
    viewport()->update();
}

QList<int> KBLinedTextView::ruledLinePositions(const QList<QRectF>& fragments, const QRectF& area,
                                               qreal lineHeight) {
    QList<int> lines;
    qreal position = area.top();
    for (const QRectF& f : fragments) {
        position = f.bottom();
        lines << int(std::floor(position));
        // The spacing below the text follows the last fragment that has a height, so the rules run
        // on evenly from it.
        if (f.height() > 0) lineHeight = f.height();
    }
    // Without a positive step the loop below would never reach the bottom. With no fragments, an
    // area from 0 to 40 and a step of 14, the lines fall at 14, 28 and 42.
    if (lineHeight <= 0) return lines;
    // Whole lines on to the bottom; the last may fall on or just beyond the edge.
    while (position < area.bottom()) {
        position += lineHeight;
        lines << int(std::floor(position));
    }
    return lines;
}

QRectF KBLinedTextView::imageRectInArea(const QSizeF& imageSize, const QRectF& area) {
    if (imageSize.isEmpty() || area.isEmpty()) return {};
    // The huge width leaves the height as the binding limit. A 200 by 100 picture in a 100 by 100
    // area comes out 200 wide, which is too much, so it is fitted to the width instead: 100 by 50,
    // starting 25 down.
    QSizeF size = imageSize.scaled(QSizeF(1e9, area.height()), Qt::KeepAspectRatio);
    if (size.width() > area.width()) {
        size = imageSize.scaled(QSizeF(area.width(), 1e9), Qt::KeepAspectRatio);
        return {area.left(), area.top() + (area.height() - size.height()) / 2, size.width(), size.height()};
    }
    return {area.left() + (area.width() - size.width()) / 2, area.top(), size.width(), size.height()};
}

void KBLinedTextView::drawViewBackground(QPainter& painter, const QRectF& area) {
    // Cleared first, so a paint that draws no picture or no lines reports none.
    m_lastImageRect = {};
    m_lastRuledLines.clear();
    if (!m_image.isNull()) {
        m_lastImageRect = imageRectInArea(m_image.size(), area);
        painter.save();
        painter.setOpacity(0.25);
        painter.drawImage(m_lastImageRect, m_image);
        painter.restore();
        if (!m_drawsLinesAndImage) return;
    }
    QList<QRectF> fragments;
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF geometry = blockBoundingGeometry(block).translated(offset);
        if (geometry.top() > area.bottom()) break;
        // A hidden block is skipped but does not end the walk, as visible ones may follow it.
        if (!block.isVisible()) continue;
        const QTextLayout* layout = block.layout();
        for (int i = 0; layout && i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            fragments << QRectF(geometry.left(), geometry.top() + line.y(), geometry.width(), line.height());
        }
    }
    const qreal lineHeight = QFontMetricsF(font()).lineSpacing();
    m_lastRuledLines = ruledLinePositions(fragments, area, lineHeight > 0 ? lineHeight : 14);
    painter.save();
    painter.setPen(QPen(m_lineColor, 1));
    // The half pixel centres the one-pixel pen on a pixel row.
    for (int y : m_lastRuledLines) painter.drawLine(QPointF(area.left(), y + 0.5), QPointF(area.right(), y + 0.5));
    painter.restore();
}

// The inner scope ends the background painter before the base class opens its own on the same
// viewport, since a paint device takes one painter at a time.
void KBLinedTextView::paintEvent(QPaintEvent* event) {
    {
        // The whole visible area is ruled anew each time, so lines never tear while typing or
        // scrolling.
        QPainter painter(viewport());
        drawViewBackground(painter, QRectF(viewport()->rect()));
    }
    QPlainTextEdit::paintEvent(event);
}

void KBLinedTextView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Calls QWidget's version directly, past the text view's override, which depends on the
        // Tab setting.
        QWidget::focusNextPrevChild(false);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
