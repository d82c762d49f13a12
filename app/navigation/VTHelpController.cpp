/*
 * Runs the built-in help window: it turns page addresses into HTML files of the book folder, shows
 * them in a web view, and adds search, bookmarks and a script bridge for the pages. Requests for a
 * named page end in openHelpToPage, which parses the address, picks the file for the language and
 * loads it; pageDidLoad then applies the scroll offset kept in m_pendingScroll. The window and its
 * widgets are built on first use, so methods that can run earlier test their pointers. The search
 * index is read in the constructor and again when the language changes. Bookmarks live in the user
 * defaults, and the menu is rebuilt from there after each change.
 */
#include "app/navigation/VTHelpController.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMenu>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Workspace.h"
#include "platform/core/SharedInstance.h"

namespace {

constexpr const char* kBookFolder = "Vantry Help.help";
// 32 MiB; a larger search.json is refused before any of it is read.
constexpr qint64 kMaximumIndexBytes = 32LL * 1024 * 1024;
const QString kHelpTitle = QStringLiteral("Vantry Help");

using platform::defaults;

// Returns a reference, so the creator, the destructor and the shutdown callback all change the
// same pointer.
VTHelpController*& sharedSlot() {
    static VTHelpController* controller = nullptr;
    return controller;
}

// Whether `path` is `folder` or lies inside it, compared by whole path components.
bool pathIsInside(const QString& path, const QString& folder) {
    if (path.isEmpty() || folder.isEmpty()) return false;
    // Cleaning resolves ".." first, so "/a/book/../x" becomes "/a/x" and fails. The added slash
    // keeps "/a/book2" from counting as inside "/a/book".
    const QString p = QDir::cleanPath(path), f = QDir::cleanPath(folder);
    return p == f || p.startsWith(f + u'/');
}

}  // namespace

// Lets JSON do the escaping of quotes, backslashes and line breaks: the text it's becomes
// ["it's"], loses its brackets and ends as "it\'s". The result includes its double quotes, so
// callers insert it into a script without adding their own.
QString VTJavaScriptStringLiteral(const QString& text) {
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2);  // the string inside the one-element array
    json.replace(u'\'', QStringLiteral("\\'"));
    return json;
}

VTHelpController* VTHelpController::sharedHelpController() {
    VTHelpController*& c = sharedSlot();
    if (!c) {
        c = new VTHelpController();
        platform::detail::addSharedInstanceEnd([] {
            // The pointer must be handed over before the slot is emptied. Afterwards a call to
            // sharedHelpController would build a new controller.
            platform::detail::keepRetired(sharedSlot());
            sharedSlot() = nullptr;
        });
        DDLogInfo(QStringLiteral("[Help] Registered as UI item search handler in initWithWindowNibName"));
    }
    return c;
}

// Unlike sharedHelpController, this creates nothing and returns null when no shared controller
// exists.
VTHelpController* VTHelpController::existingSharedHelpController() {
    return sharedSlot();
}

VTHelpController::VTHelpController() {
    m_page = QStringLiteral("index");
    loadHelpSearchIndex();
}

VTHelpController::~VTHelpController() {
    // Another instance may hold the slot, so it is emptied only when it points here.
    if (sharedSlot() == this) sharedSlot() = nullptr;
    // The window has no parent widget, so the controller has to delete it.
    delete m_window.data();
}

// ---- The book

QString VTHelpController::vantryHelpBookDirectoryPath() {
    // An empty result means there is no book; pathIsInside then refuses every path. Whether the
    // folder exists is not checked here.
    const QString resources = platform::ResourceLocator::resourcesFolder();
    if (resources.isEmpty()) return QString();
    return QDir::cleanPath(resources + u'/' + QLatin1String(kBookFolder));
}

