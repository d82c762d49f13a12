#pragma once
// One inotify instance shared by every FileWatcher and FolderEventStream of the process.
// The kernel allows each user only a few inotify instances (often 128 across all programs),
// so a window per document must not cost one each. Internal to the platform layer.
//
// Every watch uses the same event mask, so an inode watched by several clients (or as a
// file by one and as a parent folder by another) shares one watch descriptor; the hub
// counts references per client and removes the kernel watch when the last one goes.
// Events arrive on the thread that first used the hub (the main thread).
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <cstdint>
#include <vector>

class QSocketNotifier;

namespace platform::detail {

struct InotifyEvent {
    int wd = -1;  // -1 for a queue overflow, which concerns every client
    uint32_t mask = 0;
    uint32_t cookie = 0;
    QByteArray name;  // entry name for events on a folder's entries, else empty
};

class InotifyClient {
  public:
    virtual ~InotifyClient() = default;
    // The events of one read, in kernel order, restricted to this client's watches.
    virtual void inotifyEvents(const std::vector<InotifyEvent>& events) = 0;
};

class InotifyHub : public QObject {
    Q_OBJECT
  public:
    // The shared hub, or nullptr with *error set when inotify cannot be used.
    static InotifyHub* instance(QString* error = nullptr);
    // The hub when it exists, without creating it (for clients going away).
    static InotifyHub* existing();

    // Adds (or shares) a watch on the path, following a final symbolic link. Returns the
    // watch descriptor, or -1 with *error holding the reason (limit reached, missing...).
    int addWatch(const QString& path, InotifyClient* client, QString* error, bool onlyDir = false);
    // Drops one reference of the client on the descriptor. Unknown descriptors are ignored
    // (the kernel may already have removed the watch).
    void removeWatch(int wd, InotifyClient* client);
    // Drops every reference of the client; called from client destructors.
    void removeClient(InotifyClient* client);

  private:
    explicit InotifyHub(int fd, QObject* parent);
    ~InotifyHub() override;
    void readEvents();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QHash<InotifyClient*, int>> m_refs;  // wd -> client -> reference count
    QSet<InotifyClient*> m_clients;
};

}  // namespace platform::detail
