// Which folder links resolve against, which base path the preview page gets, and which file
// on disk an image reference means.
#include "app/document/VTDocumentPaths.h"

#include <QFileInfo>
#include <QUrl>

#include "app/document/MarkdownDocument.h"
#include "app/document/FileContentsHash.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/ImageVariants.h"
#include "platform/core/Regex.h"

namespace {

// Something that exists and isn't a folder. An empty path is refused, so an unset location falls
// through to the next candidate.
bool existsAsFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool existsAsFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// Moves both ends inward until they meet, so text made up entirely of blanks gives an empty
// string.
QString trimmedWhitespaceAndNewlines(const QString& text) {
    qsizetype start = 0, end = text.size();
    auto blank = [](QChar c) {
        return c.isSpace() || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
    };
    while (start < end && blank(text.at(start))) ++start;
    while (end > start && blank(text.at(end - 1))) --end;
    return text.mid(start, end - start);
}

// Keeps what comes before the first c, or the whole text if c is absent: "a.png?v=2" cut at "?"
// gives "a.png".
QString cutAt(const QString& text, QChar c) {
    const qsizetype i = text.indexOf(c);
    return i < 0 ? text : text.left(i);
}

}  // namespace

VTDocumentPaths::VTDocumentPaths(MarkdownDocument& document) : m_document(document) {}

VTDocumentPaths::~VTDocumentPaths() = default;

VTDocumentPaths& VTDocumentPaths::of(const MarkdownDocument& document) {
    return obtainComponent<VTDocumentPaths>(document);
}

QString VTDocumentPaths::baseURLPath() const {
    return VTPath::pathOfURL(m_document.baseURL());
}

// Tries the candidates from most to least specific and takes the first that exists on disk: the
// folder of the base file, of the fake base file, the original location, then the opened document.
// Empty means that none exists, and callers must handle that.
QString VTDocumentPaths::documentBaseDirectoryForLinks() const {
    const QString basePath = baseURLPath();
    if (existsAsFile(basePath))
        return VTPath::standardizingPath(VTPath::deletingLastPathComponent(basePath));
    const QString fake = m_document.fakeBaseURL();
    if (existsAsFile(fake))
        return VTPath::standardizingPath(VTPath::deletingLastPathComponent(fake));
    const QString original = m_document.originalFileLocation();
    if (existsAsFolder(original)) return VTPath::standardizingPath(original);
    const QString opened = m_document.origDoc();
    if (!opened.isEmpty() && QFileInfo::exists(opened)) {
        if (existsAsFolder(opened)) return VTPath::standardizingPath(opened);
        return VTPath::standardizingPath(VTPath::deletingLastPathComponent(opened));
    }
    // A base path that is itself a folder comes last, so a known file or the document's own
    // location wins over it.
    if (existsAsFolder(basePath)) return VTPath::standardizingPath(basePath);
    return QString();
}

// An explicit HTML base setting comes first, then the link folder, then the raw base path. A
// documentation catalog found from there replaces the result, and a path that names a file is
// reduced to its folder.
QString VTDocumentPaths::htmlBasePathForPreviewResources() const {
    QString path = m_document.HTMLBaseURL();
    if (!path.isEmpty()) {
        static const platform::Regex kScheme(QStringLiteral("^\\S+:\\/\\/"));
        static const platform::Regex kSchemePrefix(QStringLiteral("^\\S+://"));
        static const platform::Regex kTildeOrSlash(QStringLiteral("^[~/]"));
        if (kScheme.hasMatch(path) && !path.startsWith(QLatin1String("http")))
            path = kSchemePrefix.replaceAll(path, QString());
        if (kTildeOrSlash.hasMatch(path)) path = VTNSString::absolutePath(path);
    } else {
        path = documentBaseDirectoryForLinks();
        if (path.isEmpty()) path = baseURLPath();
        if (path.isEmpty()) return QString();
    }
    // The catalog lookup needs a folder, so a path that isn't an existing folder is replaced by
    // its parent for this call; path itself is unchanged.
    const QString folderOfPath =
        existsAsFolder(path) ? path : VTPath::deletingLastPathComponent(path);
    const QString catalog = VTDocCImageResolver::doccCatalogRootForBaseURL(
        m_document.baseURL(), m_document.fileURL(), folderOfPath);
    if (!catalog.isEmpty()) path = catalog;
    // Tested after the catalog has been chosen, so it covers a file from either source.
    if (existsAsFile(path)) path = VTPath::deletingLastPathComponent(path);
    return VTPath::standardizingPath(path);
}

