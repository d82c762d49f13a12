/*
 * Turns raw inotify events into fileChanged signals for the paths a caller watches, and keeps
 * following files when they or their folder are renamed. Each watched path is an entry with the
 * file's device and inode, a watch on the file itself and one on its folder, since only folder
 * events carry names. inotifyEvents() first gathers flags per entry in a Batch, then settles them
 * with stat, drops the entries that ended and only then emits. A path that is awaited holds just a
 * folder watch until a file appears there, when it becomes a normal entry. Folder watches are
 * shared, so a folder's path is forgotten only when no entry, awaited path or inner folder uses
 * it.
 */
#include "platform/core/FileWatcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>

#include "platform/core/Log.h"

namespace platform {
namespace {

// A file moved to an unwatched folder never gets the second half of its move, so m_moves is capped
// and the oldest go first.
constexpr int kMaxRememberedMoves = 64;

// A relative path is resolved against the current directory at the time of the call. An absolute
// one is used as it stands, so "/a/../b" and "/b" are two different keys.
QString absoluteKey(const QString& path) {
    return QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
}

// Falls back to cleaning the text of the path when it cannot be resolved, for example because
// nothing exists there.
QString realPathOf(const QString& path) {
    char buf[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), buf)) return QFile::decodeName(buf);
    return QDir::cleanPath(path);
}

// "/a/b" gives "/a", while "/a" and "/" both give "/".
QString parentOf(const QString& path) {
    int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return QStringLiteral("/");
    return path.left(slash);
}

