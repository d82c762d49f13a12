/*
 * Drives one child process from construction to destruction. The constructor prepares the child's
 * folders and environment, starts it, opens a second connection to the same bus and polls the
 * application object's window list until it is long enough. Afterwards commands go through one
 * shared routine that sends "Run" and waits for the reply, while headings and windows are read
 * with blocking property calls. If the start fails before the connection exists, these calls give
 * empty results instead of touching a null pointer, so a test should check the started state
 * first.
 */
#pragma once
// Vantry as a script meets it: the real executable started on a private session bus with
// folders of its own, documents opened by its command line, and the bus's "Run" calls a script
// makes (export, quit).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include "platform/services/ScriptingBus.h"
#include "platform/services/tests/PrivateSessionBus.h"
#include "tests/support/TestSupport.h"

namespace exporttest {

// Both flags matter: answered stays false if there was no connection, while a call that timed out
// on the bus normally arrives as an error message, with answered and isError both true. Only
// answered without isError is a success.
struct RunReply {
    bool answered = false;
    bool isError = false;
    // After a successful reply this is just ": ", since name and message are both empty, so test
    // isError and not whether this is empty.
    QString error;  // name and message of an error reply
    // Stays an invalid QVariant when the reply is an error or carries no arguments.
    QVariant value;  // the answer's value, as the bus gives it back to a script
};

class RunningVantry {
  public:
    // Starts Vantry with the documents; `started()` tells whether it came up with a window for
    // each (within a bound generous enough for a loaded machine).
    explicit RunningVantry(const QStringList& documents)
        : m_root(testsupport::scratchDir(QStringLiteral("vantry-run"))),
          m_name(QStringLiteral("export-test-%1").arg(++counter())) {
        // Leaving here keeps m_started false and m_connection null, the state that the other
        // methods check for.
        if (!m_bus.isRunning()) return;
        // The folders must exist before the child starts. The runtime folder is narrowed to mode
        // 0700 because the XDG rules require it to be accessible to its owner alone.
        for (const char* sub : {"config", "data", "cache", "runtime"}) QDir().mkpath(m_root + "/" + sub);
        ::chmod(QFile::encodeName(m_root + "/runtime").constData(), 0700);
        // Starting from the caller's environment keeps such things as PATH and the display
        // settings; the inserts below then replace the inherited bus address and XDG folders, so
        // the child does not use the user's own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_bus.address());
        env.insert("XDG_CONFIG_HOME", m_root + "/config");
        env.insert("XDG_DATA_HOME", m_root + "/data");
        env.insert("XDG_CACHE_HOME", m_root + "/cache");
        env.insert("XDG_RUNTIME_DIR", m_root + "/runtime");
        m_process.setProcessEnvironment(env);
        // Merging the channels puts standard error into the same file as standard output, so log()
        // returns both.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_root + "/vantry.log");
        m_process.setProgram(QStringLiteral(VANTRY_EXECUTABLE));
        m_process.setArguments(documents);
        m_process.start();
        if (!m_process.waitForStarted(10000)) return;
        // Qt keeps connections by name, and connecting again under a name in use would return the
        // existing one, perhaps to another bus. The counter in m_name prevents that.
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_bus.address(), m_name));
        platform::registerScriptBusTypes();
        // The process must be running as well as showing enough windows. With an empty document
        // list the second condition is 0 >= 0, so a running process is enough.
        m_started = testsupport::waitUntil(
            [&] { return m_process.state() == QProcess::Running && windowCount() >= documents.size(); },
            std::chrono::seconds(120));
    }
    // The child gets 20 seconds to end by itself before it is killed. This happens in the
    // destructor's body, while the private bus, a member, is still there for it.
    ~RunningVantry() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(20000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        // The wrapper goes first because Qt closes a named connection only when no QDBusConnection
        // object refers to it any more.
        m_connection.reset();
        QDBusConnection::disconnectFromBus(m_name);
    }
    RunningVantry(const RunningVantry&) = delete;
    RunningVantry& operator=(const RunningVantry&) = delete;

    bool started() const { return m_started; }
    QString log() const { return QString::fromUtf8(testsupport::readFile(m_root + "/vantry.log")); }
    QProcess& process() { return m_process; }

    // "Run export" of the application object: the front document to `target` as `type`.
    RunReply exportTo(const QString& type, const QString& target, const QVariantMap& extra = {}) {
        QVariantMap arguments{{QStringLiteral("Type"), QVariant::fromValue(QDBusVariant(type))}};
        // Inserted after "Type", so an entry of that name in extra replaces the type argument.
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            arguments.insert(it.key(), QVariant::fromValue(QDBusVariant(it.value())));
        return run(QStringLiteral("export"), QVariant::fromValue(QDBusVariant(target)), arguments,
                   std::chrono::seconds(900));
    }
    // "Run <command>" of the application object with a direct parameter and named arguments.
    RunReply runApplication(const QString& command, const QVariant& direct, const QVariantMap& extra = {},
                            std::chrono::seconds wait = std::chrono::seconds(900)) {
        QVariantMap arguments;
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            arguments.insert(it.key(), QVariant::fromValue(QDBusVariant(it.value())));
        return run(command, QVariant::fromValue(QDBusVariant(direct)), arguments, wait);
    }
    // "Run quit": the answer, and whether the process then ended by itself with status 0.
    bool quitAndWaitForExit(RunReply* reply) {
        *reply = run(QStringLiteral("quit"), QVariant::fromValue(QDBusVariant(QVariant::fromValue(QStringList()))), {},
                     std::chrono::seconds(60));
        const bool ended = m_process.waitForFinished(60000);
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // The headings the front window's page reports, nested ones after their parent, as
    // "level:title" lines ("" while it has none or does not answer).
    QString frontWindowHeadings() {
        // Asked for anew on each call, because the front window can change between calls.
        const QString window = frontWindow();
        if (window.isEmpty()) return QString();
        QDBusMessage call = QDBusMessage::createMethodCall("com.quenfield.vantry", window,
                                                           "org.freedesktop.DBus.Properties", "Get");
        call << QStringLiteral("com.quenfield.vantry.Window") << QStringLiteral("appleScriptHeadings");
        const QDBusMessage answer = m_connection->call(call, QDBus::Block, 10000);
        // An error, a timeout and an empty reply all become an empty string, so a caller can
        // simply poll until the headings it wants appear.
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return QString();
        QVariant list;
        platform::scriptValueFromBus(answer.arguments().first(), &list, nullptr);
        QStringList lines;
        // A std::function because the lambda calls itself by name. Each heading is written before
        // its children: a level 1 "A" holding a level 2 "B" gives "1:A" and then "2:B".
        std::function<void(const QVariantList&)> walk = [&](const QVariantList& headings) {
            for (const QVariant& heading : headings) {
                const QVariantMap h = heading.toMap();
                lines << h.value("level").toString() + ":" + h.value("title").toString();
                walk(h.value("children").toList());
            }
        };
        walk(list.toList());
        return lines.join('\n');
    }

  private:
    QString frontWindow() {
        if (!m_connection || !m_connection->isConnected()) return QString();
        QDBusMessage call = QDBusMessage::createMethodCall("com.quenfield.vantry", "/com/quenfield/vantry",
                                                           "org.freedesktop.DBus.Properties", "Get");
        call << QStringLiteral("com.quenfield.vantry.Application") << QStringLiteral("windows");
        const QDBusMessage answer = m_connection->call(call, QDBus::Block, 5000);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return QString();
        QVariant list;
        platform::scriptValueFromBus(answer.arguments().first(), &list, nullptr);
        // The first entry of the list is taken as the front window; an empty list gives an empty
        // string.
        return list.toList().value(0).toString();
    }
    // One counter for the whole test process, so successive instances get the names export-test-1,
    // export-test-2 and so on.
    static std::atomic<int>& counter() {
        static std::atomic<int> c{0};
        return c;
    }
    // Failure to answer counts as zero windows, which lets the constructor poll before the
    // application has appeared on the bus.
    int windowCount() {
        if (!m_connection || !m_connection->isConnected()) return 0;
        QDBusMessage call = QDBusMessage::createMethodCall("com.quenfield.vantry", "/com/quenfield/vantry",
                                                           "org.freedesktop.DBus.Properties", "Get");
        call << QStringLiteral("com.quenfield.vantry.Application") << QStringLiteral("windows");
        const QDBusMessage answer = m_connection->call(call, QDBus::Block, 5000);
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) return 0;
        QVariant list;
        platform::scriptValueFromBus(answer.arguments().first(), &list, nullptr);
        return int(list.toList().size());
    }
    RunReply run(const QString& command, const QVariant& direct, const QVariantMap& arguments,
                 std::chrono::seconds wait) {
        RunReply reply;
        if (!m_connection) return reply;
        QDBusMessage call = QDBusMessage::createMethodCall("com.quenfield.vantry", "/com/quenfield/vantry",
                                                           "com.quenfield.vantry.Application", "Run");
        call << command << direct << QVariant::fromValue(arguments);
        // The D-Bus timeout is in milliseconds, so 900 seconds becomes 900000. The outer wait is 5
        // seconds longer, 905 in all, so that the bus's own timeout fires first and is reported as
        // an error reply.
        QDBusPendingCallWatcher watcher(m_connection->asyncCall(call, int(wait.count() * 1000)));
        reply.answered = testsupport::waitUntil([&] { return watcher.isFinished(); }, wait + std::chrono::seconds(5));
        if (!reply.answered) return reply;
        const QDBusMessage answer = watcher.reply();
        reply.isError = answer.type() == QDBusMessage::ErrorMessage;
        reply.error = answer.errorName() + QStringLiteral(": ") + answer.errorMessage();
        if (!reply.isError && !answer.arguments().isEmpty())
            platform::scriptValueFromBus(answer.arguments().first(), &reply.value, nullptr);
        return reply;
    }

    // Declared first and therefore destroyed last, so the bus outlives the process and the
    // connection that use it.
    testsupport::PrivateSessionBus m_bus;
    QString m_root;
    QString m_name;
    QProcess m_process;
    std::unique_ptr<QDBusConnection> m_connection;
    bool m_started = false;
};

}  // namespace exporttest
