/*
 * Turns paper names, typed sizes and settings into page sizes in points, and builds the rule that
 * sets the base font size on printed HTML. A name leads either to a fixed catalogue or, for the
 * custom names, to a width and height kept in the settings in inches, which are clamped before
 * they become points. VTCurrentPageSetup joins paper, orientation and margins, and pageLayout
 * hands them to Qt with the paper already turned. A null defaults pointer means the standard
 * settings store.
 */
#include "app/pdf/PageSize.h"

#include <QPageSize>
#include <QRegularExpression>
#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {

struct Entry {
    const char* name;
    double width, height;
};

// Points, upright. The first entry matters: pageSizeNamed returns it for a name it does not find,
// so putting another on top changes that fallback.
constexpr Entry kStandard[] = {
    {"4 x 6", 288, 432},        {"5 x 8", 360, 576},
    {"8.5 x 13", 612, 936},     {"100x150mm", 284, 426},
    {"184x260mm", 521, 737},    {"195x270mm", 553, 766},
    {"A4", 595.28, 841.89},     {"A5", 419.53, 595.28},
    {"A6", 297.64, 419.53},     {"B5", 498.9, 701.57},
    {"Envelope #10", 297, 684}, {"Envelope C5", 459, 650},
    {"Envelope DL", 312, 624},  {"Envelope Monarch", 279, 540},
    {"Executive", 522, 756},    {"JIS B5", 516, 729},
    {"JIS B6", 363, 516},       {"Oficio", 612, 965},
    {"Postcard", 284, 419},     {"Postcard Double Long Edge", 419, 567},
    {"ROC 16K", 558, 774},      {"US Legal", 612, 1008},
    {"US Letter", 612, 792},
};

// Built once on first use and never changed afterwards, which keeps the pointers given out by
// standardPageSizeMatchingName valid.
const std::vector<PageSize>& catalogue() {
    static const std::vector<PageSize> sizes = [] {
        std::vector<PageSize> out;
        for (const Entry& e : kStandard)
            out.push_back(PageSize::pageSizeWithName(QString::fromUtf8(e.name), e.width, e.height));
        return out;
    }();
    return sizes;
}

const platform::UserDefaults& store(const platform::UserDefaults* defaults) {
    return defaults ? *defaults : platform::UserDefaults::standardUserDefaults();
}

// A missing or null setting gives the fallback, while a stored zero is returned as it is and left
// to the caller.
double numberOr(const platform::UserDefaults& d, const QString& key, double fallback) {
    const QVariant v = d.objectForKey(key);
    if (!v.isValid() || v.isNull()) return fallback;
    return double(float(d.doubleForKey(key)));  // the settings keep single precision
}

}  // namespace

QString VTCustomPageSizeName() { return QStringLiteral("Custom\u2026"); }

PageSize PageSize::pageSizeWithName(const QString& name, double width, double height) {
    PageSize p;
    p.name = name;
    p.size = QSizeF(width, height);
    return p;
}

std::vector<PageSize> PageSize::standardPageSizes() { return catalogue(); }

