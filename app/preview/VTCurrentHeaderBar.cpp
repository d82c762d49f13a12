/*
 * Shows either a path of crumbs or the document title in one label and turns a click into the id
 * of the crumb below it. Setters clip their input and rebuild m_displayString, and tileTextField
 * then places the label and cuts the text to its width. A click is mapped into label coordinates,
 * and crumbIndexAtX measures the crumbs again with the same font, separator and ellipsis. Text
 * layout and hit test must therefore change together. parseHeaderPath and jumpScriptForId are
 * static helpers that touch no bar state.
 */
#include "app/preview/VTCurrentHeaderBar.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "app/document/JSStringEscaping.h"

namespace {

const QString kSeparator = QStringLiteral(" > ");
const QString kEllipsis = QStringLiteral("…");

QFont labelFont() {
    QFont font;
    font.setPointSizeF(12);
    return font;
}

}  // namespace

VTCurrentHeaderBar::VTCurrentHeaderBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VTCurrentHeaderBar"));
    m_textField = new QLabel(this);
    m_textField->setTextFormat(Qt::PlainText);
    m_textField->setFont(labelFont());
    m_textField->setTextInteractionFlags(Qt::NoTextInteraction);
    m_textField->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette p = m_textField->palette();
    // The label stays enabled and only borrows the disabled text colour, so it looks dimmed.
    p.setColor(QPalette::WindowText, p.color(QPalette::Disabled, QPalette::WindowText));
    m_textField->setPalette(p);
    tileTextField();
}

void VTCurrentHeaderBar::setLeadingInset(double inset) {
    // The comparison is with the stored inset, so small steps add up: from 10, a call with 10.4 is
    // ignored and a later one with 10.8 is applied.
    if (std::abs(inset - m_leadingInset) < 0.5) return;
    m_leadingInset = std::max(inset, 0.0);
    tileTextField();
}

void VTCurrentHeaderBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tileTextField();
}

void VTCurrentHeaderBar::tileTextField() {
    const double W = width(), H = height();
    // With a bar of 400 by 22, an inset of 78 and a line height of 15, the label gets x = 86, w =
    // 306 and y = floor(3.5) = 3. A bar lower than the line cuts the label to its own height.
    double L = std::ceil(QFontMetricsF(m_textField->font()).height());
    if (L < 1) L = 16;
    const double x = m_leadingInset + kTextInset;
    const double w = std::max(0.0, W - x - kTextInset);
    const double h = std::min(L, H);
    const double y = std::floor((H - h) / 2);
    m_textField->setGeometry(int(std::round(x)), int(y), int(w), int(h));
    // The label truncates at the tail, as the hit test expects.
    const QFontMetricsF metrics(m_textField->font());
    // Only the label holds the shortened text. m_displayString stays whole, so a wider bar can
    // show more again.
    m_textField->setText(metrics.elidedText(m_displayString, Qt::ElideRight, w));
}

void VTCurrentHeaderBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

void VTCurrentHeaderBar::setDocumentTitle(const QString& title) {
    m_documentTitle = title.left(kMaxCrumbText);
    // While crumbs are shown the title is just stored; it appears when setCrumbs later gets an
    // empty list.
    if (m_crumbs.isEmpty()) updateDisplayString();
}

void VTCurrentHeaderBar::setCrumbs(const QList<Crumb>& crumbs) {
    m_crumbs = crumbs.mid(0, kMaxCrumbs);
    for (Crumb& crumb : m_crumbs) crumb.text = crumb.text.left(kMaxCrumbText);
    updateDisplayString();
}

void VTCurrentHeaderBar::updateDisplayString() {
    if (m_crumbs.isEmpty()) {
        m_displayString = m_documentTitle;
    } else {
        QStringList texts;
        for (const Crumb& crumb : m_crumbs) texts.append(crumb.text);
        m_displayString = texts.join(kSeparator);
    }
    setToolTip(m_displayString);
    tileTextField();
}

std::optional<VTCurrentHeaderBar::HeaderPath> VTCurrentHeaderBar::parseHeaderPath(
    const QString& json) {
    // The size is checked before any conversion or parsing, so an oversized report costs nothing
    // more. Exactly 1024 * 1024 UTF-16 units still pass.
    if (json.isEmpty() || json.size() > 1024 * 1024) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    HeaderPath path;
    path.hasHeadings = o.value(QStringLiteral("hasHeadings")).toBool(false);
    const QJsonValue crumbs = o.value(QStringLiteral("crumbs"));
    if (crumbs.isArray()) {
        for (const QJsonValue& v : crumbs.toArray()) {
            if (path.crumbs.size() >= kMaxCrumbs) break;
            // An entry that is not an object becomes an empty one and yields a crumb with empty
            // text and id, which takes a place but cannot be clicked.
            const QJsonObject c = v.toObject();
            path.crumbs.append({c.value(QStringLiteral("text")).toString().left(kMaxCrumbText),
                                c.value(QStringLiteral("id")).toString().left(kMaxCrumbText)});
        }
    }
    return path;
}

int VTCurrentHeaderBar::crumbIndexAtX(const QList<Crumb>& crumbs, const QFontMetricsF& metrics,
                                      double available, double c) {
    double A = available;
    if (c < 0 || c >= A || crumbs.isEmpty()) return -1;
    const double s = metrics.horizontalAdvance(kSeparator);
    QList<double> widths;
    double total = 0;
    for (int i = 0; i < crumbs.size(); ++i) {
        widths.append(metrics.horizontalAdvance(crumbs[i].text));
        // A separator is counted between crumbs but not after the last one.
        total += widths.last() + (i + 1 < crumbs.size() ? s : 0);
    }
    // Text that is too wide gives up room for the ellipsis. With crumbs of 50 and 60, a separator
    // of 20 and 100 available, the total is 130; an ellipsis of 10 leaves A = 90. Then 0 to 50 is
    // crumb 0, 50 to 70 the separator, 70 to 90 crumb 1, and from 90 on the result is -1.
    if (total > A) A -= metrics.horizontalAdvance(kEllipsis);
    if (c >= A) return -1;
    double x0 = 0;
    for (int i = 0; i < crumbs.size(); ++i) {
        const double end = std::min(x0 + widths[i], A);
        if (x0 <= c && c < end) return i;
        x0 += widths[i] + s;
        if (x0 > A) break;
    }
    return -1;
}

QString VTCurrentHeaderBar::jumpScriptForId(const QString& id) {
    if (id.isEmpty()) return QString();
    const QString literal = VTNSString::jsonStringLiteral(id);
    // An empty literal would give a call without an argument, so no script is returned at all.
    if (literal.isEmpty()) return QString();
    return QStringLiteral("Vantry.document.jumpToHeader(%1)").arg(literal);
}

void VTCurrentHeaderBar::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // Clicks over the window buttons are not ours.
    if (at.x() < m_leadingInset) {
        // The titlebar strip reads this refusal from its forwarded copy and moves the window
        // instead.
        event->ignore();
        return;
    }
    // Accepted before the crumb is looked up, so a press on a separator or on the plain title is
    // used up here and does not drag the window.
    event->accept();
    const double c = m_textField->mapFrom(this, at.toPoint()).x();
    const int index = crumbIndexAtX(m_crumbs, QFontMetricsF(m_textField->font()),
                                    m_textField->width(), c);
    if (index < 0 || m_crumbs[index].id.isEmpty()) return;
    Q_EMIT crumbClicked(m_crumbs[index].id);
}
