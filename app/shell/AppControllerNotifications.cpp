// System-wide commands: other processes call Post("com.quenfield.vantry.<word>") on the
// session bus, and the word runs the command of the same name. Background document commands
// (the clipboard and streaming previews) show their windows without taking the focus.
#include <QApplication>
#include <QFileInfo>
#include <QUrl>
#include <QWidget>

#include "app/document/VTAccessPrompter.h"
#include "app/shell/AppController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/services/SessionBusCommands.h"


namespace {
// These numbers go both to the prompter and into the vtWindowLevel property. raiseWindow compares
// the property with kModalPanelLevel to decide which level the window returns to.
constexpr int kModalPanelLevel = 8;
constexpr int kNormalLevel = 0;
constexpr int kRaisedLevel = 1000;
}  // namespace

// This list decides which words from the bus are accepted, and vt_performDarwinCommand has a
// branch for each of them. A new command needs both: without the entry it is ignored, without the
// branch it does nothing. The list is static, so the returned reference stays valid.
const QStringList& AppController::darwinCommandWords() {
    static const QStringList words = {
        QStringLiteral("refresh"),      QStringLiteral("paste"),        QStringLiteral("clipboard"),
        QStringLiteral("stream"),       QStringLiteral("dingus"),       QStringLiteral("help"),
        QStringLiteral("pref"),         QStringLiteral("stylemanager"), QStringLiteral("stylegallery"),
        QStringLiteral("stylestealer"), QStringLiteral("steal"),        QStringLiteral("importurl"),
        QStringLiteral("scrivenerfilter")};
    return words;
}

// Runs once per controller. The flag is set before the bus is started, so a second call does
// nothing even when the first found no session bus.
void AppController::vt_registerDarwinNotifications(const QString& busAddress) {
    if (m_darwinNotifyRegistered) return;
    m_darwinNotifyRegistered = true;
    // The controller is the parent, so the bus object is deleted along with it.
    auto* bus = new platform::SessionBusCommands(this);
    m_sessionBus = bus;
    QPointer<AppController> self(this);
    // The connection and the scripting objects are in place before start(), so a command posted as
    // soon as the bus runs finds its receiver.
    connect(bus, &platform::SessionBusCommands::posted, this, [self](const QString& name) {
        if (self && !name.isEmpty()) self->vt_handleDarwinNotificationNamed(name);
    });
    // The scripting objects share the bus name and the root path.
    installScriptingObjects(bus);
    // Without a session bus the commands are off; the application runs on (logged once).
    if (!bus->start(busAddress)) return;
    for (const QString& word : darwinCommandWords())
        DDLogDebug(QStringLiteral("[AppController] Listening for Darwin notifications %1%2")
                       .arg(QLatin1String(kDarwinNotificationPrefix), word));
}

bool AppController::isListeningForDarwinNotifications() const {
    // The cast gives null both before registration and after the bus object is gone, and either
    // counts as not listening.
    auto* bus = qobject_cast<platform::SessionBusCommands*>(m_sessionBus.data());
    return bus && bus->isRunning();
}

// Strips the prefix and passes on only words from the list. The match is exact and case-sensitive:
// the prefix followed by "refresh" runs, followed by "Refresh" it is logged and ignored.
void AppController::vt_handleDarwinNotificationNamed(const QString& name) {
    const QString prefix = QLatin1String(kDarwinNotificationPrefix);
    if (name.isEmpty() || !name.startsWith(prefix)) {
        // The name comes from another process and can have any length, so at most 300 characters
        // of it reach the log.
        DDLogInfo(QStringLiteral("[AppController] Ignored Darwin notification: %1").arg(name.left(300)));
        return;
    }
    const QString word = name.mid(prefix.size());
    if (!darwinCommandWords().contains(word)) {
        DDLogInfo(QStringLiteral("[AppController] Ignored Darwin notification: %1").arg(name.left(300)));
        return;
    }
    DDLogInfo(QStringLiteral("[AppController] Darwin notification: %1").arg(word));
    vt_performDarwinCommand(word);
}

// Keeps the open dialog suppressed while the window is opened. The former value is put back, not
// false, so a command run inside another operation leaves that operation's suppression in force.
void AppController::runWindowCommand(const std::function<void()>& open) {
    vt_noteFrontmostApplicationForDarwinCommand();
    const bool saved = m_suppressOpenDialog;
    m_suppressOpenDialog = true;
    open();
    m_suppressOpenDialog = saved;
    vt_restoreActivationAfterDarwinCommand();
}

