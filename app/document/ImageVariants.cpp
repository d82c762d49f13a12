/*
 * Rewrites image references in Markdown or HTML into picture elements that offer the dark and
 * double-resolution files found on disk. Documents in a catalog have their whole Resources folder
 * indexed by base name, and bare names in the text are looked up in that index. For other
 * documents each reference is taken apart and its sibling files are probed one by one. Both routes
 * end in the same variant map, from which the shared helpers below build the srcset lists and the
 * element. A reference that yields no replacement stays in the text as it was.
 */
#include "app/document/ImageVariants.h"

#include "app/document/HTMLEntityEscaping.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <vector>

#include "app/document/FileContentsHash.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexCaseInsensitive;
using platform::RegexMatch;
using platform::RegexMultiline;

namespace {

// The entries are lower case, so callers lower the extension before asking: "PNG" is found only as
// "png".
const QSet<QString>& imageExtensions() {
    static const QSet<QString> extensions = {QStringLiteral("png"),  QStringLiteral("jpg"),
                                             QStringLiteral("jpeg"), QStringLiteral("gif"),
                                             QStringLiteral("svg"),  QStringLiteral("webp"),
                                             QStringLiteral("pdf")};
    return extensions;
}

// What a file name says about its variant: the base name shared by all variants of one image, and
// the two flags that variantKey turns into a map key.
struct VariantName {
    QString base;
    bool dark = false;
    bool is2x = false;
};

// "logo~dark@2x" and "logo@2x~dark" both give "logo", dark and 2x.
VariantName splitVariantName(const QString& nameWithoutExtension) {
    VariantName v;
    v.base = nameWithoutExtension;
    // Each round strips "@2x" before "~dark", so one round is enough for "logo~dark@2x".
    // "logo@2x~dark" needs the second: the first removes "~dark", and only then is "@2x" at the
    // end.
    for (int round = 0; round < 2; ++round) {
        if (v.base.endsWith(QLatin1String("@2x"))) {
            v.is2x = true;
            v.base.chop(3);
        }
        if (v.base.endsWith(QLatin1String("~dark"))) {
            v.dark = true;
            v.base.chop(5);
        }
    }
    return v;
}

// The code that fills a map and the lookup both build their keys here, so the two cannot disagree
// on the format. Dark at single resolution gives "1:0".
QString variantKey(bool dark, bool is2x) {
    return QStringLiteral("%1:%2").arg(int(dark)).arg(int(is2x));
}

// `extension` has to be the one taken from this very file name, without its dot. For "logo.png"
// the size is 8, and 8 - 3 - 1 keeps the first 4 characters, "logo".
QString withoutExtension(const QString& fileName, const QString& extension) {
    return extension.isEmpty() ? fileName : fileName.left(fileName.size() - extension.size() - 1);
}

// Falls back by one step at most. A missing double-resolution file gives the single-resolution one
// of the same appearance, and a missing dark file gives the plain one. Dark at 2x therefore ends
// at "1:0" and does not go on to the light files. Empty means that nothing fits.
QString lookup(const VTImageVariantMap& map, bool dark, bool is2x) {
    const QString exact = map.value(variantKey(dark, is2x));
    if (!exact.isEmpty()) return exact;
    if (is2x) return map.value(variantKey(dark, false));
    if (dark) return map.value(variantKey(false, false));
    return QString();
}

// A path inside a double-quoted attribute: a quote or angle bracket in a file name must not
// end it. In a srcset a blank would also split the path from its descriptor.
QString attributePath(const QString& path, bool inSrcset) {
    QString out = path;
    out.replace(QLatin1Char('"'), QLatin1String("%22"));
    out.replace(QLatin1Char('<'), QLatin1String("%3C"));
    out.replace(QLatin1Char('>'), QLatin1String("%3E"));
    if (inSrcset) out.replace(QLatin1Char(' '), QLatin1String("%20"));
    return out;
}

// A path as a Markdown image destination, which ends at a blank or an unbalanced parenthesis.
QString markdownDestination(const QString& path) {
    // "shot (1).png" becomes "shot%20%281%29.png", which Markdown reads as one destination.
    QString out = path;
    out.replace(QLatin1Char(' '), QLatin1String("%20"));
    out.replace(QLatin1Char('('), QLatin1String("%28"));
    out.replace(QLatin1Char(')'), QLatin1String("%29"));
    return out;
}

QString srcset(const VTImageVariantMap& map, bool dark) {
    const QString p1 = lookup(map, dark, false);
    const QString p2 = lookup(map, dark, true);
    QStringList items;
    if (!p1.isEmpty()) items << QStringLiteral("%1 1x").arg(attributePath(p1, true));
    // Without a 2x file, lookup hands back the 1x path for p2 as well. The comparison keeps that
    // one file from being listed a second time as a double-resolution image.
    if (!p2.isEmpty() && p2 != p1) items << QStringLiteral("%1 2x").arg(attributePath(p2, true));
    return items.join(QStringLiteral(", "));
}

// Builds the whole element, or "" when the map has no single-resolution file at all: a map with
// just "0:1" and "1:1" leaves nothing for the img tag. Callers have to treat "" as no replacement,
// or the image would vanish from the text.
QString pictureElement(const VTImageVariantMap& map, const QString& altText) {
    const QString alt = VTHTMLEntities::stringByEscapingForAttribute(altText);
    QString fallback = lookup(map, false, false);
    // A dark image is better than none for an img that has no plain file to show.
    if (fallback.isEmpty()) fallback = lookup(map, true, false);
    if (fallback.isEmpty()) return QString(QLatin1String(""));
    QString out = QStringLiteral("<picture>\n");
    // The dark source has to come before the light one. A browser takes the first source that
    // applies, and the light one has no media condition, so placed first it would win in dark mode
    // too.
    const QString darkSet = srcset(map, true);
    if (!darkSet.isEmpty())
        out += QStringLiteral("  <source media=\"(prefers-color-scheme: dark)\" srcset=\"%1\">\n")
                   .arg(darkSet);
    const QString lightSet = srcset(map, false);
    if (!lightSet.isEmpty()) out += QStringLiteral("  <source srcset=\"%1\">\n").arg(lightSet);
    // Path and alt text go in through a single arg call, which fills both markers in one pass. A
    // sequence such as "%20" in the path is thus not mistaken for a marker when the alt text is
    // inserted.
    out += QStringLiteral("  <img src=\"%1\" alt=\"%2\">\n</picture>")
               .arg(attributePath(fallback, false), alt);
    return out;
}

// Accepts a name that can be a key of the catalog index: no scheme, no folder, no extension.
// "logo" passes, while "logo.png", "img/logo" and the folder name "Resources" do not and are left
// alone by the catalog passes.
bool isBareCatalogName(const QString& reference) {
    return !reference.isEmpty() && !reference.contains(QLatin1String("://")) &&
           !reference.startsWith(u'/') && !reference.startsWith(u'~') &&
           !reference.startsWith(QLatin1String("file:")) &&
           VTPath::pathExtension(reference).isEmpty() && !reference.contains(u'/') &&
           reference != QLatin1String("Resources");
}

bool isRemote(const QString& reference) {
    const QString lower = reference.toLower();
    return lower.startsWith(QLatin1String("http://")) ||
           lower.startsWith(QLatin1String("https://")) || lower.startsWith(QLatin1String("data:"));
}

// A symbolic link to a folder counts as well, since isDir follows it.
bool existsAsFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Group 1 is the alt text, group 2 the destination. The destination may hold neither a blank nor a
// closing parenthesis, so an image with a title after its path does not match and stays as
// written.
const Regex& markdownImage() {
    static const Regex re(QStringLiteral("!\\[([^\\]]*)\\]\\(([^)\\s]+)\\)"));
    return re;
}

// Group 1 holds the attributes before src, group 2 the quote, group 3 the src value and group 4
// the rest of the tag. The callers and altTextOfTag address the groups by these numbers, so a new
// group in the pattern means changing them too.
const Regex& htmlImage() {
    static const Regex re(
        QStringLiteral("<img\\b([^>]*?)\\bsrc\\s*=\\s*([\"'])([^\"']+)\\2([^>]*)\\/?>"),
        RegexCaseInsensitive);
    return re;
}

// The alt value of an img tag: from the attributes before src, else from those after it.
QString altTextOfTag(const QString& html, const RegexMatch& tag) {
    // The closing quote must equal the opening one, so alt="it's" is read whole and not cut at the
    // apostrophe.
    static const Regex alt(QStringLiteral("\\balt\\s*=\\s*([\"'])(.*?)\\1"), RegexCaseInsensitive);
    for (int group : {1, 4}) {
        const QString attributes = tag.captured(html, group);
        if (const std::optional<RegexMatch> m = alt.firstMatch(attributes)) {
            const QString value = m->captured(attributes, 2);
            if (!value.isEmpty()) return value;
        }
    }
    return QString(QLatin1String(""));
}

// Replaces matches from the last to the first with what `replace` gives; nothing keeps one.
QString replacingLastToFirst(
    const QString& text, const Regex& re,
    const std::function<std::optional<QString>(const RegexMatch&)>& replace) {
    // The matches carry offsets into `text`. Working from the end keeps them valid in `out`: with
    // matches at 10 and 50, a longer text put in at 50 does not move the one at 10. For the same
    // reason `replace` has to read its captures from the text that was searched, not from the
    // result.
    const QList<RegexMatch> matches = re.allMatches(text);
    QString out = text;
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        if (const std::optional<QString> replacement = replace(matches[i]))
            out.replace(matches[i].start(), matches[i].length(), *replacement);
    }
    return out;
}

