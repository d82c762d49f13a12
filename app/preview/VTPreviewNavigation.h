#pragma once
// Links in the preview. Every navigation the preview's page is about to make passes the
// navigation policy: the document's own loads go ahead, a link becomes an action of the
// application (open a linked Markdown file in this window or a new one, hand a file to its
// application, reveal it, open it in the external editor, send web links to the browser,
// pass other URLs to the desktop). Opening a linked file in this window replaces the
// previewed document in place; sibling navigation and history use the same switch.
//
// Beside it, the element actions of the page and the context menu: the current element,
// references resolved to files, open/reveal/edit, application links to a heading, the link
// check of the page, and creating a missing file a link names. One object per preview window
// (a child of it); main thread.
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>

#include "platform/ui/WebView.h"
#include "platform/ui/Workspace.h"

class MarkdownDocument;
class VTPreviewWindow;

// "x-vantry-3://open?file=<path>" plus "&id=<heading>#<heading>" when a heading is given;
// "" for an empty path.
QString VTLinkURLForFileAndHeading(const QString& path, const QString& headingId);
// The part before "__" of a transient preview file, else the file name without extension.
QString VTDisplayNameForDocumentPath(const QString& path);

class VTPreviewNavigation : public QObject {
    Q_OBJECT
  public:
    explicit VTPreviewNavigation(VTPreviewWindow* window);
    ~VTPreviewNavigation() override;

    // The navigation of a document's window, or null.
    static VTPreviewNavigation* forDocument(const MarkdownDocument* document);
    MarkdownDocument* document() const;

    // ---- Link navigation ----
    // True lets the web view go ahead.
    bool decidePolicyForNavigation(const platform::WebView::NavigationRequest& request);
    void openMarkdownDocument(const QString& path, bool inNewWindow, const QString& headingId = QString());
    bool vt_supportsSiblingFileNavigation() const;
    // Link extensions that count as documents (plus the shown file's own, and folders).
    static bool isDocumentLikeExtension(const QString& extension);
    // A link of the page as the file URL it means: our page scheme mirrors local paths.
    static QUrl linkURLForPageURL(const QUrl& url);

    QString getPendingDeepLinkHeadingId() const { return m_pendingDeepLinkHeadingId; }
    void setPendingDeepLinkHeadingId(const QString& id) { m_pendingDeepLinkHeadingId = id; }
    void clearPendingDeepLinkHeadingId() { m_pendingDeepLinkHeadingId.clear(); }
    // Keeps the heading pending and jumps to it once the page is ready (up to 30 s).
    void scrollToHeadingWhenReady(const QString& headingId);

    // ---- Browser and application links ----
    void openBrowserURL(const QUrl& url, bool commandClick);
    bool openInBrowser(const QString& url, bool commandClick);
    void openCurrentLinkInBrowser();
    // The default browser's display name for the URL's scheme; "" when none.
    static QString getDefaultBrowser(const QString& url);
    // The desktop id of the application that opens the file; "" when there is none.
    static QString getDefaultAppForFile(const QString& path);
    QString vantryLinkForHeading(const QString& headingId) const;
    void copyVantryLinkToHeading(const QString& headingId);

    // ---- References and the current element ----
    QString resolvedFilesystemPathForReference(const QString& reference) const;
    QString resolvedFilesystemPathForCurrentElement() const;
    // A file URL of an existing file, or an empty URL.
    QUrl resolveFilePath(const QString& reference) const;
    bool ensureParentDirectoryAccessForFilePath(const QString& path) const;
    static QString normalizedPreviewAnchorURLString(const QString& url);
    // The current element from a right-click's link and image, unless the page gave one.
    void syncCurrentElementFromContextMenu(const platform::WebView::ContextMenuRequest& request);
    bool currentContextMenuElementIsImage() const;
    void openCurrentElementInApp();
    void revealCurrentElementInFinder();
    void editCurrentElementInImageEditor();
    void editCurrentElementInMarkupEditor();
    bool isMarkdownifiableHTTPURL(const QString& url) const;
    void markdownifyURL(const QString& url);
    void markdownifyCurrentLinkURL();

    // ---- Missing files and the link check ----
    // Asks to create the file a link names (only inside the document's folder); true when
    // the user agreed.
    bool createNewFile(const QString& path);
    // Where createNewFile puts a name, or "" when it may not create it there.
    QString newFilePathForLink(const QString& path) const;
    // HEAD each link (GET again after 403, 404 or 405) and report each to the page.
    void validateLinks(const QJsonArray& records);
    // The script that reports one checked record.
    static QString finishValidationScript(const QJsonObject& record);

    // Replaceable for tests: how a new window is opened and how the desktop opens things.
    struct Hooks {
        std::function<void(const QUrl& url, const QString& headingId)> openInNewWindow;
        std::function<bool(const QUrl& url, bool background)> openURL;
        std::function<bool(const QString& path, const QString& applicationId)> openWithApplication;
        std::function<bool(const QString& path)> reveal;
        std::function<void(const QUrl& url)> createAndOpenFile;
        std::function<platform::ApplicationInfo(const QString& scheme)> applicationForScheme;
    };
    static void setHooksForTesting(const Hooks& hooks);
    // Where a clicked link of the application's own schemes goes once the user agreed to follow
    // it: the application's URL commands, as a page's request (which may only open files and show
    // help). Set by the shell; unset, the desktop is asked to open it. The handler answers why
    // the link could not be followed, or "" once it was.
    static void setApplicationURLHandler(std::function<QString(const QUrl& url)> handler);
    // Seconds a link check waits for an answer.
    static void setLinkCheckTimeoutForTesting(int milliseconds);

  Q_SIGNALS:
    // One link record was checked (after the page was told).
    void linkChecked(const QJsonObject& record);

  private:
    void openWithPolicyBehaviour(const QString& path, const QUrl& clicked, const QString& headingId);
    void switchInPlace(const QString& path, const QString& headingId);
    void checkLink(const QJsonObject& record, bool secondTry);

    QPointer<VTPreviewWindow> m_window;
    QString m_pendingDeepLinkHeadingId;
    int m_scrollGeneration = 0;
};
