/*
 * Finds the file behind a preview and hands it to an application, reporting a failure in an alert.
 * openInEditor is the entry: a Word document gets a menu, a transient preview is first saved to a
 * file and given its URLs, and the rest goes to openFileInEditor, which resolves the path and
 * branches on the document's kind. Ordinary files end in openWithExternalEditor, which works down
 * from the chosen editor to a terminal editor or a picker. The Word path can also write a Markdown
 * file with its images, switch the document to it and re-enter openFileInEditor. Callbacks that
 * may run later hold the document in a QPointer, since it can be gone by then.
 */
#include "app/preview/VTOpenInEditor.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include "platform/core/SaveFile.h"
#include <QStandardPaths>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTPathUtilities.h"
#include "app/preview/VTExternalApplications.h"
#include "app/preview/VTPreviewNavigation.h"
#include "app/processing/CSSScoping.h"
#include "app/processing/HTMLCleanup.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/ui/Workspace.h"

namespace {

// One shared set for the process, built on first use. An empty member means the real behaviour, so
// each caller tests its member before calling it; calling an empty std::function would throw.
VTOpenInEditor::Hooks& hooks() {
    static VTOpenInEditor::Hooks h;
    return h;
}

// The word processors of this platform that open Word files (desktop ids).
const QStringList& wordProcessors() {
    // The order counts: applicationsThatOpenDOCXAtPath keeps it when it falls back to this list,
    // and openFileInEditor takes the first id of the result.
    static const QStringList ids = {QStringLiteral("libreoffice-writer.desktop"),
                                    QStringLiteral("org.libreoffice.LibreOffice.writer.desktop"),
                                    QStringLiteral("writer.desktop")};
    return ids;
}

// A set hook replaces the launch entirely, and its result is taken as the launch's result. False
// leads the callers to an error alert.
bool openWith(const QString& path, const QString& application) {
    if (hooks().openWithApplication) return hooks().openWithApplication(path, application);
    return VTExternalApplications::openFileWithApplication(path, application);
}

// An id counts as installed when its desktop entry is found in one of the standard application
// folders; locate returns an empty string otherwise.
bool applicationExists(const QString& id) {
    return !QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id).isEmpty();
}

// Gives this application's id with the ".desktop" suffix, because it is compared with ids from the
// application lists. A desktop file name of "vantry" becomes "vantry.desktop", and one that
// already has the suffix is kept.
QString ownDesktopId() {
    const QString name = QGuiApplication::desktopFileName();
    return name.isEmpty() ? QStringLiteral("vantry.desktop")
                          : (name.endsWith(QLatin1String(".desktop")) ? name : name + QStringLiteral(".desktop"));
}

// Whether any installed application other than this one opens the file (as text at least).
bool editorInstalledFor(const QString& path) {
    // The hook's list is taken as it is; this application is not filtered out of it.
    if (hooks().applicationsForFile) return !hooks().applicationsForFile(path).isEmpty();
    const QString own = ownDesktopId();
    // Plain text is asked for as well as the file's own type, so a file whose type has no handler
    // still counts as editable when a text editor is installed. This application is skipped, or it
    // could be the sole match and hide that there is no editor.
    for (const QString& type : {platform::Workspace::contentTypeForFile(path), QStringLiteral("text/plain")})
        for (const platform::ApplicationInfo& app : platform::Workspace::applicationsForContentType(type))
            if (!app.id.isEmpty() && app.id != own) return true;
    return false;
}

QString terminalEditorMessage(const QString& editorName, const QString& file) {
    return QStringLiteral("%1 runs in a terminal, and no terminal program was found to open %2 in. Install one "
                          "(x-terminal-emulator names the desktop's choice), or choose a graphical editor under "
                          "Settings \u203A Applications.")
        .arg(editorName, file);
}

