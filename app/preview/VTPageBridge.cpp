/*
 * Answers the calls a preview page makes into the application, by name and with a JSON array of
 * arguments. The constructor fills a table of handlers, call parses the text, and invoke tests
 * name, size, document, user gesture and, for two names, the file, before it runs the handler.
 * Handlers that name files or links compare them with the document's own, taken from the rendered
 * HTML and cached until that text changes. Values the page stores live in a bounded map that is
 * handed to the document's saved state. The static functions set up the web view, which must be
 * updated again when the document's included files, style or assets change.
 */
#include "app/document/VTCurrentElement.h"
#include "app/document/VTDocumentStatus.h"
#include "app/preview/VTPageBridge.h"

#include <QFile>

#include "app/preview/VTDocumentScripts.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineScript>
#include <mutex>
#include <vector>

#include "app/document/DocumentStateManager.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTProofingSwitches.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/FileContentsHash.h"
#include "app/preview/VTPageCommands.h"
#include "app/pipeline/VTPreviewPages.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/Metadata.h"
#include "app/processing/PathHelpers.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/FileWatcher.h"
#include "platform/core/Log.h"
#include "platform/core/PropertyList.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/PageLinks.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Workspace.h"

namespace {

using platform::defaults;

// QJsonDocument holds only an object or an array at its top level, so objects, arrays and scalars
// take separate routes here. An undefined value has no JSON text of its own and is written as
// null.
QString jsonText(const QJsonValue& value) {
    if (value.isUndefined()) return QStringLiteral("null");
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // A scalar: wrapped in an array and unwrapped, which is its JSON text.
    const QString wrapped =
        QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    // Cuts off the two brackets: [true] has 6 characters, and the 4 from index 1 are true. This
    // relies on the compact form, which puts no space inside the brackets.
    return wrapped.mid(1, wrapped.size() - 2);
}

// The text is put between brackets so that a bare scalar parses too. The size test refuses an
// empty text, which becomes [], and a text such as 1,2, which becomes an array of two. A valid
// null comes back as a value, distinct from the nullopt of a failure.
std::optional<QJsonValue> parseJSONText(const QString& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

QString boolText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// Estimates the memory the arguments stand for: two bytes for each UTF-16 unit of a string or key,
// 8 for any other scalar, and one more for each array element. ["ab", 1] counts (4 + 1) + (8 + 1)
// = 14.
qsizetype argumentBytes(const QJsonValue& value, int depth = 0) {
    // Ends the recursion on deep nesting. The value returned is over the limit by itself and the
    // sums above it only add to it, so invoke refuses the whole call.
    if (depth > 64) return VTPageBridge::kMaxArgumentBytes + 1;
    if (value.isString()) return value.toString().size() * 2;
    if (value.isArray()) {
        qsizetype n = 0;
        for (const QJsonValue& v : value.toArray()) n += argumentBytes(v, depth + 1) + 1;
        return n;
    }
    if (value.isObject()) {
        qsizetype n = 0;
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            n += it.key().size() * 2 + argumentBytes(it.value(), depth + 1);
        return n;
    }
    return 8;
}

// The page's display switches and the zoom: all the page may write.
const QSet<QString>& writablePreferenceKeys() {
    // textZoom stands in this set but not among the keys the page may read as preferences. The
    // setters treat it apart, and the page reads it through getVariableString.
    static const QSet<QString> keys = {
        QStringLiteral("collapsibleHeadlines"), QStringLiteral("disablePopover"),
        QStringLiteral("detectRTL"), QStringLiteral("requireCmdToCollapse"),
        QStringLiteral("scrollToEdit"), QStringLiteral("showPageBreaksInPreview"),
        QStringLiteral("showSelectionWordCount"), QStringLiteral("showEditMarker"),
        QStringLiteral("TOCTracksPosition"), QStringLiteral("showCurrentHeaderInPreview"),
        QStringLiteral("showHeaderLinkIcons"), QStringLiteral("toolbarHidden"),
        QStringLiteral("showReadingHighlightsWhenIdle"), QStringLiteral("readingHighlightSignature"),
        QStringLiteral("includeReadingHighlightsInPrint"), QStringLiteral("firstH1IsPageBreak"),
        QStringLiteral("h1IsPageBreak"), QStringLiteral("h2IsPageBreak"),
        QStringLiteral("hrIsPageBreak"), QStringLiteral("breakBeforeFootnotes"),
        QStringLiteral("footnotesAtPageBottom"), QStringLiteral("fixWidows"),
        QStringLiteral("fixOrphans"), QStringLiteral("autoHyphenate"),
        QStringLiteral("limitTextWidth"), QStringLiteral("limitTextWidthPixels"),
        QStringLiteral("showDiffs"), QStringLiteral("reverseDiffOrder"),
        QStringLiteral("autoScrollWPM"), QStringLiteral("speedReadWPM"),
        QStringLiteral("syncSpeedReadWithScrollPosition"), QStringLiteral("printTOC"),
        QStringLiteral("printBackgrounds"), QStringLiteral("exportShowComments"),
        QStringLiteral("includeFootnotesInSidebar"), QStringLiteral("textZoom")};
    return keys;
}

}  // namespace

// ---- Names ----

const QStringList& VTPageBridge::pageScriptNames() {
    // setHandler accepts only names from this list, and buildHandlers gives each of them an answer
    // of null to begin with. A feature that brings a new page call therefore has to add its name
    // here first, or its handler is dropped.
    static const QStringList names = {
        "webViewScrolling", "webViewScrollEnd", "previewElementFound", "ignoreRepeatedWord",
        "temporarilyIgnoreRepeatedWord", "getPreferenceKeys", "checkHighlight", "checkWatcher",
        "toggleWordRep", "colorStatusMessage", "copylink", "vantryLinkForHeading",
        "getPendingDeepLinkHeadingId", "clearPendingDeepLinkHeadingId", "getAllPreferences",
        "createNewFile", "getBoolPreference", "getFindString", "getdefaultapp",
        "getdefaultbrowser", "getjsonkeywords", "getPathFor", "getPreference",
        "getIntegerPreference", "getIgnoredWords", "setStatistics", "valueForMetadataKey",
        "getVariableString", "getVariable", "getStoredData", "checkGrammar", "spellingCached",
        "hideScrollbars", "hideScrollbarsWithTimeout", "internetAvailable", "savedatbottom",
        "jslog", "checkHighlightTypes", "loadNewDocument", "monitor", "editFile", "openinapp",
        "openinbrowser", "openmarkdown", "markdownifyurl", "printPrepared",
        "uningoreRepeatedWord", "restoreStatistics", "restoreWordCount", "revealinfinder",
        "runPrintOperationForPath", "promptReadingHighlightSignature",
        "promptReadingHighlightComment", "exportReadingHighlights",
        "scheduleTextBundleHighlightsAutosave", "persistReadingModeState",
        "persistBookModeState", "flushDocumentStateQueue", "setCurrentElement", "setFindString",
        "setPreference", "setBoolPreference", "setIntegerPreference", "setVariable",
        "checkSpelling", "checkSpellingAndGrammar", "shareReadingHighlight",
        "stopFollowingVoice", "teleprompterDidExit", "deckDidExit", "presentDeckFromPreview",
        "acceptDeckUpdate", "advanceDeckFromPreview", "deckDidShowLine",
        "goToDeckLineFromPreview", "setDeckThemeFromPreview", "setDeckAppearanceFromPreview",
        "toggleFollowVoiceFromPreview", "promptTeleprompterRecording",
        "startTeleprompterRecording", "pauseTeleprompterRecording",
        "resumeTeleprompterRecording", "finishTeleprompterRecording", "stopspinner",
        "storeData", "setWordCount", "toggleHighlights", "updateHighlightCount", "updateThumb",
        "showMiniMapOverlay", "hideMiniMapOverlay", "updateMiniMapViewport",
        "updateMiniMapBookmarks", "updatecounterFor", "updatecounterWith",
        "updateStatusMessage", "updateHeaderPath", "updatecounter", "validateURL", "getBaseURL",
        "setPrintTitle", "getBacklinks", "toggleTaskCheckbox", "previewNeedsWholeBody",
        "previewHoldsStart",
        // Under their default names.
        "getStatisticsForString_", "shouldProcessCriticMarkup", "shouldShowIncludesChart"};
    return names;
}

const QStringList& VTPageBridge::gestureNames() {
    // invoke looks a name up here before it runs the handler, so the demand for a click or key
    // also holds for a handler that a feature has installed under one of these names.
    static const QStringList names = {"openinapp",   "editFile",      "revealinfinder",
                                      "createNewFile", "openinbrowser", "openmarkdown",
                                      "markdownifyurl", "loadNewDocument", "copylink",
                                      "toggleTaskCheckbox"};
    return names;
}

namespace {

// The application's scripts a document's page may run: those the preview's and the print's
// pages name, and the page script's staged copy (which follows the script's modification, so it
// is asked each time; the list is the one made for that copy).
QStringList worldScriptSources() { return VTPreviewPages::VTPreviewWorldScripts(); }

// Function pointers registered by other parts of the program, with the lock that guards them.
// Entries are only ever appended, and they keep the order in which they were added.
template <typename Entry>
struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;
};

// The registry is a static inside the function, so it is built at the first use. A registration
// from another file's static initialiser thus works whatever the order in which the files are
// initialised.
Registry<QStringList (*)()>& pageFolderSources() {
    static Registry<QStringList (*)()> registry;
    return registry;
}

Registry<void (*)(VTPageBridge&)>& handlerInstallers() {
    static Registry<void (*)(VTPageBridge&)> registry;
    return registry;
}

// A copy, so that an entry runs without the lock held.
template <typename Entry>
std::vector<Entry> registered(Registry<Entry>& registry) {
    // The lock is held for the copy alone. std::mutex is not recursive, so an entry that
    // registered something while it ran under this lock would lock it twice on one thread.
    std::lock_guard lock(registry.mutex);
    return registry.entries;
}

// A null pointer is dropped here because the loops that use the entries call them without a test.
// Duplicates are kept, so an installer added twice runs twice.
template <typename Entry>
void add(Registry<Entry>& registry, Entry entry) {
    if (!entry) return;
    std::lock_guard lock(registry.mutex);
    registry.entries.push_back(entry);
}

}  // namespace

