/*
 * Turns dropped URLs into Markdown image lines, working on cleaned path strings. The entry point
 * filters the URLs by extension, chooses a relative or a full path for each, and escapes the name
 * and the destination separately, since each half of the link has its own special characters. The
 * file system is asked only for device numbers, and a failed query still yields a link.
 */
#include "MarkdownEditing/ImageDrop.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStringList>
#include <sys/stat.h>

namespace MarkdownEditing::ImageDrop {

namespace {

// The last path component.
QString fileName(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

// The extension of a name: after its last ".", which must not begin the name.
QString extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // No dot gives -1 and a leading dot gives 0, so "README" and ".png" both have no extension,
    // and neither has "photo."; "a.tar.gz" gives "gz".
    if (dot <= 0 || dot == name.size() - 1) return QString();
    return name.mid(dot + 1);
}

QString withoutExtension(const QString& name) {
    const QString ext = extension(name);
    // The extra 1 takes the dot: "cat.png" keeps 7 - 3 - 1 = 3 characters, "cat".
    return ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
}

// The path of a URL with "." and ".." components removed.
QString standardizedPath(const QUrl& url) {
    // The cleaning is textual: symbolic links are not resolved, and the file need not exist.
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

QStringList components(const QString& path) {
    // Skipping empty parts drops the one before the leading "/", so the root becomes an empty
    // list.
    return path.split(u'/', Qt::SkipEmptyParts);
}

}  // namespace

bool isImage(const QUrl& file) {
    const QString ext = extension(fileName(standardizedPath(file)));
    if (ext.isEmpty()) return false;
    // Accepted before the lookup, so SVG does not depend on the MIME database.
    if (ext.compare(u"svg", Qt::CaseInsensitive) == 0) return true;
    static const QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + ext);
    for (const QMimeType& type : types) {
        if (type.name().startsWith(u"image/")) return true;
        for (const QString& ancestor : type.allAncestors())
            if (ancestor.startsWith(u"image/")) return true;
    }
    return false;
}

QString relativePath(const QUrl& folder, const QUrl& file) {
    const QStringList base = components(standardizedPath(folder));
    const QStringList target = components(standardizedPath(file));
    qsizetype common = 0;
    // Whole components are compared, so "/a/b" and "/a/bc" share only "a".
    while (common < base.size() && common < target.size() && base[common] == target[common])
        ++common;
    QStringList parts;
    // Each folder component beyond the common part costs one "..": from "/u/docs" to
    // "/u/pics/x.png" one is shared, giving "../pics/x.png".
    for (qsizetype k = common; k < base.size(); ++k) parts.append(QStringLiteral(".."));
    for (qsizetype k = common; k < target.size(); ++k) parts.append(target[k]);
    if (parts.isEmpty()) return target.isEmpty() ? QString() : target.last();
    return parts.join(u'/');
}

bool isSameVolume(const QUrl& a, const QUrl& b) {
    struct stat first {};
    struct stat second {};
    const QByteArray pathA = QFile::encodeName(standardizedPath(a));
    const QByteArray pathB = QFile::encodeName(standardizedPath(b));
    if (pathA.isEmpty() || pathB.isEmpty()) return true;
    // A path that cannot be queried counts as the same volume, which keeps the link relative.
    if (::stat(pathA.constData(), &first) != 0) return true;
    if (::stat(pathB.constData(), &second) != 0) return true;
    return first.st_dev == second.st_dev;
}

QString linkDestination(const QString& path) {
    // Decided in a pass of its own because the escaping below depends on it: "a>b" stays as it is,
    // while "a >b" becomes "<a %3Eb>".
    bool wrap = false;
    for (QChar c : path) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'\t' || u == u'(' || u == u')' || u == u'<') wrap = true;
    }
    QString out;
    out.reserve(path.size() + 2);
    for (QChar c : path) {
        switch (c.unicode()) {
            case u'\n': out += QStringLiteral("%0A"); break;
            case u'\r': out += QStringLiteral("%0D"); break;
            case u'<': out += wrap ? QStringLiteral("%3C") : QStringLiteral("<"); break;
            case u'>': out += wrap ? QStringLiteral("%3E") : QStringLiteral(">"); break;
            default: out += c;
        }
    }
    return wrap ? u'<' + out + u'>' : out;
}

QString altText(const QUrl& file) {
    QString alt = withoutExtension(fileName(standardizedPath(file)));
    // Backslashes go first; in the other order the one added before "]" would itself be doubled
    // and the bracket would be left unescaped.
    alt.replace(u'\\', QStringLiteral("\\\\"));
    alt.replace(u']', QStringLiteral("\\]"));
    return alt;
}

std::optional<QString> markdown(const QList<QUrl>& files, const std::optional<QUrl>& document) {
    QStringList lines;
    for (const QUrl& file : files) {
        if (!isImage(file)) continue;
        // The full path stands unless both URLs are local and on one volume.
        QString path = standardizedPath(file);
        if (document && document->isLocalFile() && file.isLocalFile()) {
            const QString documentPath = standardizedPath(*document);
            const qsizetype slash = documentPath.lastIndexOf(u'/');
            // For "/note.md" the slash is at 0, and cutting there would leave an empty folder, so
            // the root is named outright.
            const QUrl folder = QUrl::fromLocalFile(slash > 0 ? documentPath.left(slash)
                                                              : QStringLiteral("/"));
            if (isSameVolume(folder, file)) path = relativePath(folder, file);
        }
        lines.append(QStringLiteral("![") + altText(file) + QStringLiteral("](") +
                     linkDestination(path) + u')');
    }
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(u'\n');
}

}  // namespace MarkdownEditing::ImageDrop
