#pragma once
// The web view every page of the app is shown in (Qt WebEngine beneath).
//
// Pages of any size are served through our own URL scheme at a URL that mirrors the
// document's path, so relative images and links resolve against the document's folder (see
// platform/ui/WebSchemes.h). Script runs asynchronously: the answer arrives in a callback.
// A native object can be exposed to page script as a bridge over QWebChannel.
//
// A view that shows documents (setUntrustedPages) treats every page as a stranger's: the page
// carries a Content-Security-Policy (no connections, no frames of other origins, no form
// posts, scripts only from those of the application's resources that its pages of documents
// run in the page's own world, the document's folder and named sources), it never becomes
// another document than the pages the view is given, and the application's own page scripts
// and bridge live in a script world of their own, out of the reach of the document's scripts,
// which keep only the DOM.
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <Qt>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QMenu;
class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineSettings;
class QWebEngineView;

namespace platform {

class PageSchemeHandler;

// The engine's command line: the given one (QTWEBENGINE_CHROMIUM_FLAGS) with what our pages need
// added; the user's own flags stay, and a feature list of theirs is extended, not replaced.
QByteArray engineFlags(const QByteArray& given);
// The most page processes the engine starts (pages beyond it share them): one per gigabyte of
// the machine's memory, kMinRendererProcesses at least and kMaxRendererProcesses at most. A
// burst of windows (hundreds of files handed over at once) otherwise starts one process each,
// about 60 MB before its page holds anything.
inline constexpr int kMinRendererProcesses = 4;
inline constexpr int kMaxRendererProcesses = 24;
int rendererProcessLimitForMemory(qint64 physicalBytes);
// The flags with the limit for this machine added, unless the user gave one.
QByteArray withRendererProcessLimit(const QByteArray& flags);
// Sets the engine's command line (the flags above, and every connection through EngineProxy)
// and registers our schemes, once; before the first profile or page of the process is made.
void prepareEngine();

class WebView : public QWidget {
    Q_OBJECT
  public:
    explicit WebView(QWidget* parent = nullptr);
    // A view for pages from the web: a private (off-the-record) profile of its own, which
    // serves no local files and none of our own pages.
    enum class ProfileKind { Shared, PrivateWeb };
    WebView(ProfileKind kind, QWidget* parent);
    ~WebView() override;

    // Shows `html`. `baseUrl` is the file URL of the document the page belongs to (or of a
    // folder, ending in "/"); relative URLs in the page resolve against its folder. A web
    // (non-file) base is honoured for pages under 2 MB; larger ones lose it.
    void loadHtml(const QString& html, const QUrl& baseUrl);
    // Loads a URL as it is (file://, qrc:, http(s), ...).
    void load(const QUrl& url);
    // For a view whose window closed: the page is stopped and unloaded at once, so that the
    // engine ends its render process now rather than when the view is deleted (which a nested
    // event loop can hold back for as long as it runs), and the page this view's scheme served
    // goes. Later loads are ignored.
    void releasePage();
    bool pageReleased() const { return m_released; }
    // The URL of the page being shown (for loadHtml, the mirrored page URL).
    QUrl url() const;
    QString title() const;
    // The page's text and image scale (1.0 is actual size).
    double zoomFactor() const;
    void setZoomFactor(double factor);

    // Runs script in the view's script world (see setScriptWorld; the main world unless set),
    // where the application's page scripts and bridge live. The callback gets the result
    // converted by Qt: numbers as double, strings, booleans, arrays as QVariantList, objects as
    // QVariantMap, undefined/null or an exception as an invalid QVariant.
    void runJavaScript(const QString& script,
                       const std::function<void(const QVariant&)>& callback = {});
    // The same in the given script world (a QWebEngineScript world id): 0 is the page's main
    // world, where the document's own scripts run.
    void runJavaScript(const QString& script, quint32 worldId,
                       const std::function<void(const QVariant&)>& callback);
    // The world the bridge objects, the script bridge, the application's page scripts and
    // runJavaScript live in (default: the main world). Set it before setBridgeObject or
    // setScriptBridge.
    void setScriptWorld(quint32 worldId);
    quint32 scriptWorld() const { return m_world; }

