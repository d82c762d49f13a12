/*
 * Gives importers unique, length-limited file names and atomic writes, and keeps the cache's
 * "Watchers" folder in check. One clean-up removes the conversion folders it recognises by name;
 * the other measures the docx and epub folders and deletes the oldest until the total fits a
 * bound. Both leave symbolic links alone and carry on when a folder cannot be removed.
 */
#include "app/importers/ImporterFiles.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>

#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/SaveFile.h"

namespace importers {

namespace {

// A file system takes names of at most 255 bytes, and an entry of a package may be named far
// longer: the name is cut, its extension kept, with room left for a count.
QString fittedFileName(const QString& name) {
    constexpr qsizetype kMaxBytes = 200;
    // A UTF-16 unit takes at most three bytes in UTF-8, so names of up to 66 units pass without
    // being encoded.
    if (name.size() * 3 <= kMaxBytes || name.toUtf8().size() <= kMaxBytes) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place starts a hidden file's name, not an extension.
    QString suffix = dot > 0 ? name.mid(dot) : QString();
    // An ending of more than 16 bytes, dot included, counts as part of the name and may be cut
    // with it.
    if (suffix.toUtf8().size() > 16) suffix.clear();
    const QStringView stem = QStringView(name).left(suffix.isEmpty() ? name.size() : dot);
    const qsizetype budget = kMaxBytes - suffix.toUtf8().size();
    qsizetype used = 0, kept = 0;
    while (kept < stem.size()) {
        // Whole characters only: a surrogate pair stays together.
        const qsizetype n = stem.at(kept).isHighSurrogate() && kept + 1 < stem.size() ? 2 : 1;
        const qsizetype bytes = stem.mid(kept, n).toUtf8().size();
        // With 300 letters "a" and ".png" the budget is 196 bytes, so 196 letters stay and the
        // result is exactly 200 bytes.
        if (used + bytes > budget) break;
        used += bytes;
        kept += n;
    }
    return stem.left(kept).toString() + suffix;
}

}  // namespace

QString DistinctFileNames::claim(const QString& nameIn) {
    const QString name = fittedFileName(nameIn);
    QString candidate = name;
    if (m_taken.contains(candidate)) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString stem = dot > 0 ? name.left(dot) : name;
        const QString suffix = dot > 0 ? name.mid(dot) : QString();
        // Claiming "a.png" three times gives "a.png", "a-2.png" and "a-3.png". The stored count
        // spares retrying used numbers, but the loop must still test the set, because "a-2.png"
        // may have been claimed under its own name.
        int n = m_next.value(name, 2);
        do {
            // The three texts are filled in by one call, so a "%1" inside the file name is not
            // taken for a placeholder.
            candidate = QStringLiteral("%1-%2%3").arg(stem, QString::number(n++), suffix);
        } while (m_taken.contains(candidate));
        m_next.insert(name, n);
    }
    m_taken.insert(candidate);
    return candidate;
}

void DistinctFileNames::clear() {
    m_taken.clear();
    m_next.clear();
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, VTError* error) {
    QString why;
    if (platform::writeFileAtomically(path, bytes, &why)) return true;
    // The code is WriteError whatever step failed; the actual reason is in the text.
    if (error) *error = VTError(QStringLiteral("QFileDevice"), int(QFileDevice::WriteError), why);
    return false;
}

bool isUnusableFileName(const QString& name) {
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
}

namespace {

// An unpacked bundle's folder: "<archive name>-<16 hex digits of its path's hash>".
bool isBundleExtractionName(const QString& name) {
    static const QStringList kinds = {".textpack-", ".highland-", ".mindnode-", ".itmz-", ".fvmd-",
                                      ".textbundle-"};
    const qsizetype dash = name.lastIndexOf(QLatin1Char('-'));
    // In "Notes.textpack-0123456789abcdef" the last dash is at index 14 of 31 characters, which
    // leaves the required 16. Upper-case hex letters are refused, since the name is checked before
    // it is lowered.
    if (dash < 0 || name.size() - dash - 1 != 16) return false;
    for (const QChar c : QStringView(name).mid(dash + 1))
        if (!c.isDigit() && !(c >= u'a' && c <= u'f')) return false;
    const QString lower = name.toLower();
    for (const QString& kind : kinds)
        if (lower.contains(kind)) return true;
    return false;
}

}  // namespace

void removeConversionCaches() {
    const QString watchers = QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers"));
    const QFileInfo root(watchers);
    // If "Watchers" is itself a link, its entries belong to a folder elsewhere and must not be
    // deleted.
    if (!root.isDir() || root.isSymLink()) return;
    const QFileInfoList entries = QDir(watchers).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const bool conversion = name.startsWith(QLatin1String("docx-")) || name.startsWith(QLatin1String("epub-")) ||
                                isBundleExtractionName(name);
        if (!conversion) continue;
        // The listing also returns links to folders, so they are skipped here.
        if (entry.isSymLink()) continue;
        if (!QDir(entry.filePath()).removeRecursively())
            DDLogWarn(QStringLiteral("Could not remove the conversion folder %1").arg(entry.filePath()));
    }
}

namespace {

// Adds up the file sizes at all depths, hidden files included and links left out.
qint64 folderSize(const QString& folder) {
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

}  // namespace

void trimConversionCaches(const QString& keep, qint64 bound) {
    const QString watchers = QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers"));
    const QFileInfo root(watchers);
    if (!root.isDir() || root.isSymLink()) return;
    struct Folder {
        QString path;
        QDateTime written;
        qint64 size;
    };
    QList<Folder> folders;
    qint64 total = 0;
    const QString kept = QFileInfo(keep).absoluteFilePath();
    for (const QFileInfo& entry : QDir(watchers).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString name = entry.fileName();
        if (entry.isSymLink() || !(name.startsWith(QLatin1String("docx-")) || name.startsWith(QLatin1String("epub-"))))
            continue;
        // The folder about to be written is neither a candidate for removal nor counted in the
        // total.
        if (entry.absoluteFilePath() == kept) continue;
        const qint64 size = folderSize(entry.filePath());
        folders.append({entry.filePath(), entry.lastModified(), size});
        total += size;
    }
    if (total <= bound) return;
    // Oldest first, by the folder's own modification time and not that of the files within it.
    std::sort(folders.begin(), folders.end(), [](const Folder& a, const Folder& b) { return a.written < b.written; });
    for (const Folder& folder : folders) {
        if (total <= bound) break;
        DDLogInfo(QStringLiteral("Conversion cache past %1 MB: removing %2").arg(bound >> 20).arg(folder.path));
        // The total falls only when the removal succeeded, so after a failure the next oldest
        // folder goes instead. With 1500, 400 and 900 MB from oldest to newest and a bound of 2048
        // MB, removing the first brings 2800 down to 1300 and the loop stops.
        if (QDir(folder.path).removeRecursively()) total -= folder.size;
    }
}

}  // namespace importers
