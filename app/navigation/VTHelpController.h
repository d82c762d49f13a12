#pragma once
// The built-in help: one window over the help book in the resources ("Vantry Help.help",
// English pages at its top, German ones in "de", each folder with its "search.json"), with
// the book's search, find in the page, back, forward and home, bookmarks with Ctrl-digit
// shortcuts and the choice of help language. Pages reach it through `window.Cocoa`; the
// Help menu, help buttons and the "help" URL command ask it for pages ("page#anchor@scroll").
// Main thread only.
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/navigation/VTHelpSearch.h"

class QMenu;
class QToolButton;
class QAction;
namespace platform {
class WebView;
}

// A help page address taken apart.
struct VTHelpAddress {
    QString page;    // "index" when empty
    QString anchor;  // "#..." or empty
    int scrollOffset = 0;
};

class VTHelpController : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kLocaleKey = "VTHelpLocale";
    static constexpr const char* kBookmarksKey = "helpBookmarks";
    static constexpr int kMaximumBookmarks = 20;
    static constexpr int kWindowWidth = 1000;
    static constexpr int kWindowHeight = 838;

    static VTHelpController* sharedHelpController();
    static VTHelpController* existingSharedHelpController();
    ~VTHelpController() override;

    // ---- The book
    static QString vantryHelpBookDirectoryPath();
    static bool isFileURLInVantryHelpBook(const QUrl& url);
    // A page name of the book: letters, digits, "_", "." and "-", without "..".
    static bool isValidPageName(const QString& page);
    static bool helpLanguageIsGerman(const QString& languageCode);
    static QString resolvedHelpLocale();
    // The page's file (German first when the help language is German), or "" when there is
    // none or the name is not a page name.
    static QString helpHTMLPathForPage(const QString& page);
    static VTHelpAddress parseHelpAddress(const QString& address);
    // The page an interface identifier names ("index" for the platform's own identifiers).
    static QString pageForIdentifier(const QString& identifier);

    // ---- The window
    QWidget* window();
    bool hasWindow() const { return m_window != nullptr; }
    platform::WebView* helpView() const { return m_view; }
    QLineEdit* searchField() const { return m_searchField; }
    QLineEdit* pageSearchField() const { return m_pageSearchField; }
    QMenu* bookmarkMenu() const { return m_bookmarkMenu; }
    QAction* addMarkButton() const { return m_addMark; }
    QString page() const { return m_page; }
    void setPage(const QString& page) { m_page = page; }

    // Shows the window; a sender's identifier ("identifier" property, else objectName) names
    // the page to open.
    void showWindow(QObject* sender = nullptr);
    void showHelpPage(const QString& address);
    bool openHelpToPage(const QString& address);
    void closeWindow();
    void helpBack();
    void helpForward();
    void helpHome();

    QRect helpFrame() const;
    QRect positionWindowRelativeToFrame(const QRect& frame);
    QRect positionWindowRelativeToFrameString(const QString& frame);
    // The placement rule alone (screen coordinates, y growing downward).
    static QRect placedFrame(const QRect& help, const QRect& reference, const QRect& visibleScreen);

    void setHelpTitle(const QString& title);
    QString windowTitle() const;

    // ---- Find in the page and the search
    void searchInPage();
    void nextMatchInPage();
    void prevMatchInPage();
    void focusSearchField();
    void focusPageSearchField();
    void search();
    std::optional<QList<vthelpsearch::Result>> searchForString(const QString& query) const;
    void loadHelpSearchIndex();
    const QList<vthelpsearch::Entry>& searchData() const { return m_searchData; }
    // The Help menu's item search.
    QList<vthelpsearch::Result> searchForItemsWithSearchString(const QString& query, int limit) const;
    static QStringList localizedTitlesForItem(const vthelpsearch::Result& item);
    void performActionForItem(const vthelpsearch::Result& item);

    // ---- Bookmarks and language
    void addBookMarkForCurrentPage();
    void newBookmark(const QString& json);
    void addBookmark(const QVariantMap& bookmark);
    void clearBookmarks();
    void updateBookmarkMenuShortcuts();
    void setHelpLocale(const QString& locale);

    // Where links to other places go (unset: the desktop's default application).
    void setExternalOpener(std::function<bool(const QUrl&)> opener) { m_openExternally = std::move(opener); }
    // The script the native side last sent to the page (for tests of what pages receive).
    QString lastPageScript() const { return m_lastScript; }

    // The page-script bridge: "bookmark", "focusSearchField", "focusPageSearchField",
    // "setHelpWindowTitle" and "setHelpLocale".
    Q_INVOKABLE QString call(const QString& method, const QString& argumentsJSON);

  Q_SIGNALS:
    void pageLoaded(bool ok);

  private:
    VTHelpController();
    void buildWindow();
    void runScript(const QString& script);
    void rebuildBookmarkMenu();
    bool requestAllowed(const QUrl& url) const;
    void pageDidLoad(bool ok);

    QPointer<QWidget> m_window;
    platform::WebView* m_view = nullptr;
    QLineEdit* m_searchField = nullptr;
    QLineEdit* m_pageSearchField = nullptr;
    QToolButton* m_bookmarkButton = nullptr;
    QMenu* m_bookmarkMenu = nullptr;
    QAction* m_addMark = nullptr;
    QString m_page = QStringLiteral("index");
    QList<vthelpsearch::Entry> m_searchData;
    int m_pendingScroll = 0;
    QString m_lastScript;
    std::function<bool(const QUrl&)> m_openExternally;
};

// A JavaScript string literal for `text` (JSON-encoded, apostrophes escaped as well).
QString VTJavaScriptStringLiteral(const QString& text);
