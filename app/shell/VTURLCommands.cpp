/*
 * Takes the text of the application's URLs apart and hands whole requests to the running
 * AppController. VTSplitURLText cuts a text into scheme, host, path, query and fragment without
 * decoding them; the helpers after it decode path arguments, file lists, flags and fragments. Two
 * further functions turn loosely written file URLs either into a regular "open" URL or into a
 * plain path. The command names and the preference keys a URL may set are fixed tables, built on
 * first use. VTInstallURLCommandServices connects the URL entry points, which share one function
 * that looks the controller up anew for each request.
 */
#include "app/shell/VTURLCommands.h"

#include <QSet>
#include <QUrl>

#include "app/document/FileContentsHash.h"
#include "app/document/VTPathUtilities.h"
#include "app/preview/VTPreviewNavigation.h"
#include "app/shell/AppController.h"
#include "app/preview/AppServices.h"
#include "platform/core/Log.h"

namespace {

QString decodedOrSame(const QString& text) {
    return VTURLDecodedOrSame(text);
}

// ASCII on purpose: QChar's own letter test also accepts letters such as "é", which belong neither
// in a URL scheme nor in what the file list takes for an extension.
bool isAsciiAlphanumeric(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// The steps the empty-host rewrite and the plain path form share: angle brackets, "URL:" and
// every "file:" of a text that begins with one.
QString strippedOfWrappers(QString text) {
    if (text.size() >= 2 && text.startsWith(u'<') && text.endsWith(u'>'))
        text = text.mid(1, text.size() - 2);
    if (text.startsWith(QLatin1String("URL:"))) text.remove(0, 4);
    if (text.startsWith(QLatin1String("file:"))) text.remove(QStringLiteral("file:"));
    return text;
}

// "///" becomes "/", "/localhost" goes, then the text is percent-decoded.
QString withLocalPrefixesRemoved(QString text) {
    if (text.startsWith(QLatin1String("///"))) text.replace(QStringLiteral("///"), QStringLiteral("/"));
    text.remove(QStringLiteral("/localhost"));
    // Decoding comes last, so an escaped slash in a name cannot form a "///" or "/localhost" that
    // the steps above would take out.
    return decodedOrSame(text);
}

}  // namespace

// Text that cannot be decoded comes back unchanged, so callers always get a string to work with
// but cannot tell that decoding failed.
QString VTURLDecodedOrSame(const QString& text) {
    const auto decoded = VTPath::removingPercentEncoding(text);
    return decoded ? *decoded : text;
}

const QStringList& VTURLCommandNames() {
    static const QStringList names = {
        QStringLiteral("preview"),     QStringLiteral("paste"),           QStringLiteral("clipboard"),
        QStringLiteral("open"),        QStringLiteral("refresh"),         QStringLiteral("do"),
        QStringLiteral("stream"),      QStringLiteral("style"),           QStringLiteral("help"),
        QStringLiteral("pref"),        QStringLiteral("addstyle"),        QStringLiteral("defaults"),
        QStringLiteral("dingus"),      QStringLiteral("stylestealer"),    QStringLiteral("steal"),
        QStringLiteral("importurl"),   QStringLiteral("markdownify"),     QStringLiteral("extract"),
        QStringLiteral("scrivenerfilter"), QStringLiteral("stylemanager"), QStringLiteral("stylegallery"),
        QStringLiteral("login")};
    return names;
}

VTURLTextParts VTSplitURLText(const QString& text) {
    VTURLTextParts parts;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u':') {
            colon = i;
            break;
        }
        const bool schemeChar = isAsciiAlphanumeric(c) || c == u'+' || c == u'-' || c == u'.';
        // A scheme starts with a letter. Any other character before the first colon ends the
        // attempt, so "/tmp/a:b" is refused at its slash and is not read as a scheme "/tmp/a".
        if (!schemeChar || (i == 0 && !c.isLetter())) return parts;
    }
    // Covers a text with no colon (-1) and one that begins with it (0).
    if (colon <= 0) return parts;
    // One bare space or control character anywhere, even in the fragment, refuses the whole text;
    // spaces have to arrive as "%20".
    for (const QChar c : text)
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f) return parts;
    parts.scheme = text.left(colon);
    QString rest = text.mid(colon + 1);
    // The fragment is cut off before the query is looked for, so a "?" after the "#" stays in the
    // fragment.
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) {
        parts.fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        // Tells "open?" with an empty query from "open" with none.
        parts.hasQuery = true;
        rest.truncate(question);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        rest.remove(0, 2);
        const qsizetype slash = rest.indexOf(u'/');
        parts.host = slash < 0 ? rest : rest.left(slash);
        parts.path = slash < 0 ? QString() : rest.mid(slash);
        // A user and a port are no part of the command.
        const qsizetype at = parts.host.lastIndexOf(u'@');
        // The user goes before the port: in "me:pw@open" the last colon belongs to the user part,
        // and cutting there first would leave "me" as the host.
        if (at >= 0) parts.host.remove(0, at + 1);
        const qsizetype port = parts.host.lastIndexOf(u':');
        // A bracketed host has colons of its own, so it is left whole, port included.
        if (port >= 0 && !parts.host.startsWith(u'[')) parts.host.truncate(port);
    } else {
        // Without "//" there is no host: "vantry:open" gives the path "open", in which
        // VTURLPathArguments finds no arguments because it lacks a leading slash.
        parts.path = rest;
    }
    parts.valid = true;
    return parts;
}

