// Test entry for every Qt-side test executable. Before Qt starts, the XDG folders point at a
// fresh temporary folder so that no test ever reads or writes the real home; it is removed
// at the end. A program runs its cases one after another in one process, so each case starts
// from the same place (see TestSandbox.h): empty XDG folders, the user defaults as they were
// before the first case, no defaults or notification observer, queued or delayed call a former
// case left behind, and the shared objects (platform/core/SharedInstance.h) made anew.
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/core/DispatchReset.h"
#include "platform/core/LogReset.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/SharedInstance.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"
#include "tests/support/TestSandbox.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kXdgFolders[] = {"config", "data", "cache", "home"};

// Empties the private folders, keeping the folders themselves: paths that a library worked
// out once (GIO's application folders, for one) stay right for the next case.
void emptyPrivateFolders(const std::string& root) {
    for (const char* sub : kXdgFolders) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(root + "/" + sub, ec)) {
            std::error_code one;
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, one);
            std::filesystem::remove_all(entry.path(), one);
        }
    }
}

// Each case starts with empty XDG folders, the user defaults as before the first case, no
// observer a former case left behind, and new shared objects (which make their folders again).
struct ApplicationLook {
    QPalette palette;
    QFont font;
    QString styleSheet;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    QLocale locale;
};

void installQtSandbox(const std::string& root) {
    auto defaults = std::make_shared<platform::UserDefaults::State>();
    auto notifications = std::make_shared<platform::NotificationCenter::Token>(0);
    // What a case may set on the application object for the whole process.
    auto look = std::make_shared<ApplicationLook>();
    testsupport::addSandboxStep(
        [look] {
            *look = ApplicationLook{QApplication::palette(), QApplication::font(), qApp->styleSheet(),
                                    QGuiApplication::layoutDirection(), QLocale()};
        },
        [look] {
            if (qApp->styleSheet() != look->styleSheet) qApp->setStyleSheet(look->styleSheet);
            if (QApplication::palette() != look->palette) QApplication::setPalette(look->palette);
            if (QApplication::font() != look->font) QApplication::setFont(look->font);
            QGuiApplication::setLayoutDirection(look->direction);
            QLocale::setDefault(look->locale);
        });
    testsupport::addSandboxStep(
        [defaults, notifications, root] {
            *defaults = platform::UserDefaults::standardUserDefaults().state();
            *notifications = platform::NotificationCenter::defaultCenter().observerMark();
            emptyPrivateFolders(root);  // the defaults' folder, made when they were
        },
        [defaults, notifications, root] {
            // Main-thread calls a case queued and never ran (dispatchMainAsync posts them to
            // the application object) are dropped, as its delayed calls are below: run in the
            // next case they would act on that case's objects, or on what this one destroyed.
            QCoreApplication::removePostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
            // What a case closed or let go is deleted before the next one starts, and a window
            // it left open is hidden (not closed: that could ask a question).
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            for (QWidget* window : QApplication::topLevelWidgets())
                if (window->isVisible()) window->hide();
            platform::endSharedInstances();
            platform::cancelAllDelayedCalls();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            platform::UserDefaults::standardUserDefaults().restoreState(*defaults);
            platform::NotificationCenter::defaultCenter().removeObserversAddedAfter(*notifications);
            platform::log::reset();
            emptyPrivateFolders(root);
        });
}

}  // namespace

int main(int argc, char** argv) {
    platform::registerWebSchemes();
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--gtest_list_tests", 0) == 0) listing = true;

    std::string root;
    if (!listing) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vantry-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) return 2;
        root = tmpl;
        for (const char* sub : kXdgFolders) std::filesystem::create_directories(root + "/" + sub);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        testsupport::setScratchRoot(QString::fromStdString(root));
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);

    ::testing::InitGoogleTest(&argc, argv);
    testsupport::installTestSandbox();
    int rc = 0;
    {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        QCoreApplication::setApplicationName("Vantry");
        if (!listing) installQtSandbox(root);
        rc = RUN_ALL_TESTS();
    }
    if (!root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    return rc;
}
