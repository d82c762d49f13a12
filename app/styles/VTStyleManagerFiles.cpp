// The file side of the style list: reading stylesheets safely, moving the files of the older
// "Custom CSS" folder into "Custom CSS Styles", and copying or moving imported stylesheets.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/Log.h"
#include "platform/core/SaveFile.h"
#include "platform/core/UserDefaults.h"

namespace {

// Reads and writes share one domain and differ in the code. A read error that stops an import
// reaches the caller as 512, with the read's message inside the longer text.
constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
constexpr int kFileWriteUnknownError = 512;
constexpr int kFileReadUnknownError = 256;

using platform::defaults;

VTError readError(const QString& message) {
    return VTError(QString::fromLatin1(kCocoaErrorDomain), kFileReadUnknownError, message);
}

QString localized(const char* english) {
    return vtlocalized::localizedStringFromTable(QString::fromUtf8(english),
                                                 QStringLiteral("Localizable"));
}

// Names in a folder (hidden ones too), or nothing when it cannot be listed.
std::optional<QStringList> listFolder(const QString& folder) {
    // QDir gives an empty list both for an empty folder and for one it cannot read, so access is
    // checked first to tell the two apart.
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) return std::nullopt;
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                      QDir::NoDotAndDotDot,
                                  QDir::NoSort);
}

// A copy of a stored list with every "path" relocated; nothing when no path changed.
std::optional<QVariantList> relocatedList(const QVariant& stored,
                                          const QHash<QString, QString>& pathMap) {
    if (stored.typeId() != QMetaType::QVariantList) return std::nullopt;
    const QVariantList items = stored.toList();
    if (items.isEmpty()) return std::nullopt;
    QVariantList out;
    out.reserve(items.size());
    bool changed = false;
    for (const QVariant& item : items) {
        // Items that are not maps are passed through in place, so the rewritten list keeps its
        // length and order.
        if (item.typeId() != QMetaType::QVariantMap) {
            out << item;
            continue;
        }
        QVariantMap record = item.toMap();
        const QString path = record.value(QStringLiteral("path")).toString();
        const QString moved =
            VTStyleManager::relocatedPathIfInLegacyCustomStylesDirectory(path, pathMap);
        if (!moved.isEmpty() && moved != path) {
            record.insert(QStringLiteral("path"), moved);
            changed = true;
        }
        out << record;
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace

// ---- reading -----------------------------------------------------------------------------------

VTResult<QByteArray> VTStyleManager::readStylesheetBytes(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const QByteArray encoded = QFile::encodeName(path);
    // Non-blocking, so that a pipe with that name cannot hold the caller; only regular files
    // are read.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return VTResult<QByteArray>::fail(
            readError(QStringLiteral("The file “%1” couldn’t be opened: %2")
                          .arg(name, QString::fromLocal8Bit(std::strerror(errno)))));
    // Closes the descriptor on every return below, the failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // The check is made on the open descriptor, not on the path, so the file checked is the file
    // read even if the name is given to another one meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return VTResult<QByteArray>::fail(
            readError(QStringLiteral("“%1” is not a regular file.").arg(name)));
    // A file of exactly 33554432 bytes (32 * 1024 * 1024) passes; one byte more is refused before
    // anything is read.
    if (st.st_size > kMaxStylesheetBytes)
        return VTResult<QByteArray>::fail(
            readError(QStringLiteral("The file “%1” is larger than %2 MB.")
                          .arg(name)
                          .arg(kMaxStylesheetBytes / (1024 * 1024))));
    QByteArray bytes;
    // The size only saves reallocations. The loop reads to the end of the file, so one that
    // shrinks or grows still gives what was really there.
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return VTResult<QByteArray>::fail(
                readError(QStringLiteral("The file “%1” couldn’t be read: %2")
                              .arg(name, QString::fromLocal8Bit(std::strerror(errno)))));
        }
        if (got == 0) break;
        if (bytes.size() + got > kMaxStylesheetBytes)  // it grew while we read
            return VTResult<QByteArray>::fail(
                readError(QStringLiteral("The file “%1” is larger than %2 MB.")
                              .arg(name)
                              .arg(kMaxStylesheetBytes / (1024 * 1024))));
        bytes.append(buffer, got);
    }
    return VTResult<QByteArray>::ok(bytes);
}

VTResult<QString> VTStyleManager::readStylesheetText(const QString& path) {
    VTResult<QByteArray> bytes = readStylesheetBytes(path);
    if (!bytes) return VTResult<QString>::fail(bytes.error);
    std::optional<QString> text = VTPath::decodeUtf8Strict(*bytes.value);
    if (!text)
        return VTResult<QString>::fail(readError(
            QStringLiteral("The file “%1” is not UTF-8 text.").arg(QFileInfo(path).fileName())));
    return VTResult<QString>::ok(*text);
}