// Checks twice: first the path as written, then the path with symbolic links resolved. Both have
// to lie in the book.
bool VTHelpController::isFileURLInVantryHelpBook(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    const QString book = vantryHelpBookDirectoryPath();
    if (!pathIsInside(url.toLocalFile(), book)) return false;
    // A link inside the book that leads elsewhere is not in the book.
    const QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // The book folder is resolved as well, otherwise a book that is itself reached through a link
    // would match none of its own pages.
    const QString canonicalBook = QFileInfo(book).canonicalFilePath();
    // The canonical path is empty for a file that does not exist; the check of the written path
    // then decides alone.
    return canonical.isEmpty() || pathIsInside(canonical, canonicalBook);
}

bool VTHelpController::isValidPageName(const QString& page) {
    // The set has no slash, so a page name cannot reach into another folder. Dots are allowed,
    // which is why ".." needs its own test: "a.b" passes and "a..b" does not.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.-]+$"));
    return name.match(page).hasMatch() && !page.contains(QStringLiteral(".."));
}

bool VTHelpController::helpLanguageIsGerman(const QString& code) {
    if (code.size() < 2) return false;
    const QString l = code.toLower();
    // Matches "de", "de-AT" and "DE_ch", but not "den", because a separator must follow the two
    // letters.
    return l == u"de" || l.startsWith(QStringLiteral("de-")) || l.startsWith(QStringLiteral("de_"));
}

QString VTHelpController::resolvedHelpLocale() {
    const QVariant stored = defaults().objectForKey(QString::fromLatin1(kLocaleKey));
    // Only an exact "en" or "de" counts as a choice; any other stored value falls through to the
    // system language.
    if (stored.typeId() == QMetaType::QString) {
        const QString s = stored.toString();
        if (s == u"en" || s == u"de") return s;
    }
    const QStringList languages = QLocale().uiLanguages();
    // Only the first preferred language is looked at, so a list of French then German gives
    // English.
    return helpLanguageIsGerman(languages.isEmpty() ? QString() : languages.first()) ? QStringLiteral("de")
                                                                                      : QStringLiteral("en");
}

QString VTHelpController::helpHTMLPathForPage(const QString& page) {
    if (!isValidPageName(page)) return QString();
    const QString book = vantryHelpBookDirectoryPath();
    if (book.isEmpty()) return QString();
    QStringList candidates;
    // For German, "index" is tried as de/index.html and then as index.html, so a page without a
    // German file still opens from the book's root.
    if (resolvedHelpLocale() == u"de") candidates << book + QStringLiteral("/de/") + page + QStringLiteral(".html");
    candidates << book + u'/' + page + QStringLiteral(".html");
    for (const QString& path : candidates) {
        const QFileInfo info(path);
        // The file itself is tested too, since a valid name may still be a link that leads out of
        // the book.
        if (info.isFile() && isFileURLInVantryHelpBook(QUrl::fromLocalFile(path))) return info.absoluteFilePath();
    }
    return QString();
}

// Splits an address into page, anchor and scroll offset. For example, "tools:align@120" gives
// offset 120, page "tools" and anchor "#align".
VTHelpAddress VTHelpController::parseHelpAddress(const QString& address) {
    VTHelpAddress out;
    QString a = address;
    static const QRegularExpression scroll(QStringLiteral("@(\\d+)$"));
    const QRegularExpressionMatch m = scroll.match(a);
    if (m.hasMatch()) {
        // Clamps to the int range: "@3000000000" becomes 2147483647.
        out.scrollOffset = int(std::min<qint64>(m.captured(1).toLongLong(), std::numeric_limits<int>::max()));
        a.chop(m.capturedLength(0));
    }
    // Runs after the offset is cut off, so "@50" alone means the index page scrolled to 50.
    if (a.isEmpty()) a = QStringLiteral("index");
    // Both separators are made one before the split. "#align" has an empty first part and so means
    // the index page; with several separators the last part is the anchor.
    a.replace(u':', u'#');
    const QStringList parts = a.split(u'#');
    out.page = parts.first().isEmpty() ? QStringLiteral("index") : parts.first();
    if (parts.size() >= 2) out.anchor = u'#' + parts.last();
    return out;
}

