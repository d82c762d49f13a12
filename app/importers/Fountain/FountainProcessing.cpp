/*
 * Turns Fountain text into an HTML fragment by handing it to the screenplay module and converting
 * the result back to a QString. A static initialiser registers the installation step. When that
 * step runs, it routes the module's log lines to the application's logger and puts the same
 * renderer into the front end's and the pipeline's services.
 */
#include "app/importers/Fountain/FountainProcessing.h"

#include "Screenplay/SPHTMLScript.h"
#include "Screenplay/SPLog.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace Screenplay {

namespace {

// UTF-16 both ways, unit for unit: lone surrogates and byte-order marks pass unchanged.
sptext::String toModule(const QString& text) {
    // The length is passed explicitly, so a null character inside the text does not end it early.
    return sptext::String(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size()));
}

QString fromModule(const sptext::String& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

}  // namespace

QString stringWithProcessedFountain(const QString& text) {
    SPHTMLScript renderer(SPScript::initWithString(toModule(text)));
    return fromModule(renderer.html());
}

void logger(const QString& message) {
    if (!platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("debugMode")))
        return;
    if (!platform::log::enabled(platform::log::Level::Debug)) return;
    DDLogDebug(message);
}

void installFountainServices() {
    SPSetLogSink([](SPLogLevel level, const std::string& utf8) {
        const QString message = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        switch (level) {
            case SPLogLevel::Error: DDLogError(message); break;
            case SPLogLevel::Warning: DDLogWarn(message); break;
            case SPLogLevel::Info: DDLogInfo(message); break;
            // Debug lines take the detour through logger and so also need the "debugMode" default;
            // the other three levels go straight to the application's logger.
            case SPLogLevel::Debug: logger(message); break;
        }
    });

    // The table in force is copied and set back with one entry changed, so its other entries keep
    // their values.
    processing::FrontEndServices front = *processing::frontEndServices();
    front.stringWithProcessedFountain = &stringWithProcessedFountain;
    processing::setFrontEndServices(front);

    VTPipelineSourceServices pipeline;
    pipeline.stringWithProcessedFountain = &stringWithProcessedFountain;
    VTPipelineSourceServices::install(pipeline);
}

namespace {

// Screenplays render through the screenplay module, in the front end and the pipeline, once
// the processor's services are installed.
const bool g_fountainInstalledWithProcessors = [] {
    // Static initialisation just registers the step; the constant exists for this side effect.
    MultiMarkdown::VTAddProcessorServicesStep(&installFountainServices);
    return true;
}();

}  // namespace

}  // namespace Screenplay