    // ---- Pages of documents ----
    // Treats the pages of this view as untrusted (see above). Set it before the first load.
    void setUntrustedPages(bool untrusted);
    bool untrustedPages() const { return m_untrusted; }
    // Folders beyond the page's own (the document's) that the page may load files from: the
    // folders of included files, style folders ... Applies at once, also to the page shown.
    void setPageFolders(const QStringList& folders);
    // Whether the pages shown next hold the text of other files (their document includes some,
    // raw includes among them, which leave no marker in the page).
    // An update made in place of the page shown that brings such text closes its network at
    // once.
    void setHoldsIncludedText(bool holds);
    // Whether a page that holds another file's text may load from the network (pictures,
    // styles, fonts, media from http(s) addresses): asked with the document's folder at each
    // load, once the user allowed it from a bar outside the page. Unset, it never may. A page
    // holding only its own text keeps what comes from the web (a README's badges); a page whose
    // own scripts run never reaches the network.
    void setRemoteContentPolicy(std::function<bool(const QString& folder)> allowed);
    // Whether the page shown may send requests off this machine.
    bool reachesNetwork() const { return !m_networkClosed; }
    // Sources beyond the application's resources and the document's folder that an untrusted
    // page may run scripts from in its main world ("https://host/path/"), from the next load.
    void setExtraScriptSources(const QStringList& sources);
    // The script files (or folders, ending in "/") that a page may ask to run in the view's
    // script world. An untrusted page names them as
    //     <script type="text/x-vantry-world" src="/path/to/file.js"></script>
    // which the main world never runs; they run there in their order once the document has
    // been parsed. Default: the application's resources folder.
    void setWorldScriptSources(const QStringList& paths);
    // Whether the scripts a document names (files of its folder) may run in its pages: asked
    // with the document's folder at each load. Unset, they never run. Scripts of the
    // application's pages (see contentSecurityPolicy) and the extra script sources always run.
    void setDocumentScriptsPolicy(std::function<bool(const QString& folder)> allowed);
    // The policy an untrusted page of this view carries. Scripts run only from the extra
    // sources, when `ownScriptsRun` the document's folder, and of the resources only those the
    // application's pages of documents run in the page's own world (the script marking the page
    // as scripted, MathJax and its setup; all else of ours runs in the script world, see
    // setWorldScriptSources), named by their served names; such a page loads
    // nothing from the network at all: its script could otherwise carry what the page shows
    // out in a picture's or a stylesheet's address.
    // A page that holds another file's text (an include) fetches no web fonts either: a
    // font's character ranges would tell a server which characters that text holds.
    QString contentSecurityPolicy(bool ownScriptsRun = false, bool holdsIncludedText = false) const;
    // Whether `html` names a script of its own: a script element with a source that is neither
    // in the resources folder nor one of the extra script sources (read from its HTML5 parse).
    bool hasOwnScripts(const QString& html) const;
    // The same test, holding what it needs of the view: it may run on any thread.
    std::function<bool(const QString&)> ownScriptsScan() const;
    // Whether the page shown runs scripts of the document's own (see setDocumentScriptsPolicy).
    bool runsDocumentScripts() const { return m_ownScriptsRun; }
    // `html` with the policy placed at the start of its head, before anything else.
    static QString withContentSecurityPolicy(const QString& html, const QString& policy);
    // A page read back from an untrusted view (its head, and the application's part after the
    // content) with the folders it is served under named by their real paths again, for what
    // other programs read.
    static QString withRealFolderPaths(const QString& html);
    // Serves `text` (UTF-8) to the page shown as its part `name`, at the page's own address
    // with the query "vantry-part=<name>", which answers only that page's script (never as a
    // document, never to another view's page) until the view's next page or another part;
    // answers the address (empty for a page not served by the view's own scheme). It is the
    // only address an untrusted page may connect to. Reserved first, the part may be asked for
    // at once: the requests wait for its text.
    QUrl reservePagePart(const QString& name);
    QUrl servePagePart(const QString& name, const QByteArray& text);

    // ---- Pictures from the web ----
    // Marks what the engine keeps of pictures and other resources from the web as out of date,
    // from any thread: the next page each view is given that names a picture from an http or
    // https address fetches the page's resources from their servers again, not from the
    // engine's caches. Nothing is removed from the caches, so a picture that a page is still
    // loading, or takes again for an update inside the page, stays whole.
    static void markWebResourcesStale();
    // Whether `html` names a picture (an image, a source, a poster, a CSS url()) by an http or
    // https address.
    static bool namesWebPictures(const QString& html);