// Maps a sender's identifier to a page. Names starting with "NS" or "_NS", names with a colon and
// empty names do not stand for help pages and lead to the index.
QString VTHelpController::pageForIdentifier(const QString& identifier) {
    if (identifier.isEmpty() || identifier.startsWith(QStringLiteral("_NS")) ||
        identifier.startsWith(QStringLiteral("NS")) || identifier.contains(u':'))
        return QStringLiteral("index");
    return identifier;
}

// ---- The window

QWidget* VTHelpController::window() {
    if (!m_window) buildWindow();
    return m_window;
}

void VTHelpController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Window);
    // Closing only hides the window, so the view, its history and the widget pointers stay valid
    // for the next showing.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setAccessibleName(kHelpTitle);
    w->setWindowTitle(kHelpTitle);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 6, 8, 6);
    auto tool = [w, bar](const QString& text, const QString& name, auto slot) {
        auto* b = new QToolButton(w);
        b->setText(text);
        b->setAccessibleName(name);
        b->setToolTip(name);
        // The window is the connection's context, so these connections end with it.
        QObject::connect(b, &QToolButton::clicked, w, slot);
        bar->addWidget(b);
        return b;
    };
    tool(QStringLiteral("\u2039"), QStringLiteral("Back"), [this] { helpBack(); });
    tool(QStringLiteral("\u203A"), QStringLiteral("Forward"), [this] { helpForward(); });
    tool(QStringLiteral("\u2302"), QStringLiteral("Home"), [this] { helpHome(); });
    m_bookmarkButton = new QToolButton(w);
    m_bookmarkButton->setText(QStringLiteral("\u2605"));
    m_bookmarkButton->setAccessibleName(QStringLiteral("Bookmarks"));
    m_bookmarkButton->setPopupMode(QToolButton::InstantPopup);
    m_bookmarkMenu = new QMenu(m_bookmarkButton);
    m_bookmarkButton->setMenu(m_bookmarkMenu);
    bar->addWidget(m_bookmarkButton);
    bar->addStretch(1);
    m_pageSearchField = new QLineEdit(w);
    m_pageSearchField->setPlaceholderText(QStringLiteral("Find in Page"));
    m_pageSearchField->setAccessibleName(QStringLiteral("Find in Page"));
    m_pageSearchField->setMaximumWidth(200);
    bar->addWidget(m_pageSearchField);
    m_searchField = new QLineEdit(w);
    m_searchField->setPlaceholderText(QStringLiteral("Search Help"));
    m_searchField->setAccessibleName(QStringLiteral("Search Help"));
    m_searchField->setMaximumWidth(240);
    bar->addWidget(m_searchField);
    layout->addLayout(bar);
    m_view = new platform::WebView(w);
    m_view->setAccessibleName(QStringLiteral("Help page"));
    layout->addWidget(m_view, 1);
    // Set before the menu is rebuilt below, because the shortcut code adds actions to m_window.
    m_window = w;

    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { search(); });
    // Searches while typing; Return above repeats the search for unchanged text.
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { search(); });
    connect(m_pageSearchField, &QLineEdit::returnPressed, this, [this] { searchInPage(); });
    connect(m_bookmarkMenu, &QMenu::triggered, this, [this](QAction* item) {
        // Both commands have their own triggered handlers. The remaining items that carry a "path"
        // are bookmarks.
        if (item == m_addMark || item->objectName() == u"clearBookmarks:") return;
        const QVariantMap bookmark = item->data().toMap();
        if (bookmark.contains(QStringLiteral("path"))) openHelpToPage(bookmark.value(QStringLiteral("path")).toString());
    });

    // These names have to match the branches in call(), which ignores a method it does not know.
    m_view->setScriptBridge(QStringLiteral("Cocoa"), this,
                            {QStringLiteral("bookmark"), QStringLiteral("focusSearchField"),
                             QStringLiteral("focusPageSearchField"), QStringLiteral("setHelpWindowTitle"),
                             QStringLiteral("setHelpLocale")});
    // Navigations pass here because the navigation policy below decides on them; the media rules
    // apply to the other requests.
    m_view->setRequestFilter([this](const QUrl& url, bool isNavigation) {
        return isNavigation || requestAllowed(url);
    });
    // Local files open only in this window and only from the book. Other main-frame or new-window
    // targets are handed outside and refused here, while remaining subframe navigations pass and
    // are dealt with in pageDidLoad.
    m_view->setNavigationPolicy([this](const platform::WebView::NavigationRequest& r) {
        if (r.ownLoad) return true;
        if (r.url.isLocalFile()) return !r.newWindow && isFileURLInVantryHelpBook(r.url);
        if (r.isMainFrame || r.newWindow) {
            if (m_openExternally)
                m_openExternally(r.url);
            else
                platform::Workspace::openURL(r.url);
            return false;
        }
        return true;
    });
    connect(m_view, &platform::WebView::loadFinished, this, [this](bool ok) { pageDidLoad(ok); });

    DDLogInfo(QStringLiteral("[Help] windowDidLoad (restorable=NO) \u2014 initial page: %1")
                  .arg(m_page.isEmpty() ? QStringLiteral("<nil>") : m_page));
    // Building the window loads nothing, so showWindow(nullptr) alone leaves the view without a
    // page. Callers that want one go on to openHelpToPage.
    m_page = QStringLiteral("index");
    w->resize(kWindowWidth, kWindowHeight);
    rebuildBookmarkMenu();
}