QString fileNameOf(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The test for a trailing slash matters for the root: "/" and "x" must give "/x", not "//x", or
// comparisons with realPath would fail.
QString joinPath(const QString& dir, const QString& name) {
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

// Follows symbolic links, so the device and inode are those of the file a link leads to.
bool statPath(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

qint64 ns(const struct timespec& t) {
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

// Creates the entry's record on first use. The order of first touch is also the order in which the
// signals go out.
FileWatcher::Pending& FileWatcher::Batch::touch(quint64 id) {
    if (!pending.contains(id)) order.append(id);
    return pending[id];
}

FileWatcher::FileWatcher(QObject* parent) : QObject(parent) {}

FileWatcher::~FileWatcher() {
    if (auto* hub = detail::InotifyHub::existing()) hub->removeClient(this);
}

// Called again for every further file in the same folder; the repeat only rewrites the same path,
// because watchOuterFolder() returns at once when the descriptor already has an outer watch.
void FileWatcher::rememberFolder(int wd, const QString& dir) {
    m_dirPaths.insert(wd, dir);
    watchOuterFolder(wd, dir);
}

// inotify says that a watched folder moved, not where to: the folder holding it is watched
// too, and the kernel's pairing of its entry's move (as for a file) names the new path. No
// descriptor is held open, which would keep the file system from being unmounted.
void FileWatcher::watchOuterFolder(int wd, const QString& dir) {
    if (m_outerWds.contains(wd) || dir == QLatin1String("/")) return;
    auto* hub = detail::InotifyHub::existing();
    if (!hub) return;
    const QString outer = parentOf(dir);
    QString error;
    const int outerWd = hub->addWatch(outer, this, &error, true);
    if (outerWd < 0) return;
    m_outerWds.insert(wd, outerWd);
    // Stored directly and not through rememberFolder(), which would go on to watch the next folder
    // up, and so on to the root. For /a/b/c.txt the watches are thus on the file, /a/b and /a.
    if (!m_dirPaths.contains(outerWd)) m_dirPaths.insert(outerWd, outer);
}

void FileWatcher::releaseOuterFolder(int wd) {
    const auto it = m_outerWds.constFind(wd);
    if (it == m_outerWds.constEnd()) return;
    const int outerWd = *it;
    // Must go before forgetFolderIfUnused(), which scans m_outerWds and would otherwise still
    // count this use.
    m_outerWds.erase(it);
    if (auto* hub = detail::InotifyHub::existing()) hub->removeWatch(outerWd, this);
    forgetFolderIfUnused(outerWd);
}

// May recurse through releaseOuterFolder() and forgetFolderIfUnused(); it ends at a folder that is
// still in use or has no outer watch.
void FileWatcher::forgetFolder(int wd) {
    m_dirPaths.remove(wd);
    releaseOuterFolder(wd);
}

// Needs both halves of the folder's move in m_moves already, put there by folderEntryEvent() from
// the outer folder's events. If the folder went somewhere unwatched, the destination is empty and
// nothing is changed.
void FileWatcher::folderMoved(int wd, Batch& batch) {
    const QString oldDir = m_dirPaths.value(wd);
    QString movedTo;
    for (int i = m_moves.size() - 1; i >= 0; --i)
        if (m_moves[i].from == oldDir) {
            movedTo = m_moves[i].to;
            break;
        }
    if (oldDir.isEmpty() || movedTo.isEmpty() || movedTo == oldDir) return;
    // The slash keeps siblings out: when /a/b becomes /a/c, /a/b/x turns into /a/c/x but /a/bc/x
    // is left alone.
    const QString oldPrefix = oldDir + QLatin1Char('/');
    const auto moved = [&](const QString& path) -> QString {
        if (path == oldDir) return movedTo;
        if (path.startsWith(oldPrefix)) return joinPath(movedTo, path.mid(oldPrefix.size()));
        return QString();
    };
    // The folders at and below it, then the files in them.
    for (auto it = m_dirPaths.begin(); it != m_dirPaths.end(); ++it)
        if (const QString to = moved(*it); !to.isEmpty()) *it = to;
    // After a move from /a/b to /d/b the next rename will show up in /d, not in /a. The old watch
    // has to be released first, since watchOuterFolder() does nothing while this descriptor still
    // has one.
    if (parentOf(movedTo) != parentOf(oldDir)) {
        releaseOuterFolder(wd);
        watchOuterFolder(wd, movedTo);
    }
    for (quint64 id : std::as_const(m_order)) {
        Entry& entry = m_entries[id];
        // A symbolic link watched under its own path stays where it is.
        if (entry.keyIsLink) continue;
        const QString newPath = moved(entry.realPath);
        if (newPath.isEmpty()) continue;
        // Followed only where the very file is found.
        struct stat st;
        if (!statPath(newPath, st) || quint64(st.st_ino) != entry.ino ||
            quint64(st.st_dev) != entry.dev)
            continue;
        Pending& p = batch.touch(id);
        if (p.ended) continue;
        // Kept from the first rename, so that x to y to z within one batch is reported as a single
        // move from x to z.
        if (p.previousPath.isEmpty()) p.previousPath = entry.path;
        p.events |= FileEventRename;
        // The key may by now belong to another entry, which must keep it.
        if (m_byPath.value(entry.path) == id) m_byPath.remove(entry.path);
        // From here on the entry goes by its new real path, and the old key no longer finds it.
        entry.path = newPath;
        entry.realPath = newPath;
        m_byPath.insert(newPath, id);
    }
    for (Awaited& awaited : m_awaited)
        if (const QString to = moved(awaited.realPath); !to.isEmpty()) awaited.realPath = to;
}

// Returns true without any change when the same file is already watched at this path; the event
// mask of the first call then stays in force.
bool FileWatcher::watchPath(const QString& path, uint32_t events) {
    if (path.isEmpty()) {
        DDLogWarn(QStringLiteral("FileWatcher: cannot watch an empty path"));
        return false;
    }
    const QString key = absoluteKey(path);
    struct stat st;
    if (!statPath(key, st)) {
        DDLogWarn(QStringLiteral("FileWatcher: cannot watch %1: %2")
                      .arg(key, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // A replacement file takes the place of the old one in m_order, so watchedPaths() keeps its
    // order.
    int position = -1;
    if (auto it = m_byPath.constFind(key); it != m_byPath.constEnd()) {
        const Entry& old = m_entries[*it];
        if (old.dev == quint64(st.st_dev) && old.ino == quint64(st.st_ino)) return true;
        // Another file now stands at the path (it was replaced): start over with that one.
        position = m_order.indexOf(*it);
        dropEntry(*it);
    }

    QString error;
    auto* hub = detail::InotifyHub::instance(&error);
    if (!hub) {
        DDLogError(QStringLiteral("FileWatcher: cannot watch %1: %2").arg(key, error));
        return false;
    }
    Entry e;
    e.path = key;
    e.realPath = realPathOf(key);
    e.mask = events & FileEventAll;
    e.wd = hub->addWatch(e.realPath, this, &error);
    if (e.wd < 0) {
        DDLogError(QStringLiteral("FileWatcher: cannot watch %1: %2").arg(key, error));
        return false;
    }
    // The parent folder shows renames and replacements under their names; without it the
    // file is still watched, and a replacement shows up as a delete on its next change.
    if (e.realPath != QLatin1String("/")) {
        QString dir = parentOf(e.realPath);
        e.dirWd = hub->addWatch(dir, this, &error, true);
        if (e.dirWd >= 0)
            rememberFolder(e.dirWd, dir);
        else
            DDLogWarn(QStringLiteral("FileWatcher: cannot watch the folder of %1 (%2); moves of "
                                     "the file will not be followed")
                          .arg(key, error));
    }
    // Device and inode identify the file from now on. The other values are the baseline that
    // compareStat() measures later changes against.
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.nlink = st.st_nlink;
    e.size = st.st_size;
    e.mtimeNs = ns(st.st_mtim);
    e.ctimeNs = ns(st.st_ctim);
    e.isDir = S_ISDIR(st.st_mode);
    struct stat lst;
    // Looks at the key itself with lstat, as the stat above went through any link. Such an entry
    // is tied to the link's own path, so a move of the target ends it and is not followed.
    e.keyIsLink = ::lstat(QFile::encodeName(key).constData(), &lst) == 0 && S_ISLNK(lst.st_mode);

    // Ids are not reused, so an id left in a batch after its entry was dropped cannot hit a newer
    // entry.
    quint64 id = m_nextId++;
    m_entries.insert(id, e);
    m_byPath.insert(key, id);
    if (position >= 0 && position <= m_order.size())
        m_order.insert(position, id);
    else
        m_order.append(id);
    // Comes after the entry is stored, because the scan for remaining users of the folder must
    // find it.
    dropAwaited(key);  // watched again: nothing left to wait for
    return true;
}

// The file need not exist, but its folder must. A second call for an awaited path only replaces
// the mask, and a path that is already watched counts as success.
bool FileWatcher::watchForReturn(const QString& path, uint32_t events) {
    if (path.isEmpty()) return false;
    const QString key = absoluteKey(path);
    if (m_byPath.contains(key)) return true;
    if (auto it = m_awaited.find(key); it != m_awaited.end()) {
        it->mask = events & FileEventAll;
        return true;
    }
    QString error;
    auto* hub = detail::InotifyHub::instance(&error);
    if (!hub) {
        DDLogError(QStringLiteral("FileWatcher: cannot wait for %1: %2").arg(key, error));
        return false;
    }
    // Only the folder is resolved, since the file may not be there to resolve. The kernel reports
    // bare names, which are later joined to this folder path and compared with the awaited real
    // path.
    const QString dir = realPathOf(parentOf(key));
    const int wd = hub->addWatch(dir, this, &error, true);
    if (wd < 0) {
        DDLogWarn(QStringLiteral("FileWatcher: cannot wait for %1: %2").arg(key, error));
        return false;
    }
    rememberFolder(wd, dir);
    m_awaited.insert(key, Awaited{key, joinPath(dir, fileNameOf(key)), events & FileEventAll, wd});
    // The file may have come back before its folder was watched: no event would tell.
    struct stat st;
    if (statPath(key, st)) {
        // Queued, so that no signal is emitted from inside this call. By the time it runs the
        // watcher may be destroyed or unwatchAll() may have raised the generation, and either one
        // cancels it.
        QPointer<FileWatcher> self(this);
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [self, key, generation] {
                if (!self || self->m_generation != generation) return;
                // False when an inotify event has already resumed the path or the caller has
                // stopped waiting, so the return is not reported twice.
                if (self->resumeAwaited(key))
                    Q_EMIT self->fileChanged(key, FileEventWrite, QString());
            },
            Qt::QueuedConnection);
    }
    return true;
}

bool FileWatcher::resumeAwaited(const QString& key) {
    auto it = m_awaited.constFind(key);
    if (it == m_awaited.constEnd()) return false;
    // A copy, because a successful watchPath() ends in dropAwaited(), which erases the stored one.
    const Awaited awaited = *it;
    struct stat st;
    if (!statPath(key, st)) return false;
    // The folder stays watched meanwhile: the wait is released once the file's watch holds the
    // folder too.
    return watchPath(key, awaited.mask);
}

void FileWatcher::dropAwaited(const QString& key) {
    auto it = m_awaited.find(key);
    if (it == m_awaited.end()) return;
    const int dirWd = it->dirWd;
    m_awaited.erase(it);
    if (dirWd < 0) return;
    if (auto* hub = detail::InotifyHub::existing()) hub->removeWatch(dirWd, this);
    forgetFolderIfUnused(dirWd);
}

// The caller must have removed its own reference first, or the scan finds it and the folder is
// kept.
void FileWatcher::forgetFolderIfUnused(int dirWd) {
    for (const Entry& other : std::as_const(m_entries))
        if (other.dirWd == dirWd) return;
    for (const Awaited& other : std::as_const(m_awaited))
        if (other.dirWd == dirWd) return;
    for (const int outerWd : std::as_const(m_outerWds))
        if (outerWd == dirWd) return;
    forgetFolder(dirWd);
}

QStringList FileWatcher::pathsAwaitingReturn() const {
    return m_awaited.keys();
}

bool FileWatcher::isAwaitingReturn(const QString& path) const {
    return m_awaited.contains(absoluteKey(path));
}

void FileWatcher::unwatchPath(const QString& path) {
    const QString key = absoluteKey(path);
    dropAwaited(key);
    auto it = m_byPath.constFind(key);
    if (it == m_byPath.constEnd()) return;
    // Emissions are collected before the first signal goes out. Noting the key here lets the loop
    // in inotifyEvents() skip what is still queued for a path that a slot has just unwatched.
    if (m_emitDepth > 0) m_unwatchedDuringEmit.insert(key);
    dropEntry(*it);
}

void FileWatcher::unwatchAll() {
    // Stops an emission loop that is under way and voids the queued check of watchForReturn().
    ++m_generation;
    if (auto* hub = detail::InotifyHub::existing()) hub->removeClient(this);
    m_entries.clear();
    m_byPath.clear();
    m_order.clear();
    m_dirPaths.clear();
    m_outerWds.clear();
    m_moves.clear();
    m_awaited.clear();
}

QStringList FileWatcher::watchedPaths() const {
    QStringList out;
    out.reserve(m_order.size());
    for (quint64 id : m_order) out.append(m_entries.value(id).path);
    return out;
}

bool FileWatcher::isWatching(const QString& path) const {
    return m_byPath.contains(absoluteKey(path));
}

void FileWatcher::removeEntryWatches(const Entry& entry) {
    auto* hub = detail::InotifyHub::existing();
    if (!hub) return;
    hub->removeWatch(entry.wd, this);
    if (entry.dirWd >= 0) hub->removeWatch(entry.dirWd, this);
}

// The entry is copied and erased before its folder is examined, because forgetFolderIfUnused()
// would otherwise count the entry being dropped.
void FileWatcher::dropEntry(quint64 id) {
    auto it = m_entries.find(id);
    if (it == m_entries.end()) return;
    Entry entry = *it;
    m_entries.erase(it);
    removeEntryWatches(entry);
    if (entry.dirWd >= 0) forgetFolderIfUnused(entry.dirWd);
    // After a move onto a watched path the key already belongs to the moved file's entry and must
    // survive the drop of the replaced one.
    if (m_byPath.value(entry.path) == id) m_byPath.remove(entry.path);
    m_order.removeOne(id);
}

// Several entries can share a descriptor, because inotify hands out one per inode: two hard links
// to a file, or a link and its target, get the same number.
QList<quint64> FileWatcher::idsForWd(int wd) const {
    QList<quint64> out;
    for (quint64 id : m_order)
        if (m_entries.value(id).wd == wd) out.append(id);
    return out;
}

QList<quint64> FileWatcher::idsForRealPath(const QString& realPath) const {
    QList<quint64> out;
    for (quint64 id : m_order)
        if (m_entries.value(id).realPath == realPath) out.append(id);
    return out;
}

// Works in two passes: the events only set flags and update paths, then each touched entry is
// settled once. A burst of writes to one file within a batch therefore gives one signal.
void FileWatcher::inotifyEvents(const std::vector<detail::InotifyEvent>& events) {
    Batch batch;
    for (const detail::InotifyEvent& e : events) {
        if (e.mask & IN_Q_OVERFLOW) {
            // The kernel's queue overflowed and events were lost, so every entry is compared with
            // its last known stat values.
            for (quint64 id : std::as_const(m_order)) batch.touch(id).recheck = true;
            continue;
        }
        // An event with a name is about something inside a watched folder; one without is about
        // the watched file or folder itself.
        if (!e.name.isEmpty())
            folderEntryEvent(e, batch);
        else
            selfEvent(e, batch);
        // The folder of watched files was renamed: they are followed to its new path.
        if (e.name.isEmpty() && (e.mask & IN_MOVE_SELF) && m_dirPaths.contains(e.wd))
            folderMoved(e.wd, batch);
        if (e.mask & IN_IGNORED) {
            // The kernel dropped this descriptor; entries relying on it as their folder watch
            // no longer see names.
            for (auto it = m_outerWds.begin(); it != m_outerWds.end();)
                it = *it == e.wd ? m_outerWds.erase(it) : std::next(it);
            if (m_dirPaths.contains(e.wd)) {
                forgetFolder(e.wd);
                for (Entry& entry : m_entries)
                    if (entry.dirWd == e.wd) entry.dirWd = -1;
                // The folder itself is gone: nothing can come back into it.
                for (auto it = m_awaited.begin(); it != m_awaited.end();)
                    it = it->dirWd == e.wd ? m_awaited.erase(it) : std::next(it);
            }
            // Has to follow selfEvent(), which finds the entries to end by this very number.
            for (Entry& entry : m_entries)
                if (entry.wd == e.wd) entry.wd = -1;
        }
    }

    struct Emission {
        QString key;
        uint32_t events;
        QString previousPath;
    };
    QList<Emission> emissions;
    for (quint64 id : std::as_const(batch.order)) {
        auto it = m_entries.find(id);
        if (it == m_entries.end()) continue;
        Pending& p = batch.pending[id];
        // An entry that has ended is not compared: its path may be empty or already hold another
        // file.
        if (!p.ended && (p.statNeeded || p.recheck)) compareStat(*it, p);
        // The mask limits only what is reported. An ended entry is dropped even when the caller
        // did not ask for the event that ended it.
        uint32_t reported = p.events & it->mask;
        // Read before dropEntry(), which invalidates the iterator.
        QString key = it->path;
        if (p.ended) dropEntry(id);
        if (reported) emissions.append({key, reported, p.previousPath});
    }
    // Checked after the whole batch, so a file that appeared and vanished again within it stays
    // awaited. A return is reported as a write whatever the mask says.
    for (const QString& key : std::as_const(batch.returned))
        if (resumeAwaited(key)) emissions.append({key, uint32_t(FileEventWrite), QString()});
    if (emissions.isEmpty()) return;

    QPointer<FileWatcher> self(this);
    const quint64 generation = m_generation;
    // A slot may run an event loop and bring further events in here. Only the outermost level
    // clears the set of unwatched keys.
    ++m_emitDepth;
    for (const Emission& em : std::as_const(emissions)) {
        // A slot may have destroyed the watcher, so no member may be touched after that. A changed
        // generation only ends the loop, since the depth must still be lowered.
        if (!self) return;
        if (m_generation != generation) break;
        if (m_unwatchedDuringEmit.contains(em.key)) continue;
        Q_EMIT fileChanged(em.key, em.events, em.previousPath);
    }
    if (!self) return;
    if (--m_emitDepth == 0) m_unwatchedDuringEmit.clear();
}

void FileWatcher::folderEntryEvent(const detail::InotifyEvent& e, Batch& batch) {
    constexpr uint32_t kEntryChange = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    // A watched folder reports changes of its entries as writes (and, for sub-folders,
    // link-count changes), as a kernel queue does.
    QString dirPath = m_dirPaths.value(e.wd);
    // These are folders watched in their own right. Creating a file in one reports a write,
    // creating a sub-folder a write and a link change.
    for (quint64 id : idsForWd(e.wd)) {
        const Entry& entry = m_entries[id];
        if (!entry.isDir) continue;
        if (dirPath.isEmpty()) dirPath = entry.realPath;
        if (!(e.mask & kEntryChange)) continue;
        Pending& p = batch.touch(id);
        if (p.ended) continue;
        p.events |= FileEventWrite;
        if (e.mask & IN_ISDIR) p.events |= FileEventLink;
    }
    if (dirPath.isEmpty()) return;

    const QString child = joinPath(dirPath, QFile::decodeName(e.name));
    // Sub-folders do not count as a return. The path is only noted here and resumed once the batch
    // is settled.
    if ((e.mask & (IN_CREATE | IN_MOVED_TO)) && !(e.mask & IN_ISDIR))
        for (const Awaited& awaited : std::as_const(m_awaited))
            if (awaited.dirWd == e.wd && awaited.realPath == child &&
                !batch.returned.contains(awaited.path))
                batch.returned.append(awaited.path);
    // The file's own IN_DELETE_SELF waits until its last link and last open descriptor are gone,
    // so the removal of the name is what ends the entry.
    if (e.mask & IN_DELETE) {
        for (quint64 id : idsForRealPath(child)) {
            Pending& p = batch.touch(id);
            if (p.ended) continue;
            p.events |= FileEventDelete;
            p.ended = true;
        }
    } else if (e.mask & IN_MOVED_FROM) {
        // First half of a move. The destination stays empty until an IN_MOVED_TO with the same
        // cookie fills it in; if it stays empty, the file left the watched folders.
        m_moves.append({e.cookie, child, QString()});
        while (m_moves.size() > kMaxRememberedMoves) m_moves.removeFirst();
    } else if (e.mask & IN_MOVED_TO) {
        QString from;
        for (int i = m_moves.size() - 1; i >= 0; --i)
            if (m_moves[i].cookie == e.cookie && m_moves[i].to.isEmpty()) {
                m_moves[i].to = child;
                from = m_moves[i].from;
                break;
            }
        // Something was moved over a watched file: that file is gone from its path.
        for (quint64 id : idsForRealPath(child)) {
            // The moved file's own entry still has its old real path until its IN_MOVE_SELF is
            // handled, so the lookup finds the replaced one. Renaming doc.tmp over a watched doc
            // thus reports doc as deleted.
            if (child == from) continue;
            Pending& p = batch.touch(id);
            if (p.ended) continue;
            p.events |= FileEventDelete;
            p.ended = true;
        }
    }
}

void FileWatcher::selfEvent(const detail::InotifyEvent& e, Batch& batch) {
    for (quint64 id : idsForWd(e.wd)) {
        Pending& p = batch.touch(id);
        if (p.ended) continue;
        Entry& entry = m_entries[id];
        if (e.mask & IN_MODIFY) {
            p.events |= FileEventWrite;
            p.statNeeded = true;
        }
        // Changes of permissions, times and link count all arrive as IN_ATTRIB; compareStat()
        // tells a link change from the rest.
        if (e.mask & IN_ATTRIB) {
            p.attribSeen = true;
            p.statNeeded = true;
        }
        // This event carries neither name nor cookie, so the move is looked up by the entry's old
        // path, newest first.
        if (e.mask & IN_MOVE_SELF) {
            int found = -1;
            for (int i = m_moves.size() - 1; i >= 0; --i)
                if (m_moves[i].from == entry.realPath) {
                    found = i;
                    break;
                }
            if (found >= 0) {
                // The move stays remembered: other paths of the same file may need it.
                const Move move = m_moves[found];
                if (!move.to.isEmpty() && !entry.keyIsLink) {
                    followMove(id, move.to, batch);
                } else {
                    // The file went to a folder that is not watched, or the entry is tied to a
                    // link. The rename is reported without a new path and the watch ends.
                    p.events |= FileEventRename;
                    p.ended = true;
                }
            } else {
                // No name left this entry's folder: another hard link of the same file moved,
                // unless the folder is not watched and the file really left its path.
                struct stat st;
                if (!statPath(entry.realPath, st) || quint64(st.st_ino) != entry.ino ||
                    quint64(st.st_dev) != entry.dev) {
                    p.events |= FileEventRename;
                    p.ended = true;
                }
            }
        }
        if (e.mask & IN_DELETE_SELF) {
            p.events |= FileEventDelete;
            // IN_IGNORED also follows a deletion, but the entry has ended by then and is skipped
            // above, so the revoke flag is not added to a delete.
            p.ended = true;
        } else if (e.mask & (IN_UNMOUNT | IN_IGNORED)) {
            p.events |= FileEventRevoke;
            p.ended = true;
        }
    }
}

// Gives the entry its new path and, when the folder changed, its new folder watch. With /link
// leading to /data, renaming /data/a.txt to /data/b.txt turns a watched /link/a.txt into
// /link/b.txt; a move to another folder switches to the real path.
void FileWatcher::followMove(quint64 id, const QString& newRealPath, Batch& batch) {
    Entry& entry = m_entries[id];
    Pending& p = batch.touch(id);
    const QString oldRealParent = parentOf(entry.realPath);
    const QString newRealParent = parentOf(newRealPath);
    QString newPath = newRealPath;
    // Keep the caller's spelling of the folder (a symbolic link, say) for a rename in place.
    if (entry.path != entry.realPath && oldRealParent == newRealParent)
        newPath = joinPath(parentOf(entry.path), fileNameOf(newRealPath));

    if (p.previousPath.isEmpty()) p.previousPath = entry.path;
    p.events |= FileEventRename;

    if (oldRealParent != newRealParent) {
        auto* hub = detail::InotifyHub::existing();
        QString error;
        int newDirWd = hub ? hub->addWatch(newRealParent, this, &error, true) : -1;
        if (entry.dirWd >= 0) {
            int oldDirWd = entry.dirWd;
            // Cleared before the check for remaining users, which would otherwise find this entry
            // and keep the old folder.
            entry.dirWd = -1;
            if (hub) hub->removeWatch(oldDirWd, this);
            forgetFolderIfUnused(oldDirWd);
        }
        // May be -1 when the new folder cannot be watched; the file's own watch goes on without
        // it.
        entry.dirWd = newDirWd;
        if (newDirWd >= 0) rememberFolder(newDirWd, newRealParent);
    }

    if (m_byPath.value(entry.path) == id) m_byPath.remove(entry.path);
    if (auto clash = m_byPath.constFind(newPath); clash != m_byPath.constEnd() && *clash != id) {
        // A watched file stood at the destination; it was replaced by this move.
        Pending& other = batch.touch(*clash);
        if (!other.ended) {
            other.events |= FileEventDelete;
            other.ended = true;
        }
    }
    entry.path = newPath;
    entry.realPath = newRealPath;
    // Takes the key over from a replaced entry. That entry is dropped later in the batch, and
    // dropEntry() leaves a key alone that it no longer owns.
    m_byPath.insert(newPath, id);
}

// Works out what the events alone do not say: growth, link count and, after an overflow, whether
// anything changed at all. If size 100 became 140 with a new mtime, a recheck gives extend and
// write, but not attrib.
void FileWatcher::compareStat(Entry& entry, Pending& p) {
    struct stat st;
    if (!statPath(entry.realPath, st) || quint64(st.st_ino) != entry.ino ||
        quint64(st.st_dev) != entry.dev) {
        // The file left its path without a move or delete that we saw (the folder is not
        // watched, or the events were lost): for the caller it is gone.
        p.events |= FileEventDelete;
        p.ended = true;
        return;
    }
    // Only growth counts; a file that was cut short is reported as written but not as extended.
    if (st.st_size > entry.size) p.events |= FileEventExtend;
    if (p.recheck && (st.st_size != entry.size || ns(st.st_mtim) != entry.mtimeNs))
        p.events |= FileEventWrite;
    // A new link count is reported in place of an attribute change. On a recheck a changed ctime
    // counts only without a write, because writing changes it too.
    if (quint64(st.st_nlink) != entry.nlink)
        p.events |= FileEventLink;
    else if (p.attribSeen ||
             (p.recheck && ns(st.st_ctim) != entry.ctimeNs && !(p.events & FileEventWrite)))
        p.events |= FileEventAttrib;
    // The new values become the baseline, so the next comparison reports only what changes after
    // this one.
    entry.size = st.st_size;
    entry.mtimeNs = ns(st.st_mtim);
    entry.ctimeNs = ns(st.st_ctim);
    entry.nlink = st.st_nlink;
}

}  // namespace platform