namespace {
// The content decides, not the suffix. A file that cannot be opened as a regular file gives false,
// and updateDocumentView then treats it like included text.
bool isPictureOrMediaByBytes(const QString& path) {
    // Only a regular file is read: the open of a FIFO without a writer would hold this thread.
    // Audio without a tag is told by its first two frames, which may lie a few kilobytes in.
    QFile file;
    return platform::openRegularFile(file, path) && !platform::sniffedMediaType(file.read(4096)).isEmpty();
}
}  // namespace

// The function is asked again at each updateDocumentView, so the folders it returns may change
// over time. It gets no document, so its folders go to the view of whichever document is being
// updated.
void VTPageBridge::addPageFolderSource(QStringList (*folders)()) {
    add(pageFolderSources(), folders);
}

// Installers run at the end of buildHandlers, which the constructor calls. One that is added later
// does not reach the bridges already built, so registration has to come before the first bridge.
void VTPageBridge::addHandlerInstaller(void (*installer)(VTPageBridge& bridge)) {
    add(handlerInstallers(), installer);
}

// Sets what does not depend on a document. The page folders do depend on one and come from
// updateDocumentView, which a view therefore needs as well before its page can load the document's
// files.
void VTPageBridge::prepareDocumentView(platform::WebView& view) {
    // ApplicationWorld is a JavaScript world apart from the page's main world: both see the same
    // DOM, but the page's own scripts do not see the variables and objects of scripts that run
    // here.
    view.setScriptWorld(QWebEngineScript::ApplicationWorld);
    view.setUntrustedPages(true);
    view.setDocumentScriptsPolicy(&VTDocumentScripts::isAllowed);
    view.setRemoteContentPolicy(&VTRemoteContent::isAllowed);
    view.setWorldScriptSources(worldScriptSources());
    view.setExtraScriptSources(VTPreviewPages::VTPreviewScriptSources());
}

// The folder list is built from nothing and replaces the earlier one, so a folder that the
// document no longer uses drops out at the next call. Nothing here watches the document: the
// caller has to call again after a change.
void VTPageBridge::updateDocumentView(platform::WebView& view, const MarkdownDocument& document) {
    QStringList folders;
    // The folders of the files the document includes; not those of the pictures and media it
    // shows, which the page gets by their bytes alone (a folder of the page's serves every
    // file in it, and to a page whose own script runs).
    bool holdsText = false;
    for (const QString& file : document.includedFiles())
        if (QDir::isAbsolutePath(file) && !isPictureOrMediaByBytes(file)) {
            // Access is given by folder, not by file: an included /book/ch1.md adds /book.
            // Relative names are passed over, since QFileInfo would resolve them against the
            // working directory of the process.
            folders << QFileInfo(file).absolutePath();
            holdsText = true;
        }
    // True as soon as one included file with an absolute path is not recognised as a picture or
    // media file. It is set on each call, so it also goes back to false once the last such file is
    // gone.
    view.setHoldsIncludedText(holdsText);
    const QString css = VTPreviewStyleState::of(document).cssPath();
    if (QDir::isAbsolutePath(css)) folders << QFileInfo(css).absolutePath();
    // An imported book's or Word file's pictures: the import's own assets folder, written by
    // the import alone (it lies in the hidden cache folder, which no page reaches otherwise).
    const QString assets = document.docxAssetPath();
    // This adds the folder itself, where the two cases above add the parent of a file. The isDir
    // test leaves it out as long as the import has made no such folder.
    if (QDir::isAbsolutePath(assets) && QFileInfo(assets).isDir()) folders << QDir::cleanPath(assets);
    for (auto source : registered(pageFolderSources())) folders << source();
    // Two chapters in one folder, or a style sheet beside them, yield the same entry several
    // times.
    folders.removeDuplicates();
    view.setPageFolders(folders);
    // prepareDocumentView has set these lists already. They are set again because the path of the
    // staged page script follows that script's modification, and an old list would name the former
    // copy.
    view.setWorldScriptSources(worldScriptSources());
    view.setExtraScriptSources(VTPreviewPages::VTPreviewScriptSources());
}

const QStringList& VTPageBridge::copiedPreferenceKeys() {
    // These are the keys the page may read: the getters answer a key outside the list as if it had
    // no value. Reading and writing are ruled by separate lists, so debugLevel can be read here
    // but not written by the page.
    static const QStringList keys = {
        "autoHighlight", "autoHyphenate", "breakBeforeFootnotes", "footnotesAtPageBottom",
        "collapsibleHeadlines", "convertGithubCheckboxes", "convertGithubEmoji",
        "convertAdditionalSyntax", "convertPlusPageBreaks", "convertSlashComments",
        "removeIAWriterAnnotations", "iaWriterCompatibility", "debugLevel", "debugMode",
        "defaultMathJaxConfig", "detectRTL", "disablePopover", "enableMiniMap",
        "excludeBlockQuotesFromCounts", "excludeFootnotesFromCounts", "excludeVerbatimFromCounts",
        "firstH1IsPageBreak", "fixWidows", "fixOrphans", "h1IsPageBreak", "h2IsPageBreak",
        "headerFooterDateFormat", "headerFooterTimeFormat", "hrIsPageBreak", "includeMathJax",
        "includeKatex", "minimalJavaScript", "mathNumberEquations", "mathNumberEquationsSide",
        "mathNumberEquationsAMSOnly", "mathJaxSource", "mathJaxCDNBase", "mathJaxComponent",
        "mathJaxEnablePhysics", "mathJaxEnableMhchem", "mathJaxEnableBraket",
        "mathJaxEnableBoldsymbol", "printTOC", "requireCmdToCollapse", "scrollToEdit",
        "reverseDiffOrder", "showDiffs", "shouldHighlightMarkupErrors", "showEditMarker",
        "showOnlyInvalidLinks", "showPageBreaksInPreview", "showSelectionWordCount",
        "snapSelectionToWords", "syntaxHighlight", "syntaxHighlightOnlyLang",
        "syntaxLineNumbers", "TOCTracksPosition", "showCurrentHeaderInPreview",
        "showHeaderLinkIcons", "showReadingHighlightsWhenIdle", "readingHighlightSignature",
        "includeReadingHighlightsInPrint", "toolbarHidden", "useSystemFindPasteboard",
        "validateLinksOnLoad", "limitTextWidth", "printBackgrounds", "exportShowComments",
        "useFirstH1AsPrintTitle", "autoScrollWPM", "speedReadWPM",
        "syncSpeedReadWithScrollPosition"};
    return keys;
}

