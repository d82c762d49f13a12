#pragma once
// The style stealer: a dark frameless window with an address field, "Extract Styles", "Save"
// and help, over a web view. The user loads a page, picks the element whose look is wanted,
// and the page's computed styles and fonts become a Vantry stylesheet, previewed on sample
// content, saved as a custom style and offered to the current document.
//
// The inspected page runs in an off-the-record profile. Every request passes the stealer's
// filter (an interceptor on the engine's IO thread, comparing with an atomic copy of the page
// host); our selection scripts run in an isolated world and reach the window only through the
// "styleStealer" channel object, which has exactly two methods (log, styleExtracted). Pages
// never open windows and cannot navigate while an element is being picked (Ctrl-click can).
// Main thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include <QLineEdit>
#include <QPushButton>
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;
class VTStyleStealerWindow;
class VTStyleStealerInterceptor;
class VTUserGestureWatch;

// What the stealer asks outside itself, each replaceable for tests.
struct VTStyleStealerHooks {
    // The save panel: the chosen path, or nothing when cancelled. Default: a Qt save dialog.
    std::function<std::optional<QString>(const QString& title, const QString& proposedName,
                                         const QString& folder, QWidget* parent)> savePanel;
    // The current document (null: none) and the application of a style number to it.
    // Defaults: the application delegate's current Markdown document, and its
    // applyPreviewStyleChangeWithIndex.
    std::function<QObject*()> currentDocument;
    std::function<bool(QObject* document, qint64 styleNumber)> applyStyle;
};
VTStyleStealerHooks VTStyleStealerHooksInUse();
void VTSetStyleStealerHooks(VTStyleStealerHooks hooks);  // unset members: the defaults

// The object page script sees as "styleStealer": only these two methods.
class VTStyleStealerBridge : public QObject {
    Q_OBJECT
  public:
    explicit VTStyleStealerBridge(QObject* parent = nullptr) : QObject(parent) {}
  public Q_SLOTS:
    void log(const QVariant& message);
    void styleExtracted(const QVariant& result);
  Q_SIGNALS:
    void logged(const QString& message);
    void extracted(const QVariant& result);
};

class VTStyleStealerController : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kLastURLKey = "StyleStealerLastURL";
    static constexpr const char* kWindowDidCloseNotification = "StyleStealerWindowDidClose";
    static constexpr const char* kProductToken = "(StyleStealer/1.0)";
    // Messages from the page larger than this are refused.
    static constexpr qsizetype kMaxMessageBytes = 1024 * 1024;

    explicit VTStyleStealerController(QObject* parent = nullptr);
    ~VTStyleStealerController() override;

    QWidget* window() const;
    void showWindow();
    void close();

    // ---- URL field
    QLineEdit* urlField() const { return m_urlField; }
    QPushButton* extractButton() const { return m_extractButton; }
    QPushButton* saveButton() const { return m_saveButton; }
    QWidget* progressIndicator() const { return m_progress; }
    void urlChanged();
    void checkClipboardForURL();
    // Starts loading the field's address.
    void extractStyles();

    // ---- state
    QWebEngineView* previewWebView() const { return m_view; }
    QWebEngineProfile* profile() const { return m_profile; }
    bool selectionNavigationLockEnabled() const { return m_lock; }
    std::optional<QString> extractedStyles() const { return m_extractedStyles; }
    QString pageURL() const { return m_pageURL; }
    bool isInPreviewMode() const { return m_previewMode; }

    // ---- built-in pages
    static QString generateAlpineStyleHTML();
    QString generatePreviewHTML() const;

    // ---- extraction, saving and applying
    // A result from the page: JSON text or an object. False (controls reset, previous
    // stylesheet kept) when it is not a usable result.
    bool styleExtracted(const QVariant& result);
    // Whether the user clicked or typed in the page just before (used up): a result the page
    // sends counts as the user's pick only then.
    bool takeUserPick();
    void saveStyles();
    bool saveStylesToFile(const QString& path);
    static void ensureUserWritablePermissionsForStyleAtPath(const QString& path);
    // The style list's entry for the file (updated or added); its identifier.
    QString addStyleToCustomStyles(const QString& path);
    void offerToApplyStyle(const QString& path, const QString& identifier);
    bool applyStyleToCurrentDocument(const QString& identifier);

    // The stylesheet of the built-in scripts run in the page (exposed for tests).
    static QString lightSchemeScript();
    static QString earlyMediaBlockScript();
    static QString webCryptoBlockerScript();

  Q_SIGNALS:
    void loadDone(bool ok);
    void extractionFinished(bool ok);
    void windowClosed();

  private:
    friend class VTStyleStealerWindow;
    void buildWindow();
    void layoutControlsAtTop();
    void loadFinished(bool ok);
    void injectSelectionScript();
    void switchToPreviewMode();
    void resetControls();
    void windowWillClose();
    void setPageHost(const QString& host);
    void runInSelectionWorld(const QString& script);

    VTStyleStealerWindow* m_window = nullptr;
    QPointer<QLineEdit> m_urlField;
    QPointer<QPushButton> m_extractButton;
    QPointer<QPushButton> m_saveButton;
    QPointer<QPushButton> m_helpButton;
    QPointer<QWidget> m_progress;
    QWebEngineProfile* m_profile = nullptr;
    QWebEnginePage* m_page = nullptr;
    QWebEngineView* m_view = nullptr;
    VTStyleStealerInterceptor* m_interceptor = nullptr;
    VTStyleStealerBridge* m_bridge = nullptr;
    VTUserGestureWatch* m_gestures = nullptr;
    bool m_lock = false;
    bool m_previewMode = false;
    bool m_closed = false;
    std::optional<QString> m_extractedStyles;
    QString m_pageURL;
    quint64 m_activationObserver = 0;
};