// ---- the older folder ---------------------------------------------------------------------------

QString VTStyleManager::relocatedPathIfInLegacyCustomStylesDirectory(
    const QString& path, const QHash<QString, QString>& pathMap) {
    // The exact map is asked first, because a file that met a name already taken was moved under
    // another name; swapping only the folder would then point at the wrong file. The folder swap
    // covers paths the map lacks. A path that fits neither comes back unchanged, so callers
    // compare the result with what they passed in.
    if (path.isEmpty()) return path;
    const QString standardized = VTPath::standardizingPath(path);
    const QString mapped = pathMap.value(standardized);
    if (!mapped.isEmpty()) return mapped;
    const QString legacy = VTPath::standardizingPath(legacyCustomStylesDirectoryPath());
    const QString current = VTPath::standardizingPath(customStylesDirectoryPath());
    if (legacy.isEmpty() || current.isEmpty()) return path;
    if (standardized == legacy) return current;
    // The slash matters: “Custom CSS Styles” also begins with “Custom CSS”. With the older folder
    // at "/d/Custom CSS" (13 characters), "/d/Custom CSS/sub/a.css" leaves "/sub/a.css", which is
    // appended to the current folder.
    if (standardized.startsWith(legacy + u'/')) {
        // Only where the file really is there now: a file that could not be moved keeps the
        // path that still finds it.
        const QString relocated = current + standardized.mid(legacy.size());
        if (QFileInfo::exists(relocated)) return relocated;
    }
    return path;
}

void VTStyleManager::updateStoredPathsForLegacyCustomStylesMigration(
    const QHash<QString, QString>& pathMap) {
    auto& d = defaults();
    bool stored = false;
    const QString single = d.stringForKey(QString::fromLatin1(kLegacyPathKey));
    const QString moved = relocatedPathIfInLegacyCustomStylesDirectory(single, pathMap);
    if (!moved.isEmpty() && moved != single) {
        d.setObject(moved, QString::fromLatin1(kLegacyPathKey));
        stored = true;
    }
    // Both lists hold maps with a "path", so one helper serves them. A list without a changed path
    // is not written back.
    for (const char* key : {kLegacyListKey, kStylesKey}) {
        const auto list = relocatedList(d.objectForKey(QString::fromLatin1(key)), pathMap);
        if (!list) continue;
        d.setObject(*list, QString::fromLatin1(key));
        stored = true;
    }
    if (stored) d.synchronize();
}

void VTStyleManager::migrateLegacyCustomStylesDirectoryIfNeeded() {
    const QString legacy = legacyCustomStylesDirectoryPath();
    const QString current = customStylesDirectoryPath();
    // Without the older folder there is nothing to do, so once it has been removed later calls end
    // here.
    if (legacy.isEmpty() || current.isEmpty() || !QFileInfo(legacy).isDir()) return;
    if (!ensureDirectoryExists(current)) return;
    const std::optional<QStringList> names = listFolder(legacy);
    if (!names) return;

    QHash<QString, QString> pathMap;
    for (const QString& name : *names) {
        // Hidden files stay behind, and so does the folder holding them, since rmdir below fails
        // on a folder that is not empty.
        if (name.startsWith(u'.')) continue;
        const QString source = legacy + u'/' + name;
        const QFileInfo info(source);
        // exists() follows links, so a link whose target is gone is left where it is, as are
        // subfolders and links to folders.
        if (!info.exists() || info.isDir()) continue;
        QString destination = current + u'/' + name;
        const QFileInfo there(destination);
        // exists() is false for a broken link, yet its name is taken; isSymLink() catches that
        // case.
        if (there.exists() || there.isSymLink())
            destination = uniqueFilePathForName(info.completeBaseName(), current, info.suffix());
        // QFile::rename does not overwrite. A file that fails to move stays out of the map, so its
        // stored path is kept and still finds it.
        if (destination.isEmpty() || !QFile::rename(source, destination)) continue;
        pathMap.insert(VTPath::standardizingPath(source), destination);
    }
    // Runs even with an empty map: files that already lie in the new folder, while the defaults
    // still name the old one, are found by the folder swap.
    updateStoredPathsForLegacyCustomStylesMigration(pathMap);

    const std::optional<QStringList> left = listFolder(legacy);
    if (!left || left->isEmpty()) QDir().rmdir(legacy);

    // The defaults are already corrected, so a list not yet loaded picks up the new paths when it
    // loads. m_ready is tested rather than m_hasLoaded, which is already true while the load is
    // still running.
    if (pathMap.isEmpty() || !m_ready.load()) return;
    std::lock_guard lock(m_changeMutex);
    // Works on a copy; readers keep their immutable snapshot until commit replaces the list.
    QList<VTStyleEntry> entries = snapshot()->entries;
    bool changed = false;
    for (VTStyleEntry& entry : entries) {
        const QString moved = relocatedPathIfInLegacyCustomStylesDirectory(entry.path(), pathMap);
        if (!moved.isEmpty() && moved != entry.path()) {
            entry.setPath(moved);
            changed = true;
        }
    }
    if (changed) commit(std::move(entries));
}

