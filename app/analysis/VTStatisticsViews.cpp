/*
 * Turns a count into a labelled text such as "12 words" and paints the drawer strip with its
 * single centred line. The strip keeps its background colours as fields, derived from the palette
 * and recomputed when palette or style changes, while the text is replaced through a setter that
 * schedules a repaint.
 */
#include "app/analysis/VTStatisticsViews.h"

#include <QEvent>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>

#include "app/analysis/VTStatisticsStrings.h"
#include "platform/core/UserDefaults.h"

namespace {

// Read afresh on each call, so a changed preference shows at the next transformation.
bool showsCharacters() {
    return platform::UserDefaults::standardUserDefaults().boolForKey(
        QStringLiteral("statusBarShowsCharacterCount"));
}

}  // namespace

// The text is shown as given; the number only selects singular or plural and suppresses a zero
// count.
QString WordCountTransform::transformedValue(const QString& text, qint64 number) const {
    if (number == 0) return QString();
    const bool chars = showsCharacters();
    const QString label = VTStatisticsLocalizedString(
        chars ? (number == 1 ? "stats.char.singular" : "stats.char.plural")
              : (number == 1 ? "stats.word.singular" : "stats.word.plural"));
    return VTStatisticsFormat(VTStatisticsLocalizedString("stats.countWithNumber"), {text, label});
}

// A missing value gives "...", whereas a count of zero gives an empty string.
QString WordCountTransform::transformedValue(const QVariant& value) const {
    if (!value.isValid() || value.isNull()) return QStringLiteral("...");
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        QString digits = text;
        // Grouping is stripped only for parsing: "1,234" is read as 1234 but still shown as "1,234
        // words". Text that is not a number counts as 0 and so yields an empty label.
        digits.remove(QLocale().groupSeparator());
        digits.remove(u',');
        bool ok = false;
        const qint64 n = digits.trimmed().toLongLong(&ok);
        return transformedValue(text, ok ? n : 0);
    }
    const qint64 n = value.toLongLong();
    return transformedValue(QString::number(n), n);
}

VTDrawerView::VTDrawerView(QWidget* parent) : QWidget(parent) {
    updateColorsForAppearance();
    m_borderColor = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
    m_customText = VTStatisticsLocalizedString(QStringLiteral("stats.drawer.placeholder"));
}

void VTDrawerView::setCustomText(const QString& text) {
    m_customText = text;
    update();
}

// Judged from the window colour itself, at the midpoint of the 0 to 255 lightness range.
bool VTDrawerView::isDarkAppearance() const {
    return palette().color(QPalette::Window).lightness() < 128;
}

// Only refreshes the stored colours; the caller has to request the repaint.
void VTDrawerView::updateColorsForAppearance() {
    if (isDarkAppearance()) {
        m_darkColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f);
        m_lightColor = QColor::fromRgbF(0.25f, 0.25f, 0.25f);
    } else {
        m_darkColor = QColor::fromRgbF(0.94f, 0.94f, 0.94f);
        m_lightColor = Qt::white;
    }
}

void VTDrawerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        updateColorsForAppearance();
        update();
    }
}

void VTDrawerView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.fillRect(event->rect(), m_darkColor);
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(isDarkAppearance() ? Qt::white : Qt::black);
    // Laid out in the whole widget rather than the exposed part, so a partial repaint puts the
    // text in the same place, 3 pixels below centre.
    p.drawText(rect().translated(0, 3), Qt::AlignCenter, m_customText);
}

QString VTDrawerView::description() const {
    return QStringLiteral(
               "VTDrawerView description:\n<VTDrawerView: 0x%1> darkColor: %2\nlightColor: "
               "%3\nborderColor: %4\ncustomText: %5\nbgImage: %6\n")
        .arg(quintptr(this), 0, 16)
        .arg(m_darkColor.name(), m_lightColor.name(), m_borderColor.name(), m_customText,
             m_bgImage.isNull() ? QStringLiteral("(null)") : QStringLiteral("image"));
}
