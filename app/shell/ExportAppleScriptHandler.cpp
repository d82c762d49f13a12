/*
 * Carries out script requests to export open documents, to manage export profiles and to convert
 * Markdown, and answers in plain text. Exports and profile work go through the shared
 * VTScriptingServices. A conversion runs in stages: the command's arguments are checked, Markdown
 * text is first written to a temporary file, and the file is then opened as a document, exported
 * when its page is ready and closed again if it was opened for this purpose. Failures travel as
 * texts beginning with "Error:", and the convert command relies on that prefix to raise a script
 * error. Nothing is kept between calls here; what a later callback needs is captured in it.
 */
#include "app/shell/ExportAppleScriptHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include "platform/core/SaveFile.h"
#include <QUrl>
#include <QUuid>

#include <chrono>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPageReadiness.h"
#include "app/export/ExportTypes.h"
#include "app/shell/AppController.h"
#include "app/shell/VTScriptingSupport.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"

namespace {

// For log lines only; a null document is allowed, so it can be logged before the document is
// checked.
QString describe(const QObject* document) {
    if (!document) return QStringLiteral("(none)");
    return QStringLiteral("%1(%2)").arg(QLatin1String(document->metaObject()->className()),
                                        document->objectName());
}

// Entries come out in key order, as QVariantMap keeps them sorted. Each value is cut to 200
// characters so that a long one does not flood the log, and a value with no string form, such as a
// nested map, shows as empty.
QString describe(const QVariantMap& map) {
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key(), it.value().toString().left(200));
    return QStringLiteral("{%1}").arg(parts.join(QStringLiteral(", ")));
}

// The synchronous exports hand an empty path on as an empty URL, while the paginated PDF export
// refuses one.
QUrl targetURL(const QString& path) { return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path); }

// Success is judged by the written URL alone, so `error` is read only when that URL is empty. Both
// log templates take the format as %1; %2 is the written path in `success` and the reason in
// `failure`. The two are filled in by one arg() call, so a percent sign in a path is not taken for
// a placeholder.
QString exportResult(const QUrl& written, const VTError& error, const QString& format, const char* success,
                     const char* failure) {
    if (!written.isEmpty()) {
        VTAppleScriptLog(QString::fromLatin1(success).arg(format, written.toLocalFile()));
        return QStringLiteral("Success: Exported to %1").arg(written.toLocalFile());
    }
    const QString reason = error.message.isEmpty() ? QStringLiteral("Export failed") : error.message;
    VTAppleScriptLog(QString::fromLatin1(failure).arg(format, reason));
    return QStringLiteral("Error: %1").arg(reason);
}

// The codes used below are 1 for an empty profile name, 2 for a name already taken and 3 for a
// profile that was not found.
VTError handlerError(int code, const QString& text) {
    return VTError(QString::fromLatin1(ExportAppleScriptHandler::kErrorDomain), code, text);
}

}  // namespace

// Exports with a named profile, or with an empty profile name passed on as it is. The call blocks
// until the services return, and the answer is built from the URL they report.
QString ExportAppleScriptHandler::handleExportCommand(const QString& format, const QString& path,
                                                      const QString& profile, QObject* document) {
    VTAppleScriptLog(QStringLiteral("export %1 to %2 profile=%3 document=%4")
                         .arg(format, path, profile.isEmpty() ? QStringLiteral("default") : profile,
                              describe(document)));
    const ExportType type = ExportTypes::exportTypeFromString(format);
    const bool doc = format.toLower() == u"doc";
    // kMarkdown counts as a real match only when the word was "markdown" itself; for another word
    // it means the format was not recognised. "doc" is let through because it takes the exportDOC
    // route and its `type` is not used.
    if (type == ExportTypes::kMarkdown && format.toLower() != u"markdown" && !doc)
        return QStringLiteral(
            "Error: Invalid export type. Supported types: markdown, html, continuous pdf, paginated pdf, "
            "epub, docx, odt, textbundle, textpack, rtf, opml, doc");
    VTScriptingServices& services = VTSharedScriptingServices();
    if (!services.isExportableDocument(document)) return QStringLiteral("Error: Invalid document object");
    VTError error;
    // The empty braces are the one-off overrides: this command works from the profile only, and
    // the variant with properties does the reverse, with an empty profile name.
    const QUrl written = doc ? services.exportDOC(document, targetURL(path), profile, {}, &error)
                             : services.exportDocument(document, targetURL(path), type, profile, {}, &error);
    return exportResult(written, error, format, "export %1 succeeded: %2", "export %1 failed: %2");
}