// Takes what follows the last "#", which also works on texts VTSplitURLText refuses, such as "a
// b#c". When nothing follows the last "#", the split decides, and it cuts at the first one:
// "x:y#a#" gives "a#".
QString VTURLFragmentFromText(const QString& text) {
    const qsizetype hash = text.lastIndexOf(u'#');
    if (hash >= 0 && hash + 1 < text.size()) {
        const QString fragment = decodedOrSame(text.mid(hash + 1));
        if (!fragment.isEmpty()) return fragment;
    }
    const VTURLTextParts parts = VTSplitURLText(text);
    return parts.valid ? decodedOrSame(parts.fragment) : QString();
}

QStringList VTURLPathArguments(const QString& rawPath) {
    QStringList arguments;
    if (!rawPath.startsWith(u'/')) return arguments;
    // Split first, decode after: "/a%2Fb/c" gives "a/b" and "c", where decoding first would give
    // three arguments. Empty components are dropped.
    for (const QString& component : rawPath.split(u'/', Qt::SkipEmptyParts))
        arguments << decodedOrSame(component);
    return arguments;
}

QString VTRewriteEmptyHostURLText(const QString& original) {
    QString text = strippedOfWrappers(original);
    for (const char* prefix : {"x-vantry-3:", "x-vantry:", "vantry:"}) {
        const QString p = QLatin1String(prefix);
        if (text.startsWith(p)) text.remove(p);
    }
    text = withLocalPrefixesRemoved(text);
    const QStringList pieces = text.split(u'?');
    // The path is a query value here: "&", "#", "%" and "+" of a name must survive.
    auto encodedPath = [](const QString& path) {
        return QString::fromLatin1(QUrl::toPercentEncoding(VTURLAbsolutePath(path), "/"));
    };
    // Only a single "?" separates a path from a query. With several, the whole text counts as the
    // path: "/tmp/a?b?c" becomes "file=/tmp/a%3Fb%3Fc".
    if (pieces.size() == 2) {
        // The query keeps its own "&" and "=": encoded as a path would be.
        const QString query = QString::fromLatin1(
            QUrl::toPercentEncoding(pieces[1], "!$&'()*+,-./:;=@_~"));
        // Both values go in with one arg() call. With chained calls, a "%20" in the encoded path
        // would be taken for a place marker by the second call.
        return QStringLiteral("x-vantry-3://open/?file=%1&%2").arg(encodedPath(pieces[0]), query);
    }
    return QStringLiteral("x-vantry-3://open/?file=%1").arg(encodedPath(text));
}