void AppController::vt_performDarwinCommand(const QString& word) {
    if (word == u"refresh") {
        vt_refreshAllOpenPreviews();
    } else if (word == u"paste" || word == u"clipboard" || word == u"stream") {
        vt_beginBackgroundDocumentCommand();
        if (word == u"stream")
            openStreamingClipboardWindow(false);
        else
            openClipboardPreviewWindow();
        // If the opening call set m_backgroundAwaitingDocument, the document comes later and the
        // command stays begun until vt_finishBackgroundDocument is called for it. Otherwise it
        // ends here.
        if (!m_backgroundAwaitingDocument) vt_finishBackgroundDocument(m_backgroundDocument);
    } else if (word == u"dingus") {
        runWindowCommand([this] {
            if (m_services.showDingus)
                m_services.showDingus(QUrl(), QString());
            else
                DDLogInfo(QStringLiteral("[AppController] The Dingus is not available in this build"));
        });
    } else if (word == u"help") {
        runWindowCommand([this] {
            if (m_services.openHelpToPage)
                m_services.openHelpToPage(QStringLiteral("index"));
            else
                showVantryInternalHelp();
        });
    } else if (word == u"pref") {
        runWindowCommand([this] {
            if (m_services.validateCustomStyles) m_services.validateCustomStyles();
            // The most specific service wins: a named section, then the plain settings window,
            // then only a log entry.
            if (m_services.presentSettingsSection)
                m_services.presentSettingsSection(QStringLiteral("General"));
            else if (m_services.presentSettings)
                m_services.presentSettings();
            else
                DDLogInfo(QStringLiteral("[AppController] Settings are not available in this build"));
        });
    } else if (word == u"stylemanager" || word == u"stylegallery" || word == u"stylestealer" ||
               word == u"steal") {
        // "steal" is a second word for the same window. It is mapped here so that the service and
        // the tests below see three names, not four.
        const QString window = word == u"steal" ? QStringLiteral("stylestealer") : word;
        runWindowCommand([this, window] {
            // An installed service has the final say: when it returns false this is logged, and
            // the built-in windows are not tried.
            if (m_services.openStyleWindow) {
                if (!m_services.openStyleWindow(window))
                    DDLogInfo(QStringLiteral("[AppController] The %1 window is not available in this build")
                                  .arg(window));
            } else if (window == u"stylemanager") {
                openStyleManagerWindow();
            } else if (window == u"stylegallery") {
                openGallery();
            } else {
                showStyleStealer();
            }
        });
    } else if (word == u"importurl") {
        runWindowCommand([this] { showContentExtractor(); });
    } else if (word == u"scrivenerfilter") {
        runWindowCommand([this] {
            if (!vt_showScrivenerFilterForFile(QString()))
                DDLogInfo(QStringLiteral("[AppController] No open Scrivener project has a filter panel to show"));
        });
    }
}

void AppController::vt_noteFrontmostApplicationForDarwinCommand() {
    // No desktop here tells us which application is in front, nor lets us give it the focus
    // back; background windows come forward without activating instead.
    m_automationPreviousApplication = nullptr;
}

void AppController::vt_restoreActivationAfterDarwinCommand() {
    m_automationPreviousApplication = nullptr;
}

// Must be paired with vt_finishBackgroundDocument, which counts the depth down again. Example: a
// second command begun while the first still waits raises the depth to 2; the first finish leaves
// 1 and keeps the flags, the second reaches 0 and restores what was saved at the start.
void AppController::vt_beginBackgroundDocumentCommand() {
    vt_noteFrontmostApplicationForDarwinCommand();
    // A command begun inside another keeps the outermost saved flags.
    if (m_backgroundDepth == 0) {
        m_savedSuppressOpenDialog = m_suppressOpenDialog;
        m_savedProcessingURLEvent = m_isProcessingURLEvent;
    }
    ++m_backgroundDepth;
    m_suppressOpenDialog = true;
    m_isProcessingURLEvent = true;
    m_backgroundAwaitingDocument = false;
    m_backgroundDocument = nullptr;
}

