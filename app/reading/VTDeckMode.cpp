/*
 * Runs a document's slide deck: scripts put the page's deck module into deck mode, and the answers
 * decide what is recorded and saved. Each document has one VTDeckMode, found through a registry
 * and fed by the preview window's load hooks, the page bridge, menu commands and an
 * application-wide key filter. While presenting, a changed page is held back until accepted, and a
 * second page may run in a window on another screen. The source and HTML held for the page on
 * screen take precedence over the latest render. Exports take their content from the page by
 * script, then write files.
 */
#include "app/reading/VTDeckMode.h"

#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTabBar>
#include "platform/core/SaveFile.h"
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include "app/document/VTDeckRenderState.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTCollapseToolbarView.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTImageEmbedding.h"
#include "app/pipeline/RenderServices.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTMiniMap.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewLoadHooks.h"
#include "app/pipeline/VTPreviewPages.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTStylePopupButton.h"
#include "app/preview/VTWindowChrome.h"
#include "app/processing/PageAssembly.h"
#include "app/processing/PageFragments.h"
#include "app/processing/HTMLCleanup.h"
#include "app/reading/VTDeckAssetBundle.h"
#include "app/reading/VTDeckPDFPrinter.h"
#include "app/pipeline/VTDeckSource.h"
#include "app/document/VTDocumentPaths.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WindowTabGroup.h"


