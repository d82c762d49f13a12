// Sources read from other applications: the page open in VoodooPad.
#include "app/document/VTOtherAppSources.h"

#include <chrono>

#include "app/document/AppScriptingBridge.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;

bool VTOtherAppSources::appIsRunning(const QString& bundleIdentifier) {
    return !VTAppScriptingBridge::shared()
                ->runningApplicationsWithBundleIdentifier(bundleIdentifier)
                .isEmpty();
}

namespace {

// The page files inside the package that name the image, as grep lists them.
QString voodooPadPageFileNaming(const QString& image, const QString& package) {
    // -F takes the name literally, so a dot in it matches only a dot, and the surrounding string
    // tags make it match a whole plist value rather than part of a longer name. -l prints file
    // paths instead of the matching lines.
    platform::ChildProcess grep(
        QStringLiteral("grep"),
        {QStringLiteral("--include"), QStringLiteral("*.plist"), QStringLiteral("-m1"),
         QStringLiteral("-R"), QStringLiteral("-l"), QStringLiteral("-F"),
         QStringLiteral("<string>") + image + QStringLiteral("</string>"), package});
    // One search runs for each image reference, so this limit applies per image, not to the whole
    // page.
    grep.setTimeout(std::chrono::seconds(10));
    grep.setOutputLimit(1024 * 1024);
    const platform::ChildProcessResult result = grep.run();
    // Only a grep that could not start is logged. A search without a match simply has empty output
    // and gives an empty string, which the caller takes as "leave this image alone".
    if (!result.started) {
        DDLogError(QStringLiteral("%1").arg(result.error.message));
        return QString();
    }
    // The first listed file stands for the image.
    return QString::fromUtf8(result.standardOutput).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// Both patterns must number their groups alike: 2 is the lead-in to keep, such as "(" or the start
// of the img tag, and 3 is the image name to look up.
QString rewriteVoodooPadImages(const QString& text, const Regex& pattern, const QString& package,
                               bool trimName) {
    const QList<platform::RegexMatch> matches = pattern.allMatches(text);
    QString out = text;
    // Runs from the last match to the first, because the offsets were measured in `text`: a
    // replacement of another length shifts only what follows it, which is already done.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const platform::RegexMatch& m = matches[i];
        QString image = m.captured(text, 3);
        if (trimName) image = image.trimmed();
        if (image.isEmpty()) continue;
        QString found = voodooPadPageFileNaming(image, package);
        if (found.isEmpty()) continue;
        // The suffix is six characters long, so with a package at /p a hit on "/p/x y.plist"
        // becomes "/p/x%20y", and "(cat.png" in the text turns into "(/p/x%20y".
        if (found.endsWith(QLatin1String(".plist"))) found.chop(6);
        found.replace(QLatin1Char(' '), QLatin1String("%20"));
        out.replace(m.start(), m.length(), m.captured(text, 2) + found);
    }
    return out;
}

}  // namespace

// Returns two strings, the page name and its text. Whenever there is no page to show, the name is
// null and the second string is a Markdown message for the preview.
QStringList VTOtherAppSources::getVoodooPadPage(const MarkdownDocument& document) {
    const bool running = appIsRunning(QStringLiteral("com.flyingmeat.VoodooPad")) ||
                         appIsRunning(QStringLiteral("com.flyingmeat.VoodooPad5"));
    if (!running)
        return {QString(),
                QStringLiteral("### VoodooPad is not running\n\nType ⌘E to open this document in "
                               "VoodooPad (assuming it's installed).\n\nThe preview window will "
                               "update after a page is opened and saved or modified.")};
    QString pageName;
    QString pageText;
    if (vtdocument::isVPDocument(document)) {
        QString fileName = VTPath::lastPathComponent(vtdocument::origDocOf(document));
        // Backslashes must be doubled before quotes are escaped. The other way round, the
        // backslash added in front of a quote would itself be doubled and the quote would end the
        // AppleScript string early.
        fileName.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        fileName.replace(QLatin1String("\""), QLatin1String("\\\""));
        // A failed script is logged and gives an empty string, so it ends in the same messages
        // below as a page without a name or text.
        auto run = [](const QString& source) {
            const VTScriptResult result = VTAppScriptingBridge::shared()->runAppleScript(source);
            if (result.failed) {
                DDLogError(result.errorMessage);
                return QString();
            }
            return result.stringValue.value_or(QString());
        };
        pageName = run(QStringLiteral("tell application \"VoodooPad\"\n        if name of document "
                                      "1 is \"%1\" then return current page name of document "
                                      "1\nend tell")
                           .arg(fileName));
        // This script does not check the document's name. Its text is used only if the first
        // script, which does check, returned a page name.
        pageText =
            run(QStringLiteral("tell application \"VoodooPad\" to return text of page "
                               "(current page name) of document 1"));
    }
    if (pageName.isEmpty())
        return {QString(), QStringLiteral("### No content\n\nThe document must be open and in the "
                                          "foreground in VoodooPad to preview.")};
    if (pageText.isEmpty()) return {QString(), QStringLiteral("#### `%1`").arg(pageName)};

    static const Regex pass1(
        QStringLiteral("((\\(|:\\s+)(?!http)([^\\/\\s]+?\\.(?:jpg|jpeg|gif|png|sgv|pdf)))"),
        platform::RegexCaseInsensitive);
    // Works on the output of the first pass. Names starting with "http" are passed over in both,
    // so web images keep their addresses.
    static const Regex pass2(QStringLiteral("((<img src=\")(?!http)([^\\/\\s?\"]+))"),
                             platform::RegexCaseInsensitive);
    const QString package = VTPath::pathOfURL(vtdocument::baseURLOf(document));
    QString text = rewriteVoodooPadImages(pageText, pass1, package, false);
    text = rewriteVoodooPadImages(text, pass2, package, true);
    return {pageName, text};
}
