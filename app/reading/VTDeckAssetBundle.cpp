/*
 * Gathers a deck's local files into an export folder and builds the HTML page that plays the deck.
 * `bundleHTML` looks for `src` and `poster` values, has the caller's resolver turn them into
 * paths, copies each accepted file once into "assets" and points the HTML at the copies. What it
 * cannot use stays unchanged and is returned as a list, which `missingFilesMessage` turns into
 * text for the user. `playerPage` puts the page together from JSON fields and the caller's styles
 * and script, escaping text for the place it goes to. Nothing is kept between calls.
 */
#include "app/reading/VTDeckAssetBundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>

#include "app/document/HTMLEntityEscaping.h"

namespace VTDeckAssetBundle {

namespace {

const QString kDeck = QStringLiteral("Deck");

bool isHTMLExtension(const QString& suffix) {
    const QString s = suffix.toLower();
    return s == u"html" || s == u"htm" || s == u"xhtml";
}

// The element an attribute at `at` belongs to, lower-cased ("" when none is found).
QString tagNameBefore(const QString& html, qsizetype at) {
    // Searches backwards from the attribute to the nearest "<" and reads the name after it. For
    // `<video controls poster=` that gives "video". Hyphens are part of a name, so custom elements
    // are read whole.
    const qsizetype lt = html.lastIndexOf(u'<', at);
    if (lt < 0) return QString();
    qsizetype p = lt + 1, start = p;
    while (p < html.size() && (html.at(p).isLetterOrNumber() || html.at(p) == u'-')) ++p;
    return html.mid(start, p - start).toLower();
}

// Both paths are resolved to their canonical form first, so ".." and symbolic links are followed:
// a link inside the folder to a file elsewhere counts as outside. The canonical path of something
// that does not exist is empty, which gives false.
bool isInsideFolder(const QString& path, const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    if (canonicalFolder.isEmpty() || canonicalPath.isEmpty()) return false;
    // The added slash keeps a neighbour out: "/a/deck2/x.js" begins with "/a/deck" but not with
    // "/a/deck/".
    return canonicalPath.startsWith(canonicalFolder + u'/');
}

// Gives a name that can stand in a URL and an attribute without escaping. "My Pic.png" becomes
// "My-Pic.png", and "(1).png" becomes "-1-.png" and then "1-.png" once the leading hyphens are
// gone.
QString safeFileName(const QString& path) {
    static const QString allowed =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-");
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty()) name = QStringLiteral("asset");
    for (QChar& c : name)
        if (!allowed.contains(c)) c = u'-';
    qsizetype lead = 0;
    while (lead < name.size() && name.at(lead) == u'-') ++lead;
    name = name.mid(lead);
    // Keeps the copy from becoming a hidden file or having no name: a name reduced to ".png"
    // becomes "asset.png".
    if (name.isEmpty() || name.startsWith(u'.')) name.prepend(QStringLiteral("asset"));
    return name;
}

// Names are compared in lower case, because "A.png" and "a.png" would be one file on a file system
// that ignores case. The name returned keeps its own case. If "a.png" is taken, the next tries are
// "a-2.png" and "a-3.png".
QString uniqueName(const QString& name, QSet<QString>& used) {
    if (!used.contains(name.toLower())) {
        used.insert(name.toLower());
        return name;
    }
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot + 1) : QString();
    for (qint64 k = 2;; ++k) {
        // Chaining `arg` works because the names come from `safeFileName`, which leaves no "%"
        // that could be taken for a place.
        const QString candidate = hasExtension
                                      ? QStringLiteral("%1-%2.%3").arg(base).arg(k).arg(extension)
                                      : QStringLiteral("%1-%2").arg(base).arg(k);
        if (!used.contains(candidate.toLower())) {
            used.insert(candidate.toLower());
            return candidate;
        }
    }
}

void fail(VTDeckAssetBundleError* error, int code, const QString& message) {
    if (error) *error = {code, message};
}

}  // namespace

// Takes the ending off only if it is one of the HTML ones: "Talk.HTML" gives "Talk", while
// "Talk.v2" stays whole. Blank names and a bare ".html" fall back to "Deck".
QString folderNameForExportName(const QString& name) {
    const QString t = name.trimmed();
    const QFileInfo info(t);
    if (!t.isEmpty() && isHTMLExtension(info.suffix()) && t.contains(u'.')) {
        const QString stem = t.left(t.lastIndexOf(u'.'));
        return stem.isEmpty() ? kDeck : stem;
    }
    return t.isEmpty() ? kDeck : t;
}

