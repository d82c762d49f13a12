/*
 * Turns inotify events on folder trees into batched lists of changed paths. start() walks the
 * roots and registers their folders in m_dirs and m_wdByDir, which map the same pairs in opposite
 * directions and must change together. inotifyEvents() rebuilds full paths from these tables, adds
 * or drops watches as folders come and go, and queues paths through note(). The single-shot timer
 * then has flush() emit them.
 */
#include "platform/core/FolderEventStream.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>
#include <sys/inotify.h>

#include "platform/core/Log.h"

namespace platform {
namespace {

QString joinPath(const QString& dir, const QString& name) {
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

// The added slash keeps siblings out: /a/b covers /a/b/c but not /a/bc.
bool isUnder(const QString& path, const QString& folder) {
    if (path == folder) return true;
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

}  // namespace

FolderEventStream::FolderEventStream(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &FolderEventStream::flush);
}

FolderEventStream::~FolderEventStream() {
    if (auto* hub = detail::InotifyHub::existing()) hub->removeClient(this);
}

bool FolderEventStream::start(const QStringList& paths, double latencySeconds) {
    stop();
    // NaN, infinite and negative values become 0, and the cap of 3600 seconds keeps the conversion
    // to int milliseconds in range; 0.5 gives 500.
    if (!std::isfinite(latencySeconds) || latencySeconds < 0) latencySeconds = 0;
    m_timer.setInterval(int(std::min(latencySeconds, 3600.0) * 1000));

    QString error;
    if (!detail::InotifyHub::instance(&error)) {
        DDLogError(QStringLiteral("FolderEventStream: %1").arg(error));
        return false;
    }
    m_running = true;
    m_limitWarned = false;
    for (const QString& given : paths) {
        if (given.isEmpty()) continue;
        QString root = QDir::cleanPath(
            QDir::isAbsolutePath(given) ? given : QDir::current().absoluteFilePath(given));
        QFileInfo info(root);
        if (info.isDir()) {
            int before = int(m_dirs.size());
            addTree(root, false);
            // A root whose descriptor is already held under another path gets no m_wdByDir entry,
            // so it counts only if the walk added some folder below it.
            if (m_wdByDir.contains(root) || int(m_dirs.size()) > before) m_roots.append(root);
        } else if (info.exists()) {
            // A single file is watched through its folder, filtered by name in m_fileOnly. A
            // folder already watched in full gets no filter, as that would hide its other entries:
            // with roots /a and then /a/x.txt, /a stays unfiltered. In the reverse order
            // addFolder() removes the filter.
            QString parent = info.absolutePath();
            bool known = m_wdByDir.contains(parent);
            int wd = m_wdByDir.value(parent, -1);
            if (!known && addFolder(parent)) {
                wd = m_wdByDir.value(parent, -1);
                if (wd >= 0) m_fileOnly[wd].insert(info.fileName());
            } else if (known && m_fileOnly.contains(wd)) {
                m_fileOnly[wd].insert(info.fileName());
            }
            if (wd >= 0) m_roots.append(root);
        } else {
            DDLogWarn(QStringLiteral("FolderEventStream: %1 does not exist").arg(root));
        }
    }
    if (m_roots.isEmpty()) {
        stop();
        return false;
    }
    return true;
}

void FolderEventStream::stop() {
    if (auto* hub = detail::InotifyHub::existing()) hub->removeClient(this);
    m_running = false;
    m_roots.clear();
    m_dirs.clear();
    m_wdByDir.clear();
    m_fileOnly.clear();
    m_pending.clear();
    m_pendingSet.clear();
    m_timer.stop();
}

bool FolderEventStream::addFolder(const QString& folder) {
    if (auto it = m_wdByDir.constFind(folder); it != m_wdByDir.constEnd()) {
        m_fileOnly.remove(*it);  // now watched for all its entries
        return true;
    }
    if (m_dirs.size() >= m_folderLimit) {
        if (!m_limitWarned)
            DDLogWarn(QStringLiteral("FolderEventStream: more than %1 folders below %2; changes "
                                     "in the others are not seen")
                          .arg(m_folderLimit)
                          .arg(m_roots.value(0, folder)));
        m_limitWarned = true;
        return false;
    }
    auto* hub = detail::InotifyHub::instance();
    if (!hub) return false;
    QString error;
    int wd = hub->addWatch(folder, this, &error, true);
    if (wd < 0) {
        // This relies on the hub's wording for ENOSPC containing "limit"; if that text changes,
        // m_limitWarned stays unset here and addTree() no longer stops early.
        if (error.contains(QLatin1String("limit"))) {
            if (!m_limitWarned)
                DDLogWarn(QStringLiteral("FolderEventStream: cannot watch %1: %2; changes in "
                                         "further folders are not seen")
                              .arg(folder, error));
            m_limitWarned = true;
        } else {
            DDLogDebug(QStringLiteral("FolderEventStream: cannot watch %1: %2").arg(folder, error));
        }
        return false;
    }
    // Hard links to folders do not exist, but a folder reached twice (a bind mount) shares
    // its descriptor: keep the first path.
    if (m_dirs.contains(wd)) {
        // The addWatch() above raised this client's count for wd to 2. One reference is given back
        // so that a single removeWatch() later releases it.
        hub->removeWatch(wd, this);
        return true;
    }
    m_dirs.insert(wd, folder);
    m_wdByDir.insert(folder, wd);
    return true;
}

void FolderEventStream::addTree(const QString& folder, bool noteEntries) {
    // The folder is watched before it is listed, so an entry created in between shows up as an
    // event even if the listing misses it.
    if (!addFolder(folder)) return;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString path = it.next();
        QFileInfo info = it.fileInfo();
        if (noteEntries) note(path);
        // Once a limit warning has been given, the first folder that cannot be added ends the
        // walk. Before that, a folder failing for another reason, such as missing permission, does
        // not stop the others from being added.
        if (info.isDir() && !info.isSymLink() && !addFolder(path) && m_limitWarned) break;
    }
}

// A kernel watch stays with the folder's inode after a move, so keeping it would report later
// changes under the old path.
void FolderEventStream::removeTree(const QString& folder) {
    auto* hub = detail::InotifyHub::existing();
    for (auto it = m_wdByDir.begin(); it != m_wdByDir.end();) {
        if (isUnder(it.key(), folder)) {
            if (hub) hub->removeWatch(*it, this);
            m_dirs.remove(*it);
            m_fileOnly.remove(*it);
            it = m_wdByDir.erase(it);
        } else {
            ++it;
        }
    }
}

void FolderEventStream::note(const QString& path) {
    if (m_pendingSet.contains(path)) return;
    m_pendingSet.insert(path);
    m_pending.append(path);
    // A running timer is not restarted, so steady changes cannot postpone the report: with a
    // latency of 2 seconds, changes at 0 and 1.5 seconds are both reported at about 2.
    if (!m_timer.isActive()) m_timer.start();
}

void FolderEventStream::inotifyEvents(const std::vector<detail::InotifyEvent>& events) {
    if (!m_running) return;
    for (const detail::InotifyEvent& e : events) {
        if (e.mask & IN_Q_OVERFLOW) {
            // Changes were lost: report the roots so the caller rescans, and pick up any
            // folders that appeared meanwhile.
            for (const QString& root : std::as_const(m_roots)) {
                note(root);
                // Folders already known return early from addFolder(), so only new ones get a
                // watch.
                if (QFileInfo(root).isDir()) addTree(root, false);
            }
            continue;
        }
        auto d = m_dirs.constFind(e.wd);
        if (d == m_dirs.constEnd()) continue;
        // A copy, not a reference: addTree() and removeTree() below change m_dirs, which could
        // leave a reference into it dangling.
        const QString dir = *d;
        if (!e.name.isEmpty()) {
            const QString name = QFile::decodeName(e.name);
            const QString child = joinPath(dir, name);
            if (auto f = m_fileOnly.constFind(e.wd); f != m_fileOnly.constEnd()) {
                if (f->contains(name)) note(child);
                continue;
            }
            note(child);
            // A rename inside the tree arrives as IN_MOVED_FROM and then IN_MOVED_TO. The old
            // watches must go first, or addFolder() would get the same descriptor back, find it in
            // m_dirs and keep the old path. Deleted folders need no branch here, as their own
            // IN_IGNORED clears them below.
            if (e.mask & IN_ISDIR) {
                if (e.mask & (IN_CREATE | IN_MOVED_TO))
                    addTree(child, true);
                else if (e.mask & IN_MOVED_FROM)
                    removeTree(child);
            }
            continue;
        }
        const bool fileOnly = m_fileOnly.contains(e.wd);
        if (!fileOnly && (e.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))) note(dir);
        if ((e.mask & IN_MOVE_SELF) && m_roots.contains(dir)) removeTree(dir);  // paths stale
        // The kernel has already ended this watch and the hub has dropped its references, so only
        // the local tables are cleared.
        if (e.mask & IN_IGNORED) {
            m_dirs.remove(e.wd);
            m_wdByDir.remove(dir);
            m_fileOnly.remove(e.wd);
        }
    }
}

void FolderEventStream::flush() {
    if (m_pending.isEmpty()) return;
    // The queue is emptied before the signal, so a connected slot may call start() or stop()
    // without disturbing the list being delivered.
    QStringList changed = m_pending;
    m_pending.clear();
    m_pendingSet.clear();
    Q_EMIT eventsArrived(changed);
}

}  // namespace platform