QString ExportAppleScriptHandler::handleExportCommandWithProperties(const QString& format, const QString& path,
                                                                    const QVariantMap& properties,
                                                                    QObject* document) {
    VTAppleScriptLog(QStringLiteral("export %1 to %2 properties=%3 document=%4")
                         .arg(format, path, describe(properties), describe(document)));
    const ExportType type = ExportTypes::exportTypeFromString(format);
    VTScriptingServices& services = VTSharedScriptingServices();
    if (!services.isExportableDocument(document)) return QStringLiteral("Error: Invalid document object");
    VTError error;
    // The script's properties are turned into export preferences first, the same translation that
    // profile creation and update use.
    const QVariantMap overrides = VTExportPreferencesFromProperties(properties);
    const QUrl written = format.toLower() == u"doc"
                             ? services.exportDOC(document, targetURL(path), QString(), overrides, &error)
                             : services.exportDocument(document, targetURL(path), type, QString(), overrides, &error);
    return exportResult(written, error, format, "export %1 with properties succeeded: %2",
                        "export %1 with properties failed: %2");
}

// Checks the document, the profile and the path in turn, then starts the export and returns. A
// refusal reaches `completion` before this function returns, whereas the result of a started
// export comes through the callback, so a caller must be ready for either order.
void ExportAppleScriptHandler::handlePaginatedPDFExportAsync(const QString& path, const QVariantMap& properties,
                                                             const QString& profile, QObject* document,
                                                             Completion completion) {
    // Calling an empty std::function throws, so the wrapper lets callers pass no completion.
    auto finish = [completion](const QString& result) {
        if (completion) completion(result);
    };
    VTAppleScriptLog(QStringLiteral("async paginated PDF to %1 profile=%2 properties=%3 document=%4")
                         .arg(path, profile, describe(properties), describe(document)));
    VTScriptingServices& services = VTSharedScriptingServices();
    if (!services.isExportableDocument(document)) return finish(QStringLiteral("Error: Invalid document object"));
    // The profile is loaded before the overrides are applied below, so one-off properties are laid
    // over it and not the other way round.
    if (!profile.isEmpty()) {
        VTError error;
        if (!services.loadProfile(profile, &error))
            return finish(QStringLiteral("Error: %1")
                              .arg(error.message.isEmpty() ? QStringLiteral("Failed to load profile") : error.message));
    }
    if (path.isEmpty()) return finish(QStringLiteral("Error: Export path is required (use to \"path\")"));
    // The properties hold for this export only: laid over the settings and taken off again.
    const QVariantMap overrides = VTExportPreferencesFromProperties(properties);
    // With nothing to override, a function that does nothing stands in, so the callback can call
    // `restore` without testing it.
    std::function<void()> restore = overrides.isEmpty() ? std::function<void()>([] {})
                                                        : services.applyExportOverrides(overrides);
    services.exportPaginatedPDF(document, QUrl::fromLocalFile(path),
                                [finish, restore, path](bool ok, const VTError& error) {
                                    // The overrides come off before the result is reported, on
                                    // success and failure alike. A completion that starts another
                                    // export at once would otherwise run with this one's settings.
                                    restore();
                                    if (ok) {
                                        VTAppleScriptLog(QStringLiteral("async paginated PDF succeeded: %1").arg(path));
                                        return finish(QStringLiteral("Success: Exported to %1").arg(path));
                                    }
                                    const QString reason =
                                        error.message.isEmpty() ? QStringLiteral("Export failed") : error.message;
                                    VTAppleScriptLog(QStringLiteral("async paginated PDF failed: %1").arg(reason));
                                    finish(QStringLiteral("Error: %1").arg(reason));
                                });
}

QStringList ExportAppleScriptHandler::getAvailableProfiles() {
    try {
        // A std::exception thrown while listing ends here as an empty list, so it does not travel
        // out into the scripting call. The convert command then finds no match and refuses any
        // profile named to it.
        return VTSharedScriptingServices().profileNames();
    } catch (const std::exception& e) {
        DDLogError(QStringLiteral("[AppleScript] listing profiles failed: %1").arg(QString::fromUtf8(e.what())));
        return {};
    }
}