// Takes the name with the ellipsis character exactly, and "Custom" or "Custom..." in any case.
// Nothing is trimmed here, so " Custom" does not count.
bool PageSize::isCustomPageSizeName(const QString& name) {
    if (name.isEmpty()) return false;
    if (name == VTCustomPageSizeName()) return true;
    return name.compare(QLatin1String("Custom"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("Custom..."), Qt::CaseInsensitive) == 0;
}

PageSize PageSize::pageSizeNamed(const QString& name) {
    if (isCustomPageSizeName(name)) return pageSizeWithName(VTCustomPageSizeName(), 612, 792);
    for (const PageSize& p : catalogue())
        if (p.name == name) return p;
    return catalogue().front();
}

const PageSize* PageSize::standardPageSizeMatchingName(const QString& name) {
    const QString wanted = name.trimmed();
    for (const PageSize& p : catalogue())
        if (p.name.compare(wanted, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

double PageSize::clampedCustomDimensionInches(double inches, double fallback) {
    // The negated test sends NaN to the fallback along with zero and negative values. Otherwise
    // 0.5 becomes 1 and 250 becomes 200.
    if (!(inches > 0)) return fallback;
    return std::clamp(inches, 1.0, 200.0);
}

QSizeF PageSize::customPageSizeInPointsFromDefaults(const platform::UserDefaults* defaults) {
    const platform::UserDefaults& d = store(defaults);
    double w = numberOr(d, QStringLiteral("printCustomPageWidth"), 8.5);
    double h = numberOr(d, QStringLiteral("printCustomPageHeight"), 11.0);
    if (!(w > 0)) w = 8.5;
    if (!(h > 0)) h = 11.0;
    return QSizeF(clampedCustomDimensionInches(w, 8.5) * 72.0,
                  clampedCustomDimensionInches(h, 11.0) * 72.0);
}

// Catalogue names must match exactly here, unlike in VTPaperSizeForSettingName: "a4" gives the 288
// by 432 fallback here and A4 there.
QSizeF PageSize::pageSizeInPointsForName(const QString& name,
                                         const platform::UserDefaults* defaults) {
    if (isCustomPageSizeName(name)) return customPageSizeInPointsFromDefaults(defaults);
    return pageSizeNamed(name).size;
}

// The outputs are written only on success, in inches, and either may be null. "210 x 297 mm" is
// divided by 25.4 and gives about 8.27 by 11.69.
bool PageSize::parseCustomPageSizeString(const QString& text, double* widthInches,
                                         double* heightInches) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isCustomPageSizeName(trimmed)) return false;
    // Comes before the pattern, since catalogue names such as "8.5 x 13" read like a typed size
    // too.
    if (standardPageSizeMatchingName(trimmed)) return false;
    static const QRegularExpression pattern(
        QStringLiteral("(\\d+(?:\\.\\d+)?)\\s*(?:x|\u00d7|\\*|by)\\s*(\\d+(?:\\.\\d+)?)\\s*"
                       "(in|inch|inches|\"|mm|cm|pt|points)?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(trimmed);
    if (!m.hasMatch()) return false;
    double w = m.captured(1).toDouble();
    double h = m.captured(2).toDouble();
    const QString unit = m.captured(3).toLower();
    // One unit after the second number applies to both sides; with none the numbers are taken as
    // inches.
    double divisor = 1.0;
    if (unit == QLatin1String("mm")) divisor = 25.4;
    else if (unit == QLatin1String("cm")) divisor = 2.54;
    else if (unit == QLatin1String("pt") || unit == QLatin1String("points")) divisor = 72.0;
    w /= divisor;
    h /= divisor;
    if (!(w > 0 && h > 0)) return false;
    if (widthInches) *widthInches = clampedCustomDimensionInches(w, 8.5);
    if (heightInches) *heightInches = clampedCustomDimensionInches(h, 11.0);
    return true;
}

// The shorter side becomes the width whatever the paper's shape, so 792 by 612 points gives 8.5 by
// 11. isLandscape reports the layout's orientation flag, not the shape.
bool PageSize::portraitDimensionsInInchesFromPageLayout(const QPageLayout& layout,
                                                        double* widthInches,
                                                        double* heightInches,
                                                        bool* isLandscape) {
    if (!layout.isValid()) return false;
    const QSizeF paper = layout.pageSize().size(QPageSize::Point);
    if (!(paper.width() > 0 && paper.height() > 0)) return false;
    const double small = std::min(paper.width(), paper.height()) / 72.0;
    const double large = std::max(paper.width(), paper.height()) / 72.0;
    if (widthInches) *widthInches = clampedCustomDimensionInches(small, 8.5);
    if (heightInches) *heightInches = clampedCustomDimensionInches(large, 11.0);
    if (isLandscape) *isLandscape = layout.orientation() == QPageLayout::Landscape;
    return true;
}

QSizeF VTPaperSizeForSettingName(const QString& name, const platform::UserDefaults* defaults) {
    if (PageSize::isCustomPageSizeName(name))
        return PageSize::customPageSizeInPointsFromDefaults(defaults);
    if (const PageSize* p = PageSize::standardPageSizeMatchingName(name)) return p->size;
    // An empty name falls back to A4 silently; only a name that was given and not found is logged.
    if (!name.trimmed().isEmpty())
        DDLogWarn(QStringLiteral("Unknown page size \"%1\"; using A4").arg(name));
    return PageSize::pageSizeNamed(QStringLiteral("A4")).size;
}

VTPageSetup VTCurrentPageSetup(const platform::UserDefaults* defaults) {
    const platform::UserDefaults& d = store(defaults);
    VTPageSetup setup;
    const QVariant name = d.objectForKey(QStringLiteral("printPageSize"));
    QSizeF paper = VTPaperSizeForSettingName(
        name.isValid() ? d.stringForKey(QStringLiteral("printPageSize")) : QStringLiteral("A4"),
        &d);
    const QString orientation = d.stringForKey(QStringLiteral("printPageOrientation")).toLower();
    setup.landscape = orientation == QLatin1String("landscape") || orientation == QLatin1String("1");
    // Turns upright paper only, so a custom size that is already wide stays as it is; 612 by 792
    // becomes 792 by 612. The margins are not turned with it.
    if (setup.landscape && paper.height() > paper.width()) paper.transpose();
    setup.paperPoints = paper;
    setup.margins.top = numberOr(d, QStringLiteral("topPrintMargin"), 30);
    setup.margins.left = numberOr(d, QStringLiteral("leftPrintMargin"), 30);
    setup.margins.bottom = numberOr(d, QStringLiteral("bottomPrintMargin"), 20);
    setup.margins.right = numberOr(d, QStringLiteral("rightPrintMargin"), 30);
    return setup;
}

QPageLayout VTPageSetup::pageLayout() const {
    // ExactMatch keeps Qt from replacing the size with a standard one that is merely close.
    const QPageSize size(paperPoints, QPageSize::Point, QString(), QPageSize::ExactMatch);
    // The sides were swapped already for landscape, so the layout says Portrait; Landscape would
    // swap them a second time. QMarginsF takes left, top, right, bottom, a different order from
    // VTPDFMargins.
    return QPageLayout(size, QPageLayout::Portrait,
                       QMarginsF(margins.left, margins.top, margins.right, margins.bottom),
                       QPageLayout::Point);
}

QString VTExportFontSize::cssWithPoints(long points, bool forPaginatedPDFWebView) {
    Q_UNUSED(forPaginatedPDFWebView)
    // Both the print style sheet and the paginated PDF view lay out at print scale, where a
    // point is a point (the paginated view of old drew one CSS pixel as one point).
    if (points <= 0) points = 10;
    return QStringLiteral("html,body,#wrapper{font-size:%1pt!important;-webkit-text-size-adjust:"
                          "none!important}p{font-size:1em}li p{font-size:1em}")
        .arg(points);
}

QString VTExportFontSize::applyJavaScriptWithPoints(long points, bool forPaginatedPDFWebView) {
    QString css = cssWithPoints(points, forPaginatedPDFWebView);
    // Backslashes go first: the other way round, the one put before each quote would itself be
    // doubled. The CSS lands inside a single-quoted script string.
    css.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    css.replace(QLatin1String("'"), QLatin1String("\\'"));
    // The script removes the style element an earlier call left, so a new size replaces the old
    // rule instead of adding a second one.
    return QStringLiteral(
               "(function(){var styleId='vt-font-size-override';var existing=document."
               "getElementById(styleId);if(existing){existing.remove();}var style=document."
               "createElement('style');style.id=styleId;style.textContent='%1';document.head."
               "appendChild(style);return 'font size applied';})();")
        .arg(css);
}
