/*
 * Converts typewriter modes to names and fractions, and keeps the caret line at a fraction of the
 * viewport height. apply first widens the scroll bar's range through a helper object that lives as
 * a child of the view, then calls scroll, which can only move within that range. The helper
 * remembers the range the text edit asked for and adds its room again whenever that range changes.
 * The document's margins are only read, so the reported inset is their sum with the helper's room.
 */
#include "MarkdownEditing/TypewriterScrolling.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace MarkdownEditing {

QString rawValue(MarkdownTypewriterMode mode) {
    switch (mode) {
    case MarkdownTypewriterMode::off: return QStringLiteral("off");
    case MarkdownTypewriterMode::top: return QStringLiteral("top");
    case MarkdownTypewriterMode::middle: return QStringLiteral("middle");
    case MarkdownTypewriterMode::bottom: return QStringLiteral("bottom");
    }
    return {};
}

// Compares against rawValue, so both directions share one spelling; the match is case-sensitive,
// and "Top" gives none.
std::optional<MarkdownTypewriterMode> typewriterModeFromRawValue(const QString& raw) {
    for (MarkdownTypewriterMode mode : allTypewriterModes())
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

QString title(MarkdownTypewriterMode mode) {
    switch (mode) {
    case MarkdownTypewriterMode::off: return QStringLiteral("Off");
    case MarkdownTypewriterMode::top: return QStringLiteral("Top");
    case MarkdownTypewriterMode::middle: return QStringLiteral("Middle");
    case MarkdownTypewriterMode::bottom: return QStringLiteral("Bottom");
    }
    return {};
}

QList<MarkdownTypewriterMode> allTypewriterModes() {
    return {MarkdownTypewriterMode::off, MarkdownTypewriterMode::top,
            MarkdownTypewriterMode::middle, MarkdownTypewriterMode::bottom};
}

std::optional<double> anchorFraction(MarkdownTypewriterMode mode) {
    switch (mode) {
    case MarkdownTypewriterMode::off: return std::nullopt;
    case MarkdownTypewriterMode::top: return 0.2;
    case MarkdownTypewriterMode::middle: return 0.5;
    case MarkdownTypewriterMode::bottom: return 0.8;
    }
    return std::nullopt;
}

namespace TypewriterScrolling {

namespace {

// Both ends get the same room, so the factor is the larger of the anchor fraction and its
// remainder: at 0.2 the last line needs 0.8 of the height below it, at 0.8 the first line needs
// 0.8 above.
double insetFactor(MarkdownTypewriterMode mode) {
    switch (mode) {
    case MarkdownTypewriterMode::off: return 0;
    case MarkdownTypewriterMode::top: return 0.8;
    case MarkdownTypewriterMode::middle: return 0.5;
    case MarkdownTypewriterMode::bottom: return 0.8;
    }
    return 0;
}

// Room above and below the document, in the view: the scroll bar's range reaches that far past
// the document's ends. The text edit sets the range again on every layout change; the range
// signal comes before the value is re-bounded, so the room is put back before the scroll
// position could be cut.
class ScrollRoom : public QObject {
  public:
    // Being a child of the view, the helper is deleted with it and can be found again by its
    // object name. The range read here is taken as the natural one, so a view must have at most
    // one helper.
    explicit ScrollRoom(QTextEdit* view) : QObject(view), m_bar(view->verticalScrollBar()) {
        setObjectName(QStringLiteral("vtTypewriterScrollRoom"));
        m_naturalMin = m_bar->minimum();
        m_naturalMax = m_bar->maximum();
        connect(m_bar, &QScrollBar::rangeChanged, this, [this](int min, int max) {
            // extend's own setRange emits this signal too; without the guard the widened range
            // would be stored as the natural one and grow with every pass.
            if (m_adjusting) return;
            m_naturalMin = min;
            m_naturalMax = max;
            extend();
        });
    }
    // The scroll bar counts whole points; the room is reported as it was asked.
    void setRoom(double room) {
        m_room = room;
        const int points = int(std::lround(room));
        // Changes below a whole point leave the bar alone, yet m_room already holds the exact
        // value.
        if (points == m_top && points == m_bottom) return;
        m_top = m_bottom = points;
        extend();
    }
    double room() const { return m_room; }

    static ScrollRoom* of(const QTextEdit* view) {
        return view ? dynamic_cast<ScrollRoom*>(view->findChild<QObject*>(
                          QStringLiteral("vtTypewriterScrollRoom"), Qt::FindDirectChildrenOnly))
                    : nullptr;
    }

  private:
    void extend() {
        if (!m_bar) return;
        m_adjusting = true;
        // A natural range of 0 to 1000 with 460 points of room becomes -460 to 1460; negative
        // values show the room above the document.
        m_bar->setRange(m_naturalMin - m_top, m_naturalMax + m_bottom);
        m_adjusting = false;
    }
    // Turns null when the bar is destroyed, and extend then does nothing.
    QPointer<QScrollBar> m_bar;
    int m_naturalMin = 0, m_naturalMax = 0;
    int m_top = 0, m_bottom = 0;
    double m_room = 0;
    bool m_adjusting = false;
};

void setRoom(QTextEdit* view, double room) {
    ScrollRoom* scrollRoom = ScrollRoom::of(view);
    room = std::max(0.0, room);
    if (!scrollRoom) {
        // A view that never needed room gets no helper; an existing one is kept and set to 0.
        if (room == 0) return;
        scrollRoom = new ScrollRoom(view);
    }
    scrollRoom->setRoom(room);
}

}  // namespace

double verticalInset(MarkdownTypewriterMode mode, double visibleHeight) {
    if (visibleHeight <= 0) return 0;
    return insetFactor(mode) * visibleHeight;
}

QMarginsF edgeInsets(MarkdownTypewriterMode mode, double extraHeight, const QMarginsF& base) {
    const std::optional<double> a = anchorFraction(mode);
    if (!a || extraHeight <= 0) return base;
    // An extra height of 100 at the top anchor adds 20 above and 80 below.
    return QMarginsF(base.left(), base.top() + extraHeight * *a, base.right(),
                     base.bottom() + extraHeight * (1 - *a));
}

QSizeF documentInset(const QTextEdit* view) {
    if (!view) return {};
    const QTextFrameFormat format = view->document()->rootFrame()->frameFormat();
    return QSizeF(format.leftMargin(), format.topMargin());
}

QSizeF currentInset(const QTextEdit* view) {
    QSizeF inset = documentInset(view);
    if (const ScrollRoom* room = ScrollRoom::of(view)) inset.rheight() += room->room();
    return inset;
}

void apply(MarkdownTypewriterMode mode, QTextEdit* view, const QSizeF& baseInset) {
    if (!view) return;
    if (mode == MarkdownTypewriterMode::off) {
        // No room gives the bar its natural range back; the caret line is not scrolled to.
        setRoom(view, 0);
        return;
    }
    const double height = view->viewport()->height();
    if (height <= 1) return;
    const double vertical = std::max(baseInset.height(), height * insetFactor(mode));
    // The document's top margin already supplies part of the inset, so only the rest becomes room:
    // with a height of 600, mode top and a margin of 20, that is 480 - 20 = 460. This must come
    // before scroll, whose target is clamped to the bar's range.
    setRoom(view, vertical - documentInset(view).height());
    scroll(view, *anchorFraction(mode));
}

void scroll(QTextEdit* view, double anchor) {
    if (!view) return;
    QTextDocument* doc = view->document();
    // characterCount includes the final paragraph separator, so an empty document gives 0 and has
    // no line to place.
    const int length = doc->characterCount() - 1;
    if (length <= 0) return;
    const int c = std::min(length - 1, view->textCursor().selectionStart());
    const QTextBlock block = doc->findBlock(c);
    QTextLayout* layout = block.layout();
    if (!layout) return;
    // The scroll range follows the laid-out height, inset included.
    (void)doc->documentLayout()->documentSize();
    const QRectF blockRect = doc->documentLayout()->blockBoundingRect(block);
    // The layout counts positions from the start of its block, and its line rectangles start at
    // the block's top, hence the subtraction here and the added blockRect.top() below.
    const QTextLine line = layout->lineForTextPosition(c - block.position());
    if (!line.isValid()) return;
    const double mid = blockRect.top() + line.rect().center().y();
    QScrollBar* bar = view->verticalScrollBar();
    const double height = view->viewport()->height();
    if (height <= 0) return;
    // The document height now shown at the anchor. With the bar at 100, a height of 600 and anchor
    // 0.5 it is 400; a line centred at 700 moves the bar by 300 to 400, which puts it 300 below
    // the viewport's top.
    const double target = bar->value() + anchor * height;
    if (std::abs(mid - target) <= 0.5) return;
    const double next = std::clamp<double>(bar->value() + (mid - target), bar->minimum(), bar->maximum());
    bar->setValue(int(std::lround(next)));
}

}  // namespace TypewriterScrolling
}  // namespace MarkdownEditing
