/*
 * Paints the marks as a transparent child widget laid over the viewport of a text edit. An event
 * filter on the viewport keeps the two the same size, and each paint reads the document's layout
 * afresh, moves it by the scroll bars' values and records what it drew in m_lastMarks. Nothing is
 * cached between paints, so an edit or a scroll needs a repaint of this layer, not an update of
 * its state.
 */
#include "app/classic_editor/VTInvisiblesLayoutManager.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>

VTInvisiblesLayoutManager::VTInvisiblesLayoutManager(QTextEdit* edit) : QWidget(edit->viewport()), m_edit(edit) {
    // Clicks and drags must reach the viewport below, and the background must stay unpainted, or
    // the layer would hide the text.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(edit->viewport()->rect());
    edit->viewport()->installEventFilter(this);
    show();
}

std::vector<std::pair<qsizetype, VTInvisiblesLayoutManager::Kind>>
VTInvisiblesLayoutManager::invisibleCharacters(const QString& text) {
    // Both forms of a line break count, so raw document text and converted text give the same
    // answer: "a\tb\n" yields a tab at 1 and a line feed at 3.
    std::vector<std::pair<qsizetype, Kind>> out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\t') out.emplace_back(i, Kind::tab);
        else if (c == u'\n' || c == QChar::ParagraphSeparator) out.emplace_back(i, Kind::lineFeed);
        else if (c == u' ') out.emplace_back(i, Kind::space);
    }
    return out;
}

bool VTInvisiblesLayoutManager::eventFilter(QObject* watched, QEvent* event) {
    // The viewport is the parent and outlives this layer; the text edit may already be half
    // destroyed when its viewport hides its children.
    QWidget* viewport = parentWidget();
    if (watched == viewport && event->type() == QEvent::Resize) setGeometry(viewport->rect());
    return QWidget::eventFilter(watched, event);
}

void VTInvisiblesLayoutManager::paintEvent(QPaintEvent* event) {
    (void)event;
    m_lastMarks.clear();
    if (!m_showsInvisibles) return;
    QTextDocument* document = m_edit->document();
    if (document->isEmpty()) return;
    QFont font = QTextCursor(document->begin()).charFormat().font();
    if (document->characterCount() <= 1) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(12);
    } else {
        QTextCursor first(document);
        // At position 1 the cursor reports the format of the character before it, so the marks
        // take the font of the first character.
        first.setPosition(1);
        font = first.charFormat().font();
    }
    const QColor color = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.3f);
    const QFontMetricsF metrics(font);
    QPainter painter(this);
    painter.setFont(font);
    painter.setPen(color);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF scroll(m_edit->horizontalScrollBar()->value(), m_edit->verticalScrollBar()->value());
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    auto drawMark = [&](Kind kind, qsizetype index, const QRectF& box) {
        // A box with no width still gets its mark as long as it has a height.
        if (box.width() == 0 && box.height() == 0) return;
        Mark mark{kind, index, box, {}};
        if (kind == Kind::space) {
            mark.drawn = QRectF(box.x() + box.width() * 0.5 - 1.5, box.y() + box.height() * 0.5 - 1.5, 3, 3);
            painter.setBrush(color);
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(mark.drawn);
            painter.setPen(color);
        } else {
            const QString sign = kind == Kind::tab ? QStringLiteral("\u2192") : QStringLiteral("\u21B5");
            const QSizeF size(metrics.horizontalAdvance(sign), metrics.height());
            mark.drawn = QRectF(QPointF(box.x(), box.y() + (box.height() - size.height()) * 0.5), size);
            painter.drawText(mark.drawn, Qt::AlignLeft | Qt::AlignTop, sign);
        }
        m_lastMarks.push_back(mark);
    };
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QRectF bounds = layout->blockBoundingRect(block).translated(-scroll);
        if (bounds.bottom() < 0) continue;
        // Blocks follow one another downwards, so nothing after the first one below the layer can
        // be visible.
        if (bounds.top() > height()) break;
        const QTextLayout* text = block.layout();
        if (!text || text->lineCount() == 0) continue;
        const QString body = block.text();
        for (qsizetype j = 0; j < body.size(); ++j) {
            const QChar c = body[j];
            if (c != u'\t' && c != u' ') continue;
            // A wrapped block has several lines, and x and y must come from the one that holds
            // this character.
            const QTextLine line = text->lineForTextPosition(int(j));
            if (!line.isValid()) continue;
            const qreal x1 = line.cursorToX(int(j));
            const qreal lineEnd = line.textStart() + line.textLength();
            const qreal x2 = j + 1 <= lineEnd ? line.cursorToX(int(j + 1)) : x1 + line.naturalTextWidth();
            // Where text runs right to left the next cursor position can lie further left; the
            // width is then held at 0.
            const QRectF box(bounds.left() + x1, bounds.top() + line.y(), std::max<qreal>(0, x2 - x1), line.height());
            const Kind kind = c == u'\t' ? Kind::tab : Kind::space;
            drawMark(kind, block.position() + j, box);
        }
        // The last block ends without a line break in the text, so it gets no return sign.
        if (block.next().isValid()) {
            const QTextLine last = text->lineAt(text->lineCount() - 1);
            const qreal x = last.cursorToX(int(body.size()));
            // A line break has no width of its own, so its box starts after the last character and
            // is one space wide.
            const QRectF box(bounds.left() + x, bounds.top() + last.y(), metrics.horizontalAdvance(u' '), last.height());
            drawMark(Kind::lineFeed, block.position() + body.size(), box);
        }
    }
}