// Turns a reference into an absolute path by text alone, without checking that the file exists. An
// empty optional means that no local path can be formed: a web or data address, undecodable text,
// or a relative name without a base.
std::optional<QString> VTDocumentPaths::normalizedFilesystemPathForImageReference(
    const QString& reference, const QString& basePath) const {
    if (reference.isEmpty()) return std::nullopt;
    // Cutting at the first space drops a title: img/a.png "Title" gives img/a.png. It has to come
    // before decoding, or my%20pic.png would be cut to "my".
    QString s = cutAt(trimmedWhitespaceAndNewlines(reference), QLatin1Char(' '));
    const auto decoded = VTPath::removingPercentEncoding(s);
    if (!decoded || decoded->isEmpty()) return std::nullopt;
    s = cutAt(cutAt(*decoded, QLatin1Char('?')), QLatin1Char('#'));
    if (s.startsWith(QLatin1String("http")) || s.startsWith(QLatin1String("data:")))
        return std::nullopt;
    s.remove(QLatin1String("file://"));
    // A name that itself holds "%" (already decoded above) stays as it is.
    s = VTPath::removingPercentEncoding(s).value_or(s);
    if (s.startsWith(QLatin1Char('~')))
        return VTPath::standardizingPath(VTNSString::absolutePath(s));
    if (s.startsWith(QLatin1Char('/'))) return VTPath::standardizingPath(s);
    // From here the name is relative and means nothing without a base. With "/docs", "img/a.png"
    // becomes "/docs/img/a.png".
    if (basePath.isEmpty()) return std::nullopt;
    return VTPath::standardizingPath(
        VTNSString::absolutePath(VTPath::appendingPathComponent(basePath, s)));
}

QString VTDocumentPaths::imageReferenceFallbackBase() const {
    // Stands in for the export's image base: the preview's base path, else the base URL's
    // folder.
    const QString html = htmlBasePathForPreviewResources();
    if (!html.isEmpty()) return html;
    const QString basePath = baseURLPath();
    return basePath.isEmpty() ? QString() : VTPath::deletingLastPathComponent(basePath);
}

// Supplies the document's own base and included files. The fallback base is used when no link
// folder exists on disk.
std::optional<QString> VTDocumentPaths::resolvedFilesystemPathForImageReference(
    const QString& reference) const {
    QString base = documentBaseDirectoryForLinks();
    if (base.isEmpty()) base = imageReferenceFallbackBase();
    return resolvedFilesystemPathForImageReference(reference, base, m_document.includedFiles());
}

std::optional<QString> VTDocumentPaths::resolvedFilesystemPathForImageReference(
    const QString& reference, const QString& base, const QStringList& included) const {
    // Tries the reference against the base first. If that file is missing and the reference is
    // relative, it looks beside the included files, since an included text may name images
    // relative to its own folder.
    const auto normalized = normalizedFilesystemPathForImageReference(reference, base);
    if (!normalized || normalized->isEmpty()) return std::nullopt;
    const QString& s = *normalized;
    // A reference that is already absolute or has a scheme is returned even if the file is
    // missing: searching other folders for it would make no sense.
    if (existsAsFile(s) || reference.startsWith(QLatin1Char('/')) ||
        reference.startsWith(QLatin1Char('~')) || reference.startsWith(QLatin1String("file:")) ||
        reference.contains(QLatin1String("://")))
        return s;

    // The raw reference is decoded again for the search; if it can't be decoded, it is used as
    // written.
    QString name = VTPath::removingPercentEncoding(reference).value_or(QString());
    if (name.isEmpty()) name = reference;
    for (const QString& entry : included) {
        if (entry.isEmpty()) continue;
        QString includePath = entry;
        if (entry.startsWith(QLatin1String("file:"))) {
            const QUrl url(entry);
            if (url.isLocalFile()) includePath = url.toLocalFile();
        }
        if (includePath.isEmpty()) continue;
        // For the entry /docs/ch1/intro.md and the name img/a.png this tries /docs/ch1/img/a.png.
        // The first existing candidate wins, so the order of the list matters.
        const QString candidate = VTPath::standardizingPath(
            VTPath::appendingPathComponent(VTPath::deletingLastPathComponent(includePath), name));
        if (QFileInfo::exists(candidate)) return candidate;
    }
    // Nothing was found, so the path under the base is returned although no such file exists. A
    // value is therefore no proof that the image is there.
    return s;
}

// Shortens a path to one relative to the link folder. A path outside that folder, the folder
// itself, or a missing base gives back the path as it was passed in, not its standardized form.
QString VTDocumentPaths::documentRelativePathForFilesystemPath(const QString& path) const {
    if (path.isEmpty()) return QString();
    const QString base = documentBaseDirectoryForLinks();
    if (base.isEmpty()) return path;
    const QString p = VTPath::standardizingPath(path);
    const QString b = VTPath::standardizingPath(base);
    // Containment by path component: "/a/b" is not a parent of "/a/bc/x".
    if (p == b || !VTPath::isPathWithin(p, b)) return path;
    // Skips the base and its slash: with "/docs" (5 characters), "/docs/img/a.png" from position 6
    // is "img/a.png". The root already is its own slash, so there just 1 is skipped; 2 would lose
    // the first letter.
    const QString rest = p.mid(b == QLatin1String("/") ? 1 : b.size() + 1);
    return rest.isEmpty() ? path : rest;
}
