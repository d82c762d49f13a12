// The preview's resource filter: requests to advertising and tracking addresses, and local PNG
// images that do not decode, are refused; everything else passes unchanged.
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrlQuery>

#include "app/preview/VTPreviewWindow.h"
#include "app/document/VTResourceValidator.h"
#include "platform/core/Log.h"
#include "platform/ui/WebSchemes.h"

namespace {

// Written in lower case without the dot, the form extensionOf() returns.
const QStringList& imageExtensions() {
    static const QStringList list = {"png", "jpg", "jpeg", "gif", "bmp", "tiff", "webp", "svg"};
    return list;
}

const QStringList& imageWords() {
    static const QStringList list = {"image", "img", "photo", "picture"};
    return list;
}

// Advertising, tag managers, audience measurement, content recommendation and tracking pixels.
const QStringList& blockedRequestFragments() {
    // Each entry is searched for as plain text anywhere in a lower-cased address, so entries must
    // be in lower case. One may hold part of a path, as "facebook.com/tr" does, or end in a dot to
    // cover several country domains, as "adservice.google." does.
    static const QStringList list = {
        "googletagmanager.com",  "google-analytics.com", "doubleclick.net",
        "googlesyndication.com", "adservice.google.",    "scorecardresearch.com",
        "quantserve.com",        "outbrain.com",         "taboola.com",
        "facebook.com/tr",       "connect.facebook.net", "analytics.twitter.com",
        "t.co/i/adsct",          "px.ads.linkedin.com",  "bat.bing.com",
        "hotjar.com",            "chartbeat.com",        "criteo.com"};
    return list;
}

// The request list plus one advertising network's ad-system hosts (its main host twice).
const QStringList& blockedImageFragments() {
    static const QStringList list = [] {
        // Works on a copy, so the hosts added here count for images only and the list for general
        // requests stays as it is.
        QStringList l = blockedRequestFragments();
        l << "adnxs.com" << "adnxs.com" << "ib.adnxs.com" << "nym1-ib.adnxs.com"
          << "sin1-ib.adnxs.com" << "ams1-ib.adnxs.com" << "fra1-ib.adnxs.com"
          << "lax1-ib.adnxs.com";
        return l;
    }();
    return list;
}

// Names of query parameters that only track; "utm_" and "ref_" are prefixes.
bool isTrackingParameter(const QString& name) {
    static const QStringList exact = {"fbclid", "gclid", "msclkid", "twclid", "li_fat_id",
                                      "_ga",    "mc_cid", "mc_eid", "source", "campaign",
                                      "medium", "content", "term"};
    // The name is lower-cased, then tested by prefix and as a whole: "UTM_Id" matches through
    // "utm_" and "source" through the list, while "resource" matches neither.
    const QString n = name.toLower();
    return n.startsWith(QLatin1String("utm_")) || n.startsWith(QLatin1String("ref_")) ||
           exact.contains(n);
}

QString extensionOf(const QUrl& url) {
    // Only the path is looked at, so a query does not hide the extension: "a.PNG?v=2" gives "png".
    return QFileInfo(url.path()).suffix().toLower();
}

void logImageRequest(const QUrl& url, const QString& result) {
    if (url.isEmpty()) return;
    // A path that ends in a slash has no file name and is logged as "unknown".
    const QString name = QFileInfo(url.path()).fileName();
    DDLogInfo(QStringLiteral("[MarkdownDocument] Image Request: %1 -> %2")
                  .arg(result, name.isEmpty() ? QStringLiteral("unknown") : name));
}

}  // namespace

// The test for all requests, images or not. It looks at the whole encoded address, so a fragment
// in the path or the query counts as well as one in the host.
bool VTPreviewWindow::isProblematicURL(const QUrl& url) {
    if (url.isEmpty()) return false;
    const QString text = url.toString(QUrl::FullyEncoded).toLower();
    for (const QString& fragment : blockedRequestFragments())
        if (text.contains(fragment)) return true;
    return false;
}

