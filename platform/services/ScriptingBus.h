#pragma once
// Scripting over the session bus: the objects below the service's root path (the application
// object at the root, one object per preview window below it) answer method calls whose replies
// may come later, and values cross the bus as plain script values.
//
// The bus layer (SessionBusCommands) owns the name and the root path; it hands every call that
// is not its own to the installed ScriptingObjects on the main thread, with a ScriptCall that
// answers the caller exactly once, now or from a later completion. Nothing waits: a reply that
// comes later is a delayed reply of the call's message.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

namespace platform {

// Error names by scripting error number: "com.quenfield.vantry.Error." followed by
// MissingParameter (-1715), NotFound (-1717), Failed (-10000 and any other number),
// BadParameter (-50) or CommandFailed (1).
QString scriptErrorName(int number);

// Values from the bus: records may nest this deep, strings may be this long (UTF-8 bytes).
inline constexpr int kMaxScriptValueDepth = 32;
inline constexpr qsizetype kMaxScriptStringBytes = 16 * 1024 * 1024;

// One argument of a call (as QDBusMessage::arguments() holds it: a basic value, a
// QDBusVariant or a QDBusArgument) as a script value: strings, object paths and signatures
// give text; booleans booleans; doubles doubles; 32- and 16-bit integers 32-bit integers; byte
// arrays their UTF-8 text; arrays lists (items that give nothing are left out); dictionaries
// with text keys records (entries that give nothing are left out; other keys are read as
// text); variants their content; every other number its decimal text; structures and file
// descriptors nothing (an invalid QVariant). False with a reason when the value nests deeper
// than kMaxScriptValueDepth or holds a longer string than kMaxScriptStringBytes.
bool scriptValueFromBus(const QVariant& argument, QVariant* value, QString* error);

// A script value in a form the bus can carry: records become a{sv}, lists av (a list of
// records only: aa{sv}), string lists as, texts s, booleans b, doubles d, 32-bit integers i,
// 64-bit integers x; anything else its text. Invalid values give an empty text.
QVariant busValueFromScript(const QVariant& value);

// Registers the bus types of the values above (once per process).
void registerScriptBusTypes();

// The pending answer to one call. The first reply or failure is sent; later ones are dropped.
// A call whose caller has gone meanwhile is answered into the void. A call dropped unanswered
// answers Failed "No answer" so that the caller never waits for nothing.
class ScriptCall {
  public:
    ScriptCall(const QDBusMessage& message, const QDBusConnection& connection);
    ~ScriptCall();
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;

    const QDBusMessage& message() const { return m_message; }
    QString sender() const { return m_message.service(); }
    // A reply with one variant holding the value; an invalid value gives a reply with no
    // arguments (the command returns nothing).
    void reply(const QVariant& value);
    // A reply whose arguments are the values as they are (already in bus form).
    void replyWithArguments(const QList<QVariant>& arguments);
    void fail(int number, const QString& text);
    void failWithName(const QString& name, const QString& text);
    bool answered() const { return m_answered; }

  private:
    void send(const QDBusMessage& reply);
    QDBusMessage m_message;
    QDBusConnection m_connection;
    bool m_answered = false;
};
using ScriptCallPtr = std::shared_ptr<ScriptCall>;

// What the application answers below the root path.
class ScriptingObjects {
  public:
    virtual ~ScriptingObjects() = default;
    // A method call on `path` (the root path or below), other than the bus layer's own
    // Notifications and Introspectable calls. Properties calls arrive here too (interface
    // "org.freedesktop.DBus.Properties"). Runs on the main thread; answers through `call`.
    virtual void handleCall(const QString& path, const QString& interface, const QString& member,
                            const QList<QVariant>& arguments, const ScriptCallPtr& call) = 0;
    // The <interface> elements of the path (empty: no object there), and the names of the
    // nodes directly below it.
    virtual QString introspectInterfaces(const QString& path) const = 0;
    virtual QStringList childNodes(const QString& path) const = 0;
};

}  // namespace platform
