#pragma once
// The whole application as main() makes it, for the cases that drive its windows: a fresh
// instance folder, a scripted prompter, and the launch with one document open in its window.
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

#include <memory>

#include "app/document/VTApplicationState.h"
#include "app/document/VTPageReadiness.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/shell/VTApplicationServices.h"
#include "app/shell/tests/ShellTestSupport.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace shelltest {

class LaunchedApp : public ::testing::Test {
  protected:
    // The windows on the screen (a page laid out offscreen, for a PDF, is on none).
    static QList<QWidget*> shownWindows() {
        QList<QWidget*> list;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow() && w->isVisible() && w->windowType() != Qt::ToolTip && w->windowType() != Qt::Popup &&
                !w->testAttribute(Qt::WA_DontShowOnScreen))
                list << w;
        return list;
    }
    static QList<VTPreviewWindow*> previewWindows() {
        QList<VTPreviewWindow*> list;
        for (QWidget* w : shownWindows())
            if (auto* p = qobject_cast<VTPreviewWindow*>(w)) list << p;
        return list;
    }
    void SetUp() override {
        freshRuntimeDir();
        prompter = std::make_shared<ScriptedPrompter>();
        VTSetSharedAccessPrompter(prompter);
        platform::UserDefaults::standardUserDefaults().setBool(false, "showQuickOverviewOnLaunch");
        registeredBeforeLaunch = platform::UserDefaults::standardUserDefaults().registrationDomain();
    }
    void TearDown() override {
        for (QWidget* w : shownWindows()) w->close();
        if (controller) controller->terminate();
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VTSetApplicationTerminating(false);
        VTSetSharedAccessPrompter(nullptr);
        platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
        platform::UserDefaults::State next = d.state();
        next.registration = registeredBeforeLaunch;
        d.restoreState(next);
    }
    static bool loaded(VTPreviewWindow* window) {
        return window && window->document() && VTPageReadiness::of(*window->document()).previewContentLoaded();
    }
    // Launches with `text` as the file `name` of a scratch folder; its window once its page is in.
    VTPreviewWindow* launchWith(const QByteArray& text, const QString& name) {
        documentPath = testsupport::writeFile(testsupport::scratchDir("docs") + "/" + name, text);
        AppServices services;
        VTInstallApplicationServices(services);
        controller = std::make_unique<AppController>(nullptr, std::move(services));
        controller->setLaunchArguments({documentPath}, {});
        controller->launch();
        VTPreviewWindow* window = nullptr;
        testsupport::waitUntil([&] {
            const auto windows = previewWindows();
            window = windows.isEmpty() ? nullptr : windows.first();
            return loaded(window);
        }, std::chrono::seconds(60));
        return window;
    }
    static bool activate(QWidget* window) {
        window->raise();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        return testsupport::waitUntil([&] { return QApplication::activeWindow() == window; }, std::chrono::seconds(10));
    }
    // The menu item as the user finds it: its menu opened (so validated) first.
    QAction* openedItem(const QString& action) {
        QAction* item = controller->mainMenuItemWithAction(action);
        if (!item) return nullptr;
        if (auto* menu = qobject_cast<QMenu*>(item->parent())) Q_EMIT menu->aboutToShow();
        return item;
    }
    std::shared_ptr<ScriptedPrompter> prompter;
    std::unique_ptr<AppController> controller;
    QVariantMap registeredBeforeLaunch;
    QString documentPath;
};

}  // namespace shelltest