    // ---- User gestures ----
    // Whether the user clicked or typed in the page during the last few seconds (and that
    // gesture has not been taken yet). Actions that leave the page (open a program, a file, an
    // outside URL) take a gesture; page script without one gets nothing.
    bool hasUserGesture() const;
    bool takeUserGesture();
    static constexpr int kUserGestureLifetimeMs = 5000;

    // Exposes `object` to page script as window.<name> (for example window.Cocoa) from the next
    // page load on. Its public slots, invokable methods, properties and signals are reachable
    // from the page; a "nativebridgeready" event fires on window when the objects are set.
    void setBridgeObject(const QString& name, QObject* object);

    // Exposes exactly `methods` to page script as functions of window.<name> (a frozen object,
    // nothing else on it). Each call goes to `dispatcher`'s invokable
    //   QString call(const QString& method, const QString& argumentsJSON)
    // with the arguments and the answer as JSON text (an array, and one value), so no
    // conversion of the channel's stands between them. The answer reaches the page
    // asynchronously: a function given as the last argument is called with it, and the call
    // returns a promise of it. The dispatcher may also have
    //   void pushState(const QString& json)
    // fed from the page's "vantrystate" events (event.detail, any JSON value). The dispatcher
    // itself is not put on window; a page that speaks the channel's transport directly can
    // still reach its public slots and invokables, so those must check what they are given.
    // Takes effect from the next page load.
    void setScriptBridge(const QString& name, QObject* dispatcher, const QStringList& methods);

    // Every resource request of the page (images, stylesheets, scripts, frames, navigations)
    // is offered to `filter` first; false cancels it. Called on the main thread.
    void setRequestFilter(std::function<bool(const QUrl& url, bool isNavigation)> filter);

    // A navigation the page is about to make. `ownLoad` is set for the loads of loadHtml()
    // and load() (and reloads of them); `newWindow` for a link that asks for a window of its
    // own (a Ctrl-click or target="_blank"), which never gets one.
    enum class NavigationType { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Other,
                                Redirect };
    struct NavigationRequest {
        QUrl url;
        NavigationType type = NavigationType::Other;
        bool isMainFrame = true;
        bool ownLoad = false;
        bool newWindow = false;
        // The user clicked or typed in the page just before (the gesture is taken by this
        // request); a page's script navigating on its own has none.
        bool userGesture = false;
        Qt::KeyboardModifiers modifiers;
    };
    // Every navigation is offered to `policy` first (main thread); false stops it. Unset:
    // every navigation goes ahead.
    void setNavigationPolicy(std::function<bool(const NavigationRequest&)> policy);

    // What was under the pointer at a right-click.
    struct ContextMenuRequest {
        QPoint position;  // in the view's coordinates
        QUrl linkUrl;
        QUrl mediaUrl;
        bool isImage = false;
        QString selectedText;
    };
    // Right-clicks show the menu `provider` builds (null or empty: no menu). Unset: the
    // engine's own menu. The provider may answer later: it gets a function that shows a menu.
    void setContextMenuProvider(
        std::function<void(const ContextMenuRequest&, std::function<void(QMenu*)> show)> provider);
    // The engine's Copy action (for a menu of our own).
    QAction* copyAction() const;

    // Prints the current page to a PDF file; `done` gets whether the file was written. A second
    // request for a path still being printed joins the first. Callbacks pending when the view
    // goes away are not called.
    void printToPdf(const QString& filePath, const QPageLayout& layout,
                    const std::function<void(bool ok)>& done);
    // Prints the current page to PDF bytes; `done` gets empty bytes on failure.
    void printToPdf(const QPageLayout& layout, const std::function<void(const QByteArray&)>& done);
    static QPageLayout defaultPageLayout();

