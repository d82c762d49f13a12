/*
 * Converts setting values and typed text to whole numbers and back, and measures elapsed time. The
 * formatter's two methods ask the subclass for locale, grouping, leniency and bounds, so a
 * subclass supplies settings and no parsing code.
 */
#include "app/document/VTValueFormatters.h"

#include <QLocale>
#include <cmath>
#include <optional>

namespace {

bool isMissing(const QVariant& v) {
    return !v.isValid() || v.isNull();
}

}  // namespace

QVariant WholeNumberTransform::transformedValue(const QVariant& value) const {
    if (isMissing(value)) return QVariant(600.0);
    const qint32 n = static_cast<qint32>(value.toLongLong());
    return n >= 0 ? QVariant(double(n)) : QVariant(300.0);
}

QVariant FontSizeTransform::transformedValue(const QVariant& value) const {
    if (isMissing(value)) return QStringLiteral("9pt");
    return QStringLiteral("%1pt").arg(value.toLongLong());
}

// "14pt" gives 14. Text that is not an integer once "pt" is gone, such as "14.5pt", gives 0
// because toInt fails; only a missing value gives 9.
QVariant FontSizeTransform::reverseTransformedValue(const QVariant& value) const {
    if (isMissing(value)) return QVariant(9);
    QString text = value.toString();
    text.remove(QStringLiteral("pt"));
    return QVariant(text.trimmed().toInt());
}

QString VTFixedNumberFormatter::stringForNumber(double value) const {
    // Rounding down towards zero to a whole number: no fraction digits in either formatter.
    const double whole = std::trunc(value);
    QLocale locale = localizesFormat() ? QLocale() : QLocale::c();
    // Grouping is set explicitly either way, as the C locale omits separators by default.
    if (!usesGroupingSeparator()) locale.setNumberOptions(QLocale::OmitGroupSeparator);
    else locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(static_cast<qlonglong>(whole));
}

std::optional<double> VTFixedNumberFormatter::numberForString(const QString& text,
                                                              QString* error) const {
    QString input = text;
    QLocale locale = localizesFormat() ? QLocale() : QLocale::c();
    // A lenient formatter in an English locale reads " 1,200 " as 1200, while a strict one rejects
    // surrounding blanks outright.
    if (isLenient()) {
        input = input.trimmed();
        if (usesGroupingSeparator()) input.remove(locale.groupSeparator());
    } else if (input != input.trimmed()) {
        if (error) *error = QStringLiteral("Invalid number");
        return std::nullopt;
    }
    bool ok = false;
    double v = locale.toDouble(input, &ok);
    if (!ok && localizesFormat()) v = QLocale::c().toDouble(input, &ok);
    if (!ok) {
        if (error) *error = QStringLiteral("Invalid number");
        return std::nullopt;
    }
    // Truncation precedes the bounds check: with a maximum of 10, "10.9" becomes 10 and passes,
    // while "299.9" becomes 299 and fails a minimum of 300.
    v = std::trunc(v);
    if (v < minimum() || v > maximum()) {
        if (error) *error = QStringLiteral("Value out of range");
        return std::nullopt;
    }
    return v;
}

// Stays 0 until both times are set.
double MDTimer::timeElapsedInSeconds() const {
    if (!m_start.isValid() || !m_end.isValid()) return 0.0;
    return double(m_start.msecsTo(m_end)) / 1000.0;
}
