#pragma once
// Per-file change events on inotify, in place of a kernel-queue watcher. Create and use it
// on the main thread; fileChanged is emitted there.
//
// Each watched path follows the file (the inode) it named when it was added:
// - write, extend (the size grew), attribute change, link-count change (a hard link to the
//   file was added or removed) are reported under the path;
// - a move inside the folders of watched files (or the folders holding them) is followed:
//   FileEventRename arrives with the new path as `path` and the old one as `previousPath`,
//   and the file stays watched under the new path (the old path is no longer watched); so is
//   a move of the folder of watched files, each of them reported so under its new path;
// - a move to a folder that is not watched reports FileEventRename with the old path and an
//   empty previousPath, and the path is no longer watched;
// - deleting the file, or replacing it (an editor's atomic save writes a temporary file and
//   renames it over the original), reports FileEventDelete and the path is no longer
//   watched; the file system going away reports FileEventRevoke, likewise ending the watch.
// So after a delete, an untracked rename or a revoke, call watchPath() again once a file is
// back at the path (or let watchForReturn() wait for it); watchPath() of a path whose file was
// replaced also starts over.
// Events that come together (one read of the kernel queue) are merged into one signal per
// path. The event numbers are this class's own, not the kernel-queue flag values.
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "platform/core/FileWatcherInotify.h"

namespace platform {

enum FileEvent : uint32_t {
    FileEventWrite = 1,
    FileEventDelete = 2,
    FileEventRename = 4,
    FileEventAttrib = 8,
    FileEventExtend = 16,
    FileEventLink = 32,
    FileEventRevoke = 64,
    FileEventAll = 127
};

class FileWatcher : public QObject, private detail::InotifyClient {
    Q_OBJECT
  public:
    explicit FileWatcher(QObject* parent = nullptr);
    ~FileWatcher() override;

    // Starts watching the file or folder at path for the given events. Adding a path that is
    // already watched (same file) changes nothing and answers true. False, with the reason
    // logged, when the path is missing or cannot be watched.
    bool watchPath(const QString& path, uint32_t events = FileEventAll);
    // Waits for a file to come back at a path that names none now (its file was deleted or
    // renamed aside, as editors do before they write the new one), by watching its folder:
    // once an entry of that name is created or moved in, the path is watched again with the
    // given events and reported as FileEventWrite. A file already back is reported so on the
    // next turn of the event loop. A watched path has nothing to wait for (true). False, with
    // the reason logged, when the folder cannot be watched. unwatchPath() and unwatchAll() end
    // the wait.
    bool watchForReturn(const QString& path, uint32_t events = FileEventAll);
    void unwatchPath(const QString& path);
    void unwatchAll();
    // Paths in the order they were added (renamed paths keep their place); not the ones
    // waited for.
    QStringList watchedPaths() const;
    bool isWatching(const QString& path) const;
    QStringList pathsAwaitingReturn() const;
    bool isAwaitingReturn(const QString& path) const;

  Q_SIGNALS:
    void fileChanged(const QString& path, uint32_t events, const QString& previousPath);

  private:
    struct Entry {
        QString path;      // the caller's path string, made absolute
        QString realPath;  // symbolic links resolved; matched against folder events
        uint32_t mask = 0;
        int wd = -1;
        int dirWd = -1;
        quint64 dev = 0, ino = 0, nlink = 0;
        qint64 size = 0, mtimeNs = 0, ctimeNs = 0;
        bool isDir = false;
        bool keyIsLink = false;  // the path itself is a symbolic link to the file
    };
    struct Pending {
        uint32_t events = 0;
        bool ended = false;       // delete, revoke or untracked move: the watch is over
        bool statNeeded = false;  // modify or attribute events: compare a fresh stat
        bool attribSeen = false;
        bool recheck = false;  // queue overflow: anything may have happened
        QString previousPath;
    };
    struct Move {
        uint32_t cookie = 0;
        QString from, to;
    };
    struct Batch {
        QList<quint64> order;
        QHash<quint64, Pending> pending;
        QStringList returned;  // paths waited for whose name came back
        Pending& touch(quint64 id);
    };
    struct Awaited {
        QString path;      // the caller's path string, made absolute
        QString realPath;  // its folder's symbolic links resolved
        uint32_t mask = 0;
        int dirWd = -1;
    };

    void inotifyEvents(const std::vector<detail::InotifyEvent>& events) override;
    void folderEntryEvent(const detail::InotifyEvent& e, Batch& batch);
    void selfEvent(const detail::InotifyEvent& e, Batch& batch);
    void followMove(quint64 id, const QString& newRealPath, Batch& batch);
    void compareStat(Entry& entry, Pending& p);
    void dropEntry(quint64 id);
    void removeEntryWatches(const Entry& entry);
    // Watches the path again once its file is back; false while nothing is there.
    bool resumeAwaited(const QString& key);
    void dropAwaited(const QString& key);
    // Forgets the folder of a descriptor no entry and no wait uses any more.
    void forgetFolderIfUnused(int dirWd);
    void rememberFolder(int wd, const QString& dir);
    void forgetFolder(int wd);
    void watchOuterFolder(int wd, const QString& dir);
    void releaseOuterFolder(int wd);
    // The watched folder moved: its files are followed to its new path.
    void folderMoved(int wd, Batch& batch);
    QList<quint64> idsForWd(int wd) const;
    QList<quint64> idsForRealPath(const QString& realPath) const;

    QHash<quint64, Entry> m_entries;
    QHash<QString, quint64> m_byPath;
    QList<quint64> m_order;
    quint64 m_nextId = 1;
    QHash<int, QString> m_dirPaths;  // parent-folder watch descriptor -> its real path
    QList<Move> m_moves;             // recent moves, paired by cookie
    QHash<QString, Awaited> m_awaited;  // by path
    // Parent-folder watch descriptor -> that of the folder holding it, which shows its moves.
    QHash<int, int> m_outerWds;
    // Guards emission against changes made from inside a connected slot.
    quint64 m_generation = 0;
    int m_emitDepth = 0;
    QSet<QString> m_unwatchedDuringEmit;
};

}  // namespace platform
