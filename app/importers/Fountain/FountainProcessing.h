#pragma once
// The application's door to the screenplay module: Fountain text to the preview's HTML
// fragment, and the screenplay log line.
#include <QString>

namespace Screenplay {

// The screenplay's HTML fragment ("<article>...</article>"), parsed with the line parser.
QString stringWithProcessedFountain(const QString& text);
// Logs the message at debug level when the "debugMode" default is on and the logger admits
// debug messages.
void logger(const QString& message);

// Connects the module's log lines to the application's logger and installs the renderer into
// the processor front end and the render pipeline. Called once at start-up.
void installFountainServices();

}  // namespace Screenplay
