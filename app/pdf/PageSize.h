#pragma once
// Paper sizes in points: the named catalogue, the custom size kept in the settings, sizes typed
// as text ("210 x 297 mm"), the page setup every print and paginated PDF shares, and the rule
// that forces a base font size on printed HTML.
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <vector>

namespace platform {
class UserDefaults;
}

class PageSize {
  public:
    QString name;
    QSizeF size;  // points

    static PageSize pageSizeWithName(const QString& name, double width, double height);
    static std::vector<PageSize> standardPageSizes();
    // Exact (case-sensitive) lookup; a custom name gives "Custom…" 612 × 792; anything else
    // the first standard entry.
    static PageSize pageSizeNamed(const QString& name);
    static bool isCustomPageSizeName(const QString& name);
    static double clampedCustomDimensionInches(double inches, double fallback);
    static QSizeF customPageSizeInPointsFromDefaults(const platform::UserDefaults* defaults);
    static QSizeF pageSizeInPointsForName(const QString& name,
                                          const platform::UserDefaults* defaults);
    static bool parseCustomPageSizeString(const QString& text, double* widthInches,
                                          double* heightInches);
    // The paper of a page layout as portrait inches.
    static bool portraitDimensionsInInchesFromPageLayout(const QPageLayout& layout,
                                                         double* widthInches,
                                                         double* heightInches,
                                                         bool* isLandscape);
    // The standard entry whose name matches in any case, else none: what the page setup
    // and scripting use, where a mistyped name must not turn into "4 x 6".
    static const PageSize* standardPageSizeMatchingName(const QString& name);
};

// The custom size's name ("Custom" and the ellipsis character).
QString VTCustomPageSizeName();

// Page-script lengths are CSS pixels (1/96 in); PDF lengths are points (1/72 in).
inline double VTPointsFromCSSPixels(double px) { return px * 0.75; }
inline double VTCSSPixelsFromPoints(double pt) { return pt * 4.0 / 3.0; }

// Margins of a PDF request in points, in the order the settings list them.
struct VTPDFMargins {
    double top = 0, left = 0, bottom = 0, right = 0;
};

// The app-wide page setup: the chosen paper ("printPageSize", a custom size from the settings;
// a name that is not in the catalogue gives A4 with a warning), the orientation
// ("printPageOrientation": "landscape" turns the paper) and the four print margins.
struct VTPageSetup {
    QSizeF paperPoints;  // width and height after orientation
    VTPDFMargins margins;
    bool landscape = false;
    QPageLayout pageLayout() const;  // exact size in points, margins in points
};
VTPageSetup VTCurrentPageSetup(const platform::UserDefaults* defaults = nullptr);
QSizeF VTPaperSizeForSettingName(const QString& name, const platform::UserDefaults* defaults);

class VTExportFontSize {
  public:
    static QString cssWithPoints(long points, bool forPaginatedPDFWebView);
    static QString applyJavaScriptWithPoints(long points, bool forPaginatedPDFWebView);
};