bool VTHelpController::requestAllowed(const QUrl& url) const {
    // Comes first so that the book's own files escape the suffix and word tests; a book image
    // named "video.png" still loads.
    if (url.isLocalFile() && isFileURLInVantryHelpBook(url)) return true;
    static const QSet<QString> media = {"mp3", "mp4", "wav", "m4a", "aac", "ogg", "webm", "avi", "mov", "wmv", "flv"};
    if (media.contains(QFileInfo(url.path()).suffix().toLower())) return false;
    const QString whole = url.toString().toLower();
    // The words match anywhere in the address, so a path containing "embedded" is refused as well.
    for (const char* word : {"youtube", "vimeo", "player", "embed", "video", "audio"})
        if (whole.contains(QLatin1String(word))) return false;
    return true;
}

void VTHelpController::pageDidLoad(bool ok) {
    // Only Return is connected to this field, so clearing it starts no search.
    if (m_pageSearchField) m_pageSearchField->clear();
    if (ok) {
        if (m_pendingScroll > 0) runScript(QStringLiteral("window.scrollTo(0,%1);").arg(m_pendingScroll));
        // Removes frames whose source matches the pattern, which the navigation policy let
        // through, and every embed and object element.
        runScript(QStringLiteral(
            "(function(){var bad=/youtube|youtu\\.be|vimeo|player|embed/i;"
            "document.querySelectorAll('iframe').forEach(function(f){if(bad.test(f.src||''))f.remove();});"
            "document.querySelectorAll('embed,object').forEach(function(e){e.remove();});})();"));
    }
    // Reset after a failed load too, or the next page, perhaps reached by a link, would jump to
    // this offset.
    m_pendingScroll = 0;
    Q_EMIT pageLoaded(ok);
}

void VTHelpController::runScript(const QString& script) {
    // Recorded even when there is no view yet, in which case nothing runs.
    m_lastScript = script;
    if (m_view) m_view->runJavaScript(script);
}

void VTHelpController::showWindow(QObject* sender) {
    // Has to come before the log line, since building the window resets m_page.
    QWidget* w = window();
    const QString identifier = sender ? (sender->property("identifier").toString().isEmpty()
                                             ? sender->objectName()
                                             : sender->property("identifier").toString())
                                      : QString();
    DDLogInfo(QStringLiteral("[Help] showWindow called (sender=%1, identifier=%2, target page=%3)")
                  .arg(sender ? QString::fromLatin1(sender->metaObject()->className()) : QStringLiteral("<nil>"),
                       identifier.isEmpty() ? QStringLiteral("<none>") : identifier, m_page));
    w->show();
    w->raise();
    w->activateWindow();
    // Without a sender the window comes forward with whatever it already shows.
    if (sender) openHelpToPage(pageForIdentifier(identifier));
}

void VTHelpController::showHelpPage(const QString& address) {
    showWindow(nullptr);
    openHelpToPage(address);
}

