/*
 * Draws block numbers in a strip gained by widening the text edit's left viewport margin. The
 * constructor saves the old margin, sets its own and hooks the viewport, the scroll bar, the
 * document and its layout. From then on a resize or move of the viewport runs through eventFilter
 * into place, while scrolling and edits just request a repaint. paintEvent draws what
 * visibleLabels works out from the current scroll position, so no label positions are kept between
 * paints. The saved margin is put back by uninstall, not by the destructor.
 */
#include "MarkdownEditing/LineNumberRulerView.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <cmath>

#include "MarkdownEditing/MarkdownPresentationLayer.h"
#include "MarkdownEditing/SystemColors.h"

namespace MarkdownEditing {

namespace {

// The viewport margins of a scroll area are the area's own to set; reached through a member
// pointer taken in a derived class.
struct MarginAccess : QAbstractScrollArea {
    static void setMargins(QAbstractScrollArea* area, const QMargins& margins) {
        // Naming the derived class passes the access check for a protected member, yet the
        // pointer's type belongs to QAbstractScrollArea, so it applies to any scroll area without
        // a cast.
        void (QAbstractScrollArea::*set)(const QMargins&) = &MarginAccess::setViewportMargins;
        (area->*set)(margins);
    }
    static QMargins margins(const QAbstractScrollArea* area) {
        QMargins (QAbstractScrollArea::*get)() const = &MarginAccess::viewportMargins;
        return (area->*get)();
    }
};

}  // namespace

LineNumberRulerView* LineNumberRulerView::install(QTextEdit* view) {
    if (!view) return nullptr;
    return new LineNumberRulerView(view);
}

void LineNumberRulerView::uninstall(QTextEdit* view, LineNumberRulerView* ruler) {
    if (!ruler) return;
    // The margin is restored only on the view this ruler was built for; the ruler is deleted in
    // either case.
    if (view && ruler->m_view == view) {
        QMargins margins = MarginAccess::margins(view);
        margins.setLeft(ruler->m_previousLeftMargin);
        MarginAccess::setMargins(view, margins);
    }
    delete ruler;
}

LineNumberRulerView::LineNumberRulerView(QTextEdit* view)
    : QWidget(view), m_view(view), m_textColor(systemColor(SystemColor::secondaryLabel)),
      m_font(MarkdownPresentationLayer::monospaceFont(QFont(), 11)) {
    QMargins margins = MarginAccess::margins(view);
    m_previousLeftMargin = margins.left();
    margins.setLeft(kThickness);
    MarginAccess::setMargins(view, margins);
    // The viewport is placed after the view's own resize: follow the viewport's.
    view->viewport()->installEventFilter(this);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    connect(view->document(), &QTextDocument::contentsChanged, this, [this] { update(); });
    connect(view->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged,
            this, [this] { update(); });
    place();
    show();
}

LineNumberRulerView::~LineNumberRulerView() {
    if (m_view) m_view->viewport()->removeEventFilter(this);
}

void LineNumberRulerView::setTextColor(const QColor& color) {
    m_textColor = color;
    update();
}

void LineNumberRulerView::place() {
    if (!m_view) return;
    const QRect viewport = m_view->viewport()->geometry();
    // Ruler and viewport are both placed in the view's coordinates, so the strip's right edge
    // meets the viewport's left edge: a viewport at x = 41 puts the ruler at x = 1.
    setGeometry(viewport.left() - kThickness, viewport.top(), kThickness, viewport.height());
}

bool LineNumberRulerView::eventFilter(QObject* watched, QEvent* event) {
    if (m_view && watched == m_view->viewport() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    // The event is watched, not consumed, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

QList<LineNumberRulerView::Label> LineNumberRulerView::visibleLabels() const {
    QList<Label> out;
    if (!m_view) return out;
    QTextDocument* doc = m_view->document();
    if (doc->isEmpty()) return out;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    (void)layout->documentSize();
    const double top = m_view->verticalScrollBar()->value();
    const double bottom = top + m_view->viewport()->height();
    const QFontMetricsF metrics(m_font);
    // Start at the block at the top of the visible area; numbers count blocks from 1.
    QTextBlock block = doc->findBlock(m_view->cursorForPosition(QPoint(0, 0)).position());
    while (block.isValid() && block.previous().isValid() &&
           layout->blockBoundingRect(block).top() > top)
        block = block.previous();
    for (; block.isValid(); block = block.next()) {
        // The empty line after a final line break gets no number.
        if (!block.next().isValid() && block.length() == 1 && block.previous().isValid()) break;
        const double blockTop = layout->blockBoundingRect(block).top();  // lays the block out
        const QTextLayout* textLayout = block.layout();
        if (!textLayout || textLayout->lineCount() == 0) continue;
        const QTextLine line = textLayout->lineAt(0);
        const double height = line.height();
        if (height <= 0) continue;
        const double y = blockTop + line.y();
        // Blocks run downwards, so the first one more than a line height below the area ends the
        // loop, while one above it is merely skipped.
        if (y > bottom + height) break;
        if (top > y + height) continue;
        const QString text = QString::number(block.blockNumber() + 1);
        const QSizeF size(metrics.horizontalAdvance(text), metrics.height());
        // Subtracting top turns document into ruler coordinates, and the label is centred on the
        // block's first line: height 20, label height 14, y 100 and top 40 give 3 + 60 = 63.
        const double labelY = std::floor((height - size.height()) * 0.5 + (y - top));
        // Right-aligned: a label 14 wide starts at 40 - 14 - 6 = 20, and one wider than 32 is
        // pinned at 2.
        const double labelX = std::max<double>(width() - size.width() - kRightPadding, kMinimumLeft);
        out.append(Label{block.blockNumber() + 1, QPointF(labelX, labelY), size});
    }
    return out;
}

void LineNumberRulerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(m_font);
    painter.setPen(m_textColor);
    for (const Label& label : visibleLabels())
        painter.drawText(QRectF(label.origin, label.size), Qt::AlignRight | Qt::AlignTop,
                         QString::number(label.number));
}

}  // namespace MarkdownEditing
