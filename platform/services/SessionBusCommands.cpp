/*
 * Serves a root object on the session bus and also holds the client side that posts a name to it.
 * start connects, exports the object and then claims the service name; stop gives all of that up
 * again. Incoming calls reach handleMessage, which answers Introspect and the root's Post itself
 * and passes the rest on as a ScriptCall to the installed scripting objects. Since the bus may
 * deliver on another thread, posted names and scripting calls are carried to the owner's thread
 * behind guarded pointers.
 */
#include "platform/services/SessionBusCommands.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>
#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include <QDBusVirtualObject>
#include <QThread>

#include "platform/core/Log.h"
#include "platform/services/ScriptingBus.h"

namespace platform {

SessionBusCommandsAdaptor::SessionBusCommandsAdaptor(SessionBusCommands* owner)
    : QObject(owner), m_owner(owner) {}

void SessionBusCommandsAdaptor::Post(const QString& name) {
    // UTF-8 never has fewer bytes than the string has UTF-16 units, so the cheap count rejects
    // long names without converting them. The second test catches shorter names with multi-byte
    // characters, such as "é", which is one unit but two bytes.
    if (name.size() > SessionBusCommands::kMaxNameBytes ||
        name.toUtf8().size() > SessionBusCommands::kMaxNameBytes) {
        DDLogWarn(QStringLiteral("[SessionBus] ignored a posted name of %1 characters").arg(name.size()));
        return;
    }
    // The call only hands the name on; the work happens on a later turn of the main loop.
    QPointer<SessionBusCommands> owner(m_owner);
    // The queued call also switches to the owner's thread, and the guarded pointer is tested only
    // when it runs there.
    QMetaObject::invokeMethod(
        m_owner, [owner, name] { if (owner) owner->receive(name); }, Qt::QueuedConnection);
}

// The root path and everything below it: the Notifications method of the bus layer, the
// introspection of every path, and the scripting objects' calls.
class SessionBusRootObject : public QDBusVirtualObject {
  public:
    explicit SessionBusRootObject(SessionBusCommands* owner) : QDBusVirtualObject(owner), m_owner(owner) {}

    // Gives only the interface elements; introspectionDocument puts the node element and the
    // children around them.
    QString introspect(const QString& path) const override { return interfacesOf(path); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        const QString path = message.path();
        const QString interface = message.interface();
        const QString member = message.member();
        // A bus call may leave out its interface, so an empty one matches by member name alone.
        // This test comes before the scripting objects are consulted, so introspection works with
        // none installed.
        if (member == QLatin1String("Introspect") &&
            (interface.isEmpty() || interface == QLatin1String("org.freedesktop.DBus.Introspectable"))) {
            connection.send(message.createReply(introspectionDocument(path)));
            return true;
        }
        // Only the root has the bus layer's Post; the same member on a path below goes on to the
        // scripting objects.
        const bool root = path == QLatin1String(SessionBusCommands::kObjectPath);
        if (root && member == QLatin1String("Post") &&
            (interface.isEmpty() || interface == QLatin1String(SessionBusCommands::kInterfaceName))) {
            // Checked before the arguments are read, so the first one is known to exist and to be
            // a string.
            if (message.signature() != QLatin1String("s")) {
                connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                    QStringLiteral("Post takes one string")));
                return true;
            }
            m_owner->m_adaptor->Post(message.arguments().value(0).toString());
            // The reply confirms that the call arrived; it does not wait for the posted signal.
            connection.send(message.createReply());
            return true;
        }
        // From here on the answer goes through this object, so a path that gives none still ends
        // in a failure when the last reference goes.
        auto call = std::make_shared<ScriptCall>(message, connection);
        ScriptingObjects* objects = m_owner->m_objects;
        if (!objects) {
            call->failWithName(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                               QStringLiteral("No object at %1").arg(path));
            return true;
        }
        const QList<QVariant> arguments = message.arguments();
        // The objects live on the main thread; the bus may deliver elsewhere.
        QPointer<SessionBusCommands> owner(m_owner);
        // The lambda holds the call by shared pointer, which keeps it pending while queued. The
        // objects are looked up when it runs, since they may have been removed or replaced in
        // between.
        auto deliver = [owner, path, interface, member, arguments, call] {
            if (!owner || !owner->m_objects) return;  // the call answers "No answer" as it goes
            owner->m_objects->handleCall(path, interface, member, arguments, call);
        };
        // On the owner's thread the handler runs directly, inside handleMessage; a queued call
        // would only delay it.
        if (QThread::currentThread() == m_owner->thread())
            deliver();
        else
            QMetaObject::invokeMethod(m_owner, deliver, Qt::QueuedConnection);
        return true;
    }

  private:
    QString interfacesOf(const QString& path) const {
        QString xml;
        if (path == QLatin1String(SessionBusCommands::kObjectPath))
            xml += QStringLiteral(
                "  <interface name=\"%1\">\n"
                "    <method name=\"Post\"><arg name=\"name\" type=\"s\" direction=\"in\"/></method>\n"
                "  </interface>\n").arg(QLatin1String(SessionBusCommands::kInterfaceName));
        if (m_owner->m_objects) xml += m_owner->m_objects->introspectInterfaces(path);
        return xml;
    }
    QString introspectionDocument(const QString& path) const {
        QString xml = QStringLiteral(
            "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n");
        const QString own = interfacesOf(path);
        // A path without interfaces gets no Introspectable entry either, but its children are
        // still listed, so a browsing tool can descend through it.
        if (!own.isEmpty()) {
            xml += own;
            xml += QStringLiteral(
                "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
                "    <method name=\"Introspect\"><arg name=\"xml_data\" type=\"s\" direction=\"out\"/></method>\n"
                "  </interface>\n");
        }
        if (m_owner->m_objects)
            for (const QString& child : m_owner->m_objects->childNodes(path))
                xml += QStringLiteral("  <node name=\"%1\"/>\n").arg(child);
        xml += QStringLiteral("</node>\n");
        return xml;
    }

    SessionBusCommands* m_owner;
};

