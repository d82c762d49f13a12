/*
 * Pure helpers that judge addresses and requests, name the preview and compute frames. Nothing
 * here keeps state between calls, so results depend on the arguments alone, apart from a local
 * PNG, which is read for its check. A request passes through one decision function that runs the
 * scheme, tracking and image tests in a fixed order and stops at the first refusal. A preview name
 * comes from the address when it yields one and falls back to the title. The frame functions work
 * with y growing upwards and meet top-left coordinates only through the final flip.
 */
#include "app/web_import/VTContentExtractorRules.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "app/document/VTResourceValidator.h"
#include "app/processing/HTMLCleanup.h"

namespace VTContentExtractorRules {

bool isValidURL(const QString& text) {
    if (text.isEmpty()) return false;
    const QString trimmed = text.trimmed();
    // After trimming, remaining white space means more than one word, such as two addresses on
    // separate lines.
    for (const QChar c : trimmed)
        if (c.isSpace()) return false;
    if (!trimmed.startsWith(QLatin1String("http://")) && !trimmed.startsWith(QLatin1String("https://")))
        return false;
    // Strict mode rejects malformed text, where Qt's default tolerant mode would try to repair it.
    const QUrl url(trimmed, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

QString slugifiedIdentifierFromURL(const QString& pageURL) {
    if (pageURL.isEmpty()) return QString();
    const QUrl url(pageURL);
    if (!url.isValid() || url.host().isEmpty()) return QString();
    const QString host = url.host().toLower();
    // The path stays encoded until it is split, so an escaped slash (%2F) inside the last part
    // does not count as a separator.
    QString path = url.path(QUrl::FullyEncoded);
    while (path.startsWith(u'/')) path.remove(0, 1);
    while (path.endsWith(u'/')) path.chop(1);
    QString component;
    if (!path.isEmpty()) {
        const QString last = path.mid(path.lastIndexOf(u'/') + 1);
        const QString decoded = QUrl::fromPercentEncoding(last.toUtf8());
        component = (decoded.isEmpty() ? last : decoded).trimmed();
        const qsizetype dot = component.lastIndexOf(u'.');
        // A dot in first place is kept, so ".notes" survives whole, while "archive.tar.gz" becomes
        // "archive.tar".
        if (dot > 0) component.truncate(dot);
    }
    QString identifier = host;
    if (!component.isEmpty()) identifier += (identifier.isEmpty() ? QString() : QStringLiteral("_")) + component;
    if (identifier.isEmpty()) return QString();
    // Sanitizing has to follow the decoding above, since decoding can bring back characters such
    // as "/".
    QString safe = VTNSString::sanitizedForUnixFilename(identifier).toLower();
    safe.replace(u' ', u'-');
    // Strips dashes and underscores from both ends. If nothing else is left the result is empty,
    // and transientBaseName turns to the title.
    qsizetype b = 0, e = safe.size();
    while (b < e && (safe[b] == u'-' || safe[b] == u'_')) ++b;
    while (e > b && (safe[e - 1] == u'-' || safe[e - 1] == u'_')) --e;
    return safe.mid(b, e - b);
}

QString transientBaseName(const QString& pageURL, const QString& pageTitle) {
    const QString slug = slugifiedIdentifierFromURL(pageURL);
    if (!slug.isEmpty()) return slug;
    if (!pageTitle.isEmpty()) {
        // Unlike the slug, a title keeps its upper and lower case.
        QString safe = VTNSString::sanitizedForUnixFilename(pageTitle);
        safe.replace(u' ', u'-');
        return safe.isEmpty() ? QStringLiteral("Content Extractor") : safe;
    }
    return QStringLiteral("Content Extractor");
}

// ---- The resource filter

namespace {

// Advertising and tracking hosts (the retailer's two entries are listed twice, as they were
// gathered; the repeats change nothing).
const QStringList& blockedHostFragments() {
    // Matched as substrings of the whole lower-cased address, which is why entries may include a
    // path and must be lower case. An entry found inside a query string counts too.
    static const QStringList list = {
        QStringLiteral("doubleclick.net"), QStringLiteral("googlesyndication.com"),
        QStringLiteral("googleadservices.com"), QStringLiteral("googletagmanager.com"),
        QStringLiteral("google-analytics.com"), QStringLiteral("facebook.com/tr"),
        QStringLiteral("t.co/i/adsct"), QStringLiteral("amazon-adsystem.com"),
        QStringLiteral("adsystem.amazon.com"), QStringLiteral("outbrain.com"),
        QStringLiteral("taboola.com"), QStringLiteral("criteo.com"), QStringLiteral("ads.yahoo.com"),
        QStringLiteral("adsystem.amazon.com"), QStringLiteral("amazon-adsystem.com")};
    return list;
}

// Looks at the path alone, so "/a.PNG?w=10" gives "png".
QString lowerExtension(const QUrl& url) {
    return QFileInfo(url.path()).suffix().toLower();
}

}  // namespace

bool isProblematicURL(const QUrl& url) {
    if (url.isEmpty()) return false;
    const QString s = url.toString(QUrl::FullyEncoded).toLower();
    for (const QString& fragment : blockedHostFragments())
        if (s.contains(fragment)) return true;
    // Counted on the encoded form; exactly 2000 characters still pass.
    if (s.size() > 2000) return true;
    for (const char* q : {"pvsid=", "correlator=", "gampad", "safeframe"})
        if (s.contains(QLatin1String(q))) return true;
    return false;
}

// Goes by the address alone, before anything is loaded. The words match anywhere in it, so
// "/photos/index.html" counts as an image although its extension is not in the list.
bool isImageURL(const QUrl& url) {
    if (url.isEmpty()) return false;
    static const QStringList extensions = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                           QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("tiff"),
                                           QStringLiteral("webp"), QStringLiteral("svg")};
    if (extensions.contains(lowerExtension(url))) return true;
    const QString s = url.toString(QUrl::FullyEncoded).toLower();
    for (const char* word : {"image", "img", "photo", "picture"})
        if (s.contains(QLatin1String(word))) return true;
    return false;
}

bool isProblematicImageURL(const QUrl& url) {
    if (url.isEmpty()) return false;
    const QString s = url.toString(QUrl::FullyEncoded).toLower();
    // A short "data:image/png" address is taken for an image by its wording and then refused here.
    if (s.startsWith(QLatin1String("data:")) || s.size() > 2000) return true;
    for (const char* word : {"corrupt", "broken", "error", "archive.org", "archive.ph", "wayback"})
        if (s.contains(QLatin1String(word))) return true;
    return false;
}

bool isImageSafeToProcess(const QUrl& url) {
    if (url.isEmpty()) return false;
    if (lowerExtension(url) != u"png") return true;
    if (!url.isLocalFile()) return true;
    return VTResourceValidator::validatePNG(url);
}

// The order matters: scheme and tracking refusals leave the result text empty, and only requests
// that look like images get one. The problematic flag is set by the tracking test alone, not by a
// refused image.
FilterDecision decideRequest(const QUrl& url, bool imagesDisabledForSafety) {
    FilterDecision d;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"file" || scheme == u"vantry-page" || scheme == u"qrc") {
        d.allowed = false;
        return d;
    }
    if (isProblematicURL(url)) {
        d.allowed = false;
        d.problematic = true;
        return d;
    }
    if (!isImageURL(url)) return d;
    if (imagesDisabledForSafety) {
        d.allowed = false;
        d.result = QStringLiteral("BLOCKED - Images disabled for safety");
    } else if (isProblematicImageURL(url)) {
        d.allowed = false;
        d.result = QStringLiteral("BLOCKED - Problematic URL");
    } else if (lowerExtension(url) == u"png" && !isImageSafeToProcess(url)) {
        d.allowed = false;
        d.result = QStringLiteral("BLOCKED - Failed safety test");
    } else {
        d.result = QStringLiteral("ALLOWED - Passed safety checks");
    }
    return d;
}

// ---- Layout

Layout layoutControls(const LayoutInput& in) {
    Layout l;
    const double W = in.width, H = in.height;
    const double rowHeight = 26;
    // With the expanded height of 600 the row starts at 542; with the compact height of 120 it is
    // centred, at floor(94 / 2) = 47.
    l.rowBottom = in.expanded ? H - 58 : std::floor((H - rowHeight) / 2);
    const double m = in.expanded ? 10 : 16;
    const double middle = l.rowBottom + 13;
    const double convertW = std::max(in.convertFittedWidth + 12, 70.0);
    const double manualW = std::max(in.manualFittedWidth + 12, 70.0);
    const double reserve = (in.hasSpinner ? 24 : 0) + convertW + 6 + manualW + 6;
    // The field takes what the buttons leave: at width 800, expanded, with both buttons fitted at
    // 70, it gets 800 - 20 - 200 = 580. It stops shrinking at 200, and the buttons follow its
    // right edge from there.
    l.field = QRectF(m, l.rowBottom, std::max(W - 2 * m - reserve, 200.0), rowHeight);
    l.convert = QRectF(l.field.right() + 6, std::floor(middle - in.convertFittedHeight / 2), convertW,
                       in.convertFittedHeight);
    l.manual = QRectF(l.convert.right() + 6, std::floor(middle - in.manualFittedHeight / 2), manualW,
                      in.manualFittedHeight);
    l.spinner = QRectF(l.convert.left() - 24, std::floor(middle - 9), 18, 18);
    // Expanded at height 600, the web view is 600 - 63 - 12 = 525 high and ends at 537, just under
    // the row at 542.
    const double top = in.expanded ? 63 : l.rowBottom + 38;
    l.webView = QRectF(m, 12, W - 2 * m, std::max(H - top - 12, 0.0));
    const double checkboxW = in.hasCheckbox ? in.checkboxFittedWidth : 0;
    if (in.hasCheckbox) l.checkbox = QRectF(W - checkboxW - 10, 10, checkboxW, 18);
    // A checkbox 100 wide in a window of 800 leaves 668, so the text ends 12 before the checkbox.
    l.status = QRectF(10, 10, std::max(W - 20 - (in.hasCheckbox ? checkboxW + 12 : 0), 200.0), 18);
    return l;
}

// ---- Frames

QRectF fitRectInArea(const QRectF& rect, const QRectF& area) {
    QRectF r = rect;
    if (r.left() < area.left()) r.moveLeft(area.left());
    // Tested after the left edge so that it has the last word: 800 wide in an area from 0 to 700
    // ends up at x = -100.
    if (r.right() > area.right()) r.moveLeft(area.right() - r.width());
    // y grows upwards: the rectangle's bottom is its y, its top y + height.
    if (r.y() < area.y()) r.moveTop(area.y());
    if (r.y() + r.height() > area.y() + area.height()) r.moveTop(area.y() + area.height() - r.height());
    return r;
}

// A 400 by 120 frame at (500, 600) becomes 800 by 600 at (300, 120), if the area has room; the top
// edge stays at 720.
QRectF expandedFrame(const QRectF& frame, const QRectF& area) {
    const QRectF r(frame.x() - (kExpandedWidth - frame.width()) / 2,
                   frame.y() - (kExpandedHeight - frame.height()), kExpandedWidth, kExpandedHeight);
    return fitRectInArea(r, area);
}

// Not a full inverse of expandedFrame: 800 by 600 at (300, 120) becomes 800 by 120 at (300, 600),
// still with the expanded width.
QRectF collapsedFrame(const QRectF& frame) {
    return QRectF(frame.x(), frame.y() + frame.height() - kCompactHeight, frame.width(), kCompactHeight);
}

// For 400 by 120 in a 1440 by 900 area at the origin this gives (520, 580), with the top edge at
// 700.
QRectF initialFrame(const QSizeF& size, const QRectF& area) {
    return QRectF(area.x() + (area.width() - size.width()) / 2,
                  area.y() + area.height() - 200 - size.height(), size.width(), size.height());
}

// Its own inverse: in a space 900 high, y = 580 with height 120 becomes 200, and flipping again
// returns 580.
QRectF flipped(const QRectF& rect, double spaceHeight) {
    return QRectF(rect.x(), spaceHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

}  // namespace VTContentExtractorRules
