// The running instance: a second `vantry FILE` from start to exit against a bare
// QCoreApplication start, and requests of many paths through the socket into the open batch.
//   bench_instance            (run by hand; the figures go into the notes)
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/shell/AppController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/InstanceChannel.h"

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
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
