#pragma once
// System-wide commands over the D-Bus session bus, in place of the bare notifications other
// processes post on macOS. The running instance owns a well-known name and answers one method,
// Post(s name), on one object; every name that arrives is handed to the main thread as it
// came, bounded in length. What a name means is the application's business.
//
//   busctl --user call com.quenfield.vantry /com/quenfield/vantry
//       com.quenfield.vantry.Notifications Post s com.quenfield.vantry.refresh
// (one command line)
//
// Without a session bus (or when the name is taken) `start` logs one line and returns false;
// the application runs on without the commands.
//
// The same root path (and every path below it) carries the scripting objects the application
// installs (ScriptingBus.h); calls to them are handed over on the main thread.
#include <QObject>
#include <QString>

class QDBusConnection;

namespace platform {

class SessionBusCommands;
class ScriptingObjects;

// The exported object: its one scriptable slot is the method Post.
class SessionBusCommandsAdaptor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quenfield.vantry.Notifications")
  public:
    explicit SessionBusCommandsAdaptor(SessionBusCommands* owner);
  public Q_SLOTS:
    Q_SCRIPTABLE void Post(const QString& name);

  private:
    SessionBusCommands* m_owner;
};

class SessionBusCommands : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kServiceName = "com.quenfield.vantry";
    static constexpr const char* kObjectPath = "/com/quenfield/vantry";
    static constexpr const char* kInterfaceName = "com.quenfield.vantry.Notifications";
    // Longer names (in UTF-8 bytes) are dropped unread.
    static constexpr int kMaxNameBytes = 255;

    explicit SessionBusCommands(QObject* parent = nullptr);
    ~SessionBusCommands() override;

    // Owns the name and exports the object on the session bus (the DBUS_SESSION_BUS_ADDRESS
    // of the process), or on the bus at `address` when one is given.
    bool start(const QString& address = QString());
    void stop();
    bool isRunning() const { return m_running; }
    QString lastError() const { return m_error; }
    // Not owned; must outlive the bus's run (or be reset to null first).
    void setScriptingObjects(ScriptingObjects* objects) { m_objects = objects; }
    ScriptingObjects* scriptingObjects() const { return m_objects; }

    // A client's call: posts the name to whoever owns the service on that bus. False when
    // the call could not be delivered.
    static bool post(const QString& name, const QString& address = QString(),
                     QString* error = nullptr);

  Q_SIGNALS:
    // On the main thread, once per accepted call.
    void posted(const QString& name);

  private:
    friend class SessionBusCommandsAdaptor;
    friend class SessionBusRootObject;
    void receive(const QString& name);

    bool m_running = false;
    QString m_error;
    QString m_connectionName;
    SessionBusCommandsAdaptor* m_adaptor = nullptr;
    QObject* m_root = nullptr;
    ScriptingObjects* m_objects = nullptr;
};

}  // namespace platform
