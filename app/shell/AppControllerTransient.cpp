// Transient previews: text that has no file of its own (a URL command's text, a fetched page,
// a blog book, the streaming preview) is written to a file in the cache folder's "Watchers"
// and opened as an ordinary watched document, so rewriting the file refreshes its window.
#include <QDir>
#include <QFileInfo>
#include "platform/core/SaveFile.h"
#include <QUuid>

#include <memory>

#include "app/document/VTAccessPrompter.h"
#include "app/document/VTApplicationController.h"
#include "app/pipeline/RenderServices.h"
#include "app/reading/VTFeatureDocumentServices.h"
#include "app/shell/AppController.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"


namespace {

QString uniqueString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// A window name or id as one file-name field: separators become "-". NUL is refused (null);
// an id (which outside callers choose) is also refused with ".." or any control character.
QString fileNameField(const QString& text, bool isIdentifier) {
    QString out = text;
    out.replace(QLatin1Char('/'), QLatin1Char('-'))
        .replace(QLatin1Char(':'), QLatin1Char('-'))
        .replace(QLatin1Char('\\'), QLatin1Char('-'));
    if (isIdentifier && out.contains(QLatin1String(".."))) return QString();
    for (const QChar c : out)
        if (c.unicode() == 0 || (isIdentifier && (c.unicode() < 0x20 || c.unicode() == 0x7f)))
            return QString();
    return out.isNull() ? QStringLiteral("") : out;
}

bool writeUTF8Atomically(const QString& path, const QString& text, QString* why) {
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (why) *why = file.errorString();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (why) *why = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// What the document core asks of the application delegate. The shell answers the base URLs
// of transient previews, the real home folder and its open-dialog flags; the open coalescing
// and tab steps stay with the document controller for now (neutral answers).
class VTShellApplicationController : public VTApplicationController {
  public:
    explicit VTShellApplicationController(AppController* controller) : m_controller(controller) {}
    qint64 activeDocumentOpenRequests() override {
        return m_controller ? m_controller->activeDocumentOpenRequests() : 0;
    }
    bool vt_shouldBatchRuntimeOpenForURL(const QUrl&, bool) override { return false; }
    void vt_scheduleRuntimeOpenFromCurrentEventIncludingPath(const QString&, const QString&) override {}
    void vt_bringDocumentToFront(MarkdownDocument*) override {}
    bool vt_isPerformingBatchDocumentOpen() override { return false; }
    bool isOpeningDocumentAsTab() override { return false; }
    bool shouldOpenInTabs() override { return false; }
    QWidget* foregroundMarkdownWindow() override { return nullptr; }
    void openDocumentAsTab(const QUrl&, QWidget*, OpenCompletion completion) override {
        if (completion) completion(nullptr, false, VTError("AppController", 1, "tabs are not opened here"));
    }
    void closeAnyOpenPanel() override {}
    bool shouldSuppressDocumentRestoration() override { return false; }
    void setShouldSuppressDocumentRestoration(bool) override {}
    bool isRestoringFromCrash() override { return false; }
    bool suppressOpenDialog() override { return m_controller && m_controller->suppressOpenDialog(); }
    void setSuppressOpenDialog(bool suppress) override {
        if (m_controller) m_controller->setSuppressOpenDialog(suppress);
    }
    QString rsPathToNativeHomeDirectory() override { return AppController::rsPathToNativeHomeDirectory(); }
    QHash<QString, QString> baseURLs() override {
        return m_controller ? m_controller->transientBaseURLs() : QHash<QString, QString>();
    }
    void openPreferences(const QString& section) override {
        if (!m_controller) return;
        if (!section.isEmpty() && m_controller->services().presentSettingsSection)
            m_controller->services().presentSettingsSection(section);
        else
            m_controller->openPreferences();
    }
    bool belongsTo(const AppController* controller) const { return m_controller == controller; }

  private:
    QPointer<AppController> m_controller;
};

}  // namespace

// Installed by the constructor (AppController.cpp) through this hook.
void VTInstallShellApplicationController(AppController* controller) {
    VTApplicationController::setShared(std::make_shared<VTShellApplicationController>(controller));
    VTRenderServices services;
    QPointer<AppController> self(controller);
    services.tempFileWithText = [self](const QString& text, const QString& windowName,
                                       const QString& identifier, const QString& base) {
        if (!self) return false;
        const QString path = QDir(AppController::transientFolderPath())
                                 .filePath(AppController::transientFileName(windowName, identifier));
        self->tempFileWithText(text, windowName, identifier, base.isEmpty() ? QString() : base, false);
        return QFileInfo::exists(path);
    };
    services.showStreamingPreviewPlaceholder = [self] {
        if (self) self->showStreamingPreviewPlaceholder(false);
    };
    VTRenderServices::install(services);
    VTInstallFeatureDocumentServices();
    // The access code asks the delegate whether it has Full Disk Access.
    VTAccessShellHooks hooks = VTAccessShell();
    if (!hooks.hasFullDiskAccess)
        hooks.hasFullDiskAccess = []() -> std::optional<bool> { return AppController::hasFullDiskAccess(); };
    VTSetAccessShell(hooks);
}

void VTRemoveShellApplicationController(AppController* controller) {
    auto current = std::dynamic_pointer_cast<VTShellApplicationController>(VTApplicationController::shared());
    if (current && current->belongsTo(controller)) VTApplicationController::setShared(nullptr);
}

QString AppController::transientFolderPath() {
    return platform::cacheFolder() + QStringLiteral("/Watchers");
}

QString AppController::transientFileName(const QString& windowName, const QString& identifier) {
    QString name;
    if (windowName.isNull()) {
        name = QStringLiteral("Clipboard Preview__%1.vttransient").arg(uniqueString());
    } else {
        QString window = fileNameField(windowName, false);
        const QString id = fileNameField(identifier.isNull() ? uniqueString() : identifier, true);
        if (window.isNull() || id.isNull()) return QString();
        // The first "__" ends the window's part: one inside a window name (a web page's title)
        // would make what follows it the id.
        while (window.contains(QLatin1String("__"))) window.replace(QLatin1String("__"), QLatin1String("_"));
        // The streaming preview's id names that one preview: its page runs the scripts of what
        // the user's own programs stream to it, so no other text may take its name.
        if (id.startsWith(QLatin1String(kStreamingIdentifier)) &&
            (id != QLatin1String(kStreamingIdentifier) || window != QLatin1String(kStreamingWindowName)))
            return QString();
        name = window + QStringLiteral("__") + id + QStringLiteral(".vttransient");
    }
    // The last check: the joined path must name a file directly inside the folder.
    const QString folder = QDir::cleanPath(transientFolderPath());
    const QFileInfo joined(QDir::cleanPath(folder + QLatin1Char('/') + name));
    if (joined.path() != folder || joined.fileName() != name) return QString();
    return name;
}

QHash<QString, QString> AppController::transientBaseURLs() const {
    QHash<QString, QString> out;
    for (auto it = m_baseURLs.cbegin(); it != m_baseURLs.cend(); ++it) out.insert(it.key(), it.value().toString());
    return out;
}

QObject* AppController::tempFileWithText(const QString& text, const QString& windowName,
                                         const QString& identifier, const QString& base, bool raise,
                                         DocumentCompletion completion) {
    const bool background = vt_backgroundAutomation();
    QDir().mkpath(transientFolderPath());
    const QString name = transientFileName(windowName, identifier);
    if (name.isEmpty()) {
        DDLogError(QStringLiteral("Failure to write temporary clipboard preview file at %1: %2")
                       .arg(transientFolderPath(), QStringLiteral("the window name or id cannot name a file")));
        if (completion) completion(nullptr);
        return nullptr;
    }
    const QString path = QDir(transientFolderPath()).filePath(name);
    if (!base.isNull() && !m_baseURLs.contains(path)) m_baseURLs.insert(path, base);
    QString why;
    if (!writeUTF8Atomically(path, text, &why)) {
        DDLogError(QStringLiteral("Failure to write temporary clipboard preview file at %1: %2").arg(path, why));
        if (completion) completion(nullptr);
        return nullptr;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (QObject* existing = m_documents->documentForURL(url)) {
        if (!base.isEmpty()) m_documents->updateBaseURL(existing, QUrl(base));
        if (background) m_backgroundDocument = existing;
        if (completion) completion(existing);
        return existing;
    }

    struct State {
        bool answered = false;
        bool awaiting = false;
        QPointer<QObject> document;
    };
    auto state = std::make_shared<State>();
    QPointer<AppController> self(this);
    m_documents->openDocument(url, !background, [self, state, base, raise, background, completion](
                                                    const VTShellDocuments::OpenResult& result) {
        state->answered = true;
        state->document = result.document;
        if (!self) return;
        AppController& c = *self;
        if (!result.document) {
            DDLogError(QStringLiteral("[MarsEdit Book] Failed to open document, error: %1").arg(result.error.message));
        } else {
            if (!base.isEmpty()) c.m_documents->updateBaseURL(result.document, QUrl(base));
            if (c.m_shouldSuppressDocumentRestoration) c.m_shouldSuppressDocumentRestoration = false;
            if (background) {
                if (c.vt_backgroundAutomation()) c.m_backgroundDocument = result.document;
            } else {
                c.m_suppressOpenDialog = false;
                c.closeAnyOpenPanel();
                if (raise) {
                    if (QWidget* window = c.vt_windowForDocument(result.document))
                        c.raiseWindow(window);
                    else
                        DDLogWarn(QStringLiteral("[MarsEdit Book] Document window is nil, cannot raise"));
                }
            }
        }
        if (completion) completion(result.document);
        // The open answered later than the command's own call: it finishes the command.
        if (state->awaiting && c.vt_backgroundAutomation()) c.vt_finishBackgroundDocument(result.document);
    });
    if (!state->answered && background) {
        state->awaiting = true;
        m_backgroundAwaitingDocument = true;
    }
    return state->document;
}

QString AppController::writeTransientPreviewWithContent(const QString& content, const QString& windowName,
                                                        const QString& base, VTError* error) {
    if (content.isEmpty()) return QString();
    QDir().mkpath(transientFolderPath());
    const QString name = transientFileName(windowName, windowName.isNull() ? QString() : uniqueString());
    const QString path = QDir(transientFolderPath()).filePath(name);
    QString why;
    if (name.isEmpty()) {
        why = QStringLiteral("the window name cannot name a file");
    } else {
        if (!base.isNull() && !m_baseURLs.contains(path)) m_baseURLs.insert(path, base);
        if (writeUTF8Atomically(path, content, &why)) return path;
    }
    if (error) *error = VTError(QStringLiteral("NSCocoaErrorDomain"), 642, why);
    DDLogError(QStringLiteral("Failure to write temporary clipboard preview file at %1: %2").arg(path, why));
    return QString();
}