// Shows the window even when the page cannot be found; it then returns false and the view keeps
// its content.
bool VTHelpController::openHelpToPage(const QString& address) {
    QWidget* w = window();
    w->show();
    w->raise();
    w->activateWindow();
    const VTHelpAddress a = parseHelpAddress(address);
    m_page = a.page;
    const QString path = helpHTMLPathForPage(a.page);
    if (path.isEmpty()) return false;
    QUrl url = QUrl::fromLocalFile(path);
    // The parsed anchor begins with "#", which setFragment must not receive.
    if (!a.anchor.isEmpty()) url.setFragment(a.anchor.mid(1));
    // Stored before the load starts, as pageDidLoad reads it when the load ends.
    m_pendingScroll = a.scrollOffset;
    const QUrl current = m_view->url();
    // With "tools" on show, "tools#align@40" sets the hash to "align" and then scrolls to 40. A
    // view that is still loading, or an address without an anchor, takes the normal load.
    if (url.hasFragment() && !m_view->isLoading() &&
        current.adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment)) {
        // Another anchor of the page on show is no new load: move there in the page.
        QString script = QStringLiteral("location.hash=%1;").arg(VTJavaScriptStringLiteral(url.fragment()));
        if (m_pendingScroll > 0) script += QStringLiteral("window.scrollTo(0,%1);").arg(m_pendingScroll);
        // The script already holds the offset, and no pageDidLoad follows to clear it.
        m_pendingScroll = 0;
        runScript(script);
        QPointer<VTHelpController> self = this;
        // Delayed to the event loop, so listeners hear of it after this method has returned, as
        // with a real load.
        QTimer::singleShot(0, this, [self] {
            if (self) Q_EMIT self->pageLoaded(true);
        });
        return true;
    }
    m_view->load(url);
    return true;
}

void VTHelpController::closeWindow() {
    if (m_window) m_window->close();
}

void VTHelpController::helpBack() {
    runScript(QStringLiteral("history.back();"));
}

void VTHelpController::helpForward() {
    runScript(QStringLiteral("history.forward();"));
}

void VTHelpController::helpHome() {
    openHelpToPage(QStringLiteral("index"));
}

QRect VTHelpController::helpFrame() const {
    return m_window ? m_window->frameGeometry() : QRect();
}

// Computes where a window with frame p goes beside r on the visible area v. Take v 1440 wide from
// 0 and a width of 600. If r spans 100 to 500, it fits on the right at 510. If r spans 900 to
// 1300, it goes left to 290. If r spans 300 to 1100, its centre 700 is not past 720, so it sits at
// the screen's right edge, at 840.
QRect VTHelpController::placedFrame(const QRect& p, const QRect& r, const QRect& v) {
    if (p == r) return r;
    const int width = std::min(p.width(), kWindowWidth);
    int top = r.y();
    // Keeps 10 pixels below the window: top 700 and height 500 on a screen ending at 900 give 390.
    if (top + p.height() > v.y() + v.height()) top = v.y() + v.height() - 10 - p.height();
    int x;
    if (v.x() + v.width() >= r.x() + r.width() + width + 10)
        x = r.x() + r.width() + 10;
    else if (r.x() + r.width() / 2.0 > int(v.x() + v.width() / 2.0))
        x = std::max(r.x() - width - 10, v.x());
    else
        x = v.x() + v.width() - width;
    return QRect(x, top, width, p.height());
}

// An empty frame counts as a zero-sized one at the origin. The result is the outer frame, window
// borders included.
QRect VTHelpController::positionWindowRelativeToFrame(const QRect& frame) {
    QWidget* w = window();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    const QRect current = w->frameGeometry();
    const QRect placed = placedFrame(current, frame, visible);
    if (placed != current) {
        w->move(placed.topLeft());
        // resize() takes the size without borders, so their width is subtracted: an outer width of
        // 616 around a 600 wide widget turns a placed width of 616 into 600.
        w->resize(placed.width() - (current.width() - w->width()), w->height());
    }
    return placed;
}

