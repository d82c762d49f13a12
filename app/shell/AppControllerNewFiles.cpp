// New files: the user picks where to work (the default editor route or the Dingus), a save
// panel names the file, and the empty file is created, previewed (a tab, the front window or
// a new window) and, when asked, handed to the external editor. A preview's wiki link to a
// missing file creates it the same way, but never over an existing file.
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include "app/document/VTAccessPrompter.h"
#include "app/preview/VTExternalApplications.h"
#include "app/shell/AppController.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"


namespace {

// openInNewWindow stores the first two under mdLinkBehavior, so their numbers must stay as they
// are or saved choices would change meaning. 0 must stay unused, because it is read as no choice
// stored.
constexpr qint64 kThisWindow = 1;
constexpr qint64 kNewWindow = 2;
constexpr qint64 kCancelled = 6;

// Tells only that some value is stored. Its type and whether the program exists are checked later,
// in finishNewFile and resolvedExternalEditorPath.
bool externalEditorIsSet() {
    return platform::defaults().objectForKey(QStringLiteral("externalEditorURL")).isValid();
}

}  // namespace

// An empty string means the user cancelled, and callers must test for it. An installed service
// replaces the Qt dialog completely and gets the whole request.
QString AppController::runSavePanel(const VTSavePanelRequest& request) {
    if (m_services.runSavePanel) return m_services.runSavePanel(request);
    QStringList patterns;
    // The extensions md and txt become the single filter "*.md *.txt", so the dialog lists both
    // kinds at once.
    for (const QString& extension : request.allowedExtensions) patterns << QStringLiteral("*.") + extension;
    QFileDialog dialog(nullptr, request.title, request.directoryPath);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(patterns.join(QLatin1Char(' ')));
    dialog.selectFile(request.nameFieldValue);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
}

void AppController::newEmptyFile() {
    if (m_services.newEmptyFile) {
        m_services.newEmptyFile();
        return;
    }
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Create new Markdown file");
    alert.informativeText = QStringLiteral("Where would you like to work on this new document?");
    // The label of the first button depends on the editor setting, but its action does not.
    // Answers count up from kAlertFirstButtonReturn in the order of this list, so reordering the
    // buttons means changing the tests below.
    alert.buttons = {externalEditorIsSet() ? QStringLiteral("Default Editor") : QStringLiteral("Open in Vantry"),
                     QStringLiteral("Dingus"), QStringLiteral("Cancel")};
    const int answer = VTSharedAccessPrompter()->runAlert(alert, nullptr);
    if (answer == kAlertFirstButtonReturn) {
        createAndSaveNewFile();
    } else if (answer == kAlertFirstButtonReturn + 1) {
        if (m_services.showDingus)
            m_services.showDingus(QUrl(), QString());
        else
            DDLogInfo(QStringLiteral("[AppController] The Dingus is not available in this build"));
    }
}

void AppController::createAndSaveNewFile() {
    VTSavePanelRequest request;
    request.title = QStringLiteral("Create New File");
    request.nameFieldValue = QStringLiteral("Untitled.md");
    request.allowedExtensions = {QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("mdown"),
                                 QStringLiteral("txt")};
    request.canCreateDirectories = true;
    request.extensionHidden = true;
    QString path = runSavePanel(request);
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".md");
    // The panel has asked before replacing a file the user chose.
    createAndSaveNewFileAtURL(QUrl::fromLocalFile(path), true);
}

// A stored nonzero choice is returned without asking. The result tells createAndSaveNewFileAtURL
// where the new file opens, or that nothing opens.
qint64 AppController::openInNewWindow() {
    const qint64 stored = platform::defaults().integerForKey(QStringLiteral("mdLinkBehavior"));
    if (stored != 0) return stored;
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Open file in Vantry?");
    alert.informativeText = QStringLiteral("How should Vantry handle this file type?");
    alert.buttons = {QStringLiteral("New Window"), QStringLiteral("This Window"), QStringLiteral("Cancel")};
    alert.suppressionButtonTitle = QStringLiteral("Always use this choice");
    bool always = false;
    const int answer = VTSharedAccessPrompter()->runAlertWithSuppression(alert, nullptr, &always);
    // The first button gives 2 and the second gives 1, so button order and constant order are
    // opposite. Every other answer counts as cancelled.
    const qint64 choice = answer == kAlertFirstButtonReturn       ? kNewWindow
                          : answer == kAlertFirstButtonReturn + 1 ? kThisWindow
                                                                  : kCancelled;
    // A cancel is not stored even when the box is ticked. A stored 6 would be returned on every
    // later call and no preview would open again, without a question.
    if (always && choice != kCancelled)
        platform::defaults().setInteger(choice, QStringLiteral("mdLinkBehavior"));
    return choice;
}