// ---- imports -----------------------------------------------------------------------------------

bool VTStyleManager::isPathInCustomStylesDirectory(const QString& path) {
    const QString folder = customStylesDirectoryPath();
    if (path.isEmpty() || folder.isEmpty()) return false;
    const QString p = VTPath::standardizingPath(path);
    const QString f = VTPath::standardizingPath(folder);
    // The folder itself counts as inside, while a sibling whose name merely starts the same does
    // not.
    return p == f || p.startsWith(f + u'/');
}

namespace {

// A regular file itself (not a link to one).
bool isPlainFile(const QString& path) {
    // lstat does not follow a link, so a link to a regular file gives false here, though
    // readStylesheetBytes accepts it.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

QString VTStyleManager::copyOrMoveCSSFileAtPath(const QString& sourcePath, bool moveOriginal,
                                                VTError* error) {
    // An empty source gives "" and leaves `error` untouched, unlike the failures below.
    if (sourcePath.isEmpty()) return QString();
    // A file already in the folder keeps its path and is neither copied nor moved, whatever
    // moveOriginal says.
    if (isPathInCustomStylesDirectory(sourcePath)) return sourcePath;
    const QString folder = customStylesDirectoryPath();
    if (folder.isEmpty() || !ensureDirectoryExists(folder)) {
        if (error)
            *error = VTError(QString::fromLatin1(kCocoaErrorDomain), kFileWriteUnknownError,
                             localized("Could not access the Custom CSS Styles folder in "
                                       "Application Support."));
        return QString();
    }
    const QFileInfo source(sourcePath);
    // "Theme.SCSS" gives the extension "scss", and a name without a suffix gets "css".
    const QString extension =
        source.suffix().isEmpty() ? QStringLiteral("css") : source.suffix().toLower();
    // This name is only free at this moment. Both ways of filling it below refuse to replace a
    // file, so one that appears in between is not lost.
    const QString destination = uniqueFilePathForName(source.completeBaseName(), folder, extension);
    if (destination.isEmpty()) {
        if (error)
            *error = VTError(QString::fromLatin1(kCocoaErrorDomain), kFileWriteUnknownError,
                             localized("Could not determine a destination path for the style."));
        return QString();
    }
    const auto failed = [&](const QString& why) {
        if (error)
            *error = VTError(QString::fromLatin1(kCocoaErrorDomain), kFileWriteUnknownError,
                             QStringLiteral("“%1” couldn’t be %2 to “%3”: %4")
                                 .arg(source.fileName(),
                                      moveOriginal ? QStringLiteral("moved")
                                                   : QStringLiteral("copied"),
                                      QFileInfo(folder).fileName(), why));
        return QString();
    };
    // Only a stylesheet's text: a pipe is never waited on, a device never read from, and a
    // file larger than any style is not copied.
    const VTResult<QByteArray> bytes = readStylesheetBytes(sourcePath);
    // The read comes before the move too, so a file that is too large or not regular is refused in
    // either mode.
    if (!bytes) return failed(bytes.error.message);
    const QByteArray to = QFile::encodeName(destination);
    // Renaming a link would put a link in the styles folder that depends on a file elsewhere. A
    // link therefore takes the copy path, which stores the text itself.
    if (moveOriginal && isPlainFile(sourcePath)) {
        // The file itself, where it can simply change its folder (never over another file).
        if (::renameat2(AT_FDCWD, QFile::encodeName(sourcePath).constData(), AT_FDCWD,
                        to.constData(), RENAME_NOREPLACE) == 0)
            return destination;
        // These three mean that a rename cannot do it here (another file system, or no support for
        // the flag or the call), so the copy below takes over. Any other error, such as EEXIST or
        // EACCES, ends the import.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
            return failed(QString::fromLocal8Bit(std::strerror(errno)));
    }
    QString why;
    // Writes the bytes already read and checked rather than reading the source again.
    if (!platform::writeNewFile(destination, *bytes.value, 0644, &why)) return failed(why);
    // The original goes only now that its copy is whole (a link goes, not what it names).
    if (moveOriginal && !QFile::remove(sourcePath))
        DDLogWarn(QStringLiteral("[Style Manager] Imported %1, but could not remove the original")
                      .arg(sourcePath));
    // An original that could not be removed is only logged: the import succeeded, so the new path
    // is returned and `error` stays unset.
    return destination;
}
