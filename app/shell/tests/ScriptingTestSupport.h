/*
 * Drives the scripting interface end to end: a bus client sends a call over a private session bus
 * to the controller in the same process, which works on recording documents and services, and the
 * test then checks both the reply and what was recorded. The fixture ties the parts together: it
 * installs the doubles in SetUp, and startScripting must run before a client or a window path can
 * be used. Page scripts either run in a headless web view, once loadPage has made one, or get a
 * canned answer. Recorded lists keep call order, so tests can check sequences as well as effects.
 */
#pragma once
#include <QFileInfo>
// The scripting tests' pieces: documents whose page answers from a headless web view with a
// stub window.Vantry (or records scripts when there is no page), a recording export service
// and profile manager, and a bus client that calls Run and the properties on a private bus.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>

#include <atomic>
#include <map>
#include <memory>

#include "app/shell/VTScriptingObjects.h"
#include "app/shell/VTScriptingSupport.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "platform/services/ScriptingBus.h"
#include "platform/services/tests/PrivateSessionBus.h"
#include "platform/ui/WebView.h"
#include "tests/support/TimeBounds.h"

namespace shelltest {

// The page script the stub page offers: every call is recorded in window.__calls.
inline const char* kStubVantryScript = R"JS(
window.__calls = [];
window.Vantry = {
  autoscroll: { scrolling: false,
    setWPM: function(n){ __calls.push('setWPM:' + n); },
    start: function(){ __calls.push('start'); this.scrolling = true; },
    stop: function(){ __calls.push('stop'); this.scrolling = false; },
    pause: function(){ __calls.push('pause'); } },
  speedread: { on: false,
    toggle: function(){ __calls.push('toggle'); this.on = !this.on; },
    stop: function(b){ __calls.push('srstop:' + b); this.on = false; },
    pauseToggle: function(){ __calls.push('pauseToggle'); },
    active: function(){ return this.on; } },
  config: { fullScreen: false },
  util: { setFullScreen: function(on){ __calls.push('fullScreen:' + on); Vantry.config.fullScreen = on; } },
  document: { headers: ['stale'],
    allHeaders: function(){ return Array.prototype.slice.call(document.querySelectorAll('h1,h2,h3,h4,h5,h6')); } },
  currentHeader: { currentId: function(){ return 'current-one'; } }
};
)JS";

// Opening, windows and file paths come from the base class; this adds the page, text and style
// answers that scripting asks for. Scripts that expect an answer go to scripts, those sent without
// one to sentScripts, so a test can tell the two routes apart.
class ScriptingDocuments : public RecordingDocuments {
  public:
    // Scripts run, in order (also when a page answers them).
    QStringList scripts;
    // Without a page every script answers this (null by default).
    QString cannedAnswer;
    // Null until loadPage is called, and evaluatePageScript picks its route by that. One page
    // serves whichever document is asked about.
    std::unique_ptr<platform::WebView> page;
    std::map<const QObject*, qint64> styleTags;
    QStringList refreshes;
    // Files shown only as a preview (no Markdown), by name.
    QStringList previewOnly;
    bool isPreviewOnly(const QObject* document) const override {
        // Compares the bare file name, so "a.pdf" in the list matches a file of that name in any
        // folder.
        return previewOnly.contains(QFileInfo(fileURL(document).toLocalFile()).fileName());
    }

    // A headless page with the stub script and the body given.
    bool loadPage(const QString& body) {
        // A second call replaces the page, and with it the recorded window.__calls, which the stub
        // script starts empty again.
        page = std::make_unique<platform::WebView>();
        page->resize(800, 600);
        bool loaded = false;
        QObject::connect(page.get(), &platform::WebView::loadFinished, [&loaded](bool) { loaded = true; });
        // The two-argument arg() fills both places in one pass, so a "%1" inside the body given
        // stays as it is. The stub stands in the head, so window.Vantry exists before any script
        // in the body runs. The 4000 px block makes the page taller than the 600 px view, which
        // gives it something to scroll.
        page->loadHtml(QStringLiteral("<html><head><script>%1</script></head><body>%2"
                                      "<div style='height:4000px'></div></body></html>")
                           .arg(QString::fromUtf8(kStubVantryScript), body),
                       QUrl::fromLocalFile(testsupport::scratchDir("page") + "/"));
        // True means that loading ended in time; the success flag of loadFinished is not part of
        // the answer.
        return testsupport::waitUntil([&] { return loaded; }, testsupport::kEndsWithin);
    }
    // The page's value of a script (synchronously, for checks).
    QVariant pageValue(const QString& script) {
        // Needs loadPage first, since the page is used without a null check. The script is not
        // added to scripts, so checks made this way don't disturb what a test counts there. With
        // no answer within ten seconds the result is an invalid QVariant.
        QVariant result;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        testsupport::waitUntil([&] { return done; }, std::chrono::seconds(10));
        return result;
    }