// The stricter test, which allowRequest() applies only to addresses that isImageURL() accepts.
// Besides the longer host list it refuses tracking parameters, so an ordinary request is not
// refused for carrying "utm_source".
bool VTPreviewWindow::isProblematicImageURL(const QUrl& url) {
    if (url.isEmpty()) return false;
    const QString text = url.toString(QUrl::FullyEncoded).toLower();
    for (const QString& fragment : blockedImageFragments()) {
        if (text.contains(fragment)) {
            DDLogError(QStringLiteral("[MarkdownDocument] matched problematic domain: %1").arg(fragment));
            return true;
        }
    }
    // Only the parameters' names are compared; their values play no part.
    const QUrlQuery query(url);
    for (const auto& item : query.queryItems()) {
        if (isTrackingParameter(item.first)) {
            DDLogError(QStringLiteral("[MarkdownDocument] matched problematic tracking param: %1")
                           .arg(item.first));
            return true;
        }
    }
    return false;
}

// Deliberately broad: an image extension is enough, and so is one of the words anywhere in the
// address. "/images/list.json" counts as an image through "image" and so goes through the image
// tests too.
bool VTPreviewWindow::isImageURL(const QUrl& url) {
    if (url.isEmpty()) return false;
    if (imageExtensions().contains(extensionOf(url))) return true;
    const QString text = url.toString(QUrl::FullyEncoded).toLower();
    for (const QString& word : imageWords())
        if (text.contains(word)) return true;
    return false;
}

// True means there is no objection, not that the file was decoded: other formats and remote PNGs
// pass untested. A local PNG is tested from cheap to costly, by file size, then header, then a
// full decode, and the first failure refuses it.
bool VTPreviewWindow::isImageSafeToProcess(const QUrl& url) {
    if (url.isEmpty()) return false;
    if (extensionOf(url) != QLatin1String("png")) return true;
    if (!url.isLocalFile()) {
        DDLogDebug(QStringLiteral("[MarkdownDocument] Skipping PNG safety test for remote URL: %1")
                       .arg(url.toString()));
        return true;
    }
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0) {
        DDLogWarn(QStringLiteral("[MarkdownDocument] PNG image appears to be empty or inaccessible: %1")
                      .arg(path));
        return false;
    }
    QImageReader reader(path, "png");
    // size() takes the dimensions from the header, before any pixels are decoded, so the budget
    // below can turn a file away first. The product is formed in 64 bits: 60000 by 60000 is 3.6
    // billion, more than an int holds.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) {
        DDLogWarn(QStringLiteral("[MarkdownDocument] PNG image has invalid dimensions: %1").arg(path));
        return false;
    }
    // Decoding is bounded by the pixel budget: a huge image is not decoded here.
    if (qint64(size.width()) * size.height() > VTResourceValidator::kMaxPixels) {
        DDLogWarn(QStringLiteral("[MarkdownDocument] Blocking potentially corrupted PNG: %1").arg(path));
        return false;
    }
    // A good header says nothing about the data behind it, so the image is decoded in full and
    // then dropped; only success or failure is used.
    const QImage image = reader.read();
    if (image.isNull()) {
        DDLogError(QStringLiteral("[MarkdownDocument] PNG image failed to load (likely corrupted): %1")
                       .arg(path));
        return false;
    }
    DDLogDebug(QStringLiteral("[MarkdownDocument] PNG image passed safety test: %1 (%2x%3)")
                   .arg(path)
                   .arg(image.width())
                   .arg(image.height()));
    return true;
}

