/*
 * Connects a new preview window to its document and registers the functions that the page script
 * can call by name. The install step sets up navigation, the context menu and the mini map, then
 * runs the installers added by other subsystems, and last gives the bridge its handlers. Each
 * handler checks its JSON arguments before it acts. Handlers that use the document or the
 * navigation hold guarded pointers, since a call may come after either is gone.
 */
#include "app/preview/VTPreviewComponents.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>
#include <mutex>
#include <vector>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentServices.h"
#include "app/preview/VTBacklinks.h"
#include "app/preview/VTMiniMap.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewContextMenu.h"
#include "app/preview/VTPreviewNavigation.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/pipeline/VTTaskCheckboxWriteBack.h"
#include "platform/core/Log.h"

namespace {

const QJsonValue kNull(QJsonValue::Null);

// Typed arguments from the page; a wrong type answers null and logs.
bool stringAt(const QJsonArray& a, int i, QString* out) {
    // The size test covers arguments the page left out. On failure *out is untouched, so a
    // caller's empty string stays empty.
    if (i >= a.size() || !a.at(i).isString()) return false;
    *out = a.at(i).toString();
    return true;
}

// Accepts the forms a script may send: true, a nonzero number, "true" or "1". Anything else is
// false, including "TRUE" and a missing argument, for which QJsonArray::at gives an undefined
// value.
bool flagAt(const QJsonArray& a, int i) {
    const QJsonValue v = a.at(i);
    if (v.isBool()) return v.toBool();
    if (v.isDouble()) return v.toDouble() != 0;
    if (v.isString()) return v.toString() == QLatin1String("true") || v.toString() == QLatin1String("1");
    return false;
}

QJsonValue refused(const char* name) {
    DDLogWarn(QStringLiteral("[Bridge] Refused %1: wrong argument types").arg(QLatin1String(name)));
    return kNull;
}

}  // namespace

namespace {

// Being local to functions, the mutex and the list below are created on first use, so an installer
// can be added even during static initialization.
std::mutex& windowInstallersMutex() {
    static std::mutex m;
    return m;
}

std::vector<void (*)(VTPreviewWindow*)>& windowInstallers() {
    static std::vector<void (*)(VTPreviewWindow*)> installers;
    return installers;
}

}  // namespace

