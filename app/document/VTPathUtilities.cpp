/*
 * Path and text helpers that work mostly on strings alone; only the tilde lookup and the resolving
 * of links ask the system. standardizingPath is the common base: it expands the tilde first, and
 * both link resolution and the containment test start from its result. The component helpers build
 * on lastPathComponent, and percent decoding collects raw bytes before handing them to the strict
 * UTF-8 decoder. No function keeps state between calls.
 */
#include "app/document/VTPathUtilities.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <pwd.h>
#include <sys/types.h>

#include "platform/core/HexDigits.h"

namespace VTPath {

QString expandingTildeInPath(const QString& path) {
    if (!path.startsWith(QLatin1Char('~'))) return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // For "~bob/x" the slash is at 4, so the user is the 3 characters "bob" and the rest is "/x".
    // Without a slash, -1 takes everything after the tilde.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    QString home;
    if (user.isEmpty()) {
        home = QDir::homePath();
    } else {
        const QByteArray name = user.toLocal8Bit();
        const struct passwd* pw = ::getpwnam(name.constData());
        if (!pw || !pw->pw_dir) return path;
        home = QFile::decodeName(pw->pw_dir);
    }
    // Avoids a double slash when the home folder is the root: "/" and "/x" give "/x".
    if (home.endsWith(QLatin1Char('/')) && rest.startsWith(QLatin1Char('/'))) home.chop(1);
    return home + rest;
}

// Purely textual: links are not followed, so ".." after a linked folder removes the link's name
// and does not go to the parent of its target.
QString standardizingPath(const QString& path) {
    if (path.isEmpty()) return path;
    const QString expanded = expandingTildeInPath(path);
    const bool absolute = expanded.startsWith(QLatin1Char('/'));
    QStringList out;
    for (const QString& part : expanded.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            // A relative path keeps the ".." it cannot resolve: "a/../../b" becomes "../b". A kept
            // ".." is not itself removed by the next one, so "../.." stays whole.
            if (!out.isEmpty() && out.last() != QLatin1String("..")) {
                out.removeLast();
                continue;
            }
            if (absolute) continue;  // nothing above the root
        }
        out << part;
    }
    const QString joined = out.join(QLatin1Char('/'));
    if (absolute) return QLatin1Char('/') + joined;
    // A relative path that cancels out, such as "a/..", becomes "." because "" is reserved for
    // empty input.
    return joined.isEmpty() ? QStringLiteral(".") : joined;
}

QString resolvingSymlinksInPath(const QString& path) {
    if (path.isEmpty()) return QString();
    return QFileInfo(path).canonicalFilePath();
}

QString resolvedOrStandardizedPath(const QString& path) {
    const QString standardized = standardizingPath(path);
    const QString resolved = resolvingSymlinksInPath(standardized);
    // canonicalFilePath() is empty for a path that does not exist, so a file not yet created still
    // gets a usable path.
    return resolved.isEmpty() ? standardized : resolved;
}

QString pathOfURL(const QUrl& url) {
    if (url.isEmpty()) return QString();
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

QString pathOfEntry(const QString& entry) {
    if (entry.startsWith(QLatin1String("file:"))) {
        const QUrl url(entry);
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return entry;
}

QString deletingLastPathComponent(const QString& path) {
    // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". The size check keeps a lone
    // "/".
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    if (slash == 0) return QStringLiteral("/");
    return p.left(slash);
}

QString appendingPathComponent(const QString& base, const QString& component) {
    if (base.isEmpty()) return component;
    if (component.isEmpty()) return base;
    QString b = base;
    while (b.size() > 1 && b.endsWith(QLatin1Char('/'))) b.chop(1);
    QString c = component;
    while (c.startsWith(QLatin1Char('/'))) c.remove(0, 1);
    // The root already ends in the separator; joining it the usual way would give "//b".
    if (b == QLatin1String("/")) return b + c;
    return b + QLatin1Char('/') + c;
}

QString lastPathComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    if (p == QLatin1String("/")) return p;
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

QString pathExtension(const QString& path) {
    const QString last = lastPathComponent(path);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A dot in first place marks a hidden file, not an extension: ".profile" has none, while
    // "a.tar.gz" has "gz".
    if (dot <= 0) return QString();
    return last.mid(dot + 1);
}

QString lastPathComponentWithoutExtension(const QString& path) {
    const QString name = lastPathComponent(path);
    const QString ext = pathExtension(name);
    // The extra 1 is the dot: "b.md" keeps 4 - 2 - 1 = 1 character. A name ending in a dot has an
    // empty extension and is returned whole.
    return ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
}

std::optional<QString> removingPercentEncoding(const QString& text) {
    if (!text.contains(QLatin1Char('%'))) return text;
    // Gathered as bytes because one character may span several escapes: "%C3%A9" is a single "é"
    // and only decodes when both bytes are together.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('%')) {
            // Keep non-ASCII text as its UTF-8 bytes so it decodes back unchanged.
            qsizetype j = i;
            while (j < text.size() && text.at(j) != QLatin1Char('%')) ++j;
            bytes += text.mid(i, j - i).toUtf8();
            // Stops one short, as the loop's own ++i then lands on the "%".
            i = j - 1;
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = platform::hexDigitValue(text.at(i + 1).unicode());
        const int lo = platform::hexDigitValue(text.at(i + 2).unicode());
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%4A" gives 4 * 16 + 10 = 74, the letter "J".
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    return decodeUtf8Strict(bytes);
}

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error, instead of being held back for a
    // next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Valid only after the line above: decode() returns a lazy result, and the conversion runs
    // when it is assigned to the QString.
    if (decoder.hasError()) return std::nullopt;
    return text;
}

bool isPathWithin(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString p = standardizingPath(path);
    const QString f = standardizingPath(folder);
    if (p == f) return true;
    // The root needs its own case, since adding a slash would give the prefix "//", which no
    // standardised path has.
    if (f == QLatin1String("/")) return p.startsWith(QLatin1Char('/'));
    return p.startsWith(f + QLatin1Char('/'));
}

}  // namespace VTPath