// Creates only, and never replaces: an existing name is refused with code 2, and changing one is
// left to updateProfileWithName. `error` may be null for the checks made here.
bool ExportAppleScriptHandler::createProfileWithName(const QString& name, const QVariantMap& properties,
                                                     VTError* error) {
    VTAppleScriptLog(QStringLiteral("create profile %1 properties=%2").arg(name, describe(properties)));
    if (name.isEmpty()) {
        if (error) *error = handlerError(1, QStringLiteral("Profile name cannot be empty"));
        return false;
    }
    VTScriptingServices& services = VTSharedScriptingServices();
    if (services.profileExists(name)) {
        if (error) *error = handlerError(2, QStringLiteral("Profile '%1' already exists").arg(name));
        return false;
    }
    return services.createProfile(name, VTExportPreferencesFromProperties(properties), error);
}

// The mirror of createProfileWithName: the profile must already exist, so a misspelt name gives
// code 3 and does not create a new profile.
bool ExportAppleScriptHandler::updateProfileWithName(const QString& name, const QVariantMap& properties,
                                                     VTError* error) {
    VTAppleScriptLog(QStringLiteral("update profile %1 properties=%2").arg(name, describe(properties)));
    if (name.isEmpty()) {
        if (error) *error = handlerError(1, QStringLiteral("Profile name cannot be empty"));
        return false;
    }
    VTScriptingServices& services = VTSharedScriptingServices();
    if (!services.profileExists(name)) {
        if (error) *error = handlerError(3, QStringLiteral("Profile '%1' not found").arg(name));
        return false;
    }
    return services.updateProfile(name, VTExportPreferencesFromProperties(properties), error);
}

std::optional<QVariantMap> ExportAppleScriptHandler::getProfileProperties(const QString& name) {
    if (name.isEmpty()) return std::nullopt;
    VTScriptingServices& services = VTSharedScriptingServices();
    if (!services.profileExists(name)) return std::nullopt;
    // An existing profile whose preferences cannot be had gives an empty map, which keeps it
    // distinct from the nullopt of an unknown name.
    return services.preferencesForProfile(name).value_or(QVariantMap());
}

QStringList ExportAppleScriptHandler::getAvailableFormats() {
    // The names must stay in lower case, because callers lower the script's word before looking it
    // up. A name added here is accepted by "convert to" and also becomes its own file extension
    // unless fileExtensionForFormat maps it.
    static const QStringList formats = {"markdown", "html",  "paginated pdf", "continuous pdf",
                                        "epub",     "docx",  "odt",           "rtf",
                                        "rtfd",     "textbundle", "textpack", "opml",
                                        "doc"};
    return formats;
}

// Case does not matter: "Paginated PDF" gives "pdf", "Markdown" gives "md" and "DOCX" gives
// "docx". A name not in the list gives "txt".
QString ExportAppleScriptHandler::fileExtensionForFormat(const QString& format) {
    const QString name = format.toLower();
    if (name == u"continuous pdf" || name == u"paginated pdf") return QStringLiteral("pdf");
    if (name == u"markdown") return QStringLiteral("md");
    if (getAvailableFormats().contains(name)) return name;
    return QStringLiteral("txt");
}

QString ExportAppleScriptHandler::temporaryFolderPath() { return platform::privateTempFolder(); }