// The existing file a variant candidate stands for, or "".
QString resolvedCandidate(const QString& candidate, const QString& documentBase) {
    // Where decoding yields nothing, the text is used as it stands, so a file name with a stray
    // percent sign can still be tried.
    QString path = VTPath::removingPercentEncoding(candidate).value_or(candidate);
    path.remove(QLatin1String("file://"));
    path = VTPath::removingPercentEncoding(path).value_or(path);
    // An absolute path and one starting with "~" ignore the document's folder; any other path is
    // taken relative to it.
    if (path.startsWith(u'/'))
        path = VTPath::standardizingPath(path);
    else if (path.startsWith(u'~'))
        path = VTPath::standardizingPath(VTNSString::absolutePath(path));
    else
        path = VTPath::standardizingPath(documentBase + u'/' + path);
    return QFileInfo::exists(path) ? path : QString();
}

bool insidePictureElement(const QString& html, qsizetype tagStart) {
    // At position 0 nothing can precede the tag. The early return also matters for the search
    // below, because a start of -1 would make lastIndexOf search from the end of the text.
    if (tagStart <= 0) return false;
    const qsizetype open =
        html.lastIndexOf(QLatin1String("<picture"), tagStart - 1, Qt::CaseInsensitive);
    if (open < 0) return false;
    // Looks for the first closing tag after the nearest opening one. If it comes before the img
    // tag, that picture is already over and the image stands outside; if it comes later or is
    // absent, the image is inside.
    const qsizetype close = html.indexOf(QLatin1String("</picture>"), open, Qt::CaseInsensitive);
    return close < 0 || close >= tagStart;
}

}  // namespace

