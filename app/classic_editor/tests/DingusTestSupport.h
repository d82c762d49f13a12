#pragma once
// Fakes for the Dingus tests: a prompter that answers from a script and records what it was
// asked, and a processor that records its runs.
#include <QKeyEvent>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <deque>
#include <mutex>

#include "app/classic_editor/VTDingusController.h"
#include "app/classic_editor/VTDingusMarkdownEditor.h"
#include "app/classic_editor/VTDingusPrompter.h"
#include "tests/support/TestSupport.h"

struct FakePrompter : VTDingusPrompter {
    struct Alert {
        QString message, informative;
        QStringList buttons;
    };
    QList<Alert> alerts;
    std::deque<int> alertAnswers;  // empty: the last button
    QStringList savePanelNames;
    std::deque<std::optional<QString>> savePanelAnswers;  // empty: cancelled
    int openPanels = 0;
    std::deque<std::optional<QString>> openPanelAnswers;
    int beeps = 0;
    QList<QUrl> openedDocuments;
    QList<QUrl> openedExternal;
    QList<QStringList> generatorOpens;

    int alert(QWidget*, const QString& message, const QString& informative,
              const QStringList& buttons) override {
        alerts << Alert{message, informative, buttons};
        // An answer is an index into `buttons`: with three buttons and nothing queued the result
        // is 2.
        if (alertAnswers.empty()) return int(buttons.size()) - 1;
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
    void runSavePanel(QWidget*, const QString&, const QString& fileName, const QStringList&,
                      std::function<void(std::optional<QString>)> completion) override {
        savePanelNames << fileName;
        std::optional<QString> answer;
        if (!savePanelAnswers.empty()) {
            answer = savePanelAnswers.front();
            savePanelAnswers.pop_front();
        }
        // The completion runs before this call returns, so a test can check the outcome straight
        // after the action, without waiting.
        completion(answer);
    }
    void runOpenPanel(QWidget*, const QStringList&,
                      std::function<void(std::optional<QString>)> completion) override {
        ++openPanels;
        std::optional<QString> answer;
        if (!openPanelAnswers.empty()) {
            answer = openPanelAnswers.front();
            openPanelAnswers.pop_front();
        }
        completion(answer);
    }
    void beep() override { ++beeps; }
    void openDocument(const QUrl& url) override { openedDocuments << url; }
    void openStyleGenerator(const QString& path, const QString& name) override {
        generatorOpens << QStringList{path, name};
    }
    void openExternalURL(const QUrl& url) override { openedExternal << url; }
};

// Records each run (text, processor, environment, thread) and answers "<p>TEXT</p>".
struct FakeProcessor {
    struct Run {
        QString text, processor;
        VTProcessingEnvironment environment;
        // Tells a test whether the processor was called on the application's thread or on a
        // worker.
        bool onMainThread = false;
    };
    std::mutex mutex;
    QList<Run> runs;
    std::function<QString(const QString&)> answer = [](const QString& text) {
        return QStringLiteral("<p>%1</p>").arg(text);
    };

    VTDingusController::Processor processor() {
        // The function keeps a pointer to this fake, so the fake must outlive whatever holds the
        // function.
        return [this](const QString& text, const QString& name, const VTProcessingEnvironment& env) {
            {
                // The lock covers just the recording. `answer` runs after it is released, so a
                // test whose answer blocks can still call `count` and `last` meanwhile.
                std::lock_guard lock(mutex);
                runs << Run{text, name, env, QThread::currentThread() == qApp->thread()};
            }
            return answer(text);
        };
    }
    qsizetype count() {
        std::lock_guard lock(mutex);
        return runs.size();
    }
    Run last() {
        std::lock_guard lock(mutex);
        // Needs at least one recorded run, since `last` on an empty list is not allowed; check
        // `count` first.
        return runs.last();
    }
};

// A controller with both fakes whose window is shown.
struct Bench {
    std::shared_ptr<FakePrompter> prompter = std::make_shared<FakePrompter>();
    // Declared before `dingus` so that it is destroyed after it: the controller holds a function
    // that points into this fake.
    FakeProcessor processor;
    std::unique_ptr<VTDingusController> dingus;

    explicit Bench(bool show = false) {
        dingus = std::make_unique<VTDingusController>(prompter, processor.processor());
        if (show) {
            dingus->window()->show();
            dingus->editorTextView()->setFocus();
        }
    }
    VTDingusMarkdownEditor* editor() const { return dingus->editorTextView(); }
    // The text as the bench's own (not an edit), with every queued step run.
    void putText(const QString& text) {
        dingus->setMarkdownText(text);
        testsupport::waitUntil([&] { return dingus->currentMarkdown() == text; });
    }
    bool waitForIdle() {
        // Both conditions are tested in the same poll, so a moment when just one of them has
        // cleared does not end the wait.
        return testsupport::waitUntil([&] { return !dingus->isProcessing() && !dingus->isUpdatePending(); });
    }
};

inline QKeyEvent keyEvent(int key, Qt::KeyboardModifiers modifiers, const QString& text = QString()) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}
