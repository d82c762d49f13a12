// Test entry for every Qt-side test executable. Before Qt starts, the XDG folders point at a
// fresh temporary folder so that no test ever reads or writes the real home; it is removed
// at the end. A program runs its cases one after another in one process, so each case starts
// from the same place (see TestSandbox.h): empty XDG folders, the user defaults as they were
// before the first case, no defaults or notification observer a former case left behind, and
// the shared objects (platform/core/SharedInstance.h) made anew.
#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/core/NotificationCenter.h"
#include "platform/core/SharedInstance.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"
#include "tests/support/TestSandbox.h"
#include "tests/support/TestSupport.h"

namespace {

const char* const kXdgFolders[] = {"config", "data", "cache", "home"};

// The standard defaults' file goes with an empty persistent domain, and the folder it sat in
// with it, so that the configuration folder is as empty as a fresh process finds it.
void dropEmptyDefaultsFile(const std::string& root) {
    auto& standard = platform::UserDefaults::standardUserDefaults();
    if (!standard.persistentDomain().isEmpty()) return;
    std::error_code ec;
    const std::filesystem::path file = standard.filePath().toStdString();
    std::filesystem::remove(file, ec);
    const std::filesystem::path folder = file.parent_path();
    if (folder.string().rfind(root, 0) == 0 && std::filesystem::is_empty(folder, ec))
        std::filesystem::remove(folder, ec);
}

// Each case gets data and cache folders of its own, empty, as a fresh process would. The
// earlier cases' folders stay until the program ends: a shared object made in one of them
// may still keep its files there. The configuration folder holds only the user defaults,
// which are put back instead.
void installQtSandbox(const std::string& root) {
    auto defaults = std::make_shared<platform::UserDefaults::State>();
    auto notifications = std::make_shared<platform::NotificationCenter::Token>(0);
    auto cases = std::make_shared<int>(0);
    testsupport::addSandboxStep(
        [defaults, notifications, cases, root] {
            const std::string own = root + "/case-" + std::to_string(++*cases);
            std::error_code ec;
            std::filesystem::create_directories(own + "/data", ec);
            std::filesystem::create_directories(own + "/cache", ec);
            setenv("XDG_DATA_HOME", (own + "/data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (own + "/cache").c_str(), 1);
            *defaults = platform::UserDefaults::standardUserDefaults().state();
            *notifications = platform::NotificationCenter::defaultCenter().observerMark();
            dropEmptyDefaultsFile(root);
        },
        [defaults, notifications, root] {
            // What a case closed or let go is deleted before the next one starts.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            platform::endSharedInstances();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            platform::UserDefaults::standardUserDefaults().restoreState(*defaults);
            platform::NotificationCenter::defaultCenter().removeObserversAddedAfter(*notifications);
            dropEmptyDefaultsFile(root);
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