// ---- Catalogs ----

QString VTDocCImageResolver::doccCatalogRootForPath(const QString& path) {
    if (path.isEmpty()) return QString();
    QString current = VTPath::standardizingPath(path);
    // Climbs one folder at a time. A path such as "/docs/Guide.docc/Articles/Intro.md" takes two
    // steps up to reach "/docs/Guide.docc".
    while (!current.isEmpty()) {
        // The extension alone is not enough: a plain file ending in ".docc" is passed over and the
        // climb goes on.
        if (VTPath::pathExtension(current).toLower() == QLatin1String("docc") &&
            existsAsFolder(current))
            return current;
        const QString parent = VTPath::deletingLastPathComponent(current);
        // At the top the parent is empty or the same path again; without this check the loop would
        // not end.
        if (parent.isEmpty() || parent == current) break;
        current = parent;
    }
    return QString();
}

QString VTDocCImageResolver::doccCatalogRootForBaseURL(const QUrl& baseURL, const QUrl& fileURL,
                                                       const QString& fallbackPath) {
    // Keeps the order of preference and drops empty and repeated paths, so that the same folders
    // are not climbed twice.
    QStringList candidates;
    for (const QString& candidate :
         {VTPath::pathOfURL(baseURL), VTPath::pathOfURL(fileURL), fallbackPath})
        if (!candidate.isEmpty() && !candidates.contains(candidate)) candidates << candidate;
    for (const QString& candidate : candidates) {
        const QString root = doccCatalogRootForPath(candidate);
        if (!root.isEmpty()) return root;
    }
    return QString();
}

QString VTDocCImageResolver::resourcesDirectoryForCatalogRoot(const QString& catalogRoot) {
    if (catalogRoot.isEmpty()) return QString();
    const QString resources = catalogRoot + QStringLiteral("/Resources");
    return existsAsFolder(resources) ? resources : QString();
}