// The comparison is exact, with case. The answer is also true for textZoom, so a setter that
// writes straight to the defaults has to exclude that key itself.
bool VTPageBridge::pageMayWritePreference(const QString& key) {
    return writablePreferenceKeys().contains(key);
}

// ---- Life ----

VTPageBridge::VTPageBridge(MarkdownDocument* document, VTPreviewWindow* window, QObject* parent)
    : QObject(parent), m_document(document), m_window(window) {
    // The document and the window are already set, since the initialiser list runs before this
    // body. Installers receive the bridge while its constructor is still running, before its
    // creator can hand it to a page.
    buildHandlers();
}

VTPageBridge::~VTPageBridge() = default;

MarkdownDocument* VTPageBridge::document() const {
    return m_document.data();
}

// deleteLater is a public slot of QObject, so an object on a web channel offers it to the page. It
// works by posting a DeferredDelete event, and swallowing that event keeps the bridge alive. An
// owner's deleteLater is swallowed too while m_destroying is false; plain delete and deletion by
// the parent do not pass through here.
bool VTPageBridge::event(QEvent* e) {
    if (e->type() == QEvent::DeferredDelete && !m_destroying) {
        DDLogWarn(QStringLiteral("[Bridge] The page asked to delete the bridge; refused"));
        return true;
    }
    return QObject::event(e);
}

// ---- The channel ----

QString VTPageBridge::call(const QString& method, const QString& arguments) {
    // The limit is in bytes and the length in UTF-16 units of two bytes each, hence the half. The
    // test comes before the parser so that an oversized text costs no parsing.
    if (arguments.size() > kMaxArgumentBytes / 2) {
        DDLogWarn(QStringLiteral("[Bridge] Refused %1: arguments too large").arg(method.left(80)));
        return QStringLiteral("null");
    }
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(arguments.toUtf8(), &error);
    // Arguments travel as an array even when there is one or none, so a call without arguments has
    // to send []. An object or an empty text is refused.
    if (error.error != QJsonParseError::NoError || !parsed.isArray()) {
        DDLogWarn(QStringLiteral("[Bridge] Refused %1: arguments are not a JSON array").arg(method.left(80)));
        return QStringLiteral("null");
    }
    // The answer goes back as JSON text. A refusal reads null, the same as a handler that has
    // nothing to return, so the page cannot tell the two apart; the log can.
    return jsonText(invoke(method, parsed.array()));
}

QJsonValue VTPageBridge::invoke(const QString& method, const QJsonArray& arguments) {
    // The table is the only way in: a name that is not in it ends here, before anything about the
    // document is looked at.
    const auto handler = m_handlers.constFind(method);
    if (handler == m_handlers.constEnd()) {
        DDLogWarn(QStringLiteral("[Bridge] Refused call of unknown name %1").arg(method.left(80)));
        return QJsonValue(QJsonValue::Null);
    }
    // call has measured the raw text only. This measures the parsed values, which also catches
    // nesting deeper than 64 levels and covers code that comes to invoke directly.
    if (argumentBytes(arguments) > kMaxArgumentBytes) {
        DDLogWarn(QStringLiteral("[Bridge] Refused %1: arguments too large").arg(method));
        return QJsonValue(QJsonValue::Null);
    }
    // Many handlers dereference the document without a test of their own, through the doc helper
    // in buildHandlers. They rely on this line, so a handler must not be run by a way that goes
    // round invoke.
    if (!m_document || m_document->flags().isDeallocating()) return QJsonValue(QJsonValue::Null);
    if (gestureNames().contains(method)) {
        // Without a window or a view there is nothing to ask about a gesture, so the call is
        // refused. The refusal is false rather than null. takeUserGesture is reached only by calls
        // that have passed the tests above.
        platform::WebView* view = m_window ? m_window->webView() : nullptr;
        if (!view || !view->takeUserGesture()) {
            DDLogWarn(QStringLiteral("[Bridge] Refused %1: the page asked without a click or key of the user")
                          .arg(method));
            return QJsonValue(false);
        }
        // What the page names to open or edit must be one of the document's own files.
        if (method == QLatin1String("editFile") || method == QLatin1String("openmarkdown")) {
            // A missing first argument reads as an empty string, which resolves to an empty path
            // and is refused below. The test stands here, not in the handlers, so that it also
            // covers handlers set by an installer.
            const QString raw = arguments.at(0).toString();
            // The part from the first # on is a place inside the file and not a part of its name:
            // notes.md#intro is looked up as notes.md. The handler itself still receives the
            // argument unchanged.
            const QString path = resolvePagePath(raw.left(raw.indexOf(u'#') < 0 ? raw.size() : raw.indexOf(u'#')));
            if (path.isEmpty() || !documentReferencesFile(path)) {
                DDLogWarn(QStringLiteral("[Bridge] Refused %1 for a file the document does not reference: %2")
                              .arg(method, path.left(500)));
                return QJsonValue(false);
            }
        }
    }
    return (*handler)(arguments);
}

// Takes a snapshot of the page's state, so that C++ code can read it without waiting for an answer
// from the page. Each accepted push replaces the whole snapshot: a field that is absent becomes
// false, empty or 0 and does not keep its earlier value.
void VTPageBridge::pushState(const QString& json) {
    if (json.size() > 64 * 1024) return;
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    // Broken JSON, a value that is not an object and {} all end up as an empty object. The earlier
    // snapshot then stays and no signal is sent.
    if (o.isEmpty()) return;
    m_state.valid = true;
    m_state.ready = o.value("ready").toBool();
    m_state.heading = o.value("heading").toString().left(1000);
    m_state.selection = o.value("selection").toString().left(10000);
    m_state.scrollX = o.value("x").toDouble();
    m_state.scrollY = o.value("y").toDouble();
    m_state.atBottom = o.value("bottom").toBool();
    // Cleared first, so that queries absent from this push do not linger. At most 16 are kept: a
    // key over 200 characters or a value that is not a string is skipped without counting, while a
    // long value is cut to 16 characters.
    m_state.queries.clear();
    const QJsonObject queries = o.value("queries").toObject();
    for (auto it = queries.begin(); it != queries.end() && m_state.queries.size() < 16; ++it)
        if (it.key().size() <= 200 && it.value().isString())
            m_state.queries.insert(it.key(), it.value().toString().left(16));
    // Sent after all fields are set, so that a slot never sees a half-written snapshot.
    Q_EMIT pageStateChanged();
}

// Replaces the handler the name had before, so the last one set wins. An unknown name or an empty
// function is ignored without a log line. The handler gets the raw array and must check the
// argument types itself.
void VTPageBridge::setHandler(const QString& name, PageHandler handler) {
    if (!pageScriptNames().contains(name) || !handler) return;
    m_handlers.insert(name, std::move(handler));
}

// ---- Handlers ----

