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

#include "platform/core/Log.h"

namespace platform {

SessionBusCommandsAdaptor::SessionBusCommandsAdaptor(SessionBusCommands* owner)
    : QObject(owner), m_owner(owner) {}

void SessionBusCommandsAdaptor::Post(const QString& name) {
    if (name.size() > SessionBusCommands::kMaxNameBytes ||
        name.toUtf8().size() > SessionBusCommands::kMaxNameBytes) {
        DDLogWarn(QStringLiteral("[SessionBus] ignored a posted name of %1 characters").arg(name.size()));
        return;
    }
    // The call only hands the name on; the work happens on a later turn of the main loop.
    QPointer<SessionBusCommands> owner(m_owner);
    QMetaObject::invokeMethod(
        m_owner, [owner, name] { if (owner) owner->receive(name); }, Qt::QueuedConnection);
}

namespace {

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

bool SessionBusCommands::start(const QString& address) {
    if (m_running) return true;
    m_connectionName = nextConnectionName();
    QDBusConnection bus = connectBus(address, m_connectionName);
    auto fail = [&](const QString& why) {
        m_error = why;
        DDLogWarn(QStringLiteral("[SessionBus] system-wide commands are off: %1").arg(why));
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
        return false;
    };
    if (!bus.isConnected()) {
        const QString why = bus.lastError().message();
        return fail(why.isEmpty() ? QStringLiteral("no session bus") : why);
    }
    if (!m_adaptor) m_adaptor = new SessionBusCommandsAdaptor(this);
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), m_adaptor,
                            QDBusConnection::ExportScriptableSlots))
        return fail(QStringLiteral("the object %1 could not be exported").arg(QLatin1String(kObjectPath)));
    // Another process holding the name keeps it: we do not queue behind it or take it over.
    QDBusConnectionInterface* iface = bus.interface();
    if (!iface) return fail(QStringLiteral("the bus has no name service"));
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = iface->registerService(
        QString::fromLatin1(kServiceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return fail(reply.isValid() ? QStringLiteral("the name %1 is taken").arg(QLatin1String(kServiceName))
                                    : reply.error().message());
    }
    m_running = true;
    m_error.clear();
    return true;
}

void SessionBusCommands::stop() {
    if (m_connectionName.isEmpty()) return;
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
            if (!watcher.isFinished()) {
                QEventLoop loop;
                QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
                QTimer::singleShot(6000, &loop, &QEventLoop::quit);
                loop.exec();
            }
            ok = watcher.isFinished() && !watcher.isError();
            if (!ok && error)
                *error = watcher.isFinished() ? watcher.error().message() : QStringLiteral("no answer");
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    return ok;
}

}  // namespace platform