    // For code inside platform/ui and for tests.
    QWebEnginePage* page() const;
    // The page's settings (scripting, images, plug-ins ...).
    QWebEngineSettings* settings() const;
    bool isLoading() const { return m_loading; }
    // Whether the page to be shown is the one loaded again past the caches (pictures from the
    // web marked out of date, see loadHtml): until that page is in, the one in the view goes.
    // The engine does not always report the end of a load that replaced another, so who waits
    // on the page asks the page itself (it was loaded as a reload) and, once its first load is
    // in, has the reload made with refetchIfDue().
    bool awaitsRefetch() const { return m_refetch != Refetch::None || m_refetchMade; }
    void refetchIfDue();
    // Stops a load in progress.
    void stop();

  Q_SIGNALS:
    void loadStarted();
    void loadFinished(bool ok);
    void titleChanged(const QString& title);
    // The page's render process ended (crashed, was killed or ran out of memory).
    void renderProcessTerminated();
    // A line the page wrote to its console, or an uncaught error (level: 0 info, 1 warning,
    // 2 error).
    void consoleMessage(int level, const QString& message, int line, const QString& source);
    // An untrusted page was loaded: `folder` is the folder whose scripts the page names but
    // may not run (see setDocumentScriptsPolicy), empty when it holds back none.
    void documentScriptsHeld(const QString& folder);
    // An untrusted page was loaded: `folder` is the folder whose documents' pages must ask
    // before they load from the network, as this one holds another file's text (see
    // setRemoteContentPolicy); empty when nothing is held back.
    void remoteContentHeld(const QString& folder);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setUp(QWebEngineProfile* profile);
    void watchInput(QObject* object);
    void updateAccess();
    QString prepareWorldScripts(const QString& html);
    void ensureWorldScriptsRan();
    QStringList m_worldScriptPaths;
    QWebEngineView* m_view = nullptr;
    quint32 m_world = 0;
    QWebChannel* m_channel = nullptr;
    QString m_shimName;
    QStringList m_shimMethods;
    class RequestFilter;
    RequestFilter* m_filter = nullptr;
    bool m_loading = false;
    bool m_released = false;
    bool m_untrusted = false;
    QString m_pageFolder;        // the folder of the page's document
    QStringList m_pageFolders;   // setPageFolders
    QStringList m_extraScriptSources;
    QStringList m_worldScriptSources;
    std::function<bool(const QString&)> m_documentScriptsPolicy;
    bool m_ownScriptsRun = false;  // the page shown runs the document's scripts
    quint64 m_scriptsScanSerial = 0;  // the load whose scan for scripts of its own may answer
    bool m_holdsIncludedText = false;  // the page shown holds another file's text
    bool m_documentHoldsIncludedText = false;  // setHoldsIncludedText
    std::function<bool(const QString&)> m_remoteContentPolicy;
    // No request of the page shown leaves the machine (held remote content, or own scripts).
    bool m_networkClosed = false;
    bool m_remoteHeldReported = false;  // remoteContentHeld told for the page shown
    void decideNetwork(const QString& html);
    bool closesNetwork(const QUrl& url, int resourceType);
    qint64 m_gestureAt = -1;     // when the user last clicked or typed (ms), -1 once taken
    QString m_worldScriptsKey;
    class PolicyPage;
    friend class PolicyPage;
    std::function<bool(const NavigationRequest&)> m_navigationPolicy;
    int m_ownLoadsPending = 0;
    QUrl m_ownLoadURL;
    void installBridgeScript();
    QPointer<PageSchemeHandler> m_handler;  // owned by the profile
    QString m_host;
    QUrl m_servedPage;
    QUrl m_policyPage;  // the page an untrusted page's policy lets it fetch its parts from
    QUrl m_partUrl;     // servePagePart
    QUrl pagePartUrl(const QString& name);
    // The stale mark the page's resources were taken under (see markWebResourcesStale).
    quint64 m_webResourcesMark = 0;
    // A page that fetches its web resources again: loaded at a new address first, then (once
    // there) reloaded past the caches; the inner start and end of that are not reported.
    enum class Refetch { None, AfterLoad, Reloading };
    Refetch m_refetch = Refetch::None;
    bool m_refetchMade = false;  // the page shown is (or is to be) that reload's
    void refetchNow();
    QUrl m_refetchUrl;
    bool m_quietStart = false;
    std::map<QString, std::vector<std::function<void(bool)>>> m_pdfCallbacks;
};

}  // namespace platform
