#include "app/shell/VTShellDocuments.h"

#include <QDir>
#include <QFileInfo>

#include "app/preview/SimplePreviewWindow.h"
#include "app/shell/AppController.h"
#include "platform/core/Dispatch.h"
#include "platform/ui/WindowTabGroup.h"

QUrl VTShellDocuments::normalizedDocumentOpenURL(const QUrl& url) const {
    if (!url.isLocalFile()) return url;
    const QString path = url.toLocalFile();
    if (path.isEmpty()) return url;
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QUrl::fromLocalFile(canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                                                   : canonical);
}

QObject* VTShellDocuments::documentForURL(const QUrl& url) const {
    const QUrl normalized = normalizedDocumentOpenURL(url);
    for (QObject* document : documents()) {
        const QUrl own = fileURL(document);
        if (own == url || own == normalized) return document;
    }
    return nullptr;
}

void VTShellDocuments::runOpenCommand(AppController& controller) {
    controller.showFileOpenDialog();
}

QString VTShellDocuments::displayName(const QObject* document) const {
    return QFileInfo(fileURL(document).toLocalFile()).fileName();
}

QObject* VTShellDocuments::documentForWindow(const QWidget* window) const {
    if (!window) return nullptr;
    for (QObject* document : documents())
        for (QWidget* w : const_cast<VTShellDocuments*>(this)->windows(document))
            if (w == window) return document;
    return nullptr;
}

bool VTShellDocuments::supportsSiblingFileNavigation(const QObject* document) const {
    const QFileInfo info(fileURL(document).toLocalFile());
    return info.exists() && info.isFile();
}

void VTShellDocuments::closeDocument(QObject* document) {
    for (QWidget* window : windows(document)) window->close();
}

// ---------------------------------------------------------------------------------------------

VTSimplePreviewDocuments::VTSimplePreviewDocuments(AppController* controller)
    : m_controller(controller) {}

QList<QObject*> VTSimplePreviewDocuments::documents() const {
    QList<QObject*> list;
    for (const auto& window : m_windows)
        if (window) list << window.data();
    return list;
}

QUrl VTSimplePreviewDocuments::fileURL(const QObject* document) const {
    const auto* window = qobject_cast<const SimplePreviewWindow*>(document);
    return window ? QUrl::fromLocalFile(window->path()) : QUrl();
}

QList<QWidget*> VTSimplePreviewDocuments::windows(QObject* document) {
    auto* window = qobject_cast<SimplePreviewWindow*>(document);
    return window ? QList<QWidget*>{window} : QList<QWidget*>{};
}

QObject* VTSimplePreviewDocuments::documentForWindow(const QWidget* window) const {
    for (const auto& w : m_windows)
        if (w && w.data() == window) return w.data();
    return nullptr;
}

void VTSimplePreviewDocuments::showWindows(QObject* document) {
    if (auto* window = qobject_cast<SimplePreviewWindow*>(document))
        platform::orderFrontNewWindow(window, true);
}

void VTSimplePreviewDocuments::openDocument(const QUrl& url, bool display, OpenCompletion completion) {
    const QUrl normalized = normalizedDocumentOpenURL(url);
    QPointer<VTSimplePreviewDocuments> self(this);
    // Answers later, as the document controller does.
    platform::dispatchMainAsync([self, normalized, display, completion] {
        if (!self) return;
        OpenResult result;
        if (QObject* existing = self->documentForURL(normalized)) {
            result.document = existing;
            result.wasAlreadyOpen = true;
        } else {
            const QString path = normalized.toLocalFile();
            const QFileInfo info(path);
            if (!normalized.isLocalFile() || !info.exists()) {
                result.error = VTError(QStringLiteral("MarkdownDocument"), 1,
                                       QStringLiteral("The file “%1” doesn’t exist.")
                                           .arg(info.fileName()));
            } else if (!info.isFile() || !info.isReadable()) {
                result.error = VTError(QStringLiteral("MarkdownDocument"), 2,
                                       QStringLiteral("The file “%1” cannot be read.")
                                           .arg(info.fileName()));
            } else {
                auto* window = new SimplePreviewWindow(path);
                window->setAttribute(Qt::WA_DeleteOnClose);
                self->m_windows << window;
                QPointer<AppController> controller = self->m_controller;
                QObject::connect(window, &QObject::destroyed, self, [self, controller] {
                    if (self)
                        self->m_windows.removeIf([](const QPointer<QWidget>& w) { return !w; });
                    if (controller) controller->scheduleSessionSave();
                });
                if (controller) controller->applyDocumentTabbingPreferenceToWindow(window);
                if (display) platform::orderFrontNewWindow(window, true);
                result.document = window;
            }
        }
        if (completion) completion(result);
    });
}

bool VTSimplePreviewDocuments::openMarkdownDocumentInWindow(QObject* document, const QString& path) {
    auto* old = qobject_cast<SimplePreviewWindow*>(document);
    if (!old || !QFileInfo(path).isFile()) return false;
    // The simple window shows one file for its life: a new one takes the old one's place.
    auto* window = new SimplePreviewWindow(path);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_windows << window;
    QPointer<AppController> controller = m_controller;
    connect(window, &QObject::destroyed, this, [this, controller] {
        m_windows.removeIf([](const QPointer<QWidget>& w) { return !w; });
        if (controller) controller->scheduleSessionSave();
    });
    if (controller) controller->applyDocumentTabbingPreferenceToWindow(window);
    if (platform::WindowTabGroup::tabGroupForWindow(old)) {
        platform::WindowTabGroup::addTabbedWindow(old, window);
    } else {
        window->setGeometry(old->geometry());
        window->show();
    }
    old->close();
    platform::makeKeyAndOrderFront(window);
    return true;
}

void VTSimplePreviewDocuments::refreshWindowTitle(QObject* document) {
    if (auto* window = qobject_cast<SimplePreviewWindow*>(document))
        window->setWindowTitle(QFileInfo(window->path()).fileName());
}