// Format and profile are checked before the input is looked at, so a wrong argument neither writes
// a temporary file nor opens a window. The command is captured by `done`, which keeps it available
// until a conversion that ends later can finish it.
void ExportAppleScriptHandler::handleConvertToScriptCommand(AppController& controller,
                                                            const VTScriptCommandPtr& command) {
    // A conversion that did not write its file is a failure the caller's bus library raises,
    // as a failed "export" is, never an ordinary answer carrying the error's text.
    auto done = [command](const QString& result) {
        // The prefix is the only sign of failure passed up from the conversion, so a new failure
        // text must begin with it or the script would receive it as an ordinary answer. The error
        // is set before finish().
        if (result.startsWith(QLatin1String("Error:"))) {
            VTAppleScriptLog(QStringLiteral("convert to failed: %1").arg(result));
            command->setError(VTScriptError::kFailed, result);
            return command->finish();
        }
        command->finish(result);
    };
    const QString format = command->argument(QStringLiteral("Format")).toString();
    if (format.isEmpty()) return done(QStringLiteral("Error: Format parameter is required"));
    const QStringList formats = getAvailableFormats();
    // "HTML" passes as "html" does. The script's own spelling is handed on, and the functions
    // below lower it again where they compare it.
    if (!formats.contains(format.toLower()))
        return done(QStringLiteral("Error: Invalid format '%1'. Supported formats: %2")
                        .arg(format, formats.join(QStringLiteral(", "))));
    const QString profile = command->argument(QStringLiteral("Profile")).toString();
    if (!profile.isEmpty()) {
        const QStringList profiles = getAvailableProfiles();
        if (!profiles.contains(profile))  // exact, unlike the profile commands
            return done(QStringLiteral("Error: Invalid profile '%1'. Available profiles: %2")
                            .arg(profile, profiles.join(QStringLiteral(", "))));
    }
    const QString outputPath = command->argument(QStringLiteral("OutputPath")).toString();
    const QVariant direct = command->directParameter();
    // Only a real string is accepted; a number or a list is refused and not converted to text.
    if (direct.metaType().id() == QMetaType::QString) {
        const QString text = direct.toString();
        // Text that starts with "file:" is treated as a file reference and does not fall back to
        // being Markdown.
        if (text.startsWith(QLatin1String("file:"))) {
            const QUrl url(text);
            QString local = url.toLocalFile();
            // A "#" or "?" written as it stands in a file's name ("file:///notes/a#b.md") reads as
            // a fragment or a query; the file named so is meant when it exists.
            if (url.isLocalFile() && (url.hasFragment() || url.hasQuery()) && !QFileInfo::exists(local)) {
                const QString whole = QUrl::fromPercentEncoding(text.mid(5).toUtf8());
                const QString path = whole.startsWith(QLatin1String("//")) ? whole.mid(whole.indexOf(u'/', 2)) : whole;
                if (path.startsWith(u'/') && QFileInfo::exists(path)) local = path;
            }
            if (url.isLocalFile() && !local.isEmpty())
                return convertMarkdownFile(controller, local, format, profile, outputPath, done);
            return done(QStringLiteral("Error: Input must be markdown text or a file"));
        }
        return convertMarkdownText(controller, text, format, profile, outputPath, done);
    }
    done(QStringLiteral("Error: Input must be markdown text or a file"));
}