namespace {

// Typed access to the page's arguments; a wrong type refuses the call.
struct Args {
    // Only a reference to the array of the running call, so an Args must not be kept after its
    // handler returns.
    const QJsonArray& a;
    QString method;
    // The accessors only ever turn this to false. A handler can therefore read several arguments
    // in a row and test once, before it acts on them.
    bool ok = true;
    // QJsonArray::at gives an undefined value past the end, so a missing argument is refused like
    // one of the wrong type.
    QString str(int i) {
        const QJsonValue v = a.at(i);
        if (v.isString()) return v.toString();
        ok = false;
        return QString();
    }
    // Strings and numbers as text (the page sends either for a setting's value).
    QJsonValue any(int i) {
        // Only a missing argument is refused. A null, an array or an object passes, and the caller
        // has to sort those out.
        if (i >= a.size()) ok = false;
        return a.at(i);
    }
    // Accepts numbers, booleans as 1 or 0, and text that is a number as a whole: "12.5" gives
    // 12.5, while "12px" and an empty text refuse the call.
    double num(int i) {
        const QJsonValue v = a.at(i);
        if (v.isDouble()) return v.toDouble();
        if (v.isBool()) return v.toBool() ? 1 : 0;
        if (v.isString()) {
            bool good = false;
            const double d = v.toString().toDouble(&good);
            if (good) return d;
        }
        ok = false;
        return 0;
    }
    // More lenient than num: a missing argument or null means false and does not refuse the call.
    // Of texts only "true" and "1" mean true, any other text is false. Arrays and objects refuse.
    bool flag(int i) {
        const QJsonValue v = a.at(i);
        if (v.isBool()) return v.toBool();
        if (v.isDouble()) return v.toDouble() != 0;
        if (v.isString()) return v.toString() == QLatin1String("true") || v.toString() == "1";
        if (v.isNull() || v.isUndefined()) return false;
        ok = false;
        return false;
    }
    QJsonValue refused() const {
        DDLogWarn(QStringLiteral("[Bridge] Refused %1: wrong argument types").arg(method));
        return QJsonValue(QJsonValue::Null);
    }
};

}  // namespace

