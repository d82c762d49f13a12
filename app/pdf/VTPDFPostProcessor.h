#pragma once
// Finishes the PDF that Chromium printed (libqpdf, in process): the exact page size, the
// document information (title and author only), our link annotations in place of Chromium's,
// the named destinations, the outline, and the header and footer bands placed as form
// XObjects from a second PDF with one page per page.
#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <vector>

#include "app/pdf/VTPDFLinks.h"
#include "app/pdf/VTPDFOutlineBuilder.h"
#include "platform/core/VTError.h"

// All coordinates are PDF page coordinates of the finished page (origin lower-left, points).
struct VTPDFPlacedLink {
    QRectF rect;  // x, y of the lower-left corner
    VTPDFLinkAction action;
};
struct VTPDFNamedDestination {
    QString name;
    QPointF point;
};
struct VTPDFPageMarks {
    std::vector<VTPDFPlacedLink> links;
    std::vector<VTPDFNamedDestination> destinations;
};

struct VTPDFPostProcessInput {
    QByteArray printedPDF;
    QSizeF pageSize;  // points
    QString title;
    QString author;
    std::vector<VTPDFPageMarks> pages;  // by page index; may be shorter than the page count
    std::vector<VTPDFOutlineEntry> outline;
    QByteArray bandsPDF;  // page i is laid over page i; empty: no bands
    std::vector<bool> pagesWithBands;  // by page index; missing means none
    // Told after each finished page (number from 1, page count); answering false stops the
    // work, which then fails.
    std::function<bool(int page, int pages)> pageFinished;
};

struct VTPDFPostProcessResult {
    QByteArray pdf;
    int pageCount = 0;
};

VTResult<VTPDFPostProcessResult> VTPDFPostProcess(const VTPDFPostProcessInput& input);
// The number of pages of a PDF, 0 when it cannot be read.
int VTPDFPageCount(const QByteArray& pdf);

// The pages handed to printing: the pages of `pdf` in the order of `pages` (numbers from 1; a
// number may repeat, for copies), each on paper of `paper` points held at its lower-left
// corner, as the page would lie on that paper. The page content stays as it is (vector).
VTResult<QByteArray> VTPDFPagesOnPaper(const QByteArray& pdf, const QSizeF& paper,
                                       const std::vector<int>& pages);