// The terminal editor the user's environment names ($VISUAL, else $EDITOR), as an argument list.
QStringList environmentEditor() {
    // VISUAL wins over EDITOR, but a variable that is unset, blank or names a program that can't
    // be found is passed over. With VISUAL="missing -w" and EDITOR="vim -n", the result is the two
    // words "vim" and "-n". Just the first word is looked up; the others are arguments. An empty
    // list means neither variable is usable.
    for (const char* name : {"VISUAL", "EDITOR"}) {
        const QString value = qEnvironmentVariable(name).trimmed();
        if (value.isEmpty()) continue;
        const QStringList words = QProcess::splitCommand(value);
        if (!words.isEmpty() && !QStandardPaths::findExecutable(words.first()).isEmpty()) return words;
    }
    return {};
}

// The editor step of an ordinary document.
void openWithExternalEditor(MarkdownDocument& document, const QString& path, std::function<void()> again) {
    // Tries in turn: the chosen editor, reselecting an incomplete choice, a terminal editor when
    // no application is installed for the file, and the picker. A chosen editor that fails to
    // launch ends in an alert and does not fall through to the later steps. `again` restarts the
    // command and is handed on solely for the reselect step.
    const QString editor = VTExternalApplications::validExternalEditorURLPathForType(QStringLiteral("externalEditor"));
    const QString file = QFileInfo(path).fileName();
    // Tested before openWith, since this preference value stands for the dingus and not for an
    // application to launch.
    if (VTExternalApplications::isDingusEditorPreference(editor)) {
        VTExternalApplications::openFileAtPathInMarkdownDingus(path);
    } else if (!editor.isEmpty()) {
        if (openWith(path, editor)) return;
        // The launch has already failed here; this picks the message. A terminal editor with no
        // terminal program to run in gets advice on installing one, and every other failure is
        // reported as a missing application.
        if (VTExternalApplications::applicationRunsInTerminal(editor) && platform::Workspace::terminalProgram().isEmpty())
            VTOpenInEditor::displayErrorWithTitle(
                QStringLiteral("No Terminal Found"),
                terminalEditorMessage(VTExternalApplications::displayNameForApplication(editor), file));
        else
            VTOpenInEditor::displayErrorWithTitle(QStringLiteral("Application Not Found"),
                                                  QStringLiteral("No app found for file %1").arg(file));
    } else if (VTExternalApplications::externalEditorPreferenceIsIncompleteForType(QStringLiteral("externalEditor"))) {
        // The command goes on through `again` and not from here, so this branch returns without
        // opening anything.
        VTExternalApplications::requestReselectExternalEditorOfType(QStringLiteral("externalEditor"), again);
    } else if (!editorInstalledFor(path)) {
        // No graphical editor: the terminal editor the environment names, else say so rather
        // than show an empty choice.
        const QStringList terminalEditor = environmentEditor();
        if (!terminalEditor.isEmpty()) {
            // The file goes last, after the editor's own arguments: "vim -n" becomes vim, -n,
            // path. As a list, a path with spaces stays one argument.
            if (platform::Workspace::runInTerminal(terminalEditor + QStringList{path}, terminalEditor.first())) return;
            VTOpenInEditor::displayErrorWithTitle(QStringLiteral("No Terminal Found"),
                                                  terminalEditorMessage(terminalEditor.first(), file));
            return;
        }
        VTOpenInEditor::displayErrorWithTitle(
            QStringLiteral("No Editor Found"),
            QStringLiteral("No graphical text editor is installed to open %1. Install a text editor, "
                           "then choose it under Settings \u203A Applications.")
                .arg(file));
    } else {
        VTExternalApplications::presentExternalAppPickerForRole(document, 0, path, {});
    }
}

}  // namespace