namespace {

// A distinct name gives each start and each post a connection of its own, so closing one leaves
// the others open. The atomic counter keeps the names distinct across threads.
QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("vantry-session-commands-%1").arg(++counter);
}

QDBusConnection connectBus(const QString& address, const QString& name) {
    if (address.isEmpty()) return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    return QDBusConnection::connectToBus(address, name);
}

}  // namespace

SessionBusCommands::SessionBusCommands(QObject* parent) : QObject(parent) {}

SessionBusCommands::~SessionBusCommands() { stop(); }

// Returns true at once while running, and then ignores the address. A failure closes the
// connection and leaves the reason in m_error, after which start may be called again.
bool SessionBusCommands::start(const QString& address) {
    if (m_running) return true;
    m_connectionName = nextConnectionName();
    QDBusConnection bus = connectBus(address, m_connectionName);
    auto fail = [&](const QString& why) {
        m_error = why;
        DDLogWarn(QStringLiteral("[SessionBus] system-wide commands are off: %1").arg(why));
        QDBusConnection::disconnectFromBus(m_connectionName);
        // With the name cleared, a later stop finds nothing to undo.
        m_connectionName.clear();
        return false;
    };
    if (!bus.isConnected()) {
        const QString why = bus.lastError().message();
        return fail(why.isEmpty() ? QStringLiteral("no session bus") : why);
    }
    // Both helpers are children of this object and survive stop and failed starts, so a restart
    // reuses them.
    if (!m_adaptor) m_adaptor = new SessionBusCommandsAdaptor(this);
    if (!m_root) m_root = new SessionBusRootObject(this);
    // Exported before the name is claimed, so a client that sees the name finds the object in
    // place. SubPath routes the whole tree below the root to the same handler.
    if (!bus.registerVirtualObject(QString::fromLatin1(kObjectPath),
                                   static_cast<SessionBusRootObject*>(m_root),
                                   QDBusConnection::SubPath))
        return fail(QStringLiteral("the object %1 could not be exported").arg(QLatin1String(kObjectPath)));
    // Another process holding the name keeps it: we do not queue behind it or take it over.
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface) return fail(QStringLiteral("the bus has no name service"));
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = iface->registerService(
        QString::fromLatin1(kServiceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    // A taken name comes back as a valid reply with another value, while a bus error makes the
    // reply invalid; hence the two different reasons below.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return fail(reply.isValid() ? QStringLiteral("the name %1 is taken").arg(QLatin1String(kServiceName))
                                    : reply.error().message());
    }
    m_running = true;
    m_error.clear();
    return true;
}

// An empty connection name means not started or already stopped, so a repeated call, such as the
// destructor's after an explicit stop, does nothing.
void SessionBusCommands::stop() {
    if (m_connectionName.isEmpty()) return;
    // Looks up the open connection by its name; no new one is made.
    QDBusConnection bus(m_connectionName);
    if (m_running) {
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        if (QDBusConnectionInterface* iface = bus.interface())
            iface->unregisterService(QString::fromLatin1(kServiceName));
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_connectionName.clear();
    m_running = false;
}

void SessionBusCommands::receive(const QString& name) { Q_EMIT posted(name); }

// Waits for the answer in a nested event loop, so other events, including this process's own bus
// calls, may run before it returns. The error pointer may be null and is written only on failure.
bool SessionBusCommands::post(const QString& name, const QString& address, QString* error) {
    const QString connection = nextConnectionName();
    bool ok = false;
    {
        QDBusConnection bus = connectBus(address, connection);
        if (!bus.isConnected()) {
            if (error) *error = bus.lastError().message();
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
                QString::fromLatin1(kInterfaceName), QStringLiteral("Post"));
            call << name;
            // The owner may be this very process: wait with the main loop running.
            QDBusPendingCallWatcher watcher(bus.asyncCall(call, 5000));
            // A call that has already ended, for instance because sending failed, will not signal
            // again, so the loop must not be entered for it.
            if (!watcher.isFinished()) {
                QEventLoop loop;
                QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
                // A backstop one second beyond the call's own 5000 ms timeout, which normally ends
                // the wait first. If this timer does fire, the watcher is unfinished and the
                // reason is "no answer".
                QTimer::singleShot(6000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            ok = watcher.isFinished() && !watcher.isError();
            if (!ok && error)
                *error = watcher.isFinished() ? watcher.error().message() : QStringLiteral("no answer");
        }
    }
    // The inner block has released the connection handle and the watcher by now, so nothing here
    // still uses the connection when it is closed.
    QDBusConnection::disconnectFromBus(connection);
    return ok;
}

}  // namespace platform

