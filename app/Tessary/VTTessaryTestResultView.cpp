/*
 * Shows the outcome of testing a file against the rules as a file name followed by a pill-shaped
 * badge, and marks the matching rows in the rule list. Showing or resetting a result stores the
 * full name, fills the badge and then runs the layout, which asks the badge for its new size, so
 * the badge has to be filled first. A resize runs the same layout from the stored name, because
 * the label may hold only a shortened form. The row delegate paints over the standard cell and
 * remembers the editor it created last, so that an edit can be committed from outside.
 */
#include "app/Tessary/VTTessaryTestResultView.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <cmath>

#include "app/Tessary/VTTessaryRuleListModel.h"
#include "app/document/VTLocalizedStrings.h"

namespace {

using vtlocalized::special;

const QColor kSystemGreen(52, 199, 89);
const QColor kSystemOrange(255, 149, 0);

}  // namespace

VTTessaryTestBadgeView::VTTessaryTestBadgeView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QFont VTTessaryTestBadgeView::textFont() const {
    QFont f = font();
    f.setPixelSize(11);
    return f;
}

void VTTessaryTestBadgeView::setText(const QString& text) {
    // A null string is stored as an empty one, so text() gives no null string once this has run.
    m_text = text.isNull() ? QString(QLatin1String("")) : text;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void VTTessaryTestBadgeView::setDotColor(std::optional<QColor> color) {
    m_dot = color;
    updateGeometry();
    update();
}

QSize VTTessaryTestBadgeView::intrinsicContentSize() const {
    // Rounding the fractional advance up keeps the last glyph inside the pill. A text 40.3 wide
    // counts as 41, which makes the badge 57 wide, or 69 with a dot.
    const int textWidth = int(std::ceil(QFontMetricsF(textFont()).horizontalAdvance(m_text)));
    return QSize(textWidth + 16 + (m_dot ? 12 : 0), 19);
}

void VTTessaryTestBadgeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the middle of the 1-wide pen on pixel centres, so the outline
    // stays sharp and is not cut at the widget's edge.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = pill.height() / 2;
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRoundedRect(pill, radius, radius);
    // Without a dot the text starts at 8. With one it starts at 20: the margin of 8, the dot's 7
    // and a gap of 5. These 12 extra are what intrinsicContentSize adds for a dot, so both must
    // change together.
    double x = 8;
    if (m_dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(*m_dot);
        p.drawEllipse(QRectF(8, std::round((height() - 7) / 2.0), 7, 7));
        x = 20;
    }
    p.setFont(textFont());
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetricsF fm(textFont());
    const double y = std::round((height() - fm.height()) / 2.0);
    // Drawing at a point places the baseline there, hence the ascent added to the top of the
    // centred line.
    p.drawText(QPointF(x, y + fm.ascent()), m_text);
}

VTTessaryTestResultView::VTTessaryTestResultView(QWidget* parent, QLabel* nameLabel)
    : QWidget(parent), m_name(nameLabel ? nameLabel : new QLabel) {
    m_name->setParent(this);
    m_name->setText(QString());
    m_name->setWordWrap(false);
    m_name->setTextInteractionFlags(Qt::NoTextInteraction);
    m_name->setFrameShape(QFrame::NoFrame);
    m_name->setAutoFillBackground(false);
    // Changing a widget's parent hides it, so the label has to be shown again explicitly.
    m_name->show();
    m_badge = new VTTessaryTestBadgeView(this);
    setMinimumHeight(22);
}

void VTTessaryTestResultView::applyClearButtonStyle(QPushButton* button) {
    if (!button) return;
    button->setIcon(button->style()->standardIcon(QStyle::SP_LineEditClearButton));
    button->setIconSize(QSize(14, 14));
    button->setText(QString());
    button->setFlat(true);
    button->setCheckable(false);
    button->setToolTip(special(QStringLiteral("Clear test results")));
    button->setAccessibleName(special(QStringLiteral("Clear test results")));
    button->setFixedSize(20, 20);
}

QString VTTessaryTestResultView::badgeTextForMatchCount(quint64 count) {
    if (count == 0) return special(QStringLiteral("No rules matched"));
    if (count == 1) return special(QStringLiteral("1 rule matched"));
    // The number goes in after the call to special, so the string passed there is the same for
    // every count above 1.
    return special(QStringLiteral("%lu rules matched")).replace(QLatin1String("%lu"), QString::number(count));
}

QColor VTTessaryTestResultView::dotColorForMatchCount(quint64 count) {
    return count == 0 ? kSystemOrange : kSystemGreen;
}

void VTTessaryTestResultView::showFileName(const QString& fileName, const QString& path, quint64 matchCount) {
    m_fullName = fileName;
    m_name->setToolTip(path);
    m_badge->setText(badgeTextForMatchCount(matchCount));
    m_badge->setDotColor(dotColorForMatchCount(matchCount));
    m_badge->setToolTip(path);
    layoutContents();
}

void VTTessaryTestResultView::reset() {
    m_fullName.clear();
    m_name->setText(QString());
    m_name->setToolTip(QString());
    m_badge->setText(QString());
    m_badge->setToolTip(QString());
    m_badge->setDotColor(std::nullopt);
    layoutContents();
}

void VTTessaryTestResultView::layoutContents() {
    const QSize badge = m_badge->intrinsicContentSize();
    const QFontMetrics fm(m_name->font());
    // The text's real (fractional) advance, rounded up: eliding to the integer advance cuts a
    // name that fits.
    const int needed = int(std::ceil(QFontMetricsF(m_name->font()).horizontalAdvance(m_fullName)));
    const int labelHeight = fm.height();
    // The name gets what the badge and the gap of 8 leave over, but at least 60. With a badge 69
    // wide, a view of 200 leaves 123; a view of 100 would leave 23, which is raised to 60.
    const int available = std::max(this->width() - badge.width() - 8, 60);
    const bool fits = needed <= available;
    const int width = fits ? needed : available;
    m_name->setText(fits ? m_fullName : fm.elidedText(m_fullName, Qt::ElideMiddle, available));
    m_name->setGeometry(0, int(std::round((height() - labelHeight) / 2.0)), width, labelHeight);
    m_badge->setGeometry(width + 8, int(std::round((height() - badge.height()) / 2.0)), badge.width(),
                         badge.height());
}

void VTTessaryTestResultView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContents();
}

bool RuleHighlightRowView::shouldHighlight(const QModelIndex& index) {
    return index.data(VTTessaryRuleListModel::HighlightRole).toBool();
}

void RuleHighlightRowView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    // Drawn after the base class, so that the cell's own background does not cover the bar.
    // Testing for column 0 gives a row one bar, however many columns the list has.
    if (index.column() == 0 && shouldHighlight(index))
        painter->fillRect(QRect(option.rect.left(), option.rect.top(), 7, option.rect.height()), kSystemGreen);
}

QWidget* RuleHighlightRowView::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The guarded pointer becomes null by itself when the view deletes the editor. It is mutable
    // because this override has to be const.
    m_editor = editor;
    return editor;
}

void RuleHighlightRowView::commitOpenEditor() {
    if (!m_editor) return;
    QWidget* editor = m_editor;
    // Cleared before the signals go out, because closing can delete the editor or lead back here;
    // a nested call then finds nothing to do. The commit must come before the close, while the
    // editor still holds the typed name.
    m_editor.clear();
    Q_EMIT commitData(editor);
    Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
}