// Three layers fill the table, and each insert replaces the one before: an answer of null for each
// listed name, then the bridge's own handlers, then those of the installers. A change of this
// order would let the null answers cover real handlers.
void VTPageBridge::buildHandlers() {
    const QJsonValue nothing(QJsonValue::Null);
    // Methods of subsystems still to come answer nothing until they land.
    for (const QString& name : pageScriptNames())
        m_handlers.insert(name, [nothing](const QJsonArray&) { return nothing; });

    // Wraps a handler so that a wrong argument type gives null whatever the handler returned. The
    // function has already run by the time ok is tested, so a handler with a side effect must test
    // ok itself before it acts.
    auto on = [this](const char* name, std::function<QJsonValue(Args&)> fn) {
        const QString method = QString::fromLatin1(name);
        // The function and the name are captured by value because both are locals of buildHandlers
        // and the entry outlives it. Each call gets a fresh Args, so a refusal does not carry over
        // to the next one.
        m_handlers.insert(method, [fn, method](const QJsonArray& arguments) {
            Args args{arguments, method};
            const QJsonValue result = fn(args);
            return args.ok ? result : args.refused();
        });
    };
    MarkdownDocument* const docPtr = m_document.data();
    // Reads m_document at the time of the call, not now, and does not test it. The handlers copy
    // this small lambda, since a reference to it would dangle once buildHandlers returns.
    auto doc = [this]() -> MarkdownDocument& { return *m_document; };
    (void)docPtr;

    // Scroll sync.
    on("webViewScrolling", [](Args&) { return QJsonValue(QJsonValue::Null); });
    on("webViewScrollEnd", [this](Args&) {
        // "Keep preview and source scrolled together" off: the source view stays where it is.
        if (m_window && platform::UserDefaults::standardUserDefaults().boolForKey(
                            QStringLiteral("syncPreviewToSourceScroll")))
            m_window->syncFromPreviewToSource();
        return QJsonValue(QJsonValue::Null);
    });
    on("previewElementFound", [this](Args& a) {
        const QString text = a.str(0);
        if (a.ok && m_window) m_window->handlePreviewElementFound(text);
        return QJsonValue(QJsonValue::Null);
    });

    // Preferences and variables.
    on("getAllPreferences", [this](Args&) { return QJsonValue(getAllPrefs()); });
    on("getPreferenceKeys", [this](Args&) { return QJsonValue(allPreferenceKeysToJSON()); });
    // On a wrong type str yields an empty key, which the getter does not find in its list, and the
    // wrapper then replaces the answer with null. That is why the plain readers need no test of
    // ok.
    on("getPreference", [this](Args& a) { return QJsonValue(getPreferenceKey(a.str(0))); });
    on("getBoolPreference", [this](Args& a) { return QJsonValue(getBoolPreferenceKey(a.str(0))); });
    on("getIntegerPreference",
       [this](Args& a) { return QJsonValue(getIntegerPreferenceKey(a.str(0))); });
    on("setPreference", [this](Args& a) {
        const QString key = a.str(0);
        const QJsonValue value = a.any(1);
        // Stops before anything is written. The page does not see this false, because the wrapper
        // turns the answer of a call with wrong arguments into null.
        if (!a.ok) return QJsonValue(false);
        return QJsonValue(setPreferenceKeyTo(key, value));
    });
    on("setBoolPreference", [this](Args& a) {
        const QString key = a.str(0);
        const bool value = a.flag(1);
        // This setter answers with the text true or false, whereas setPreference and
        // setIntegerPreference answer with a JSON boolean.
        return QJsonValue(a.ok ? setPreferenceKeyToBool(key, value) : QStringLiteral("false"));
    });
    on("setIntegerPreference", [this](Args& a) {
        const QString key = a.str(0);
        const double value = a.num(1);
        // The range is tested before the conversion, since turning a double outside the range of
        // int into an int is undefined in C++. A fraction is cut off: 3.7 is stored as 3.
        if (!a.ok || value > 2147483647.0 || value < -2147483648.0) return QJsonValue(false);
        return QJsonValue(setPreferenceKeyToInteger(key, int(value)));
    });
    on("getVariable", [this](Args& a) { return QJsonValue(getVarValue(a.str(0))); });
    on("getVariableString", [this](Args& a) { return QJsonValue(getVarString(a.str(0))); });
    on("setVariable", [this](Args& a) {
        const QString name = a.str(0);
        const QJsonValue value = a.any(1);
        // The && keeps setVarValue from running when an argument was missing or of the wrong type.
        return QJsonValue(a.ok && setVarValue(name, value));
    });
    on("spellingCached", [](Args&) {
        // The spelling cache belongs to proofing, which is not built: always empty.
        DDLogDebug(QStringLiteral("No spelling cache"));
        return QJsonValue(QStringLiteral("false"));
    });
    on("stopspinner", [this](Args&) {
        if (m_window) m_window->stopSpinner();
        return QJsonValue(QJsonValue::Null);
    });

    // Stored values.
    on("storeData", [this](Args& a) { return QJsonValue(storeWebViewValue(a.str(0))); });
    on("getStoredData", [this](Args& a) { return QJsonValue(getWebViewValueForKey(a.str(0))); });
    on("flushDocumentStateQueue", [this](Args&) {
        if (m_window) m_window->flushDocumentStateQueue();
        return QJsonValue(QJsonValue::Null);
    });

    // Plumbing.
    on("jslog", [this](Args& a) {
        const QString message = a.str(0);
        const double level = a.num(1);
        return QJsonValue(a.ok ? jsLogger(message, int(level)) : true);
    });
    on("getBaseURL", [this](Args&) { return QJsonValue(getBaseURL()); });
    on("savedatbottom", [this](Args&) {
        return QJsonValue(m_window ? m_window->savedAtBottom() : false);
    });
    on("shouldProcessCriticMarkup", [doc](Args&) { return QJsonValue(VTDocumentSettings::of(doc()).processCriticMarkup()); });
    on("shouldShowIncludesChart", [doc](Args&) { return QJsonValue(VTPageCommands::of(doc()).showingIncludeChart()); });
    on("monitor", [this, doc](Args& a) {
        const QString paths = a.str(0);
        if (!a.ok) return QJsonValue(QJsonValue::Null);
        // Watched files count as the document's own (the page may load from their folders):
        // only files the document already links to or shows are taken.
        QStringList kept;
        // Names without a leading / or ~ are taken from the document's folder: with the document
        // at /a/b/doc.md, img/x.png becomes /a/b/img/x.png.
        const QString folder = QFileInfo(doc().filePath()).absolutePath();
        for (const QString& piece : paths.split(u',')) {
            const QString trimmed = piece.trimmed();
            if (trimmed.isEmpty()) continue;
            const QString path = trimmed.startsWith(u'/') || trimmed.startsWith(u'~')
                                     ? resolvePagePath(trimmed)
                                     : QDir::cleanPath(folder + u'/' + trimmed);
            // The resolved path serves the test only. What is kept and passed on is the piece as
            // the page wrote it, without the blanks around it.
            if (documentReferencesFile(path)) kept << trimmed;
            else DDLogWarn(QStringLiteral("[Bridge] monitor refused a file the document does not reference: %1")
                               .arg(trimmed.left(300)));
        }
        if (!kept.isEmpty()) doc().watch().monitorAdditionalFiles(kept.join(u','));
        return QJsonValue(QJsonValue::Null);
    });
    on("checkWatcher", [doc](Args&) {
        // The document may have no file watcher, and the answer is then the text of an empty
        // array.
        const QStringList paths =
            doc().watch().fileWatcher() ? doc().watch().fileWatcher()->watchedPaths() : QStringList();
        // The list is turned into text here and encoded once more as a string by call, so the page
        // has to parse the answer twice to get the array.
        return QJsonValue(jsonText(QJsonArray::fromStringList(paths)));
    });
    on("valueForMetadataKey", [doc](Args& a) {
        const QString key = a.str(0);
        if (!a.ok) return QJsonValue(QString());
        const auto metadata = MultiMarkdown::extractMetaDataFromString(doc().text());
        // Lowered and stripped of white space before the lookup, so Base Header Level and
        // baseheaderlevel find the same entry.
        const QString normalized = key.toLower().remove(QRegularExpression(QStringLiteral("\\s")));
        return QJsonValue(metadata ? metadata->value(normalized) : QString(""));
    });
    on("getPathFor", [](Args& a) {
        const QString name = a.str(0);
        // Resources only: nothing that climbs out of the resources folder.
        if (!a.ok || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.'))
            return QJsonValue(QJsonValue::Null);
        // suffix is what follows the last dot and completeBaseName is all before it: jquery.min.js
        // splits into jquery.min and js. If chart.js is not found, the second lookup asks for
        // chart.min with js.
        const QFileInfo info(name);
        const QString ext = info.suffix(), base = info.completeBaseName();
        QString path = platform::ResourceLocator::resourcePath(ext.isEmpty() ? name : base, ext);
        if (path.isEmpty() && !ext.isEmpty())
            path = platform::ResourceLocator::resourcePath(base + QStringLiteral(".min"), ext);
        return path.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(path);
    });
    on("getFindString", [](Args&) { return QJsonValue(platform::FindPasteboard::string()); });
    on("setFindString", [](Args& a) {
        const QString text = a.str(0);
        // An empty text is passed over, so the page can replace the shared find text but not clear
        // it.
        if (a.ok && !text.isEmpty()) platform::FindPasteboard::setString(text);
        return QJsonValue(QJsonValue::Null);
    });
    on("copylink", [](Args& a) {
        const QString text = a.str(0);
        if (a.ok) platform::GeneralPasteboard::shared().setString(text);
        return QJsonValue(QJsonValue::Null);
    });
    on("colorStatusMessage", [doc](Args& a) {
        const QString color = a.str(0);
        if (a.ok) VTDocumentStatus::of(doc()).colorStatusMessage(color.left(64));
        return QJsonValue(QJsonValue::Null);
    });
    on("updateStatusMessage", [doc](Args& a) {
        const QString message = a.str(0);
        if (a.ok) doc().updateStatusMessage(message.left(2000), QString());
        return QJsonValue(QJsonValue::Null);
    });
    on("setCurrentElement", [doc](Args& a) {
        const QString json = a.str(0);
        if (!a.ok) return QJsonValue(QJsonValue::Null);
        // An empty string clears the current element. Text that is not a JSON object leaves the
        // present one as it is, so a broken message does not lose the selection.
        if (json.isEmpty()) {
            VTCurrentElement::of(doc()).setCurrentElement({});
        } else {
            const QJsonDocument parsed = QJsonDocument::fromJson(json.toUtf8());
            if (parsed.isObject()) VTCurrentElement::of(doc()).setCurrentElement(parsed.object().toVariantMap());
        }
        return QJsonValue(QJsonValue::Null);
    });
    on("getdefaultapp", [this](Args& a) {
        // On a wrong type the empty text resolves to an empty path without touching the disk, so
        // resolving before the test of ok is harmless.
        const QString path = resolvePagePath(a.str(0));
        if (!a.ok) return QJsonValue(QString());
        // Nothing about files the document does not show: the page learns no other file's
        // existence.
        if (path.isEmpty() || !QFileInfo(path).isFile() || !documentReferencesFile(path))
            return QJsonValue(QStringLiteral("DOES NOT EXIST"));
        static const QStringList markdown = {"md",  "markdown",      "mdown", "mkdn", "mmd",
                                             "mmdown", "multimarkdown", "text",  "txt",  "wiki"};
        const QString ext = QFileInfo(path).suffix();
        const QString shown = m_document ? QFileInfo(m_document->filePath()).suffix() : QString();
        // The document's own suffix counts as well: beside an open notes.page, another .page file
        // is answered as Markdown even though the list does not hold that suffix.
        if (markdown.contains(ext) || (!ext.isEmpty() && ext == shown))
            return QJsonValue(QStringLiteral("MARKDOWN FILE"));
        const QString app = platform::Workspace::defaultApplicationNameForFile(path);
        // The page always gets a name to show: when the desktop knows no application for the file,
        // the file manager stands in.
        return QJsonValue(app.isEmpty() ? QStringLiteral("Finder") : app);
    });
    on("openinapp", [this](Args& a) {
        const QString path = resolvePagePath(a.str(0));
        if (!a.ok || path.isEmpty()) return QJsonValue(false);
        if (!documentReferencesFile(path)) {
            DDLogWarn(QStringLiteral("[Bridge] openinapp refused for a file the document does "
                                     "not reference: %1")
                          .arg(path));
            return QJsonValue(false);
        }
        const QFileInfo info(path);
        // Opening one of these would run it rather than show it. Folders usually carry the
        // executable bit too, and the isFile test keeps them from being taken for programs.
        if (info.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0 ||
            (info.isFile() && info.isExecutable())) {
            DDLogWarn(QStringLiteral("[Bridge] openinapp refused for a program: %1").arg(path));
            return QJsonValue(false);
        }
        if (!info.exists()) return QJsonValue(false);
        // The question a click on the link gets (unless the user said not to ask).
        VTDocumentCommands::openFileInFinder(*m_document, QUrl::fromLocalFile(path), false);
        return QJsonValue(true);
    });
    on("revealinfinder", [this](Args& a) {
        const QString path = resolvePagePath(a.str(0));
        if (!a.ok || path.isEmpty() || !QFileInfo::exists(path)) return QJsonValue(false);
        if (!documentReferencesFile(path)) {
            DDLogWarn(QStringLiteral("[Bridge] revealinfinder refused: %1").arg(path));
            return QJsonValue(false);
        }
        return QJsonValue(platform::Workspace::revealFile(path));
    });
    on("loadNewDocument", [this, doc](Args& a) {
        const QString path = resolvePagePath(a.str(0));
        if (!a.ok || path.isEmpty() || !QFileInfo(path).isFile()) return QJsonValue(false);
        if (!documentReferencesFile(path)) {
            DDLogWarn(QStringLiteral("[Bridge] loadNewDocument refused: %1").arg(path));
            return QJsonValue(false);
        }
        doc().readFromURL(QUrl::fromLocalFile(path), QStringLiteral("MarkdownDocument"));
        doc().loadFromBaseURL();
        return QJsonValue(true);
    });
    on("hideScrollbars", [this](Args& a) {
        const bool hide = a.flag(0);
        if (a.ok && m_window) m_window->hideWebViewScrollbar(hide);
        return QJsonValue(QJsonValue::Null);
    });
    on("hideScrollbarsWithTimeout", [this](Args& a) {
        const double seconds = a.num(0);
        // Bounded before the conversion, so the double always fits an int: -5 becomes 0 and a huge
        // number becomes 3600.
        if (a.ok && m_window) m_window->hideWebViewScrollbarWithTimeout(int(qBound(0.0, seconds, 3600.0)));
        return QJsonValue(QJsonValue::Null);
    });
    on("internetAvailable", [](Args&) { return QJsonValue(platform::Workspace::isNetworkReachable()); });
    on("validateURL", [this](Args& a) {
        const QString json = a.str(0);
        if (!a.ok) return QJsonValue(false);
        // Broken JSON or a text that is not an array gives no records. The window is then handed
        // an empty list and the answer is 0.
        const QJsonArray records = QJsonDocument::fromJson(json.toUtf8()).array();
        if (records.size() > kMaxValidatedLinks) {
            DDLogWarn(QStringLiteral("[Bridge] validateURL refused: %1 links (at most %2)")
                          .arg(records.size())
                          .arg(kMaxValidatedLinks));
            return QJsonValue(false);
        }
        // Only the document's own links are checked: page script cannot make the application
        // reach addresses of its choosing, nor learn whether files it does not link to exist.
        const QSet<QString> own = documentWebLinks();
        // The linked files are gathered at the first file link only, since each path has to be
        // resolved and most of that work is wasted on a page with web links alone. The flag is
        // needed because the set may rightly stay empty after the reading.
        QSet<QString> files;
        bool filesRead = false;
        QJsonArray links;
        for (const QJsonValue& record : records) {
            // A record without a url gives an empty URL, which is not valid and is skipped. One
            // bad record does not stop the others.
            const QUrl url(record.toObject().value("url").toString(), QUrl::StrictMode);
            const QString scheme = url.scheme().toLower();
            if (!url.isValid()) continue;
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
                // Both sides have passed through normalizedLink. A comparison of the raw text
                // would miss a link that the page spells differently, say with a blank where the
                // document has %20.
                if (!own.contains(normalizedLink(url))) {
                    DDLogWarn(QStringLiteral("[Bridge] validateURL refused a link the document does not hold: %1")
                                  .arg(url.toString().left(300)));
                    continue;
                }
            } else if (scheme == QLatin1String("file") || scheme == QLatin1String(platform::kPageScheme)) {
                if (!filesRead) {
                    files = documentLinkedFiles();
                    filesRead = true;
                }
                const QString path = linkedFilePath(url);
                if (path.isEmpty() || !files.contains(path)) {
                    DDLogWarn(QStringLiteral("[Bridge] validateURL refused a file the document does not link to: %1")
                                  .arg(url.toString().left(300)));
                    continue;
                }
            } else {
                // Other schemes, such as mailto, are left out without a log line and do not count
                // in the answer.
                continue;
            }
            // The record goes on as a whole, not just its url, so whatever else the page put into
            // it reaches the window.
            links.append(record);
        }
        if (m_window) m_window->validateLinks(links);
        // How many get an answer: the page waits for those only.
        return QJsonValue(m_window ? links.size() : 0);
    });
    // The features' calls last, so that theirs stand over the bridge's own.
    for (auto installer : registered(handlerInstallers())) installer(*this);
}