QHash<QString, VTImageVariantMap> VTDocCImageResolver::variantMapForResourcesDirectory(
    const QString& resourcesDirectory, const QString& catalogRoot, QSet<QString>* watchedFiles) {
    QHash<QString, VTImageVariantMap> maps;
    if (resourcesDirectory.isEmpty()) return maps;
    // Sorted, so that of two files with the same base name and variant the same one wins on
    // every run.
    QStringList files;
    QDirIterator it(resourcesDirectory, QDir::Files | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    // Since a later file overwrites an earlier one under the same key, the last in sort order
    // wins: of "logo.png" and "logo.svg" in one folder, the SVG is kept.
    std::sort(files.begin(), files.end());
    const QString prefix = catalogRoot + u'/';
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.exists() || info.isDir()) continue;
        const QString fileName = info.fileName();
        const QString extension = VTPath::pathExtension(fileName);
        if (!imageExtensions().contains(extension.toLower())) continue;
        // The extension is passed with its own case, as its length is cut from the name; lower
        // case is used just for the test above.
        const VariantName v = splitVariantName(withoutExtension(fileName, extension));
        // A file named "~dark.png" has nothing left once its suffix is gone, so there is no name
        // it could be referenced by.
        if (v.base.isEmpty()) continue;
        // With the catalog at "/docs/Guide.docc", the file "/docs/Guide.docc/Resources/logo.png"
        // is written as "Resources/logo.png". A file outside the catalog root keeps its full path.
        const QString display = file.startsWith(prefix) ? file.mid(prefix.size()) : file;
        maps[v.base][variantKey(v.dark, v.is2x)] = display;
        // Every recognized image is reported, including one whose map entry a later file takes
        // over.
        if (watchedFiles) watchedFiles->insert(VTPath::standardizingPath(file));
    }
    return maps;
}

QString VTDocCImageResolver::relativePathForVariantMap(const VTImageVariantMap& map, bool isDark,
                                                       bool is2x) {
    return lookup(map, isDark, is2x);
}

QString VTDocCImageResolver::srcsetFromVariantMap(const VTImageVariantMap& map, bool isDark) {
    return srcset(map, isDark);
}

QString VTDocCImageResolver::pictureElementForVariantMap(const VTImageVariantMap& map,
                                                         const QString& altText) {
    return pictureElement(map, altText);
}

// The returned text can be empty although the optional has a value, when pictureElement finds no
// single-resolution file; the Markdown pass checks for this.
std::optional<QString> VTDocCImageResolver::replacementForBaseName(
    const QString& baseName, const VTImageVariantMap& variantMap, const QString& altText) {
    (void)baseName;
    if (variantMap.isEmpty()) return std::nullopt;
    // A single variant is used whatever its kind, so a lone "logo~dark.png" is shown in both
    // appearances.
    if (variantMap.size() == 1)
        return QStringLiteral("![%1](%2)").arg(altText, markdownDestination(variantMap.first()));
    return pictureElement(variantMap, altText);
}