// Writes the text to a uniquely named file, so conversions running at the same time do not share
// one, and then converts that file. With no output path the result takes the temporary file's name
// and folder, and only the Markdown input is removed afterwards. Text converted to "markdown"
// therefore needs an output path, or it is refused as replacing its own input.
void ExportAppleScriptHandler::convertMarkdownText(AppController& controller, const QString& text,
                                                   const QString& format, const QString& profile,
                                                   const QString& outputPath, Completion completion) {
    const QString folder = temporaryFolderPath();
    const QString path = QDir(folder).filePath(
        QStringLiteral("temp_%1.md").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    platform::SaveFile file(path);
    // The folder is tested first: with an empty one the path would be a bare file name in the
    // working directory. Empty text is fine, since writing zero bytes is not below zero. The
    // commit must succeed before the path is opened as a document.
    if (folder.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        if (completion)
            completion(QStringLiteral("Error: Failed to create temporary file: %1")
                           .arg(folder.isEmpty() ? QStringLiteral("no temporary folder") : file.errorString()));
        return;
    }
    convertMarkdownFile(controller, path, format, profile, outputPath, [path, completion](const QString& result) {
        // Removed on success and on failure, and before the result is passed on.
        QFile::remove(path);
        if (completion) completion(result);
    });
}

// Converts through an opened document, so the result usually arrives after this function has
// returned. Refusals made before the opening call `completion` straight away.
void ExportAppleScriptHandler::convertMarkdownFile(AppController& controller, const QString& path,
                                                   const QString& format, const QString& profile,
                                                   const QString& outputPath, Completion completion) {
    auto finish = [completion](const QString& result) {
        if (completion) completion(result);
    };
    const QFileInfo input(path);
    if (!input.exists()) return finish(QStringLiteral("Error: Input file does not exist"));
    // Only the last suffix is replaced: "/notes/plan.v2.md" converted to "html" becomes
    // "/notes/plan.v2.html".
    const QString output = !outputPath.isEmpty()
                               ? outputPath
                               : input.dir().filePath(input.completeBaseName() + u'.' + fileExtensionForFormat(format));
    const ExportType type = ExportTypes::exportTypeFromString(format);
    // DOC has no export type of its own: it is written through LibreOffice, as "export" does.
    const bool doc = format.toLower() == u"doc";
    if (type == ExportTypes::kMarkdown && format.toLower() != u"markdown" && !doc)
        return finish(QStringLiteral("Error: Invalid export type"));
    // A Markdown file converted to Markdown beside itself would be written over.
    // Also when the output names it through a link or with steps up.
    const QString canonicalOutput = QFileInfo(output).canonicalFilePath();
    // The plain comparison covers an output spelled the same as the input, the canonical one a
    // link that leads to it. canonicalFilePath() is empty for a file that does not exist, so an
    // empty one must not take part in the comparison.
    if (QFileInfo(output).absoluteFilePath() == input.absoluteFilePath() ||
        (!canonicalOutput.isEmpty() && canonicalOutput == input.canonicalFilePath()))
        return finish(QStringLiteral("Error: Export failed: The output would replace the input file"));
    // Every export is made from the document's rendered page, so a file not open yet is opened
    // in a window, exported once its page has loaded, and closed again.
    QPointer<AppController> controllerGuard(&controller);
    // The callback may run after the controller is gone, hence the guarded pointer, which becomes
    // null in that case.
    controller.documents().openDocumentForScript(
        QUrl::fromLocalFile(input.absoluteFilePath()), true,
        [controllerGuard, output, type, doc, profile, finish](const VTShellDocuments::OpenResult& opened) {
            if (!opened.document) {
                const QString reason = opened.error.message.isEmpty() ? QStringLiteral("Unknown error") : opened.error.message;
                return finish(QStringLiteral("Error: Export failed: %1").arg(reason));
            }
            QPointer<QObject> document(opened.document);
            // A document the user already had open is exported as it stands and left open.
            const bool closeAfter = !opened.wasAlreadyOpen;
            // Run either at once or from the timer below, so it holds copies of what it needs and
            // checks the document again when it starts.
            auto exportNow = [controllerGuard, document, closeAfter, output, type, doc, profile, finish] {
                if (!document) return finish(QStringLiteral("Error: Export failed: the document was closed"));
                VTError error;
                VTScriptingServices& services = VTSharedScriptingServices();
                const QUrl target = QUrl::fromLocalFile(output);
                const QUrl written = doc ? services.exportDOC(document, target, profile, {}, &error)
                                         : services.exportDocument(document, target, type, profile, {}, &error);
                // Closed on success and failure, before the answer goes out. The document is
                // tested a second time because it may have gone away during the export.
                if (closeAfter && controllerGuard && document) controllerGuard->documents().closeDocument(document);
                if (written.isEmpty())
                    return finish(QStringLiteral("Error: Export failed: %1")
                                      .arg(error.message.isEmpty() ? QStringLiteral("Unknown error") : error.message));
                // The answer of a conversion is the bare path of the written file, without the
                // "Success:" text the export commands give.
                finish(written.toLocalFile());
            };
            auto* markdown = qobject_cast<MarkdownDocument*>(opened.document);
            // There is nothing to wait for in a document of another kind, or in an open one that
            // has no web view. A freshly opened Markdown document without a view is still polled,
            // as its view may yet appear.
            if (!markdown || (opened.wasAlreadyOpen && !markdown->webView())) return exportNow();
            // Waits for the page's own report that it has loaded, never for a fixed time.
            auto* poll = new QTimer(opened.document);
            // The timer belongs to the document, which is also the connection's context object, so
            // polling ends with the document and the plain `markdown` pointer is not used after it
            // is destroyed.
            poll->setInterval(50);
            // A steady clock, so that a change of the system time neither shortens nor extends the
            // two minutes. At 50 ms that allows about 2400 checks.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            QObject::connect(poll, &QTimer::timeout, opened.document,
                             [poll, markdown, deadline, exportNow, controllerGuard, document, closeAfter, finish] {
                                 const bool loaded = markdown->webView() &&
                                                     VTPageReadiness::of(*markdown).previewContentLoaded();
                                 // Readiness is looked at before the deadline, so a page that is
                                 // ready at the last check is still exported.
                                 if (!loaded && std::chrono::steady_clock::now() < deadline) return;
                                 // Stopped before the export, so that no further tick can start a
                                 // second one should events be processed meanwhile. The timer is
                                 // deleted later because its own signal is still being handled.
                                 poll->stop();
                                 poll->deleteLater();
                                 if (loaded) return exportNow();
                                 // The time ran out: the window opened for the conversion is
                                 // closed here, since exportNow, which would have closed it, does
                                 // not run.
                                 if (closeAfter && controllerGuard && document)
                                     controllerGuard->documents().closeDocument(document);
                                 finish(QStringLiteral("Error: Export failed: the preview did not load"));
                             });
            poll->start();
        });
}