// ---- Stored values ----

QString VTPageBridge::storeWebViewValue(const QString& json) {
    // One call may carry several pairs, one for each member of the object. They are judged one by
    // one, so a pair that does not fit is left out while the next may still be stored.
    const QJsonDocument parsed = QJsonDocument::fromJson(json.toUtf8());
    if (parsed.isObject()) {
        const QJsonObject o = parsed.object();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key().isEmpty() || it.key().size() > 1024) continue;
            // Values are kept as JSON text, which getWebViewValueForKey can return as it stands:
            // the string x is stored with its quotes, the number 3 as 3.
            const QString value = jsonText(it.value());
            // The store is kept with the document's state: it stays bounded, whatever a page
            // keeps storing.
            qsizetype total = 0;
            // The entry under the same key is left out of the sum because the new value replaces
            // it. The sum is made afresh for each key, since the pairs stored earlier in this loop
            // count too.
            for (auto kept = m_storage.cbegin(); kept != m_storage.cend(); ++kept)
                if (kept.key() != it.key()) total += kept.key().size() + kept->toString().size();
            // The limit on the number of values applies to new keys only, so a full store still
            // accepts a new value for a key it holds, as long as the character limit allows it.
            if ((!m_storage.contains(it.key()) && m_storage.size() >= kMaxStoredValues) ||
                total + it.key().size() + value.size() > kMaxStoredCharacters) {
                DDLogWarn(QStringLiteral("[Bridge] storeData refused %1: the page's store is full").arg(it.key().left(80)));
                continue;
            }
            m_storage.insert(it.key(), value);
        }
    }
    // Called once after the loop, so a call with many pairs leads to one save.
    webViewStorageDidChange();
    return QStringLiteral("{\"status\":true}");
}

// Returns JSON text. A key that is not stored gives the text false, the same as a stored false, so
// the page cannot tell those apart.
QString VTPageBridge::getWebViewValueForKey(const QString& key) const {
    const auto it = m_storage.constFind(key);
    if (it == m_storage.constEnd()) return QStringLiteral("false");
    const QString text = it->toString();
    // What storeWebViewValue puts in is JSON already, but values restored from saved state are
    // taken over as any string. The test keeps such text from reaching the page as if it were
    // JSON.
    if (!parseJSONText(text)) {
        DDLogError(QStringLiteral("Error unarchiving webview data: not JSON for %1").arg(key));
        return QStringLiteral("false");
    }
    return text;
}

// Hands over the complete map, not just the change. A document without a URL has no state to save
// under, so its values live only as long as this bridge.
void VTPageBridge::webViewStorageDidChange() {
    if (!m_document) return;
    const QUrl url = m_document->fileURL();
    if (url.isEmpty()) return;
    DocumentStateManager::sharedManager().updateState(
        {{QStringLiteral("webViewStorage"), m_storage}}, url,
        [](bool success, const VTError& error) {
            if (!success) DDLogWarn(QStringLiteral("Page values not saved: %1").arg(error.message));
        });
}

// Merges the saved values into the store. The callback done runs on each path, also when nothing
// was saved or the load failed, so a caller can continue its work from there.
void VTPageBridge::restoreWebViewStorage(std::function<void()> done) {
    if (!m_document || m_document->fileURL().isEmpty()) {
        if (done) done();
        return;
    }
    // The load answers through a callback, and the bridge may be gone by then. The guarded pointer
    // turns null in that case: the merge is skipped and done still runs.
    QPointer<VTPageBridge> self(this);
    DocumentStateManager::sharedManager().loadStateForDocument(
        m_document->fileURL(), [self, done](const std::optional<QVariantMap>& state, const VTError&) {
            if (self && state && state->contains(QStringLiteral("webViewStorage"))) {
                QVariantMap restored;
                // Only strings are taken over, because the store holds JSON text and reads each
                // value back with toString.
                const QVariantMap stored = state->value(QStringLiteral("webViewStorage")).toMap();
                for (auto it = stored.begin(); it != stored.end(); ++it)
                    if (it->typeId() == QMetaType::QString) restored.insert(it.key(), *it);
                // Values stored meanwhile are newer than the saved ones.
                for (auto it = self->m_storage.begin(); it != self->m_storage.end(); ++it)
                    restored.insert(it.key(), it.value());
                self->m_storage = restored;
            }
            if (done) done();
        });
}

