/*
 * Turns named script commands into work on the open documents, either directly through the
 * controller's documents or as JavaScript run in a document's preview page. A command arrives by
 * name, has its arguments checked, and is ended with finish(), at once for direct work and from a
 * callback when the page has to answer first. Errors are set on the command before it is finished.
 * Page scripts are built as text here, and their answers come back as strings, "true" or "false"
 * or JSON, which small helpers turn into values. Callbacks hold guarded pointers, since the
 * controller or the document can go away during a wait.
 */
#include "app/shell/VTAppleScriptAutomation.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "app/preview/VTPreviewNavigation.h"
#include "app/shell/AppController.h"
#include "app/shell/VTScriptingSupport.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"

namespace {

// Upper bound handed to waitForPreviewReady by askWhenReady; page requests that call ask directly
// don't wait at all.
constexpr double kPreviewWaitSeconds = 30.0;
// Outlines nest by heading level; anything deeper than this is no outline.
constexpr int kMaxHeadingDepth = 64;

using platform::defaults;

using Done = std::function<void(const QString& answer)>;

// Runs the script in the document's page and hands on its answer.
void ask(AppController& controller, QObject* document, const QString& script, Done done) {
    controller.documents().evaluatePageScript(document, script, std::move(done));
}

// Waits for the page (up to 30 s; a page that is not ready is asked anyway), then asks it.
void askWhenReady(AppController& controller, QObject* document, const QString& script, Done done) {
    // The callback may run long after this function has returned, so both objects are held as
    // QPointers, which turn null when the object is destroyed; raw pointers would dangle.
    QPointer<AppController> self(&controller);
    QPointer<QObject> guard(document);
    controller.documents().waitForPreviewReady(document, kPreviewWaitSeconds,
                                               [self, guard, script, done](bool) {
                                                   // The caller still gets its answer, a null string,
                                                   // so a command waiting on it can finish. The callers
                                                   // cope with it: headingsFromJSON turns it into an
                                                   // empty list, currentHeadingID into "".
                                                   if (!self || !guard) {
                                                       if (done) done(QString());
                                                       return;
                                                   }
                                                   ask(*self, guard, script, done);
                                               });
}

// Runs a page script whose answer nobody needs, then finishes the command.
void runAndFinish(AppController& controller, QObject* document, const QString& script,
                  const VTScriptCommandPtr& command) {
    // The lambda's copy of the command pointer lets it be finished after the caller has returned.
    // Callers must therefore return straight after this call and not finish the command
    // themselves.
    ask(controller, document, script, [command](const QString&) { command->finish(); });
}

// Only the exact lower-case word counts, with space around it ignored. An empty or null answer, as
// from a page that gave none, reads as false.
bool isTrue(const QString& answer) { return answer.trimmed() == u"true"; }

// Declared ahead because it and headingRecord call each other, one step of depth per nested list.
QVariantList headingItemsToList(const QJsonArray& array, int depth);

// Builds one record with all four keys present whatever the page sent: a missing or wrongly typed
// title or id becomes an empty string, a level that is no number becomes 0, and children may be an
// empty list. Readers of the record can rely on the keys being there.
QVariantMap headingRecord(const QJsonObject& item, int depth) {
    QVariantMap record;
    const QJsonValue title = item.value(QStringLiteral("title"));
    const QJsonValue id = item.value(QStringLiteral("id"));
    const QJsonValue level = item.value(QStringLiteral("level"));
    record.insert(QStringLiteral("title"), title.isString() ? title.toString() : QString());
    record.insert(QStringLiteral("id"), id.isString() ? id.toString() : QString());
    record.insert(QStringLiteral("level"), level.isDouble() ? int(level.toDouble()) : 0);
    QList<QVariantMap> children;
    const QJsonValue childList = item.value(QStringLiteral("children"));
    // Stops the recursion on deeply nested input. Top-level items have depth 0, so an item at
    // depth 64 is still recorded but its children are dropped.
    if (childList.isArray() && depth < kMaxHeadingDepth)
        for (const QVariant& child : headingItemsToList(childList.toArray(), depth + 1)) children << child.toMap();
    // Stored as QList<QVariantMap>, not as QVariantList, so code that reads it back with value<>()
    // has to ask for a type that matches or converts.
    record.insert(QStringLiteral("children"), QVariant::fromValue(children));
    return record;
}

QVariantList headingItemsToList(const QJsonArray& array, int depth) {
    QVariantList list;
    // Entries that are not objects are skipped, so the result can be shorter than the array.
    for (const QJsonValue& value : array)
        if (value.isObject()) list << headingRecord(value.toObject(), depth);
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Page scripts

QString VTAppleScriptAutomation::scriptStringLiteral(const QString& text) {
    if (text.isNull()) return QStringLiteral("''");
    QString out = text;
    // Backslashes must be doubled first. Done later, this would also double the ones the following
    // replacements add, and \' would become \\', which ends the literal early. In the order used,
    // it's becomes 'it\'s'.
    out.replace(u'\\', QLatin1String("\\\\"));
    out.replace(u'\'', QLatin1String("\\'"));
    out.replace(u'\n', QLatin1String("\\n"));
    out.replace(u'\r', QLatin1String("\\r"));
    // U+2028 and U+2029 count as line terminators in JavaScript, and older engines reject them raw
    // inside a quoted string, so they are escaped like \n and \r.
    out.replace(QChar(0x2028), QLatin1String("\\u2028"));
    out.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return u'\'' + out + u'\'';
}

// Builds a script that returns the headings as nested JSON. A stack holds the current chain of
// parents: entries of the same or a deeper level are popped, then the heading goes under what
// remains. H2, H4, H3 gives one H2 with both others as its children, as the H3 pops the H4. Levels
// are filtered before the stack is touched, so with levels 1 and 3 an H3 that follows an H2 lands
// under the H1. Headings without text are left out.
QString VTAppleScriptAutomation::headingOutlineScript(const QList<int>& levels) {
    // The script reads null as "no filter", so an empty list of levels yields every heading; {1,2}
    // becomes [1,2].
    QString levelsText = QStringLiteral("null");
    if (!levels.isEmpty()) {
        QStringList parts;
        for (int level : levels) parts << QString::number(level);
        levelsText = u'[' + parts.join(u',') + u']';
    }
    return QStringLiteral(
               "(function(levels){"
               "if(!window.Vantry||!Vantry.document||!Vantry.document.allHeaders){return '[]';}"
               "if(Array.isArray(Vantry.document.headers)){Vantry.document.headers.length=0;}"
               "var all=Vantry.document.allHeaders()||[];"
               "var root={level:0,children:[]};var stack=[root];"
               "for(var i=0;i<all.length;i++){var el=all[i];"
               "var m=/^H(\\d+)/i.exec(el.tagName||'');if(!m){continue;}"
               "var level=parseInt(m[1],10);"
               "if(levels&&levels.indexOf(level)<0){continue;}"
               // The text as written: without the change markers a save puts in.
               "var c=el.cloneNode(true);c.querySelectorAll('ins.diff-marker').forEach(function(d){d.remove();});"
               "var title=(c.textContent||'').replace(/\\s+/g,' ').trim();if(!title){continue;}"
               "var item={title:title,id:el.id||'',level:level,children:[]};"
               "while(stack.length>1&&stack[stack.length-1].level>=level){stack.pop();}"
               "stack[stack.length-1].children.push(item);stack.push(item);}"
               "return JSON.stringify(root.children);})(%1)")
        .arg(levelsText);
}

QList<QVariantMap> VTAppleScriptAutomation::headingsFromJSON(const QString& answer) {
    const QString trimmed = answer.trimmed();
    // A script without a usable result can answer with nothing or with the words null or
    // undefined; these are sorted out before the parser sees them.
    if (trimmed.isEmpty() || trimmed == u"null" || trimmed == u"undefined") return {};
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    // A valid JSON object is turned down as well, since the outline is a list at its top level.
    if (error.error != QJsonParseError::NoError || !json.isArray()) return {};
    QList<QVariantMap> records;
    for (const QVariant& item : headingItemsToList(json.array(), 0)) records << item.toMap();
    return records;
}

// Looks for the id first and falls back to the title only if no element has that id. Titles are
// compared exactly, including case, after change markers are removed and runs of white space
// collapsed, the same treatment headingOutlineScript gives them, so a title taken from the outline
// matches here. The first match wins. The page stops 40 pixels above the heading, but never above
// the top: a heading at 500 scrolls to 460, one at 20 to 0. Answers 'true' or 'false'.
QString VTAppleScriptAutomation::scrollToHeadingScript(const QString& id, const QString& title) {
    // Both literals go in through one two-argument arg() call. With two chained calls, a "%2"
    // inside the id would be replaced by the title.
    return QStringLiteral(
               "(function(id,title){var el=null;"
               "if(id){try{el=document.getElementById(id);}catch(e){el=null;}}"
               "var wanted=(title||'').replace(/\\s+/g,' ').trim();"
               "if(!el&&wanted&&window.Vantry&&Vantry.document&&Vantry.document.allHeaders){"
               "var all=Vantry.document.allHeaders()||[];"
               "for(var i=0;i<all.length;i++){"
               "var c=all[i].cloneNode(true);c.querySelectorAll('ins.diff-marker').forEach(function(d){d.remove();});"
               "if((c.textContent||'').replace(/\\s+/g,' ').trim()===wanted){el=all[i];break;}}}"
               "if(!el){return 'false';}"
               "var top=el.getBoundingClientRect().top+(window.pageYOffset||0);"
               "window.scrollTo(window.pageXOffset||0,Math.max(0,top-40));return 'true';})(%1,%2)")
        .arg(scriptStringLiteral(id.isEmpty() ? QString() : id),
             scriptStringLiteral(title.isEmpty() ? QString() : title));
}

// The percentage is taken of the scrollable distance, page height less window height, not of the
// whole page. With a page of 3000 pixels and a window of 1000, 50 scrolls to 1000 and 100 to 2000,
// the very end. Negative results are raised to 0.
QString VTAppleScriptAutomation::scrollToPercentScript(double percent) {
    return QStringLiteral(
               "(function(p){var h=Math.max(document.documentElement.scrollHeight,"
               "document.body?document.body.scrollHeight:0);"
               "window.scrollTo(window.pageXOffset||0,Math.max(0,(h-window.innerHeight)*p/100));"
               "return 'true';})(%1)")
        .arg(QString::number(percent, 'g', 12));
}

QString VTAppleScriptAutomation::scrollToLineScript(qint64 line) {
    return QStringLiteral("(function(n){window.scrollTo(window.pageXOffset||0,Math.max(0,(n-1)*24));"
                          "return 'true';})(%1)")
        .arg(line);
}

// ---------------------------------------------------------------------------------------------
// Application commands

void VTAppleScriptAutomation::handleApplicationCommand(AppController& controller, const QString& name,
                                                       const VTScriptCommandPtr& command) {
    if (name == u"open_streaming_preview") {
        controller.openStreamingClipboard();
    } else if (name == u"open markdown") {
        const QVariant direct = command->directParameter();
        QString path;
        if (direct.metaType().id() == QMetaType::QString) {
            const QString text = direct.toString();
            path = text.startsWith(QLatin1String("file:")) ? QUrl(text).toLocalFile() : text;
        }
        // Paths from outside are absolute and hold no NUL; nothing else is a file.
        if (path.isEmpty() || !QDir::isAbsolutePath(path) || path.contains(QChar(0))) {
            command->setError(VTScriptError::kBadParameter, QStringLiteral("open markdown requires a file"));
        } else if (!QFileInfo::exists(path)) {
            // Nothing would open: the script hears it rather than a success.
            command->setError(VTScriptError::kNotFound,
                              QStringLiteral("open markdown: no such file: %1").arg(QDir::cleanPath(path).left(2000)));
        } else {
            QString headingId;
            // If the heading argument can't be read, nothing is queued and the command goes on to
            // finish below.
            if (VTScriptTextArgument(*command, {"ID", "id"}, &headingId))
                controller.vt_queueURLOpenPaths({QDir::cleanPath(path)}, false, headingId, true);
        }
    } else if (name == u"preview_clipboard") {
        controller.openClipboardPreview();
    } else if (name == u"close_all") {
        controller.closeAllDocuments();
    }
    // Every branch ends here, failed ones too, with the error already set. An unknown name does
    // nothing but finish.
    command->finish();
}

// ---------------------------------------------------------------------------------------------
// Document commands

const QStringList& VTAppleScriptAutomation::documentCommandNames() {
    // Built on first use and kept for the life of the program, so the returned reference stays
    // valid.
    static const QStringList names = {
        "close",           "refresh preview",    "reveal in finder", "show highlights", "copy html",
        "copy rtf",        "autoscroll",         "stop autoscroll",  "pause autoscroll", "speed read",
        "stop speed read", "pause speed read",   "full screen",      "scroll to heading", "vantry link",
        "scroll to position", "get_statistics",  "headings",         "print with profile"};
    return names;
}

// Takes a mix of documents and windows. Null entries are skipped, and an object that is neither an
// open document nor a widget is ignored.
void VTAppleScriptAutomation::closeScriptTargets(AppController& controller, const QList<QObject*>& targets) {
    auto& documents = controller.documents();
    for (QObject* target : targets) {
        if (!target) continue;
        // Asked anew for each target, because closing an earlier one can change the list of open
        // documents.
        if (documents.documents().contains(target)) {
            documents.closeDocument(target);
        } else if (auto* window = qobject_cast<QWidget*>(target)) {
            if (QObject* document = documents.documentForWindow(window); document && documents.isMarkdownDocument(document))
                documents.closeDocument(document);
            else
                window->close();
        }
    }
}

// Must finish the command once on every path. Branches that work at once fall through to the
// finish at the end; branches that ask the page return early and leave finishing to their
// callback. A new branch has to follow one of the two patterns, or the script waits forever or is
// finished twice.
void VTAppleScriptAutomation::handleDocumentCommand(AppController& controller, const QString& name,
                                                    QObject* document, const VTScriptCommandPtr& command) {
    // This reference is for use during the call only. Callbacks capture the pointer instead, which
    // is what they need once this function has returned.
    VTScriptCommand& c = *command;
    auto& documents = controller.documents();
    QPointer<AppController> self(&controller);
    QPointer<QObject> guard(document);

    if (name == u"close") {
        VTAppleScriptLog(QStringLiteral("handleCloseScriptCommand"));
        closeScriptTargets(controller, {document});
    } else if (name == u"refresh preview") {
        VTAppleScriptLog(QStringLiteral("handleRefreshPreviewScriptCommand"));
        documents.refreshPreview(document);
    } else if (name == u"reveal in finder") {
        documents.revealInFinder(document);
    } else if (name == u"show highlights") {
        // Nothing for an HTML document, and nothing while the highlighter runs by itself.
        if (!documents.isHTML(document))
            platform::dispatchMainAsync([self, guard] {
                if (self && guard && !defaults().boolForKey(QStringLiteral("autoHighlight")))
                    self->documents().runKeywordHighlighter(guard);
            });
    } else if (name == u"copy html") {
        documents.copyHTML(document);
    } else if (name == u"copy rtf") {
        documents.copyRTF(document);
    } else if (name == u"autoscroll") {
        std::optional<double> wpm;
        // A false result means the argument was given but couldn't be used, so the command ends
        // without touching the page. A missing argument leaves wpm empty, and autoscroll starts at
        // the speed the page already has.
        if (!VTScriptNumberArgument(c, {"WPM", "wpm"}, &wpm)) return c.finish();
        QString script;
        // The speed is set ahead of start() in the same script. Fractions are cut off: 250.7 is
        // sent as 250.
        if (wpm) script += QStringLiteral("Vantry.autoscroll.setWPM(%1);").arg(qint64(*wpm));
        script += QStringLiteral("Vantry.autoscroll.start()");
        return runAndFinish(controller, document, script, command);
    } else if (name == u"stop autoscroll") {
        return runAndFinish(controller, document, QStringLiteral("Vantry.autoscroll.stop()"), command);
    } else if (name == u"pause autoscroll") {
        return runAndFinish(controller, document, QStringLiteral("Vantry.autoscroll.pause()"), command);
    } else if (name == u"speed read") {
        return runAndFinish(controller, document, QStringLiteral("Vantry.speedread.toggle()"), command);
    } else if (name == u"stop speed read") {
        return runAndFinish(controller, document, QStringLiteral("Vantry.speedread.stop(true)"), command);
    } else if (name == u"pause speed read") {
        return runAndFinish(controller, document, QStringLiteral("Vantry.speedread.pauseToggle()"), command);
    } else if (name == u"full screen") {
        std::optional<bool> enabled;
        if (!VTScriptBoolArgument(c, {"Enabled", "enabled"}, &enabled)) return c.finish();
        // Shared by both ways in, the direct one with a given state and the one that first asks
        // the page. The second runs later, so the objects are checked again and a vanished
        // document just finishes the command.
        auto apply = [self, guard, command](bool on) {
            if (!self || !guard) return command->finish();
            runAndFinish(*self, guard, QStringLiteral("Vantry.util.setFullScreen(%1)").arg(on ? "true" : "false"),
                         command);
        };
        if (enabled) return apply(*enabled);
        // Without an argument the command toggles: the page reports its present state and the
        // opposite is applied. An answer other than "true", an empty one included, switches full
        // screen on.
        return ask(controller, document, QStringLiteral("Vantry.config.fullScreen ? 'true' : 'false'"),
                   [apply](const QString& answer) { apply(!isTrue(answer)); });
    } else if (name == u"scroll to heading") {
        QString id, title;
        if (!VTScriptTextArgument(c, {"ID", "id"}, &id) || !VTScriptTextArgument(c, {"Title", "title"}, &title))
            return c.finish();
        if (id.isEmpty() && title.isEmpty()) {
            c.setError(VTScriptError::kBadParameter, QStringLiteral("scroll to heading requires title or id"));
            return c.finish();
        }
        return ask(controller, document, scrollToHeadingScript(id, title), [command](const QString& answer) {
            // The page answers 'false' when neither id nor title matched, and an empty answer
            // counts the same, so the script hears of a failure instead of a silent success.
            if (!isTrue(answer))
                command->setError(VTScriptError::kCommandFailed, QStringLiteral("Heading not found in preview"));
            command->finish();
        });
    } else if (name == u"vantry link") {
        QString id;
        if (!VTScriptTextArgument(c, {"ID", "id"}, &id)) return c.finish();
        // Ends the command in every case, whether called at once with a given id or as the
        // callback for the page's current heading. The file path is read here rather than before
        // the wait, so a document saved or moved meanwhile gives its present path, and a destroyed
        // one gives an empty path and the first error.
        auto link = [self, guard, command](const QString& headingId) {
            const QString path = self && guard ? self->documents().fileURL(guard).toLocalFile() : QString();
            if (path.isEmpty()) {
                command->setError(VTScriptError::kCommandFailed,
                                  QStringLiteral("Document has no file path; save the document first"));
                return command->finish(QString(""));
            }
            if (headingId.isEmpty()) {
                command->setError(VTScriptError::kCommandFailed, QStringLiteral("No heading id available"));
                return command->finish(QString(""));
            }
            command->finish(VTLinkURLForFileAndHeading(path, headingId));
        };
        if (!id.isEmpty()) return link(id);
        // Only this route waits for the page, because the current heading is known there alone.
        return askWhenReady(controller, document, QString::fromLatin1(kCurrentHeadingIDScript), link);
    } else if (name == u"scroll to position") {
        std::optional<double> percent, line;
        if (!VTScriptNumberArgument(c, {"Percent", "percent"}, &percent) ||
            !VTScriptNumberArgument(c, {"Line", "line"}, &line))
            return c.finish();
        // Tested with the optionals, not their values, so a percent of 0 is a valid request for
        // the top of the page.
        if (!percent && !line) {
            c.setError(VTScriptError::kBadParameter, QStringLiteral("scroll to position requires percent or line"));
            return c.finish();
        }
        // Percent wins when both are given; line is then ignored.
        const QString script = percent ? scrollToPercentScript(*percent) : scrollToLineScript(qint64(*line));
        return runAndFinish(controller, document, script, command);
    } else if (name == u"get_statistics") {
        return c.finish(statisticsRecord(controller, document));
    } else if (name == u"headings") {
        QList<int> levels;
        const QVariant given = c.argument({"Levels", "levels"});
        // An argument that is no list leaves levels empty, which means all headings.
        if (given.metaType().id() == QMetaType::QVariantList || given.metaType().id() == QMetaType::QStringList) {
            for (const QVariant& item : given.toList()) {
                const int type = item.metaType().id();
                // List items of other types, such as booleans, are skipped. A text like "2" counts
                // as 2, while "x" gives 0, which matches no heading: a list of only such texts
                // yields an empty outline, not an unfiltered one.
                if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double)
                    levels << item.toInt();
                else if (type == QMetaType::QString)
                    levels << item.toString().trimmed().toInt();  // a text that is no number: 0
            }
        }
        return headings(controller, document, levels, [command](const QList<QVariantMap>& list) {
            command->finish(QVariant::fromValue(list));
        });
    } else if (name == u"print with profile") {
        QString profile;
        if (!VTScriptTextArgument(c, {"Profile", "profile", "with profile"}, &profile)) return c.finish();
        if (profile.isEmpty()) {
            c.setError(VTScriptError::kBadParameter, QStringLiteral("print with profile requires profile name"));
            return c.finish();
        }
        VTScriptingServices& services = VTSharedScriptingServices();
        // Loading a profile changes the shared current one, so its name is noted first and loaded
        // again after the print call. If no name was current, the profile just loaded stays in
        // place.
        const QString previous = services.currentProfileName();
        VTError error;
        if (!services.loadProfile(profile, &error)) {
            c.setError(VTScriptError::kCommandFailed,
                       error.message.isEmpty() ? QStringLiteral("Profile not found") : error.message);
            return c.finish();
        }
        services.printDocument(document);
        if (!previous.isEmpty()) services.loadProfile(previous, nullptr);
    }
    // Reached by the branches that did not return, and by unknown names.
    c.finish();
}

// ---------------------------------------------------------------------------------------------
// Scripting properties

QString VTAppleScriptAutomation::appleScriptProcessor(AppController& controller, QObject* document) {
    auto& documents = controller.documents();
    const QString override = documents.scriptingProcessorOverride(document);
    if (!override.isEmpty()) return override;
    const QString fromText = documents.perDocumentProcessors(document).value(QStringLiteral("processor")).toString();
    const QString lower = fromText.trimmed().toLower();
    // These words are switches rather than processor names, so they fall through to the default. A
    // name that can't be normalized is still reported, as written but trimmed.
    if (!lower.isEmpty() && lower != u"true" && lower != u"false" && lower != u"custom") {
        const QString normalized = VTNormalizedProcessorName(fromText);
        return normalized.isEmpty() ? fromText.trimmed() : normalized;
    }
    const QString stored = defaults().stringForKey(QStringLiteral("defaultProcessor"));
    return stored.isEmpty() ? QStringLiteral("MultiMarkdown") : stored;
}

bool VTAppleScriptAutomation::setAppleScriptProcessor(AppController& controller, QObject* document,
                                                      const QString& name) {
    auto& documents = controller.documents();
    // Stays empty for a blank name, which removes the override, so the getter falls back to the
    // document's text and the defaults.
    QString stored;
    if (!name.trimmed().isEmpty()) {
        stored = VTNormalizedProcessorName(name);
        if (stored.isEmpty()) return false;  // no command line comes in over the bus
    }
    // Both overrides are written by one call, so the present preprocessor override is passed back
    // in; an empty string there would lose it. The preview is refreshed afterwards so that it uses
    // the new choice.
    documents.setScriptingProcessorOverrides(document, stored, documents.scriptingPreprocessorOverride(document));
    documents.refreshPreview(document);
    return true;
}

QString VTAppleScriptAutomation::appleScriptPreprocessor(AppController& controller, QObject* document) {
    auto& documents = controller.documents();
    const QString override = documents.scriptingPreprocessorOverride(document);
    if (!override.isEmpty()) return override;
    const QString fromText = documents.perDocumentProcessors(document).value(QStringLiteral("preprocessor")).toString();
    // With neither an override nor an entry in the text, the answer is the word "false", not an
    // empty string.
    return fromText.isEmpty() ? QStringLiteral("false") : fromText;
}

bool VTAppleScriptAutomation::setAppleScriptPreprocessor(AppController& controller, QObject* document,
                                                         const QString& value) {
    const std::optional<QString> stored = VTNormalizedPreprocessorValue(value);
    // An empty optional means the value was rejected, and nothing is stored or refreshed.
    if (!stored) return false;
    auto& documents = controller.documents();
    documents.setScriptingProcessorOverrides(document, documents.scriptingProcessorOverride(document), *stored);
    documents.refreshPreview(document);
    return true;
}

QString VTAppleScriptAutomation::appleScriptSourceText(AppController& controller, QObject* document) {
    const QString text = controller.documents().text(document);
    // Null becomes an empty, non-null string, so an empty document still reads as text.
    return text.isNull() ? QString("") : text;
}

bool VTAppleScriptAutomation::criticMarkupMode(AppController& controller, QObject* document) {
    return controller.documents().processCriticMarkup(document);
}

void VTAppleScriptAutomation::setCriticMarkupMode(AppController& controller, QObject* document, bool on) {
    auto& documents = controller.documents();
    // Setting the present state again costs no refresh and leaves the stored preference alone.
    if (documents.processCriticMarkup(document) == on) return;
    documents.setProcessCriticMarkup(document, on);
    // The choice is also saved as a preference, so it reaches beyond this document.
    defaults().setBool(on, QStringLiteral("shouldLoadCritic"));
    documents.refreshPreview(document);
}

// Asks at once without waiting for the page, so a page that gives no answer is reported as not
// scrolling. The result comes through done, not as a return value.
void VTAppleScriptAutomation::isAutoscrolling(AppController& controller, QObject* document,
                                              std::function<void(bool)> done) {
    ask(controller, document, QStringLiteral("(Vantry.autoscroll && Vantry.autoscroll.scrolling) ? 'true' : 'false'"),
        [done](const QString& answer) { done(isTrue(answer)); });
}

void VTAppleScriptAutomation::isSpeedReading(AppController& controller, QObject* document,
                                             std::function<void(bool)> done) {
    ask(controller, document,
        QStringLiteral("(Vantry.speedread && Vantry.speedread.active && Vantry.speedread.active()) ? 'true' : 'false'"),
        [done](const QString& answer) { done(isTrue(answer)); });
}

QVariantMap VTAppleScriptAutomation::statisticsRecord(AppController& controller, QObject* document) {
    // Counted from the source text, not the page, so no callback is needed. A missing part of the
    // result becomes an empty map.
    const QVariantMap result = VTSharedScriptingServices().statisticsForText(controller.documents().text(document));
    return VTScriptingStatisticsRecord(result.value(QStringLiteral("stats")).toMap(),
                                       result.value(QStringLiteral("readability")).toMap());
}

void VTAppleScriptAutomation::headings(AppController& controller, QObject* document, const QList<int>& levels,
                                       std::function<void(const QList<QVariantMap>&)> done) {
    // Without a document, done is called before this function returns; otherwise it comes from the
    // page's callback.
    if (!document) return done({});
    askWhenReady(controller, document, headingOutlineScript(levels),
                 [done](const QString& answer) { done(headingsFromJSON(answer)); });
}

void VTAppleScriptAutomation::currentHeadingID(AppController& controller, QObject* document,
                                               std::function<void(const QString&)> done) {
    askWhenReady(controller, document, QString::fromLatin1(kCurrentHeadingIDScript),
                 [done](const QString& answer) { done(answer.isNull() ? QString("") : answer); });
}
