// Test entry for every Qt-side test executable. Each CTest test runs one case in its own
// process; before Qt starts we point the XDG folders at a fresh temporary folder so that no
// test ever reads or writes the real home, and remove it afterwards.
#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/ui/WebSchemes.h"
#include "tests/support/TestSupport.h"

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
        for (const char* sub : {"config", "data", "cache", "home"})
            std::filesystem::create_directories(root + "/" + sub);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        testsupport::setScratchRoot(QString::fromStdString(root));
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);

    ::testing::InitGoogleTest(&argc, argv);
    int rc = 0;
    {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        QCoreApplication::setApplicationName("Vantry");
        rc = RUN_ALL_TESTS();
    }
    if (!root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    return rc;
}