// Makes the folder if needed and gives an empty string when that fails, which the callers have to
// test. mkpath also succeeds when the folder is already there.
QString VTPageBridge::bookmarksPath() {
    const QString folder = platform::supportFolder() + QStringLiteral("/Saved Bookmarks");
    if (!QDir().mkpath(folder)) {
        DDLogError(QStringLiteral("Error creating directory %1").arg(folder));
        return QString("");
    }
    return folder + QStringLiteral("/bookmarks.plist");
}

// The key is the file's bookmark data rather than its path, in Base64 because a map key has to be
// text. It is empty without a document, without a path or when no bookmark can be made, and the
// callers then do nothing.
QString VTPageBridge::bookmarkKeyForCurrentFile() const {
    if (!m_document) return QString();
    const QString path = m_document->origDoc();
    if (path.isEmpty()) return QString();
    const auto data = VASandboxBookmarkProvider::pathBookmarks()->createBookmarkData(
        QUrl::fromLocalFile(path), false);
    if (!data) return QString();
    return QString::fromLatin1(data.value->toBase64());
}

void VTPageBridge::saveSettingsForCurrentFile() {
    const QString path = bookmarksPath();
    if (path.isEmpty()) {
        DDLogDebug(QStringLiteral("No bookmark info returned for %1")
                       .arg(m_document ? m_document->origDoc() : QString()));
        return;
    }
    const QString key = bookmarkKeyForCurrentFile();
    if (key.isEmpty()) return;
    // One file holds the settings of all documents, so it is read, changed in one entry and
    // written back whole. Writing this document's entry alone would lose the others. A file that
    // is not there yet counts as empty.
    const auto existing = platform::PropertyList::readFile(path);
    QVariantMap all = existing ? existing.value->toMap() : QVariantMap();
    all.insert(key, m_storage);
    if (const VTError error = platform::PropertyList::writeFile(path, all))
        DDLogWarn(QStringLiteral("Bookmarks not saved: %1").arg(error.message));
}

// Replaces the store as a whole, unlike restoreWebViewStorage, which lets newer values win over
// saved ones. Values stored before this call are lost if an entry is found; without one the store
// stays as it is.
void VTPageBridge::restoreSettingsForFile() {
    const QString path = bookmarksPath();
    if (path.isEmpty()) {
        DDLogDebug(QStringLiteral("No settings found for %1").arg(path));
        return;
    }
    const QString key = bookmarkKeyForCurrentFile();
    const auto existing = platform::PropertyList::readFile(path);
    const QVariantMap all = existing ? existing.value->toMap() : QVariantMap();
    if (key.isEmpty() || !all.contains(key)) return;
    m_storage = all.value(key).toMap();
    DDLogDebug(QStringLiteral("Window settings restored"));
}

// ---- Preference access ----

QString VTPageBridge::allPreferenceKeysToJSON() const {
    // Lists only keys that have a value at the moment, in the order of copiedPreferenceKeys and
    // not in that of the defaults.
    const QVariantMap all = defaults().dictionaryRepresentation();
    QJsonArray keys;
    for (const QString& key : copiedPreferenceKeys())
        if (all.contains(key)) keys.append(key);
    return jsonText(keys);
}

QString VTPageBridge::getPreferenceKey(const QString& key) const {
    if (!copiedPreferenceKeys().contains(key)) return QString("");
    const QVariant value = defaults().objectForKey(key);
    if (!value.isValid()) return QString("");
    if (!value.canConvert<QString>()) return QString();
    // The value is made a string first, so the text always has quotes: a stored 12 comes back as
    // "12" in quotes, and the page has to convert it itself.
    return jsonText(QJsonValue(value.toString()));
}

// Has three answers: true, false, and an empty text for a key that has no value or that the page
// may not read.
QString VTPageBridge::getBoolPreferenceKey(const QString& key) const {
    if (!copiedPreferenceKeys().contains(key) || !defaults().objectForKey(key).isValid())
        return QString("");
    return boolText(defaults().boolForKey(key));
}

// Here a missing or unreadable key gives 0, which looks the same as a stored 0; the other getters
// give an empty text.
QString VTPageBridge::getIntegerPreferenceKey(const QString& key) const {
    if (!copiedPreferenceKeys().contains(key) || !defaults().objectForKey(key).isValid())
        return QStringLiteral("0");
    return QString::number(qint32(defaults().integerForKey(key)));
}

// The window owns the zoom when there is one. The member is used only by a bridge without a
// window, and setPreferenceKeyTo writes to the same place that this reads from.
QString VTPageBridge::textZoomLevel() const {
    return m_window ? m_window->textZoomLevel() : m_textZoomLevel;
}

bool VTPageBridge::setPreferenceKeyTo(const QString& key, const QJsonValue& value) {
    if (key == QLatin1String("textZoom")) {
        // A number becomes text with six decimals, so 1.5 is kept as 1.500000. The comparison with
        // the present level is one of text, so the string 1.5 and the number 1.5 count as
        // different.
        const QString text = value.isString() ? value.toString()
                             : value.isDouble() ? QString::number(value.toDouble(), 'f', 6)
                                                : QString();
        if (text.isEmpty() || text == textZoomLevel()) return false;
        bool ok = false;
        const double zoom = text.toDouble(&ok);
        if (!ok || zoom <= 0 || zoom > 10) return false;
        if (m_window)
            m_window->setTextZoomLevel(text);
        else
            m_textZoomLevel = text;
        return true;
    }
    // The key must already have a value, so the page can change a setting but cannot create one.
    // The zoom has returned above and does not need this.
    if (!pageMayWritePreference(key) || !defaults().objectForKey(key).isValid()) {
        DDLogWarn(QStringLiteral("[Bridge] setPreference refused for %1").arg(key.left(80)));
        return false;
    }
    // Scalars only: a list or an object from the page would change the kind of value that other
    // readers of the setting expect, and a null would leave them without one.
    if (value.isObject() || value.isArray() || value.isNull() || value.isUndefined()) return false;
    defaults().setObject(value.toVariant(), key);
    defaults().synchronize();
    return true;
}

QString VTPageBridge::setPreferenceKeyToBool(const QString& key, bool value) {
    // textZoom passes the test for writable keys, but it is kept as text by the window and not in
    // the defaults. Without this exclusion a boolean could be written there.
    if (!pageMayWritePreference(key) || key == QLatin1String("textZoom") ||
        !defaults().objectForKey(key).isValid())
        return QStringLiteral("false");
    defaults().setBool(value, key);
    defaults().synchronize();
    return QStringLiteral("true");
}

// Follows the same rules as setPreferenceKeyToBool but answers with a boolean. The caller has
// brought the number into the range of int already.
bool VTPageBridge::setPreferenceKeyToInteger(const QString& key, int value) {
    if (!pageMayWritePreference(key) || key == QLatin1String("textZoom") ||
        !defaults().objectForKey(key).isValid())
        return false;
    defaults().setInteger(value, key);
    defaults().synchronize();
    return true;
}

bool VTPageBridge::getVarValue(const QString& name) const {
    if (!m_document) return false;
    // Only the names tested here are known. Any other name gives false, so the page cannot tell an
    // unknown variable from one that is off.
    if (name == QLatin1String("hardRefresh")) return m_document->flags().hardRefresh();
    if (name == QLatin1String("shouldHighlightMarkupErrors"))
        return defaults().boolForKey(QStringLiteral("shouldHighlightMarkupErrors"));
    if (name == QLatin1String("highlightRepeats")) return false;  // proofing not built
    if (name == QLatin1String("showComments"))
        return VTProofingSwitches::of(*m_document).showComments();
    return false;
}

QString VTPageBridge::getVarString(const QString& name) const {
    if (!m_document) return QString("");
    if (name == QLatin1String("textZoom")) return textZoomLevel();
    if (name == QLatin1String("cssPath")) return VTPreviewStyleState::of(*m_document).cssPath();
    return QString("");
}