    void evaluatePageScript(QObject*, const QString& script, std::function<void(const QString&)> done) override {
        scripts << script;
        if (!page) {
            // The answer is copied now and delivered on a later turn of the main loop, as a real
            // page would do it. A test may therefore change cannedAnswer, or drop this object,
            // before the callback runs without altering an answer already on its way.
            const QString answer = cannedAnswer;
            platform::dispatchMainAsync([done, answer] {
                if (done) done(answer);
            });
            return;
        }
        page->runJavaScript(script, [done](const QVariant& value) {
            if (done) done(value.isValid() ? value.toString() : QString());
        });
    }
    // Scripts sent without waiting for an answer (a URL command's "do").
    QStringList sentScripts;
    void runJavascript(QObject*, const QString& script) override { sentScripts << script; }
    // Reads the file again at each call, so the text follows edits made on disk; a file that can't
    // be opened gives an empty string.
    QString text(const QObject* document) const override {
        QFile file(fileURL(document).toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void refreshPreview(QObject* document) override { refreshes << document->property("vtPath").toString(); }
    qint64 selectedPreviewStyleTag(const QObject* document) const override {
        const auto it = styleTags.find(document);
        // 9999 is the answer for a document on which applyPreviewStyleChange was never called.
        return it == styleTags.end() ? 9999 : it->second;
    }
    bool applyPreviewStyleChange(QObject* document, qint64 number) override {
        styleTags[document] = number;
        return true;
    }
    // "Ink" is the one name that succeeds, matched with its case. The choice is not stored, so
    // selectedPreviewStyleTag stays as it was.
    bool applyPreviewStyleNamed(QObject*, const QString& name) override { return name == u"Ink"; }
};

// Exports are recorded and write a small file; profiles live in memory.
class RecordingScriptingServices : public VTScriptingServices {
  public:
    struct Export {
        QString target;
        ExportType type = 0;
        QString profile;
        QVariantMap overrides;
        bool doc = false;  // written through exportDOC
    };
    // Holds each export in the order asked for, including those refused for want of a target: the
    // entry is added before the target is checked.
    std::vector<Export> exports;
    QVariantMap settings;  // the current export settings
    std::map<QString, QVariantMap> stored;
    QString current = "Default";
    QStringList printed;
    // Completions of paginated PDF exports, kept until the test calls them. This lets a test look
    // at the state while an export is still under way and choose when it ends.
    std::vector<std::function<void()>> heldPDFs;

    bool isExportableDocument(QObject* document) override { return document != nullptr; }
    QUrl exportDocument(QObject*, const QUrl& target, ExportType type, const QString& profile,
                        const QVariantMap& overrides, VTError* error) override {
        exports.push_back({target.toLocalFile(), type, profile, overrides});
        if (target.isEmpty()) {
            if (error) *error = VTError("test", 1, "no default location in tests");
            return {};
        }
        testsupport::writeFile(target.toLocalFile(), "exported");
        return target;
    }
    QUrl exportDOC(QObject*, const QUrl& target, const QString& profile, const QVariantMap& overrides,
                   VTError* error) override {
        exports.push_back({target.toLocalFile(), 0, profile, overrides, true});
        if (target.isEmpty()) {
            if (error) *error = VTError("test", 1, "no default location in tests");
            return {};
        }
        testsupport::writeFile(target.toLocalFile(), "exported");
        return target;
    }
    void exportPaginatedPDF(QObject*, const QUrl& target, std::function<void(bool, const VTError&)> done) override {
        // Records the settings in force at this moment in place of overrides, so a test sees
        // whether temporary overrides were applied when the export began. No file is written.
        exports.push_back({target.toLocalFile(), 3, QString(), settings});
        heldPDFs.push_back([done] { done(true, VTError()); });
    }
    // An entry reads like "Default:/docs/a.md", which shows the profile that was current when
    // printing was asked for.
    void printDocument(QObject* document) override { printed << current + ":" + document->property("vtPath").toString(); }
    QStringList profileNames() override {
        QStringList names;
        for (const auto& [name, prefs] : stored) names << name;
        return names;
    }
    bool profileExists(const QString& name) override {
        for (const auto& entry : stored)
            if (entry.first.compare(name, Qt::CaseInsensitive) == 0) return true;
        return false;
    }
    std::optional<QVariantMap> preferencesForProfile(const QString& name) override {
        // Matches the exact name, while profileExists ignores case: with "Draft" stored, "draft"
        // exists there but gives nullopt here.
        const auto it = stored.find(name);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
    QString currentProfileName() override { return current; }
    void setCurrentProfileName(const QString& name) override { current = name; }
    bool loadProfile(const QString& name, VTError* error) override {
        // An unknown name leaves the current profile unchanged. Success changes only the name;
        // settings are not replaced by the stored values.
        if (!stored.count(name)) {
            if (error) *error = VTError("test", 8, "Profile '" + name + "' does not exist");
            return false;
        }
        current = name;
        return true;
    }
    bool createProfile(const QString& name, const QVariantMap& overrides, VTError*) override {
        // Starts from the current settings and lets the overrides win: settings {a:1, b:2} with
        // overrides {b:3, c:4} store {a:1, b:3, c:4}. A profile already stored under exactly this
        // name is replaced.
        QVariantMap values = settings;
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) values.insert(it.key(), it.value());
        stored[name] = values;
        return true;
    }
    bool updateProfile(const QString& name, const QVariantMap& overrides, VTError*) override {
        // Merges into each stored profile whose name matches without regard to case; keys not
        // named in the overrides keep their values. The answer is true even when no name matched.
        for (auto& [storedName, prefs] : stored)
            if (storedName.compare(name, Qt::CaseInsensitive) == 0)
                for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) prefs.insert(it.key(), it.value());
        return true;
    }
    std::function<void()> applyExportOverrides(const QVariantMap& overrides) override {
        const QVariantMap before = settings;
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) settings.insert(it.key(), it.value());
        // The returned function puts back the whole map as it was, which also removes keys the
        // overrides added. Overlapping overrides must be undone in reverse order, or the older
        // copy is overwritten by a newer one. It uses this object, so it must run while the
        // services live.
        return [this, before] { settings = before; };
    }
};

