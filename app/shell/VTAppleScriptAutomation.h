#pragma once
// Scripts driving open previews: the application commands (streaming and clipboard previews,
// opening a Markdown file, closing everything) and the document commands (refresh, copy,
// autoscroll, speed reading, full screen, scrolling, links to headings, statistics, the heading
// outline, printing with a profile), dispatched by command name; and the document's scripting
// properties (processor choices, source text, CriticMarkup, reading state, statistics,
// headings). Page work goes through the shell's documents as page script; every wait for the
// page is a callback, never a turn of the event loop.
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "app/shell/VTScriptCommand.h"

class AppController;

class VTAppleScriptAutomation {
  public:
    // "open_streaming_preview", "open markdown", "preview_clipboard", "close_all".
    static void handleApplicationCommand(AppController& controller, const QString& name,
                                         const VTScriptCommandPtr& command);
    // Finishes the command (later when the page is asked). Unknown names finish with nothing.
    static void handleDocumentCommand(AppController& controller, const QString& name, QObject* document,
                                      const VTScriptCommandPtr& command);
    // The document command names, in the order of the dispatch table.
    static const QStringList& documentCommandNames();

    // ---- scripting properties of a document
    static QString appleScriptProcessor(AppController& controller, QObject* document);
    // False (nothing stored) for a name that is no known processor.
    static bool setAppleScriptProcessor(AppController& controller, QObject* document, const QString& name);
    static QString appleScriptPreprocessor(AppController& controller, QObject* document);
    // False (nothing stored) for anything but true, yes, custom, false, no or "".
    static bool setAppleScriptPreprocessor(AppController& controller, QObject* document, const QString& value);
    static QString appleScriptSourceText(AppController& controller, QObject* document);
    static bool criticMarkupMode(AppController& controller, QObject* document);
    static void setCriticMarkupMode(AppController& controller, QObject* document, bool on);
    static void isAutoscrolling(AppController& controller, QObject* document, std::function<void(bool)> done);
    static void isSpeedReading(AppController& controller, QObject* document, std::function<void(bool)> done);
    static QVariantMap statisticsRecord(AppController& controller, QObject* document);
    // The heading outline (records "title", "id", "level", "children"), only the levels given.
    static void headings(AppController& controller, QObject* document, const QList<int>& levels,
                         std::function<void(const QList<QVariantMap>&)> done);
    static void currentHeadingID(AppController& controller, QObject* document, std::function<void(const QString&)> done);

    // ---- page scripts
    static constexpr const char* kCurrentHeadingIDScript =
        "(function(){if(Vantry.currentHeader&&Vantry.currentHeader.currentId){return "
        "Vantry.currentHeader.currentId()||'';}return '';})()";
    // A single-quoted script string literal ("''" for a null text).
    static QString scriptStringLiteral(const QString& text);
    static QString headingOutlineScript(const QList<int>& levels);
    // The page's JSON answer as heading records; anything that is no JSON list gives none.
    static QList<QVariantMap> headingsFromJSON(const QString& answer);
    static QString scrollToHeadingScript(const QString& id, const QString& title);
    static QString scrollToPercentScript(double percent);
    static QString scrollToLineScript(qint64 line);

    // Closes documents and windows (a window closes its Markdown document, else itself).
    static void closeScriptTargets(AppController& controller, const QList<QObject*>& targets);
};
