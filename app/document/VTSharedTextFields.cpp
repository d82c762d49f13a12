/*
 * Adds input and drawing rules to Qt's line edit, plain text edit and label. The drop field
 * decides on drag enter whether local files are offered and keeps the answer in a flag that the
 * move and paint events read. The ruled editor lets Qt draw the text, then places rules from the
 * laid-out lines, and reports text changes to one handler shared by its instances. The number
 * field filters typing with a validator, while empty and too large numbers are settled in
 * endEditing, which both Tab and focus loss go through.
 */
#include "app/document/VTSharedTextFields.h"
#include "platform/ui/FixedPitchFont.h"

#include <QDragEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTextBlock>
#include <QTimer>
#include <cmath>

namespace {

// The function-local static is built on first use and returned by reference, so the setter assigns
// to the same object the fields read. Until one is set it is empty and tests false.
std::function<void()>& preferencesDirtyHandler() {
    static std::function<void()> handler;
    return handler;
}

QStringList droppedPaths(const QMimeData* mime) {
    QStringList paths;
    if (!mime) return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    return paths;
}

}  // namespace

// ---- VTDragDropTextField ----

VTDragDropTextField::VTDragDropTextField(QWidget* parent) : QLineEdit(parent) {
    setAcceptDrops(true);
}

void VTDragDropTextField::dragEnterEvent(QDragEnterEvent* event) {
    // URLs that are not local files were filtered out, so a dragged web link is refused here and
    // the flag stays false.
    if (!droppedPaths(event->mimeData()).isEmpty()) {
        m_dragIsOver = true;
        update();
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void VTDragDropTextField::dragMoveEvent(QDragMoveEvent* event) {
    if (m_dragIsOver) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void VTDragDropTextField::dragLeaveEvent(QDragLeaveEvent* event) {
    m_dragIsOver = false;
    update();
    event->accept();
}

void VTDragDropTextField::dropEvent(QDropEvent* event) {
    const QStringList paths = droppedPaths(event->mimeData());
    if (!paths.isEmpty()) setText(paths.first());
    m_dragIsOver = false;
    update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VTDragDropTextField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!m_dragIsOver) return;
    QPainter p(this);
    QColor focus = palette().color(QPalette::Highlight);
    focus.setAlphaF(0.25f);
    p.fillRect(rect().adjusted(1, 1, -1, -1), focus);
}

// ---- VTMonoTextField ----

VTMonoTextField::VTMonoTextField(QWidget* parent) : QPlainTextEdit(parent) {
    m_lineColor = QColor::fromRgbF(0.502f, 0.547f, 0.598f, 0.25f);
    setFont(platform::fixedPitchFont(12));
    QPalette pal = palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Base));
    pal.setColor(QPalette::Text, palette().color(QPalette::Text));
    setPalette(pal);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The handler is looked up at each change, so one installed after this field was built is
        // still called. Text set by code counts as a change too.
        if (m_updatesPreferences && preferencesDirtyHandler()) preferencesDirtyHandler()();
    });
}

void VTMonoTextField::setPreferencesDirtyHandler(std::function<void()> handler) {
    preferencesDirtyHandler() = std::move(handler);
}

void VTMonoTextField::setLineColor(const QColor& c) {
    m_lineColor = c;
    viewport()->update();
}

void VTMonoTextField::setDrawsLines(bool on) {
    m_drawsLines = on;
    viewport()->update();
}

QList<double> VTMonoTextField::ruledLinePositions(const QRect& area) const {
    QList<double> ys;
    const QPointF offset = contentOffset();
    double lastBottom = -1;
    double lastHeight = 0;
    const bool empty = document()->isEmpty();
    if (!empty) {
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF geom = blockBoundingGeometry(block).translated(offset);
            if (geom.top() > area.bottom()) break;
            QTextLayout* layout = block.layout();
            if (!layout) continue;
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const double bottom = geom.top() + line.y() + line.height();
                lastHeight = line.height();
                // Flooring and adding a half centres the one-pixel pen on a pixel row: a bottom of
                // 33.6 gives 33.5. The value is kept even when the line lies outside the area, so
                // the filler rules below carry on from the text.
                lastBottom = std::floor(bottom) + 0.5;
                if (bottom >= area.top() && bottom <= area.bottom() + 1) ys << lastBottom;
            }
        }
    }
    // With no text to measure, the start lies one line height above the area, so the last loop
    // puts its first rule on the top edge: top 0 and height 16 start at -16 and give 0, 16, 32.
    if (empty || lastBottom < 0) {
        lastHeight = QFontMetricsF(font()).lineSpacing();
        if (lastHeight <= 0) lastHeight = 12;
        lastBottom = area.top() - lastHeight;
    }
    // A zero step would keep the loop below from ending.
    if (lastHeight <= 0) return ys;
    for (double y = lastBottom + lastHeight; y <= area.bottom(); y += lastHeight) ys << y;
    return ys;
}

void VTMonoTextField::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (!m_drawsLines) return;
    QPainter p(viewport());
    p.setPen(QPen(m_lineColor, 1));
    const QRect area = viewport()->rect();
    for (double y : ruledLinePositions(area)) p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
}

void VTMonoTextField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        focusNextPrevChild(true);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Goes straight to QWidget, past the QPlainTextEdit version, which refuses to move the focus while
// Tab is typed as text.
bool VTMonoTextField::focusNextPrevChild(bool next) {
    return QWidget::focusNextPrevChild(next);
}

// ---- VTNumberTextField ----

VTNumberTextField::VTNumberTextField(QWidget* parent) : QLineEdit(parent) {
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    setLastValidValue(200);
}

void VTNumberTextField::setLastValidValue(qlonglong v) {
    m_lastValid = v;
    setText(QString::number(v));
}

// Digits alone do not make the text valid: 9223372036854775807 is the largest value that fits, and
// one more makes toLongLong fail, so the edit stays open and m_lastValid is unchanged. The text is
// not rewritten on success, so "007" stores 7 but still shows "007".
bool VTNumberTextField::endEditing() {
    const QString t = text();
    if (t.isEmpty()) {
        setText(QString::number(m_lastValid));
        return true;
    }
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok) return false;
    m_lastValid = v;
    return true;
}

void VTNumberTextField::focusOutEvent(QFocusEvent* event) {
    // The base class finishes its own focus handling first. If endEditing refuses, the focus is
    // taken back from the event loop, once the current focus change is over; passing this as
    // context cancels the call if the field is destroyed meanwhile.
    QLineEdit::focusOutEvent(event);
    // A text that is no integer keeps the editing going.
    if (!endEditing()) QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void VTNumberTextField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab) {
        if (endEditing()) focusNextPrevChild(true);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- VTShadowedText ----

QColor VTShadowedText::textColor() {
    return QColor::fromRgbF(0.513f, 0.674f, 0.483f);
}

QColor VTShadowedText::shadowColor() {
    return QColor::fromRgbF(0.12f, 0.12f, 0.12f);
}

VTShadowedText::VTShadowedText(QWidget* parent) : QLabel(parent) {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, textColor());
    setPalette(pal);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(shadowColor());
    shadow->setOffset(1, 1);
    shadow->setBlurRadius(1);
    setGraphicsEffect(shadow);
}
