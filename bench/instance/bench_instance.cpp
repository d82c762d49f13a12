// The running instance: a second `vantry FILE` from start to exit against a bare
// QCoreApplication start, a handed-over file until its window shows, and requests of many
// paths through the socket into the open batch.
//   bench_instance            (run by hand; the figures go into the notes)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/shell/AppController.h"
#include "app/shell/VTApplicationServices.h"
#include "platform/core/Dispatch.h"
#include "platform/core/InstanceChannel.h"
#include "platform/ui/WebSchemes.h"

extern char** environ;

namespace {

namespace instance = platform::instance;

QString gSelf;
QTemporaryDir* gRuntime = nullptr;

// Starts a program and serves the event loop until it exits.
int spawnAndServe(const QByteArray& program, const QList<QByteArray>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.constData()));
    for (const QByteArray& a : arguments) argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Documents that only count what they are asked to open.
class CountingDocuments : public VTShellDocuments {
  public:
    qsizetype opened = 0;
    void openDocument(const QUrl&, bool, OpenCompletion completion) override {
        ++opened;
        if (completion) completion({});
    }
    QList<QObject*> documents() const override { return {}; }
    QUrl fileURL(const QObject*) const override { return {}; }
    QList<QWidget*> windows(QObject*) override { return {}; }
    void showWindows(QObject*) override {}
    void runOpenCommand(AppController&) override {}  // no Open dialog in a benchmark
    QUrl normalizedDocumentOpenURL(const QUrl& url) const override { return url; }
};