QString VTPlainPathFromURLText(const QString& original) {
    QString text = strippedOfWrappers(original);
    // Every scheme of ours: "x-vantry-3://home/me/a.md" names "/home/me/a.md" as much as
    // "vantry://home/me/a.md" does.
    for (const char* prefix : {"x-vantry-3:", "x-vantry:", "vantry:"}) {
        const QString p = QLatin1String(prefix);
        if (text.startsWith(p)) {
            text.remove(0, p.size());
            // One scheme is removed, and only at the front, so the same characters later in the
            // path stay.
            break;
        }
    }
    text = withLocalPrefixesRemoved(text);
    const qsizetype question = text.indexOf(u'?');
    if (question >= 0) text.truncate(question);
    return VTURLAbsolutePath(text);
}

// Splits a comma-separated list whose names may contain commas themselves. A comma separates when
// a new path follows or an extension precedes it: "a.md,b.md" gives two paths, "/tmp/Hello,
// world.md" stays one. Order and duplicates are kept.
QStringList VTFilePathsFromURLFileParameter(const QString& value) {
    QStringList paths;
    if (value.isEmpty()) return paths;
    QString piece;
    qsizetype dot = -1;        // the last "." of the piece
    qsizetype afterDot = 0;    // ASCII letters and digits after it
    bool extensionLike = false;
    auto finish = [&] {
        const QString trimmed = piece.trimmed();
        // Blank pieces are dropped, so a trailing or doubled comma adds no path.
        if (!trimmed.isEmpty() && paths.size() < kMaxURLFilePaths) paths << trimmed;
        piece.clear();
        dot = -1;
        afterDot = 0;
        extensionLike = false;
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u',') {
            const QChar next = i + 1 < value.size() ? value[i + 1] : QChar();
            const bool newPath = next == u'/' || next == u'~';
            // The piece must end in a dot, not its first character, and 1 to 15 ASCII letters or
            // digits. ".md,b" is therefore not split, nor is "a.b c,d", where the space ends the
            // extension.
            const bool extension = dot >= 1 && extensionLike && afterDot >= 1 && afterDot <= 15;
            if (newPath || extension) {
                finish();
                if (paths.size() >= kMaxURLFilePaths) break;
                continue;
            }
        }
        piece += c;
        if (c == u'.') {
            // Each dot starts the count again, so "a.tar.gz" is judged by "gz". The index is
            // relative to the piece, not to the whole value.
            dot = piece.size() - 1;
            afterDot = 0;
            extensionLike = true;
        } else if (dot >= 0 && extensionLike) {
            if (isAsciiAlphanumeric(c))
                ++afterDot;
            else
                extensionLike = false;
        }
    }
    // No comma follows the last path, so it is added here, unless the list is already full.
    if (paths.size() < kMaxURLFilePaths) finish();
    if (paths.size() >= kMaxURLFilePaths)
        DDLogWarn(QStringLiteral("[URL] A file list of more than %1 paths was cut there").arg(kMaxURLFilePaths));
    return paths;
}

// Skips spaces, one sign and leading zeros, then lets a single character decide: " +007" is true
// by its 7 and "yes" by its "y", while "000", "no", "on" and an empty text are false.
bool VTURLBoolValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    while (i < text.size() && text[i] == u'0') ++i;
    if (i >= text.size()) return false;
    const QChar c = text[i];
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

QString VTURLAbsolutePath(const QString& path) {
    return VTNSString::absolutePath(path);
}