namespace VTOpenInEditor {

// Replaces the whole set, so passing a default-constructed Hooks brings the real behaviour back.
void setHooksForTesting(const Hooks& h) {
    hooks() = h;
}

// The answer is ignored because there is a single button.
void displayErrorWithTitle(const QString& title, const QString& message) {
    DDLogError(QStringLiteral("%1: %2").arg(title, message));
    VTAlertRequest alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.style = VTAlertRequest::Style::Warning;
    alert.buttons = {QStringLiteral("OK")};
    VTSharedAccessPrompter()->runAlert(alert, nullptr);
}

void openInEditor(MarkdownDocument& document) {
    if (document.kind().isDOCXDocument) {
        QMenu* menu = docxEditorChoiceMenu(document, nullptr);
        // popup returns at once and the menu has no parent, so it must delete itself on closing. A
        // stack object or a delete after popup would destroy it while it is showing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(QCursor::pos());
        return;
    }
    if (document.isTransient()) {
        const QString suggested = VTNSString::sanitizedForUnixFilename(document.noteTitle());
        // Stays empty when the user cancels, whether the hook or the file dialog was asked; the
        // dialog reports a cancel as an empty path. The return below then leaves the document as
        // it was.
        std::optional<QString> chosen;
        if (hooks().savePanel) {
            chosen = hooks().savePanel(suggested, document.homeDir());
        } else {
            const QString path = QFileDialog::getSaveFileName(
                nullptr, QStringLiteral("Save Document"),
                VTPath::appendingPathComponent(document.homeDir(), suggested + QStringLiteral(".md")),
                QStringLiteral("Markdown (*.md);;All files (*)"));
            if (!path.isEmpty()) chosen = path;
        }
        if (!chosen) return;
        // The preview's content is read from the file at its base URL, so this has to come before
        // setBaseURL points the document at the new file.
        QFile source(VTPath::pathOfURL(document.baseURL()));
        if (!source.open(QIODevice::ReadOnly)) {
            DDLogError(QStringLiteral("Could not read the preview to save it: %1").arg(source.errorString()));
            QApplication::beep();
            return;
        }
        const QByteArray bytes = source.readAll();
        platform::SaveFile target(*chosen);
        // A short write and a failed commit count as failures just like a failed open. The
        // document's state is changed below this point alone, so after a failure it is still
        // transient and the command can be run again.
        if (!target.open(QIODevice::WriteOnly) || target.write(bytes) != bytes.size() || !target.commit()) {
            DDLogError(QStringLiteral("Could not save the preview to %1: %2").arg(*chosen, target.errorString()));
            QApplication::beep();
            return;
        }
        const QUrl url = QUrl::fromLocalFile(*chosen);
        // From here the document is an ordinary one backed by the chosen file. The transient flag
        // must be cleared, because openFileInEditor returns at once for a transient document and
        // openInEditor would ask for a file name again.
        document.setTransient(false);
        document.kind().isFolder = false;
        document.setFileURL(url);
        document.setBaseURL(url);
        document.setOrigDoc(*chosen);
        document.setOriginalFileLocation(*chosen);
        document.setFakeBaseURL(QString());
        QPointer<MarkdownDocument> weak(&document);
        // Runs later on the main thread, after this function may have returned, hence the weak
        // pointer.
        platform::dispatchMainAsync([weak] {
            if (weak) weak->refreshWindowTitle();
        });
        // Both watch calls come after setBaseURL, as the timestamp is taken for the base URL,
        // which must already name the saved file.
        document.watch().updateTimestampForBaseURL();
        document.watch().startMonitoringFile();
        const QString saved = *chosen;
        // Running the whole command again is fine here: the document is no longer transient, so
        // the second pass skips the save and uses the original file location set above.
        openWithExternalEditor(document, saved, [weak] {
            if (weak) openInEditor(*weak);
        });
        return;
    }
    // For a folder document the original location is the folder, which openFileInEditor would
    // reject as not being a regular file; the base URL is used in its place.
    openFileInEditor(document, document.origDocIsFolder() ? VTPath::pathOfURL(document.baseURL())
                                                          : document.originalFileLocation());
}

void openFileInEditor(MarkdownDocument& document, const QString& path) {
    if (document.isTransient()) return;
    // With a navigation object the path is resolved by it, so links work too. Without one, a plain
    // path with an optional tilde is accepted, and the URL stays empty unless it names a regular
    // file.
    VTPreviewNavigation* navigation = VTPreviewNavigation::forDocument(&document);
    QUrl url;
    if (navigation) {
        url = navigation->resolveFilePath(path);
    } else {
        const QString plain = VTPath::expandingTildeInPath(path);
        if (QFileInfo(plain).isFile()) url = QUrl::fromLocalFile(plain);
    }
    // An empty URL is not a local file, so an unresolved path ends here as well. Folders are
    // refused. The alert then shows the path as given, or the resolved one when there is one.
    if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) {
        DDLogError(QStringLiteral("File not found at path %1").arg(path));
        displayErrorWithTitle(QStringLiteral("File Not Found"),
                              QStringLiteral("The file could not be found at:\n\n%1\n\nThe file may have been "
                                             "moved or deleted.")
                                  .arg(url.isEmpty() ? path : url.toLocalFile()));
        return;
    }
    const QString file = url.toLocalFile();
    const QString name = QFileInfo(file).fileName();
    // Captures by reference, so it may be called within this function but must not be stored for
    // later.
    auto notFound = [&] {
        displayErrorWithTitle(QStringLiteral("Application Not Found"), QStringLiteral("No app found for file %1").arg(name));
    };
    // Applications that exist only elsewhere: there is nothing to open them with here.
    if (document.kind().isSkimDocument) {
        displayErrorWithTitle(QStringLiteral("Skim Not Found"), QStringLiteral("Skim was not found on your Mac"));
        return;
    }
    if (document.kind().isMEDocument) {
        displayErrorWithTitle(QStringLiteral("MarsEdit Not Found"), QStringLiteral("MarsEdit was not found on your Mac"));
        return;
    }
    if (document.isScrivenerDocument() || document.kind().isVPDocument || document.kind().isiThoughtsDocument ||
        document.kind().isFerventMindDocument || document.isPDFImportDocument() || document.kind().isMindNodeDocument ||
        document.kind().isHighlandDocument) {
        notFound();
        return;
    }
    // No menu on this route: the first application of the list is launched directly. The short
    // circuit keeps first() from being called on an empty list.
    if (document.kind().isDOCXDocument) {
        const QStringList apps = applicationsThatOpenDOCXAtPath(file);
        if (apps.isEmpty() || !openWith(file, apps.first())) notFound();
        return;
    }
    if (document.kind().isDuverDocument) {
        notFound();
        return;
    }
    QPointer<MarkdownDocument> weak(&document);
    // Captures the path as it was passed in, so a retry after reselecting the editor resolves it
    // afresh.
    openWithExternalEditor(document, file, [weak, path] {
        if (weak) openFileInEditor(*weak, path);
    });
}

