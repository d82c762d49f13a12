/*
 * Opens one inotify descriptor on first use and shares it among the clients. A socket notifier
 * calls readEvents() when data is waiting; that drains the queue, sorts the events by the clients
 * holding references on each watch descriptor, and calls those clients in turn. addWatch() and
 * removeWatch() keep m_refs in step with the kernel's watches, because, queue overflow apart, an
 * event whose descriptor is missing from that table reaches nobody.
 */
#include "platform/core/FileWatcherInotify.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

#include "platform/core/Log.h"

namespace platform::detail {
namespace {

// Everything any client needs; one mask for all so that shared descriptors never lose bits.
constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// The application object owns the hub, so this pointer turns null by itself when the hub is
// deleted with it, and existing() then answers null.
QPointer<InotifyHub> g_hub;
// Not cleared once set: after a failed inotify_init1() later calls answer null with the saved
// message, without another attempt or log line.
bool g_hubFailed = false;
QString g_hubError;

}  // namespace

InotifyHub* InotifyHub::instance(QString* error) {
    if (g_hub) {
        if (QThread::currentThread() != g_hub->thread())
            DDLogWarn(
                QStringLiteral("File watching used off its thread; events arrive on the "
                               "main thread only"));
        return g_hub;
    }
    if (!g_hubFailed) {
        // readEvents() reads until nothing is left, so without IN_NONBLOCK its last read() would
        // block the event loop.
        int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0) {
            g_hubFailed = true;
            g_hubError = errno == EMFILE ? QStringLiteral(
                                               "too many inotify instances (fs.inotify.max_user_"
                                               "instances)")
                                         : QString::fromLocal8Bit(std::strerror(errno));
            DDLogError(QStringLiteral("File watching unavailable: %1").arg(g_hubError));
        } else {
            g_hub = new InotifyHub(fd, QCoreApplication::instance());
            return g_hub;
        }
    }
    if (error) *error = QStringLiteral("file watching unavailable: ") + g_hubError;
    return nullptr;
}

InotifyHub* InotifyHub::existing() {
    return g_hub;
}

InotifyHub::InotifyHub(int fd, QObject* parent) : QObject(parent), m_fd(fd) {
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

InotifyHub::~InotifyHub() {
    delete m_notifier;
    if (m_fd >= 0) ::close(m_fd);
}

int InotifyHub::addWatch(const QString& path, InotifyClient* client, QString* error, bool onlyDir) {
    QByteArray native = QFile::encodeName(path);
    int wd = inotify_add_watch(m_fd, native.constData(), kWatchMask | (onlyDir ? IN_ONLYDIR : 0));
    if (wd < 0) {
        // errno is saved first, since the string work below may change it.
        int e = errno;
        if (error) {
            if (e == ENOSPC)
                *error = QStringLiteral(
                    "the inotify watch limit is reached "
                    "(fs.inotify.max_user_watches)");
            else
                *error = QString::fromLocal8Bit(std::strerror(e));
        }
        return -1;
    }
    // A missing count starts at zero. A client that adds the same inode twice holds a count of 2
    // and has to call removeWatch() twice.
    m_refs[wd][client] += 1;
    m_clients.insert(client);
    return wd;
}

void InotifyHub::removeWatch(int wd, InotifyClient* client) {
    auto it = m_refs.find(wd);
    if (it == m_refs.end()) return;
    auto c = it->find(client);
    if (c == it->end()) return;
    if (--c.value() > 0) return;
    it->erase(c);
    if (it->isEmpty()) {
        m_refs.erase(it);
        inotify_rm_watch(m_fd, wd);  // its IN_IGNORED is dropped: wd is no longer known
    }
}

void InotifyHub::removeClient(InotifyClient* client) {
    m_clients.remove(client);
    for (auto it = m_refs.begin(); it != m_refs.end();) {
        it->remove(client);
        if (it->isEmpty()) {
            inotify_rm_watch(m_fd, it.key());
            it = m_refs.erase(it);
        } else {
            ++it;
        }
    }
}

void InotifyHub::readEvents() {
    std::vector<InotifyEvent> events;
    // The buffer is read in place as inotify_event records, so it needs their alignment.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (char* p = buffer; p < buffer + n;) {
            auto* ev = reinterpret_cast<inotify_event*>(p);
            InotifyEvent e;
            e.wd = ev->wd;
            e.mask = ev->mask;
            e.cookie = ev->cookie;
            if (ev->len > 0) e.name = QByteArray(ev->name);  // NUL-padded
            events.push_back(std::move(e));
            // Records vary in length: len counts the name with its padding, so a 16-byte header
            // with len 16 moves p on by 32.
            p += sizeof(inotify_event) + ev->len;
        }
    }
    if (events.empty()) return;

    bool overflow = false;
    QList<InotifyClient*> targets;
    QSet<InotifyClient*> seen;
    for (const InotifyEvent& e : events) {
        if (e.mask & IN_Q_OVERFLOW) overflow = true;
        auto it = m_refs.constFind(e.wd);
        // Events still queued for a watch removed meanwhile end here, as does the overflow event
        // with its wd of -1.
        if (it == m_refs.constEnd()) continue;
        for (auto c = it->constBegin(); c != it->constEnd(); ++c)
            if (!seen.contains(c.key())) {
                seen.insert(c.key());
                targets.append(c.key());
            }
    }
    if (overflow) {
        DDLogWarn(QStringLiteral("inotify event queue overflowed; watched files are rechecked"));
        for (InotifyClient* c : std::as_const(m_clients))
            if (!seen.contains(c)) {
                seen.insert(c);
                targets.append(c);
            }
    }

    // Each client sees only its own descriptors, filtered against the references it holds at
    // the time of the read. Clients may add or remove watches, or go away, while handling.
    QHash<InotifyClient*, std::vector<InotifyEvent>> perClient;
    for (const InotifyEvent& e : events) {
        if (e.mask & IN_Q_OVERFLOW) {
            for (InotifyClient* c : std::as_const(targets)) perClient[c].push_back(e);
            continue;
        }
        // This runs before the IN_IGNORED entries are erased below, so a client still receives
        // that event and can clear its own tables.
        auto it = m_refs.constFind(e.wd);
        if (it == m_refs.constEnd()) continue;
        for (auto c = it->constBegin(); c != it->constEnd(); ++c) perClient[c.key()].push_back(e);
    }
    // Descriptors the kernel dropped (file gone, file system unmounted) are forgotten.
    for (const InotifyEvent& e : events)
        if (e.mask & IN_IGNORED) m_refs.remove(e.wd);

    // A handler may destroy the hub, other clients or itself. So the hub is checked before its
    // members are touched, and m_clients before c is called, because a client that has called
    // removeClient() may already be deleted.
    QPointer<InotifyHub> self(this);
    for (InotifyClient* c : std::as_const(targets)) {
        if (!self) return;
        if (!m_clients.contains(c)) continue;
        auto list = perClient.value(c);
        if (!list.empty()) c->inotifyEvents(list);
    }
}

}  // namespace platform::detail
