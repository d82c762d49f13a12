#pragma once
// Shared pieces of the styles tests: a prompter with scripted answers (and check-box clicks),
// a workspace that records what it was asked, and small file helpers.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "app/document/VTAccessPrompter.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleManagerWindowController.h"
#include "app/styles/VTStyleServices.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"

namespace stylestest {

class ScriptedPrompter : public VTAccessPrompter {
  public:
    struct Answer {
        int index = 0;                 // button index
        QList<bool> checkBoxClicks;    // new states to click the check box into first
    };
    std::deque<Answer> alertAnswers;
    std::deque<VTOpenPanelResult> panelAnswers;
    std::vector<VTAlertRequest> alerts;
    std::vector<VTOpenPanelRequest> panels;
    // The first button's title after the check-box clicks of each alert.
    QStringList firstButtonTitles;

    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest& request) override {
        panels.push_back(request);
        if (panelAnswers.empty()) return {};
        VTOpenPanelResult r = panelAnswers.front();
        panelAnswers.pop_front();
        return r;
    }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        alerts.push_back(request);
        Answer answer;
        if (!alertAnswers.empty()) {
            answer = alertAnswers.front();
            alertAnswers.pop_front();
        }
        QString first = request.buttons.value(0);
        for (bool on : answer.checkBoxClicks) {
            if (!request.suppressionButtonToggled) continue;
            const QString title = request.suppressionButtonToggled(on);
            if (!title.isEmpty()) first = title;
        }
        firstButtonTitles << first;
        return kAlertFirstButtonReturn + answer.index;
    }
    void answer(int index, QList<bool> clicks = {}) { alertAnswers.push_back({index, clicks}); }
};

class RecordingWorkspace : public VTStyleWorkspace {
  public:
    QStringList revealed;
    QStringList opened;
    bool revealFile(const QString& path) override {
        revealed << path;
        return true;
    }
    bool openFileWithDefaultApplication(const QString& path) override {
        opened << path;
        return true;
    }
};

class FixedAppearance : public VTStyleAppearance {
  public:
    bool dark = false;
    bool systemPrefersDarkAppearance(const QWidget*) override { return dark; }
};

inline platform::UserDefaults& defaults() {
    return platform::UserDefaults::standardUserDefaults();
}

inline VTStyleManager& styles() {
    return VTStyleManager::sharedManager();
}

inline QString customFolder() {
    return VTStyleManager::customStylesDirectoryPath();
}

inline QStringList names(const QList<VTStyleEntry>& entries) {
    QStringList out;
    for (const VTStyleEntry& e : entries) out << e.name();
    return out;
}

// A custom style entry over a new file in `folder` (the custom styles folder when empty).
inline VTStyleEntry addCustomStyle(const QString& name, const QByteArray& css,
                                   const QString& fileName = QString(),
                                   const QString& folder = QString()) {
    const QString dir = folder.isEmpty() ? customFolder() : folder;
    const QString path = testsupport::writeFile(
        dir + u'/' + (fileName.isEmpty() ? name + QStringLiteral(".css") : fileName), css);
    return styles().createCustomStyleWithName(name, path, styles().count(), true);
}

// Every test gets a scripted prompter, a recording workspace, a fixed light appearance and a
// beep counter.
class StylesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prompter = std::make_shared<ScriptedPrompter>();
        VTSetSharedAccessPrompter(prompter);
        workspace = std::make_shared<RecordingWorkspace>();
        VTSetStyleWorkspace(workspace);
        appearance = std::make_shared<FixedAppearance>();
        VTSetStyleAppearanceSource(appearance);
        VTSetStyleBeep([this] { ++beeps; });
    }
    void TearDown() override {
        VTSetStyleBeep(nullptr);
        VTSetStyleAppearanceSource(nullptr);
        VTSetStyleWorkspace(nullptr);
        VTSetSharedAccessPrompter(nullptr);
        VTSetStyleOpeners({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::shared_ptr<ScriptedPrompter> prompter;
    std::shared_ptr<RecordingWorkspace> workspace;
    std::shared_ptr<FixedAppearance> appearance;
    int beeps = 0;
};

// A test that drives the style manager's window: `open` makes it, and the test's end closes it.
class StyleManagerWindowTest : public StylesTest {
  protected:
    void TearDown() override {
        controller.reset();
        StylesTest::TearDown();
    }
    VTStyleManagerWindowController& open() {
        controller = std::make_unique<VTStyleManagerWindowController>();
        controller->window();
        return *controller;
    }
    std::unique_ptr<VTStyleManagerWindowController> controller;
};

}  // namespace stylestest
