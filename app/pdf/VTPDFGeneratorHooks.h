#pragma once
// What the PDF generator asks of the export layer above it: the title the open export window
// shows for a document ("" when none is open) and the scripted export's state and log. The
// export layer installs them from the program's start; an unset one answers nothing (no title,
// no scripted export, nothing logged). Any thread.
#include <QString>
#include <functional>

class MarkdownDocument;

struct VTPDFGeneratorHooks {
    std::function<QString(const MarkdownDocument* document)> titleFieldText;
    std::function<bool()> isScriptedExportRunning;
    std::function<void(const QString& message)> appleScriptLog;

    static VTPDFGeneratorHooks current();
    // Empty members keep what was installed before.
    static void install(const VTPDFGeneratorHooks& hooks);
};
