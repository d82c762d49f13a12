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
// page's own URL. The handler answers the page URL from memory and every other path of the
// scheme from the local file system (GET only, regular readable files only, size-capped, with
// a MIME type from the extension). Each view gets its own host ("v3"), so two views never see
// each other's page and their scripts run in different origins. The scheme is a local one, so
// file:// images and links in a page keep working.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

namespace platform {

inline constexpr const char* kPageScheme = "vantry-page";

// Registers our URL schemes with Qt WebEngine. Must run before the QApplication is created
// (call it first thing in main()); calling it again is harmless.
void registerWebSchemes();

// Largest local file the page scheme serves.
inline constexpr qint64 kPageSchemeMaxFileSize = qint64(512) * 1024 * 1024;

class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    // The handler installed on this profile, installed on first use.
    static PageSchemeHandler* forProfile(QWebEngineProfile* profile);

    // Serves `html` (UTF-8) at `url` until replaced or removed. Fragment and query are ignored.
    void setPage(const QUrl& url, const QByteArray& html);
    void removePage(const QUrl& url);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    explicit PageSchemeHandler(QObject* parent);
    static QString key(const QUrl& url);
    QHash<QString, QByteArray> m_pages;
};

// The page URL that mirrors `baseUrl` for the view with this host. A file URL naming a file
// maps to "<path>.html"; a folder URL (ending in "/") maps to a hidden page inside it.
QUrl pageUrlForBase(const QUrl& baseUrl, const QString& host);

}  // namespace platform
