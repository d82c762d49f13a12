#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <memory>

#include "app/document/DDVTLogFormatter.h"
#include "app/preview/SimplePreviewWindow.h"
#include "app/processing/OstrelVantry.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"

namespace {

// Logging stays off until "debugMode" is set; "debugLevel" picks how much is written.
void setUpLogging() {
    platform::log::setFormatter(std::make_shared<DDVTLogFormatter>());
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    auto apply = [&defaults](auto&&...) {
        platform::log::configureFromDefaults(defaults.boolForKey("debugMode"),
                                             int(defaults.integerForKey("debugLevel")));
    };
    apply();
    defaults.addObserver("debugMode", apply);
    defaults.addObserver("debugLevel", apply);
}

}  // namespace

int main(int argc, char** argv) {
    // Chromium refuses to start its sandbox as root; without this the window stays empty.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    platform::registerWebSchemes();  // before the application object, as Qt WebEngine requires
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("Vantry");
    platform::UserDefaults::standardUserDefaults().registerDefaults(
        OstrelVantry::registeredDefaults());
    setUpLogging();
    MultiMarkdown::VTInstallProcessorServices();

    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: vantry FILE.md...\n");
        return 2;
    }
    bool allFound = true;
    for (const QString& file : files) {
        const QFileInfo info(file);
        const char* problem = !info.exists()       ? "no such file"
                              : !info.isFile()     ? "not a file"
                              : !info.isReadable() ? "permission denied"
                                                   : nullptr;
        if (problem) {
            std::fprintf(stderr, "vantry: cannot open %s: %s\n", qPrintable(file), problem);
            allFound = false;
        }
    }
    if (!allFound) return 1;

    for (const QString& file : files) openSimplePreview(file);
    return app.exec();
}