QString VTDocCImageResolver::resolveDocCImageReferencesInMarkdown(const QString& markdown,
                                                                  const QString& catalogRoot,
                                                                  QSet<QString>* watchedFiles) {
    if (markdown.isEmpty() || catalogRoot.isEmpty()) return markdown;
    const QString resources = resourcesDirectoryForCatalogRoot(catalogRoot);
    if (resources.isEmpty()) {
        DDLogInfo(QStringLiteral("[DocC] No Resources folder in catalog %1").arg(catalogRoot));
        return markdown;
    }
    // Files are gathered here first and handed over at the end. The caller's set is then replaced,
    // not extended, and the early returns leave it untouched. The set covers every image in the
    // catalog, whether or not the text refers to it.
    QSet<QString> found;
    const QHash<QString, VTImageVariantMap> maps =
        variantMapForResourcesDirectory(resources, catalogRoot, watchedFiles ? &found : nullptr);
    if (maps.isEmpty()) {
        DDLogInfo(
            QStringLiteral("[DocC] Resources at %1 contains no recognized images").arg(resources));
        return markdown;
    }

    static const Regex definition(QStringLiteral("^\\[([^\\]]+)\\]:\\s+(\\S+)\\s*$"),
                                  RegexCaseInsensitive | RegexMultiline);
    // Maps a reference label to its bare name: the line "[pic]: logo" stores "pic" -> "logo".
    // Definitions that point to a path or an address are not stored, so images using them stay as
    // they are.
    QHash<QString, QString> labels;
    for (const RegexMatch& m : definition.allMatches(markdown)) {
        const QString destination = m.captured(markdown, 2);
        if (isBareCatalogName(destination)) labels.insert(m.captured(markdown, 1), destination);
    }

    auto replacementFor = [&](const QString& name, const QString& alt) -> std::optional<QString> {
        auto it = maps.constFind(name);
        if (it == maps.cend()) return std::nullopt;
        std::optional<QString> replacement = replacementForBaseName(name, *it, alt);
        // Turns an empty picture into no replacement, so that the original reference is kept and
        // not deleted.
        if (replacement && replacement->isEmpty()) return std::nullopt;
        return replacement;
    };

    QString out = replacingLastToFirst(markdown, markdownImage(), [&](const RegexMatch& m) {
        const QString name = m.captured(markdown, 2);
        if (!isBareCatalogName(name)) return std::optional<QString>();
        return replacementFor(name, m.captured(markdown, 1));
    });
    static const Regex referenceImage(QStringLiteral("!\\[([^\\]]*)\\]\\[([^\\]]+)\\]"));
    if (!labels.isEmpty()) {
        // The first pass may have changed lengths, so this pass searches its result and reads the
        // captures from that copy. Offsets into the original Markdown would no longer fit.
        const QString afterInline = out;
        out = replacingLastToFirst(afterInline, referenceImage, [&](const RegexMatch& m) {
            auto it = labels.constFind(m.captured(afterInline, 2));
            if (it == labels.cend()) return std::optional<QString>();
            return replacementFor(*it, m.captured(afterInline, 1));
        });
    }
    if (watchedFiles && !found.isEmpty()) *watchedFiles = found;
    return out;
}

QString VTDocCImageResolver::resolveDocCImageReferencesInHTML(const QString& html,
                                                              const QString& catalogRoot,
                                                              QSet<QString>* watchedFiles) {
    if (html.isEmpty() || catalogRoot.isEmpty()) return html;
    const QString resources = resourcesDirectoryForCatalogRoot(catalogRoot);
    if (resources.isEmpty()) {
        DDLogInfo(QStringLiteral("[DocC] No Resources folder in catalog %1 (HTML pass)")
                      .arg(catalogRoot));
        return html;
    }
    QSet<QString> found;
    const QHash<QString, VTImageVariantMap> maps =
        variantMapForResourcesDirectory(resources, catalogRoot, watchedFiles ? &found : nullptr);
    if (maps.isEmpty()) {
        DDLogInfo(QStringLiteral("[DocC] Resources at %1 contains no recognized images (HTML pass)")
                      .arg(resources));
        return html;
    }
    const QString out = replacingLastToFirst(html, htmlImage(), [&](const RegexMatch& m) {
        const QString name = m.captured(html, 3);
        if (!isBareCatalogName(name)) return std::optional<QString>();
        auto it = maps.constFind(name);
        if (it == maps.cend() || it->isEmpty()) return std::optional<QString>();
        // With one variant just the src value is exchanged, which keeps the tag's other
        // attributes, such as a width.
        if (it->size() == 1) {
            QString tag = m.captured(html);
            // Match offsets count from the start of the document, so the tag's own start is
            // subtracted. For a tag at 100 with its src value at 110, the value begins at 10
            // within the tag.
            tag.replace(m.start(3) - m.start(), m.length(3), attributePath(it->first(), false));
            return std::optional<QString>(tag);
        }
        const QString picture = pictureElement(*it, altTextOfTag(html, m));
        if (picture.isEmpty()) return std::optional<QString>();
        return std::optional<QString>(picture);
    });
    if (watchedFiles && !found.isEmpty()) *watchedFiles = found;
    return out;
}

// ---- Variants beside the image ----