// Without a matching begin this does nothing. A null document still ends the command and restores
// the flags, but no window is shown.
void AppController::vt_finishBackgroundDocument(QObject* document) {
    if (m_backgroundDepth == 0) return;
    // Read before the pointer is cleared in the next line, because the later task chooses its way
    // of showing the window by it.
    const bool noted = !m_automationPreviousApplication.isNull();
    m_automationPreviousApplication = nullptr;
    m_backgroundAwaitingDocument = false;
    m_backgroundDocument = nullptr;
    if (--m_backgroundDepth == 0) {
        m_suppressOpenDialog = m_savedSuppressOpenDialog;
        m_isProcessingURLEvent = m_savedProcessingURLEvent;
    }
    if (!document) return;
    QPointer<AppController> self(this);
    // Both pointers are weak, since the document may be closed before the second of the two tasks
    // runs.
    QPointer<QObject> doc(document);
    // The focus hand-back (nothing to do here) and then the window, as two later tasks.
    platform::dispatchMainAsync([self, doc, noted] {
        platform::dispatchMainAsync([self, doc, noted] {
            if (!self || !doc) return;
            if (noted)
                self->vt_orderDocumentVisibleWithoutKey(doc);
            else
                self->vt_orderDocumentFrontWithoutActivating(doc);
        });
    });
}

void AppController::vt_refreshAllOpenPreviews() {
    for (QObject* document : m_documents->documents())
        if (m_documents->isMarkdownDocument(document))
            m_documents->performDocumentAction(document, QStringLiteral("refreshPreview:"), nullptr);
}

// Tries the document at the path first, then falls back to the first open Scrivener document.
// Returns true only if the panel service reports success; without that service the answer is
// false.
bool AppController::vt_showScrivenerFilterForFile(const QString& path) {
    auto show = [this](QObject* document) {
        return m_services.showScrivenerFilterPanel && m_services.showScrivenerFilterPanel(document);
    };
    if (!path.isEmpty()) {
        // Percent escapes are decoded before the lookup, so "My%20Draft" finds "My Draft".
        const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
        QObject* document = m_documents->documentForURL(QUrl::fromLocalFile(decoded));
        if (document && m_documents->isMarkdownDocument(document) && show(document)) return true;
    }
    // The first Scrivener document decides the result; later ones are not tried when its panel
    // cannot be shown.
    for (QObject* document : m_documents->documents())
        if (m_documents->isMarkdownDocument(document) && m_documents->isScrivenerDocument(document))
            return show(document);
    return false;
}

// A recorded level wins over the window flags. A stay-on-top window with no record counts as 3,
// and no window at all as normal.
int AppController::windowLevel(const QWidget* window) {
    if (!window) return kNormalLevel;
    const QVariant stored = window->property("vtWindowLevel");
    if (stored.isValid()) return stored.toInt();
    return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? 3 : kNormalLevel;
}

void AppController::raiseWindow(QWidget* window) {
    if (!window) return;
    // The old level has to be read before the property is overwritten below, since it selects both
    // the timer key and the restoring method.
    const bool wasModalPanel = windowLevel(window) == kModalPanelLevel;
    VTSharedAccessPrompter()->setWindowLevel(reinterpret_cast<quintptr>(window), kRaisedLevel);
    window->setProperty("vtWindowLevel", kRaisedLevel);
    QPointer<AppController> self(this);
    QPointer<QWidget> target(window);
    // Keyed by the window, so the folder-access prompt can cancel it (VTAccessPrompter).
    const QString key = wasModalPanel ? QStringLiteral("restoreModalWindowLevel")
                                      : QStringLiteral("restoreWindowLevel");
    platform::performAfterDelay(window, key, kRaiseMs, [self, target, wasModalPanel] {
        if (!self || !target) return;
        if (wasModalPanel)
            self->restoreModalWindowLevel(target);
        else
            self->restoreWindowLevel(target);
    });
}

// The prompter and the property are set together, here and in restoreWindowLevel. If only one
// changed, windowLevel would report something other than what the prompter was told.
void AppController::restoreModalWindowLevel(QWidget* window) {
    if (!window) return;
    VTSharedAccessPrompter()->setWindowLevel(reinterpret_cast<quintptr>(window), kModalPanelLevel);
    window->setProperty("vtWindowLevel", kModalPanelLevel);
}

void AppController::restoreWindowLevel(QWidget* window) {
    if (!window) return;
    VTSharedAccessPrompter()->setWindowLevel(reinterpret_cast<quintptr>(window), kNormalLevel);
    window->setProperty("vtWindowLevel", kNormalLevel);
}
