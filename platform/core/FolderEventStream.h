#pragma once
// A recursive stream of file-system events over folders, in place of FSEvents. Create and use
// it on the main thread; eventsArrived is emitted there.
//
// Every folder below each root is watched (symbolic links are not followed), and folders
// that appear later are added as they are created or moved in. Changes are gathered for the
// latency window that the first change opens, then reported together as the changed paths
// (files and folders, each once, in the order first seen). A root may also be a single file:
// then only changes of that file are reported.
//
// Unlike FSEvents, inotify keeps no history and cannot tell this process's own writes from
// others': a stopped stream reports nothing that happened while it was stopped, and callers
// that must ignore their own writes have to recognise them themselves.
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

#include "platform/core/FileWatcherInotify.h"

namespace platform {

class FolderEventStream : public QObject, private detail::InotifyClient {
    Q_OBJECT
  public:
    // By default at most this many folders are watched per stream; beyond the limit (or the
    // kernel's) a warning is logged once and deeper changes are not seen.
    static constexpr int kDefaultFolderLimit = 8192;

    explicit FolderEventStream(QObject* parent = nullptr);
    ~FolderEventStream() override;

    // Starts watching (after stopping a running stream). False when none of the paths could
    // be watched; the reasons are logged.
    bool start(const QStringList& paths, double latencySeconds);
    // Stops watching; changes not yet reported are dropped.
    void stop();
    bool isRunning() const { return m_running; }
    QStringList paths() const { return m_roots; }
    void setFolderLimit(int limit) { m_folderLimit = limit; }
    // Number of folders currently watched (for diagnostics and tests).
    int watchedFolderCount() const { return int(m_dirs.size()); }

  Q_SIGNALS:
    void eventsArrived(const QStringList& changedPaths);

  private:
    void inotifyEvents(const std::vector<detail::InotifyEvent>& events) override;
    // Watches the folder and everything below it; new entries found are noted as changed
    // when `noteEntries` is set (they may have appeared before their folder was watched).
    void addTree(const QString& folder, bool noteEntries);
    bool addFolder(const QString& folder);
    void removeTree(const QString& folder);
    void note(const QString& path);
    void flush();

    QStringList m_roots;
    bool m_running = false;
    QHash<int, QString> m_dirs;            // watch descriptor -> folder path
    QHash<QString, int> m_wdByDir;         // folder path -> watch descriptor
    QHash<int, QSet<QString>> m_fileOnly;  // folder watched for some of its files only
    QStringList m_pending;
    QSet<QString> m_pendingSet;
    QTimer m_timer;
    bool m_limitWarned = false;
    int m_folderLimit = kDefaultFolderLimit;
};

}  // namespace platform
