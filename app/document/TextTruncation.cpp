#include "app/document/TextTruncation.h"

#include <QFontMetricsF>
#include <QList>

namespace VTNSString {

QString truncateWithEllipsis(const QString& text, float maxWidth, const QFont& font) {
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= maxWidth) return text;
    const QString ellipsis(QChar(0x2026));
    const qreal target = maxWidth - metrics.horizontalAdvance(ellipsis);

    // Code point boundaries, so that no cut separates a surrogate pair.
    QList<qsizetype> ends;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ends.append(i + 1);
    }
    // The longest start that fits the target (widths grow with the length).
    qsizetype lo = 0;
    qsizetype hi = ends.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(text.left(ends[mid - 1])) <= target) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    // Its last character gives way to the ellipsis; with nothing that fits, the ellipsis alone.
    if (lo <= 1) return ellipsis;
    return text.left(ends[lo - 2]) + ellipsis;
}

}  // namespace VTNSString