void BM_BareQCoreApplicationStart(benchmark::State& state) {
    const QByteArray self = gSelf.toLocal8Bit();
    for (auto _ : state) benchmark::DoNotOptimize(spawnAndServe(self, {"--bare-qcoreapplication"}));
}
BENCHMARK(BM_BareQCoreApplicationStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SecondVantryHandsOverAFile(benchmark::State& state) {
    instance::InstanceServer server;
    const QString folder = instance::instanceFolder();
    if (!server.listen(instance::socketPathIn(folder))) {
        state.SkipWithError("cannot listen");
        return;
    }
    server.setHandler([](const QStringList&, instance::InstanceServer::Respond respond) {
        respond(instance::Reply::Success, QString());
    });
    const QByteArray vantry = QByteArrayLiteral(VANTRY_EXECUTABLE);
    for (auto _ : state) {
        if (spawnAndServe(vantry, {"notes.md"}) != 0) state.SkipWithError("vantry failed");
    }
}
BENCHMARK(BM_SecondVantryHandsOverAFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Serves the event loop until a window whose title names the file is shown; -1 past the limit.
double msUntilWindowShows(const QString& name, const QElapsedTimer& clock, qint64 limitMs) {
    while (clock.elapsed() < limitMs) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().contains(name)) return double(clock.nsecsElapsed()) / 1e6;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return -1;
}

// A file handed to this process, the running instance with its real windows, by `vantry FILE`:
// from the command's start until the file's window shows. Its floor, measured in the same run:
// a bare QCoreApplication start (the command's own process) plus the same kind of file opened
// directly in this process until its window shows.
void BM_HandedOverFileShows(benchmark::State& state) {
    AppServices services;
    VTInstallApplicationServices(services);
    AppController controller(nullptr, services);
    instance::InstanceServer server;
    if (!server.listen(instance::socketPathIn(instance::instanceFolder()))) {
        state.SkipWithError("cannot listen");
        return;
    }
    controller.setInstanceServer(&server);
    platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
    const QByteArray vantry = QByteArrayLiteral(VANTRY_EXECUTABLE);
    const QByteArray self = gSelf.toLocal8Bit();
    int serial = 0;
    const auto document = [&] {
        const QString name = QStringLiteral("handed-%1.md").arg(++serial);
        QFile file(QDir(gRuntime->path()).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write("# Handed over\n\nA *short* note.\n") < 0) return QString();
        file.close();
        return name;
    };
    // Launched with a file of its own, as `vantry FILE` starts it (without one it asks for files).
    const QString launched = document();
    controller.setLaunchArguments({QDir(gRuntime->path()).filePath(launched)}, {});
    controller.launch();
    QElapsedTimer started;
    started.start();
    if (msUntilWindowShows(launched, started, 60000) < 0) {
        state.SkipWithError("the launch's window never showed");
        return;
    }
    double handed = 0, direct = 0, bare = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        const QString directName = document();
        clock.start();
        controller.vt_openDocumentPaths({QDir(gRuntime->path()).filePath(directName)});
        const double directMs = msUntilWindowShows(directName, clock, 60000);
        clock.start();
        spawnAndServe(self, {"--bare-qcoreapplication"});
        const double bareMs = double(clock.nsecsElapsed()) / 1e6;
        const QString name = document();
        clock.start();
        if (spawnAndServe(vantry, {name.toLocal8Bit()}) != 0) state.SkipWithError("vantry failed");
        const double handedMs = msUntilWindowShows(name, clock, 60000);
        if (handedMs < 0 || directMs < 0) {
            state.SkipWithError("the window never showed");
            break;
        }
        handed += handedMs, direct += directMs, bare += bareMs;
    }
    const double n = double(std::max<qint64>(1, state.iterations()));
    state.counters["handed_over_shown_ms"] = handed / n;
    state.counters["direct_open_shown_ms"] = direct / n;
    state.counters["bare_start_ms"] = bare / n;
    state.counters["ratio_to_floor"] = direct + bare > 0 ? handed / (direct + bare) : 0;
    state.counters["load_1min"] = [] {
        double load[1] = {0};
        return getloadavg(load, 1) == 1 ? load[0] : 0.0;
    }();
    controller.terminate();
}
BENCHMARK(BM_HandedOverFileShows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// N paths over the socket, through validation and the runtime batch, into the open step.
void BM_RequestOfPaths(benchmark::State& state) {
    const int count = int(state.range(0));
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << QStringLiteral("/home/someone/notes/folder-%1/document-%2.md").arg(i % 97).arg(i);
    platform::setTestClockEnabled(true);
    auto documents = std::make_shared<CountingDocuments>();
    AppController controller(documents);
    platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
    controller.launch();
    platform::advanceTestClock(0);
    instance::InstanceServer server;
    server.listen(instance::socketPathIn(instance::instanceFolder()));
    controller.setInstanceServer(&server);
    const QString socket = server.socketPath();
    for (auto _ : state) {
        documents->opened = 0;
        bool done = false;
        std::thread client([&] {
            instance::forwardToRunningInstance(socket, paths);
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        client.join();
        controller.vt_fireRuntimeOpenCoalesce();
        platform::advanceTestClock(0);  // the open step
        if (documents->opened != 1) state.SkipWithError("the batch did not reach the open step");
        platform::advanceTestClock(count * 80 + 1000);  // the sequential opens, 0.08 s apart
    }
    state.SetItemsProcessed(state.iterations() * count);
    controller.terminate();  // a clean quit, so the next run is no crash recovery
    platform::setTestClockEnabled(false);
}
BENCHMARK(BM_RequestOfPaths)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare-qcoreapplication") {
        QCoreApplication app(argc, argv);
        return 0;
    }
    // Private folders for this run only.
    QTemporaryDir root;
    for (const char* sub : {"runtime", "config", "data", "cache"}) QDir(root.path()).mkpath(sub);
    QFile::setPermissions(root.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("XDG_RUNTIME_DIR", qPrintable(root.path() + "/runtime"), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(root.path() + "/config"), 1);
    setenv("XDG_DATA_HOME", qPrintable(root.path() + "/data"), 1);
    setenv("XDG_CACHE_HOME", qPrintable(root.path() + "/cache"), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gSelf = QString::fromLocal8Bit(argv[0]);
    if (!gSelf.startsWith('/')) gSelf = QDir::current().absoluteFilePath(gSelf);
    QDir::setCurrent(root.path());
    gRuntime = &root;
    platform::registerWebSchemes();  // before the application object, for the real windows
    if (qEnvironmentVariableIsEmpty("VANTRY_RESOURCES_DIR"))
        qputenv("VANTRY_RESOURCES_DIR", VANTRY_SOURCE_RESOURCES_DIR);
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