// One reply of a bus call.
struct BusReply {
    // False only when nothing at all came back in time; an error reply counts as answered, with
    // isError set.
    bool answered = false;
    bool isError = false;
    QString errorName;
    QString errorText;
    QList<QVariant> arguments;
    // The one value, converted to script form.
    QVariant value() const {
        if (arguments.isEmpty()) return QVariant();
        QVariant out;
        // Reads the first argument alone; an error reply should be checked through isError before
        // its value is used.
        platform::scriptValueFromBus(arguments.first(), &out, nullptr);
        return out;
    }
};

// Each client has a connection of its own, so to the controller it is a separate peer although it
// lives in the same process.
class BusClient {
  public:
    // Qt keeps connections by name and would hand back an existing one for a repeated name, so the
    // counter makes each name new: "scripting-test-client-1", then "-2".
    explicit BusClient(const QString& address) : m_name(QStringLiteral("scripting-test-client-%1").arg(++counter())) {
        m_bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_name));
    }
    ~BusClient() {
        // Our handle goes first, because Qt closes a disconnected connection only when no
        // QDBusConnection object refers to it any more.
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_name);
    }
    QDBusConnection& bus() { return *m_bus; }

    // Run is sent with three arguments every time and D-Bus has no null, so an empty string list
    // inside a variant stands for "no direct value". Real values must go through direct(), as
    // runMessage adds them without wrapping.
    static QVariant none() { return QVariant::fromValue(QDBusVariant(QVariant::fromValue(QStringList()))); }
    static QVariant direct(const QVariant& value) { return QVariant::fromValue(QDBusVariant(value)); }

    QDBusMessage runMessage(const QString& path, const QString& interface, const QString& command,
                            const QVariant& directValue, const QVariantMap& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall("com.quenfield.vantry", path, interface, "Run");
        call << command << directValue << QVariant::fromValue(arguments);
        return call;
    }
    BusReply send(const QDBusMessage& message, std::chrono::seconds wait = std::chrono::seconds(30)) {
        BusReply reply;
        // The call is asynchronous because the controller answering it runs in this process; a
        // blocking call would hold up the loop it needs.
        QDBusPendingCallWatcher watcher(m_bus->asyncCall(message, int(wait.count() * 1000)));
        // Waits one second longer than the call's own timeout, 31 s against 30 s by default, so an
        // expired call arrives as an error reply and not as an unanswered one.
        testsupport::waitUntil([&] { return watcher.isFinished(); }, wait + std::chrono::seconds(1));
        reply.answered = watcher.isFinished();
        if (!reply.answered) return reply;
        const QDBusMessage answer = watcher.reply();
        reply.isError = answer.type() == QDBusMessage::ErrorMessage;
        reply.errorName = answer.errorName();
        reply.errorText = answer.errorMessage();
        reply.arguments = answer.arguments();
        return reply;
    }
    BusReply app(const QString& command, const QVariant& directValue = none(), const QVariantMap& arguments = {}) {
        return send(runMessage("/com/quenfield/vantry", "com.quenfield.vantry.Application", command, directValue,
                               arguments));
    }
    BusReply window(const QString& path, const QString& command, const QVariant& directValue = none(),
                    const QVariantMap& arguments = {}) {
        return send(runMessage(path, "com.quenfield.vantry.Window", command, directValue, arguments));
    }
    BusReply get(const QString& path, const QString& interface, const QString& name) {
        QDBusMessage call = QDBusMessage::createMethodCall("com.quenfield.vantry", path,
                                                           "org.freedesktop.DBus.Properties", "Get");
        call << interface << name;
        return send(call);
    }
    BusReply set(const QString& path, const QString& interface, const QString& name, const QVariant& value) {
        QDBusMessage call = QDBusMessage::createMethodCall("com.quenfield.vantry", path,
                                                           "org.freedesktop.DBus.Properties", "Set");
        // The Set method of the standard properties interface takes its value as a variant, hence
        // the wrapping here and not at the caller.
        call << interface << name << QVariant::fromValue(QDBusVariant(value));
        return send(call);
    }
    // The windows property, front to back.
    QStringList windows() {
        const BusReply reply = get("/com/quenfield/vantry", "com.quenfield.vantry.Application", "windows");
        QVariant list;
        // A call without arguments in its reply leaves the list empty, so no windows and no answer
        // look alike here; use get() to tell them apart.
        if (!reply.arguments.isEmpty()) platform::scriptValueFromBus(reply.arguments.first(), &list, nullptr);
        return list.toStringList();
    }

  private:
    static std::atomic<int>& counter() {
        static std::atomic<int> c{0};
        return c;
    }
    QString m_name;
    std::unique_ptr<QDBusConnection> m_bus;
};

