#pragma once
// Continuous and paginated PDF of a document. A continuous PDF is the live preview printed as
// one tall page as wide as the chosen width; a paginated PDF is laid out by HTMLToPDFGenerator
// from the document's print page, waited for (synchronous form) or reported through a
// completion (asynchronous form, with a floating progress panel unless a script runs it).
#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include "app/pdf/PageSize.h"
#include "platform/core/VTError.h"

class MarkdownDocument;
class HTMLToPDFGenerator;
namespace platform {
class WebView;
}

struct VTContinuousPDFRequest {
    QString criticType = QStringLiteral("false");  // "markup", "original", "edited" or "false"
    std::optional<long> fontSizePoints;
    QString title, author;  // the PDF's document information
    // The folder whose pictures are the document's own: the PDF carries no other local picture.
    QString documentFolder;
};

// The most characters of page HTML either PDF export lays out. The engine that prints holds the
// laid-out page and every printed sheet at once, so its memory grows with the page (past 4 GB
// for a 20 MB document); a larger page fails with the reason instead.
inline constexpr qsizetype kVTMaxPDFPageCharacters = qsizetype(4) << 20;

// The greatest side of a PDF page (points) that readers show without a page unit.
inline constexpr double kVTPDFMaxPageSide = 14400;

// Prints the view's page into `path` (written beside and renamed into place) as one page of
// (W × 0.75) × (H × 0.75) points: W the chosen width in CSS pixels, H the taller of the page
// script's prepared height and the measured content, plus 8. A page taller than
// kVTPDFMaxPageSide becomes several sheets of that height, one after the other. The preview's
// change markers are hidden meanwhile; links into the page become jumps to named
// destinations (others of the preview's own or of local files are dropped); title and author
// are written. The header-and-footer setting is off meanwhile and always put back. Fails with
// code 7, never leaving a partial file.
// Pictures from outside the document's folder print as their descriptions; their paths are
// added to `leftOut` when given.
bool VTExportContinuousPDFFromView(platform::WebView* view, const QString& path,
                                   const VTContinuousPDFRequest& request, VTError* error,
                                   QStringList* leftOut = nullptr);

struct VTContinuousPDFAnchor {
    QString id;
    double topPx = 0;  // from the top of the page, CSS pixels
};
struct VTContinuousPDFInfo {
    QString title, author;
    double sheetHeightPx = 0;
    QList<VTContinuousPDFAnchor> anchors;
};
// The printed continuous PDF finished: named destinations for the anchors that links use, links
// of the preview's own page and of local files turned into jumps or dropped, document
// information set. Empty when the PDF cannot be read.
QByteArray VTFinishContinuousPDF(const QByteArray& pdf, const VTContinuousPDFInfo& info);
QByteArray VTApplyPDFUserUnitIfNeeded(const QByteArray& pdf);

struct VTPaginatedPDFLayout {
    QString title;
    QSizeF pageSize;  // points, after orientation
    VTPDFMargins margins;
};
// Title (metadata, else the note title), page size of the settings (landscape swaps), margins:
// the metadata's, 72 for a screenplay, else the settings'.
VTPaginatedPDFLayout VTPaginatedPDFLayoutForDocument(MarkdownDocument& document);

// Runs the generator into `path` and waits on the main thread, at most the export timeout (600 s
// unless changed); on time-out the generation is cancelled and it fails with code 8.
bool VTRunPaginatedPDFGeneratorAndWait(HTMLToPDFGenerator& generator, const QString& html,
                                       const QString& title, const QString& path,
                                       MarkdownDocument* document, const QSizeF& pageSize,
                                       const VTPDFMargins& margins, VTError* error);
std::chrono::milliseconds VTPaginatedPDFExportTimeout();
void VTSetPaginatedPDFExportTimeout(std::chrono::milliseconds timeout);
