#pragma once
// The content extractor's pure parts: address checks, the preview's name, the resource filter
// and the frame maths of the window. Frames are in window-system coordinates with the origin
// at the bottom left and y growing upwards; the window flips them once when it applies them.
#include <QRectF>
#include <QString>
#include <QUrl>

namespace VTContentExtractorRules {

// An address the pasteboard may fill in: one http or https address with a host, white space
// only around it.
bool isValidURL(const QString& text);

// The base name of the preview file from the page's address ("" when it has no host).
QString slugifiedIdentifierFromURL(const QString& pageURL);
// The base name: the address's slug, else the title made file-name safe, else
// "Content Extractor".
QString transientBaseName(const QString& pageURL, const QString& pageTitle);

// ---- The resource filter
bool isProblematicURL(const QUrl& url);
bool isImageURL(const QUrl& url);
bool isProblematicImageURL(const QUrl& url);
// A PNG at a file URL must decode with a positive size; everything else passes.
bool isImageSafeToProcess(const QUrl& url);

struct FilterDecision {
    bool allowed = true;
    QString result;  // for image requests: "ALLOWED - ..." or "BLOCKED - ..."; else ""
    bool problematic = false;
};
// What becomes of one request of the page. Local files and our own page scheme are never
// loaded in the extractor.
FilterDecision decideRequest(const QUrl& url, bool imagesDisabledForSafety);

// ---- Layout of the controls (content view of width W and height H)
struct LayoutInput {
    double width = 0;
    double height = 0;
    bool expanded = false;
    double convertFittedWidth = 70, convertFittedHeight = 26;
    double manualFittedWidth = 70, manualFittedHeight = 26;
    bool hasSpinner = true;
    bool hasCheckbox = true;
    double checkboxFittedWidth = 0;
};
struct Layout {
    double rowBottom = 0;
    QRectF field, convert, manual, spinner, webView, status, checkbox;
};
Layout layoutControls(const LayoutInput& in);

// ---- Window frames
constexpr double kCompactHeight = 120;
constexpr double kExpandedWidth = 800;
constexpr double kExpandedHeight = 600;
// The rectangle moved into `area` (its right and top edges win when it is larger).
QRectF fitRectInArea(const QRectF& rect, const QRectF& area);
// 800 by 600, centred on the old frame horizontally, keeping its top edge, fitted in `area`.
QRectF expandedFrame(const QRectF& frame, const QRectF& area);
// 120 high, keeping x, width and the top edge.
QRectF collapsedFrame(const QRectF& frame);
// Centred horizontally, its top 200 below the top of `area`.
QRectF initialFrame(const QSizeF& size, const QRectF& area);
// Between bottom-left and top-left coordinates inside a space of height `spaceHeight`.
QRectF flipped(const QRectF& rect, double spaceHeight);

}  // namespace VTContentExtractorRules