// A controller with scripting on a private bus, recording services and documents.
class ScriptingTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Comes after the base SetUp, which puts a plain RecordingDocuments in documents, and
        // before makeController, which hands documents to the controller. Both pointers then share
        // one object.
        scriptingDocuments = std::make_shared<ScriptingDocuments>();
        // openWindow depends on this: the completion has run by the time openDocument returns.
        scriptingDocuments->answerAtOnce = true;
        documents = scriptingDocuments;
        services = std::make_shared<RecordingScriptingServices>();
        VTSetSharedScriptingServices(services);
    }
    void TearDown() override {
        // The client leaves while the bus still runs, then the base class destroys the controller.
        // The documents go only after it, since scriptingDocuments still holds them, and the bus
        // ends last, when neither side uses it.
        client.reset();
        ShellTest::TearDown();
        scriptingDocuments.reset();
        VTSetSharedScriptingServices(nullptr);
        bus.reset();
    }
    // The controller listening on a fresh private bus; false when the bus did not come up.
    bool startScripting(AppServices services = {}) {
        bus = std::make_unique<testsupport::PrivateSessionBus>();
        if (!bus->isRunning()) return false;
        AppController& c = makeController(std::move(services));
        // Listening starts before the client connects, so the first call already finds the service
        // on the bus.
        c.vt_registerDarwinNotifications(bus->address());
        client = std::make_unique<BusClient>(bus->address());
        return c.isListeningForDarwinNotifications();
    }
    // Opens a document (its window) and gives its object path.
    QString openWindow(const QString& name, const QByteArray& text = "# Title\n") {
        const QString path = file(name, text);
        QObject* opened = nullptr;
        documents->openDocument(QUrl::fromLocalFile(path), true,
                                [&](const VTShellDocuments::OpenResult& r) { opened = r.document; });
        if (!opened) return QString();
        // Needs startScripting to have made the controller, which knows the object paths. An empty
        // string means that the document didn't open or has no path.
        return windowPathFor(opened);
    }
    QString windowPathFor(QObject* document) {
        auto* objects = qobject_cast<VTScriptingObjects*>(controller->scriptingObjects());
        // The cast works because in these tests a document is its own window widget.
        return objects ? objects->objectPathForWindow(qobject_cast<QWidget*>(document)) : QString();
    }
    // An index outside the list gives null.
    QObject* documentAt(int index) { return documents->documents().value(index); }

    std::shared_ptr<ScriptingDocuments> scriptingDocuments;
    std::shared_ptr<RecordingScriptingServices> services;
    std::unique_ptr<testsupport::PrivateSessionBus> bus;
    std::unique_ptr<BusClient> client;
};

}  // namespace shelltest
