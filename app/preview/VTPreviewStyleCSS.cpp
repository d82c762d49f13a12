// Fresh stylesheet text for a path (Sass compiled), the primary stylesheet's markup in a page
// head, and the in-place reload of the page's stylesheet after the file was saved.
#include "app/preview/VTPreviewStyleCSS.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <memory>

#include "app/document/VTDocumentStatus.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPreviewStyleSupport.h"
#include "app/processing/PrintStyles.h"
#include "platform/core/Log.h"

using namespace VTPreviewStyleSupport;

namespace {

// The status bar's note of a Sass stylesheet that did not compile.
const QString kSassFailureMessage = QStringLiteral("Couldn't compile Sass style");

// Plain stylesheets above this are not read (no style is this large).
constexpr qint64 kMaxStylesheetBytes = 32LL * 1024 * 1024;

// Gives nothing instead of damaged text. A file that does not exist has size 0, so it passes the
// size test and is turned away by open(). A file of exactly 32 MiB is still read, and an empty
// file gives an empty string, not nullopt, so callers test for both.
std::optional<QString> readUtf8(const QString& path) {
    QFile file(path);
    if (file.size() > kMaxStylesheetBytes || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf8(bytes);
    // Decoding puts replacement characters where the bytes are invalid, so encoding the text again
    // gives different bytes and shows the loss.
    if (text.toUtf8() != bytes) return std::nullopt;  // not UTF-8
    return text;
}

// The first case-insensitive match of the pattern replaced by the text, taken literally.
bool replaceFirst(QString& text, const QRegularExpression& pattern, const QString& replacement) {
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return false;
    // Replacing by position inserts the text as it is. The overload that takes a pattern would
    // expand sequences such as \1, which CSS escapes can contain. When nothing matches, the text
    // stays untouched, so callers can try one pattern after another.
    text.replace(match.capturedStart(), match.capturedLength(), replacement);
    return true;
}

}  // namespace

VTPreviewStyleCSS::VTPreviewStyleCSS(const MarkdownDocument& document) : m_document(document) {}

VTPreviewStyleCSS::~VTPreviewStyleCSS() = default;

VTPreviewStyleCSS& VTPreviewStyleCSS::of(const MarkdownDocument& document) {
    return document.components().obtain<VTPreviewStyleCSS>(
        [&] { return std::make_unique<VTPreviewStyleCSS>(document); });
}

// The first entry that is not built in and has the same standardized path decides. A path the list
// does not hold, or holds only as a built-in, falls through to the compile or read at the end.
std::optional<QString> VTPreviewStyleCSS::freshCSSContentsForPath(const QString& path) const {
    if (path.isEmpty()) return std::nullopt;
    auto list = styles();
    const QString wanted = standardized(path);
    for (const QVariant& item : list->orderedEntries()) {
        const QVariantMap entry = item.toMap();
        if (entryBool(entry, "isBuiltin")) continue;
        const QString own = entryString(entry, "path");
        if (own.isEmpty() || standardized(own) != wanted) continue;
        const QString identifier = entryString(entry, "identifier");
        // Without an identifier the list cannot be asked for its text, so the search ends and the
        // path is handled directly below.
        if (identifier.isEmpty()) break;
        const QString cached = list->cssContentsForEntryIdentifier(identifier);
        // The list compiled a Sass entry already: its failure is not compiled a second time.
        if (list->pathUsesSass(own)) {
            if (cached.isEmpty()) return std::nullopt;
            return cached;
        }
        // For a plain stylesheet an empty answer from the list is not final: the loop ends and the
        // file itself is read.
        if (!cached.isEmpty()) return cached;
        break;
    }
    if (list->pathUsesSass(path)) {
        QString error;
        // The error text is dropped here. The reload below asks the list for its last error
        // message instead.
        return list->cssForStylesheetAtPath(path, &error);
    }
    return readUtf8(path);
}

QString VTPreviewStyleCSS::primaryCSSLinkTagForPath(const QString& path) {
    if (path.isEmpty()) return QString();
    // The slash is kept, so "/a b/c.css" becomes "/a%20b/c.css", and a quote becomes %22 and
    // cannot end the href attribute. Keep to a single arg() call after this: a second one would
    // take %20 for a place marker.
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(path, "/"));
    if (encoded.isEmpty()) return QString();
    return QStringLiteral("<link rel=\"stylesheet\" id=\"primaryCSS\" type=\"text/css\" "
                          "href=\"%1\">\n")
        .arg(encoded);
}