// The match is exact and case-sensitive, and a key not in the table is refused. A new preference
// stays out of reach of URLs until its key is added here.
bool VTURLDefaultsKeyIsAllowed(const QString& key) {
    static const QSet<QString> allowed = [] {
        QSet<QString> keys;
        for (const char* key : {
                 // The preview's look.
                 "inverseColors", "darkModeMatchSystem", "detectRTL", "fakeTextZoom",
                 "showStylePicker", "showWordCount", "showSelectionWordCount",
                 "statusBarShowsCharacterCount", "scrollToEdit", "showEditMarker", "showDiffs",
                 "reverseDiffOrder", "enableMiniMap", "syncPreviewToSourceScroll",
                 "showCurrentHeaderInPreview", "showHeaderLinkIcons", "TOCTracksPosition",
                 "collapsibleHeadlines", "requireCmdToCollapse", "includeFootnotesInSidebar",
                 "limitTextWidth", "limitTextWidthPixels", "fixHeightInMultiColumn",
                 "showPageBreaksInPreview", "snapSelectionToWords", "styleHashTags",
                 "showOnlyInvalidLinks", "outlineModeDefaultAPA", "showFullPathInWindowTitle",
                 // Code, mathematics and diagrams, all drawn from Vantry's own resources.
                 "syntaxHighlight", "syntaxLineNumbers", "codeIsPoetry", "codeCanWrap",
                 "alwaysWrapCode", "includeMathJax", "includeKatex", "mathNumberEquations",
                 "mathNumberEquationsSide", "mathNumberEquationsAMSOnly", "mathJaxEnablePhysics",
                 "mathJaxEnableMhchem", "mathJaxEnableBraket", "mathJaxEnableBoldsymbol",
                 "includeMermaid", "panZoomMermaid", "renderFencedSVG",
                 // How text is rendered.
                 "compatMode", "randomFootnoteIDs", "noSmartyPants", "noLabels", "githubNewlines",
                 "footnoteBrackets", "convertGithubEmoji", "removeMetadataForPreview",
                 "removeYAMLHeaders", "convertYAMLToMMD", "convertFencedCodeBlocks",
                 "convertGithubCheckboxes", "convertAdditionalSyntax",
                 "treatAdditionalSyntaxAsCritic", "convertUnderscoreSyntax",
                 "convertPlusPageBreaks", "convertSlashComments", "removeIAWriterAnnotations",
                 "showComments", "hashTextIsTag",
                 // Reading and statistics.
                 "readingSpeed", "autoScrollWPM", "speedReadWPM", "syncSpeedReadWithScrollPosition",
                 "showReadingHighlightsWhenIdle", "analyzeReadability", "autoHighlight",
                 "minimumRepeats", "excludeBlockQuotesFromCounts", "excludeFootnotesFromCounts",
                 "excludeVerbatimFromCounts", "excludeCaptionsFromCounts",
                 // Print layout.
                 "hrIsPageBreak", "h1IsPageBreak", "firstH1IsPageBreak", "h2IsPageBreak",
                 "allowPageBreakInCode", "breakBeforeFootnotes", "printTOC", "breakAfterTOC",
                 "suppressPrintLinks", "hrefAfterLinkTextforPrint", "autoHyphenate", "fixWidows",
                 "fixOrphans", "printBackgrounds"})
            keys.insert(QLatin1String(key));
        return keys;
    }();
    return allowed.contains(key);
}

namespace {
VTURLEventReply handleWithSharedController(const VTURLRequest& request) {
    // The controller is fetched per request and not stored by the installed handlers, so a request
    // arriving when there is none gets a reason instead of reaching a dead object.
    if (AppController* controller = AppController::shared()) return controller->handleGetURLEvent(request);
    VTURLEventReply reply;
    reply.reason = QStringLiteral("Vantry is quitting");
    return reply;
}
}  // namespace

void VTInstallURLCommandServices(AppServices& services) {
    services.handleURLRequest = handleWithSharedController;
    // Callers that hold a parsed URL (the style pages) are another program's requests.
    services.handleGetURLEvent = [](const QUrl& url) {
        VTURLRequest request;
        // The encoded form keeps a space as "%20"; a decoded one would be refused by
        // VTSplitURLText.
        request.urlText = url.toString(QUrl::FullyEncoded);
        return handleWithSharedController(request);
    };
    // A link clicked in a preview page is that page's request, whatever the desktop would make
    // of it.
    VTPreviewNavigation::setApplicationURLHandler([](const QUrl& url) {
        VTURLRequest request;
        request.urlText = url.toString(QUrl::FullyEncoded);
        request.origin = VTURLOrigin::PreviewPage;
        const VTURLEventReply reply = handleWithSharedController(request);
        // An empty string tells the navigation that the link was followed. Every failure must
        // therefore return some text, hence the general sentence when the reply has no reason.
        if (reply.reply == platform::instance::Reply::Success) return QString();
        DDLogInfo(QStringLiteral("[LinkNav] The link was not followed: %1").arg(reply.reason));
        return reply.reason.isEmpty() ? QStringLiteral("Vantry could not do what the link asks.") : reply.reason;
    });
}