// ---- Word ----

QString docxSourcePath(const MarkdownDocument& document) {
    // The first non-empty one wins: original location, original document, file URL. The result can
    // be empty, and callers check for that.
    if (!document.originalFileLocation().isEmpty()) return document.originalFileLocation();
    if (!document.origDoc().isEmpty()) return document.origDoc();
    return VTPath::pathOfURL(document.fileURL());
}

QStringList applicationsThatOpenDOCXAtPath(const QString& path) {
    QStringList ids;
    const QString own = ownDesktopId();
    // Drops empty ids, this application and duplicates while keeping the order in which ids
    // arrive, so the system's first handler stays first.
    auto consider = [&](const QString& id) {
        if (!id.isEmpty() && id != own && !ids.contains(id)) ids.append(id);
    };
    if (!path.isEmpty())
        for (const platform::ApplicationInfo& app :
             platform::Workspace::applicationsForContentType(platform::Workspace::contentTypeForFile(path)))
            consider(app.id);
    // Reached when the path is empty or its detected type has no other handler, for example when a
    // .docx is detected as a plain archive. The Word type is then asked for by name, and the known
    // word processors are added if installed.
    if (ids.isEmpty()) {
        for (const platform::ApplicationInfo& app : platform::Workspace::applicationsForContentType(
                 QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document")))
            consider(app.id);
        for (const QString& id : wordProcessors())
            if (applicationExists(id)) consider(id);
    }
    return ids;
}

// With a null parent the caller owns the menu. "Edit as Markdown" is added in every case, so the
// menu is not empty even when no source or application is found.
QMenu* docxEditorChoiceMenu(MarkdownDocument& document, QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Open in Editor"), parent);
    const QString source = docxSourcePath(document);
    const QStringList apps = source.isEmpty() ? QStringList() : applicationsThatOpenDOCXAtPath(source);
    QPointer<MarkdownDocument> weak(&document);
    for (const QString& id : apps) {
        QAction* item = menu->addAction(VTExternalApplications::displayNameForApplication(id));
        item->setData(id);
        // The menu is the context object, so the connection ends with it. The source path is
        // worked out again at the click, as the document may have changed or gone since the menu
        // was built.
        QObject::connect(item, &QAction::triggered, menu, [weak, id] {
            if (!weak) return;
            const QString path = docxSourcePath(*weak);
            if (path.isEmpty() || !openWith(path, id))
                displayErrorWithTitle(QStringLiteral("Application Not Found"),
                                      QStringLiteral("Vantry could not open this Word document."));
        });
    }
    if (!apps.isEmpty()) menu->addSeparator();
    const QString editor = VTExternalApplications::validExternalEditorURLPathForType(QStringLiteral("externalEditor"));
    const QString editorName = editor.isEmpty() ? QString() : VTExternalApplications::displayNameForApplication(editor);
    QAction* markdown = menu->addAction(editorName.isEmpty() ? QStringLiteral("Edit as Markdown")
                                                             : QStringLiteral("Edit as Markdown in %1").arg(editorName));
    QObject::connect(markdown, &QAction::triggered, menu, [weak] {
        if (weak) editDOCXAsMarkdown(*weak);
    });
    return menu;
}

// Does its checks before anything is written: a source, some text, no folder in the way, a
// writable folder, and the user's consent to replace a file.
void editDOCXAsMarkdown(MarkdownDocument& document) {
    const QString title = QStringLiteral("Could not save Markdown");
    const QString source = docxSourcePath(document);
    if (source.isEmpty()) {
        displayErrorWithTitle(title, QStringLiteral("Vantry could not find the Word document."));
        return;
    }
    if (document.text().isEmpty()) {
        displayErrorWithTitle(title, QStringLiteral("This Word document did not produce any Markdown to save."));
        return;
    }
    const QFileInfo info(source);
    const QString folder = info.absolutePath();
    // Only the last suffix is dropped: "report.v2.docx" gives "report.v2.md" and the folder
    // "report.v2_assets". The relative name goes into the Markdown and the absolute one is used
    // for copying.
    const QString base = info.completeBaseName();
    const QString markdownPath = folder + u'/' + base + QStringLiteral(".md");
    const QString relative = base + QStringLiteral("_assets");
    const QString assets = folder + u'/' + relative;
    const QFileInfo existing(markdownPath);
    if (existing.isDir()) {
        displayErrorWithTitle(title, QStringLiteral("A folder named %1 is already next to the Word document.")
                                         .arg(existing.fileName()));
        return;
    }
    if (!QFileInfo(folder).isWritable()) {
        displayErrorWithTitle(title, QStringLiteral("Vantry cannot save a Markdown file next to the Word document."));
        return;
    }
    if (existing.exists()) {
        VTAlertRequest alert;
        alert.messageText = QStringLiteral("Markdown file already exists");
        alert.informativeText = QStringLiteral("%1 is already next to the Word document. Replace it with the "
                                               "current conversion, or open the existing file?")
                                    .arg(existing.fileName());
        alert.buttons = {QStringLiteral("Replace"), QStringLiteral("Open Existing"), QStringLiteral("Cancel")};
        // Subtracting the first button's code turns the answer into an index into the list above:
        // 0 replaces, 1 opens the existing file. Any other value leaves without a change, so the
        // order of the buttons must match these tests.
        const int answer = VTSharedAccessPrompter()->runAlert(alert, nullptr) - kAlertFirstButtonReturn;
        if (answer == 1) {
            switchPreviewToMarkdownFile(document, markdownPath);
            return;
        }
        if (answer != 0) return;
    }
    writeDOCXMarkdownSidecar(document, markdownPath, assets, relative, document.text());
}

// `copied` and `error` may be null. A missing or empty source folder is a success with no names,
// since a document need not have images. On a failure the files copied so far stay, and `copied`
// lists them.
bool copyDOCXAssets(const QString& from, const QString& to, QStringList* copied, QString* error) {
    if (copied) copied->clear();
    if (from.isEmpty() || !QFileInfo(from).isDir()) return true;
    if (!QDir().mkpath(to)) {
        if (error) *error = QStringLiteral("The folder %1 could not be made.").arg(to);
        return false;
    }
    const QFileInfoList entries = QDir(from).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // The listing includes hidden files, and this test drops them. Links are skipped too, so
        // that the copy holds real files from this folder alone.
        if (name.isEmpty() || name.startsWith(u'.') || !entry.isFile() || entry.isSymLink()) continue;
        const QString target = to + u'/' + name;
        // QFile::copy refuses to overwrite, so an earlier copy must go first or a second
        // conversion would fail here.
        if (QFileInfo::exists(target) && !QFile::remove(target)) {
            if (error) *error = QStringLiteral("%1 could not be replaced.").arg(target);
            return false;
        }
        if (!QFile::copy(entry.filePath(), target)) {
            if (error) *error = QStringLiteral("%1 could not be copied.").arg(entry.filePath());
            return false;
        }
        if (copied) copied->append(name);
    }
    return true;
}

void writeDOCXMarkdownSidecar(MarkdownDocument& document, const QString& markdownPath,
                              const QString& assetsFolder, const QString& relativeFolder, const QString& text) {
    const QString title = QStringLiteral("Could not save Markdown");
    // Noted before the write, so that the cleanup after a failure removes a file this call may
    // have created and leaves one that was there before.
    const bool existed = QFileInfo::exists(markdownPath);
    QStringList copied;
    QString error;
    // Images go first because the rewrite below needs the names that were copied. If this step
    // fails, the Markdown file is not touched.
    if (!copyDOCXAssets(document.docxAssetPath(), assetsFolder, &copied, &error)) {
        displayErrorWithTitle(title, error.isEmpty() ? QStringLiteral("Vantry could not copy the Word document's images.")
                                                     : error);
        return;
    }
    const QString rewritten = VTNSString::VTRewriteAssetPathsInMarkdown(
        text, document.docxAssetPath().isEmpty() ? QStringLiteral("") : document.docxAssetPath(), copied,
        relativeFolder);
    platform::SaveFile file(markdownPath);
    const QByteArray bytes = rewritten.toUtf8();
    // A short write is a failure as well; the count is compared in UTF-8 bytes, not characters.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        if (!existed) QFile::remove(markdownPath);
        displayErrorWithTitle(title, reason.isEmpty() ? QStringLiteral("Vantry could not write the Markdown file.")
                                                      : reason);
        return;
    }
    switchPreviewToMarkdownFile(document, markdownPath);
}

// Makes the preview show the Markdown file and then opens that file in the editor. Used both for a
// freshly written file and for an existing one the user chose to keep.
void switchPreviewToMarkdownFile(MarkdownDocument& document, const QString& path) {
    const QUrl url = QUrl::fromLocalFile(path);
    document.setFileURL(url);
    // Cleared because it comes first in docxSourcePath and is what openInEditor opens for a
    // document that is not a folder; the old value would still name the Word file.
    document.setOriginalFileLocation(QString());
    if (!document.readFromURL(url, QStringLiteral("net.daringfireball.markdown"))) {
        displayErrorWithTitle(QStringLiteral("Could not open Markdown"),
                              QStringLiteral("Vantry could not switch the preview to the Markdown file."));
        return;
    }
    // Loading and opening the editor wait for a successful read; a failed one ends in the alert
    // above.
    document.loadFromBaseURL();
    openFileInEditor(document, path);
}

}  // namespace VTOpenInEditor