namespace {

using platform::defaults;

// The deck choices kept with the window's state.
VTDocumentWindowState& windowState(const MarkdownDocument& document) {
    return VTDocumentWindowState::of(document);
}

// The compact text is spliced straight into scripts as an object literal, so it has to stay one
// valid JSON object without any wrapping.
QString jsonText(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A line from the page: a number, or a non-empty string with an integer value.
std::optional<qint64> lineValue(const QJsonValue& v) {
    if (v.isDouble()) {
        // The page's number; one no integer can hold is no line (its conversion is undefined).
        const double d = v.toDouble();
        // The bound lies below 2^53 (about 9.007e15), so each whole number let through is exact as
        // a double and fits a qint64; infinities and NaN are refused by the first test.
        if (!std::isfinite(d) || std::abs(d) > 9.0e15) return std::nullopt;
        return qint64(d);
    }
    if (v.isString()) {
        bool ok = false;
        // Blanks around the number are dropped, so " 42 " gives 42, while "", "4.5" and "abc"
        // leave ok false and fall through to no line.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    // Null, undefined, booleans, arrays and objects end here too, so a bridge call made without an
    // argument counts as no line.
    return std::nullopt;
}

QString settingsString(const char* key, const char* english) {
    return vtlocalized::lookup(QString::fromLatin1(key), QStringLiteral("Settings"),
                               {{QString::fromLatin1(key), QString::fromLatin1(english)}});
}

// `member` does two jobs: it is the name under which the page finds the text, and it is what
// lookMenuTitles builds as "theme." or "appearance." plus an ID. It must match the IDs of
// VTDeckSource letter for letter, or the menu shows the bare ID. `key` and `english` go to the
// settings table.
struct LookName {
    const char *member, *key, *english;
};
// The theme and appearance names, in the order of the deck's lists.
const LookName kLookNames[] = {
    {"theme.standard", "setting.deckTheme.standard", "Standard"},
    {"theme.league", "setting.deckTheme.league", "League"},
    {"theme.night", "setting.deckTheme.night", "Night"},
    {"theme.solarized", "setting.deckTheme.solarized", "Solarized"},
    {"theme.paper", "setting.deckTheme.paper", "Paper"},
    {"theme.dracula", "setting.deckTheme.dracula", "Dracula"},
    {"appearance.auto", "setting.deckAppearance.auto", "Automatic"},
    {"appearance.light", "setting.deckAppearance.light", "Light"},
    {"appearance.dark", "setting.deckAppearance.dark", "Dark"},
};

// Each name in the list is both the member the page reads and the tail of a document string key:
// "next" is looked up as "deck.js.next" and inserted as "next". A name added here therefore needs
// a string under that key.
QJsonObject interfaceStrings() {
    QJsonObject s;
    for (const char* name :
         {"previous", "next", "overview", "present", "exit", "theme", "appearance", "documentDefault",
          "overflow", "nextBuild", "playVideo", "end", "slideOverview", "slideNumber", "untitled",
          "slideOne", "slideMany", "updated"})
        s.insert(QLatin1String(name),
                 VTLocalizedDocumentString(QStringLiteral("deck.js.") + QLatin1String(name)));
    // The look names come from the settings table instead, so the page and the menu made by
    // lookMenuTitles use the same words.
    for (const auto& e : kLookNames) s.insert(QLatin1String(e.member), settingsString(e.key, e.english));
    return s;
}

// Answers with one word or failure text. 'active' means the deck was entered; a refused enter
// gives the module's own failure when it has one; no module, or an exception, gives 'missing'. %1
// is the payload object and %2 the word true or false, which decides whether the page then goes to
// payload.line.
const char* kEnterScript =
    "(function(){try{if(!window.Vantry||!Vantry.deck||typeof Vantry.deck.enter!=='function')return "
    "'missing';var payload=%1;if(!Vantry.deck.enter(payload))return "
    "Vantry.deck.failure||'missing';if(%2&&Vantry.deck.goToLine)Vantry.deck.goToLine(payload.line);"
    "return 'active';}catch(e){return 'missing';}})()";

// The audience page's deck module not up yet: tried again, often at first, then once a second,
// for as long as the same load is the newest, up to about ten minutes in all.
constexpr int kAudienceQuickTries = 50;
constexpr int kAudienceQuickTryMs = 100;
constexpr int kAudienceSlowTryMs = 1000;
// Worked through: tries 1 to 50 wait 100 ms each, 5 seconds together, and tries 51 to 650 wait one
// second each, 600 seconds more. Try 651 is over the limit and ends the series.
constexpr int kAudienceTriesLimit = kAudienceQuickTries + 600;

// The query item that gives every audience load a page address of its own.
const char* kAudienceLoadMarkerItem = "vtnav";

// The name fills both places marked %1, the test and the call. The page's answer comes back as
// text; a page without the function, or one that throws, answers with an empty string, which
// stepDeckBackward treats as no change of slide.
QString stepScript(const char* which) {
    return QStringLiteral(
               "(function(){try{if(!window.Vantry||!Vantry.deck||typeof Vantry.deck.%1!=='function')"
               "return '';return Vantry.deck.%1()||'';}catch(e){return '';}})()")
        .arg(QLatin1String(which));
}

// The overview question as the page reports it with its state.
const char* kOverviewQuery = "deckOverviewOpen";

// The values are QPointers, so a deck that has been destroyed reads as null instead of dangling.
// The document pointers serve as keys and are compared, not followed. The map is made at first
// use, so code running during static initialisation can reach it.
QHash<const MarkdownDocument*, QPointer<VTDeckMode>>& registry() {
    static QHash<const MarkdownDocument*, QPointer<VTDeckMode>> r;
    return r;
}

// A resource that cannot be found, one that cannot be opened and an empty one all give "".
// saveDeckHTML relies on this to refuse an export without its stylesheet or player.
QString resourceText(const QString& name, const QString& type) {
    const QString path = platform::ResourceLocator::resourcePath(name, type);
    if (path.isEmpty()) return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

// ---- Keys of both windows ----

class VTDeckMode::KeyFilter : public QObject {
  public:
    // The deck is the filter's parent, so the filter cannot outlive it even when
    // removeDeckKeyMonitor was not called.
    explicit KeyFilter(VTDeckMode* deck) : QObject(deck), m_deck(deck) {}
    // Installed on the application, so it sees events for all objects of the program. Returning
    // true swallows the press; false lets it travel on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !m_deck) return false;
        // The receiver is only compared, never asked: key presses also pass the web engine's
        // own items, whose types this program cannot see. The press belongs to the focus.
        QWidget* widget = QApplication::focusWidget();
        // A press is considered when its receiver is the focus widget or the focus window. For any
        // other receiver `widget` becomes null and the event passes untouched.
        QWindow* focusWindow = QGuiApplication::focusWindow();
        if (watched != widget && watched != focusWindow) widget = nullptr;
        if (!widget && watched == focusWindow && focusWindow) {
            // Key events of the web engine reach the window first.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->windowHandle() == focusWindow) widget = top;
        }
        // Reached with null also when the focus window belongs to no top-level widget of the
        // program.
        if (!widget) return false;
        // From here on only the top-level window matters: handleDeckKeyDown compares it with the
        // document's window and the audience window.
        QWidget* window = widget->window();
        // Each key press passes several receivers on its way: act once, at the first. Another
        // press may come at the same address with the same time (made-up events carry none),
        // so the key counts too, and what was seen lasts only until the loop turns.
        auto* key = static_cast<QKeyEvent*>(event);
        // A later receiver of the same press gets the verdict of the first, so a press that moved
        // a slide is swallowed at each stop, and one that was passed on is passed on at each stop.
        if (m_lastEvent == key && m_lastTimestamp == key->timestamp() && m_lastKey == key->key())
            return m_lastTaken;
        m_lastEvent = key;
        m_lastTimestamp = key->timestamp();
        m_lastKey = key->key();
        // The timer compares the address and does not look into the event, which is gone by the
        // time it fires. A newer press stored in the meantime has another address and is kept.
        QTimer::singleShot(0, this, [this, key] {
            if (m_lastEvent == key) m_lastEvent = nullptr;
        });
        // The result is written to the filter's own member after the handler returns, so nothing
        // the handler does directly may call removeDeckKeyMonitor, which deletes this object.
        m_lastTaken = m_deck->handleDeckKeyDown(window, key);
        return m_lastTaken;
    }

  private:
    QPointer<VTDeckMode> m_deck;
    // Kept for comparing addresses; the event it points to belongs to the event loop and must not
    // be read through this pointer.
    const QKeyEvent* m_lastEvent = nullptr;
    quint64 m_lastTimestamp = 0;
    int m_lastKey = 0;
    bool m_lastTaken = false;
};

// ---- Life ----

VTDeckMode* VTDeckMode::forDocument(MarkdownDocument* document) {
    // A null document gives a null deck, so callers that may have no document must test the
    // result.
    if (!document) return nullptr;
    // An entry whose deck was destroyed converts to null here and is replaced by the insert below.
    if (VTDeckMode* deck = registry().value(document)) return deck;
    // The constructor makes the document the deck's parent, which settles ownership: nobody
    // deletes the deck by hand.
    auto* deck = new VTDeckMode(document);
    registry().insert(document, deck);
    return deck;
}

// Looks up without creating, unlike forDocument. The load hooks use it so that a load in a
// document whose deck was not made yet goes ahead with no deck work.
VTDeckMode* VTDeckMode::existing(const MarkdownDocument* document) {
    return registry().value(document);
}

VTDeckMode::VTDeckMode(MarkdownDocument* document)
    : QObject(document), m_document(document),
      m_shownPageIsDeck(document && VTDeckRenderState::of(*document).deckRendered()) {
    // The closing signal arrives while the document and its window are still usable, which the
    // teardown needs to put the window's bars back. The destructor alone would run with the
    // document already half gone.
    connect(document, &MarkdownDocument::documentWillClose, this, [this] { teardownForClose(); });
}

// The printer goes first, so that its callback cannot reach a deck whose audience window and key
// filter are being taken apart.
VTDeckMode::~VTDeckMode() {
    m_printer.reset();
    closeAudienceWindow();
    stopScreenObservation();
    removeDeckKeyMonitor();
    // QPointers to this object are cleared later, in QObject's own destructor, so its entry still
    // compares equal here. Entries that have already gone null are swept out in the same pass.
    for (auto it = registry().begin(); it != registry().end();) {
        if (it.value() == this || !it.value()) it = registry().erase(it);
        else ++it;
    }
}

// The replaceable outside world of the deck: screens, panels, alerts. An empty `screens` marks the
// table as not filled yet, so replacing that hook with an empty function brings all the defaults
// back at the next call.
VTDeckMode::Hooks& VTDeckMode::hooks() {
    static Hooks h;
    if (!h.screens) resetHooks();
    return h;
}

// hooks() and this function call each other, and the flag breaks the circle. At first use hooks()
// finds `screens` empty and calls here; the call to hooks() below comes back here once more,
// returns at once, and so yields the bare table to fill.
void VTDeckMode::resetHooks() {
    static bool resetting = false;
    if (resetting) return;
    resetting = true;
    Hooks& h = hooks();
    resetting = false;
    h.screens = [] {
        QList<VTDeckScreen> list;
        // The plain QScreen pointer is for immediate use only. What is remembered across time is
        // the name, since a screen can be unplugged.
        for (QScreen* s : QGuiApplication::screens()) list.append({s->name(), s->geometry(), s});
        return list;
    };
    // No window, or one without a screen, gives an empty name. presentDeck then sees each named
    // screen as different from its own and takes the first of them.
    h.windowScreenName = [](QWidget* window) {
        return window && window->screen() ? window->screen()->name() : QString();
    };
    h.audiencePageHeldBack = [] { return false; };
    // Runs modally and returns the chosen path, or an empty string when cancelled. `bundle` is in
    // and out: null leaves the box away, as for PDF; otherwise it sets the box at first and
    // receives its state when the panel is accepted.
    h.savePanel = [](const QString& title, const QString& name, const QString& filter, bool* bundle) {
        // Non-native, so the bundle box can sit in it.
        QFileDialog dialog(nullptr, title, name, filter);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QCheckBox* box = nullptr;
        if (bundle) {
            box = new QCheckBox(QStringLiteral("Bundle local assets"), &dialog);
            box->setObjectName(QStringLiteral("BundleAssets"));
            box->setToolTip(QStringLiteral(
                "Save a folder with index.html and copies of local images and videos. The HTML "
                "points at those copies. Remote addresses stay as they are."));
            // Set before the signal is connected, so showing the stored choice does not count as a
            // toggle and does not write the setting again.
            box->setChecked(*bundle);
            QObject::connect(box, &QCheckBox::toggled, &dialog, [&dialog](bool on) {
                // The setting follows the box at once, so the choice is remembered even when the
                // panel is then cancelled.
                defaults().setBool(on, QStringLiteral("bundleDeckAssetsInExport"));
                const QString current = dialog.selectedFiles().value(0);
                const QString file = QFileInfo(current).fileName();
                if (on) {
                    // A folder has no HTML suffix, so the filter is dropped and the name
                    // shortened: "Talk.html" becomes "Talk".
                    dialog.setNameFilter(QString());
                    dialog.selectFile(VTDeckAssetBundle::folderNameForExportName(file));
                } else {
                    dialog.setNameFilter(QStringLiteral("HTML (*.html *.htm *.xhtml)"));
                    // Compared in lower case, so "Talk.XHTML" is left as it is. "Talk" becomes
                    // "Talk.html", and "Talk.v2", whose suffix is "v2", becomes "Talk.v2.html".
                    const QString suffix = QFileInfo(file).suffix().toLower();
                    if (!file.isEmpty() && suffix != u"html" && suffix != u"htm" && suffix != u"xhtml")
                        dialog.selectFile(file + QStringLiteral(".html"));
                }
            });
            // The box gets a new row under the dialog's own, across all columns. If the layout is
            // no grid the box is not placed in it, but it still exists and keeps its value.
            if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
                grid->addWidget(box, grid->rowCount(), 0, 1, grid->columnCount());
        }
        if (dialog.exec() != QDialog::Accepted) return QString();
        // Written after acceptance only, so a cancelled panel leaves the caller's value alone.
        if (bundle && box) *bundle = box->isChecked();
        return dialog.selectedFiles().value(0);
    };
    h.alert = [](const QString& message, const QString& informative) {
        VTAlertRequest request;
        request.messageText = message;
        request.informativeText = informative;
        request.style = VTAlertRequest::Style::Warning;
        VTSharedAccessPrompter()->runAlert(request, QApplication::activeWindow());
    };
    // Does nothing until replaced. writeDeckHTML calls it after a bundle as well as after a single
    // file, so a replacement is handed a folder or a file.
    h.reveal = [](const QString&) {};
}

// The test each delayed callback makes before it touches the document: the document exists, is not
// being taken down, and the program is not ending. The null test has to come first because the
// second one follows the pointer.
bool VTDeckMode::alive() const {
    return m_document && !m_document->flags().isDeallocating() && !VTApplicationIsTerminating();
}

platform::WebView* VTDeckMode::documentView() const {
    return m_document ? m_document->webView() : nullptr;
}

QWidget* VTDeckMode::documentWindow() const {
    VTPreviewWindow* w = m_document ? VTPreviewWindow::forDocument(m_document) : nullptr;
    return w;
}

VTPageBridge* VTDeckMode::documentBridge() const {
    VTPreviewWindow* w = m_document ? VTPreviewWindow::forDocument(m_document) : nullptr;
    return w ? w->bridge() : nullptr;
}

QWidget* VTDeckMode::audienceWindow() const {
    return m_audienceWindow;
}

platform::WebView* VTDeckMode::audienceView() const {
    return m_audienceView;
}

// ---- Window hooks ----

namespace {

// Every preview window hands its pages to the deck first, and tells it of each load, from the
// program's start.
const bool g_deckFollowsPreviewLoads = [] {
    // The constant exists for its initialiser, which runs when the program starts. The hooks are
    // static functions that look the deck up by document, so one registration serves all windows
    // and nothing has to be removed when a document closes.
    VTPreviewLoadHooks hooks;
    hooks.pageWillLoad = &VTDeckMode::previewWillLoad;
    hooks.pageDidUpdateInPlace = &VTDeckMode::previewDidUpdateInPlace;
    hooks.pageDidStartFullLoad = &VTDeckMode::previewDidStartFullLoad;
    VTPreviewLoad::addHooks(hooks);
    return true;
}();

}  // namespace

// Gives the document of this window its deck and joins the two: the page's bridge calls arrive at
// the deck, and so does each finished load.
void VTDeckMode::installInWindow(VTPreviewWindow* window) {
    // The scroll-to-edit toggle of the render saves the deck state through this.
    // Installed at every call (it is cheap), so that these stay in force whatever came since.
    VTRenderServices services;
    // Calls forDocument when it is used instead of capturing a deck, so it works for whichever
    // document is being rendered, and makes a deck if there is none.
    services.saveDeckState = [](MarkdownDocument& document) { forDocument(&document)->saveDeckState(); };
    VTRenderServices::install(services);
    MarkdownDocument* document = window ? window->document() : nullptr;
    // Tested before forDocument, so a window without a document or without a bridge does not cause
    // a deck to be made.
    if (!document || !window->bridge()) return;
    VTDeckMode* deck = forDocument(document);
    deck->setUpAudienceBridge(window->bridge());
    // The connection is queued, so its argument must not hold the deck by a plain pointer; a deck
    // destroyed between signal and delivery reads as null here.
    QPointer<VTDeckMode> weak(deck);
    // After the window's own finishing of the load.
    connect(window->webView(), &platform::WebView::loadFinished, deck,
            [weak](bool) {
                if (weak) weak->documentPageDidFinishLoad();
            },
            Qt::QueuedConnection);
}

// The page names of the deck, on the document's bridge and on the audience page's.
void VTDeckMode::setUpAudienceBridge(VTPageBridge* bridge) {
    // Handlers capture the deck weakly because a bridge may outlive it. Both the document's bridge
    // and the audience's lead to the same deck, so a request made on either page acts on the
    // shared state.
    QPointer<VTDeckMode> self(this);
    // Wraps each handler the same way: the call is dropped once the deck or its document is on the
    // way out, and the page gets null as the answer in any case. No page script can wait for a
    // value from these names.
    const auto on = [&](const char* name, std::function<void(const QJsonArray&)> fn) {
        bridge->setHandler(QString::fromLatin1(name), [self, fn](const QJsonArray& a) {
            if (self && self->alive()) fn(a);
            return QJsonValue(QJsonValue::Null);
        });
    };
    on("deckDidExit", [self](const QJsonArray&) {
        // Read before deckDidExit clears it. When the exit began with exitDeck the flag is already
        // false by the time a report arrives, so the page is not rendered a second time;
        // toggleDeck asks for that render itself.
        const bool wasActive = self->m_document && VTDeckRenderState::of(*self->m_document).deckActive();
        self->deckDidExit();
        // Left with the page's own Exit: the page still holds the slides (and their sizes), so
        // it is rendered again as a page, as leaving from the menu does.
        if (wasActive && self->m_document) self->m_document->refreshPreview(nullptr);
    });
    // An empty argument list gives an undefined value, which lineValue turns into no line, so a
    // malformed call leaves the stored line alone.
    on("deckDidShowLine", [self](const QJsonArray& a) { self->deckDidShowLine(a.at(0)); });
    on("acceptDeckUpdate", [self](const QJsonArray&) { self->acceptDeckUpdate(); });
    // Anything but a string is passed on as a null pick, which means going back to what the
    // document or the settings say.
    on("setDeckThemeFromPreview", [self](const QJsonArray& a) {
        self->setDeckThemePick(a.at(0).isString() ? a.at(0).toString() : QString());
    });
    on("setDeckAppearanceFromPreview", [self](const QJsonArray& a) {
        self->setDeckAppearancePick(a.at(0).isString() ? a.at(0).toString() : QString());
    });
    on("advanceDeckFromPreview", [self](const QJsonArray&) { self->advanceDeckFromPreview(); });
    on("goToDeckLineFromPreview", [self](const QJsonArray& a) { self->goToDeckLineFromPreview(a.at(0)); });
    on("presentDeckFromPreview", [self](const QJsonArray&) { self->presentDeckFromPreview(); });
}

// True means the export was taken over and the caller has nothing left to do. Without an active
// deck, or for a command other than these two, it answers false and starts nothing.
bool VTDeckMode::performExportHandover(MarkdownDocument& document, const QString& command) {
    if (!VTDeckRenderState::of(document).deckActive()) return false;
    if (command == u"saveDeckPDF") forDocument(&document)->saveDeckPDF();
    else if (command == u"saveDeckHTML") forDocument(&document)->saveDeckHTML();
    else return false;
    return true;
}

bool VTDeckMode::performCommand(MarkdownDocument& document, const QString& command,
                                const QVariant& argument) {
    QString name = command;
    // Commands may carry a trailing colon: "saveHTML:" and "saveHTML" are the same command here.
    if (name.endsWith(u':')) name.chop(1);
    static const QSet<QString> deckCommands = {"toggleDeck", "presentDeck", "deckTheme",
                                               "deckAppearance"};
    static const QSet<QString> saves = {"saveHTML", "savePDF", "savePDFPaginated",
                                        "savePaginatedPDFWithProfile", "saveContinuousPDFWithProfile"};
    // The deck's own commands are always taken. The save commands are taken only while the deck is
    // active, so that outside deck mode they go to the ordinary page export.
    if (!deckCommands.contains(name) && !(saves.contains(name) && VTDeckRenderState::of(document).deckActive())) return false;
    VTDeckMode* deck = forDocument(&document);
    // For the look commands the argument is a tag counted from 1, see deckTheme. The four PDF
    // commands all end in saveDeckPDF and their argument is not used, since the deck's page gives
    // its own page size. An HTML document beeps for any save that gets this far.
    if (name == u"toggleDeck") deck->toggleDeck();
    else if (name == u"presentDeck") deck->presentDeck();
    else if (name == u"deckTheme") deck->deckTheme(argument.toLongLong());
    else if (name == u"deckAppearance") deck->deckAppearance(argument.toLongLong());
    else if (document.isHTML()) QApplication::beep();
    else if (name == u"saveHTML") deck->saveDeckHTML();
    else deck->saveDeckPDF();
    return true;
}

// Asked before the window loads a page. True means the deck has dealt with it and the window must
// not load; false lets the load go on. Outside a presentation it always lets the load through.
bool VTDeckMode::previewWillLoad(MarkdownDocument& document, const QString& html) {
    VTDeckMode* deck = existing(&document);
    if (!deck) return false;
    VTDeckRenderState& deckState = VTDeckRenderState::of(document);
    // Whether the page on its way holds the slides (the render made for it says so).
    const bool deckPage = deckState.deckRendered();
    // Applies once per presentation that started before the slides were rendered: setting
    // m_shownPageIsDeck makes the next page fall to the holding branch below.
    if (deck->m_presenting && !deckState.deckAllowPendingReload() && deckPage && !deck->m_shownPageIsDeck) {
        // Not a change of the source but the deck's own slides, which Present came before:
        // held back, the talk would show the plain page.
        deck->m_shownPageIsDeck = true;
        return false;
    }
    if (deck->m_presenting && !deckState.deckAllowPendingReload()) {
        // What the page is compared with: the HTML held for the page on screen when there is one,
        // else the last HTML the window loaded, else a null string.
        const QString shown = VTDeckRenderState::of(document).deckOnScreenHTML().isEmpty()
                                  ? VTPreviewWindow::forDocument(&document)
                                        ? VTPreviewWindow::forDocument(&document)->oldHTML()
                                        : QString()
                                  : VTDeckRenderState::of(document).deckOnScreenHTML();
        // The same page apart from the markers that defeat caching. Loading it would lose the
        // slide for nothing, so the shown decks are just entered again with the current payload.
        if (VTPreviewPages::VTHTMLEqualIgnoringCacheBusting(html, shown)) {
            deck->reenterVisibleDecksKeepingSlideIndex();
        } else {
            // A real change: the talk goes on with the old page, the presenter gets a button, and
            // a load that may already be running is stopped so it cannot replace the slides. The
            // new HTML is not kept here; acceptDeckUpdate reads it from the document later.
            deck->m_updatePending = true;
            deck->showDeckUpdateButton(true);
            if (platform::WebView* view = deck->documentView()) view->stop();
        }
        return true;
    }
    if (deckState.deckAllowPendingReload()) {
        // The permission given by acceptDeckUpdate is good for one load. Left standing, it would
        // let the next edit through in the middle of the talk.
        deckState.setDeckAllowPendingReload(false);
        deck->m_updatePending = false;
        // Carried across the load: previewDidStartFullLoad sees it when the load begins, and
        // reenterDeckAfterLoad clears it once the new page is in deck mode.
        deck->m_goToStoredLineAfterLoad = true;
    }
    deck->m_shownPageIsDeck = deckPage;
    return false;
}

// The page was changed without a load, so no finish will be reported for it. An active deck has to
// be entered again here to pick up the new slides; otherwise what was held for the screen no
// longer fits and is dropped.
void VTDeckMode::previewDidUpdateInPlace(MarkdownDocument& document) {
    VTDeckMode* deck = existing(&document);
    if (!deck) return;
    if (VTDeckRenderState::of(document).deckActive()) deck->reenterVisibleDecksKeepingSlideIndex();
    else deck->dropDeckOnScreenHold();
}

void VTDeckMode::previewDidStartFullLoad(MarkdownDocument& document, const QString& html,
                                         const QUrl& baseURL) {
    VTDeckMode* deck = existing(&document);
    // The flag is set for accepted updates alone. Ordinary loads are handled when they finish, in
    // documentPageDidFinishLoad.
    if (!deck || !deck->m_goToStoredLineAfterLoad) return;
    // The load of an accepted update: the audience view takes the same page.
    deck->dropDeckOnScreenHold();
    if (deck->m_presenting && deck->m_audienceView) {
        // Tells documentPageDidFinishLoad that the audience already has this page. Without it the
        // audience would be loaded a second time as soon as the document's own page was in.
        deck->m_audienceLoadedWithAccept = true;
        deck->loadAudienceView(html, baseURL, false, false);
    }
}

// ---- Script ----

void VTDeckMode::evalJavaScript(const QString& script, platform::WebView* view,
                                std::function<void(const QString&)> done) {
    // With nothing to run, or no live document, `done` is called before this function returns,
    // with a null string. Otherwise it is called when the page answers, so callers must not count
    // on either order.
    if (!view || script.isEmpty() || !alive()) {
        if (done) done(QString());
        return;
    }
    QPointer<VTDeckMode> self(this);
    view->runJavaScript(script, [self, done](const QVariant& v) {
        // A deck destroyed before the answer came gets no call at all, so `done` is no place for
        // work that must happen in any case.
        if (!self || !done) return;
        // A script without a value gives a null string, which runDeckEnterInWebView tells apart
        // from an empty one. Numbers are written with up to 17 significant digits, enough to keep
        // a double exact, and 3 comes out as "3".
        if (!v.isValid()) done(QString());
        else if (v.typeId() == QMetaType::Double) done(QString::number(v.toDouble(), 'g', 17));
        else done(v.toString());
    });
}

// ---- Payload and look ----

std::shared_ptr<VTDeckSource> VTDeckMode::deckSourceMatchingVisibleHTML() const {
    // While an update is held back, the latest render is ahead of the page on screen. Line numbers
    // and slide indexes must then come from the held source, or a step would lead to a slide the
    // audience does not have.
    if (!m_document) return nullptr;
    const VTDeckRenderState& deckState = VTDeckRenderState::of(*m_document);
    return deckState.deckOnScreenSource() ? deckState.deckOnScreenSource() : deckState.deckSource();
}

QJsonObject VTDeckMode::deckLookDictionary() const {
    const std::shared_ptr<VTDeckSource> source = deckSourceMatchingVisibleHTML();
    const QString fileTheme = source ? source->theme() : QString();
    const QString fileAppearance = source ? source->appearance() : QString();
    const QString themeSetting = defaults().stringForKey(QStringLiteral("deckDefaultTheme"));
    const QString appearanceSetting = defaults().stringForKey(QStringLiteral("deckDefaultAppearance"));
    const QString themePick = m_document ? windowState(*m_document).deckThemePick() : QString();
    const QString appearancePick =
        m_document ? windowState(*m_document).deckAppearancePick() : QString();
    QJsonObject look;
    // The three places a look can come from are passed in a fixed order: the reader's pick, the
    // document's own entry, the program setting.
    look.insert("theme", VTDeckSource::resolvedThemeWithPick(themePick, fileTheme, themeSetting));
    look.insert("appearance",
                VTDeckSource::resolvedAppearanceWithPick(appearancePick, fileAppearance, appearanceSetting));
    // An unknown or absent pick is sent as "", so the page can mark "document default" as chosen
    // instead of a theme that does not exist.
    look.insert("themePick", VTDeckSource::canonicalThemeID(themePick).isNull()
                                 ? QString("")
                                 : VTDeckSource::canonicalThemeID(themePick));
    look.insert("appearancePick", VTDeckSource::canonicalAppearance(appearancePick).isNull()
                                      ? QString("")
                                      : VTDeckSource::canonicalAppearance(appearancePick));
    // The same resolution with the pick left out, which is the look that taking the pick back
    // would lead to.
    look.insert("themeDefault", VTDeckSource::resolvedThemeWithPick(QString(), fileTheme, themeSetting));
    look.insert("appearanceDefault",
                VTDeckSource::resolvedAppearanceWithPick(QString(), fileAppearance, appearanceSetting));
    return look;
}

// Builds everything the page's deck module needs to start, read afresh at each entry. Callers that
// change the held source must do so before calling, because the slides and the look are taken from
// it right here.
QJsonObject VTDeckMode::deckEnterPayload() {
    QJsonObject payload;
    // "presenter" and "audience" are sent only during a presentation; at any other time the role
    // is "rehearsal", even if an old role were still stored.
    payload.insert("role", m_presenting && !m_documentRole.isEmpty() ? m_documentRole
                                                                       : QStringLiteral("rehearsal"));
    // 0 stands for no remembered line. Lines travel as doubles because that is the number type of
    // JSON values in the page.
    payload.insert("line", m_document && windowState(*m_document).deckSlideLine()
                               ? double(*windowState(*m_document).deckSlideLine())
                               : 0.0);
    std::shared_ptr<VTDeckSource> source = deckSourceMatchingVisibleHTML();
    // The deck can be asked for before a render has left a source. The text is then parsed here
    // and the result kept in the render state, so that the look below and the next calls use the
    // same object. HTML documents have no slides to parse.
    if (!source && m_document && !m_document->text().isEmpty() && !m_document->isHTML()) {
        source = VTDeckSource::sourceFromMarkdown(m_document->text(), m_document->renderTexts().metadata());
        VTDeckRenderState::of(*m_document).setDeckSource(source);
    }
    QJsonArray slides;
    if (source) {
        for (const VTDeckSlide& slide : source->slides()) {
            QJsonObject s;
            s.insert("startLine", double(slide.startLine));
            s.insert("endLine", double(slide.endLine));
            s.insert("notes", QJsonArray::fromStringList(slide.notes));
            // Optional entries are sent when they are set and otherwise left out, so the page can
            // tell "not given" from a value. Start line, end line and notes are always there, the
            // notes as an empty array if need be.
            if (!slide.buildLists.isEmpty()) s.insert("buildLists", slide.buildLists);
            if (!slide.transition.isEmpty()) s.insert("transition", slide.transition);
            if (slide.alt) s.insert("alt", true);
            if (!slide.background.isEmpty()) s.insert("background", slide.background);
            if (!slide.textColor.isEmpty()) s.insert("color", slide.textColor);
            if (!slide.accent.isEmpty()) s.insert("accent", slide.accent);
            slides.append(s);
        }
    }
    // Always present, empty when there is no source, so the page can count on an array.
    payload.insert("slides", slides);
    payload.insert("scrollToEdit", m_document && VTDeckRenderState::of(*m_document).deckScrollToEdit());
    if (source) {
        if (!source->ratio().isEmpty()) payload.insert("ratio", source->ratio());
        // Runs after the source was stored above: deckLookDictionary looks it up again through the
        // render state and would otherwise miss the document's own theme.
        const QJsonObject look = deckLookDictionary();
        for (auto it = look.begin(); it != look.end(); ++it) payload.insert(it.key(), it.value());
        payload.insert("strings", interfaceStrings());
        if (!source->buildLists().isEmpty()) payload.insert("buildLists", source->buildLists());
        if (!source->transition().isEmpty()) payload.insert("transition", source->transition());
    }
    return payload;
}

// Changes the look of decks already on screen without entering them again, so slide and build step
// stay where they are. Without an active deck nothing is sent; the pick is then read at the next
// entry.
void VTDeckMode::applyDeckLook() {
    if (!m_document || !VTDeckRenderState::of(*m_document).deckActive() || !alive()) return;
    const QString text = jsonText(deckLookDictionary());
    // Joined with plus signs instead of a placeholder, so percent signs in the JSON have no
    // special meaning.
    const QString script =
        QStringLiteral("(function(){try{if(window.Vantry&&Vantry.deck&&typeof "
                       "Vantry.deck.setLook==='function')Vantry.deck.setLook(") +
        text + QStringLiteral(");}catch(e){}})()");
    evalJavaScript(script, documentView());
    if (m_audienceView) evalJavaScript(script, m_audienceView);
}

void VTDeckMode::setDeckThemePick(const QString& pick) {
    if (!m_document) return;
    // A name that is no known theme becomes null, which stands for no pick, so nothing unknown is
    // stored or saved. The pick is stored before the two calls below because both read it back
    // from the window's state.
    windowState(*m_document).setDeckThemePick(VTDeckSource::canonicalThemeID(pick));
    saveDeckLookPicks();
    applyDeckLook();
}

void VTDeckMode::setDeckAppearancePick(const QString& pick) {
    if (!m_document) return;
    windowState(*m_document).setDeckAppearancePick(VTDeckSource::canonicalAppearance(pick));
    saveDeckLookPicks();
    applyDeckLook();
}

// The titles follow the order of the ID lists, and deckTheme and deckAppearance count on it: the
// title at position 0 belongs to tag 1.
QStringList VTDeckMode::lookMenuTitles(bool appearance) {
    const QStringList& values = appearance ? VTDeckSource::appearanceValues() : VTDeckSource::themeIDs();
    const QString prefix = appearance ? QStringLiteral("appearance.") : QStringLiteral("theme.");
    QStringList titles;
    for (const QString& value : values) {
        // Falls back to the ID itself when kLookNames has no row for it, so a new theme shows up
        // under its ID until it gets a name.
        QString title = value;
        for (const auto& e : kLookNames)
            if (QLatin1String(e.member) == prefix + value) title = settingsString(e.key, e.english);
        titles << title;
    }
    return titles;
}

void VTDeckMode::deckTheme(qint64 tag) {
    const QStringList& ids = VTDeckSource::themeIDs();
    // Tags count from 1: tag 1 picks ids.at(0), and with six themes tag 6 picks the last. 0, a
    // negative tag or one past the end clears the pick.
    setDeckThemePick(tag >= 1 && tag <= ids.size() ? ids.at(tag - 1) : QString());
}

void VTDeckMode::deckAppearance(qint64 tag) {
    const QStringList& values = VTDeckSource::appearanceValues();
    setDeckAppearancePick(tag >= 1 && tag <= values.size() ? values.at(tag - 1) : QString());
}

void VTDeckMode::saveDeckLookPicks() {
    if (!m_document) return;
    VTDocumentWindowState& state = windowState(*m_document);
    // A document that must not keep its own window state still uses the pick while it is open; it
    // is just not written.
    if (!state.shouldPersistPerDocumentUIState()) return;
    const QString theme = state.deckThemePick();
    const QString appearance = state.deckAppearancePick();
    // A null pick is written as "", so a pick saved earlier is overwritten when the reader goes
    // back to the document's default.
    state.vt_updatePersistedDocumentState(
        {{QStringLiteral("deckTheme"), theme.isNull() ? QString("") : theme},
         {QStringLiteral("deckAppearance"), appearance.isNull() ? QString("") : appearance}});
}

void VTDeckMode::saveDeckState() {
    if (!m_document) return;
    VTDocumentWindowState& kept = windowState(*m_document);
    if (!kept.shouldPersistPerDocumentUIState()) return;
    QVariantMap state{{QStringLiteral("deckActive"), VTDeckRenderState::of(*m_document).deckActive()},
                      {QStringLiteral("deckScrollToEdit"), VTDeckRenderState::of(*m_document).deckScrollToEdit()}};
    if (kept.deckSlideLine()) state.insert(QStringLiteral("deckSlideLine"), *kept.deckSlideLine());
    kept.vt_updatePersistedDocumentState(state);
}

// ---- Entering and leaving ----

void VTDeckMode::toggleDeck() {
    if (!m_document || m_document->isHTML() || !documentView()) return;
    // Leaving needs a fresh render because the page still holds slides. exitDeck runs first, so
    // the state already says "no deck" when the render is made.
    if (VTDeckRenderState::of(*m_document).deckActive()) {
        exitDeck();
        m_document->refreshPreview(nullptr);
        return;
    }
    QPointer<VTDeckMode> self(this);
    // Entering first shows whether the page's module works. Only then, and only when the page on
    // screen was rendered as a plain page, is the document rendered again as slides; a failed
    // entry leaves the page as it was.
    activateGoingToSavedLine(false, [self](bool ok) {
        if (!self || !ok || !self->m_document) return;
        if (!VTDeckRenderState::of(*self->m_document).deckRendered()) self->m_document->refreshPreview(nullptr);
    });
}

void VTDeckMode::activateGoingToSavedLine(bool goToSavedLine, std::function<void(bool)> done) {
    QPointer<VTDeckMode> self(this);
    // Nothing is recorded until the page answers 'active'. A deck or document that goes away in
    // the meantime means `done` is not called.
    runDeckEnterInWebView(documentView(), QString(), goToSavedLine, [self, done](const QString& result) {
        if (!self || !self->m_document) return;
        if (result == u"active") {
            // Comes before the mini map, the saved state and the page's configuration are brought
            // up to date, since saveDeckState reads this flag.
            VTDeckRenderState::of(*self->m_document).setDeckActive(true);
            self->miniMapDeckModeChanged();
            // From now on the reader's choice counts, and documentPageDidFinishLoad no longer
            // enters the deck just because the document asks for it.
            windowState(*self->m_document).setDeckChoiceSaved(true);
            self->setDeckStyleLocked(true);
            self->installDeckKeyMonitor();
            self->saveDeckState();
            self->m_document->safeExecuteJavaScript(QStringLiteral("Vantry.config.update()"));
            if (done) done(true);
        } else {
            // Each answer other than 'active' gets the same message, and the deck stays inactive:
            // no key filter, no lock on the style button, nothing saved.
            self->showDeckStatus(QStringLiteral("The deck theme could not be loaded."));
            if (done) done(false);
        }
    });
}

// The one way a page is put into deck mode, for the document and the audience alike. Entering a
// page that is already in deck mode is how it gets a new role or new slides.
void VTDeckMode::runDeckEnterInWebView(platform::WebView* view, const QString& role, bool goToSavedLine,
                                       std::function<void(const QString&)> done) {
    if (!view) {
        if (done) done(QStringLiteral("missing"));
        return;
    }
    QJsonObject payload = deckEnterPayload();
    // Replaces the role deckEnterPayload chose. The audience page needs this, because
    // m_documentRole describes the document's page.
    if (!role.isEmpty()) payload.insert("role", role);
    QString text = jsonText(payload);
    if (text.isEmpty()) text = QStringLiteral("{}");
    // Both values go in with one call of arg, which fills the two places in a single pass. With
    // two calls, the text "%2" in a slide's notes would be taken for the second placeholder.
    evalJavaScript(QString::fromLatin1(kEnterScript)
                       .arg(text, goToSavedLine ? QStringLiteral("true") : QStringLiteral("false")),
                   view, [done](const QString& r) {
                       // A null answer, as from a missing deck module's page or a document on its
                       // way out, is reported as 'missing', so callers have one kind of failure to
                       // test for.
                       if (done) done(r.isNull() ? QStringLiteral("missing") : r);
                   });
}

void VTDeckMode::documentPageDidFinishLoad(int attempt) {
    // While an update waits, the page on screen is the old one and must not be entered with new
    // data.
    if (!alive() || m_document->isHTML() || m_updatePending) return;
    QPointer<VTDeckMode> self(this);
    // A page already entered is not entered again: the engine can report one page's finish
    // twice, or a retry for the page before meets this one, and entering it again would take
    // back the build step and the overview the user is at.
    evalJavaScript(QStringLiteral("(window.Vantry&&Vantry.deck&&typeof Vantry.deck.enter==='function')?"
                                  "(Vantry.deck.isActive()?'entered':'yes'):'no'"),
                   documentView(), [self, attempt](const QString& has) {
                       // Tested again because the answer comes later: the document may have
                       // closed, or an update may have been held back in between.
                       if (!self || !self->alive() || self->m_updatePending || has == u"entered") return;
                       if (has != u"yes") {
                           // The finish of a page that another load is already replacing: ask
                           // again once that page is in (the engine may not report its finish).
                           if (attempt < 100)
                               self->evalJavaScript(QStringLiteral("document.readyState"), self->documentView(),
                                                    [self, attempt](const QString& ready) {
                                                        // Asks again only while the page says it is still
                                                        // loading. A page that is complete and has no deck
                                                        // module is an ordinary page, and the series ends
                                                        // there. With 100 ms between tries, attempts 0 to 99
                                                        // cover about ten seconds.
                                                        if (self && ready == u"loading")
                                                            QTimer::singleShot(100, self, [self, attempt] {
                                                                if (self) self->documentPageDidFinishLoad(attempt + 1);
                                                            });
                                                    });
                           return;
                       }
                       MarkdownDocument& d = self->doc();
                       // The page that has just come in is the latest render, so the copy held for
                       // the older one must go before anything below builds a payload.
                       self->dropDeckOnScreenHold();
                       // Read and cleared together, so it excuses the audience from one reload and
                       // not from the next.
                       const bool loadedWithAccept = self->m_audienceLoadedWithAccept;
                       self->m_audienceLoadedWithAccept = false;
                       if (!loadedWithAccept && self->m_presenting && self->m_audienceView)
                           self->loadAudienceWithCurrentDeck();
                       if (VTDeckRenderState::of(d).deckActive()) {
                           // A full load brings a page that knows nothing of the deck, so an
                           // active deck has to be entered anew, this time going to the saved
                           // line.
                           self->reenterDeckAfterLoad();
                       } else if (!self->m_autoEnterAttempted &&
                                  !windowState(d).deckChoiceSaved() && VTDeckRenderState::of(d).deckSource() &&
                                  VTDeckRenderState::of(d).deckSource()->deckValue() == u"true") {
                           // Set before the attempt, so a document that asks for a deck is tried
                           // once in the life of this object. An entry that fails does not put its
                           // message up again at each later load.
                           self->m_autoEnterAttempted = true;
                           self->toggleDeck();
                       }
                   });
}

void VTDeckMode::loadAudienceWithCurrentDeck() {
    const QString html = deckPreviewHTMLString();
    const QUrl base = deckPreviewBaseURL();
    // Passes false for both follow-up jobs; jobs still waiting from an earlier audience load stay
    // due, because loadAudienceView adds to them and does not clear them.
    if (!html.isEmpty() && !base.isEmpty()) loadAudienceView(html, base, false, false);
}

// The counterpart of activateGoingToSavedLine for a deck that was active before the load:
// deckActive is already true, so nothing has to be saved and the mini map need not be told.
void VTDeckMode::reenterDeckAfterLoad() {
    QPointer<VTDeckMode> self(this);
    runDeckEnterInWebView(documentView(), QString(), true, [self](const QString& result) {
        if (!self || result != u"active") return;
        if (!self->m_document || !VTDeckRenderState::of(*self->m_document).deckActive()) {
            // The deck was left while the new page was entering it: the page leaves too, and
            // no key monitor comes back.
            self->evalJavaScript(QStringLiteral("if(window.Vantry&&Vantry.deck)Vantry.deck.exit();"),
                                 self->documentView());
            return;
        }
        self->setDeckStyleLocked(true);
        self->installDeckKeyMonitor();
        // Set for an accepted update. An audience page that has already entered is sent to the
        // stored line here; one whose newest load has not entered yet is left alone, since it
        // would be asked for a line it does not have.
        if (self->m_goToStoredLineAfterLoad) {
            self->m_goToStoredLineAfterLoad = false;
            if (self->m_audienceView && self->m_audienceFinishedSerial == self->m_audienceLoadSerial)
                self->goToStoredDeckLineInWebView(self->m_audienceView);
        }
    });
}

void VTDeckMode::reenterVisibleDecksKeepingSlideIndex() {
    if (!alive() || !VTDeckRenderState::of(*m_document).deckActive() || !documentView()) return;
    QPointer<VTDeckMode> self(this);
    shownDeckSlideIndexInWebView(documentView(), [self](std::optional<qint64> index) {
        if (!self || !self->alive()) return;
        MarkdownDocument& d = self->doc();
        // Kept aside so that the hold can be put back if the page refuses to enter; the slides on
        // screen would then still be the old ones.
        const std::shared_ptr<VTDeckSource> keptSource = VTDeckRenderState::of(d).deckOnScreenSource();
        const QString keptHTML = VTDeckRenderState::of(d).deckOnScreenHTML();
        // Must come before the next call, which builds its payload at once: with the hold in place
        // it would send the old slides again.
        self->dropDeckOnScreenHold();
        self->runDeckEnterInWebView(
            self->documentView(), QString(), false, [self, index, keptSource, keptHTML](const QString& r) {
                if (!self || !self->m_document) return;
                MarkdownDocument& d2 = self->doc();
                if (r != u"active") {
                    VTDeckRenderState::of(d2).setDeckOnScreenSource(keptSource);
                    VTDeckRenderState::of(d2).setDeckOnScreenHTML(keptHTML);
                    return;
                }
                // Stores the new start line of the slide that was shown. Without an index, or when
                // the deck now has fewer slides than that, the stored line is left alone.
                const auto report = [self, index] {
                    if (!self || !self->m_document || !index || !VTDeckRenderState::of(*self->m_document).deckSource()) return;
                    const QList<VTDeckSlide> slides = VTDeckRenderState::of(*self->m_document).deckSource()->slides();
                    if (*index < slides.size())
                        self->deckDidShowLine(QJsonValue(double(slides.at(*index).startLine)));
                };
                // With an audience page the line is stored once that page has entered too, so a
                // failure there does not record a position the two do not share.
                if (self->m_audienceView) {
                    self->runDeckEnterInWebView(self->m_audienceView, QStringLiteral("audience"), false,
                                                [report](const QString& ar) {
                                                    if (ar == u"active") report();
                                                });
                } else {
                    report();
                }
            });
    });
}

void VTDeckMode::exitDeck() {
    if (!m_document || !VTDeckRenderState::of(*m_document).deckActive()) return;
    // Ends the presentation first. endDeckPresent also accepts a waiting update and clears its
    // mark, so deckDidExit below finds none and does not load the page twice.
    if (m_presenting) endDeckPresent();
    evalJavaScript(QStringLiteral("if(window.Vantry&&Vantry.deck)Vantry.deck.exit();"), documentView());
    // Called directly instead of waiting for the page to report, so the state is right as soon as
    // exitDeck returns. toggleDeck depends on that for its render.
    deckDidExit();
}

void VTDeckMode::miniMapDeckModeChanged() {
    if (auto* map = VTMiniMapController::forWindow(qobject_cast<VTPreviewWindow*>(documentWindow())))
        map->pageModeChanged();
}

// Cleans up after a deck however it was left, through exitDeck or by the page itself. It does not
// run scripts that enter or leave the deck, since by now the page is out of it.
void VTDeckMode::deckDidExit() {
    if (!m_document) return;
    MarkdownDocument& d = doc();
    VTDeckRenderState::of(d).setDeckActive(false);
    miniMapDeckModeChanged();
    // Leaving is a choice as well: a document that asks for a deck is not put back into one at the
    // next load.
    windowState(d).setDeckChoiceSaved(true);
    removeDeckKeyMonitor();
    const bool hadUpdate = m_updatePending;
    // Still set when the page left by itself during a talk. This undoes the presentation like
    // endDeckPresent, but without entering the page again as a rehearsal. The flag goes first, so
    // what follows runs as not presenting.
    if (m_presenting) {
        m_presenting = false;
        m_documentRole.clear();
        stopScreenObservation();
        closeAudienceWindow();
        restoreChromeAfterDeckPresent();
        leaveFullScreenEnteredForDeck();
    }
    setDeckStyleLocked(false);
    saveDeckState();
    QPointer<MarkdownDocument> docWeak(m_document);
    // Put off until the main loop turns, so the page gets its new configuration after the state
    // here has settled. The document is held weakly because it may close before then.
    platform::dispatchMainAsync([docWeak] {
        if (docWeak && !docWeak->flags().isDeallocating())
            docWeak->safeExecuteJavaScript(QStringLiteral("Vantry.config.update()"));
    });
    m_audienceLoadedWithAccept = false;
    dropDeckOnScreenHold();
    if (hadUpdate && !d.flags().isDeallocating()) {
        QPointer<VTDeckMode> self(this);
        // An update held back during the talk is not lost by leaving the deck; it is accepted in a
        // later turn, if the document is still there.
        platform::dispatchMainAsync([self] {
            if (self && self->alive()) self->acceptDeckUpdate();
        });
    }
}

// ---- Lines and updates ----

void VTDeckMode::deckDidShowLine(const QJsonValue& value) {
    // Accepts what a page reports as well as lines this class computes itself. A value that is no
    // line is ignored, so the last good line stays.
    const std::optional<qint64> line = lineValue(value);
    if (!line || !m_document) return;
    windowState(*m_document).setDeckSlideLine(*line);
    windowState(*m_document).setDeckChoiceSaved(true);
    // The window's state above holds for this session in any case; writing it for the next one
    // needs the document's permission. Deck and line are saved together, so reopening comes back
    // to the same slide.
    if (windowState(*m_document).shouldPersistPerDocumentUIState())
        windowState(*m_document)
            .vt_updatePersistedDocumentState(
                {{QStringLiteral("deckActive"), true}, {QStringLiteral("deckSlideLine"), *line}});
}

// Goes to the document's page alone; a separate audience page is not told of the update.
void VTDeckMode::showDeckUpdateButton(bool shown) {
    evalJavaScript(QStringLiteral("if(window.Vantry&&Vantry.deck&&Vantry.deck.showUpdate)Vantry.deck."
                                  "showUpdate(%1);")
                       .arg(shown ? QStringLiteral("true") : QStringLiteral("false")),
                   documentView());
}

bool VTDeckMode::allowPendingReload() const {
    return m_document && VTDeckRenderState::of(*m_document).deckAllowPendingReload();
}

// Reached from the page's button, from the end of a talk and from leaving the deck. It does not
// load a stored page but the document's latest HTML, so several edits made during a talk arrive as
// one update.
void VTDeckMode::acceptDeckUpdate() {
    if (!m_document) return;
    m_updatePending = false;
    showDeckUpdateButton(false);
    // Must be set before the load below: previewWillLoad would otherwise see a talk in progress
    // and hold the same page back again.
    VTDeckRenderState::of(*m_document).setDeckAllowPendingReload(true);
    m_goToStoredLineAfterLoad = true;
    const QString html = m_document->renderTexts().html();
    // A null HTML text is turned into an empty one before it is handed over.
    if (VTPreviewWindow* w = VTPreviewWindow::forDocument(m_document))
        w->loadHTMLInPreview(html.isNull() ? QString("") : html);
}

void VTDeckMode::goToStoredDeckLineInWebView(platform::WebView* view) {
    if (!m_document || !windowState(*m_document).deckSlideLine()) return;
    evalJavaScript(
        QStringLiteral(
            "if(window.Vantry&&Vantry.deck&&Vantry.deck.goToLine)Vantry.deck.goToLine(%1);")
            .arg(*windowState(*m_document).deckSlideLine()),
        view);
}

void VTDeckMode::shownDeckSlideIndexInWebView(platform::WebView* view,
                                              std::function<void(std::optional<qint64>)> done) {
    // Asks the module for its index, and if it has no such function, counts the slide sections up
    // to the one marked as current. With neither, the page answers '' and the caller gets no
    // index.
    evalJavaScript(
        QStringLiteral(
            "(function(){try{if(window.Vantry&&Vantry.deck&&typeof Vantry.deck.slideIndex==='function')"
            "return String(Vantry.deck.slideIndex());var "
            "sections=document.querySelectorAll('section[data-vt-slide]');for(var "
            "i=0;i<sections.length;i++){if(sections[i].classList.contains('is-current'))return "
            "String(i);}return '';}catch(e){return '';}})()"),
        view, [done](const QString& r) {
            bool ok = false;
            const qint64 n = r.toLongLong(&ok);
            // toLongLong takes surrounding blanks: the whole text must be digits.
            const bool digits = !r.isEmpty() && std::all_of(r.begin(), r.end(), [](QChar c) { return c.isDigit(); });
            // "3" gives 3. " 3" and "-1" contain characters that are no digits, and "" has none at
            // all; they give no index instead of a wrong slide.
            done(ok && digits && n >= 0 ? std::optional<qint64>(n) : std::nullopt);
        });
}

// Source and HTML describe one and the same page, so they are dropped together. After that,
// look-ups fall back to the latest render.
void VTDeckMode::dropDeckOnScreenHold() {
    if (!m_document) return;
    VTDeckRenderState::of(*m_document).setDeckOnScreenSource(nullptr);
    VTDeckRenderState::of(*m_document).setDeckOnScreenHTML(QString());
}

void VTDeckMode::showDeckStatus(const QString& message) {
    if (message.isEmpty() || !m_document) return;
    // The message is turned into a quoted literal first, so quotes and line breaks in it cannot
    // end the script's string early.
    m_document->runJavascript(
        QStringLiteral("if(window.Vantry&&Vantry.message)Vantry.message.statusBar(%1, 2400, 'deck', 'red')")
            .arg(VTNSString::jsonStringLiteral(message)));
}

void VTDeckMode::setDeckStyleLocked(bool locked) {
    // Remembered even when there is no button to disable at the moment. A hidden button is left as
    // it is.
    m_styleLocked = locked;
    if (!m_document) return;
    auto* button = qobject_cast<QWidget*>(VTDocumentPreviewStyle::of(*m_document).previewStyleButton());
    if (!button || button->isHidden()) return;
    button->setEnabled(!locked);
}

// ---- Navigation ----

std::optional<qint64> VTDeckMode::deckSlideIndexForLine(qint64 line) {
    if (!m_document) return std::nullopt;
    std::shared_ptr<VTDeckSource> source = deckSourceMatchingVisibleHTML();
    // The same fallback as in deckEnterPayload, with the parsed source stored for later callers.
    if (!source && !m_document->text().isEmpty() && !m_document->isHTML()) {
        source = VTDeckSource::sourceFromMarkdown(m_document->text(), m_document->renderTexts().metadata());
        VTDeckRenderState::of(*m_document).setDeckSource(source);
    }
    if (!source) return std::nullopt;
    const QList<VTDeckSlide> slides = source->slides();
    if (slides.isEmpty()) return std::nullopt;
    qint64 nearest = 0;
    qint64 distance = std::numeric_limits<qint64>::max();
    for (qint64 i = 0; i < slides.size(); ++i) {
        const VTDeckSlide& s = slides.at(i);
        if (s.startLine <= line && line <= s.endLine) return i;
        const qint64 d = std::abs(s.startLine - line);
        if (d < distance) {
            distance = d;
            nearest = i;
        }
    }
    return nearest;
}

void VTDeckMode::showDeckSlideAtLine(qint64 line, bool revealAllSteps) {
    // The line is stored without waiting for the pages, so a quick second key press already counts
    // from the new slide.
    deckDidShowLine(QJsonValue(double(line)));
    // Fully built is used for going back and for the end, where the reader expects the slide as it
    // was left; otherwise the slide starts with its first step. Document and audience get the same
    // script, which keeps them on one slide.
    const QString script =
        revealAllSteps
            ? QStringLiteral("if(window.Vantry&&Vantry.deck&&Vantry.deck.showFullyBuiltAtLine)Vantry.deck."
                             "showFullyBuiltAtLine(%1,true);")
                  .arg(line)
            : QStringLiteral("if(window.Vantry&&Vantry.deck&&Vantry.deck.goToLine)Vantry.deck.goToLine(%1,true);")
                  .arg(line);
    evalJavaScript(script, documentView());
    if (m_audienceView) evalJavaScript(script, m_audienceView);
}

// Moves in both directions despite its name: true is back, false is forward. The page decides
// whether there is a build step to take or the slide is to change, and this side follows the
// answer.
void VTDeckMode::stepDeckBackward(bool backward) {
    if (!alive() || !VTDeckRenderState::of(*m_document).deckActive() || !documentView()) return;
    const QString script = stepScript(backward ? "previous" : "next");
    QPointer<VTDeckMode> self(this);
    evalJavaScript(script, documentView(), [self, backward](const QString& answer) {
        if (!self || !self->m_document) return;
        // Any other answer means the slide stays, so neither the stored line nor the audience
        // needs to be moved to another slide.
        if (answer != (backward ? u"previous-slide" : u"next-slide")) return;
        if (!windowState(*self->m_document).deckSlideLine()) return;
        const std::optional<qint64> index =
            self->deckSlideIndexForLine(*windowState(*self->m_document).deckSlideLine());
        const std::shared_ptr<VTDeckSource> source = self->deckSourceMatchingVisibleHTML();
        if (!index || !source) return;
        // Counted from the stored line and not from the page: if that line lies in slide index 4,
        // going forward shows slide 5 and going back slide 3. Past either end nothing happens.
        const qint64 next = *index + (backward ? -1 : 1);
        const QList<VTDeckSlide> slides = source->slides();
        if (next < 0 || next >= slides.size()) return;
        self->showDeckSlideAtLine(slides.at(next).startLine, backward);
    });
    // The audience takes the same step by itself and its answer is not used; the document's page
    // alone decides when the slide changes.
    if (m_audienceView) evalJavaScript(script, m_audienceView);
}

void VTDeckMode::jumpDeckToEnd(bool toEnd) {
    if (!alive() || !VTDeckRenderState::of(*m_document).deckActive() || !documentView()) return;
    const std::shared_ptr<VTDeckSource> source = deckSourceMatchingVisibleHTML();
    if (!source || source->slides().isEmpty()) return;
    const QList<VTDeckSlide> slides = source->slides();
    // The last slide is shown with its steps complete, the first one from its beginning. Jumping
    // by start line also stores the new position.
    showDeckSlideAtLine(toEnd ? slides.last().startLine : slides.first().startLine, toEnd);
}

void VTDeckMode::goToDeckLineFromPreview(const QJsonValue& value) {
    if (!alive() || !VTDeckRenderState::of(*m_document).deckActive() || !documentView()) return;
    const std::optional<qint64> line = lineValue(value);
    if (!line) return;
    QPointer<VTDeckMode> self(this);
    const qint64 l = *line;
    // Carried out after the page's own call has returned, because the work sends scripts back into
    // that page. Deck and document are tested again, as the deck may have been left by then.
    platform::dispatchMainAsync([self, l] {
        if (self && self->alive() && VTDeckRenderState::of(*self->m_document).deckActive()) self->showDeckSlideAtLine(l, false);
    });
}

// Read from the state the page last reported. A key press has to be taken or passed on at once,
// and the answer to a script would come too late.
bool VTDeckMode::deckOverviewIsOpen() const {
    VTPageBridge* bridge = documentBridge();
    return bridge && bridge->pageState().queries.value(QLatin1String(kOverviewQuery)).toString() == u"true";
}

void VTDeckMode::installDeckKeyMonitor() {
    // Can be called again without harm: presentDeck, entering and re-entering all do so, and a
    // second filter would act on each key press twice.
    if (m_keyMonitor || !m_document || m_document->flags().isDeallocating()) return;
    m_keyFilter = new KeyFilter(this);
    // On the application instead of a window, because the audience window comes and goes and the
    // web engine's inner receivers cannot be filtered one by one.
    qApp->installEventFilter(m_keyFilter);
    m_keyMonitor = true;
}

void VTDeckMode::removeDeckKeyMonitor() {
    if (!m_keyMonitor) return;
    if (m_keyFilter) {
        qApp->removeEventFilter(m_keyFilter);
        // Deleted on the spot, not later, so this must not be reached from inside the filter's own
        // eventFilter.
        delete m_keyFilter;
        m_keyFilter = nullptr;
    }
    m_keyMonitor = false;
}

bool VTDeckMode::deckPreviewHasFocusInWindow(QWidget* window) const {
    if (!window) return false;
    QWidget* view = nullptr;
    // Each window is paired with its own view; any other window gives no view, and the answer is
    // false.
    if (window == m_audienceWindow) view = m_audienceView;
    else if (window == documentWindow()) view = documentView();
    if (!view) return false;
    QWidget* focus = window->focusWidget();
    if (!focus) return false;
    // The web view usually hands the focus to an inner widget, so a focus anywhere below the view
    // counts as the page having it.
    return focus == view || view->isAncestorOf(focus);
}

// Decides for one key press whether the deck takes it. The tests go from the window through the
// focus to the key, and each false leaves the press to its usual receiver.
bool VTDeckMode::handleDeckKeyDown(QWidget* window, QKeyEvent* event) {
    if (!m_document || !VTDeckRenderState::of(*m_document).deckActive() ||
        m_document->flags().isDeallocating())
        return false;
    // The test for null matters: without an audience window m_audienceWindow is null as well and
    // would compare equal to no window.
    const bool fromDocument = window && window == documentWindow();
    const bool fromAudience = window && window == m_audienceWindow;
    if (!fromDocument && !fromAudience) return false;
    QWidget* focus = window->focusWidget();
    // Text fields in the same window, such as a search field or the editor, keep their arrows,
    // blanks and Escape.
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus))
        return false;
    // Other modifier bits are masked off, so that an arrow key on the number pad, which carries
    // the keypad bit, counts as unmodified.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    enum { Pass, First, Last, Forward, Backward } action = Pass;
    // Ctrl+Left and Ctrl+Right go to the first and last slide. The comparison is for Ctrl alone,
    // so Ctrl+Shift+Left is refused by the next branch.
    if (mods == Qt::ControlModifier) {
        if (key == Qt::Key_Left) action = First;
        else if (key == Qt::Key_Right) action = Last;
        else return false;
    } else if (mods != Qt::NoModifier) {
        return false;
    } else if (key == Qt::Key_Home) {
        action = First;
    } else if (key == Qt::Key_End) {
        action = Last;
    } else if (key == Qt::Key_Escape) {
        // Outside a talk Escape belongs to the page, and so it does while the document's overview
        // is open. Ending the talk returns before the focus test below, so it works even when the
        // page does not have the focus.
        if (!m_presenting || (fromDocument && deckOverviewIsOpen())) return false;
        endDeckPresent();
        return true;
    } else if (key == Qt::Key_Space || key == Qt::Key_PageDown || key == Qt::Key_Right ||
               key == Qt::Key_Down) {
        action = Forward;
    } else if (key == Qt::Key_PageUp || key == Qt::Key_Left || key == Qt::Key_Up) {
        action = Backward;
    } else {
        return false;
    }
    // In the overview the arrow keys move through the page's own list of slides. The audience page
    // is not asked, since the reported state is that of the document's page.
    if (fromDocument && deckOverviewIsOpen()) return false;
    // Tested last: with the focus on another part of the window, the same keys have other work to
    // do.
    if (!deckPreviewHasFocusInWindow(window)) return false;
    switch (action) {
        case Forward: advanceDeckFromPreview(); break;
        case Backward: stepDeckBackward(true); break;
        case First: jumpDeckToEnd(false); break;
        case Last: jumpDeckToEnd(true); break;
        case Pass: return false;
    }
    return true;
}

// ---- Presenting ----

QString VTDeckMode::deckPreviewHTMLString() const {
    if (!m_document) return QString("");
    // The held HTML comes first, so an audience page opened while an update waits shows the same
    // slides as the document's page.
    const QString onScreen = VTDeckRenderState::of(*m_document).deckOnScreenHTML();
    QString html = !onScreen.isEmpty() ? onScreen : m_document->renderTexts().html();
    if (html.isEmpty()) return QString("");
    // The inner conversion runs first and its output is what the outer one works on; turning the
    // two round would let the first kind of marker through.
    html = MultiMarkdown::convertManualPageBreakMarkersInHTML(MultiMarkdown::pageBreakForWPMoreComment(html));
    return html.isNull() ? QString("") : html;
}

QUrl VTDeckMode::deckPreviewBaseURL() const {
    if (!m_document) return QUrl();
    const QString path = VTDocumentPaths::of(*m_document).htmlBasePathForPreviewResources();
    // An empty URL is how callers learn that there is no base for the page's files.
    // presentOnAudienceScreen then gives up the second window.
    if (path.isEmpty()) return QUrl();
    return VTPreviewPages::VTFileURLWithNavigationMarker(path, false);
}

// Needs an active deck and does nothing while a talk is already running. With more than one screen
// the audience gets its own window; with one, the document's window itself becomes the show.
void VTDeckMode::presentDeck() {
    if (!m_document || !VTDeckRenderState::of(*m_document).deckActive() || !documentView() || m_presenting) return;
    // Set before all else: showDocumentDeckRole keeps a role only while this is true, and
    // previewWillLoad starts holding back changed pages from here on.
    m_presenting = true;
    installDeckKeyMonitor();
    hideChromeForDeckPresent();
    const QList<VTDeckScreen> screens = hooks().screens();
    if (screens.size() > 1) {
        const QString own = hooks().windowScreenName(documentWindow());
        // The first screen whose name differs from that of the document's window: with screens "A"
        // and "B" and the window on "B" it is "A". If all names are equal, the first screen in the
        // list stays chosen.
        VTDeckScreen chosen = screens.first();
        for (const VTDeckScreen& s : screens)
            if (s.name != own) {
                chosen = s;
                break;
            }
        presentOnAudienceScreen(chosen);
    } else {
        presentOnOneScreen();
    }
}

// Builds the audience window around a web view of its own. The parts must be in place before the
// load starts: the bridge, so the page can call back, and the two members, which the signal
// handlers compare with.
void VTDeckMode::presentOnAudienceScreen(const VTDeckScreen& screen) {
    closeAudienceWindow();
    m_documentRole = QStringLiteral("presenter");
    // screensChanged looks this name up again later to see whether the screen is still there.
    m_audienceScreenName = screen.name;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // closeAudienceWindow deletes the window itself, view first. A window deleted by its own
    // closing would upset that order.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setObjectName(QStringLiteral("VTDeckAudienceWindow"));
    window->setWindowTitle(QStringLiteral("Audience"));
    window->setStyleSheet(QStringLiteral("background: black;"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new platform::WebView(window);
    layout->addWidget(view);
    // The same bridge names reach this document from the audience page.
    auto* bridge = new VTPageBridge(m_document, nullptr, view);
    VTPageBridge::prepareDocumentView(*view);
    view->setScriptBridge(QStringLiteral("Cocoa"), bridge, VTPageBridge::pageScriptNames());
    setUpAudienceBridge(bridge);
    QPointer<VTDeckMode> self(this);
    QPointer<platform::WebView> weakView(view);
    // Compares with the current member, so signals from a view that has been replaced or is being
    // closed are ignored.
    connect(view, &platform::WebView::loadStarted, this, [self, weakView] {
        if (self && weakView && weakView == self->m_audienceView) self->audienceLoadStarted();
    });
    // A load that failed or was stopped reports false and is not treated as a page to enter.
    connect(view, &platform::WebView::loadFinished, this, [self, weakView](bool ok) {
        if (ok && self && weakView && weakView == self->m_audienceView) self->finishAudienceDeckLoad();
    });
    m_audienceWindow = window;
    m_audienceView = view;
    // The native window may not exist before the widget is shown. If it does, it is moved
    // directly; otherwise the widget remembers the screen for when it is created.
    if (screen.screen && window->windowHandle()) window->windowHandle()->setScreen(screen.screen);
    else if (screen.screen) window->setScreen(screen.screen);
    window->setGeometry(screen.geometry);
    const QString html = deckPreviewHTMLString();
    const QUrl base = deckPreviewBaseURL();
    if (!html.isEmpty() && !base.isEmpty()) {
        // Both follow-up jobs are ordered here: once the audience page has entered, it catches up
        // with the document's build step, and the document's page then changes to the presenter's
        // view.
        loadAudienceView(html, base, true, true);
        window->showFullScreen();
        window->raise();
        startScreenObservation();
    } else {
        // Without a page or a base address there is nothing to show the audience, so the empty
        // window is removed and the talk runs on one screen after all.
        closeAudienceWindow();
        presentOnOneScreen();
    }
}

void VTDeckMode::presentOnOneScreen() {
    closeAudienceWindow();
    // On one screen the document's own page plays the audience's part, so the presenter's tools
    // stay off the picture.
    showDocumentDeckRole(QStringLiteral("audience"));
    startScreenObservation();
    QWidget* window = documentWindow();
    // A window that was already in full screen is not marked, so it stays in full screen when the
    // talk ends.
    if (window && !window->isFullScreen()) {
        m_enteredFullScreen = true;
        // Has to be read before showFullScreen changes it.
        m_stateBeforeFullScreen = window->windowState();
        window->showFullScreen();
    }
}

void VTDeckMode::leaveFullScreenEnteredForDeck() {
    if (!m_enteredFullScreen) return;
    // Cleared first, so a second call does nothing. A window the reader has already taken out of
    // full screen is not touched.
    m_enteredFullScreen = false;
    // Back to what the window was: a maximised window stays maximised.
    if (QWidget* w = documentWindow(); w && w->isFullScreen())
        w->setWindowState(m_stateBeforeFullScreen & ~(Qt::WindowFullScreen | Qt::WindowMinimized));
}

void VTDeckMode::loadAudienceView(const QString& html, const QUrl& baseURL, bool matchDocumentStep,
                                  bool switchDocumentToPresenter) {
    // Starts one numbered load of the audience page. What follows belongs to that number:
    // finishAudienceDeckLoad and its retries give up as soon as a newer load has raised it.
    if (!m_audienceView || html.isEmpty() || baseURL.isEmpty()) return;
    ++m_audienceLoadSerial;
    // A new page gets the full run of quick tries again, whatever the load before had used up.
    m_audienceEnterRetries = 0;
    // A load that replaces one not entered yet takes over what that one was to do once in:
    // the flags are cleared only when an audience page has entered.
    m_matchAudienceStep = m_matchAudienceStep || matchDocumentStep;
    m_awaitingPresenterSwitch = m_awaitingPresenterSwitch || switchDocumentToPresenter;
    // A load started while another is still coming in gets no start and no finish of its own
    // from the engine (one pair stands for both), so the page's address tells which load a
    // finish shows. The marker goes in the page's query; links resolve against the folder.
    QUrl url = baseURL;
    // Cleared first, so an address that is no local file goes without a marker. Its finish is then
    // judged by the start signal alone, through audienceFinishCounts.
    m_audienceLoadMarker.clear();
    if (url.isLocalFile()) {
        m_audienceLoadMarker = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QUrlQuery query(url);
        // A base address that already carries the item would otherwise have two, and reading it
        // back could give the older one.
        query.removeAllQueryItems(QLatin1String(kAudienceLoadMarkerItem));
        query.addQueryItem(QLatin1String(kAudienceLoadMarkerItem), m_audienceLoadMarker);
        url.setQuery(query);
    }
    if (m_document) VTPageBridge::updateDocumentView(*m_audienceView, *m_document);
    m_audienceView->loadHtml(html, url);
}

bool VTDeckMode::audienceViewShowsNewestLoad() const {
    // Without a marker the answer is false, which means "cannot tell", not "an older page";
    // finishAudienceDeckLoad therefore tests for the marker before asking.
    return m_audienceView && !m_audienceLoadMarker.isEmpty() &&
           QUrlQuery(m_audienceView->url()).queryItemValue(QLatin1String(kAudienceLoadMarkerItem)) ==
               m_audienceLoadMarker;
}

void VTDeckMode::audienceLoadStarted() {
    // Notes that the newest load has really begun. A finish that comes without this mark belongs
    // to a page from before it.
    m_audienceClearedSerial = m_audienceLoadSerial;
}

void VTDeckMode::finishAudienceDeckLoad() {
    // Also ends a retry whose window has been closed in the meantime: its number may still be the
    // newest, but the view is gone.
    if (!m_presenting || !m_audienceView || !alive()) return;
    if (!m_audienceLoadMarker.isEmpty()) {
        // The page shown is the newest load's: its bridge is in, reported start or not. Any
        // other page is an older load's, finishing late.
        if (!audienceViewShowsNewestLoad()) return;
        // The address has proved which page this is, so a missing start signal is made up for. For
        // a load already entered nothing is changed, and the test below turns it away.
        if (m_audienceFinishedSerial != m_audienceLoadSerial) m_audienceClearedSerial = m_audienceLoadSerial;
    }
    if (!audienceFinishCounts(m_audienceLoadSerial, m_audienceClearedSerial, m_audienceFinishedSerial))
        return;
    // Captured by each callback below. An answer or a timer that belongs to an older load finds
    // another number in the member and stops.
    const qint64 serial = m_audienceLoadSerial;
    QPointer<VTDeckMode> self(this);
    // The page's deck module not there yet: the same load is tried again while it is the newest.
    const auto tryAgain = [self, serial] {
        if (!self || serial != self->m_audienceLoadSerial) return;
        // Counted in the member and not in the lambda, because each try comes in through
        // finishAudienceDeckLoad again with new lambdas.
        const int tries = ++self->m_audienceEnterRetries;
        if (tries > kAudienceTriesLimit) return;
        QTimer::singleShot(tries <= kAudienceQuickTries ? kAudienceQuickTryMs : kAudienceSlowTryMs, self,
                           [self, serial] {
                               if (self && serial == self->m_audienceLoadSerial) self->finishAudienceDeckLoad();
                           });
    };
    if (hooks().audiencePageHeldBack()) {
        tryAgain();
        return;
    }
    runDeckEnterInWebView(m_audienceView, QStringLiteral("audience"), false, [self, serial, tryAgain](const QString& r) {
        // A newer load has taken over; entering, the counters and the follow-up jobs are now its
        // business.
        if (!self || serial != self->m_audienceLoadSerial) return;
        if (r != u"active") {
            // A page still coming in has no deck module yet; one that has it answered, and
            // its failure waits for a later load.
            self->evalJavaScript(QStringLiteral("(window.Vantry&&Vantry.deck&&typeof Vantry.deck.enter==='function')"
                                                "?'yes':'no'"),
                                 self->m_audienceView, [tryAgain](const QString& has) {
                                     if (has != u"yes") tryAgain();
                                 });
            return;
        }
        self->m_audienceEnterRetries = 0;
        // Marks this load as entered, so another finish reported for the same page is ignored and
        // the audience is not thrown back in its build steps. reenterDeckAfterLoad compares the
        // same numbers.
        self->m_audienceFinishedSerial = serial;
        // Goes before the change to the presenter's view: entering the document's page again
        // resets its build step, so the step must be asked for while it still stands.
        if (self->m_matchAudienceStep) {
            self->m_matchAudienceStep = false;
            self->matchAudienceStepToDocument();
        }
        if (self->m_awaitingPresenterSwitch) {
            self->m_awaitingPresenterSwitch = false;
            self->showDocumentDeckRole(QStringLiteral("presenter"));
            // Entering again builds the page's deck anew, so the button for a waiting update has
            // to be asked for once more.
            if (self->m_updatePending) self->showDeckUpdateButton(true);
        }
    });
}

// With load 3 started, (3, 3, 2) counts. (3, 2, 2) does not, as the page of load 3 has not begun,
// nor does (3, 3, 3), which was handled before. Before the first load the number is 0 and nothing
// counts.
bool VTDeckMode::audienceFinishCounts(qint64 loadSerial, qint64 clearedSerial, qint64 finishedSerial) {
    // A load was started, its page got the bridge (an older load finishing late has not), and
    // it was not handled yet.
    return loadSerial > 0 && clearedSerial == loadSerial && finishedSerial != loadSerial;
}

void VTDeckMode::showDocumentDeckRole(const QString& role) {
    // Remembered for later entries that name no role, as after a reload. "rehearsal" is stored as
    // empty, which deckEnterPayload turns back into "rehearsal".
    m_documentRole = (m_presenting && !role.isEmpty() && role != u"rehearsal") ? role : QString();
    runDeckEnterInWebView(documentView(), role, false, {});
}

void VTDeckMode::matchAudienceStepToDocument() {
    if (!m_audienceView) return;
    QPointer<VTDeckMode> self(this);
    // The module is asked for its step; without that function the highest step number among the
    // shown parts of the current slide is taken, and '0' when there is no current slide.
    evalJavaScript(
        QStringLiteral(
            "(function(){if(window.Vantry&&Vantry.deck&&typeof Vantry.deck.currentStep==='function')return "
            "String(Vantry.deck.currentStep());var section=document.querySelector('#vt-deck-frame > "
            "section.is-current');if(!section)return '0';var max=0;var "
            "nodes=section.querySelectorAll('[data-vt-step].is-shown');for(var "
            "i=0;i<nodes.length;i++){var n=parseInt(nodes[i].getAttribute('data-vt-step'),10);if(n>max)max=n;}"
            "return String(max);})()"),
        documentView(), [self](const QString& answer) {
            // Text that is no number gives 0 and, like a slide with no step taken, leaves the
            // audience as it is.
            const qint64 steps = answer.toLongLong();
            if (!self || !self->m_audienceView || steps <= 0) return;
            // An answer of "3" makes the audience take up to three steps. The loop ends at the
            // first answer other than 'step', so a slide with fewer steps there does not go on
            // asking.
            self->evalJavaScript(
                QStringLiteral("(function(){if(!window.Vantry||!Vantry.deck||typeof "
                               "Vantry.deck.next!=='function')return;for(var i=0;i<%1;i++){if(Vantry.deck."
                               "next(true)!=='step')break;}})()")
                    .arg(steps),
                self->m_audienceView);
        });
}

// Can be called with nothing open. The follow-up jobs are dropped too, because no audience page is
// left that could carry them out.
void VTDeckMode::closeAudienceWindow() {
    m_matchAudienceStep = false;
    m_awaitingPresenterSwitch = false;
    QPointer<QWidget> window = m_audienceWindow;
    QPointer<platform::WebView> view = m_audienceView;
    // The members are cleared before anything is deleted, so signals sent while the view is going
    // find no match and are ignored.
    m_audienceWindow = nullptr;
    m_audienceView = nullptr;
    m_audienceScreenName.clear();
    // The view goes before its window, so nothing of the page reaches a window half gone.
    if (view) {
        view->stop();
        delete view.data();
    }
    if (window) {
        window->hide();
        delete window.data();
    }
}

bool VTDeckMode::audienceScreenStillConnected() const {
    if (!m_audienceWindow) return false;
    // A screen without a name cannot be looked up, so it is taken as still connected and the talk
    // is not interrupted.
    if (m_audienceScreenName.isEmpty()) return true;
    for (const VTDeckScreen& s : hooks().screens())
        if (s.name == m_audienceScreenName) return true;
    return false;
}

void VTDeckMode::startScreenObservation() {
    // Both ways of presenting come through here, sometimes one after the other; without this test
    // a change of screens would be handled twice.
    if (m_observingScreens) return;
    m_observingScreens = true;
    QPointer<VTDeckMode> self(this);
    const auto changed = [self] {
        if (self) self->screensChanged();
    };
    m_screenConnections.append(connect(qApp, &QGuiApplication::screenRemoved, this, changed));
    m_screenConnections.append(connect(qApp, &QGuiApplication::screenAdded, this, changed));
}

// Disconnects only the connections kept in the list, so other listeners to the application's
// screen signals are not affected.
void VTDeckMode::stopScreenObservation() {
    for (const QMetaObject::Connection& c : m_screenConnections) disconnect(c);
    m_screenConnections.clear();
    m_observingScreens = false;
}

void VTDeckMode::screensChanged() {
    if (!m_presenting || !alive()) return;
    // The audience's screen was unplugged: the talk goes on in the document's window. Without an
    // audience window nothing happens, so a screen added during a talk on one screen does not move
    // it.
    if (m_audienceWindow && !audienceScreenStillConnected()) {
        closeAudienceWindow();
        presentOnOneScreen();
    }
}

// Each flag says that this function hid the part, not that the part is hidden.
// restoreChromeAfterDeckPresent shows only what is flagged, so bars the reader had hidden before
// the talk stay hidden.
void VTDeckMode::hideChromeForDeckPresent() {
    QWidget* window = documentWindow();
    if (!window) return;
    if (!m_hidStatusBar && !defaults().boolForKey(QStringLiteral("toolbarHidden"))) {
        if (auto* strip = window->findChild<VTCollapseToolbarView*>()) {
            m_hidStatusBar = true;
            // The strip is told that the deck hides it, a state of its own, so the reader's stored
            // toolbar setting is not changed by a talk.
            strip->setDeckHidden(true);
            if (auto* preview = qobject_cast<VTPreviewWindow*>(window); preview && preview->chrome())
                preview->chrome()->hideToolbar();
        }
    }
    if (!m_hidTabBar) {
        auto* group = platform::WindowTabGroup::tabGroupForWindow(window);
        // A tab bar that is hidden already is not flagged and does not appear after the talk.
        if (group && group->tabBar() && !group->tabBar()->isHidden()) {
            m_hidTabBar = true;
            group->tabBar()->hide();
        }
    }
    // Here the menu bar belongs to the window and would stay above the slides in full screen.
    // Its shortcuts are the window's own actions too, so they keep working while it is hidden.
    if (!m_hidMenuBar)
        if (auto* main = qobject_cast<QMainWindow*>(window); main && main->menuWidget() && !main->menuWidget()->isHidden()) {
            m_hidMenuBar = true;
            main->menuWidget()->hide();
        }
}

void VTDeckMode::restoreChromeAfterDeckPresent() {
    // May be null when the window has gone. The flags are cleared even so, and the parts are then
    // left alone.
    QWidget* window = documentWindow();
    if (m_hidStatusBar) {
        m_hidStatusBar = false;
        if (window)
            if (auto* strip = window->findChild<VTCollapseToolbarView*>()) strip->setDeckHidden(false);
        // The setting is read again, because the reader may have switched the toolbar off since
        // the talk began; then it stays away.
        if (auto* preview = qobject_cast<VTPreviewWindow*>(window);
            preview && preview->chrome() && !defaults().boolForKey(QStringLiteral("toolbarHidden")))
            preview->chrome()->showToolbar();
    }
    if (m_hidTabBar) {
        m_hidTabBar = false;
        auto* group = window ? platform::WindowTabGroup::tabGroupForWindow(window) : nullptr;
        if (group && group->tabBar() && group->tabBar()->isHidden()) group->tabBar()->show();
    }
    if (m_hidMenuBar) {
        m_hidMenuBar = false;
        if (auto* main = qobject_cast<QMainWindow*>(window); main && main->menuWidget()) main->menuWidget()->show();
    }
}

// Ends the talk but stays in the deck, as a rehearsal in the document's window. Does nothing when
// no talk is running.
void VTDeckMode::endDeckPresent() {
    if (!m_presenting) return;
    const bool hadUpdate = m_updatePending;
    // Cleared before the page is entered again and before the update is loaded, since
    // previewWillLoad would otherwise hold that load back.
    m_presenting = false;
    m_documentRole.clear();
    restoreChromeAfterDeckPresent();
    stopScreenObservation();
    closeAudienceWindow();
    // Comes after the audience window is gone and before full screen is left, and gives the
    // document's page back its rehearsal view.
    showDocumentDeckRole(QStringLiteral("rehearsal"));
    leaveFullScreenEnteredForDeck();
    // Kept for last: the load it starts replaces the page, and by then the window is back to its
    // usual shape.
    if (hadUpdate) acceptDeckUpdate();
}

// The closing form of endDeckPresent: a waiting update is dropped instead of accepted, no page is
// entered again and full screen is not left, since the window itself is going.
void VTDeckMode::teardownForClose() {
    m_presenting = false;
    m_documentRole.clear();
    // Called while the tab group and the window can still be found, because a tab bar may be
    // shared with windows that stay open.
    restoreChromeAfterDeckPresent();
    m_enteredFullScreen = false;
    m_updatePending = false;
    if (m_document) VTDeckRenderState::of(*m_document).setDeckAllowPendingReload(false);
    m_audienceLoadedWithAccept = false;
    dropDeckOnScreenHold();
    removeDeckKeyMonitor();
    stopScreenObservation();
    closeAudienceWindow();
    // Ends an export that is still running; its callback holds the deck weakly and would find
    // nothing to report to.
    m_printer.reset();
}

// ---- PDF ----

void VTDeckMode::saveDeckPDF() {
    if (!m_document || m_document->isHTML()) return;
    QPointer<VTDeckMode> self(this);
    // The page lays the slides out for printing and answers with the HTML, the number of pages and
    // the page size as JSON text, or '' when it cannot.
    m_document->runJavascript(
        QStringLiteral("(function(){try{if(!window.Vantry||!Vantry.deck||typeof "
                       "Vantry.deck.pdfHTML!=='function')return '';var result=Vantry.deck.pdfHTML();if(!result||!"
                       "result.html)return '';return JSON.stringify(result);}catch(e){return '';}})()"),
        [self](const QString& answer) {
            if (!self || !self->alive()) return;
            MarkdownDocument& d = self->doc();
            // An answer that is no JSON, the empty one included, gives an empty object. Its page
            // count of 0 then leads to the message below.
            const QJsonObject o = QJsonDocument::fromJson(answer.toUtf8()).object();
            const QString html = o.value("html").toString();
            const qint64 pages = qint64(o.value("pages").toDouble());
            const double width = o.value("width").toDouble(), height = o.value("height").toDouble();
            if (html.isEmpty() || pages < 1 || width < 1.0 || height < 1.0) {
                d.runJavascript(QStringLiteral(
                    "Vantry.message.statusBar('This deck has no slides to export', 2200, 'deck-pdf', 'red')"));
                return;
            }
            QString name = d.renderTexts().metaValue(QStringLiteral("title"), d.getNoteTitle());
            if (name.isEmpty()) name = QStringLiteral("Deck");
            const QString path = hooks().savePanel(QStringLiteral("Save as PDF"), name + QStringLiteral(".pdf"),
                                                   QStringLiteral("PDF (*.pdf)"), nullptr);
            // The panel runs its own event loop, so the deck may be gone when it returns; `d` must
            // not be used before this test.
            if (path.isEmpty() || !self) return;
            const QString base = VTDocumentPaths::of(d).documentBaseDirectoryForLinks();
            VTDeckPDFPrinter::Request request;
            request.html = html;
            request.outputPath = path;
            // The closing slash makes the address a folder: against "/docs/talk" the reference
            // "a.png" would resolve to "/docs/a.png", against "/docs/talk/" to "/docs/talk/a.png".
            // A base that is an address with a scheme is not used.
            if (!base.isEmpty() && !base.contains(QStringLiteral("://")))
                request.baseURL = QUrl::fromLocalFile(base.endsWith(u'/') ? base : base + u'/');
            request.pageWidth = width;
            request.pageHeight = height;
            request.pageCount = pages;
            QPointer<VTDeckMode> owner(self);
            // A newer export replaces (and so cancels) a running one.
            self->m_printer.reset();
            // An empty failure text means success. The printer is given up before the signal is
            // sent, so a listener may start the next export at once.
            auto printer = std::make_unique<VTDeckPDFPrinter>(request, [owner](const QString& failure) {
                if (!owner) return;
                if (!failure.isEmpty()) hooks().alert(QStringLiteral("Export Failed"), failure);
                owner->pdfPrinterDidFinish(owner->m_printer.get());
                Q_EMIT owner->pdfExportFinished(failure);
            });
            // Stored before start, so that a callback arriving during start already finds the
            // printer in the member and can release it.
            self->m_printer = std::move(printer);
            self->m_printer->start();
        });
}

void VTDeckMode::pdfPrinterDidFinish(VTDeckPDFPrinter* printer) {
    // A printer that has been replaced in the meantime is not touched; its owner already took care
    // of it.
    if (!printer || printer != m_printer.get()) return;
    // Not from inside the printer's own callback.
    VTDeckPDFPrinter* done = m_printer.release();
    // The object is still running the callback that led here, so it is deleted when the loop gets
    // back to it.
    done->deleteLater();
}

// ---- HTML ----

void VTDeckMode::toggleDeckAssetBundle(bool on) {
    // The same setting the box in the save panel writes and saveDeckHTML reads, so menu and panel
    // agree.
    defaults().setBool(on, QStringLiteral("bundleDeckAssetsInExport"));
}

void VTDeckMode::saveDeckHTML() {
    if (!m_document) return;
    if (m_document->isHTML()) {
        QApplication::beep();
        return;
    }
    static const QString fragmentScript = QStringLiteral(
        "(function(){try{if(!window.Vantry||!Vantry.deck||typeof "
        "Vantry.deck.exportFragment!=='function')return '';var "
        "result=Vantry.deck.exportFragment();if(!result||!result.slides)return '';return "
        "JSON.stringify(result);}catch(e){return '';}})()");
    // A fragment can be exported when "slides" and "style" are both non-empty text. Text that is
    // no JSON gives an empty object and fails the same test.
    const auto usable = [](const QString& answer) {
        const QJsonObject o = QJsonDocument::fromJson(answer.toUtf8()).object();
        return (o.value("slides").isString() && !o.value("slides").toString().isEmpty() &&
                o.value("style").isString() && !o.value("style").toString().isEmpty())
                   ? std::optional<QJsonObject>(o)
                   : std::nullopt;
    };
    QPointer<VTDeckMode> self(this);
    // The page is asked twice. The first answer only shows that there is something to export,
    // before the reader is bothered with a panel; the second, taken after the panel, is what gets
    // written.
    m_document->runJavascript(fragmentScript, [self, usable](const QString& first) {
        if (!self || !self->alive()) return;
        MarkdownDocument& d = self->doc();
        if (!usable(first)) {
            d.runJavascript(QStringLiteral(
                "Vantry.message.statusBar('This deck has no slides to export', 2200, 'deck-html', 'red')"));
            return;
        }
        // Tested before the panel opens, so the reader does not choose a place for an export that
        // cannot be made.
        if (resourceText(QStringLiteral("deck"), QStringLiteral("css")).isEmpty() ||
            resourceText(QStringLiteral("deck-player"), QStringLiteral("js")).isEmpty()) {
            hooks().alert(QStringLiteral("HTML Export Failed"),
                          QStringLiteral("The deck stylesheet or the deck player is missing from the app."));
            return;
        }
        QString title = d.renderTexts().metaValue(QStringLiteral("title"), d.getNoteTitle());
        if (title.isEmpty()) title = QStringLiteral("Deck");
        // The cleaned text is for the file name alone; the page keeps the title as written. A
        // title that leaves nothing after cleaning is saved as "Deck".
        QString name = VTNSString::sanitizedForUnixFilename(title);
        if (name.isEmpty()) name = QStringLiteral("Deck");
        bool bundle = defaults().boolForKey(QStringLiteral("bundleDeckAssetsInExport"));
        // For the name "Talk" the panel opens with "Talk" as a folder or with "Talk.html" as a
        // file. The reader can still change between them, so `bundle` is read again after the
        // panel.
        const QString panelName = bundle ? VTDeckAssetBundle::folderNameForExportName(name)
                                         : name + QStringLiteral(".html");
        const QString path = hooks().savePanel(QStringLiteral("Save as HTML"), panelName,
                                               bundle ? QString() : QStringLiteral("HTML (*.html *.htm *.xhtml)"),
                                               &bundle);
        if (path.isEmpty() || !self) return;
        // Asked again because the deck may have been edited, reloaded or left while the panel was
        // open.
        d.runJavascript(fragmentScript, [self, usable, title, path, bundle](const QString& second) {
            if (!self || !self->alive()) return;
            const std::optional<QJsonObject> fragment = usable(second);
            if (!fragment) {
                hooks().alert(QStringLiteral("HTML Export Failed"),
                              QStringLiteral("This deck has no slides to export."));
                return;
            }
            self->writeDeckHTML(*fragment, title, path, bundle);
        });
    });
}

void VTDeckMode::writeDeckHTML(const QJsonObject& fragment, const QString& title, const QString& target,
                               bool bundle) {
    // Works in two halves. Everything that needs the document, the settings or the resources is
    // gathered here; the worker then gets copies, writes the files, and reports back on the main
    // thread.
    MarkdownDocument& d = doc();
    QString folder, output = target;
    if (bundle) {
        const QFileInfo info(target);
        // A bundle saved as "/out/Talk.html" goes to the folder "/out/Talk" with the page in
        // "/out/Talk/index.html". Without a bundle the target itself is the page.
        folder = info.absoluteDir().filePath(VTDeckAssetBundle::folderNameForExportName(info.fileName()));
        output = folder + QStringLiteral("/index.html");
    }
    VTDeckAssetBundle::PlayerInputs inputs;
    inputs.title = title;
    inputs.deckCSS = resourceText(QStringLiteral("deck"), QStringLiteral("css"));
    inputs.playerScript = resourceText(QStringLiteral("deck-player"), QStringLiteral("js"));
    // The colours for code are added only when the slides contain highlighted code, which keeps
    // other exports smaller.
    if (fragment.value("hasHighlight").toBool()) {
        const QString style = VTRenderServices::current().normalizedSyntaxStyleName(
            defaults().stringForKey(QStringLiteral("defaultSyntaxStyle")));
        // The name comes from a setting and becomes a file name. One with a slash or a leading dot
        // is not looked up, and the page goes out without these colours, as it does when the file
        // cannot be opened.
        if (!style.contains(u'/') && !style.startsWith(u'.')) {
            QFile f(platform::ResourceLocator::resourcesFolder() + QStringLiteral("/syntax/") + style +
                    QStringLiteral(".css"));
            if (f.open(QIODevice::ReadOnly)) inputs.syntaxCSS = QString::fromUtf8(f.readAll());
        }
    }
    if (fragment.value("hasKatex").toBool() || fragment.value("hasMathJax").toBool())
        inputs.mathLinks = VTMathStylesheetLinksForHTML(fragment.value("slides").toString());
    // Both settings are read here, before the work moves to the other thread, and hold for the
    // whole export.
    const bool embed = defaults().boolForKey(QStringLiteral("embedImagesInExport"));
    const bool revealAfter = defaults().boolForKey(QStringLiteral("revealSavedFileInFinder"));
    QString page = VTNSString::removeQueryStrings(VTDeckAssetBundle::playerPage(fragment, inputs));
    // A bundle copies the images next to the page, so embedding them as well would store them
    // twice; the setting applies to single files.
    if (!bundle && embed) page = VTImageEmbedding::encodeImagesInString(d, page);
    // The document answers the image look-ups from the worker thread; a copy of the folder it
    // lives in bounds where scripts and frames may be copied from.
    QPointer<MarkdownDocument> docWeak(m_document);
    const QString documentFolder = QFileInfo(d.fileURL().toLocalFile()).absolutePath();
    const VTDeckAssetBundle::Resolver resolver = [docWeak](const QString& reference) {
        // The document may have closed while the worker runs. Each reference then resolves to "",
        // which counts as naming no file.
        MarkdownDocument* document = docWeak.data();
        if (!document) return QString();
        return VTDocumentPaths::of(*document)
            .resolvedFilesystemPathForImageReference(reference)
            .value_or(QString());
    };
    QPointer<VTDeckMode> self(this);
    (void)QtConcurrent::run([self, page, folder, output, bundle, resolver, documentFolder, revealAfter] {
        // A null `failure` means success. An empty one that is not null is still a failure, and
        // the reader then sees "Unknown error."
        QString failure, notice;
        if (bundle) {
            VTDeckAssetBundleError error;
            // Creates the folder with the copies and returns the page rewritten to point at them;
            // the page itself is written afterwards, into that folder.
            const auto result = VTDeckAssetBundle::bundleHTML(page, folder, resolver, documentFolder, &error);
            if (!result) {
                failure = error.message;
            } else {
                platform::SaveFile file(output);
                // The write counts once commit has succeeded; any of the three steps can fail, and
                // the reason is taken from the file object.
                if (!file.open(QIODevice::WriteOnly) || file.write(result->html.toUtf8()) < 0 || !file.commit()) {
                    failure = file.errorString();
                    // Copies without their page are of no use, so the folder is removed again when
                    // index.html could not be written.
                    QDir(folder).removeRecursively();
                } else {
                    // Missing files do not make the export fail. The bundle stays, and the reader
                    // is told which references were left without a copy.
                    notice = VTDeckAssetBundle::missingFilesMessage(result->missing);
                }
            }
        } else {
            platform::SaveFile file(output);
            if (!file.open(QIODevice::WriteOnly) || file.write(page.toUtf8()) < 0 || !file.commit())
                failure = file.errorString();
        }
        const QString written = bundle ? folder : output;
        // Alerts, the timer and the signal belong to the main thread. The deck is tested there and
        // not in the worker, because only there can its life end.
        platform::dispatchMainAsync([self, failure, notice, written, revealAfter] {
            if (!self) return;
            if (!failure.isNull()) {
                hooks().alert(QStringLiteral("HTML Export Failed"),
                              failure.isEmpty() ? QStringLiteral("Unknown error.") : failure);
                // An empty path tells listeners that the export failed; on success they get the
                // folder of the bundle or the single file.
                Q_EMIT self->htmlExportFinished(QString());
                return;
            }
            if (revealAfter) {
                // Runs two seconds later and is tied to the deck, so it is dropped if the document
                // closes first.
                QTimer::singleShot(2000, self, [written] { hooks().reveal(written); });
            }
            if (!notice.isEmpty()) hooks().alert(QStringLiteral("Saved the deck"), notice);
            Q_EMIT self->htmlExportFinished(written);
        });
    });
}

MarkdownDocument& VTDeckMode::doc() const {
    // Follows the pointer without a test. Callers make sure of the document first, through alive()
    // or m_document, and again after each wait for the page.
    return *m_document;
}