// Returns a link for a built-in style, an inline element for text that could be had, and an empty
// string when there is no stylesheet or its Sass gave no text. A plain stylesheet that is empty or
// unreadable is linked.
QString VTPreviewStyleCSS::freshPrimaryCSSMarkupForExport() const {
    const QString css = VTPreviewStyleState::of(m_document).cssPath();
    if (css.isEmpty()) return QString();
    if (VTDocumentPreviewStyle::of(m_document).cssPathIsBuiltinBundleStyle()) return primaryCSSLinkTagForPath(css);
    const std::optional<QString> contents = freshCSSContentsForPath(css);
    if (contents && !contents->isEmpty()) {
        // The match ignores case, so "</STYLE>" becomes "<\/style>". Inside a CSS string the
        // escaped slash still reads as a slash.
        QString text = *contents;
        // The text must not close its own element early.
        text.replace(QLatin1String("</style"), QLatin1String("<\\/style"), Qt::CaseInsensitive);
        return QStringLiteral("<style id=\"primaryCSS\" type=\"text/css\">\n%1\n</style>\n")
            .arg(text);
    }
    // A Sass stylesheet that does not compile is left out; a plain one is linked.
    if (styles()->pathUsesSass(css)) return QString();
    return primaryCSSLinkTagForPath(css);
}

// Tries an inline primaryCSS element, then a link with that id, then the place just after the
// opening head tag. With empty markup the head comes back as it was, including any primaryCSS
// element it already holds.
QString VTPreviewStyleCSS::headStringByRefreshingPrimaryCSSFromDisk(const QString& head) const {
    if (head.isEmpty()) return head;
    const QString markup = freshPrimaryCSSMarkupForExport();
    if (markup.isEmpty()) return head;
    // The lazy match ends at the first closing style tag. That takes in the whole element only
    // because the export markup escapes such tags inside the CSS.
    static const QRegularExpression style(
        QStringLiteral("<style\\s[^>]*id=[\"']primaryCSS[\"'][^>]*>[\\s\\S]*?</style>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression link(QStringLiteral("<link\\s[^>]*id=[\"']primaryCSS[\"'][^>]*/?>"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression open(QStringLiteral("<head>"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString out = head;
    if (replaceFirst(out, style, markup) || replaceFirst(out, link, markup)) return out;
    const QRegularExpressionMatch at = open.match(out);
    if (!at.hasMatch()) return head;
    out.insert(at.capturedEnd(), markup);
    return out;
}

QString VTPreviewStyleCSS::headStringByRefreshingPrintStyles(const QString& head) const {
    if (head.isEmpty()) return head;
    const QString print =
        m_document.isFountainDocument()
            ? MultiMarkdown::printStylesForFountainDocument()
            : MultiMarkdown::printStylesForCSSPath(VTPreviewStyleState::of(m_document).cssPath());
    if (print.isEmpty()) return head;
    static const QRegularExpression style(
        QStringLiteral("<style\\s[^>]*id=[\"']vtprintstyles[\"'][^>]*>[\\s\\S]*?</style>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression close(QStringLiteral("</head>"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString out = head;
    if (replaceFirst(out, style, print)) return out;
    // The match is cut out by the replacement, so the closing tag has to be put back after the
    // print styles. They land at the end of the head, where they win over earlier rules of equal
    // weight.
    if (replaceFirst(out, close, print + QStringLiteral("</head>"))) return out;
    return head;
}

void VTDocumentPreviewStyle::reloadPrimaryCSSInPreviewFromDisk() {
    const QString css = VTPreviewStyleState::of(m_document).cssPath();
    if (css.isEmpty() || !m_document.webView()) return;
    const QString updateLink = QStringLiteral("Vantry.theme.updateCSS('primaryCSS')");
    if (cssPathIsBuiltinBundleStyle()) {
        m_document.runJavascript(updateLink);
        return;
    }
    auto list = styles();
    const bool sass = list->pathUsesSass(css);
    // Read before the stylesheet is fetched, because a successful compile can make the list forget
    // the failure, and then nothing would show that the note has to be cleared.
    const QString earlierError = sass ? list->lastErrorMessageForPath(css) : QString();
    const std::optional<QString> contents =
        VTPreviewStyleCSS::of(m_document).freshCSSContentsForPath(css);
    if (contents && !contents->isEmpty()) {
        // The failure's note goes with the first good compile, also when the style list compiled
        // the file again meanwhile and so forgot the failure before this reload asked.
        VTDocumentStatus& status = VTDocumentStatus::of(m_document);
        if (!earlierError.isEmpty() || (sass && status.fullStatusMessage() == kSassFailureMessage))
            status.clearHTMLNotification();
        // The placeholder stands bare in the script's call, so this string has to be a complete
        // JavaScript literal with its own quotes.
        const QString json = jsonString(*contents);
        m_document.runJavascript(QStringLiteral("(function(){if(window.Vantry&&Vantry.theme&&Vantry.theme."
                                     "reloadPrimaryCSSContent){Vantry.theme."
                                     "reloadPrimaryCSSContent(%1);}else{Vantry.theme.updateCSS('"
                                     "primaryCSS');}})();")
                          .arg(json));
    } else if (sass) {
        // No script runs in this branch, so the page keeps the style it is showing. The message is
        // asked for after the compile and thus belongs to this attempt.
        DDLogWarn(QStringLiteral("[PreviewStyle] Sass style did not compile: %1").arg(css));
        m_document.updateStatusMessage(kSassFailureMessage,
                            list->lastErrorMessageForPath(css));
    } else {
        // A plain stylesheet that is empty or could not be read as UTF-8 is left to the page,
        // which updates its own link.
        m_document.runJavascript(updateLink);
    }
}
