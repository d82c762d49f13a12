#pragma once
// Shared pieces of the shell tests: a document controller that records every open and shows
// plain windows, a prompter with scripted answers, the open trace read from the system-log sink,
// and a fresh private XDG_RUNTIME_DIR for each test.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>

#include "app/document/VTAccessPrompter.h"
#include "app/shell/AppController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WindowTabGroup.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

namespace shelltest {

// A document is its window: a plain widget titled with the file name.
class RecordingDocuments : public VTShellDocuments {
  public:
    struct Open {
        QString path;
        bool display = false;
        double at = 0;  // platform::absoluteTime()
    };
    ~RecordingDocuments() override {
        *alive = false;  // an answer still queued finds no one
        for (const auto& w : windowsList)
            if (w) delete w.data();
    }
    AppController* controller = nullptr;
    std::vector<Open> opens;
    bool answerAtOnce = false;  // else on the next turn of the main loop
    bool holdAnswers = false;   // keep completions until release()
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    void openDocument(const QUrl& url, bool display, OpenCompletion completion) override {
        opens.push_back({url.toLocalFile(), display, platform::absoluteTime()});
        auto answer = [this, url, display, completion] {
            OpenResult result;
            if (QObject* existing = documentForURL(url)) {
                result.document = existing;
                result.wasAlreadyOpen = true;
            } else if (!QFileInfo(url.toLocalFile()).isFile()) {
                result.error = VTError("MarkdownDocument", 1, "missing " + url.toLocalFile());
            } else {
                auto* window = new QWidget;
                window->setAttribute(Qt::WA_DeleteOnClose);
                window->setWindowTitle(QFileInfo(url.toLocalFile()).fileName());
                window->setProperty("vtPath", url.toLocalFile());
                window->resize(400, 300);
                windowsList << window;
                if (controller) controller->applyDocumentTabbingPreferenceToWindow(window);
                if (display) platform::orderFrontNewWindow(window, true);
                result.document = window;
            }
            if (completion) completion(result);
        };
        if (holdAnswers)
            held.push_back(answer);
        else if (answerAtOnce)
            answer();
        else
            platform::dispatchMainAsync([answer, alive = alive] {
                if (*alive) answer();
            });
    }
    void release() {
        auto all = std::exchange(held, {});
        for (auto& a : all) a();
    }
    QList<QObject*> documents() const override {
        QList<QObject*> list;
        for (const auto& w : windowsList)
            if (w) list << w.data();
        return list;
    }
    QUrl fileURL(const QObject* document) const override {
        return document ? QUrl::fromLocalFile(document->property("vtPath").toString()) : QUrl();
    }
    QList<QWidget*> windows(QObject* document) override {
        auto* w = qobject_cast<QWidget*>(document);
        return w ? QList<QWidget*>{w} : QList<QWidget*>{};
    }
    QObject* documentForWindow(const QWidget* window) const override {
        for (const auto& w : windowsList)
            if (w && w.data() == window) return w.data();
        return nullptr;
    }
    void showWindows(QObject* document) override {
        if (auto* w = qobject_cast<QWidget*>(document)) platform::orderFrontNewWindow(w, true);
    }
    void runOpenCommand(AppController& c) override {
        ++openCommands;
        c.showFileOpenDialog();
    }
    QStringList openedPaths() const {
        QStringList list;
        for (const auto& o : opens) list << o.path;
        return list;
    }

    QList<QPointer<QWidget>> windowsList;
    std::vector<std::function<void()>> held;
    int openCommands = 0;
};

// Answers alerts and open panels from a script, recording what was asked.
class ScriptedPrompter : public VTAccessPrompter {
  public:
    std::deque<int> alertAnswers;  // kAlertFirstButtonReturn + index
    std::deque<VTOpenPanelResult> panelAnswers;
    std::vector<VTAlertRequest> alerts;
    std::vector<VTOpenPanelRequest> panels;
    std::vector<double> panelTimes;

    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest& request) override {
        panels.push_back(request);
        panelTimes.push_back(platform::absoluteTime());
        if (panelAnswers.empty()) return {};
        VTOpenPanelResult r = panelAnswers.front();
        panelAnswers.pop_front();
        return r;
    }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        alerts.push_back(request);
        if (alertAnswers.empty()) return kAlertFirstButtonReturn;
        const int a = alertAnswers.front();
        alertAnswers.pop_front();
        return a;
    }
};

// Puts the stored user defaults back as they were when it was made: a test that changes
// settings leaves none of them to the next one run in the same process.
class DefaultsSnapshot {
  public:
    DefaultsSnapshot() : m_stored(platform::UserDefaults::standardUserDefaults().persistentDomain()) {}
    ~DefaultsSnapshot() {
        platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
        const QVariantMap now = d.persistentDomain();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!m_stored.contains(it.key())) d.removeObjectForKey(it.key());
        for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it)
            if (now.value(it.key()) != it.value()) d.setObject(it.value(), it.key());
    }

  private:
    QVariantMap m_stored;
};

// The "[VTOpenTrace]" lines written while it lives.
class TraceCapture {
  public:
    TraceCapture() {
        platform::setSystemLogSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines << line;
        });
    }
    ~TraceCapture() { platform::setSystemLogSink(nullptr); }
    QStringList lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool contains(const QString& text) {
        for (const QString& l : lines())
            if (l.contains(text)) return true;
        return false;
    }

  private:
    std::mutex m_mutex;
    QStringList m_lines;
};

// A private runtime folder for the instance socket, fresh for each test.
inline QString freshRuntimeDir() {
    const QString dir = testsupport::scratchDir("runtime");
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.toLocal8Bit());
    return dir;
}

// Every test starts with a fresh runtime folder, the test clock on and a scripted prompter.
class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        runtimeDir = freshRuntimeDir();
        prompter = std::make_shared<ScriptedPrompter>();
        VTSetSharedAccessPrompter(prompter);
        documents = std::make_shared<RecordingDocuments>();
        platform::setTestClockEnabled(true);
        docsDir = testsupport::scratchDir("docs");
    }
    void TearDown() override {
        controller.reset();
        documents.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::setTestClockEnabled(false);
        VTSetSharedAccessPrompter(nullptr);
    }
    AppController& makeController(AppServices services = {}) {
        controller = std::make_unique<AppController>(documents, std::move(services));
        documents->controller = controller.get();
        return *controller;
    }
    // Runs the main loop's queued work and moves the test clock.
    static void advance(int ms) { platform::advanceTestClock(ms); }
    QString file(const QString& name, const QByteArray& text = "# Text\n") {
        return testsupport::writeFile(docsDir + "/" + name, text);
    }

    QString runtimeDir;
    QString docsDir;
    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<RecordingDocuments> documents;
    std::unique_ptr<AppController> controller;
    TraceCapture trace;
};

}  // namespace shelltest