namespace VTPreviewComponents {

void addWindowInstaller(void (*installer)(VTPreviewWindow* window)) {
    // Null is dropped here, so install can call each entry without a check.
    if (!installer) return;
    std::lock_guard lock(windowInstallersMutex());
    windowInstallers().push_back(installer);
}

void install(VTPreviewWindow* window) {
    VTInstallTaskCheckboxConversion();
    MarkdownDocument* document = window->document();
    // Made before the document check, so a window without a document still gets its navigation but
    // none of the handlers below.
    auto* navigation = new VTPreviewNavigation(window);
    if (!document) return;
    VTPreviewContextMenu::install(*document, *navigation, *window->webView());
    VTMiniMapController::install(window);
    // The list is copied under the lock and run after it is released. An installer that calls
    // addWindowInstaller would otherwise block on the mutex this thread already holds; what it
    // adds applies from the next window on.
    std::vector<void (*)(VTPreviewWindow*)> installers;
    {
        std::lock_guard lock(windowInstallersMutex());
        installers = windowInstallers();
    }
    for (auto installer : installers) installer(window);

    VTPageBridge* bridge = window->bridge();
    QPointer<MarkdownDocument> doc(document);
    QPointer<VTPreviewNavigation> nav(navigation);

    bridge->setHandler(QStringLiteral("toggleTaskCheckbox"), [doc](const QJsonArray& a) {
        QString file, text;
        const QJsonValue index = a.at(0);
        if (!doc || !(index.isDouble() || index.isString()) || !stringAt(a, 2, &file))
            return refused("toggleTaskCheckbox");
        bool ok = true;
        // The index may arrive as a number or as text. "12" becomes 12, while "x" clears ok and is
        // refused.
        const qint64 n = index.isDouble() ? qint64(index.toDouble()) : index.toString().toLongLong(&ok);
        if (!ok) return refused("toggleTaskCheckbox");
        // The fourth argument is optional; without it a null string is passed on.
        const bool hasText = stringAt(a, 3, &text);
        return QJsonValue(VTTaskCheckboxWriteBack::forDocument(*doc)->toggleTaskCheckboxAtIndex(
            n, flagAt(a, 1), file, hasText ? text : QString()));
    });
    bridge->setHandler(QStringLiteral("createNewFile"), [nav](const QJsonArray& a) {
        QString path;
        if (!nav || !stringAt(a, 0, &path)) return refused("createNewFile");
        return QJsonValue(nav->createNewFile(path));
    });
    bridge->setHandler(QStringLiteral("getPendingDeepLinkHeadingId"), [nav](const QJsonArray&) {
        return QJsonValue(nav ? nav->getPendingDeepLinkHeadingId() : QString());
    });
    bridge->setHandler(QStringLiteral("clearPendingDeepLinkHeadingId"), [nav](const QJsonArray&) {
        if (nav) nav->clearPendingDeepLinkHeadingId();
        return kNull;
    });
    bridge->setHandler(QStringLiteral("vantryLinkForHeading"), [nav](const QJsonArray& a) {
        QString heading;
        if (!nav || !stringAt(a, 0, &heading)) return refused("vantryLinkForHeading");
        return QJsonValue(nav->vantryLinkForHeading(heading));
    });
    bridge->setHandler(QStringLiteral("openinbrowser"), [nav](const QJsonArray& a) {
        QString url;
        if (!nav || !stringAt(a, 0, &url)) return refused("openinbrowser");
        // Lowercased so that "HTTPS:" matches. A URL with another scheme, or none, answers false,
        // while null is kept for wrong argument types.
        const QString scheme = QUrl(url).scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
            scheme != QLatin1String("mailto"))
            return QJsonValue(false);  // the page opens web links only
        return QJsonValue(nav->openInBrowser(url, flagAt(a, 1)));
    });
    bridge->setHandler(QStringLiteral("getdefaultbrowser"), [](const QJsonArray& a) {
        QString url;
        if (!stringAt(a, 0, &url)) return refused("getdefaultbrowser");
        const QString name = VTPreviewNavigation::getDefaultBrowser(url);
        return name.isEmpty() ? kNull : QJsonValue(name);
    });
    bridge->setHandler(QStringLiteral("openmarkdown"), [nav](const QJsonArray& a) {
        QString path;
        if (!nav || !stringAt(a, 0, &path)) return refused("openmarkdown");
        // The fragment is cut only for the check: "notes.md#intro" is looked up as "notes.md", but
        // the full path goes to openMarkdownDocument with its heading.
        const QString cut = path.left(path.indexOf(u'#') < 0 ? path.size() : path.indexOf(u'#'));
        const QString resolved = nav->resolvedFilesystemPathForReference(cut);
        const QFileInfo info(resolved);
        // The target must exist and be a folder or have a document extension, or nothing is
        // opened.
        if (resolved.isEmpty() || !info.exists() ||
            !(info.isDir() || VTPreviewNavigation::isDocumentLikeExtension(info.suffix()))) {
            // The path comes from the page, so only its first 500 characters are logged.
            DDLogWarn(QStringLiteral("[Bridge] openmarkdown refused for %1").arg(path.left(500)));
            return QJsonValue(false);
        }
        nav->openMarkdownDocument(path, flagAt(a, 1));
        return QJsonValue(true);
    });
    bridge->setHandler(QStringLiteral("editFile"), [doc](const QJsonArray& a) {
        QString path;
        if (!doc || !stringAt(a, 0, &path)) return refused("editFile");
        MarkdownDocument::services()->openFileInEditor(*doc, path);
        return kNull;
    });
    bridge->setHandler(QStringLiteral("markdownifyurl"), [nav](const QJsonArray& a) {
        QString url;
        if (!nav || !stringAt(a, 0, &url)) return refused("markdownifyurl");
        nav->markdownifyURL(url);
        return kNull;
    });
    bridge->setHandler(QStringLiteral("getBacklinks"), [doc](const QJsonArray&) {
        if (!doc) return kNull;
        const QString json = VTBacklinks::getBacklinks(*doc);
        // Only a null string becomes JSON null; an empty one is still sent as a string.
        return json.isNull() ? kNull : QJsonValue(json);
    });
}

}  // namespace VTPreviewComponents
