#pragma once
// The content extractor: a small dark window that turns one web page into a Markdown preview.
// Convert asks the fetch service; when that gives too little text the window grows, shows the
// page in a private web view and lets the user click the element that holds the article.
// Either way the Markdown is written to a transient preview in the caches folder's "Watchers"
// and opened, and the window resets and closes.
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>
#include <memory>

#include "app/web_import/VTPellixService.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
namespace platform {
class WebView;
}

// What the window needs of the application. The default (VTApplicationExtractorHost) goes to
// the application delegate.
class VTContentExtractorHost {
  public:
    virtual ~VTContentExtractorHost() = default;
    virtual void setSuppressOpenDialog(bool on) = 0;
    virtual void openMarkdownDocumentAtURL(const QUrl& fileURL) = 0;
    // Brings an open document of that file forward; false when none is open.
    virtual bool bringOpenDocumentToFront(const QUrl& fileURL) = 0;
    virtual void contentExtractorWindowDidClose() = 0;
};
std::shared_ptr<VTContentExtractorHost> VTApplicationExtractorHost();

// The page script's way back: exactly "contentSelected" and "log".
class VTContentExtractorBridge : public QObject {
    Q_OBJECT
  public:
    explicit VTContentExtractorBridge(class VTContentExtractorController* owner);
    Q_INVOKABLE QString call(const QString& method, const QString& argumentsJSON);

  private:
    QPointer<class VTContentExtractorController> m_owner;
};

class VTContentExtractorController : public QWidget {
    Q_OBJECT
  public:
    explicit VTContentExtractorController(std::shared_ptr<VTContentExtractorHost> host,
                                          QWidget* parent = nullptr);
    ~VTContentExtractorController() override;

    // The one window of the application, made when needed (the shell's entry); with an
    // address, manual selection starts at once.
    static VTContentExtractorController* showShared(const QString& url);
    static VTContentExtractorController* shared();

    // ---- Actions
    void showWindow();
    void convertContent();
    void manualExtraction();
    void inlineLinksCheckboxChanged(bool on);
    void urlChanged();

    // ---- Steps
    void checkClipboardForURL();
    void loadURL(const QString& address);
    void tryPellixServiceWithURL();
    void handlePellixServiceResult(const QVariantMap& result);
    void contentSelected(const QVariantMap& selection);
    void log(const QString& message);
    void convertSelectedContent();
    bool createAndOpenTransientPreview(const QString& markdown);
    void resetExtractorWindow();
    void resetAndCloseExtractorWindow();
    QString contentExtractorTransientBaseName() const;
    void expandWindowToShowWebView();
    void collapseWindowToCompactState();
    void positionWindowInitially();
    void layoutControlsAtTop();
    void enableContentSelection();
    void monitorWebViewHealth();
    void handleWebViewCrash();
    void restoreJavaScriptFunctionality();
    void safelyEnableImages();
    void disableImagesForSafety();
    void syncInlineLinksCheckboxFromPreferences();

    // ---- State
    QLineEdit* urlField() const { return m_urlField; }
    QPushButton* convertButton() const { return m_convertButton; }
    QPushButton* manualButton() const { return m_manualButton; }
    QCheckBox* inlineLinksCheckbox() const { return m_inlineLinksCheckbox; }
    platform::WebView* webView() const { return m_webView; }
    QString statusText() const;
    QString pageURL() const { return m_pageURL; }
    QString pageTitle() const { return m_pageTitle; }
    bool isExpanded() const { return m_isExpanded; }
    bool isProcessingURL() const { return m_isProcessingURL; }
    bool isContentSelected() const { return m_isContentSelected; }
    bool isPickingEnabled() const { return m_pickingEnabled; }
    bool imagesDisabledForSafety() const { return m_imagesDisabledForSafety; }
    bool isInSafeMode() const { return m_safeMode; }
    bool isHealthTimerActive() const { return m_healthTimer.isActive(); }
    static int healthFailureCount();
    // Test hooks: the health check's period and its answer time-out.
    void setHealthCheckTiming(int intervalMs, int answerTimeoutMs);
    // The preview written last ("" before any).
    QString lastPreviewPath() const { return m_lastPreviewPath; }

  Q_SIGNALS:
    void statusChanged(const QString& text);
    void pageScriptsInjected();
    void previewOpened(const QString& path);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class PreferenceSet { Initial, Restored, Safe };
    void setStatus(const QString& englishText);
    void setStatusFormatted(const QString& englishFormat, const QString& argument);
    // The status line as it fits its place: cut with "…" when longer, the whole in its tooltip.
    void showStatusText();
    void setSpinner(bool on);
    void setButtonsEnabled(bool convert, bool manual);
    void applyPreferenceSet(PreferenceSet set);
    bool filterRequest(const QUrl& url, bool isNavigation);
    void pageLoadFinished(bool ok);
    void injectCrashPreventionScript();
    void injectWebCryptoBlocker();
    void injectContentSelectionScript();
    void healthAnswer(quint64 check, const QVariant& value);
    void healthFailure();
    void finishAfterClose();
    void setGeometryAnimated(const QRect& target, bool animated);
    QRect screenArea() const;

    std::shared_ptr<VTContentExtractorHost> m_host;
    QLineEdit* m_urlField = nullptr;
    QPushButton* m_convertButton = nullptr;
    QPushButton* m_manualButton = nullptr;
    QPushButton* m_helpButton = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QLabel* m_statusLabel = nullptr;
    QCheckBox* m_inlineLinksCheckbox = nullptr;
    platform::WebView* m_webView = nullptr;
    VTContentExtractorBridge* m_bridge = nullptr;

    QString m_statusText;
    QString m_selectedContentHTML;
    QString m_pageTitle;
    QString m_pageURL;
    QString m_lastPreviewPath;
    bool m_isContentSelected = false;
    bool m_isExpanded = false;
    bool m_imagesDisabledForSafety = false;
    bool m_imagesEnabled = false;
    bool m_hasWebCryptoCrash = false;
    bool m_isProcessingURL = false;
    bool m_isConvertingSelection = false;
    bool m_pickingEnabled = false;
    bool m_safeMode = false;
    bool m_closed = false;
    int m_logLinesThisPage = 0;
    QUrl m_refusedNavigation;  // the page request the filter refused last
    PellixRun m_run;

    QTimer m_healthTimer;
    QTimer m_healthAnswerTimer;
    int m_healthAnswerTimeoutMs = 1500;
    quint64 m_healthCheck = 0;
    bool m_healthPending = false;

    quint64 m_defaultsObserver = 0;
    QPoint m_dragOffset;
    bool m_dragging = false;
};