// The destination must not exist yet, but its parent must, since only one level is created. The
// rewritten HTML is returned and not written to the folder. On failure the result is empty and
// `error`, which may be null, gets code 1 for no destination, 2 for a name already taken and 0
// when the file system refuses.
std::optional<VTDeckAssetBundleResult> bundleHTML(const QString& html, const QString& destination,
                                                  const Resolver& resolver,
                                                  const QString& documentFolder,
                                                  VTDeckAssetBundleError* error) {
    if (destination.isEmpty()) {
        fail(error, 1, QStringLiteral("The export folder is missing."));
        return std::nullopt;
    }
    const QFileInfo destinationInfo(destination);
    // `exists` follows links and is false for one whose target is gone, so links are asked about
    // separately.
    if (destinationInfo.exists() || destinationInfo.isSymLink()) {
        fail(error, 2,
             QStringLiteral("A folder named %1 is already in that location.")
                 .arg(destinationInfo.fileName()));
        return std::nullopt;
    }
    if (!QDir().mkdir(destination)) {
        fail(error, 0, QStringLiteral("The folder “%1” could not be created.").arg(destination));
        return std::nullopt;
    }
    // Removing the whole folder is right only because this call has just created it. It must not
    // be used before the `mkdir` above has succeeded.
    const auto abandon = [&destination](VTDeckAssetBundleError* e, const QString& message) {
        QDir(destination).removeRecursively();
        fail(e, 0, message);
        return std::nullopt;
    };

    // Group 1 is the attribute with its equals sign, group 3 the value, and the closing quote must
    // be the same as the opening one. Values without quotes are not matched, nor is `srcset`, as
    // the equals sign has to follow `src`.
    static const QRegularExpression reference(
        QStringLiteral("(\\b(?:src|poster)\\s*=\\s*)([\"'])([^\"']*)(\\2)"),
        QRegularExpression::CaseInsensitiveOption);
    // Positions refer to the HTML as it was passed in, which stays unchanged until all matches are
    // collected.
    struct Replacement {
        qsizetype start, length;
        QString path;
    };
    QList<Replacement> replacements;
    QStringList missing;
    QHash<QString, QString> copied;  // standardised source path -> relative path
    QSet<QString> used;
    // The subfolder is made with the first copy, so a deck without local files gets none.
    bool assetsMade = false;
    const QString assets = destination + QStringLiteral("/assets");

    auto it = reference.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(3);
        const QString lower = value.toLower();
        // Remote and inline references work without a copy. They are skipped before the resolver
        // is asked and are not reported as missing.
        if (value.isEmpty() || lower.startsWith(QStringLiteral("http:")) ||
            lower.startsWith(QStringLiteral("https:")) || lower.startsWith(QStringLiteral("data:")) ||
            lower.startsWith(QStringLiteral("javascript:")))
            continue;
        const QString path = resolver ? resolver(value) : QString();
        const QFileInfo info(path);
        bool usable = !path.isEmpty() && info.exists() && info.isFile();
        if (usable) {
            // Images, media and their tracks travel from anywhere; what other elements load
            // (scripts, frames, embeds) only from inside the document's folder.
            static const QSet<QString> media = {"img", "video", "audio", "source", "track"};
            const bool poster = m.captured(1).trimmed().toLower().startsWith(QStringLiteral("poster"));
            if (!poster && !media.contains(tagNameBefore(html, m.capturedStart(0))) &&
                !isInsideFolder(path, documentFolder))
                usable = false;
        }
        if (!usable) {
            if (!missing.contains(value)) missing.append(value);
            continue;
        }
        // The canonical path lets different spellings of one file, such as "a.png" and "./a.png",
        // share a single copy. The cleaned absolute path steps in if there is no canonical one.
        const QString key = info.canonicalFilePath().isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                                                               : info.canonicalFilePath();
        QString relative = copied.value(key);
        if (relative.isEmpty()) {
            if (!assetsMade) {
                if (!QDir().mkdir(assets))
                    return abandon(error, QStringLiteral("The folder “assets” could not be created."));
                assetsMade = true;
            }
            const QString name = uniqueName(safeFileName(path), used);
            // `QFile::copy` does not overwrite, so it relies on `uniqueName` to avoid names
            // already in the folder. One failed copy gives up the whole export.
            if (!QFile::copy(path, assets + u'/' + name))
                return abandon(error, QStringLiteral("The file “%1” could not be copied.").arg(path));
            relative = QStringLiteral("assets/") + name;
            copied.insert(key, relative);
        }
        replacements.append({m.capturedStart(3), m.capturedLength(3), relative});
    }
    QString out = html;
    // Works from the last match to the first, since a new value may differ in length. Replacing 5
    // characters at position 10 with 12 would move a later match from 40 to 47, but leaves
    // everything before it in place.
    for (qsizetype i = replacements.size() - 1; i >= 0; --i)
        out.replace(replacements.at(i).start, replacements.at(i).length, replacements.at(i).path);
    return VTDeckAssetBundleResult{out, missing};
}