// The verdict on one request: true lets it pass, as an empty address does. The general block list
// comes first and applies to everything; the parameter test and the PNG test follow only for what
// looks like an image.
bool VTPreviewWindow::allowRequest(const QUrl& url) {
    if (url.isEmpty()) return true;
    if (isProblematicURL(url)) {
        DDLogWarn(QStringLiteral("[MarkdownDocument] Blocking problematic URL: %1").arg(url.toString()));
        return false;
    }
    if (isImageURL(url)) {
        // Logged on entry, before the image tests; the outcome is in the line logged after them.
        logImageRequest(url, QStringLiteral("ALLOWED"));
        if (isProblematicImageURL(url)) {
            logImageRequest(url, QStringLiteral("BLOCKED - Problematic URL"));
            return false;
        }
        // Our page scheme serves local files at their own paths, and those of its named folders
        // (an included file's, a style's) under their names: each is tested where it lies.
        QUrl local = url;
        if (url.scheme() == QLatin1String("vantry-page")) {
            // The file test needs a real path, so the served one is decoded and mapped back to the
            // disk. When no mapping is found, the decoded path itself is taken as the file's path.
            const QString path = url.path(QUrl::FullyDecoded);
            const QString real = platform::realPathOfServed(path);
            local = QUrl::fromLocalFile(real.isEmpty() ? path : real);
        }
        // The extension is read from the address requested, the contents from the local file. A
        // remote PNG keeps its own address here and passes the test without being fetched.
        if (extensionOf(url) == QLatin1String("png") && !isImageSafeToProcess(local)) {
            logImageRequest(url, QStringLiteral("BLOCKED - Failed safety test"));
            return false;
        }
        logImageRequest(url, QStringLiteral("ALLOWED - Passed safety checks"));
    }
    return true;
}

QString VTPreviewWindow::stripHTMLTags(const QString& text) {
    // The pattern also spans line ends, so a tag broken over two lines is removed whole. Character
    // entities are left as they stand.
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString copy = text;
    return copy.remove(tags);
}

// Picks a short text to stand for a piece of HTML. The order of the patterns decides, not the
// order in the text: a heading wins over a paragraph that comes before it.
QString VTPreviewWindow::findSignificantElementInText(const QString& html) {
    // The number beside each pattern is the capture group that holds the contents. It is 2 for
    // headings, whose group 1 is the level digit, and 1 for the rest.
    static const QList<QPair<QRegularExpression, int>> patterns = [] {
        // Without this option the dot stops at a line end, and an element written over several
        // lines would not be found.
        const auto dot = QRegularExpression::DotMatchesEverythingOption;
        return QList<QPair<QRegularExpression, int>>{
            {QRegularExpression(QStringLiteral("<h([1-6])[^>]*>(.*?)</h[1-6]>"), dot), 2},
            {QRegularExpression(QStringLiteral("<blockquote[^>]*>(.*?)</blockquote>"), dot), 1},
            {QRegularExpression(QStringLiteral("<ul[^>]*>(.*?)</ul>"), dot), 1},
            {QRegularExpression(QStringLiteral("<ol[^>]*>(.*?)</ol>"), dot), 1},
            {QRegularExpression(QStringLiteral("<pre[^>]*>(.*?)</pre>"), dot), 1},
            {QRegularExpression(QStringLiteral("<p[^>]*>(.*?)</p>"), dot), 1},
            {QRegularExpression(QStringLiteral("<div[^>]*>(.*?)</div>"), dot), 1}};
    }();
    for (int i = 0; i < patterns.size(); ++i) {
        const auto m = patterns[i].first.match(html);
        if (!m.hasMatch()) continue;
        const QString text = stripHTMLTags(m.captured(patterns[i].second));
        // A heading is returned even when its text is empty. For the other kinds an empty text
        // moves on to the next kind: an empty paragraph followed by a division reading "Hi" gives
        // "Hi". Only the first match of each kind is looked at.
        if (i == 0 || !text.isEmpty()) return text;
    }
    // With no usable element, the first line that is not blank once tags are removed serves
    // instead; if there is none, the result is empty.
    const QStringList lines = stripHTMLTags(html).split(u'\n');
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    return QString("");
}
