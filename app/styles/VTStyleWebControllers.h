#pragma once
// The maker's web style gallery and style generator, each a web view over the maker's site
// ("makerSiteBaseURL"). The pages talk to us only through window.webkit.messageHandlers.<name>
// .postMessage (a shim over the web channel), and only while the main frame is on the maker's
// origin (scheme, host and port of the setting). Without the setting, each view shows a page
// saying that no style site is set.
//
// Gallery: download buttons become "styleDownload" messages; CSS (by link, attachment or a
// page served as text/css) is downloaded over https (plain http only from 127.0.0.1), at most
// 4 MB of text, into a file the user chooses, then revealed. Generator: "vantryStyle" saves a
// new custom style or the style being edited (with a ".bak" copy first), "vantryLogger" logs.
// Main thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class VTUserGestureWatch;

// What the web style windows ask outside themselves, each replaceable for tests.
struct VTStyleWebHooks {
    // Save panel: the chosen path, or nothing. Default: a Qt save dialog.
    std::function<std::optional<QString>(const QString& title, const QString& proposedName,
                                         const QString& folder)> savePanel;
    // An "addstyle" URL of our own scheme, after the user agreed. Default: the application
    // delegate's URL handler.
    std::function<void(const QUrl& url)> handleAppURL;
};
VTStyleWebHooks VTStyleWebHooksInUse();
void VTSetStyleWebHooks(VTStyleWebHooks hooks);

namespace VTStyleWeb {
constexpr qint64 kMaxMessageBytes = 1024 * 1024;
constexpr qint64 kMaxDownloadBytes = 4 * 1024 * 1024;
// The maker's site root ("scheme://host[:port]/"), empty when unset or unusable.
QUrl makerSite();
// Same scheme, host and port as the maker's site.
bool isMakerSiteURL(const QUrl& url);
// https, or plain http from 127.0.0.1 (tests).
bool isAllowedDownloadURL(const QUrl& url);
// "Solar: Dark / Mode" -> "Solar-Dark-Mode.css".
QString proposedCSSFileName(const QString& title);
// The download URL of a message's cssPath (relative paths join the gallery base).
QUrl galleryDownloadURL(const QString& cssPath);
// The value of the first query item of that name, or nothing.
std::optional<QString> valueForQueryItemNamed(const QString& name, const QUrl& url);
// Text of a page literal: a JSON string literal.
QString javaScriptStringLiteral(const QString& text);
}  // namespace VTStyleWeb

class VTStyleWebView;

// The receiver of the page's messages (one per view).
class VTStyleMessageSink : public QObject {
    Q_OBJECT
  public:
    explicit VTStyleMessageSink(VTStyleWebView* owner);
  public Q_SLOTS:
    void post(const QString& name, const QString& json);

  private:
    VTStyleWebView* m_owner;
};

// The shared part: the view, its page, the message shim and the "no site" page.
class VTStyleWebView : public QWidget {
    Q_OBJECT
  public:
    ~VTStyleWebView() override;
    QWebEngineView* webView() const { return m_view; }
    QWebEnginePage* page() const { return m_page; }
    QUrl initialURL() const { return m_initialURL; }
    void setInitialURL(const QUrl& url) { m_initialURL = url; }
    // Loads the initial page once (the view's first showing).
    void loadInitialPageIfNeeded();
    // A message from the page (already checked for size and origin).
    virtual void didReceiveScriptMessage(const QString& name, const QVariant& body) = 0;
    // Navigation decision for a main-frame request.
    virtual bool decidePolicyForNavigation(const QUrl& url, bool isMainFrame) = 0;
    // Runs script in the page (main world); the callback gets the result.
    void evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> done = {});
    bool hasLoadedPage() const { return m_loadedOnce; }
    static QString siteChromeScript();

  Q_SIGNALS:
    void pageLoaded(bool ok);

  protected:
    VTStyleWebView(const QStringList& messageNames, const QSize& size, QWidget* parent);
    void addDocumentEndScript(const QString& name, const QString& source);
    virtual void pageDidFinishLoading(bool ok);
    void loadNoSitePage(const QString& what);
    bool handleOwnSchemeURL(const QUrl& url);
    // Whether the page's message `name` acts only on the user's click or key in the view
    // (decided from the input the view got, not from the page).
    virtual bool messageNeedsUserGesture(const QString&) const { return false; }
    bool takeUserGesture();

  private:
    friend class VTStyleMessageSink;
    friend class VTStyleWebPage;
    void receive(const QString& name, const QString& json);
    QWebEngineView* m_view = nullptr;
    QWebEnginePage* m_page = nullptr;
    VTUserGestureWatch* m_gestures = nullptr;
    QStringList m_messageNames;
    QUrl m_initialURL;
    bool m_loadedOnce = false;
    bool m_requestedInitial = false;
};