QRect VTHelpController::positionWindowRelativeToFrameString(const QString& frame) {
    // Takes the first four numbers whatever stands between them, so "{{10, 20}, {300, 400}}" reads
    // as x, y, width, height. Missing values become 0 and fractions are cut off.
    static const QRegularExpression number(QStringLiteral("-?\\d+(?:\\.\\d+)?"));
    QList<double> values;
    for (auto it = number.globalMatch(frame); it.hasNext();) values << it.next().captured(0).toDouble();
    while (values.size() < 4) values << 0;
    return positionWindowRelativeToFrame(QRect(int(values[0]), int(values[1]), int(values[2]), int(values[3])));
}

void VTHelpController::setHelpTitle(const QString& title) {
    const QString t = title.isEmpty() || title == kHelpTitle ? kHelpTitle
                                                             : QStringLiteral("%1 \u2014 %2").arg(kHelpTitle, title);
    window()->setWindowTitle(t);
}

QString VTHelpController::windowTitle() const {
    return m_window ? m_window->windowTitle() : QString();
}

// ---- Find in the page

void VTHelpController::searchInPage() {
    if (!m_pageSearchField) return;
    // The last three arguments mean: ignore case, search forward, wrap around at the end.
    runScript(QStringLiteral("window.find(%1,false,false,true);").arg(VTJavaScriptStringLiteral(m_pageSearchField->text())));
    // Focus returns to the field, so pressing Return again moves to the next match.
    m_pageSearchField->setFocus();
}

void VTHelpController::nextMatchInPage() {
    if (m_pageSearchField)
        runScript(QStringLiteral("window.find(%1,false,false,true);").arg(VTJavaScriptStringLiteral(m_pageSearchField->text())));
}

void VTHelpController::prevMatchInPage() {
    if (m_pageSearchField)
        runScript(QStringLiteral("window.find(%1,false,true,true);").arg(VTJavaScriptStringLiteral(m_pageSearchField->text())));
}

void VTHelpController::focusSearchField() {
    if (m_searchField) m_searchField->setFocus();
}

void VTHelpController::focusPageSearchField() {
    if (!m_pageSearchField) return;
    m_pageSearchField->setFocus();
    // Selecting the old term lets typing replace it.
    m_pageSearchField->selectAll();
}

// ---- The search

void VTHelpController::loadHelpSearchIndex() {
    const QString book = vantryHelpBookDirectoryPath();
    QString folder = book;
    // The German index is used only if it exists; otherwise the root index serves both languages.
    if (resolvedHelpLocale() == u"de" && QFileInfo(book + QStringLiteral("/de/search.json")).isFile())
        folder = book + QStringLiteral("/de");
    const QString path = folder + QStringLiteral("/search.json");
    // Emptied first, so each failure below leaves an empty index and not the entries of the
    // previous language.
    m_searchData.clear();
    QFile file(path);
    if (book.isEmpty() || !file.exists()) {
        DDLogError(QStringLiteral("[Help] Failed to load search.json: file not found"));
        return;
    }
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumIndexBytes) {
        // An open file at this point means the size test failed; otherwise opening did, and the
        // file's own error is logged.
        DDLogError(QStringLiteral("[Help] Failed to load search.json: %1")
                       .arg(file.isOpen() ? QStringLiteral("file too large") : file.errorString()));
        return;
    }
    QString error;
    const std::optional<QList<vthelpsearch::Entry>> entries =
        vthelpsearch::parseIndex(QString::fromUtf8(file.readAll()), &error);
    if (!entries) {
        DDLogError(QStringLiteral("[Help] Invalid search.json format - 'pages' not found or not an array"));
        return;
    }
    m_searchData = *entries;
}

std::optional<QList<vthelpsearch::Result>> VTHelpController::searchForString(const QString& query) const {
    return vthelpsearch::search(m_searchData, query);
}

