/*
 * Turns a message into a single elided-by-width line and, on a click, a popover with more of it.
 * Setting a message stores both texts, shows a shortened line and then works out whether a click
 * has anything to add; a resize repeats that last step, because the answer depends on the width.
 * The popover measures its text with the same font and width its label uses, fixes its size once
 * and deletes itself on closing, so the field tracks it through a QPointer.
 */
#include "app/preview/VTStatusMessage.h"

#include <QApplication>
#include <algorithm>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QTextDocument>
#include <cmath>

namespace VTStatusMessage {

QColor defaultColor() {
    return QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.62f);
}

QColor colorForName(const QString& name) {
    // Longer texts can be neither a reset word nor a colour.
    if (name.size() > 8) return defaultColor();
    const QString s = name.toUpper();
    // The group is optional, so the empty string matches as well.
    static const QRegularExpression reset(QStringLiteral("^(CLEAR|DEFAULT|RESET)?$"));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]{6,8}$"));
    if (reset.match(s).hasMatch() || !hex.match(s).hasMatch()) return defaultColor();
    bool ok = false;
    const uint rgb = s.left(6).toUInt(&ok, 16);
    if (!ok) return defaultColor();
    double alpha = 0.62;
    // For "33669980" the first six digits give the colour 336699 and the rest, 80, is 128, so
    // alpha is 128/255, about 0.50. With seven digits the single one left is the whole value: F
    // gives 15/255, about 0.06.
    if (s.size() >= 7) {
        const uint rest = s.mid(6).toUInt(&ok, 16);
        if (!ok) return defaultColor();
        alpha = double(rest & 0xff) / 255.0;
    }
    return QColor::fromRgbF(float(((rgb >> 16) & 0xff) / 255.0), float(((rgb >> 8) & 0xff) / 255.0),
                            float((rgb & 0xff) / 255.0), float(alpha));
}

QSize popoverSizeForText(const QString& text, const QFont& font) {
    QTextDocument doc;
    doc.setDefaultFont(font);
    // Without a document margin the whole label width is available to the text, as it is in the
    // label.
    doc.setDocumentMargin(0);
    doc.setPlainText(text);
    doc.setTextWidth(kPopoverLabelWidth);
    const double measured = doc.size().height();
    // A text measured at 16 takes the minimum of 20, so m is 30 and the popover is 60 high; one
    // measured at 35.2 rounds up to 36 and gives 76.
    const int m = std::max(20, int(std::ceil(measured))) + 10;
    return QSize(kPopoverWidth, 30 + m);
}

}  // namespace VTStatusMessage

// ---- Popover ----

namespace {

QFont popoverFont() {
    QFont font = QApplication::font();
    font.setPointSizeF(13);
    return font;
}

QString bounded(const QString& text, qsizetype limit) {
    // A cut text ends up one character longer than the limit because of the ellipsis.
    if (text.size() <= limit) return text;
    return text.left(limit) + QStringLiteral("…");
}

}  // namespace

VTStatusMessagePopover::VTStatusMessagePopover(const QString& text, bool quickLookMode,
                                               QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_quickLookMode(quickLookMode) {
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TranslucentBackground);
    // Cut before measuring, so a huge message is never laid out in full.
    const QString shown = bounded(text, VTStatusMessage::kPopoverTextLimit);
    const QSize size = VTStatusMessage::popoverSizeForText(shown, popoverFont());
    setFixedSize(size);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setText(shown);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setFont(popoverFont());
    m_label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // Margins of 15 on both sides and the label's 370 add up to the popover's 400; taking 30 off
    // the height leaves the m computed in popoverSizeForText.
    m_label->setGeometry(15, 15, VTStatusMessage::kPopoverLabelWidth, size.height() - 30);
}

void VTStatusMessagePopover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor background = m_quickLookMode ? QColor::fromRgbF(0.8f, 0, 0, 0.95f)
                                              : QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.95f);
    const QColor border = m_quickLookMode ? QColor::fromRgbF(0.9f, 0, 0, 1)
                                          : QColor::fromRgbF(0.3f, 0.3f, 0.3f, 1);
    p.setPen(QPen(border, 1));
    p.setBrush(background);
    // The half-pixel inset puts the one-pixel border's centre on pixel centres, so it stays inside
    // the widget and is drawn sharp.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void VTStatusMessagePopover::presentFrom(QWidget* anchor) {
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, 0)) : QPoint();
    at.ry() -= height() + 4;
    if (anchor && anchor->screen()) {
        const QRect screen = anchor->screen()->availableGeometry();
        // std::clamp needs a lower bound that is not above the upper one. The inner max ensures
        // this when the popover is wider than the screen, and its left edge then sits at the
        // screen's left.
        at.setX(std::clamp(at.x(), screen.left(), std::max(screen.left(), screen.right() - width())));
        // With too little room above, the popover goes 4 pixels below the anchor.
        if (at.y() < screen.top()) at.setY(anchor->mapToGlobal(QPoint(0, anchor->height())).y() + 4);
    }
    move(at);
    show();
}

// ---- Field ----

VTStatusMessageField::VTStatusMessageField(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(40);
    // The Ignored policy keeps a long message from widening the status bar; the field takes the
    // width the layout gives it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setMessageColor(QString());
}

void VTStatusMessageField::setMessage(const QString& message, const QString& verboseMessage) {
    m_fullMessage = message;
    m_verboseMessage = verboseMessage;
    // One line, and never more than the field can lay out quickly.
    QString line = message.left(VTStatusMessage::kFieldTextLimit);
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    setText(line);
    // Has to follow setText, because the width test measures the text being shown.
    checkAndSetupClickHandler();
}

void VTStatusMessageField::setMessageColor(const QString& name) {
    m_color = VTStatusMessage::colorForName(name);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, m_color);
    setPalette(p);
}

void VTStatusMessageField::checkAndSetupClickHandler() {
    bool clickable = false;
    if (!m_fullMessage.isEmpty()) {
        // A message over the limit counts as clickable without measuring, since the field shows
        // only its first 2000 characters and these alone might fit.
        if (!m_verboseMessage.isEmpty() || m_fullMessage.size() > VTStatusMessage::kFieldTextLimit) {
            clickable = true;
        } else {
            const QFontMetricsF metrics(font());
            clickable = metrics.horizontalAdvance(text()) > width();
        }
    }
    m_clickable = clickable;
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void VTStatusMessageField::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    checkAndSetupClickHandler();
}

void VTStatusMessageField::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_clickable &&
        (!m_fullMessage.isEmpty() || !m_verboseMessage.isEmpty())) {
        showStatusMessagePopover();
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void VTStatusMessageField::showStatusMessagePopover() {
    if (m_fullMessage.isEmpty() && m_verboseMessage.isEmpty()) return;
    // Closing the earlier popover first keeps at most one open per field. The verbose text, when
    // there is one, replaces the message in the popover.
    if (m_popover) m_popover->close();
    const QString shown = !m_verboseMessage.isEmpty() ? m_verboseMessage : m_fullMessage;
    m_popover = new VTStatusMessagePopover(shown, m_quickLookMode, this);
    m_popover->presentFrom(this);
}
