/*
 * Translates the short keys of an export-properties record into export preferences, and margin
 * text into points. Each special key is taken out of a copy of the record, parsed, and replaced by
 * preference keys if its value is usable. A value that cannot be used adds no override, so the
 * preference behind it keeps its value. The results use none of the special keys, which is why a
 * second pass finds nothing to translate.
 */
#include "app/export/ExportProperties.h"

#include <QList>
#include <QRegularExpression>
#include <QVariant>
#include <cmath>

#include "app/pdf/PageSize.h"
#include "platform/core/Log.h"

std::optional<VTPrintMargins> VTScriptMarginLengthsFromText(const QString& text) {
    // The sign is not part of a length, so "-5" would read as 5: a negative margin is refused.
    if (text.contains(u'-')) {
        DDLogWarn(QStringLiteral("[AppleScript] margins '%1' hold a minus sign; margins unchanged")
                      .arg(text.left(200)));
        return std::nullopt;
    }
    // The unit is optional and may follow a space. Text between the lengths is skipped, so commas
    // and spaces both work as separators.
    static const QRegularExpression length(QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*(in|cm|mm|pt|\")?"),
                                           QRegularExpression::CaseInsensitiveOption);
    QList<double> values;
    auto it = length.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const double number = m.captured(1).toDouble();
        const QString unit = m.captured(2).toLower();
        double points = number;
        // A number with "pt" or without a unit is already in points. An inch is 72 points and a
        // centimetre 72 / 2.54, so "1in 2cm" gives 72 and about 56.69.
        if (unit == u"in" || unit == u"\"") points = number * 72.0;
        else if (unit == u"cm") points = number * 28.3464566929;
        else if (unit == u"mm") points = number * 2.83464566929;
        values << points;
    }
    if (values.isEmpty()) return std::nullopt;
    VTPrintMargins m;
    // Works like the CSS margin shorthand. Four values run clockwise: "10 20 30 40" gives top 10,
    // right 20, bottom 30 and left 40, which is not the field order of the struct. Further values
    // are ignored.
    switch (values.size()) {
        case 1: m.top = m.left = m.bottom = m.right = values[0]; break;
        case 2:
            m.top = m.bottom = values[0];
            m.left = m.right = values[1];
            break;
        case 3:
            m.top = values[0];
            m.left = m.right = values[1];
            m.bottom = values[2];
            break;
        default:
            m.top = values[0];
            m.right = values[1];
            m.bottom = values[2];
            m.left = values[3];
            break;
    }
    return m;
}

namespace {
// Returns 0 for a value that is no usable size. Numbers and text are accepted, so "11.5 pt" gives
// 12; other types, bool included, give 0.
qint64 roundedFontSize(const QVariant& value) {
    double number = 0;
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float: number = value.toDouble(); break;
        case QMetaType::QString: {
            QString text = value.toString().trimmed();
            if (text.endsWith(QLatin1String("pt")) || text.endsWith(QLatin1String("PT")))
                text = text.left(text.size() - 2).trimmed();
            bool ok = false;
            number = text.toDouble(&ok);
            if (!ok) number = 0;
            break;
        }
        default: break;
    }
    // Text such as "inf" or "nan" parses as a double, and converting a double outside the
    // integer's range is undefined, so both are stopped before the cast.
    if (!std::isfinite(number) || std::fabs(number) > 1e9) return 0;
    return qint64(std::round(number));  // halves away from zero
}
}  // namespace

QVariantMap VTExportPreferencesFromProperties(const QVariantMap& properties) {
    if (properties.isEmpty()) return properties;
    QVariantMap out = properties;
    out.remove(QStringLiteral("style"));
    const QString pageSizeKey = QStringLiteral("pageSize");
    if (out.contains(pageSizeKey)) {
        // take() removes the short key even when its value turns out unusable, so it never reaches
        // the preferences.
        const QVariant value = out.take(pageSizeKey);
        const QString text = value.metaType().id() == QMetaType::QString ? value.toString() : QString();
        if (!text.isEmpty()) {
            double width = 0, height = 0;
            if (PageSize::parseCustomPageSizeString(text, &width, &height)) {
                out.insert(QStringLiteral("printPageSize"), VTCustomPageSizeName());
                out.insert(QStringLiteral("printCustomPageWidth"), width);
                out.insert(QStringLiteral("printCustomPageHeight"), height);
            } else {
                // Text that is not a custom size is passed on as a page size name, unchecked.
                out.insert(QStringLiteral("printPageSize"), text);
            }
        }
    }
    const QString marginsKey = QStringLiteral("margins");
    if (out.contains(marginsKey)) {
        const QVariant value = out.take(marginsKey);
        if (value.metaType().id() == QMetaType::QString && !value.toString().isEmpty()) {
            if (const auto m = VTScriptMarginLengthsFromText(value.toString())) {
                out.insert(QStringLiteral("topPrintMargin"), m->top);
                out.insert(QStringLiteral("bottomPrintMargin"), m->bottom);
                out.insert(QStringLiteral("leftPrintMargin"), m->left);
                out.insert(QStringLiteral("rightPrintMargin"), m->right);
            }
        }
    }
    const QString fontSizeKey = QStringLiteral("fontSize");
    if (out.contains(fontSizeKey)) {
        const qint64 size = roundedFontSize(out.take(fontSizeKey));
        // Zero and negative sizes add no override; 0.4 rounds to 0 and is dropped too.
        if (size > 0) {
            out.insert(QStringLiteral("overrideBaseFontSize"), true);
            out.insert(QStringLiteral("defaultPrintFontSize"), size);
        }
    }
    return out;
}