void VTHelpController::search() {
    if (!m_searchField) return;
    const QString text = m_searchField->text();
    if (text.trimmed().isEmpty()) {
        runScript(QStringLiteral("VantryHelp.search.clear()"));
        return;
    }
    const auto results = searchForString(text);
    // No value clears the page's result list, while an empty list of results is still sent to be
    // displayed.
    if (!results) {
        runScript(QStringLiteral("VantryHelp.search.clear()"));
        return;
    }
    runScript(QStringLiteral("VantryHelp.search.display(%1)")
                  .arg(VTJavaScriptStringLiteral(vthelpsearch::resultListHTML(*results))));
}

QList<vthelpsearch::Result> VTHelpController::searchForItemsWithSearchString(const QString& query, int limit) const {
    QList<vthelpsearch::Result> results = searchForString(query).value_or(QList<vthelpsearch::Result>());
    // A limit of 0 or less means 20; with 30 results, a limit of 5 keeps the first five.
    const int n = limit < 1 ? 20 : limit;
    if (results.size() > n) results = results.mid(0, n);
    return results;
}

QStringList VTHelpController::localizedTitlesForItem(const vthelpsearch::Result& item) {
    return {item.title};
}

void VTHelpController::performActionForItem(const vthelpsearch::Result& item) {
    QString link = item.link;
    // Search links name files while addresses name pages: "align.html#grid" becomes "align#grid".
    link.remove(QStringLiteral(".html"));
    showWindow(nullptr);
    openHelpToPage(link);
}

// ---- Bookmarks

void VTHelpController::addBookMarkForCurrentPage() {
    if (!m_view) return;
    QPointer<VTHelpController> self = this;
    // The page answers later with its bookmark as a JSON string, by which time the controller may
    // be gone; hence the guarded pointer.
    m_view->runJavaScript(QStringLiteral("VantryHelp.bookmark.fetch()"), [self](const QVariant& result) {
        if (self && result.typeId() == QMetaType::QString) self->newBookmark(result.toString());
    });
}

// Takes bookmarks from both the menu command and the script bridge; anything that does not parse
// to a titled object is dropped.
void VTHelpController::newBookmark(const QString& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    // Only an object with a title can be a bookmark.
    if (!doc.isObject()) return;
    const QVariantMap bookmark = doc.object().toVariantMap();
    if (bookmark.value(QStringLiteral("title")).toString().isEmpty()) return;
    addBookmark(bookmark);
}

// Puts the newest first and lets the title identify a bookmark: adding B to A, B, C gives B, A, C.
// Entries beyond the maximum fall off the old end.
void VTHelpController::addBookmark(const QVariantMap& bookmark) {
    const QString title = bookmark.value(QStringLiteral("title")).toString();
    QVariantList list;
    list << bookmark;
    for (const QVariant& v : defaults().arrayForKey(QString::fromLatin1(kBookmarksKey)))
        if (v.toMap().value(QStringLiteral("title")).toString() != title) list << v;
    while (list.size() > kMaximumBookmarks) list.removeLast();
    // Stored before the rebuild, because the menu reads its bookmarks from the defaults.
    defaults().setObject(list, QString::fromLatin1(kBookmarksKey));
    rebuildBookmarkMenu();
    if (m_addMark) {
        m_addMark->setText(QStringLiteral("Bookmark Added"));
        QPointer<QAction> mark = m_addMark;
        // The label changes back after half a second; the guarded pointer covers an action deleted
        // in the meantime.
        QTimer::singleShot(500, this, [mark] {
            if (mark) mark->setText(QStringLiteral("Add Bookmark"));
        });
    }
}

void VTHelpController::clearBookmarks() {
    defaults().setObject(QVariantList(), QString::fromLatin1(kBookmarksKey));
    rebuildBookmarkMenu();
}

