#pragma once
// A URL command of the application's schemes as it arrives (app/shell/VTURLCommands.h runs them).
#include <QString>
#include <functional>

// Where a URL command comes from. A URL on the command line or over the instance socket may be
// any web page's link (a browser hands a clicked link to `vantry URL`), so it is outside input:
// it never runs page script, names no program that starts without a question, and changes only
// harmless display settings. A link of a preview page may only open files and show help. Only
// the same user's scripting over the session bus is trusted as automation.
enum class VTURLOrigin { Outside, PreviewPage, Automation };

struct VTURLRequest {
    QString urlText;
    VTURLOrigin origin = VTURLOrigin::Outside;
    // A text the sender handed over beside the URL (the share program's): `paste` previews
    // it instead of the clipboard.
    QString text;
    bool hasText = false;
    // For a caller that waits for a command that ends later (a web page fetched and opened):
    // called once when it has ended, with no text when it did its job, else with the reason.
    // The reply says whether it is still to come.
    std::function<void(const QString& error)> whenDone;
};