bool VTPageBridge::setVarValue(const QString& name, const QJsonValue& value) {
    if (!m_document) return false;
    // A number other than 0 counts as on. The setting is passed on as this boolean, so the number
    // itself is lost.
    const bool on = value.isBool() ? value.toBool() : value.toDouble() != 0;
    if (name == QLatin1String("isUpdating")) {
        m_document->flags().setIsUpdating(on);
        return true;
    }
    if (name == QLatin1String("dimLinks")) VTProofingSwitches::of(*m_document).setDimLinks(on);
    if (name == QLatin1String("showComments"))
        VTProofingSwitches::of(*m_document).setShowComments(on);
    return false;
}

// ---- Plumbing ----

bool VTPageBridge::jsLogger(const QString& message, int level) const {
    // Levels 0 to 3 run from debug to error. A message with another level is dropped, and the
    // answer is true all the same.
    switch (level) {
        case 0: DDLogDebug(message); break;
        case 1: DDLogInfo(message); break;
        case 2: DDLogWarn(message); break;
        case 3: DDLogError(message); break;
        default: break;
    }
    return true;
}

QString VTPageBridge::getBaseURL() const {
    if (!m_document) return QString("");
    const QUrl base = m_document->baseURL();
    // A base that is not a local file falls back to the document's own path. If the path found
    // does not exist, that document path is returned as it stands instead of a folder.
    const QString path = base.isLocalFile() ? base.toLocalFile() : m_document->origDoc();
    if (path.isEmpty()) return m_document->origDoc();
    if (!QFileInfo::exists(path)) return m_document->origDoc();
    return VTNSString::dirForPath(path);
}

// Turns what a page may name into a clean absolute path: a file URL, a path from the home folder,
// an absolute path or one relative to the document. With the document at /w/notes/x.md,
// ../img/a.png gives /w/img/a.png. It does not ask whether the document uses the file; callers
// pair it with documentReferencesFile.
QString VTPageBridge::resolvePagePath(const QString& raw) const {
    QString path = raw.trimmed();
    if (path.isEmpty()) return QString();
    const QUrl url(path);
    // A path such as C:/x parses as a URL with a scheme of one letter, so only longer schemes are
    // taken for web links. Those give an empty path, which callers treat as a refusal.
    if (url.isLocalFile()) path = url.toLocalFile();
    else if (!url.scheme().isEmpty() && url.scheme().size() > 1) return QString();  // a web link
    if (path.startsWith(u'~')) path = VTNSString::absolutePath(path);
    if (!QDir::isAbsolutePath(path) && m_document) {
        const QString folder = QFileInfo(m_document->filePath()).absolutePath();
        path = folder + u'/' + path;
    }
    // Works on the text alone: it folds . and .. but does not follow symbolic links or look at the
    // disk.
    return QDir::cleanPath(path);
}

QSet<QString> VTPageBridge::documentWebLinks() const {
    // The entries come normalised from documentLinks, so a link has to go through normalizedLink
    // before it is looked up in this set.
    QSet<QString> links;
    for (const QString& link : documentLinks()) {
        const QString scheme = QUrl(link).scheme();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) links.insert(link);
    }
    return links;
}

// Gives one spelling to links that mean the same: a path /a/../b becomes /b, and a blank and %20
// both come out as %20.
QString VTPageBridge::normalizedLink(const QUrl& url) {
    return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

// Parses the HTML for its links and references, and only when the text has changed, since several
// checks ask for them during one call. The reference returned shows the new content after a later
// call with other HTML, so copy what has to last.
const platform::PageTargets& VTPageBridge::documentTargets() const {
    const QString& html = m_document ? m_document->renderTexts().html() : QString();
    // The same text as last time is the same shared data: a new render, or an edit of this
    // one, holds other data while the old is kept here.
    if (html.constData() != m_targetsHtml.constData() || html.size() != m_targetsHtml.size()) {
        // Keeping the string, not just its address, matters: while it is held its buffer cannot be
        // freed and given to another text of the same length, which would pass for the old one.
        m_targetsHtml = html;
        m_targets = platform::pageTargets(html);
    }
    return m_targets;
}

QSet<QString> VTPageBridge::documentLinks() const {
    QSet<QString> links;
    if (!m_document) return links;
    // Takes links of any scheme except the two that stand for files, which documentLinkedFiles
    // gathers. Relative links have no scheme and go there as well, as do drive letters, which look
    // like a scheme of one letter.
    for (const QString& target : documentTargets().links) {
        const QUrl url(target.trimmed());
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && scheme.size() > 1 && scheme != QLatin1String("file") &&
            scheme != QLatin1String(platform::kPageScheme))
            links.insert(normalizedLink(url));
    }
    return links;
}

QString VTPageBridge::realPathOfPagePath(const QString& path) {
    // A file of a folder the page scheme names (an included file's) lies in that folder.
    if (!path.startsWith(QLatin1String(platform::kServedFoldersRoot))) return path;
    const QString real = platform::realPathOfServed(path);
    // Falls back to the path as given when no real one is known, so the result is empty only for
    // an empty input.
    return real.isEmpty() ? path : real;
}

// Gives an empty string for a link that is not a file. validateURL and documentLinkedFiles both
// use it, so the two sides of their comparison are always built in the same way.
QString VTPageBridge::linkedFilePath(const QUrl& link) {
    // A query or fragment is no part of the file's name, so x.md#top and x.md mean the same file.
    QUrl url = link.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
    if (url.scheme() == QLatin1String(platform::kPageScheme))
        url = QUrl::fromLocalFile(realPathOfPagePath(url.path(QUrl::FullyDecoded)));
    if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return QString();
    return QDir::cleanPath(url.toLocalFile());
}

QSet<QString> VTPageBridge::documentLinkedFiles() const {
    QSet<QString> files;
    if (!m_document) return files;
    for (const QString& target : documentTargets().links) {
        const QString value = target.trimmed();
        // A value that starts with # points into the page itself. Resolved as a path it would be
        // the document's folder, which is no linked file.
        if (value.isEmpty() || value.startsWith(u'#')) continue;
        const QUrl url(value);
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("file") || scheme == QLatin1String(platform::kPageScheme)) {
            const QString path = linkedFilePath(url);
            if (!path.isEmpty()) files.insert(path);
        } else if (scheme.size() <= 1) {  // a relative or absolute path (or a drive letter)
            // The fragment and query are cut before the decoding, so an encoded # stays in the
            // name: a%23b.md#top gives a#b.md. Decoded first, it would be cut to a.
            const QString path = realPathOfPagePath(
                QUrl::fromPercentEncoding(value.section(u'#', 0, 0).section(u'?', 0, 0).toUtf8()));
            if (!path.isEmpty()) files.insert(QDir::cleanPath(resolvePagePath(path)));
        }
    }
    return files;
}

// The gate for handlers that open, show or watch a file. The document's own paths and its included
// files are tried first, and the rendered page is looked at only when those do not match.
bool VTPageBridge::documentReferencesFile(const QString& path) const {
    if (!m_document || path.isEmpty()) return false;
    const QString target = QFileInfo(path).absoluteFilePath();
    const auto same = [&target](const QString& candidate) {
        // An empty candidate must not match: resolvePagePath gives one for a web link, and the
        // document may lack one of its paths. Both sides are compared as absolute paths, without
        // following symbolic links.
        return !candidate.isEmpty() && QFileInfo(candidate).absoluteFilePath() == target;
    };
    if (same(m_document->filePath()) || same(m_document->origDoc())) return true;
    for (const QString& included : m_document->includedFiles())
        if (same(included)) return true;
    // Links and images of the rendered page.
    for (QString value : documentTargets().references) {
        // The same cut and decoding as in documentLinkedFiles, here over the page's references,
        // which include its images. Relative values are then resolved from the document's folder.
        value = QUrl::fromPercentEncoding(value.trimmed().section(u'#', 0, 0).section(u'?', 0, 0).toUtf8());
        if (same(resolvePagePath(value))) return true;
    }
    return false;
}