// Names at most eight files: with ten missing, eight are listed and the last line says "and 2
// more".
QString missingFilesMessage(const QStringList& missing) {
    if (missing.isEmpty()) return QString();
    QString message = QStringLiteral("These local files could not be found and were left unchanged:\n") +
                      missing.mid(0, 8).join(u'\n');
    if (missing.size() > 8) message += QStringLiteral("\nand %1 more").arg(missing.size() - 8);
    return message;
}

QString attributeEscaped(const QString& text) { return VTHTMLEntities::stringByEscapingForAttribute(text); }

// Inside a style element the HTML parser decodes no entities and looks only for the closing tag,
// so that is what has to be broken up. CSS reads "\/" as a plain slash.
QString styleEscaped(const QString& text) {
    QString s = text;
    return s.replace(QStringLiteral("</style"), QStringLiteral("<\\/style"), Qt::CaseInsensitive);
}

// The same for scripts. In a JavaScript string "\/" means "/", so the script's own text keeps its
// value.
QString scriptEscaped(const QString& text) {
    QString s = text;
    return s.replace(QStringLiteral("</script"), QStringLiteral("<\\/script"), Qt::CaseInsensitive);
}

// A field that is missing or not a string reads as empty, so an incomplete object still gives a
// whole page.
QString playerPage(const QJsonObject& f, const PlayerInputs& in) {
    const auto text = [&f](const char* key) {
        const QJsonValue v = f.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    QString appearance = text("appearance");
    if (appearance != u"light" && appearance != u"dark" && appearance != u"auto")
        appearance = QStringLiteral("auto");
    // Only two values can come out of this, which is why the ratio goes into its attribute without
    // escaping.
    const QString ratio = text("ratio") == u"4:3" ? QStringLiteral("4:3") : QStringLiteral("16:9");
    QString overview = text("overviewLabel");
    // Asks for the type and not for emptiness: an empty label that was set on purpose is kept, and
    // only a missing one gets the default.
    if (!f.value(QStringLiteral("overviewLabel")).isString()) overview = QStringLiteral("Overview");
    const QString syntax = in.syntaxCSS.isEmpty()
                               ? QString()
                               : QStringLiteral("<style id=\"vt-deck-syntax\">\n") +
                                     styleEscaped(in.syntaxCSS) + QStringLiteral("\n</style>\n");
    // Joined piece by piece: the slides and styles are full of "%".
    QString page;
    page += QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                           "<title>");
    page += attributeEscaped(in.title.isEmpty() ? QStringLiteral("Deck") : in.title);
    page += QStringLiteral("</title>\n<style id=\"vt-deck-css\">\n");
    page += styleEscaped(in.deckCSS);
    page += QStringLiteral("\n</style>\n<style id=\"vt-deck-style\">\n");
    page += styleEscaped(text("style"));
    page += QStringLiteral("\n</style>\n");
    // Placed after the deck's own styles, so that the syntax rules win where two rules are equally
    // specific.
    page += syntax + in.mathLinks;
    page += QStringLiteral("</head>\n<body class=\"vtdeck\" data-deck-theme=\"");
    page += attributeEscaped(text("theme"));
    page += QStringLiteral("\" data-deck-appearance=\"") + attributeEscaped(appearance);
    page += QStringLiteral("\" data-deck-transition=\"") + attributeEscaped(text("transition"));
    page += QStringLiteral("\" data-overview-label=\"") + attributeEscaped(overview);
    page += QStringLiteral("\">\n<div id=\"vt-deck-stage\"><div id=\"vt-deck-frame\" data-ratio=\"");
    page += ratio + QStringLiteral("\">\n");
    page += text("slides");
    page += QStringLiteral("\n</div></div>\n<script>\n");
    // The script comes at the end of the body, so the stage and the slides are already in the
    // document when it runs.
    page += scriptEscaped(in.playerScript);
    page += QStringLiteral("\n</script>\n</body>\n</html>\n");
    return page;
}

}  // namespace VTDeckAssetBundle