class VTStyleGeneratorViewController : public VTStyleWebView {
    Q_OBJECT
  public:
    explicit VTStyleGeneratorViewController(QWidget* parent = nullptr);
    VTStyleGeneratorViewController(const QString& importStyleID, const QString& cssPath,
                                   QWidget* parent = nullptr);
    static QUrl baseStyleGeneratorURL();
    static QUrl URLWithImportStyleID(const QString& importStyleID, const QString& cssPath);

    void beginEditingStyleAtPath(const QString& path, const QString& name);
    Q_INVOKABLE bool hasUnsavedChanges() const {
        return m_editingSessionActive && m_hasUnsavedChangesInternal;
    }
    QString editingCSSPath() const { return m_editingCSSPath; }
    bool didInjectInitialCSS() const { return m_didInjectInitialCSS; }
    int injectionAttempts() const { return m_injectionAttempts; }

    void didReceiveScriptMessage(const QString& name, const QVariant& body) override;
    bool decidePolicyForNavigation(const QUrl& url, bool isMainFrame) override;
    void handleAddNewStyleWithName(const QString& name, const QString& css);
    void handleStyleUpdated(const QString& css);
    void notifyWebAppOfAddStyleSuccess(const QString& name);
    void notifyWebAppOfAddStyleError(const QString& message);
    static void handleLogMessage(const QVariant& body);
    void tryInjectCSSWithPayload(const QString& payload, int retryCount);

  Q_SIGNALS:
    void injectionFinished(bool injected);

  protected:
    void pageDidFinishLoading(bool ok) override;
    void showEvent(QShowEvent* event) override;

  private:
    QString m_importStyleID;
    QString m_importCSSPath;
    QString m_editingCSSPath;
    QString m_editingStyleName;
    bool m_editingSessionActive = false;
    bool m_hasUnsavedChangesInternal = false;
    bool m_didInjectInitialCSS = false;
    int m_injectionAttempts = 0;
    int m_injectionGeneration = 0;
};

// The generator's window: closing it asks first while the generator holds unsaved CSS.
class VTStyleGeneratorWindow : public QWidget {
    Q_OBJECT
  public:
    explicit VTStyleGeneratorWindow(VTStyleGeneratorViewController* controller);
    VTStyleGeneratorViewController* controller() const { return m_controller; }
    Q_INVOKABLE bool hasUnsavedChanges() const {
        return m_controller && m_controller->hasUnsavedChanges();
    }

  private:
    QPointer<VTStyleGeneratorViewController> m_controller;
};

class VTStyleGalleryViewController : public VTStyleWebView {
    Q_OBJECT
  public:
    explicit VTStyleGalleryViewController(QWidget* parent = nullptr);
    static QString downloadButtonScript();

    void didReceiveScriptMessage(const QString& name, const QVariant& body) override;
    bool decidePolicyForNavigation(const QUrl& url, bool isMainFrame) override;
    void openStyleGeneratorWithImportID(const QString& importID, const QString& cssPath);
    void downloadCSSFileFromURL(const QUrl& url, const QString& proposedName);
    void downloadCSSFileFromURLToDestination(const QUrl& url, const QString& destination);
    QList<QWidget*> generatorWindows() const;

  Q_SIGNALS:
    void downloadFinished(bool ok, const QString& path);

  protected:
    void pageDidFinishLoading(bool ok) override;
    void showEvent(QShowEvent* event) override;
    bool messageNeedsUserGesture(const QString& name) const override { return name == u"styleDownload"; }

  private:
    QList<QPointer<QWidget>> m_generatorWindows;
};
