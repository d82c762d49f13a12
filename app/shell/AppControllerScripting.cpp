// The application's scripting commands: open, quit, close, print and save, the export profile
// commands, the one export command behind all ten export types, the profiles and preferences a
// script reads, and the style properties of the application and its windows.
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QTimeZone>
#include <QVBoxLayout>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/shell/AppController.h"
#include "app/shell/ExportAppleScriptHandler.h"
#include "app/shell/VTAppleScriptAutomation.h"
#include "app/shell/VTScriptingObjects.h"
#include "app/shell/VTScriptingSupport.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/SessionBusCommands.h"
#include "platform/ui/WindowTabGroup.h"
#include "platform/core/VariantNumbers.h"

namespace {

// The shared settings store. setDefaultStyle writes the style index here, and the MathJax switches
// at the end of the file read and write their on/off values here.
platform::UserDefaults& scriptDefaults() { return platform::UserDefaults::standardUserDefaults(); }

// Text for the log lines, never for a script's reply. A map is flattened one level, in key order:
// a = 1 and b = "x" give "{a=1, b=x}". A nested map or list has no text form of its own and shows
// as empty. The cuts at 200 and 500 characters keep one long value from flooding the log.
QString describe(const QVariant& value) {
    if (!value.isValid()) return QStringLiteral("(none)");
    if (value.metaType().id() == QMetaType::QVariantMap) {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << QStringLiteral("%1=%2").arg(it.key(), it.value().toString().left(200));
        return QStringLiteral("{%1}").arg(parts.join(QStringLiteral(", ")));
    }
    return value.toString().left(500);
}

QString describe(const QObject* object) {
    return object ? QStringLiteral("%1(%2)").arg(QLatin1String(object->metaObject()->className()), object->objectName())
                  : QStringLiteral("(none)");
}

// A script's path text: "file:" URLs give their path; other texts are taken as they are.
QString pathFromScriptText(const QString& text) {
    if (!text.startsWith(QLatin1String("file:"))) return text;
    const QString path = QUrl(text).toLocalFile();
    return path.isEmpty() ? text : path;
}

// An embedded zero character is refused because system calls end a path there, so the file touched
// would not be the one that was checked. Empty text is not absolute and fails too; callers that
// want to let an empty path through must test for it first.
bool isAcceptablePath(const QString& path) { return QDir::isAbsolutePath(path) && !path.contains(QChar(0)); }

// The entry whose name, bundle resource or identifier equals the name in any case.
qint64 styleIndexMatching(const QString& name, bool caseSensitiveNameOnly) {
    VTStyleManager& manager = VTStyleManager::sharedManager();
    const QString lower = name.toLower();
    for (const VTStyleEntry& entry : manager.orderedEntries()) {
        const bool match = caseSensitiveNameOnly
                               ? entry.name() == name
                               : (entry.name().toLower() == lower || entry.bundleResource().toLower() == lower ||
                                  entry.identifier().toLower() == lower);
        if (!match) continue;
        // The position in orderedEntries() is not the index that callers need, so the manager is
        // asked for it by identifier. An entry without a usable index is passed over in the exact
        // mode, where a later entry of the same name may still serve.
        const qint64 index = manager.indexForEntryWithIdentifier(entry.identifier());
        if (index != VTStyleManager::kNotFound && index >= 0) return index;
        if (!caseSensitiveNameOnly) return VTStyleManager::kNotFound;  // the first match decides
    }
    return VTStyleManager::kNotFound;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Plain commands

void AppController::handleOpenScriptCommand(const VTScriptCommandPtr& command) {
    VTAppleScriptLog(QStringLiteral("handleOpenScriptCommand"));
    // The items are sorted into two lists first and nothing opens until the loop is through. A
    // wrong type or a refused URL therefore stops the whole command, even when earlier items were
    // good, while a missing file only ends up in the error text.
    QStringList paths, unusable;
    const QVariant direct = command->directParameter();
    // A single value is wrapped into a list of one, so one loop serves both forms. A missing
    // parameter becomes one invalid item and is refused below as a bad parameter. An empty list
    // passes the loop and finishes with nothing opened and no error.
    const QVariantList items = direct.metaType().id() == QMetaType::QVariantList ||
                                       direct.metaType().id() == QMetaType::QStringList
                                   ? direct.toList()
                                   : QVariantList{direct};
    for (const QVariant& item : items) {
        if (item.metaType().id() != QMetaType::QString) {
            command->setError(VTScriptError::kBadParameter, QStringLiteral("open takes file paths or file URLs"));
            command->finish();
            return;
        }
        const QString text = item.toString();
        if (text.startsWith(QLatin1String("file:"))) {
            // A non-empty reason from VTUnkeptURLNameReason refuses the command and becomes the
            // error text. The test needs the URL as written, so it comes before the conversion to
            // a local path.
            if (const QString unkept = VTUnkeptURLNameReason(text); !unkept.isEmpty()) {
                command->setError(VTScriptError::kBadParameter, unkept);
                command->finish();
                return;
            }
        }
        // Plain text goes through VTPOSIXPathFromScriptPath here, unlike pathFromScriptText, which
        // leaves it as it is. When the conversion gives nothing, the original text goes into the
        // list of unusable names, so the error still shows what was asked for.
        QString path = text.startsWith(QLatin1String("file:")) ? QUrl(text).toLocalFile() : VTPOSIXPathFromScriptPath(text);
        if (!path.isEmpty() && isAcceptablePath(path) && QFileInfo::exists(path))
            paths << QDir::cleanPath(path);
        else
            unusable << (path.isEmpty() ? text : path);
    }
    // There is no open-documents event on the bus to fall back on.
    VTOpenTrace(QStringLiteral("handleOpenScriptCommand paths=%1").arg(paths.join(QStringLiteral(", "))));
    if (!paths.isEmpty()) vt_openDocumentPaths(paths);
    // What is there opens; the script hears of every name that could not.
    if (!unusable.isEmpty())
        command->setError(VTScriptError::kNotFound, QStringLiteral("open: no such file (or not an absolute path): %1")
                                                        .arg(unusable.join(QStringLiteral(", ")).left(2000)));
    command->finish();
}

// There are two ways to the reply. A URL dealt with at once is answered at the end of this method;
// one that needs fetching is answered later by whenDone. Only one of the two may finish the
// command.
void AppController::handleOpenLocationScriptCommand(const VTScriptCommandPtr& command) {
    const QVariant direct = command->directParameter();
    if (!direct.isValid() || direct.metaType().id() != QMetaType::QString || direct.toString().isEmpty()) {
        // An absent parameter and an unusable one get different error numbers: no value at all is
        // kMissingParameter, while a value that is not text, or is empty text, is kBadParameter.
        command->setError(direct.isValid() ? VTScriptError::kBadParameter : VTScriptError::kMissingParameter,
                          QStringLiteral("open location takes a URL as its direct parameter"));
        return command->finish();
    }
    VTAppleScriptLog(QStringLiteral("handleOpenLocationScriptCommand"));
    VTURLRequest request;
    request.urlText = direct.toString();
    request.origin = VTURLOrigin::Automation;
    // A page fetched for the script answers when it has been fetched and opened, or has failed.
    request.whenDone = [command](const QString& error) {
        if (!error.isEmpty()) command->setError(VTScriptError::kFailed, error);
        command->finish();
    };
    const VTURLEventReply reply = handleGetURLEvent(request);
    // While the request is pending, whenDone holds the command and finishes it. Going on to the
    // lines below would answer the script before the page is there.
    if (reply.pending) return;
    if (reply.reply != Reply::Success)
        command->setError(VTScriptError::kFailed, reply.reason.isEmpty() ? QStringLiteral("The URL was not handled")
                                                                         : reply.reason);
    command->finish();
}

// Neither does anything here, so neither may answer as if it had.
void AppController::handlePrintScriptCommand(const VTScriptCommandPtr& command) {
    DDLogDebug(QStringLiteral("AppleScript print command received"));
    command->setError(VTScriptError::kFailed,
                      QStringLiteral("print does not run from scripts: export a PDF, or print from the window"));
    command->finish();
}

void AppController::handleSaveScriptCommand(const VTScriptCommandPtr& command) {
    DDLogDebug(QStringLiteral("AppleScript save command received"));
    command->setError(VTScriptError::kFailed,
                      QStringLiteral("save does not run from scripts: Vantry shows files and does not write them; "
                                     "export to write a copy"));
    command->finish();
}

void AppController::handleQuitScriptCommand(const VTScriptCommandPtr& command) {
    command->finish();
    // The reply goes out before the quit begins. The quit is the one of the Quit menu item: the
    // windows are asked to close (a window with unsaved changes may ask its question and refuse),
    // and when all have closed the event loop ends and the process exits.
    QPointer<AppController> self(this);
    // The block runs on a later turn, when the controller may already be gone, so it holds a
    // guarded pointer and does nothing if that has become null.
    platform::dispatchMainAsync([self] {
        if (self) QCoreApplication::quit();
    });
}

void AppController::handleCloseScriptCommand(const VTScriptCommandPtr& command) {
    VTAppleScriptLog(QStringLiteral("handleCloseScriptCommand"));
    // Null receivers are left out, so closeScriptTargets gets only objects that exist. If none
    // remain it is still called, with an empty list, and the command finishes without an error.
    QList<QObject*> targets;
    for (const auto& receiver : command->receivers)
        if (receiver) targets << receiver.data();
    VTAppleScriptAutomation::closeScriptTargets(*this, targets);
    command->finish();
}

// The checks run from missing to wrong type to unknown key, and the handler is reached only when
// all have passed, so a refused command leaves the stored profiles untouched. Each exit finishes
// the command once; a new early return must do the same or the script waits for a reply.
void AppController::handleCreateProfileScriptCommand(const VTScriptCommandPtr& command) {
    const QVariant name = command->directParameter();
    const QVariant properties = command->argument(QStringLiteral("Properties"));
    if (!name.isValid() || !properties.isValid()) {
        command->setError(VTScriptError::kMissingParameter, QString());
        return command->finish();
    }
    if (name.metaType().id() != QMetaType::QString || properties.metaType().id() != QMetaType::QVariantMap) {
        command->setError(VTScriptError::kBadParameter, QStringLiteral("create profile takes a name and a record"));
        return command->finish();
    }
    // One key that is no export setting refuses the whole record, so a misspelled key is reported
    // to the script and not silently dropped from the new profile. The key is quoted up to 200
    // characters.
    if (const QString key = VTPropertyThatIsNoExportSetting(properties.toMap()); !key.isEmpty()) {
        command->setError(VTScriptError::kBadParameter, QStringLiteral("“%1” is no export setting").arg(key.left(200)));
        return command->finish();
    }
    VTError error;
    if (ExportAppleScriptHandler::createProfileWithName(name.toString(), properties.toMap(), &error))
        DDLogDebug(QStringLiteral("Profile '%1' created successfully").arg(name.toString()));
    else
        command->setError(VTScriptError::kFailed, error.message);
    command->finish();
}

// The same checks in the same order as for creating a profile. What differs is the last step: when
// updateProfileWithName fails, the script gets kNotFound with the handler's message, where
// creation answers kFailed.
void AppController::handleUpdateProfileScriptCommand(const VTScriptCommandPtr& command) {
    const QVariant name = command->directParameter();
    const QVariant properties = command->argument(QStringLiteral("Properties"));
    if (!name.isValid() || !properties.isValid()) {
        command->setError(VTScriptError::kMissingParameter, QString());
        return command->finish();
    }
    if (name.metaType().id() != QMetaType::QString || properties.metaType().id() != QMetaType::QVariantMap) {
        command->setError(VTScriptError::kBadParameter, QStringLiteral("update profile takes a name and a record"));
        return command->finish();
    }
    if (const QString key = VTPropertyThatIsNoExportSetting(properties.toMap()); !key.isEmpty()) {
        command->setError(VTScriptError::kBadParameter, QStringLiteral("“%1” is no export setting").arg(key.left(200)));
        return command->finish();
    }
    VTError error;
    if (ExportAppleScriptHandler::updateProfileWithName(name.toString(), properties.toMap(), &error))
        DDLogDebug(QStringLiteral("Profile '%1' updated successfully").arg(name.toString()));
    else
        command->setError(VTScriptError::kNotFound, error.message);
    command->finish();
}

void AppController::handleGetProfileScriptCommand(const VTScriptCommandPtr& command) {
    const QVariant name = command->directParameter();
    if (!name.isValid()) {
        command->setError(VTScriptError::kMissingParameter, QString());
        return command->finish();
    }
    if (name.metaType().id() != QMetaType::QString) {
        command->setError(VTScriptError::kBadParameter, QStringLiteral("get profile takes a name"));
        return command->finish();
    }
    // The optional tells a missing profile from one with an empty record: no value gives the
    // kNotFound error, while an empty map is still sent as the result.
    const auto properties = ExportAppleScriptHandler::getProfileProperties(name.toString());
    if (!properties) {
        command->setError(VTScriptError::kNotFound, QStringLiteral("Profile '%1' not found").arg(name.toString()));
        return command->finish();
    }
    command->finish(*properties);
}

void AppController::handleOpenStreamingPreviewScriptCommand(const VTScriptCommandPtr& command) {
    VTAppleScriptLog(QStringLiteral("handleOpenStreamingPreviewScriptCommand"));
    // The command is handed over unfinished: this method does not call finish, so the reply is
    // left to handleApplicationCommand. The same holds for the open markdown, clipboard and close
    // all commands below.
    VTAppleScriptAutomation::handleApplicationCommand(*this, QStringLiteral("open_streaming_preview"), command);
}

void AppController::handleOpenMarkdownScriptCommand(const VTScriptCommandPtr& command) {
    VTAppleScriptLog(QStringLiteral("handleOpenMarkdownScriptCommand"));
    // This name is written with a space, whereas its neighbours use underscores. It is passed on
    // as text, so a change of spelling here has to be matched where the name is read.
    VTAppleScriptAutomation::handleApplicationCommand(*this, QStringLiteral("open markdown"), command);
}

void AppController::handlePreviewClipboardScriptCommand(const VTScriptCommandPtr& command) {
    VTAppleScriptLog(QStringLiteral("handlePreviewClipboardScriptCommand"));
    // Nothing to preview: the script hears it (the menu command tells the user in a window).
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The null test comes first because the clipboard may have no data object at all. RTF is asked
    // for by its own format, so a clipboard with RTF but no plain text still passes; one with only
    // an image is refused.
    if (!data || (!data->hasText() && !data->hasHtml() && !data->hasFormat(QStringLiteral("text/rtf")))) {
        command->setError(VTScriptError::kFailed, QStringLiteral("preview_clipboard: the clipboard holds no text"));
        return command->finish();
    }
    VTAppleScriptAutomation::handleApplicationCommand(*this, QStringLiteral("preview_clipboard"), command);
}

void AppController::handleCloseAllScriptCommand(const VTScriptCommandPtr& command) {
    VTAppleScriptLog(QStringLiteral("handleCloseAllScriptCommand"));
    VTAppleScriptAutomation::handleApplicationCommand(*this, QStringLiteral("close_all"), command);
}

// ---------------------------------------------------------------------------------------------
// The export command

const QStringList& AppController::scriptExportTypes() {
    // Built on the first call and kept until the program ends, which is why a reference can be
    // returned. The spelling matters: handleExportScriptCommand compares the lower-cased type with
    // "paginated pdf" to choose the asynchronous export.
    static const QStringList types = {"markdown", "paginated pdf", "continuous pdf", "html", "epub",   "docx",
                                      "odt",      "textbundle",    "textpack",       "rtf",  "opml",   "doc"};
    return types;
}

// Accepts either an open document or a window that shows one, and gives null for anything else.
// This is more than a lookup: a window is brought to the front before its document is fetched,
// even if it turns out to have none.
QObject* AppController::documentForScriptObject(QObject* object) {
    if (!object) return nullptr;
    if (m_documents->documents().contains(object)) return object;
    if (auto* window = qobject_cast<QWidget*>(object)) {
        platform::makeKeyAndOrderFront(window);
        return m_documents->documentForWindow(window);
    }
    return nullptr;
}

// Keeps the windows with the most recently active first. Removing the window before putting it in
// front prevents duplicates: with A, B in the list, activating B gives B, A. Entries whose window
// has been destroyed read as null and are cleared out on the same occasion, so the list does not
// grow without end.
void AppController::noteWindowActivated(QWidget* window) {
    if (!window) return;
    m_windowActivationOrder.removeAll(QPointer<QWidget>(window));
    m_windowActivationOrder.removeAll(QPointer<QWidget>());
    m_windowActivationOrder.prepend(window);
}

// Builds the order in three steps: the key window, then the windows in order of last activation,
// then those never seen active, in document order. With windows A, B and C, C in front and C, A as
// the recorded order, the result is C, A, B.
QList<QWidget*> AppController::scriptingWindowsFrontToBack() const {
    // This first list is also the filter for what follows. The key window or a recorded window may
    // be a panel or belong to a document that is not Markdown; it counts only if it is in here.
    QList<QWidget*> all;
    for (QObject* document : m_documents->documents()) {
        if (!m_documents->isMarkdownDocument(document)) continue;
        for (QWidget* window : m_documents->windows(document))
            if (window && !all.contains(window)) all << window;
    }
    QList<QWidget*> ordered;
    if (QWidget* key = platform::keyWindow(); key && all.contains(key)) ordered << key;
    for (const auto& seen : m_windowActivationOrder)
        if (seen && all.contains(seen.data()) && !ordered.contains(seen.data())) ordered << seen.data();
    for (QWidget* window : all)
        if (!ordered.contains(window)) ordered << window;
    return ordered;
}

// Works in two halves. Everything that can be refused at once (arguments, document, target folder)
// is checked here, and each refusal finishes the command on the spot. Once the checks are passed,
// the export is posted to a later turn and this method returns with the command still unfinished;
// from then on only the complete callback may finish it.
void AppController::handleExportScriptCommand(const VTScriptCommandPtr& command, const QString& type) {
    VTScriptCommand& c = *command;
    QStringList receiverNames;
    for (const auto& receiver : c.receivers) receiverNames << describe(receiver.data());
    const QString receiversText = c.toApplication ? QStringLiteral("(application)") : receiverNames.join(u',');
    DDLogInfo(QStringLiteral("[AppleScript] handleExportScriptCommand type=%1 receivers=%2").arg(type, receiversText));
    VTAppleScriptLog(QStringLiteral("handleExportScriptCommand type=%1 receivers=%2").arg(type, receiversText));
    VTAppleScriptLog(QStringLiteral("evaluatedArguments: %1").arg(describe(QVariant(c.arguments()))));

    // The target path: the direct parameter, else "To", else "File".
    QVariant target = c.directParameter();
    if (!target.isValid()) target = c.argument(QStringLiteral("To"));
    if (!target.isValid()) target = c.argument(QStringLiteral("File"));
    // The optional separates no path from an empty one. Without a path the command is refused with
    // kMissingParameter; an empty text skips the path checks below and reaches the export handler
    // as it is.
    std::optional<QString> path;
    if (target.isValid()) {
        if (target.metaType().id() != QMetaType::QString) {
            c.setError(VTScriptError::kBadParameter, QStringLiteral("The export path must be text"));
            return c.finish();
        }
        path = pathFromScriptText(target.toString());
    }
    QString profile;
    QVariantMap properties;
    // No error is set here when a helper returns false, so the helper has to have set it on the
    // command before this finish sends the reply.
    if (!VTScriptTextArgument(c, {"Profile"}, &profile) || !VTScriptRecordArgument(c, {"Properties"}, &properties))
        return c.finish();
    // "WithProperties" is read only when "Properties" is absent or empty. The two records are
    // never merged.
    if (properties.isEmpty() && !VTScriptRecordArgument(c, {"WithProperties"}, &properties)) return c.finish();
    if (const QString key = VTPropertyThatIsNoExportSetting(properties); !key.isEmpty()) {
        c.setError(VTScriptError::kBadParameter, QStringLiteral("“%1” is no export setting").arg(key.left(200)));
        return c.finish();
    }

    // The document: the "Document" argument (an open document only), else the receivers', else
    // the front windows'.
    QObject* document = nullptr;
    const QVariant named = c.argument(QStringLiteral("Document"));
    const bool documentNamed = named.isValid();
    // A script that names a document gets that one or an error. If the lookup finds nothing,
    // document stays null and the command ends with "No document found", because falling back to
    // the front window would export something the script did not ask for.
    if (documentNamed) {
        auto* objects = qobject_cast<VTScriptingObjects*>(m_scriptingObjects.data());
        if (named.metaType().id() == QMetaType::QString) {
            const QString text = named.toString();
            // A window's object path and a file path can both begin with a slash, so the window
            // lookup goes first and the text is taken as a file only if no window answers. Until
            // installScriptingObjects has run, objects is null and only the file lookup is left.
            if (QWidget* window = objects ? objects->windowForObjectPath(text) : nullptr)
                document = m_documents->documentForWindow(window);
            else if (isAcceptablePath(pathFromScriptText(text)))
                document = m_documents->documentForURL(QUrl::fromLocalFile(pathFromScriptText(text)));
        }
        if (document && !m_documents->documents().contains(document)) document = nullptr;
    } else {
        // With no document named, the first receiver that leads to a document wins. Next come the
        // Markdown windows from front to back, if the command was sent to the application, then
        // the key window, and last any open Markdown document. Each step runs only if the ones
        // before it found nothing.
        for (const auto& receiver : c.receivers)
            if ((document = documentForScriptObject(receiver.data()))) break;
        if (!document && c.toApplication)
            for (QWidget* window : scriptingWindowsFrontToBack())
                if ((document = m_documents->documentForWindow(window))) break;
        if (!document)
            if (QWidget* key = platform::keyWindow()) document = m_documents->documentForWindow(key);
        if (!document)
            for (QObject* candidate : m_documents->documents())
                if (m_documents->isMarkdownDocument(candidate)) {
                    document = candidate;
                    break;
                }
    }
    // Logged before the refusals below, so the log also shows what a refused command had resolved
    // to.
    VTAppleScriptLog(QStringLiteral("targetPath=%1 profile=%2 properties=%3 document=%4")
                         .arg(path.value_or(QStringLiteral("(none)")), profile, describe(QVariant(properties)),
                              describe(document)));

    if (!path) {
        c.setError(VTScriptError::kMissingParameter, QStringLiteral("Export path is required (use to \"path\")"));
        return c.finish();
    }
    if (!document) {
        c.setError(VTScriptError::kNotFound, QStringLiteral("No document found to export"));
        return c.finish();
    }
    // As its window says: a file that is no Markdown is shown, never exported.
    if (m_documents->isPreviewOnly(document)) {
        c.setError(VTScriptError::kCommandFailed,
                   QStringLiteral("Not a Markdown File - Preview only, cannot export: %1")
                       .arg(m_documents->fileURL(document).toLocalFile()));
        return c.finish();
    }
    // A relative path would be resolved against the working directory of this process, which the
    // script neither knows nor sets.
    if (!path->isEmpty() && !isAcceptablePath(*path)) {
        c.setError(VTScriptError::kBadParameter, QStringLiteral("The export path must be an absolute path"));
        return c.finish();
    }

    // The target folder must exist and be writable; a missing one inside the document's own
    // folder is made.
    if (!path->isEmpty()) {
        // The steps up are taken out before the folder is cut off, so the checks look at the
        // folder really meant: for "/a/b/../c/out.pdf" the clean path is "/a/c/out.pdf" and the
        // folder is "/a/c".
        const QString cleanPath = QDir::cleanPath(*path);
        const QString folder = QFileInfo(cleanPath).path();
        const QString documentPath = m_documents->fileURL(document).toLocalFile();
        // A document without a file has no folder. The empty text switches off both tests that
        // favour the document's own folder, so such a document can only be exported to a folder
        // that exists.
        const QString documentFolder = documentPath.isEmpty() ? QString() : QFileInfo(documentPath).path();
        QString refusal;
        // Answers through refusal: left empty, the folder is accepted; filled, its text becomes
        // the error. A target in the document's folder or one with a stored bookmark is accepted
        // before the permission test is reached.
        auto acceptExistingFolder = [&] {
            if (!documentFolder.isEmpty() && VTPathIsWithinFolder(cleanPath, documentFolder)) return;
            if (VASandboxFileAccess::foundBookmarkForPath(folder)) return;
            if (QFileInfo(folder).isWritable()) return;
            // Nothing but the folder's own permissions stands in the way here.
            refusal = QStringLiteral("Error: Cannot write to '%1': the folder '%2' is read-only for you.")
                          .arg(*path, folder);
        };
        // There are four cases: an existing folder is tested for access, an existing file in its
        // place is refused, a missing folder inside the document's folder is made, and any other
        // missing folder is refused, so that a mistyped path does not create folders elsewhere.
        const QFileInfo folderInfo(folder);
        if (folderInfo.exists() && folderInfo.isDir()) {
            acceptExistingFolder();
        } else if (folderInfo.exists()) {
            refusal = QStringLiteral("Error: Export path parent is not a directory: %1").arg(folder);
        } else if (!documentFolder.isEmpty() && VTPathIsWithinFolder(folder, documentFolder)) {
            // mkpath also makes missing parents. For a document "/n/a.md" and the target
            // "/n/out/pdf/a.pdf", both "/n/out" and "/n/out/pdf" are made. With "/tmp/x/a.pdf" and
            // no "/tmp/x", this branch is not taken and the export is refused.
            if (QDir().mkpath(folder))
                acceptExistingFolder();
            else
                refusal = QStringLiteral("Error: Cannot create export directory '%1': %2")
                              .arg(folder, QStringLiteral("the folder could not be created"));
        } else {
            refusal = QStringLiteral("Error: Export directory '%1' does not exist.").arg(folder);
        }
        if (!refusal.isEmpty()) {
            VTAppleScriptLog(QStringLiteral("export path not writable: %1").arg(refusal));
            DDLogInfo(QStringLiteral("[AppleScript] %1").arg(refusal));
            c.setError(VTScriptError::kFailed, refusal);
            return c.finish();
        }
    }

    // The document's own file, under whatever name (a link, steps up), is never written over:
    // what the user wrote would be lost to the export.
    if (!path->isEmpty()) {
        // canonicalFilePath resolves links and gives empty text for a file that does not exist. If
        // "/t/x.md" is a link to "/n/a.md", both sides become "/n/a.md" and the export is refused.
        // A target that is not there yet compares as empty and passes; a document without a file
        // skips the comparison.
        const QString own = QFileInfo(m_documents->fileURL(document).toLocalFile()).canonicalFilePath();
        if (!own.isEmpty() && QFileInfo(QDir::cleanPath(*path)).canonicalFilePath() == own) {
            c.setError(VTScriptError::kFailed,
                       QStringLiteral("Error: Export failed: The output would replace the document's own file %1").arg(own));
            return c.finish();
        }
    }

    // Suspended: the export runs on a later turn and the reply goes out when it is done.
    const bool paginated = type.toLower() == u"paginated pdf";
    // The style is split from the other properties because it is applied to the open document
    // before the export, while the overrides are passed to the export call itself.
    const QString styleName = VTExportPropertiesStyleName(properties);
    const QVariantMap overrides = VTExportPreferencesFromProperties(properties);
    const QString exportPath = *path;
    // The document may be closed before the posted block runs, or during the wait for the preview.
    // The guarded pointer then reads null, where a plain pointer would dangle.
    QPointer<QObject> documentGuard(document);
    QPointer<AppController> self(this);
    platform::dispatchMainAsync([self, command, type, paginated, styleName, overrides, exportPath, profile,
                                 documentGuard] {
        // From here the scripted export counts as running, which the access code asks about
        // through the hook set in installScriptingObjects. Only complete clears the mark again, so
        // each way out of this block has to go through complete, and only once.
        VTSetScriptedExportRunning();
        VTResetAppleEventTimeoutIfScripting();
        // The outcome arrives as text: a result that starts with "Error:" is a failure and becomes
        // the command's error, anything else is success. The prefix is therefore part of the
        // contract with the export handlers. A success text is only logged; the script gets a
        // reply without a value.
        auto complete = [command](const QString& result) {
            VTClearScriptedExportRunning();
            if (result.startsWith(QLatin1String("Error:"))) {
                VTAppleScriptLog(QStringLiteral("command finished with error: %1").arg(result));
                DDLogError(QStringLiteral("AppleScript export failed: %1").arg(result));
                command->setError(VTScriptError::kFailed, result);
            } else {
                VTAppleScriptLog(QStringLiteral("command finished: %1").arg(result));
            }
            // finish is posted and not called directly, so the reply goes out only after the
            // export code that called complete has returned.
            platform::dispatchMainAsync([command] { command->finish(); });
        };
        if (!self || !documentGuard) return complete(QStringLiteral("Error: Invalid document object"));
        QObject* doc = documentGuard.data();
        // Run either at once or from the callback of a wait, so it holds everything it needs by
        // value and looks at the document again: up to 120 seconds may have passed since the check
        // above.
        auto runExport = [type, paginated, overrides, exportPath, profile, documentGuard, complete] {
            if (!documentGuard) return complete(QStringLiteral("Error: Invalid document object"));
            // The paginated PDF is made asynchronously and gets complete as its callback. The
            // other types return their result text directly, and it is passed to complete right
            // here. Calling complete after the asynchronous call as well would finish the command
            // twice.
            if (paginated)
                return ExportAppleScriptHandler::handlePaginatedPDFExportAsync(exportPath, overrides, profile,
                                                                               documentGuard.data(), complete);
            complete(overrides.isEmpty()
                         ? ExportAppleScriptHandler::handleExportCommand(type, exportPath, profile, documentGuard.data())
                         : ExportAppleScriptHandler::handleExportCommandWithProperties(type, exportPath, overrides,
                                                                                       documentGuard.data()));
        };
        // A document that is not Markdown goes straight to the export: neither the wait for the
        // preview nor a style name applies to it.
        if (!self->documents().isMarkdownDocument(doc)) return runExport();
        // Most formats are made from the rendered preview: a script that exports right after
        // opening gets the rendered document, not a page still loading (at most 120 s).
        if (styleName.isEmpty()) {
            self->documents().waitForPreviewReady(doc, 120.0, [runExport, complete](bool ready) {
                if (ready) return runExport();
                complete(QStringLiteral("Error: Timed out waiting for the preview to finish loading"));
            });
            return;
        }
        // The style first: applied by name, then the preview must be ready (at most 120 s).
        if (!self->documents().applyPreviewStyleNamed(doc, styleName))
            return complete(QStringLiteral("Error: Unknown preview style '%1'").arg(styleName));
        VTAppleScriptLog(QStringLiteral("export: applying preview style '%1'").arg(styleName));
        self->documents().waitForPreviewReady(doc, 120.0, [runExport, complete](bool ready) {
            if (ready) return runExport();
            complete(QStringLiteral("Error: Timed out waiting for preview to reload after style change"));
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Application properties

QStringList AppController::availableProcessors() const { return VTAvailableProcessorNames(); }

QStringList AppController::previewStyleNames() const { return VTEnabledPreviewStyleNames(); }

// Reports the style that new previews resolve to, by name. If the entry at that index has no name,
// the script gets "Default" and not an empty text.
QString AppController::defaultStyle() const {
    const qint64 index = VTStyleManager::resolvedDefaultPreviewStyleIndex();
    const VTStyleEntry entry = VTStyleManager::sharedManager().entryAtIndex(index);
    return entry.name().isEmpty() ? QStringLiteral("Default") : entry.name();
}

namespace {
// Builds the refusal for the property setters below. They answer with a result value, and there
// success is a default-constructed result, written as return {}.
VTScriptCommandResult failed(int number, const QString& why) {
    VTScriptCommandResult result;
    result.errorNumber = number;
    result.errorText = why;
    return result;
}
VTScriptCommandResult noStyleNamed(const QString& name) {
    return failed(VTScriptError::kNotFound, name.isEmpty() ? QStringLiteral("a style name is needed")
                                                           : QStringLiteral("no style is named '%1'").arg(name.left(200)));
}
}  // namespace

// Takes a name, bundle resource or identifier in any case, but stores the index, not the text. The
// name is checked first, so an unknown one leaves the stored default as it was.
VTScriptCommandResult AppController::setDefaultStyle(const QString& name) {
    if (name.isEmpty()) return noStyleNamed(name);
    const qint64 index = styleIndexMatching(name, false);
    if (index == VTStyleManager::kNotFound) return noStyleNamed(name);
    scriptDefaults().setInteger(index, QLatin1String(VTStyleManager::kDefaultStyleKey));
    // The new value is already set in memory at this point. A failed save is still reported,
    // because the setting would otherwise seem permanent to the script and be gone at the next
    // start.
    if (!scriptDefaults().synchronize())
        return failed(VTScriptError::kFailed,
                      QStringLiteral("the default style is set for this run, but the settings could not be saved"));
    return {};
}

// The style of the key window, told by the file name of its CSS: "/s/My.Theme.css" gives
// "My.Theme", since completeBaseName cuts only the last suffix. Without a key window, a document
// or a CSS path the answer is "Alpine".
QString AppController::style() const {
    QWidget* key = platform::keyWindow();
    QObject* document = key ? m_documents->documentForWindow(key) : nullptr;
    const QString path = document ? m_documents->cssPath(document) : QString();
    return path.isEmpty() ? QStringLiteral("Alpine") : QFileInfo(path).completeBaseName();
}

// Acts on the key window's document and wants the exact name: "github" does not find a style
// called "GitHub" here, though setDefaultStyle and setStyleOfWindow would accept it. A missing
// window is reported before an unknown name.
VTScriptCommandResult AppController::setStyle(const QString& name) {
    if (name.isEmpty()) return noStyleNamed(name);
    QWidget* key = platform::keyWindow();
    QObject* document = key ? m_documents->documentForWindow(key) : nullptr;
    if (!document) return failed(VTScriptError::kNotFound, QStringLiteral("no preview window is in front"));
    const qint64 index = styleIndexMatching(name, true);
    if (index == VTStyleManager::kNotFound) return noStyleNamed(name);
    m_documents->setPreviewStyle(document, index);
    return {};
}

QString AppController::styleOfWindow(QWidget* window) const {
    QObject* document = window ? m_documents->documentForWindow(window) : nullptr;
    if (!document || !m_documents->isMarkdownDocument(document)) return QString("");
    const qint64 tag = m_documents->selectedPreviewStyleTag(document);
    // The constant is tested as well as the sign, so the check does not rely on kNotFound being
    // negative. Empty text tells the script that no style is known for this window.
    if (tag < 0 || tag == VTStyleManager::kNotFound) return QString("");
    return VTStyleManager::sharedManager().entryAtIndex(tag).name();
}

// The counterpart of styleOfWindow, working on the window given and not on the key window. It
// matches names loosely, and the document must be Markdown; otherwise the script gets an error and
// nothing changes.
VTScriptCommandResult AppController::setStyleOfWindow(QWidget* window, const QString& name) {
    if (name.isEmpty()) return noStyleNamed(name);
    QObject* document = window ? m_documents->documentForWindow(window) : nullptr;
    if (!document || !m_documents->isMarkdownDocument(document))
        return failed(VTScriptError::kNotFound, QStringLiteral("the window shows no Markdown document to style"));
    const qint64 index = styleIndexMatching(name, false);
    if (index == VTStyleManager::kNotFound) return noStyleNamed(name);
    m_documents->applyPreviewStyleChange(document, index);
    return {};
}

// ---------------------------------------------------------------------------------------------
// Export profiles for scripts

QString AppController::exportProfile() const {
    const QString name = VTSharedScriptingServices().currentProfileName();
    if (name.isEmpty()) {
        DDLogDebug(QStringLiteral("No current profile found, returning fallback"));
        // A fallback for the reply only: nothing is stored, so no profile becomes current by being
        // asked for.
        return QStringLiteral("Default");
    }
    DDLogDebug(QStringLiteral("ExportProfileManager returned current profile: %1").arg(name));
    return name;
}

VTScriptCommandResult AppController::setExportProfile(const QString& name) {
    // A name that names no profile would leave exports on settings nobody stored.
    if (name.isEmpty())
        return failed(VTScriptError::kBadParameter, QStringLiteral("exportProfile takes a profile name"));
    if (!VTSharedScriptingServices().profileExists(name))
        return failed(VTScriptError::kNotFound, QStringLiteral("Profile '%1' not found").arg(name.left(200)));
    VTSharedScriptingServices().setCurrentProfileName(name);
    return VTScriptCommandResult();
}

QStringList AppController::profiles() const {
    DDLogDebug(QStringLiteral("profiles method called, getting profile names from ExportProfileManager"));
    const QStringList names = VTSharedScriptingServices().profileNames();
    if (names.isEmpty()) DDLogDebug(QStringLiteral("No profiles found, returning empty array"));
    return names;
}

// Gives the same list as profiles(); only the log lines differ. A change to what one returns
// should be made in both.
QStringList AppController::getProfilesList() const {
    DDLogDebug(QStringLiteral("getProfilesList command called, getting all profiles from ExportProfileManager"));
    const QStringList names = VTSharedScriptingServices().profileNames();
    if (names.isEmpty()) DDLogDebug(QStringLiteral("No profiles found in getProfilesList, returning empty array"));
    return names;
}

// Strict where getProfileInfo is lenient: a missing profile and one without preferences both give
// no value. On success the record holds the name and the preferences, each value converted to a
// form a script can receive.
std::optional<QVariantMap> AppController::getProfileByName(const QString& name) const {
    DDLogDebug(QStringLiteral("getProfileByName called for profile: '%1'").arg(name));
    VTScriptingServices& services = VTSharedScriptingServices();
    if (!services.profileExists(name)) {
        DDLogError(QStringLiteral("Profile '%1' not found in getProfileByName").arg(name));
        return std::nullopt;
    }
    const auto stored = services.preferencesForProfile(name);
    if (!stored || stored->isEmpty()) {
        DDLogError(QStringLiteral("No preferences found for profile '%1' in getProfileByName").arg(name));
        return std::nullopt;
    }
    QVariantMap converted;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        const QVariant value = convertValueForAppleScript(it.value());
        // A value that converts to nothing is left out, so the script finds the key absent and not
        // present with an empty value.
        if (value.isValid()) converted.insert(it.key(), value);
    }
    return QVariantMap{{"name", name}, {"preferences", converted}};
}

// An empty map means that the profile does not exist. A found one has at least "name" and
// "isCurrent"; "preferences" and "description" are added only when there is something in them. The
// preferences go in as stored, without the conversion that getProfileByName applies.
QVariantMap AppController::getProfileInfo(const QString& name) const {
    DDLogDebug(QStringLiteral("getProfileInfo command called for profile: %1").arg(name));
    VTScriptingServices& services = VTSharedScriptingServices();
    if (!services.profileExists(name)) {
        DDLogDebug(QStringLiteral("Profile '%1' not found, returning empty dict").arg(name));
        return {};
    }
    QVariantMap info{{"name", name}};
    const QVariantMap stored = services.preferencesForProfile(name).value_or(QVariantMap());
    if (!stored.isEmpty()) info.insert(QStringLiteral("preferences"), stored);
    const QString description = services.descriptionForProfile(name);
    if (!description.isEmpty()) info.insert(QStringLiteral("description"), description);
    info.insert(QStringLiteral("isCurrent"), name == services.currentProfileName());
    return info;
}

namespace {
// The shared lookup behind getProfilePreference and getPreference. Both turn a missing result into
// empty text, so the three separate log lines are the only place that shows whether the profile,
// its preferences or the key was missing.
std::optional<QVariant> storedPreference(const QString& key, const QString& profile) {
    VTScriptingServices& services = VTSharedScriptingServices();
    if (!services.profileExists(profile)) {
        DDLogError(QStringLiteral("Profile '%1' not found").arg(profile));
        return std::nullopt;
    }
    const auto stored = services.preferencesForProfile(profile);
    if (!stored) {
        DDLogError(QStringLiteral("No preferences found for profile '%1'").arg(profile));
        return std::nullopt;
    }
    // Asking whether the key is there, and not whether its value is valid, keeps a stored null
    // value apart from a missing key.
    if (!stored->contains(key)) {
        DDLogError(QStringLiteral("Preference '%1' not found in profile '%2'").arg(key, profile));
        return std::nullopt;
    }
    const QVariant value = stored->value(key);
    DDLogDebug(QStringLiteral("Found preference '%1' of type: %2").arg(key, QLatin1String(value.typeName())));
    return value;
}
}  // namespace

QString AppController::getProfilePreference(const QString& key, const QString& profile) const {
    DDLogDebug(QStringLiteral("getProfilePreference called: '%1' for profile '%2'").arg(key, profile));
    const auto value = storedPreference(key, profile);
    // A preference that is missing and one that holds empty text look the same to the script: both
    // answer with empty text.
    return value ? textFormOfPreference(*value) : QString("");
}

QVariant AppController::getPreference(const QString& key, const QString& profile) const {
    DDLogDebug(QStringLiteral("getPreference called: '%1' for profile '%2'").arg(key, profile));
    const auto value = storedPreference(key, profile);
    if (!value) return QString("");
    const QVariant converted = convertValueForAppleScript(*value);
    // A null value converts to an invalid variant; empty text is sent in its place so that the
    // reply has a value.
    return converted.isValid() ? converted : QVariant(QString(""));
}

QString AppController::getPreferenceValue(const QString& key) const {
    DDLogDebug(QStringLiteral("getPreferenceValue called for preference: '%1'").arg(key));
    return QStringLiteral("[Preference: %1 - Profile context needed]").arg(key);
}

namespace {
bool isNumber(const QVariant& value) {
    return platform::isNumberVariant(value);
}
bool isReal(const QVariant& value) {
    return value.metaType().id() == QMetaType::Double || value.metaType().id() == QMetaType::Float;
}
QString utcText(const QDateTime& date) {
    // The time is converted to UTC first, which makes the literal Z at the end true: 14:30 in a
    // zone two hours ahead of UTC is written as T12:30:00Z. Fractions of a second are dropped.
    return date.toTimeZone(QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}
// Colours live in profiles as "#RRGGBB" text or as QColor values.
bool isColor(const QVariant& value) { return value.metaType().id() == QMetaType::QColor; }
bool isImage(const QVariant& value) {
    const int id = value.metaType().id();
    return id == QMetaType::QImage || id == QMetaType::QPixmap || id == QMetaType::QIcon;
}
}  // namespace

// Turns a stored value into a plain type or a text, going into lists and maps by calling itself.
// An invalid result means "leave this out", and callers have to test for it.
QVariant AppController::convertValueForAppleScript(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QVariant();
    const int id = value.metaType().id();
    if (id == QMetaType::QString) return value;
    if (id == QMetaType::Bool) return value.toBool();
    if (isNumber(value)) return isReal(value) ? QVariant(value.toDouble()) : QVariant(value.toLongLong());
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList) {
        QVariantList list;
        for (const QVariant& item : value.toList()) {
            const QVariant converted = convertValueForAppleScript(item);
            // Null items are dropped, so later ones move up: 1, null, 3 becomes 1, 3. A script
            // cannot rely on the positions of the stored list.
            if (converted.isValid()) list << converted;
        }
        return list;
    }
    if (id == QMetaType::QVariantMap) {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it) {
            const QVariant converted = convertValueForAppleScript(it.value());
            if (converted.isValid()) map.insert(it.key(), converted);
        }
        return map;
    }
    if (id == QMetaType::QByteArray) return QStringLiteral("[Binary Data]");
    // Only QColor values get here. A colour stored as "#RRGGBB" text was returned unchanged by the
    // string test above; a red QColor gives "[Color: #ff0000]".
    if (isColor(value)) return QStringLiteral("[Color: %1]").arg(value.toString());
    if (isImage(value)) return QStringLiteral("[Image Data]");
    if (id == QMetaType::QDateTime) return utcText(value.toDateTime());
    // The day is started in UTC, not in local time. Local midnight in a zone ahead of UTC would
    // fall on the day before once converted, and the script would read the wrong date.
    if (id == QMetaType::QDate) return utcText(value.toDate().startOfDay(QTimeZone::utc()));
    return value.toString();
}

// The same types as in convertValueForAppleScript, but with one text as the result. The type must
// be checked before toString, since lists and maps have no text form of their own and would come
// out empty.
QString AppController::textFormOfPreference(const QVariant& value) {
    const int id = value.metaType().id();
    if (id == QMetaType::QString) return value.toString();
    if (id == QMetaType::Bool) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // 15 significant digits are what a double holds reliably, so 0.1 is written as "0.1" and the
    // rounding noise of 0.1 + 0.2 disappears into "0.3". Very large values switch to an exponent:
    // 1e20 becomes "1e+20".
    if (isNumber(value)) return isReal(value) ? QString::number(value.toDouble(), 'g', 15) : QString::number(value.toLongLong());
    if (id == QMetaType::QByteArray) return QStringLiteral("[Binary Data]");
    if (isColor(value)) return QStringLiteral("[Color: %1]").arg(value.toString());
    if (isImage(value)) return QStringLiteral("[Image Data]");
    if (id == QMetaType::QDateTime) return utcText(value.toDateTime());
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList) {
        QStringList parts;
        // Null items stay in as empty text, so positions are kept: 1, null, 3 gives "(1, , 3)".
        // Texts are not quoted, which makes the result readable but not something to parse back.
        for (const QVariant& item : value.toList()) parts << textFormOfPreference(item);
        return u'(' + parts.join(QStringLiteral(", ")) + u')';
    }
    if (id == QMetaType::QVariantMap) {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << QStringLiteral("%1 = %2").arg(it.key(), textFormOfPreference(it.value()));
        return u'{' + parts.join(QStringLiteral("; ")) + u'}';
    }
    return value.toString();
}

QVariantMap AppController::createProfileRecordDescriptor(const QString& name, const QVariantMap& preferences) {
    // Both keys take the same way through fourCharCodeFromString and fourCharCodeText as the
    // preference keys do, so that keywords in the outer and inner records have one form.
    return {{fourCharCodeText(fourCharCodeFromString(QStringLiteral("pnam"))), name},
            {fourCharCodeText(fourCharCodeFromString(QStringLiteral("pref"))),
             createPreferencesRecordDescriptor(preferences)}};
}

QVariantMap AppController::createPreferencesRecordDescriptor(const QVariantMap& preferences) {
    // Keys that share their first four characters share a keyword: the last one written wins.
    QVariantMap record;
    // The map is walked in key order, which settles who is last: "mathJaxEnableBraket" and
    // "mathJaxEnablePhysics" both shorten to "math", Physics comes later, and so its value is the
    // one kept.
    for (auto it = preferences.cbegin(); it != preferences.cend(); ++it)
        record.insert(fourCharCodeText(fourCharCodeFromString(it.key())), createValueDescriptor(it.value()));
    return record;
}

QVariant AppController::createValueDescriptor(const QVariant& value) {
    const int id = value.metaType().id();
    if (id == QMetaType::QString) return value;
    if (id == QMetaType::Bool) return value.toBool();
    if (isNumber(value)) {
        if (isReal(value)) return value.toDouble();
        const qint64 number = value.toLongLong();
        // Whole numbers that fit in 32 bits go out as int, larger ones stay 64-bit: 2147483647 is
        // an int, 2147483648 is not. Without the range test the second would lose its upper bits.
        if (number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max())
            return int(number);
        return number;
    }
    if (id == QMetaType::QVariantList || id == QMetaType::QStringList) {
        QVariantList list;
        // Each item gives one result, so the list keeps its length; an invalid item becomes empty
        // text through the last line, unlike in convertValueForAppleScript, which drops it.
        for (const QVariant& item : value.toList()) list << createValueDescriptor(item);
        return list;
    }
    if (id == QMetaType::QVariantMap) return createPreferencesRecordDescriptor(value.toMap());
    if (id == QMetaType::QDateTime) return utcText(value.toDateTime());
    return value.toString();
}

// ---------------------------------------------------------------------------------------------
// The help link and the MathJax packages popover

QString AppController::installCommandLineTool() {
    // Installs nothing itself: it opens the help page for the command line tool. Empty text means
    // that the page was opened; any other result is a message that says why it was not.
    const QUrl url = makerSiteURL(QStringLiteral("help/Command_Line_Utility"));
    if (url.isEmpty()) {
        DDLogInfo(QStringLiteral("[AppController] The maker's site is not set; no help page to open"));
        return QStringLiteral("No web site of Vantry's maker is set in this copy of Vantry, so the command line "
                              "tool's page cannot be opened");
    }
    if (!workspaceOpenURL(url)) return QStringLiteral("The page %1 could not be opened").arg(url.toString());
    return QString();
}

void AppController::showMathJaxPackages(QWidget* sender) {
    // The popover is built on the first call and used again afterwards. Only the check marks, size
    // and position are brought up to date each time.
    if (!m_mathJaxPackagesPopover) {
        // Transient: a popup closes as soon as the user works outside it.
        auto* popover = new QFrame(nullptr, Qt::Popup);
        popover->setObjectName(QStringLiteral("VTMathJaxPackagesViewController"));
        popover->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(popover);
        layout->addWidget(new QLabel(QStringLiteral("MathJax Packages"), popover));
        static const std::pair<const char*, const char*> switches[] = {
            {"mathJaxEnablePhysics", "physics"},
            {"mathJaxEnableMhchem", "mhchem (chemistry)"},
            {"mathJaxEnableBraket", "braket"},
            {"mathJaxEnableBoldsymbol", "boldsymbol"},
        };
        for (const auto& [key, title] : switches) {
            auto* box = new QCheckBox(QString::fromLatin1(title), popover);
            // The object name is the settings key. The refresh loop below reads it back to find
            // out which setting a box stands for, so the name cannot be changed on its own.
            box->setObjectName(QString::fromLatin1(key));
            // Set before the signal is connected, so filling in the first state does not write to
            // the settings.
            box->setChecked(scriptDefaults().boolForKey(QString::fromLatin1(key)));
            const QString settingKey = QString::fromLatin1(key);
            QObject::connect(box, &QCheckBox::toggled, popover,
                             [settingKey](bool on) { scriptDefaults().setBool(on, settingKey); });
            layout->addWidget(box);
        }
        m_mathJaxPackagesPopover = popover;
        // The popover has no parent widget that would delete it, so it is tied to the end of the
        // controller here.
        connect(this, &QObject::destroyed, popover, &QObject::deleteLater);
    }
    QWidget* popover = m_mathJaxPackagesPopover;
    // The settings may have changed since the popover was last shown. A box that changes here also
    // fires toggled, which merely writes back the value just read.
    for (QCheckBox* box : popover->findChildren<QCheckBox*>())
        box->setChecked(scriptDefaults().boolForKey(box->objectName()));
    // The size has to be settled before the move, which computes from width and height. With the
    // middle of the sender's top edge at 550, 300 and a popover of 200 by 120, the corner goes to
    // 450, 180. Without a sender it is shown without being moved.
    popover->adjustSize();
    if (sender) {
        // Above the sender's top edge, as a popover on the rectangle's maximum-Y edge.
        const QPoint anchor = sender->mapToGlobal(QPoint(sender->width() / 2, 0));
        popover->move(anchor.x() - popover->width() / 2, anchor.y() - popover->height());
    }
    popover->show();
}

// ---------------------------------------------------------------------------------------------

void AppController::installScriptingObjects(QObject* bus) {
    auto* commands = qobject_cast<platform::SessionBusCommands*>(bus);
    if (!commands) return;
    // Objects and focus connection are made once, even if this method is called again for another
    // bus; a second connection would record each focus change twice.
    if (!m_scriptingObjects) {
        auto* objects = new VTScriptingObjects(*this, this);
        m_scriptingObjects = objects;
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            QPointer<AppController> self(this);
            // Focus changes feed the activation order that scriptingWindowsFrontToBack uses. When
            // focus leaves the application, now is null and the order stays as it is. The focused
            // widget is usually a child, so its top-level window is recorded.
            connect(app, &QApplication::focusChanged, this, [self](QWidget*, QWidget* now) {
                if (self && now) self->noteWindowActivated(now->window());
            });
        }
    }
    commands->setScriptingObjects(static_cast<VTScriptingObjects*>(m_scriptingObjects.data()));
    QPointer<platform::SessionBusCommands> busGuard(commands);
    // When the scripting objects go away, the bus is told to forget them, as it would otherwise
    // keep a dangling pointer. The guard covers the case that the bus object is gone first.
    connect(m_scriptingObjects.data(), &QObject::destroyed, commands, [busGuard] {
        if (busGuard) busGuard->setScriptingObjects(nullptr);
    });
    // The access code asks whether a scripted export runs (no prompts then) and logs through us.
    VTAccessShellHooks hooks = VTAccessShell();
    // The current hooks are fetched, only the empty ones are filled, and the set is put back, so
    // hooks that were installed earlier keep their meaning.
    if (!hooks.isHandlingScriptCommand) hooks.isHandlingScriptCommand = [] { return VTIsScriptedExportRunning(); };
    if (!hooks.appleScriptLog) hooks.appleScriptLog = [](const QString& message) { VTAppleScriptLog(message); };
    VTSetAccessShell(hooks);
}
