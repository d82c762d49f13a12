#pragma once
// How pages reach the web view.
//
// QWebEnginePage::setHtml() goes through a data: URL and stops at 2 MB, and writing pages next
// to the user's documents is out of the question. So every page is served by our own scheme,
// "vantry-page", at a URL that mirrors the document's own path:
//
//     document  /home/u/docs/note.md
//     page      vantry-page://v3/home/u/docs/note.md.html
//
// Relative URLs in the page ("pic.png", "../css/a.css") then resolve by ordinary URL rules to
// the document's folder, and "#section" links stay inside the page because they resolve to the
// page's own URL. The handler answers the page URL from memory and other paths of the scheme
// from the local file system, but only what the page may load (see PageAccess): GET only,
// regular readable files only, size-capped. Each view gets its own host ("v3"), so two views
// never see each other's page or files and their scripts run in different origins. The scheme
// is a local one, so file:// images and links in a page keep working (the view holds file://
// requests to the same rules).
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace platform {

inline constexpr const char* kPageScheme = "vantry-page";

// Registers our URL schemes with Qt WebEngine. Must run before the QApplication is created
// (call it first thing in main()); calling it again is harmless.
void registerWebSchemes();

// Largest local file the page scheme serves.
inline constexpr qint64 kPageSchemeMaxFileSize = qint64(512) * 1024 * 1024;

// What a page may load from the local file system.
//  - Any file in the trees of `folders` (the document's folder, the folders of the files it
//    includes, the application's resources, the user's style folders ...), except below a
//    folder or file whose name starts with "." inside such a tree.
//  - Elsewhere only pictures, fonts, audio and video, told by the file's first bytes (its name
//    decides nothing), so that an image linked by its absolute path still shows.
//  - Never anything under /proc, /sys or /dev.
// Paths are compared after links are resolved, so a link inside a folder cannot lead out.
//  - No file from outside those trees at all while `outsideMedia` is off: a page whose own
//    script runs could draw such a picture and read its pixels back.
struct PageAccess {
    QStringList folders;
    bool outsideMedia = true;
};

// The verdict on one path. `mimeType` is what the file is served as: for media found
// elsewhere, the type its bytes show; otherwise by its name.
struct PageLoadDecision {
    bool allowed = false;
    QString reason;    // why it was refused
    QString mimeType;  // when allowed
};
PageLoadDecision decidePageLoad(const PageAccess& access, const QString& path);

// The application's folders (its resources, the user's style folders, the folders of included
// files) as a page is served them: under a root of the page scheme's own, by a name that says
// nothing of where they lie (a page's style can read its elements' attributes and send what it
// finds to a server). The scheme's handler serves a named path from the folder it stands for,
// under the same access as the real path.
inline constexpr const char* kServedFoldersRoot = "/~vantry/";
// Names `folder` (for the process's life) and the folders already named keep their names.
void nameServedFolder(const QString& folder);
// `path` as served: under the named folder holding it, else unchanged.
QString servedPath(const QString& path);
// A file's path as served, naming its folder first when no named folder holds it.
QString servedPathOfFile(const QString& path);
// The real path of a served one; a path outside the root comes back unchanged, a name that
// stands for no folder as "".
QString realPathOfServed(const QString& path);

// The kind of media the bytes at the start of a file show ("image/png", "font/woff2" ...),
// or "" when they are none.
QString sniffedMediaType(const QByteArray& head);

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    // The handler installed on this profile, installed on first use.
    static PageSchemeHandler* forProfile(QWebEngineProfile* profile);

    // Serves `html` (UTF-8) at `url` until replaced or removed. Fragment and query are ignored.
    // A new page starts a new log of refused requests for its host.
    void setPage(const QUrl& url, const QByteArray& html);
    void removePage(const QUrl& url);
    bool servesPage(const QUrl& url) const;
    // Serves `text` (UTF-8) at `url`, query included, until removed: a part of a page that the
    // page's own script fetches (see WebView::servePagePart), never shown as a document. A part
    // reserved before its text is given keeps the requests for it waiting until then.
    void reservePagePart(const QUrl& url);
    void setPagePart(const QUrl& url, const QByteArray& text);
    void removePagePart(const QUrl& url);
    bool servesPagePart(const QUrl& url) const;

    // What the pages of `host` may load from files; a host without access gets no files.
    void setAccess(const QString& host, const PageAccess& access);
    void removeAccess(const QString& host);
    // Whether a page of `host` may load the file at `path`; a refusal is logged once per page.
    PageLoadDecision decide(const QString& host, const QString& path);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    explicit PageSchemeHandler(QObject* parent);
    static QString key(const QUrl& url);
    static QString partKey(const QUrl& url);
    void logRefusal(const QString& host, const QString& path, const QString& reason);
    QHash<QString, QByteArray> m_pages;
    struct PagePart {
        QByteArray text;
        bool given = false;
        QList<QPointer<QWebEngineUrlRequestJob>> waiting;
    };
    QHash<QString, PagePart> m_parts;
    QHash<QString, PageAccess> m_access;
    QHash<QString, QSet<QString>> m_refused;  // per host, since its page was set
};

// The page URL that mirrors `baseUrl` for the view with this host. A file URL naming a file
// maps to "<path>.html"; a folder URL (ending in "/") maps to a hidden page inside it.
QUrl pageUrlForBase(const QUrl& baseUrl, const QString& host);

}  // namespace platform
