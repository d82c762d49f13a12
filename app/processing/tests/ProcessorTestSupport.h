#pragma once
#include <gtest/gtest.h>
// Fakes shared by the processor tests: a document side (sender), a prompter that answers
// alerts without a window, a rules controller with scripted answers, log capture, and small
// executable scripts in a scratch folder.
#include <QFile>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <memory>

#include "app/document/VTAccessPrompter.h"
#include "app/processing/FrontEndServices.h"
#include "app/document/ProcessingSender.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace proctest {

class FakeSender : public VTProcessingSender {
  public:
    QVariantMap choice;
    bool customPreprocessor = false;
    bool playground = false;
    QString document;
    std::atomic<bool> cancelled{false};
    std::atomic<int> lastPassUsedCustom{-1};  // -1: never told
    QStringList statusMessages;
    QStringList events;  // rule-context and style calls, in order
    qint64 styleTag = 7;
    bool overridden = false;
    qint64 savedStyle = -1;
    QString embeddedStyle;
    QString stylesheetPath;

    QVariantMap perDocumentProcessors() const override { return choice; }
    void setLastPassUsedCustomProc(bool used) override { lastPassUsedCustom = used ? 1 : 0; }
    bool useCustomPreprocessor() const override { return customPreprocessor; }
    bool isPlayground() const override { return playground; }
    QString origDoc() const override { return document; }
    bool isRenderCancelled() const override { return cancelled.load(); }
    void updateStatusMessage(const QString& message, const QString&) override {
        statusMessages.append(message);
    }
    void vt_setTessaryProcessingContextOnController() override { events.append("context on"); }
    void vt_clearTessaryProcessingContextOnController() override { events.append("context off"); }
    bool tessaryRuleOverridePreviewStyle() const override { return overridden; }
    void setTessaryRuleOverridePreviewStyle(bool value) override { overridden = value; }
    qint64 selectedPreviewStyleTag() const override { return styleTag; }
    void setSavedPreviewStyleBeforeTessaryRule(qint64 tag) override { savedStyle = tag; }
    void setEmbeddedStyle(const QString& name) override { embeddedStyle = name; }
    void setPreviewStylesheetPath(const QString& path) override { stylesheetPath = path; }
};

// Answers every alert with the button at `answer` (0 the first) and records what was asked.
class FakePrompter : public VTAccessPrompter {
  public:
    int answer = 0;
    QList<VTAlertRequest> alerts;
    int panels = 0;

    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest&) override {
        ++panels;
        return {};
    }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        alerts.append(request);
        return kAlertFirstButtonReturn + answer;
    }
};

inline std::shared_ptr<FakePrompter> installFakePrompter(int answer = 0) {
    auto prompter = std::make_shared<FakePrompter>();
    prompter->answer = answer;
    VTSetSharedAccessPrompter(prompter);
    return prompter;
}

// A rules controller with a scripted result.
class FakeTessary : public processing::TessaryController {
  public:
    bool rulesFor(const QString& phase) const { return phases.contains(phase); }
    QStringList phases;             // phases with enabled rules
    std::optional<QString> answer;  // what the rules make of the text
    bool ranProcessor = false;      // a rule ran a processor
    QUrl chosenStylesheet;          // a rule chose a stylesheet
    QStringList calls;              // "path|phase|content"

    bool hasEnabledRulesForPhase(const QString& phase) override { return rulesFor(phase); }
    std::optional<QString> processFileAtPath(const QString& path, const QString& content,
                                             const QString& phase) override {
        calls.append(path + u'|' + phase + u'|' + content);
        if (ranProcessor) setProcessorRun(true);
        if (!chosenStylesheet.isEmpty()) setCssURL(chosenStylesheet);
        return answer;
    }
};

inline std::shared_ptr<FakeTessary> installFakeTessary() {
    auto tessary = std::make_shared<FakeTessary>();
    processing::FrontEndServices services = *processing::frontEndServices();
    services.tessaryController = tessary;
    processing::setFrontEndServices(services);
    return tessary;
}

// Puts the stored user defaults back as they were when it was made.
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

inline void setSetting(const QString& key, const QVariant& value) {
    platform::UserDefaults::standardUserDefaults().setObject(value, key);
}

// The scripts' folder of the test that runs now: a test never finds another's script (or what
// the program remembers of a path) under the same name.
inline QString scriptFolder() {
    static QString forTest, folder;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString test = info ? QString::fromLatin1(info->test_suite_name()) + u'.' + QString::fromLatin1(info->name())
                              : QString();
    if (folder.isEmpty() || test != forTest) {
        forTest = test;
        folder = testsupport::scratchDir(QStringLiteral("scripts"));
    }
    return folder;
}

// An executable script in this test's scratch folder.
inline QString writeScript(const QString& name, const QString& body,
                           QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadGroup |
                                                            QFile::ExeGroup) {
    const QString path = scriptFolder() + u'/' + name;
    testsupport::writeFile(path, (QStringLiteral("#!/bin/sh\n") + body).toUtf8());
    QFile::setPermissions(path, permissions);
    return path;
}

// Collects every log line written while it lives.
class LogCapture {
  public:
    LogCapture() : m_formatter(std::make_shared<Collector>()) {
        platform::log::setConsoleEnabled(false);
        platform::log::setFormatter(m_formatter);
        platform::log::configure(true, platform::log::Level::Debug);
    }
    ~LogCapture() {
        platform::log::configure(false, platform::log::Level::Info);
        platform::log::setFormatter(nullptr);
    }
    bool contains(const QString& text) const {
        QMutexLocker lock(&m_formatter->mutex);
        for (const QString& line : m_formatter->lines)
            if (line.contains(text)) return true;
        return false;
    }
    QStringList lines() const {
        QMutexLocker lock(&m_formatter->mutex);
        return m_formatter->lines;
    }

  private:
    struct Collector : platform::log::Formatter {
        QMutex mutex;
        QStringList lines;
        QString formatLogMessage(const platform::log::Message& m) override {
            QMutexLocker lock(&mutex);
            lines.append(m.text);
            return m.text + QLatin1Char('\n');
        }
    };
    std::shared_ptr<Collector> m_formatter;
};

}  // namespace proctest