std::optional<VTImageVariantMap> VTImageVariantResolver::variantDisplayPathsForImageReference(
    const QString& reference, const QString& documentBase, QSet<QString>* watchedFiles) {
    if (reference.isEmpty() || documentBase.isEmpty() || isRemote(reference)) return std::nullopt;
    // The variants are searched with the extension exactly as the reference writes it, so a PNG
    // reference does not pick up an SVG sibling.
    const QString extension = VTPath::pathExtension(reference);
    if (!imageExtensions().contains(extension.toLower())) return std::nullopt;
    const qsizetype slash = reference.lastIndexOf(u'/');
    const QString folder = slash >= 0 ? reference.left(slash) : QString();
    const QString fileName = slash >= 0 ? reference.mid(slash + 1) : reference;
    const VariantName v = splitVariantName(withoutExtension(fileName, extension));
    if (v.dark || v.base.isEmpty()) return std::nullopt;

    VTImageVariantMap map;
    // For a reference such as "./logo.png" the candidates are written without the "./"; for
    // "img/logo.png" they keep the folder, as in "img/logo~dark.png".
    const bool inPlace = folder.isEmpty() || folder == QLatin1String(".");
    for (const auto& [dark, is2x] : {std::pair{false, false}, std::pair{true, false},
                                     std::pair{false, true}, std::pair{true, true}}) {
        const QString name = v.base + (dark ? QStringLiteral("~dark") : QString()) +
                             (is2x ? QStringLiteral("@2x") : QString()) + u'.' + extension;
        const QString candidate = inPlace ? name : folder + u'/' + name;
        const QString resolved = resolvedCandidate(candidate, documentBase);
        if (resolved.isEmpty()) continue;
        // The map keeps the path as the reference writes it, for use in the HTML, while the watch
        // set gets the resolved path on disk.
        map.insert(variantKey(dark, is2x), candidate);
        if (watchedFiles) watchedFiles->insert(resolved);
    }
    // One file offers no choice, so the reference is best left alone. That file has been added to
    // the watch set by then all the same.
    if (map.size() < 2) return std::nullopt;
    return map;
}

QString VTImageVariantResolver::relativePathForVariantMap(const VTImageVariantMap& map, bool isDark,
                                                          bool is2x) {
    return lookup(map, isDark, is2x);
}

QString VTImageVariantResolver::srcsetFromVariantMap(const VTImageVariantMap& map, bool isDark) {
    return srcset(map, isDark);
}

QString VTImageVariantResolver::pictureElementForVariantPaths(const VTImageVariantMap& map,
                                                              const QString& altText) {
    return pictureElement(map, altText);
}

std::optional<QString> VTImageVariantResolver::replacementForImageReference(
    const QString& reference, const QString& altText, const QString& documentBase,
    QSet<QString>* watchedFiles) {
    const std::optional<VTImageVariantMap> map =
        variantDisplayPathsForImageReference(reference, documentBase, watchedFiles);
    if (!map) return std::nullopt;
    const QString picture = pictureElement(*map, altText);
    // Two double-resolution files satisfy the count of two but give an empty picture; the
    // reference then stays.
    if (picture.isEmpty()) return std::nullopt;
    return picture;
}

QString VTImageVariantResolver::resolveDarkVariantsInMarkdown(const QString& markdown,
                                                              const QString& documentBase,
                                                              QSet<QString>* watchedFiles) {
    if (markdown.isEmpty() || documentBase.isEmpty()) return markdown;
    QSet<QString> found;
    // The callback's nothing leaves a match unchanged, so remote images and those without variants
    // pass through. As in the catalog passes, the caller's set is replaced at the end, and only if
    // a file was found.
    const QString out = replacingLastToFirst(markdown, markdownImage(), [&](const RegexMatch& m) {
        return replacementForImageReference(m.captured(markdown, 2), m.captured(markdown, 1),
                                            documentBase, watchedFiles ? &found : nullptr);
    });
    if (watchedFiles && !found.isEmpty()) *watchedFiles = found;
    return out;
}

QString VTImageVariantResolver::resolveDarkVariantsInHTML(const QString& html,
                                                          const QString& documentBase,
                                                          QSet<QString>* watchedFiles) {
    if (html.isEmpty() || documentBase.isEmpty()) return html;
    QSet<QString> found;
    const QString out = replacingLastToFirst(html, htmlImage(), [&](const RegexMatch& m) {
        // An image within a picture element already has its sources. Skipping it also means that a
        // second run over this pass's own output does not wrap the fallback img again.
        if (insidePictureElement(html, m.start())) return std::optional<QString>();
        const QString source = m.captured(html, 3);
        // These tests are made again further down; done here, they spare such tags the search for
        // an alt text.
        if (isRemote(source) ||
            !imageExtensions().contains(VTPath::pathExtension(source).toLower()))
            return std::optional<QString>();
        return replacementForImageReference(source, altTextOfTag(html, m), documentBase,
                                            watchedFiles ? &found : nullptr);
    });
    if (watchedFiles && !found.isEmpty()) *watchedFiles = found;
    return out;
}
