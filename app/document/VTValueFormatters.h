#pragma once
// Value transformers and number formatters with fixed settings, and a stopwatch, shared by
// the settings and statistics views.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

// Whole numbers for steppers: 0 or more stays (as a double), a negative value becomes 300,
// no value 600. Reversible: the reverse runs the same rule.
class WholeNumberTransform {
  public:
    static bool allowsReverseTransformation() { return true; }
    QVariant transformedValue(const QVariant& value) const;
    QVariant reverseTransformedValue(const QVariant& value) const { return transformedValue(value); }
};

// Font sizes shown as "14pt": forward gives "<integer>pt" ("9pt" for no value), reverse
// removes every "pt" and answers the integer (9 for no value).
class FontSizeTransform {
  public:
    static bool allowsReverseTransformation() { return true; }
    QVariant transformedValue(const QVariant& value) const;
    QVariant reverseTransformedValue(const QVariant& value) const;
};

// A number formatter whose settings never change. Formatting and parsing follow them:
// rounding down to whole numbers without significant digits, the bounds, grouping, and
// leniency (a lenient formatter accepts surrounding blanks and grouping separators).
class VTFixedNumberFormatter {
  public:
    enum class Style { None = 0, Decimal = 1 };
    enum RoundingMode { RoundCeiling = 0, RoundFloor = 1, RoundDown = 2 };
    virtual ~VTFixedNumberFormatter() = default;
    virtual int formatterBehavior() const { return 1040; }
    virtual Style numberStyle() const = 0;
    virtual bool usesSignificantDigits() const = 0;
    virtual int roundingMode() const { return RoundDown; }
    virtual bool usesGroupingSeparator() const = 0;
    virtual double minimum() const = 0;
    virtual double maximum() const = 0;
    virtual bool isLenient() const = 0;
    virtual bool localizesFormat() const = 0;

    QString stringForNumber(double value) const;
    // The number of a text, or nothing when it does not parse or lies outside the bounds
    // (`error` then says why).
    std::optional<double> numberForString(const QString& text, QString* error = nullptr) const;
};

class VTOffsetNumberFormatter : public VTFixedNumberFormatter {
  public:
    Style numberStyle() const override { return Style::None; }
    bool usesSignificantDigits() const override { return false; }
    bool usesGroupingSeparator() const override { return false; }
    double minimum() const override { return -5; }
    double maximum() const override { return 10; }
    bool isLenient() const override { return false; }
    bool localizesFormat() const override { return false; }
};

class VTPixelWidthFormatter : public VTFixedNumberFormatter {
  public:
    Style numberStyle() const override { return Style::Decimal; }
    bool usesSignificantDigits() const override { return true; }
    bool usesGroupingSeparator() const override { return true; }
    double minimum() const override { return 300; }
    double maximum() const override { return 3000; }
    bool isLenient() const override { return true; }
    bool localizesFormat() const override { return true; }
};

// Start and stop record the current time; the elapsed time is stop minus start.
class MDTimer {
  public:
    void startTimer() { m_start = QDateTime::currentDateTimeUtc(); }
    void stopTimer() { m_end = QDateTime::currentDateTimeUtc(); }
    QDateTime start() const { return m_start; }
    QDateTime end() const { return m_end; }
    void setStart(const QDateTime& d) { m_start = d; }
    void setEnd(const QDateTime& d) { m_end = d; }
    double timeElapsedInSeconds() const;
    double timeElapsedInMilliseconds() const { return timeElapsedInSeconds() * 1000.0; }
    double timeElapsedInMinutes() const { return timeElapsedInSeconds() / 60.0; }

  private:
    QDateTime m_start;
    QDateTime m_end;
};
