// The program entry. A `vantry ARGS` first looks for a running Vantry of this user and hands
// its arguments over (before any application object or web engine exists, so that this is
// quick); only when there is none does it become the running instance itself.
#include <QApplication>
#include <QTimer>
#include <QDir>
#include <QLockFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "app/shell/AppController.h"
#include "app/shell/VTApplicationServices.h"
#include "app/shell/VTQuitSignals.h"
#include "platform/core/InstanceChannel.h"
#include "app/document/LiveDocuments.h"
#include "platform/core/Log.h"
#include "platform/core/RawNames.h"
#include "platform/core/StartupNotices.h"
#include "platform/core/Version.h"
#include "platform/ui/WebSchemes.h"

namespace {

namespace instance = platform::instance;

constexpr int kFirstLaunchWaitMs = 10000;

void printReason(const char* what, const QString& reason) {
    if (reason.isEmpty())
        std::fprintf(stderr, "vantry: %s\n", what);
    else
        std::fprintf(stderr, "vantry: %s\n", qPrintable(reason));
}

// The exit status of a forwarded request, or -1 when nobody listens.
int exitStatusOfForward(const instance::ForwardResult& result) {
    switch (result.status) {
    case instance::ForwardStatus::NoInstance:
        return -1;
    case instance::ForwardStatus::Replied:
        if (result.reply == instance::Reply::Success) return 0;
        printReason(result.reply == instance::Reply::Cancel ? "the running Vantry cancelled the request"
                                                            : "the running Vantry refused the request",
                    result.reason);
        return result.reply == instance::Reply::Cancel ? 1 : 2;
    case instance::ForwardStatus::NoReply:
        printReason("the running Vantry did not answer within 10 s", QString());
        return 2;
    case instance::ForwardStatus::Refused:
        printReason("the request could not be handed to the running Vantry", result.reason);
        return 2;
    }
    return 2;
}

// Sees the application's quit request before its windows are closed.
class QuitWatcher : public QObject {
  public:
    explicit QuitWatcher(AppController& controller) : m_controller(controller) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            m_controller.prepareForQuit();
        return false;
    }

  private:
    AppController& m_controller;
};

}  // namespace

int main(int argc, char** argv) {
    // Before any folder is looked up: with no usable HOME the files would go to "/".
    platform::ensureUsableHome();
    // The arguments as a running Vantry is sent them: paths absolute, URLs as they are.
    const QString cwd = QDir::currentPath();
    QStringList arguments;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        // Decided on the bytes: once in a QString a name that is not UTF-8 has become another.
        if (const QString unkept = platform::unkeptNameReason(QByteArray(argv[i])); !unkept.isEmpty()) {
            printReason("", unkept);
            return 2;
        }
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (!onlyFiles && argument == u"--") {
            onlyFiles = true;
            continue;
        }
        arguments << (onlyFiles && !argument.startsWith(u'/')
                          ? QDir::cleanPath(QDir(cwd).absoluteFilePath(argument))
                          : VTAbsoluteCommandLineArgument(argument, cwd));
    }

    const QString folder = instance::instanceFolder();
    const QString socket = folder.isEmpty() ? QString() : instance::socketPathIn(folder);
    std::unique_ptr<QLockFile> lock;
    if (!folder.isEmpty()) {
        const int forwarded = exitStatusOfForward(instance::forwardToRunningInstance(socket, arguments));
        if (forwarded >= 0) return forwarded;
        lock = std::make_unique<QLockFile>(instance::lockPathIn(folder));
        lock->setStaleLockTime(0);  // stale only when its process is gone
        if (!lock->tryLock(0)) {
            // Another first launch is on its way: hand over as soon as it listens.
            const auto end = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(kFirstLaunchWaitMs);
            bool first = false;
            while (std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                const int status =
                    exitStatusOfForward(instance::forwardToRunningInstance(socket, arguments));
                if (status >= 0) return status;
                if (lock->tryLock(0)) {
                    first = true;
                    break;
                }
            }
            if (!first) {
                printReason("another Vantry is starting but does not answer", QString());
                return 2;
            }
        }
    }

    // This process is the running instance: its own arguments take the same roads.
    QStringList paths;
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        const VTOpenArgument classified = VTClassifyOpenArgument(argument);
        if (classified.kind == VTOpenArgument::Kind::Refused) {
            printReason("", classified.reason);
            return 2;
        }
        if (classified.kind == VTOpenArgument::Kind::Path)
            paths << classified.path;
        else
            urls << classified.url;
    }

    // Chromium refuses to start its sandbox as root; without this the window stays empty.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    platform::registerWebSchemes();  // before the application object, as Qt WebEngine requires
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Our arguments are documents, never toolkit options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QCoreApplication::setApplicationName("Vantry");
    QCoreApplication::setApplicationVersion(platform::applicationVersion());
    AppServices services;
    VTInstallApplicationServices(services);

    instance::InstanceServer server;
    if (!socket.isEmpty()) {
        QString error;
        if (!server.listen(socket, &error))
            std::fprintf(stderr, "vantry: later starts cannot reach this one: %s\n", qPrintable(error));
    }
    AppController controller(nullptr, services);
    controller.setInstanceServer(&server);
    controller.setLaunchArguments(paths, urls);
    VTInstallQuitOnTerminationSignals();
    // The toolkit closes every window when it quits; the session is saved before that.
    QuitWatcher watcher(controller);
    app.installEventFilter(&watcher);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&controller, &server] {
        server.close();
        controller.terminate();
    });
    controller.launch();
    // A signal handled before the loop ran quits it as soon as it runs.
    if (VTQuitWasRequested()) QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int status = app.exec();
    // A closed document's render may still be finishing on its queue's thread.
    if (!vtdocument::waitForReleasedQueues(5000))
        DDLogWarn(QStringLiteral("A closed document's render was still running at exit"));
    return status;
}
