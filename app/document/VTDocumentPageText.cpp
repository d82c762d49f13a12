// The texts the document puts into its page that need nothing of the document.
#include "app/document/VTDocumentPageText.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "app/document/JSStringEscaping.h"
#include "app/document/VTFileAccess.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Regex.h"
#include "platform/core/ResourceLocator.h"

namespace VTDocumentPageText {

namespace {

// Builds an HTML error page, works out from the file system why a source cannot be read, strips
// edit markers from rendered HTML and loads a bundled script as an escaped string. The functions
// do not call one another and share no state. Failures come back as values, an OpenFailure or an
// empty optional, for the caller to act on.
constexpr const char* kSupportSiteURL = "https://vantry.app/support/";

}  // namespace

QString errorPageHTML(const QString& title, const QString& headline, const QString& subhead,
                      const QString& subhead2, const QString& suggestion,
                      const QString& suggestion2, const QString& css, bool dark) {
    QString page;
    page += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\" class=\"no-js%1\">\n<head>\n")
                .arg(dark ? QStringLiteral(" vt-dark") : QString());
    page += QStringLiteral(
        "<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge,chrome=1\">\n");
    // The CSS and the texts are joined by concatenation, not through arg(), so a "%1" inside them
    // stays as written.
    page += QStringLiteral("<style>\n") + css + QStringLiteral("\n</style>\n");
    page += QStringLiteral("<title>") + title.toHtmlEscaped() + QStringLiteral("</title>\n");
    page += QStringLiteral("</head>\n<body>\n");
    page += QStringLiteral(
        "<div class=\"error-container\">\n"
        "<div class=\"icon\" role=\"img\" aria-label=\"Vantry Error Icon\" "
        "alt=\"Vantry Error Icon\"></div>\n"
        "<div class=\"text-container\"><h1 class=\"error-title\">");
    page += headline.toHtmlEscaped();
    page += QStringLiteral(
        "</h1></div>\n<div class=\"text-container subhead\">\n"
        "<p class=\"error-message error-text\">");
    page += subhead;
    page += QStringLiteral("</p>\n<p class=\"error-message error-text\">");
    page += subhead2;
    page += QStringLiteral(
        "</p>\n</div>\n</div>\n<div class=\"suggestion-container\">\n"
        "<div class=\"text-container\">\n"
        "<p class=\"suggestion-prompt error-text\">");
    page += suggestion;
    page += QStringLiteral("</p>\n<p class=\"error-text suggestion-prompt\">");
    page += suggestion2;
    page += QStringLiteral(
                "</p>\n</div>\n<div class=\"suggestion-form\">"
                "<a class=\"input\" title=\"Visit the Vantry Support Site\" "
                "target=\"_blank\" href=\"%1\">Vantry Support</a></div>\n"
                "</div>\n</body>\n</html>\n")
                .arg(QLatin1String(kSupportSiteURL));
    return page;
}

// ---- Why a source cannot be read ----

OpenFailure openFailureOf(const QString& path) {
    // Without this test an empty path would come out as Missing, because QFileInfo reports it as
    // nonexistent.
    if (path.isEmpty()) return OpenFailure::None;
    const QFileInfo info(path);
    if (!info.exists()) return OpenFailure::Missing;
    // Tested before the content is looked at, since opening a pipe for reading can block until a
    // writer appears.
    if (!info.isFile()) return OpenFailure::NotAFile;
    {
        // The content is examined only when this is 0. A code other than 0, EACCES or EPERM
        // matches none of the tests below and ends in None.
        const int error = VTFileAccess::readErrorOf(path);
        if (error == EACCES || error == EPERM) return OpenFailure::Denied;
        if (error == 0 && VTFileAccess::holdsBinaryData(path)) return OpenFailure::NotText;
        if (error == 0) {
            // Its first byte, read without waiting: a read that fails says so.
            QFile file;
            char byte;
            // read() gives 1 for a file with content, 0 for an empty one and -1 on failure, so an
            // empty file still ends in None.
            if (platform::openRegularFile(file, path) && file.read(&byte, 1) < 0) return OpenFailure::Unreadable;
        }
    }
    return OpenFailure::None;
}

// The empty-paragraph pass must come last, because removing a marker is what leaves its paragraph
// empty. With a diff-marker ins alone in the middle paragraph,
// "<p>a</p>\n<p>[marker]</p>\n<p>b</p>\n" first becomes "<p>a</p>\n<p></p>\n<p>b</p>\n" and then
// "<p>a</p><p>b</p>\n", as the match takes the newline on both sides. Paragraphs that were blank
// from the start go too; an ins with text in it stays.
QString removeDiffPoint(const QString& html) {
    static const platform::Regex markers(
        QStringLiteral("(?s:<ins[^>]*class=\"diff-marker\"[^>]*></ins>)"));
    static const platform::Regex first(QStringLiteral("(?s:<ins id=\"firstdiff\"></ins>)"));
    static const platform::Regex empty(QStringLiteral("(?s:(\\n)?<p>\\s*</p>\\s*?\\n)"));
    QString out = markers.replaceAll(html, QString());
    out = first.replaceAll(out, QString());
    return empty.replaceAll(out, QString());
}

std::optional<QString> stringWithJavaScriptFile(const QString& resourceName) {
    const QString path =
        platform::ResourceLocator::resourcePath(resourceName, QStringLiteral("js"));
    QFile file(path);
    // An empty script file still yields a value; only an unresolved name or a failed open yields
    // nullopt.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return VTNSString::escapedJSString(QString::fromUtf8(file.readAll()));
}

}  // namespace VTDocumentPageText