void VTHelpController::rebuildBookmarkMenu() {
    if (!m_bookmarkMenu) return;
    // Takes back the actions that updateBookmarkMenuShortcuts added to the window.
    for (QAction* a : m_bookmarkMenu->actions()) m_window->removeAction(a);
    m_bookmarkMenu->clear();  // deletes the items the menu owns (not the add command)
    // Three fixed items ahead of the bookmarks and two after them.
    QAction* title = m_bookmarkMenu->addAction(QStringLiteral("Bookmarks"));
    title->setEnabled(false);
    if (!m_addMark) {
        // Owned by the controller, so it outlives each clear() and is created and connected once.
        m_addMark = new QAction(QStringLiteral("Add Bookmark"), this);
        m_addMark->setObjectName(QStringLiteral("addBookMarkForCurrentPage:"));
        connect(m_addMark, &QAction::triggered, this, [this] { addBookMarkForCurrentPage(); });
    }
    m_bookmarkMenu->addAction(m_addMark);
    m_bookmarkMenu->addSeparator();
    for (const QVariant& v : defaults().arrayForKey(QString::fromLatin1(kBookmarksKey))) {
        const QVariantMap b = v.toMap();
        QAction* item = m_bookmarkMenu->addAction(b.value(QStringLiteral("title")).toString());
        // The whole map travels with the item; the menu's triggered handler reads "path" from it.
        item->setData(b);
    }
    m_bookmarkMenu->addSeparator();
    QAction* clear = m_bookmarkMenu->addAction(QStringLiteral("Clear Bookmarks"));
    clear->setObjectName(QStringLiteral("clearBookmarks:"));
    connect(clear, &QAction::triggered, this, [this] { clearBookmarks(); });
    updateBookmarkMenuShortcuts();
}

void VTHelpController::updateBookmarkMenuShortcuts() {
    if (!m_bookmarkMenu) return;
    const QList<QAction*> items = m_bookmarkMenu->actions();
    const int n = int(items.size());
    int i = 0;
    // Walks the bookmarks from the last, oldest item at n - 3 up to index 3. With three bookmarks
    // n is 8, so items 5, 4 and 3 get Ctrl+1, Ctrl+2 and Ctrl+3.
    for (int index = n - 3; index >= 0 && i < n - 5; --index, ++i) {
        QAction* item = items.at(index);
        // Ctrl with one digit; the tenth item and later have none.
        item->setShortcut(i <= 8 ? QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key(Qt::Key_1 + i)))
                                 : QKeySequence());
    }
    // The newest bookmark gets Ctrl+0 in place of the digit from the loop, so Ctrl+3 is free again
    // in that example.
    if (n > 3) items.at(3)->setShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_0)));
    // Menu shortcuts act in the help window while the menu is closed.
    for (QAction* item : items)
        if (!item->shortcut().isEmpty()) {
            item->setShortcutContext(Qt::WindowShortcut);
            m_window->addAction(item);
        }
}

void VTHelpController::setHelpLocale(const QString& locale) {
    if (locale != u"en" && locale != u"de") return;
    defaults().setObject(locale, QString::fromLatin1(kLocaleKey));
    // Follows the stored setting, since the index is chosen by resolvedHelpLocale, which reads it.
    loadHelpSearchIndex();
    QString address = m_page.isEmpty() ? QStringLiteral("index") : m_page;
    // Carries the reader's place over: page "tools" at fragment "align" reopens as "tools#align"
    // in the new language.
    const QString fragment = m_view ? m_view->url().fragment() : QString();
    if (!fragment.isEmpty()) address += u'#' + fragment;
    openHelpToPage(address);
}

// ---- The page bridge

QString VTHelpController::call(const QString& method, const QString& argumentsJSON) {
    // Only the help book's own pages may use the bridge.
    if (!m_view || !isFileURLInVantryHelpBook(m_view->url())) return QStringLiteral("null");
    // Malformed JSON or a value that is not an array yields no arguments, so the first one is
    // empty. An empty bookmark or language is then ignored, while an empty title restores the
    // plain window title.
    const QJsonArray args = QJsonDocument::fromJson(argumentsJSON.toUtf8()).array();
    const QString first = args.isEmpty() ? QString() : args.at(0).toString();
    if (method == u"bookmark")
        newBookmark(first);
    else if (method == u"focusSearchField")
        focusSearchField();
    else if (method == u"focusPageSearchField")
        focusPageSearchField();
    else if (method == u"setHelpWindowTitle")
        setHelpTitle(first);
    else if (method == u"setHelpLocale")
        setHelpLocale(first);
    return QStringLiteral("null");
}
