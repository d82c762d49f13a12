#pragma once
// Header and footer bands of paginated PDF: their settings (document metadata first, then the
// settings), heights, the page information the page script expands variables from, and the
// drawing of the bands into a PDF with one page per page (laid over the printed pages later).
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <array>
#include <vector>

#include "app/pdf/PageSize.h"

class MarkdownDocument;
namespace platform {
class UserDefaults;
}

// Screenplays (flagged, or a base path or source ending in fountain, highland or fdx) never
// get bands.
bool VTShouldSuppressVantryPDFHeadersAndFooters(const MarkdownDocument* document);

// The image type of logo bytes, from their first bytes.
QString VTPDFLogoMIMEType(const QByteArray& bytes);
// The logo bytes of the settings; an unusable setting is removed.
QByteArray VTHeaderFooterLogoData(platform::UserDefaults& defaults);
// "#RRGGBB" or "#RRGGBBAA" text (also archived data is not read here); anything else is black.
QColor VTHeaderFooterColorFromSetting(const QVariant& value);

struct VTPDFBandSlot {
    QString text;  // the logo markers removed
    bool logo = false;
};

// Everything the bands need, read once on the main thread for a request.
struct VTPDFBandSetup {
    bool suppressed = false;
    bool enabled = true;
    std::array<VTPDFBandSlot, 3> header;  // left, centre, right
    std::array<VTPDFBandSlot, 3> footer;
    bool headerFirstPage = false, footerFirstPage = false;
    bool borderBelowHeader = false, borderAboveFooter = false;
    QFont font;
    double lineHeight = 0;  // the font's line spacing in points
    QColor color = Qt::black;
    QByteArray logo;
    QImage logoImage;
    int pageNumberOffset = 0;
    double headerHeight = 0, footerHeight = 0;
    // Page information for the page script.
    QString title, path, filename, basename;

    bool headerOnPage(int pageNumber) const;
    bool footerOnPage(int pageNumber) const;
    bool anyBand() const { return headerHeight > 0 || footerHeight > 0 || borderAboveFooter; }
};

// `exportWindowTitle` is the title field of the PDF export window when one is open.
VTPDFBandSetup VTReadPDFBandSetup(const MarkdownDocument* document,
                                  const QString& exportWindowTitle = QString());
double VTPDFCalculateHeaderHeight(const MarkdownDocument* document);
double VTPDFCalculateFooterHeight(const MarkdownDocument* document);

// The page information of one page, as page script.
QString VTPDFPageInfoScript(int pageNumber, int totalPages, const VTPDFBandSetup& setup);
// One evaluation that expands the slot variables of every page listed: it answers JSON, an
// array with one array of six texts (header left, centre, right, footer left, centre, right)
// per page, or {"error": text}.
QString VTPDFSlotExpansionScript(const VTPDFBandSetup& setup, int totalPages,
                                 const std::vector<int>& pageNumbers);

using VTPDFExpandedSlots = std::array<QString, 6>;
// One PDF page per page of `expanded` (index i is page i + 1), each the page's bands on a clear
// page; `drawn` tells which pages got anything.
QByteArray VTPDFRenderBands(const VTPDFBandSetup& setup, const QSizeF& pageSize,
                            const VTPDFMargins& margins,
                            const std::vector<VTPDFExpandedSlots>& expanded,
                            std::vector<bool>* drawn);

// Pages without a document: the title 5 pt above the top margin at the left margin, and
// "Page n of N" 15 pt below the bottom margin from (PW − 100) / 2, in 10-pt type.
QByteArray VTPDFRenderFallbackLabels(const QSizeF& pageSize, const VTPDFMargins& margins,
                                     const QString& title, int pageCount);
