/*
 * Rewrites relative link targets in converted Markdown against a base folder, and reads an RTF
 * file or bundle as rich text. One function resolves a single "../" path, and the text-wide one
 * finds such paths and hands each to it. The inline-link function only puts the base in front and
 * resolves no "../" step.
 */
#include "app/importers/Scrivener/ScrivenerText.h"

#include <QFile>
#include <QFileInfo>

#include "app/importers/Scrivener/ScrivenerProjectFiles.h"
#include "platform/core/Regex.h"

namespace NSStringScrivener {

QString stringByResolvingDotDotRelativeTo(const QString& path, const QString& baseIn) {
    QString base = baseIn;
    if (base.size() > 1 && base.endsWith(QLatin1Char('/'))) base.chop(1);
    qsizetype n = 0;
    QString rest = path;
    while (rest.startsWith(QLatin1String("../"))) {
        rest.remove(0, 3);
        ++n;
    }
    QStringList components = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const bool absolute = base.startsWith(QLatin1Char('/'));
    const qsizetype k = components.size() + (absolute ? 1 : 0);
    // k counts the base's components plus the root. With base "/a/b/c" k is 4: "../../x.png" has n
    // = 2 and gives "/a/x.png", while three steps use up the base and give "/x.png".
    if (n < k - 1) {
        components.resize(components.size() - n);
        QString joined = (absolute ? QStringLiteral("/") : QString()) + components.join(QLatin1Char('/'));
        if (!joined.endsWith(QLatin1Char('/'))) joined += QLatin1Char('/');
        return joined + rest;
    }
    return QStringLiteral("/") + rest;
}

QString stringByResolvingDotDotLinksRelativeTo(const QString& text, const QString& base) {
    static const platform::Regex target(QStringLiteral("(?:\\]\\(|: )(\\.\\./[^)\\s]+)"));
    QString out = text;
    qsizetype offset = 0;
    for (const platform::RegexMatch& m : target.allMatches(text)) {
        const QString old = m.captured(text, 1);
        const QString now = stringByResolvingDotDotRelativeTo(old, base);
        out.replace(m.start(1) + offset, old.size(), now);
        // Match positions refer to the unchanged text, so the growth so far is carried along:
        // "../x.png" becoming "/a/b/x.png" moves later matches by 2.
        offset += now.size() - old.size();
    }
    return out;
}

QString stringByAbsolutizingRelativeMarkdownLinksRelativeTo(const QString& text, const QString& base) {
    // With an empty base, the slash added below would turn "b.md" into the root path "/b.md".
    if (text.isEmpty() || base.isEmpty()) return text;
    static const platform::Regex relative(
        QStringLiteral("(?<!\\!)\\]\\((?!https?:|/|~|#|[a-zA-Z][a-zA-Z0-9+.-]*:)([^)]+)\\)"));
    return relative.replaceAll(text, [&](const platform::RegexMatch& m) {
        return QStringLiteral("](") + base + QLatin1Char('/') + m.captured(text, 1) + QLatin1Char(')');
    });
}

std::optional<platform::RTFReadResult> attributedStringFromRTF(const QString& path) {
    // An RTFD is a folder, so it must branch off before the regular-file test, which would refuse
    // it.
    if (QFileInfo(path).isDir()) {
        platform::RTFReadResult r = platform::RTFReader::readRTFD(path);
        return r.ok ? std::optional(r) : std::nullopt;
    }
    // A file of its own, not part of a project: any regular file the caller names.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > scrivener_files::kMaxProjectFileBytes) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The read is capped as well, since the file can grow after its size was checked.
    platform::RTFReadResult r = platform::RTFReader::readRTF(file.read(scrivener_files::kMaxProjectFileBytes));
    return r.ok ? std::optional(r) : std::nullopt;
}

}  // namespace NSStringScrivener