// Creates the empty file first, then chooses where to preview it, and leaves the external editor
// to finishNewFile. With replaceExisting an old file of that name is emptied; without it an
// existing file makes the open fail and stays untouched.
void AppController::createAndSaveNewFileAtURL(const QUrl& url, bool replaceExisting) {
    // A URL that is not local gives an empty path. That takes the failure branch below, where the
    // message shows the URL in place of the path.
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    {
        // The inner block ends the life of the QFile, and so closes it, before a document or an
        // editor opens the same path.
        QFile file(path);
        // Outside the save panel nobody agreed to replace a file: create it only when new.
        const QIODevice::OpenMode mode = replaceExisting ? QIODevice::WriteOnly | QIODevice::Truncate
                                                         : QIODevice::WriteOnly | QIODevice::NewOnly;
        if (path.isEmpty() || !file.open(mode)) {
            DDLogError(QStringLiteral("Failed to create file at path: %1").arg(path.isEmpty() ? url.toString() : path));
            // The user asked for this file: nothing opening would leave them guessing.
            VTAlertRequest alert;
            alert.messageText = QStringLiteral("The file could not be created");
            // Both values go in through one arg() call. With two chained calls, a file name
            // containing %2 would have that part replaced by the error text.
            alert.informativeText = QStringLiteral("%1\n%2").arg(path.isEmpty() ? url.toString() : path,
                                                                file.errorString());
            alert.buttons = {QStringLiteral("OK")};
            alert.style = VTAlertRequest::Style::Warning;
            VTSharedAccessPrompter()->runAlert(alert, nullptr);
            return;
        }
    }

    // Looks for the first Markdown document whose first window is visible. That document is the
    // one whose window takes the file when the choice is kThisWindow; its window also hosts the
    // tab when tabs are on.
    QObject* visible = nullptr;
    QWidget* visibleWindow = nullptr;
    for (QObject* document : m_documents->documents()) {
        if (!m_documents->isMarkdownDocument(document)) continue;
        const QList<QWidget*> windows = m_documents->windows(document);
        if (!windows.isEmpty() && windows.first() && windows.first()->isVisible()) {
            visible = document;
            visibleWindow = windows.first();
            break;
        }
    }
    if (visible) {
        if (shouldOpenInTabs() && visibleWindow) {
            openDocumentAsTab(url, visibleWindow);
            return;
        }
        const qint64 choice = openInNewWindow();
        if (choice == kCancelled) return;  // nothing opens, now or later
        if (choice == kThisWindow) {
            m_documents->openMarkdownDocumentInWindow(visible, path);
        } else if (choice == kNewWindow) {
            m_documents->openDocument(url, true, [](const VTShellDocuments::OpenResult& result) {
                if (result.error) DDLogError(QStringLiteral("Error opening new document: %1").arg(result.error.message));
            });
        }
    } else {
        // No preview was found visible above, but foregroundMarkdownWindow may still name a window
        // that can take a tab. Without one the file gets its own window.
        if (shouldOpenInTabs()) {
            if (QWidget* front = foregroundMarkdownWindow()) {
                openDocumentAsTab(url, front);
                return;
            }
        }
        m_documents->openDocument(url, true, [](const VTShellDocuments::OpenResult& result) {
            if (result.error) DDLogError(QStringLiteral("Error opening new document: %1").arg(result.error.message));
        });
    }
    // The delayed task holds the controller weakly, since it may be gone when the time is up, and
    // takes its own copy of the path.
    QPointer<AppController> self(this);
    platform::performAfterDelay(kNewFileFinishMs, [self, path] {
        if (self) self->finishNewFile(path);
    });
}

void AppController::finishNewFile(const QString& path) {
    // The file is checked again because it can be moved or deleted during the delay.
    if (!QFileInfo::exists(path)) {
        DDLogError(QStringLiteral("File was not created successfully at path: %1").arg(path));
        return;
    }
    // This only posts the opening to the main loop, so the editor steps below run before the
    // router reaches the file.
    applicationOpenFiles({path});
    auto& d = platform::defaults();
    const QVariant stored = d.objectForKey(QStringLiteral("externalEditorURL"));
    // Needs both the switch and a stored editor. If either is missing, the file is only previewed.
    if (!d.boolForKey(QStringLiteral("openNewFilesInEditor")) || !stored.isValid()) return;
    const QString editor = resolvedExternalEditorPath(stored);
    if (editor.isEmpty()) return;
    // Tested before the value is treated as a program: the Dingus gets the file's URL and text and
    // is not launched with a path.
    if (VTExternalApplications::isDingusEditorPreference(editor)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            DDLogError(QStringLiteral("Failed to read new file for Zadavedu Vodidu: %1").arg(file.errorString()));
            return;
        }
        // The text is read from disk and not assumed empty, so whatever was written since the file
        // was created comes along.
        const QString text = QString::fromUtf8(file.readAll());
        if (m_services.showDingus)
            m_services.showDingus(QUrl::fromLocalFile(path), text);
        else
            DDLogInfo(QStringLiteral("[AppController] The Dingus is not available in this build"));
        return;
    }
    if (!QFileInfo::exists(editor)) return;
    const bool opened = m_services.workspaceOpenFileWithApplication
                            ? m_services.workspaceOpenFileWithApplication(path, editor)
                            : VTExternalApplications::openFileWithApplication(path, editor);
    if (!opened) DDLogError(QStringLiteral("Error opening file at %1 with %2").arg(path, editor));
}

// An empty result means there is no usable editor, and finishNewFile stops there. A value of any
// type other than a string, such as a URL or a byte array, is logged and refused.
QString AppController::resolvedExternalEditorPath(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QString();
    // Only a path (a desktop entry's or a program's) is read; stored data is never unarchived.
    if (value.typeId() == QMetaType::QString) return value.toString();
    DDLogError(QStringLiteral("Unexpected type for externalEditorURL: %1").arg(QLatin1String(value.typeName())));
    return QString();
}
