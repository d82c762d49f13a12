/*
 * Carries a document's proofing: spelling and grammar answers for the page, keyword and
 * repeated-word marks, the proofreading mode and the temporary keywords panel. The object is a
 * child of its document and is entered by page calls through call(), by named commands through
 * performCommand(), and directly by the window's parts and panels. Its effects leave as scripts
 * run in the page or as refreshes of the preview, and many of these finish later, so callbacks
 * hold guarded pointers. The render's worker comes in through a registry under a mutex, and the
 * temporary ignore list it reads has a mutex of its own. Highlighting state lies in several flags
 * and in the "autoHighlight" default, which have to change together.
 */
#include "app/analysis/VTDocumentProofing.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGraphicsOpacityEffect>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/analysis/SpellingLanguage.h"
#include "app/analysis/PorterStemmer.h"
#include "app/analysis/VTDocumentStatistics.h"
#include "app/analysis/VTHorizontalSpace.h"
#include "app/analysis/VTRepeatedWords.h"
#include "app/analysis/VTStatisticsPanels.h"
#include "app/analysis/VTStatisticsViews.h"
#include "app/analysis/VTTempKeywordsPanel.h"
#include "app/analysis/VTWordRepetition.h"
#include "app/document/DocumentStateManager.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTCurrentElement.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTProofingSwitches.h"
#include "app/preview/VTMenuValidation.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewLoadHooks.h"
#include "app/preview/VTPreviewPane.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTWindowChrome.h"
#include "app/pipeline/RenderServices.h"
#include "app/preview/VTPreviewContextMenu.h"
#include "app/processing/Callouts.h"
#include "app/processing/Metadata.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/Log.h"
#include "platform/core/TextBreaks.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/SpellChecker.h"

namespace {

using platform::defaults;

// Spelled as JavaScript literals, because scripts take this text without quotes.
QString boolText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// A JSON document holds an object or an array and nothing else, so a value of another type comes
// out as "[]".
QString compactJSON(const QJsonValue& value) {
    if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
}

// A JSON array is also a JavaScript array literal, so the result goes straight into a script, with
// quotes and backslashes inside the words already escaped.
QString jsonList(const QStringList& list) {
    return compactJSON(QJsonArray::fromStringList(list));
}

QStringList lines(const QString& text) {
    return VTNSString::componentsSeparatedByLineSeparators(text);
}

// The kind a toggle-button slot and a panel checkbox tag stand for.
constexpr VTDocumentProofing::Kind kTagKinds[6] = {
    VTDocumentProofing::KindCount, VTDocumentProofing::Avoid, VTDocumentProofing::Alternate,
    VTDocumentProofing::Highlight, VTDocumentProofing::Temporary, VTDocumentProofing::Passive};

// The reverse of kTagKinds: Avoid gives 1 and Passive 5. Slot 0 of that table is a filler, so a
// kind without a button, such as DoubleWords, gives 0.
int tagForKind(VTDocumentProofing::Kind kind) {
    for (int t = 1; t <= 5; ++t)
        if (kTagKinds[t] == kind) return t;
    return 0;
}

}  // namespace

// ---- Life ----

namespace {
// Documents to their proofing objects, for the render's worker thread.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
// The map is allocated once and never destroyed, so a proofing object that is deleted while the
// program exits can still remove itself. Whoever uses it holds registryMutex().
QHash<const QObject*, VTDocumentProofing*>& registry() {
    static auto* r = new QHash<const QObject*, VTDocumentProofing*>;
    return *r;
}
}  // namespace

// Null when the document has no proofing object. The lock covers the lookup and not the use of the
// result: the object lives as long as its document, so the caller has to keep the document alive
// meanwhile.
VTDocumentProofing* VTDocumentProofing::registered(const MarkdownDocument* document) {
    std::lock_guard<std::mutex> lock(registryMutex());
    return registry().value(static_cast<const QObject*>(document));
}

// Searches the document's direct children, so it belongs on the document's own thread; the worker
// uses registered() instead. A new object becomes the document's child and is deleted with it.
// With create false, a question about the state leaves a document without proofing as it is.
VTDocumentProofing* VTDocumentProofing::forDocument(MarkdownDocument* document, bool create) {
    if (!document) return nullptr;
    if (auto* existing = document->findChild<VTDocumentProofing*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return create ? new VTDocumentProofing(document) : nullptr;
}

namespace {

// The temporary keywords panel spans the drawer it shows in. The drawer is compared without
// being touched: its events still arrive while it is being destroyed.
class KeywordsPanelSpan : public QObject {
  public:
    KeywordsPanelSpan(QWidget* drawer, QObject* parent) : QObject(parent), m_drawer(drawer) {
        drawer->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_drawer && event->type() == QEvent::Resize) {
            auto* drawer = static_cast<QWidget*>(watched);
            // Looked up by object name each time, because the panel is moved into the drawer when
            // it opens and may sit elsewhere before. Only its width follows the drawer; the height
            // stays as the host set it.
            for (QObject* child : drawer->children())
                if (auto* panel = qobject_cast<QWidget*>(child);
                    panel && panel->objectName() == QLatin1String("tempKeywordsPanel"))
                    panel->resize(drawer->width(), panel->height());
        }
        // The event is passed on rather than swallowed, so the drawer still carries out its own
        // resize.
        return QObject::eventFilter(watched, event);
    }

  private:
    const QObject* m_drawer;
};

// Every preview window gets the temporary keywords panel in its bottom drawer and the
// panel's toggle in its status bar, from the program's start.
const bool g_keywordsPanelInWindowChrome = [] {
    // The constant exists for its initialiser: evaluating it registers the installer during static
    // initialisation, with no call needed from elsewhere.
    VTWindowChrome::addPartInstaller(VTWindowChrome::kDrawerPanelRank, [](VTWindowChrome& chrome) {
        MarkdownDocument* doc = chrome.document();
        VTPreviewWindow* window = chrome.window();
        if (!doc || !window) return;
        QStatusBar* bar = window->statusBar();
        VTDocumentProofing* proofing = VTDocumentProofing::forDocument(doc);
        // The toggle of the temporary keywords panel: it flips itself, then asks (tag 0).
        auto* button = new QToolButton(bar);
        button->setObjectName(QStringLiteral("keywordDrawerButton"));
        button->setCheckable(true);
        button->setAutoRaise(true);
        button->setText(QStringLiteral("Keywords"));
        button->setToolTip(QStringLiteral("Temporary Keywords"));
        bar->addPermanentWidget(button);
        proofing->setKeywordDrawerButton(button);
        // The statistics, in the drawer already, give the panel up when they show.
        if (VTStatisticsPanels* panels = VTStatisticsPanels::forWindow(window))
            panels->setKeywordPane(button, proofing->tempKeywordsPanel());
        // The connection below ends with the chrome, not with the proofing object. The proofing
        // object belongs to the document and may go first, hence the weak pointer.
        QPointer<VTDocumentProofing> weak(proofing);
        QObject::connect(button, &QToolButton::clicked, &chrome, [weak] {
            if (weak) weak->showTempKeywordsPanel(0);
        });
        // The panel lives in the bottom drawer, over the drawer's width.
        QPointer<VTWindowChrome> self(&chrome);
        // The proofing object keeps this function and can outlive the window, so the chrome is
        // held through a guarded pointer and tested at each call.
        proofing->setDrawerHost([self](QWidget* panel, bool open, int height) {
            if (!self || !panel) return;
            QWidget* drawer = self->pane()->drawer();
            if (!drawer) return;
            if (open) {
                // Giving a widget a new parent hides it and makes its position relative to that
                // parent, so the geometry, show() and raise() all have to come after this line.
                panel->setParent(drawer);
                self->openBottomDrawer(true, height);
                panel->setGeometry(0, 0, drawer->width(), height);
                panel->show();
                panel->raise();
            } else {
                self->openBottomDrawer(false, height);
                panel->hide();
            }
        });
        // Belongs to the chrome, so the panel's width follows the drawer for as long as the
        // window's parts exist.
        if (QWidget* drawer = chrome.pane()->drawer()) new KeywordsPanelSpan(drawer, &chrome);
    });
    return true;
}();

// The window's menus check the keywords panel's item by the panel, and the page's proofing
// calls reach the document's proofing, from the program's start.
const bool g_proofingReportedToMenus = [] {
    // Asked without creating: drawing a menu must not give a document a proofing object. Without
    // one the state keeps the value it came with.
    VTMenuValidation::addStateReporter([](MarkdownDocument& document, VTMenuValidation::State& s) {
        if (const VTDocumentProofing* proofing = VTDocumentProofing::forDocument(&document, false))
            s.tempKeywordsPanelOpen = proofing->tempKeywordsPanelOpen();
    });
    VTPageBridge::addHandlerInstaller([](VTPageBridge& bridge) {
        // A new document flagged for it gets its keywords highlighted once its page is ready.
        QObject::connect(&bridge, &VTPageBridge::pageStateChanged, &bridge, [&bridge] {
            // The signal reports a change without saying which, so the ready flag is asked here.
            // Repeated calls do no harm: pageDidBecomeReady() marks a page only if it has no
            // marks, and queues the first highlighting once.
            if (!bridge.pageState().ready || !bridge.document()) return;
            if (VTDocumentProofing* proofing = VTDocumentProofing::forDocument(bridge.document(), false))
                proofing->pageDidBecomeReady();
        });
        // Proofing, keyword highlighting and word repetition.
        for (const QString& name : VTDocumentProofing::pageScriptNames())
            bridge.setHandler(name, [&bridge, name](const QJsonArray& arguments) {
                // The first call from a page creates the proofing object. Without a document there
                // is none, and the page receives null.
                VTDocumentProofing* proofing = VTDocumentProofing::forDocument(bridge.document());
                return proofing ? proofing->call(name, arguments) : QJsonValue(QJsonValue::Null);
            });
    });
    return true;
}();

// A page updated in place brings new text without marks, from the program's start.
const bool g_proofingFollowsUpdates = [] {
    // Asked without creating as well: a document that has no proofing object has no highlighting
    // switched on, so there is nothing to mark again.
    VTPreviewLoadHooks hooks;
    hooks.pageDidUpdateInPlace = [](MarkdownDocument& document) {
        if (VTDocumentProofing* proofing = VTDocumentProofing::forDocument(&document, false))
            proofing->pageDidUpdateInPlace();
    };
    VTPreviewLoad::addHooks(hooks);
    return true;
}();

}  // namespace

VTDocumentProofing::VTDocumentProofing(MarkdownDocument* document)
    : QObject(document), m_document(document) {
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        // The key is the address of the document's QObject part. registered() makes the same
        // conversion, which matters because the parts of a class with several bases can have
        // different addresses.
        registry().insert(static_cast<QObject*>(document), this);
    }
    // A copy that is used up once: runJavaScriptHighlighter() clears it after opening the panel,
    // so later highlighting of the same document no longer opens it.
    m_highlightNewDocuments = VTDocumentSettings::of(*document).highlightNewDocuments();
    m_proofingMenuEnabled = defaults().boolForKey(QStringLiteral("proofingEnabled")) && !document->isHTML();
}

VTDocumentProofing::~VTDocumentProofing() {
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        // The key comes from parent() and not from m_document: when a document deletes its
        // children, guarded pointers to it are already null, while the parent's address can still
        // be read.
        registry().remove(parent());
    }
    // The panels go before the document they call into.
    delete m_repetitionPanel.data();
    delete m_keywordsPanel.data();
}

// A runner that was set takes the place of the page. With neither a runner nor a document the
// script is dropped and done is not called, so no step that must happen may depend on the answer.
void VTDocumentProofing::run(const QString& script, std::function<void(const QString&)> done) {
    if (m_runner.run) {
        m_runner.run(script, std::move(done));
        return;
    }
    if (m_document) m_document->runJavascript(script, std::move(done));
}

// Like run(), but for scripts whose answer nobody waits for; the runner's two functions are tested
// separately, so one can be replaced without the other.
void VTDocumentProofing::safeRun(const QString& script) {
    if (m_runner.safeRun) {
        m_runner.safeRun(script);
        return;
    }
    if (m_document) m_document->safeExecuteJavaScript(script);
}

// The sender is passed on unchanged, to the replacement function if one is set and otherwise to
// the document.
void VTDocumentProofing::refreshPreview(QObject* sender) {
    if (m_refresh) {
        m_refresh(sender);
        return;
    }
    if (m_document) m_document->refreshPreview(sender);
}

// Null for a document that is gone or has no window. Callers test the result, since proofing also
// works without a window.
QWidget* VTDocumentProofing::window() const {
    if (!m_document || !m_document->documentWindow()) return nullptr;
    return m_document->documentWindow()->windowWidget();
}

void VTDocumentProofing::setPreviewStyleButtonHidden(bool hidden) {
    if (m_document) VTRenderServices::current().setPreviewStyleButtonHidden(*m_document, hidden);
}

// ---- Page bridge ----

const QStringList& VTDocumentProofing::pageScriptNames() {
    // The installer above sets up a handler per name and call() tells them apart by the same text.
    // A name has to match in both places exactly as it stands, uningoreRepeatedWord included, or
    // the page gets null for an answer.
    static const QStringList names = {
        "checkSpelling",    "checkGrammar",       "checkSpellingAndGrammar", "setCurrentElement",
        "spellingCached",   "getjsonkeywords",    "checkHighlightTypes",     "checkHighlight",
        "toggleHighlights", "updateHighlightCount", "toggleWordRep",         "ignoreRepeatedWord",
        "temporarilyIgnoreRepeatedWord", "uningoreRepeatedWord", "getIgnoredWords"};
    return names;
}

QJsonValue VTDocumentProofing::call(const QString& name, const QJsonArray& arguments) {
    const QJsonValue nothing(QJsonValue::Null);
    if (!m_document) return nothing;
    // Element 0 of an empty array reads as an undefined value, so a call without arguments fails
    // the same string test as one with an argument of another type.
    auto text = [&](bool* ok) {
        const QJsonValue v = arguments.at(0);
        *ok = v.isString();
        return v.toString();
    };
    bool ok = true;
    if (name == u"checkSpelling") {
        const QString t = text(&ok);
        return ok ? QJsonValue(spellCheckString(t)) : nothing;
    }
    if (name == u"checkGrammar") {
        const QString t = text(&ok);
        return ok ? QJsonValue(grammarCheckString(t)) : nothing;
    }
    if (name == u"checkSpellingAndGrammar") {
        const QString t = text(&ok);
        return ok ? QJsonValue(spellingAndGrammarCheckString(t)) : nothing;
    }
    if (name == u"setCurrentElement") {
        const QString t = text(&ok);
        if (ok) setCurrentElement(t);
        return nothing;
    }
    // This answer is the text "true" or "false", whereas checkHighlight below gives a real
    // boolean. The page has to compare the text, because the string "false" counts as true in
    // JavaScript.
    if (name == u"spellingCached") return QJsonValue(hasSpellCache());
    if (name == u"getjsonkeywords") return QJsonValue(getJSONKeywords());
    if (name == u"checkHighlightTypes") return QJsonValue(JSShouldCheckHighlightTypes());
    if (name == u"checkHighlight") {
        const QString t = text(&ok);
        // A wrong argument gives false here and not null, so the page always has a boolean to
        // test.
        return QJsonValue(ok && checkHighlight(t));
    }
    if (name == u"toggleHighlights") {
        const QString t = text(&ok);
        if (ok) toggleOtherHighlights(t);
        return nothing;
    }
    if (name == u"updateHighlightCount") {
        // The page may send the count record as JSON text or as an object. The object is turned
        // into text so that both take the same path; other types are ignored.
        const QJsonValue v = arguments.at(0);
        if (v.isString()) updateHighlightCount(v.toString());
        else if (v.isObject()) updateHighlightCount(compactJSON(v));
        return nothing;
    }
    if (name == u"toggleWordRep") {
        checkWordRepetition();
        return nothing;
    }
    if (name == u"ignoreRepeatedWord" || name == u"temporarilyIgnoreRepeatedWord" ||
        name == u"uningoreRepeatedWord") {
        // Cut to 200 UTF-16 units for adding and removing alike, so an overlong word that was
        // added shortened is also found again when it is removed.
        const QString t = text(&ok).left(200);
        if (!ok) return nothing;
        if (name == u"ignoreRepeatedWord") addIgnoreWord(t);
        else if (name == u"temporarilyIgnoreRepeatedWord") addTemporaryIgnoreWord(t);
        else removeTemporaryIgnoreWord(t);
        return nothing;
    }
    if (name == u"getIgnoredWords") return QJsonValue(getTempIgnoredWords());
    return nothing;
}

// Returns false for a name it does not know, which tells the caller that nothing ran. True means
// the command was called, not that it had an effect: many return early, for instance without a
// current word.
bool VTDocumentProofing::performCommand(const QString& command, const QVariant& argument) {
    QString name = command;
    // Names come with or without a final colon: "toggleProofing:" and "toggleProofing" find the
    // same entry.
    if (name.endsWith(u':')) name.chop(1);
    // Built at the first call and shared by all documents, which is why each entry receives the
    // object as a parameter and captures nothing. A command that reads a number gets 0 when the
    // argument holds none.
    static const QHash<QString, std::function<void(VTDocumentProofing&, const QVariant&)>> table = {
        {"ignoreSpellingWord", [](VTDocumentProofing& p, const QVariant&) { p.ignoreSpellingWord(); }},
        {"unignoreSpellingWord", [](VTDocumentProofing& p, const QVariant&) { p.unignoreSpellingWord(); }},
        {"learnSpellingWord", [](VTDocumentProofing& p, const QVariant&) { p.learnSpellingWord(); }},
        {"unlearnSpellingWord", [](VTDocumentProofing& p, const QVariant&) { p.unlearnSpellingWord(); }},
        {"nextSpellingError", [](VTDocumentProofing& p, const QVariant&) { p.nextSpellingError(); }},
        {"prevSpellingError", [](VTDocumentProofing& p, const QVariant&) { p.prevSpellingError(); }},
        {"showGuesses", [](VTDocumentProofing& p, const QVariant&) { p.showGuesses(); }},
        {"runSpellingAndGrammarCheck", [](VTDocumentProofing& p, const QVariant&) { p.runSpellingAndGrammarCheck(); }},
        // The main menu's checkable items: no control has flipped the flag before them.
        {"vt_toggleSpellingFromMenu", [](VTDocumentProofing& p, const QVariant&) { p.toggleSpellingFromMenu(); }},
        {"vt_toggleGrammarFromMenu", [](VTDocumentProofing& p, const QVariant&) { p.toggleGrammarFromMenu(); }},
        {"toggleProofing", [](VTDocumentProofing& p, const QVariant&) { p.toggleProofing(); }},
        {"runJavaScriptHighlighter", [](VTDocumentProofing& p, const QVariant&) { p.runJavaScriptHighlighter(); }},
        {"highlightAvoidWords", [](VTDocumentProofing& p, const QVariant&) { p.highlightAvoidWords(); }},
        {"highlightErrors", [](VTDocumentProofing& p, const QVariant&) { p.highlightErrors(); }},
        {"showTempKeywords", [](VTDocumentProofing& p, const QVariant& a) { p.showTempKeywordsPanel(a.toInt()); }},
        {"showTempKeywordsPanel", [](VTDocumentProofing& p, const QVariant& a) { p.showTempKeywordsPanel(a.toInt()); }},
        {"checkWordRepetition", [](VTDocumentProofing& p, const QVariant&) { p.checkWordRepetition(); }},
        {"toggleWordRepetitionScope", [](VTDocumentProofing& p, const QVariant& a) { p.toggleWordRepetitionScope(a.toInt()); }},
        {"addIgnoreWordFromSelectedItem", [](VTDocumentProofing& p, const QVariant&) { p.addIgnoreWordFromSelectedItem(); }},
        {"addTemporaryIgnoreWordFromSelectedItem", [](VTDocumentProofing& p, const QVariant&) { p.addTemporaryIgnoreWordFromSelectedItem(); }},
    };
    const auto it = table.constFind(name);
    if (it == table.constEnd()) return false;
    (*it)(*this, argument);
    return true;
}

// ---- Spelling and grammar ----

void VTDocumentProofing::runSpellingAndGrammarCheck() {
    if (!m_document) return;
    VTProofingSwitches& doc = VTProofingSwitches::of(*m_document);
    // The callers have set the document's switches already; this step stores the grammar choice as
    // the default and then brings the page in line with the switches.
    defaults().setBool(doc.grammarShowing(), QStringLiteral("shouldCheckGrammar"));
    // Grammar marks depend on spelling mode. With grammar on and spelling off, spelling is
    // switched on first, and the page is sent toggle(true,true).
    if (doc.grammarShowing() && !doc.spellingShowing()) doc.setSpellingShowing(true);
    // The marks need the proofing script in the page's script world (see sendSpellcheckState).
    if (doc.spellingShowing() || doc.grammarShowing()) {
        const QString loader = VTProofingSwitches::proofingScriptLoader();
        if (!loader.isEmpty()) safeRun(loader);
    }
    // Sent even when both are off, as toggle(false,false), since that is what takes the marks
    // away. The loader above is left out in that case.
    safeRun(QStringLiteral("Vantry.spellcheck.toggle(%1,%2)")
                .arg(boolText(doc.spellingShowing()), boolText(doc.grammarShowing())));
}

void VTDocumentProofing::toggleSpellingFromMenu() {
    if (!m_document) return;
    VTProofingSwitches& switches = VTProofingSwitches::of(*m_document);
    const bool on = !switches.spellingShowing();
    switches.setSpellingShowing(on);
    // Grammar marks need spelling mode: they go off with it.
    if (!on) switches.setGrammarShowing(false);
    runSpellingAndGrammarCheck();
}

void VTDocumentProofing::toggleGrammarFromMenu() {
    if (!m_document) return;
    VTProofingSwitches& switches = VTProofingSwitches::of(*m_document);
    // Switching grammar on while spelling is off also brings spelling on, in the call below.
    // Switching it off leaves spelling as it was.
    switches.setGrammarShowing(!switches.grammarShowing());
    runSpellingAndGrammarCheck();
}

// The tag is the key under which this document's ignored words are kept. Without a document the
// tag is 0.
QVariantList VTDocumentProofing::getSpellCheckForString(const QString& text, const QString& language) {
    const qint64 tag = m_document ? VTDocumentSettings::of(*m_document).spellTag() : 0;
    return NSString_VTSpell::spellingErrorsWithSuggestions(text, &tag, language);
}

// Turns the checker's answer, a pair of the sentence's range and a list of details, into flat
// records for the page. An answer of another shape, or one whose sentence range cannot be read,
// gives an empty list.
QVariantList VTDocumentProofing::getGrammarForString(const QString& text, const QString& language) {
    const qint64 tag = m_document ? VTDocumentSettings::of(*m_document).spellTag() : 0;
    const QVariantList result = NSString_VTSpell::grammarErrors(text, &tag, language);
    if (result.size() != 2) return {};
    qsizetype sentence = 0, sentenceLength = 0;
    if (!NSString_VTSpell::parseRangeText(result.at(0).toString(), &sentence, &sentenceLength)) return {};
    QVariantList records;
    for (const QVariant& d : result.at(1).toList()) {
        const QVariantMap detail = d.toMap();
        qsizetype location = 0, length = 0;
        if (!NSString_VTSpell::parseRangeText(detail.value("range").toString(), &location, &length)) continue;
        // A detail's range counts from the start of its sentence, while the page needs places in
        // the whole text: a sentence at 40 with a detail at 5 gives location 45.
        location += sentence;
        const QStringList corrections = detail.value("corrections").toStringList();
        // The first correction stands for all of them. Without any, the record carries an empty
        // text, so the page finds the same five keys in each record.
        records << QVariantMap{{"string", text.mid(location, length)},
                               {"location", qlonglong(location)},
                               {"length", qlonglong(length)},
                               {"correction", corrections.isEmpty() ? QString("") : corrections.first()},
                               {"description", detail.value("description").toString()}};
    }
    return records;
}

// Checks in the primary language without detecting the text's own, and neither reads nor fills the
// cache. spellingAndGrammarCheckString() does both.
QString VTDocumentProofing::spellCheckString(const QString& text) {
    return compactJSON(QJsonArray::fromVariantList(getSpellCheckForString(text, primaryLanguage())));
}

// The language is detected from the text, with the primary language handed over as the fallback;
// the result is not cached.
QString VTDocumentProofing::grammarCheckString(const QString& text) {
    const QString language = NSString_VTSpell::detectedLanguage(text, primaryLanguage());
    return compactJSON(QJsonArray::fromVariantList(getGrammarForString(text, language)));
}

QString VTDocumentProofing::spellingAndGrammarCheckString(const QString& text) {
    // The key is a digest of the text alone. Whatever else changes an answer, such as a learned
    // word, therefore has to drop the entries it touches through removeCachedObjectsContaining().
    const QString key = NSString_VTSpell::md5(text);
    const auto cached = m_spellCache.constFind(key);
    if (cached != m_spellCache.constEnd()) return cached->value("results").toString();
    // Counts the checks really made; an answer from the cache has returned above.
    ++m_checksComputed;
    // Detected once, so that the grammar and the spelling records of one answer belong to the same
    // language.
    const QString language = NSString_VTSpell::detectedLanguage(text, primaryLanguage());
    const QVariantList grammar = getGrammarForString(text, language);
    const QVariantList spelling = getSpellCheckForString(text, language);
    QJsonObject results;
    results.insert("language", language);
    // For 2 grammar and 3 spelling records the counts are total 5, g 2 and s 3.
    results.insert("counts", QJsonObject{{"total", grammar.size() + spelling.size()},
                                         {"g", grammar.size()},
                                         {"s", spelling.size()}});
    results.insert("spelling", QJsonArray::fromVariantList(spelling));
    results.insert("grammar", QJsonArray::fromVariantList(grammar));
    const QString json = compactJSON(results);
    // The text is stored beside the finished JSON because the digest cannot be searched:
    // removeCachedObjectsContaining() looks for its word in "string".
    m_spellCache.insert(key, QVariantMap{{"string", text}, {"results", json}});
    return json;
}

QString VTDocumentProofing::primaryLanguage() const {
    // Before the first render has named it: the user's language.
    const QString language = m_document ? VTDocumentSettings::of(*m_document).primaryLanguage() : QString();
    return language.isEmpty() ? QLocale().name() : language;
}

QString VTDocumentProofing::hasSpellCache() const {
    if (m_spellCache.isEmpty()) DDLogDebug(QStringLiteral("No spelling cache"));
    return boolText(!m_spellCache.isEmpty());
}

void VTDocumentProofing::removeCachedObjectsContaining(const QString& word) {
    // The word itself, in any letter case: never a pattern.
    if (word.isEmpty()) return;
    // The keys are gathered first, since removing entries while walking the hash would spoil the
    // iterator. The search also hits inside longer words: "cat" drops a text with "concatenate",
    // which costs no more than another check.
    QStringList keys;
    for (auto it = m_spellCache.cbegin(); it != m_spellCache.cend(); ++it)
        if (it->value("string").toString().contains(word, Qt::CaseInsensitive)) keys << it.key();
    for (const QString& k : keys) m_spellCache.remove(k);
}

// Empty text clears the element. Text that is not a JSON object leaves the former element in
// place, so a malformed call from the page does not lose the selected word.
void VTDocumentProofing::setCurrentElement(const QString& json) {
    if (!m_document) return;
    if (json.isEmpty()) {
        VTCurrentElement::of(*m_document).setCurrentElement({});
        return;
    }
    const QJsonDocument parsed = QJsonDocument::fromJson(json.toUtf8());
    if (parsed.isObject()) VTCurrentElement::of(*m_document).setCurrentElement(parsed.object().toVariantMap());
}

// The "text" entry of the element the page reported last, or an empty string. The word commands
// take their word from here and do nothing when it is empty.
QString VTDocumentProofing::currentWord() const {
    if (!m_document) return QString();
    return VTCurrentElement::of(*m_document).currentElement().value("text").toString();
}

void VTDocumentProofing::clearCurrentElement() {
    if (m_document) VTCurrentElement::of(*m_document).setCurrentElement({});
}

QStringList VTDocumentProofing::ignoredSpellingWords() const {
    return m_document ? platform::SpellChecker::shared().ignoredWords(VTDocumentSettings::of(*m_document).spellTag()) : QStringList();
}

void VTDocumentProofing::ignoreSpellingWord() {
    const QString word = currentWord();
    if (word.isEmpty() || !m_document) return;
    const qint64 tag = VTDocumentSettings::of(*m_document).spellTag();
    NSString_VTSpell::ignoreSpellingForDocumentTag(word, &tag);
    // The element is used up: repeating the command without a new selection finds no word and does
    // nothing.
    clearCurrentElement();
    refreshPreview();
}

void VTDocumentProofing::unignoreSpellingWord() {
    const QString word = currentWord();
    if (word.isEmpty() || !m_document) return;
    platform::SpellChecker& checker = platform::SpellChecker::shared();
    // The list is read, filtered and written back whole under the document's tag. The word has to
    // match in letter case, and each repetition of it goes.
    QStringList words = checker.ignoredWords(VTDocumentSettings::of(*m_document).spellTag());
    words.removeAll(word);
    checker.setIgnoredWords(words, VTDocumentSettings::of(*m_document).spellTag());
    clearCurrentElement();
    refreshPreview();
}

void VTDocumentProofing::learnSpellingWord() {
    const QString word = currentWord();
    // A word that is not empty also proves that m_document is set, because currentWord() gives
    // nothing without a document. The status message below relies on that.
    if (word.isEmpty()) return;
    QString why;
    if (!NSString_VTSpell::learnSpelling(word, &why))
        m_document->updateStatusMessage(
            QStringLiteral("\u201c%1\u201d is learned for this session only: the personal word list could not be saved").arg(word),
            why);
    // Cached answers still list the word as an error. They have to go before the refresh, or the
    // page would be given the old marks again.
    removeCachedObjectsContaining(word);
    clearCurrentElement();
    refreshPreview();
}

void VTDocumentProofing::unlearnSpellingWord() {
    const QString word = currentWord();
    if (word.isEmpty()) return;
    QString why;
    if (!NSString_VTSpell::unlearnSpelling(word, &why))
        m_document->updateStatusMessage(
            QStringLiteral("\u201c%1\u201d is unlearned for this session only: the personal word list could not be saved").arg(word),
            why);
    // Texts cached while the word was known carry no error for it. Dropping them makes the next
    // check find it again.
    removeCachedObjectsContaining(word);
    clearCurrentElement();
    refreshPreview();
}

void VTDocumentProofing::nextSpellingError() {
    run(QStringLiteral("Vantry.spellcheck.nextError()"));
}

void VTDocumentProofing::prevSpellingError() {
    run(QStringLiteral("Vantry.spellcheck.prevError()"));
}

void VTDocumentProofing::showGuesses() {
    // There is no system guess panel: a small dialog with the current word's guesses.
    const QString word = currentWord();
    if (word.isEmpty() || !m_document) return;
    const qint64 tag = VTDocumentSettings::of(*m_document).spellTag();
    const QStringList guesses =
        NSString_VTSpell::spellingSuggestions(word, &tag, primaryLanguage());
    // Shown without blocking, so it is allocated and deletes itself on closing. The window as its
    // parent may be null, in which case the dialog stands alone.
    auto* dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Spelling"));
    auto* layout = new QVBoxLayout(dialog);
    // The word comes from the page's text and a label can interpret markup, so it is escaped to
    // appear as written.
    layout->addWidget(new QLabel(QStringLiteral("Guesses for “%1”:").arg(word.toHtmlEscaped()), dialog));
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("guessList"));
    list->addItems(guesses);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QPushButton* learn = buttons->addButton(QStringLiteral("Learn"), QDialogButtonBox::ActionRole);
    QPushButton* ignore = buttons->addButton(QStringLiteral("Ignore"), QDialogButtonBox::ActionRole);
    QPointer<VTDocumentProofing> self(this);
    // The dialog stays open while the user works on, and the page may report another element
    // meanwhile. The buttons therefore put this copy back before they run a command, which reads
    // its word from the current element.
    const QVariantMap element = VTCurrentElement::of(*m_document).currentElement();
    connect(learn, &QPushButton::clicked, dialog, [self, dialog, element] {
        if (self && self->m_document) {
            VTCurrentElement::of(*self->m_document).setCurrentElement(element);
            self->learnSpellingWord();
        }
        dialog->close();
    });
    connect(ignore, &QPushButton::clicked, dialog, [self, dialog, element] {
        if (self && self->m_document) {
            VTCurrentElement::of(*self->m_document).setCurrentElement(element);
            self->ignoreSpellingWord();
        }
        dialog->close();
    });
    // The Close button has the reject role, so pressing it arrives as rejected() and not as
    // accepted().
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    dialog->show();
}

// ---- Proofing mode ----

QString VTDocumentProofing::proofingButtonToolTip() {
    return QStringLiteral(
        "Proofreading mode enabled, document updates are locked. Click to end proofing.");
}

void VTDocumentProofing::enableProofingMenuItems(bool enabled) {
    // HTML documents keep these items off whatever is asked for, and so does a document that is
    // gone.
    m_proofingMenuEnabled = enabled && m_document && !m_document->isHTML();
}

// Switches the mode by the document's own setting. Starting takes effect at once; ending first
// asks the page about annotations, so the mode is still on when this returns and ends in a later
// callback.
void VTDocumentProofing::toggleProofing() {
    if (!m_document || m_document->isHTML()) return;
    if (VTDocumentSettings::of(*m_document).proofing()) {
        QPointer<VTDocumentProofing> self(this);
        run(QStringLiteral("Vantry.hasProofingChanges"), [self](const QString& answer) {
            if (!self) return;
            // Any answer but "true" counts as no annotations, an empty one from a failed script
            // included, so proofing can still be ended when the page does not answer properly.
            if (answer != QLatin1String("true")) {
                self->endProofing();
                return;
            }
            auto ask = self->m_alert;
            // 1001 stands for ending and any other number for going on. A replacement question in
            // m_alert has to answer with the same numbers.
            auto finish = [self](int response) {
                if (self && response == 1001) self->endProofing();
            };
            if (ask) {
                ask(finish);
                return;
            }
            auto* box = new QMessageBox(self->window());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            box->setText(QStringLiteral("Close without saving annotations?"));
            box->setInformativeText(QStringLiteral(
                "You have made annotations on this document which will be lost if you don't "
                "export them as HTML, PDF or RTF."));
            QPushButton* keep = box->addButton(QStringLiteral("Continue Proofing"), QMessageBox::RejectRole);
            QPushButton* end = box->addButton(QStringLiteral("End Proofing"), QMessageBox::AcceptRole);
            // Return keeps proofing on, so a hasty key press does not discard the annotations.
            box->setDefaultButton(keep);
            QObject::connect(box, &QMessageBox::buttonClicked, box, [finish, end](QAbstractButton* b) {
                finish(b == end ? 1001 : 1000);
            });
            // open() returns at once, so the choice arrives through the connection above.
            // Dismissing the box without the end button leaves the mode on.
            box->open();
        });
        return;
    }
    // Start.
    setPreviewStyleButtonHidden(true);
    defaults().setBool(true, QStringLiteral("isProofing"));
    enableProofingMenuItems(true);
    // Without a window there is no button to show, but the mode starts all the same.
    if (QWidget* w = window()) {
        auto* button = new QToolButton(w);
        button->setObjectName(QStringLiteral("proofSwitcherAlert"));
        button->setFixedSize(62, 14);
        button->setText(QStringLiteral("Proofing"));
        QFont font = button->font();
        font.setPixelSize(9);
        button->setFont(font);
        button->setAutoRaise(true);
        button->setToolTip(proofingButtonToolTip());
        // Right-aligned in the window's top strip.
        button->move(w->width() - 62 - 8, 4);
        QPointer<VTDocumentProofing> self(this);
        connect(button, &QToolButton::clicked, this, [self] {
            if (self) self->toggleProofing();
        });
        // The button starts fully transparent before it is shown, so it does not flash up ahead of
        // the fade. The animation runs from the current value, here 0, up to 1.
        auto* effect = new QGraphicsOpacityEffect(button);
        effect->setOpacity(0);
        button->setGraphicsEffect(effect);
        button->show();
        button->raise();
        auto* fade = new QPropertyAnimation(effect, "opacity", button);
        fade->setDuration(200);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
        m_proofSwitcher = button;
    }
    // The setting goes first so that the refresh renders with the mode on. Reloading is switched
    // off only after that refresh has been requested; endProofing() goes the other way round and
    // allows it again before its own refresh.
    VTDocumentSettings::of(*m_document).setProofing(true);
    refreshPreview();
    m_document->flags().setShouldReload(false);
    m_proofingToggleOn = true;
}

void VTDocumentProofing::endProofing() {
    if (!m_document) return;
    defaults().setBool(false, QStringLiteral("isProofing"));
    enableProofingMenuItems(false);
    if (!m_document->isHTML()) {
        // The style button returns unless the user has switched it off. A default that was never
        // set counts as on, which the test for a valid value tells apart from a stored false.
        const QVariant picker = defaults().objectForKey(QStringLiteral("showStylePicker"));
        if (!picker.isValid() || defaults().boolForKey(QStringLiteral("showStylePicker")))
            setPreviewStyleButtonHidden(false);
    }
    if (m_proofSwitcher) {
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_proofSwitcher->graphicsEffect())) {
            auto* fade = new QPropertyAnimation(effect, "opacity", m_proofSwitcher);
            fade->setDuration(200);
            fade->setEndValue(0.0);
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
        QPointer<VTDocumentProofing> self(this);
        // The delay equals the fade's 200 ms, so the button is removed once it can no longer be
        // seen.
        QTimer::singleShot(200, this, [self] {
            if (self) self->removeProofSwitcherAlert();
        });
    }
    m_document->flags().setShouldReload(true);
    VTDocumentSettings::of(*m_document).setProofing(false);
    refreshPreview();
    m_proofingToggleOn = false;
}

void VTDocumentProofing::removeProofSwitcherAlert() {
    if (m_proofSwitcher) m_proofSwitcher->deleteLater();
    m_proofSwitcher = nullptr;
}

// ---- Keyword highlighting ----

QString VTDocumentProofing::className(Kind kind) {
    // Indexed by Kind, so the order has to follow the enum. These texts are also the type names in
    // the scripts and the keys in the JSON sent to the page. KindCount and anything above it give
    // an empty name.
    static const QString names[KindCount] = {"vtavoid", "vtalt", "vthighlight", "vttemp", "vtpassive", "vtdoublewords"};
    return kind < KindCount ? names[kind] : QString();
}

// Text for a script: "false" only when the document is marked as not Latin. Without a document it
// is "true".
QString VTDocumentProofing::latin() const {
    return boolText(!(m_document && VTDocumentSettings::of(*m_document).nonLatin()));
}

QStringList VTDocumentProofing::kindWords(Kind kind) const {
    switch (kind) {
        case Avoid: return lines(defaults().stringForKey(QStringLiteral("avoidWords")));
        case Alternate: return lines(defaults().stringForKey(QStringLiteral("alternateWords")));
        case Highlight: return lines(defaults().stringForKey(QStringLiteral("highlightWords")));
        // The cast is needed because taking over the panel's words also updates m_tempWords,
        // although this method is const.
        case Temporary: return lines(const_cast<VTDocumentProofing*>(this)->syncedPanelTempWordsForHighlighting());
        // Passive and DoubleWords have no word list here. Their scripts are sent an empty array
        // along with the type name.
        default: return {};
    }
}

// One object with a word list for each of the four kinds that have one, keyed by class name.
// Building it also copies the panel's present text into m_tempWords, so words typed but not yet
// applied are included.
QString VTDocumentProofing::getJSONKeywords() {
    QJsonObject lists;
    lists.insert("vtavoid", QJsonArray::fromStringList(kindWords(Avoid)));
    lists.insert("vtalt", QJsonArray::fromStringList(kindWords(Alternate)));
    const QVariant highlight = defaults().objectForKey(QStringLiteral("highlightWords"));
    const QStringList highlightWords =
        highlight.isValid() ? lines(VTHorizontalSpace::trimHorizontal(defaults().stringForKey(QStringLiteral("highlightWords"))))
                            : QStringList{QString("")};
    // If the default was never set, the page still receives a list under this key, holding one
    // empty word.
    lists.insert("vthighlight", QJsonArray::fromStringList(highlightWords));
    lists.insert("vttemp", QJsonArray::fromStringList(lines(VTHorizontalSpace::trimHorizontal(syncedPanelTempWordsForHighlighting()))));
    return compactJSON(lists);
}

// Reports m_kinds, that is, which kinds are wanted, and not whether highlighting as a whole is on.
QString VTDocumentProofing::JSShouldCheckHighlightTypes() const {
    QJsonObject states;
    for (int k = 0; k < KindCount; ++k) states.insert(className(Kind(k)), m_kinds[k]);
    return compactJSON(states);
}

// A name that belongs to no kind gives false.
bool VTDocumentProofing::checkHighlight(const QString& name) const {
    for (int k = 0; k < KindCount; ++k)
        if (className(Kind(k)) == name) return m_kinds[k];
    return false;
}

// Brings the buttons back in line with m_kinds, which holds the wanted kinds; m_toggleButtons
// holds what the buttons show. DoubleWords has no button and is left out.
void VTDocumentProofing::setToggleButtonsFromFlags() {
    for (Kind k : {Alternate, Avoid, Passive, Highlight, Temporary}) {
        m_toggleButtons[k] = m_kinds[k];
        if (m_keywordsPanel) m_keywordsPanel->setKindChecked(tagForKind(k), m_kinds[k]);
    }
}

// Changes the buttons and not m_kinds. That is how switching highlighting off can clear all
// buttons, and setToggleButtonsFromFlags() can restore the former choice when it comes on again.
void VTDocumentProofing::setAllToggleButtons(bool on) {
    for (Kind k : {Alternate, Avoid, Passive, Highlight, Temporary}) {
        m_toggleButtons[k] = on;
        if (m_keywordsPanel) m_keywordsPanel->setKindChecked(tagForKind(k), on);
    }
}

void VTDocumentProofing::toggleOtherHighlights(const QString& name) {
    // Single kinds can be switched from the page only while highlighting as a whole is on;
    // otherwise marks would appear in a page that is meant to have none.
    if (!defaults().boolForKey(QStringLiteral("autoHighlight"))) return;
    if (name == className(DoubleWords)) {
        // Handled apart from the others because this kind has neither a button to update nor a
        // word list to send.
        const bool wasOn = m_kinds[DoubleWords];
        m_kinds[DoubleWords] = !wasOn;
        if (wasOn)
            run(QStringLiteral("Vantry.document.unhighlightAvoid(\"vtdoublewords\")"));
        else
            run(QStringLiteral("Vantry.document.highlightAvoid([],{type: \"vtdoublewords\", latin: %1})").arg(latin()));
        return;
    }
    for (Kind k : {Passive, Temporary, Highlight, Avoid, Alternate}) {
        if (className(k) != name) continue;
        // The wanted kind, its button and the marks change together here, whereas
        // toggleHighlights() below leaves m_kinds alone. An unknown name matches no kind and
        // changes nothing.
        m_kinds[k] = !m_kinds[k];
        m_toggleButtons[k] = m_kinds[k];
        if (m_keywordsPanel) m_keywordsPanel->setKindChecked(tagForKind(k), m_kinds[k]);
        if (m_kinds[k])
            run(QStringLiteral("Vantry.document.highlightAvoid(%1,{type: \"%2\", latin: %3})")
                    .arg(jsonList(kindWords(k)), name, latin()));
        else
            run(QStringLiteral("Vantry.document.unhighlightAvoid(\"%1\")").arg(name));
        return;
    }
}

// Takes the state the control already has; it does not flip it. Tags outside 1 to 5 are refused
// before they can index the table: tag 4 is Temporary and marks with the class "vttemp", using the
// text now in the panel.
void VTDocumentProofing::toggleHighlights(int tag, bool on) {
    if (!m_document || m_document->isHTML() || tag < 1 || tag > 5) return;
    if (QWidget* w = window())
        if (auto* drawer = w->findChild<VTDrawerView*>()) drawer->setCustomText(QString());
    const Kind kind = kTagKinds[tag];
    m_toggleButtons[kind] = on;
    if (!on) {
        run(QStringLiteral("Vantry.document.unhighlightAvoid(\"%1\")").arg(className(kind)));
        return;
    }
    run(QStringLiteral("Vantry.document.highlightAvoid(%1,{type: \"%2\", latin: %3})")
            .arg(jsonList(kindWords(kind)), className(kind), latin()));
}

void VTDocumentProofing::updateHighlightCount(const QString& json) {
    // Text that cannot be parsed yields an empty object, hence an empty type, and is turned away
    // by the test below.
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    const QString type = o.value("type").toString();
    if (type != u"avoid" && type != u"alternate" && type != u"passive" && type != u"custom") return;
    const QJsonValue v = o.value("value");
    // The value may be text or a number: 12 becomes "12". Any other type gives an empty count.
    // What is stored and shown is limited to 32 characters.
    const QString value = v.isString() ? v.toString() : v.isDouble() ? QString::number(v.toDouble()) : QString();
    m_counts.insert(type, value.left(32));
    // The typed keywords' matches, as the page counted them.
    if (type == u"custom") setCustomMatchesCount(value.left(32));
    if (m_keywordsPanel) {
        // The same numbers scrollToHighlight() understands: 201 to 203 and 205. Its 204,
        // "keywords", gets no count from here.
        const int tag = type == u"avoid" ? 201 : type == u"alternate" ? 202 : type == u"custom" ? 203 : 205;
        m_keywordsPanel->setCountText(tag, value.left(32));
    }
}

void VTDocumentProofing::clearHighlightCounts() {
    for (const char* type : {"avoid", "alternate", "passive", "custom"}) m_counts.insert(type, QString(""));
}

// Switches highlighting as a whole. The work waits for the next turn of the event loop and looks
// at m_highlightMenuOn only then, so a caller can steer it by setting the flag beforehand, as
// endKeywordEditing() does.
void VTDocumentProofing::runJavaScriptHighlighter() {
    if (!m_document || m_document->isHTML()) return;
    QPointer<VTDocumentProofing> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        VTDocumentProofing& p = *self;
        // Passing false clears the marks of all kinds. This happens in both directions, so that
        // switching on starts from a page without old marks.
        p.run(QStringLiteral("Vantry.document.unhighlightAvoid(false)"));
        if (p.m_highlightMenuOn) {
            defaults().setBool(false, QStringLiteral("autoHighlight"));
            p.run(QStringLiteral("Vantry.config.shouldHighlight = false;"));
            p.m_highlightMenuOn = false;
            p.setAllToggleButtons(false);
        } else {
            defaults().setBool(true, QStringLiteral("autoHighlight"));
            const QString lists = p.getJSONKeywords();
            p.run(QStringLiteral("Vantry.config.shouldHighlight = true;"));
            p.run(QStringLiteral("Vantry.document.highlightAvoid(%1,{type: false, latin: %2})").arg(lists, p.latin()));
            p.m_highlightMenuOn = true;
            // Fresh marks are visible, so a hiding by highlightAvoidWords() from before no longer
            // holds.
            p.m_avoidMarksShown = true;
            p.setToggleButtonsFromFlags();
        }
        // Asked after the marking script, so the number covers the marks just made, or none after
        // switching off.
        p.run(QStringLiteral("document.querySelectorAll('#wrapper .vttemp').length"), [self](const QString& answer) {
            if (self) self->setCustomMatchesCount(answer);
        });
        // showTempKeywordsPanel() takes this flag as a reason to open whatever its button says, so
        // the flag may be cleared only after the call.
        if (p.m_highlightNewDocuments) p.showTempKeywordsPanel(0);
        p.m_highlightNewDocuments = false;
    });
}

void VTDocumentProofing::pageDidBecomeReady() {
    // HTML documents get no keyword marks, neither here nor in the other highlighting commands.
    if (!m_document || m_document->isHTML()) return;
    // Highlighting that is on stays on in a page loaded again (or one that was not ready yet
    // when it was switched on): a page without marks gets them.
    if (m_highlightMenuOn) {
        run(QStringLiteral("if(!document.querySelector('#wrapper span.vthl')){Vantry.config.shouldHighlight=true;"
                           "Vantry.document.highlightAvoid(%1,{type: false, latin: %2});}")
                .arg(getJSONKeywords(), latin()));
        return;
    }
    // runJavaScriptHighlighter() is a switch and runs later. A second call queued by another ready
    // signal would turn the highlighting off again, so it is queued at most once.
    if (!m_highlightNewDocuments || m_autoHighlightQueued) return;
    m_autoHighlightQueued = true;
    runJavaScriptHighlighter();
}

void VTDocumentProofing::pageDidUpdateInPlace() {
    if (!m_document || m_document->isHTML() || !m_highlightMenuOn) return;
    // The text kept from before still has its marks, so the check for a page without any would
    // leave the new text bare: every kind is marked again (the page clears a kind first), and
    // marks the writer hid stay hidden.
    run(QStringLiteral("Vantry.config.shouldHighlight=true;Vantry.document.highlightAvoid(%1,{type: false, latin: %2});%3")
            .arg(getJSONKeywords(), latin(),
                 m_avoidMarksShown ? QString() : QStringLiteral("Vantry.document.highlightAvoidWords(false);")));
}

void VTDocumentProofing::highlightAvoidWords() {
    if (!m_document || m_document->isHTML()) return;
    // While highlighting is on the command hides its marks and shows them again (each time
    // hiding only would leave them hidden for good).
    const bool show = m_highlightMenuOn ? !m_avoidMarksShown : true;
    // Remembered only while highlighting is on, when pageDidUpdateInPlace() needs it to keep
    // hidden marks hidden. With highlighting off the command always shows.
    if (m_highlightMenuOn) m_avoidMarksShown = show;
    run(show ? QStringLiteral("Vantry.document.highlightAvoidWords(true);")
             : QStringLiteral("Vantry.document.highlightAvoidWords(false);"));
}

void VTDocumentProofing::highlightErrors() {
    // The stored default is the state itself, so the choice carries over to other documents and
    // later sessions; the page is told the new value.
    const bool on = !defaults().boolForKey(QStringLiteral("shouldHighlightMarkupErrors"));
    defaults().setBool(on, QStringLiteral("shouldHighlightMarkupErrors"));
    run(on ? QStringLiteral("Vantry.document.highlightErrors(true)")
           : QStringLiteral("Vantry.document.highlightErrors(false)"));
}

void VTDocumentProofing::scrollToHighlight(int tag, const QString& identifier,
                                           Qt::KeyboardModifiers modifiers) {
    const QString direction = (modifiers & Qt::ShiftModifier) ? QStringLiteral("prev") : QStringLiteral("next");
    static const QStringList kinds = {"avoid", "alternate", "custom", "keywords", "passive"};
    // Tags 201 to 205 choose from the list, so 203 gives "custom". Any other tag uses the
    // identifier as it was passed.
    QString kind = (tag >= 201 && tag <= 205) ? kinds[tag - 201] : identifier;
    kind = kind.trimmed();
    QString escaped;
    // The identifier can be any text and ends up between double quotes in a script. Escaping
    // character by character avoids treating an added backslash again: a"b becomes a\"b.
    for (QChar c : kind) {
        if (c == u'\\') escaped += QStringLiteral("\\\\");
        else if (c == u'"') escaped += QStringLiteral("\\\"");
        else if (c == u'\n') escaped += QStringLiteral("\\n");
        else if (c == u'\r') escaped += QStringLiteral("\\r");
        else escaped += c;
    }
    const QString script = QStringLiteral("Vantry.highlightNav.navigate(\"%1\",\"%2\")").arg(escaped, direction);
    DDLogDebug(QStringLiteral("[scrollToHighlight] id=%1 tag=%2 dir=%3 js=%4").arg(kind).arg(tag).arg(direction, script));
    run(script, [](const QString& answer) {
        DDLogDebug(QStringLiteral("[scrollToHighlight] js return: %1").arg(answer));
    });
    // The keyboard focus goes to the page, so that keys pressed next act there and not in the
    // panel.
    if (m_document && m_document->webView()) {
        if (auto* view = qobject_cast<QWidget*>(reinterpret_cast<QObject*>(m_document->webView())))
            view->setFocus();
    }
}

// ---- Temporary keywords panel ----

VTTempKeywordsPanel* VTDocumentProofing::tempKeywordsPanel() {
    // Created at first use. A match count that arrived earlier was kept in m_customMatches and is
    // handed over now.
    if (!m_keywordsPanel) {
        m_keywordsPanel = new VTTempKeywordsPanel(this);
        m_keywordsPanel->setCustomMatchesCount(m_customMatches);
    }
    return m_keywordsPanel;
}

// The panel's field wins over the stored words, so highlighting uses what is visible there even if
// it was not applied. The set flag is raised even for an empty text.
QString VTDocumentProofing::syncedPanelTempWordsForHighlighting() {
    m_tempWords = panelTempKeywordsStringForStatePersistence();
    m_tempWordsSet = true;
    return m_tempWords;
}

QString VTDocumentProofing::panelTempKeywordsStringForStatePersistence() const {
    if (m_keywordsPanel) return m_keywordsPanel->keywordField()->toPlainText();
    // Never null: words that were not set come out as an empty text, so what is saved is a string
    // in either case.
    return m_tempWords.isNull() ? QString("") : m_tempWords;
}

// Member, field and default are set together. If the field were left out, the next highlighting
// would read its old text and overwrite the words applied here. No value counts as an empty text.
void VTDocumentProofing::applyPanelTempKeywordsFromSavedState(const std::optional<QString>& keywords) {
    const QString v = keywords.value_or(QString(""));
    m_tempWords = v;
    m_tempWordsSet = true;
    if (m_keywordsPanel) m_keywordsPanel->keywordField()->setPlainText(v);
    defaults().setObject(v, QStringLiteral("tempWords"));
}

void VTDocumentProofing::reconcilePanelTempKeywordsFromSavedDocumentState() {
    // Saved state belongs to a local file, so a document that has not been saved, or comes from
    // elsewhere, keeps its present words.
    if (!m_document || m_document->fileURL().isEmpty() || !m_document->fileURL().isLocalFile()) return;
    QPointer<VTDocumentProofing> self(this);
    DocumentStateManager::sharedManager().loadStateForDocument(
        m_document->fileURL(), [self](const std::optional<QVariantMap>& state, const VTError&) {
            if (!self || !state) return;
            const QVariant keywords = state->value(QStringLiteral("panelTempKeywords"));
            // An entry that is absent or not a string changes nothing, while a saved empty string
            // does clear the words. The answer may come after the document has closed, which the
            // guarded pointer notices.
            if (keywords.typeId() == QMetaType::QString) self->applyPanelTempKeywordsFromSavedState(keywords.toString());
        });
}

// Applies the typed keywords: stores them as the default and in the document's state, then marks
// the page anew.
void VTDocumentProofing::endKeywordEditing() {
    if (!m_document) return;
    m_tempWords = m_keywordsPanel ? m_keywordsPanel->keywordField()->toPlainText() : m_tempWords;
    if (m_tempWords.isNull()) m_tempWords = QString("");
    defaults().setObject(m_tempWords, QStringLiteral("tempWords"));
    VTDocumentWindowState::of(*m_document)
        .updateDocumentState({{QStringLiteral("panelTempKeywords"), m_tempWords}});
    defaults().setBool(true, QStringLiteral("autoHighlight"));
    run(QStringLiteral("Vantry.config.shouldHighlight = true;"));
    // The highlighter below is a switch. Pretending that highlighting is off makes it take the
    // branch that turns it on, which clears the old marks and sets new ones for the changed words.
    m_highlightMenuOn = false;
    runJavaScriptHighlighter();
}

void VTDocumentProofing::clearTempWords() {
    if (m_keywordsPanel) {
        m_keywordsPanel->keywordField()->setPlainText(QString());
        m_keywordsPanel->applyButton()->setFocus();
    }
    // Needed when no panel exists: endKeywordEditing() then saves the member, which would still
    // hold the old words.
    m_tempWords = QString("");
    endKeywordEditing();
}

void VTDocumentProofing::setKeywordDrawerButton(QAbstractButton* button) {
    m_keywordDrawerButton = button;
    // The button may be made after the state was set, so it takes over the present one.
    if (button) button->setChecked(m_keywordDrawerOn);
}

// m_keywordDrawerOn is the real state and the button shows it. Setting the check mark from code
// does not emit clicked(), so this does not lead back into showTempKeywordsPanel().
void VTDocumentProofing::setKeywordDrawerOn(bool on) {
    m_keywordDrawerOn = on;
    if (m_keywordDrawerButton) m_keywordDrawerButton->setChecked(on);
}

void VTDocumentProofing::setCustomMatchesCount(const QString& count) {
    m_customMatches = count;
    if (m_keywordsPanel) m_keywordsPanel->setCustomMatchesCount(count);
}

void VTDocumentProofing::showTempKeywordsPanel(int senderTag) {
    if (!m_document || m_document->isHTML()) {
        // Nothing opens for an HTML document: the toggle that flipped itself goes back.
        if (m_keywordDrawerButton) m_keywordDrawerButton->setChecked(m_keywordDrawerOn);
        return;
    }
    QWidget* w = window();
    if (w)
        if (auto* drawer = w->findChild<VTDrawerView*>()) drawer->setCustomText(QString());
    // The statistics give the drawer up: their next showing opens it again instead of closing it.
    if (VTDocumentStatistics* stats = VTDocumentStatistics::forDocument(m_document, false)) {
        stats->setStatsShowing(false);
        stats->setReadabilityShowing(false);
    }
    // Another pane of the bottom area may have taken the panel out of the window (the export
    // strip does): then it is closed.
    if (m_keywordDrawerOn && m_keywordDrawerButton && w && (!m_keywordsPanel || !w->isAncestorOf(m_keywordsPanel)))
        m_keywordDrawerOn = false;
    // The drawer's toggle has flipped its own state before it asks (any tag but 1); a menu
    // item (tag 1) asks with the state as it was.
    const bool buttonOn = m_keywordDrawerButton ? m_keywordDrawerButton->isChecked() : m_keywordDrawerOn;
    // A click with the drawer closed has checked the button and opens; a click with it open has
    // unchecked it and closes. Tag 1 opens exactly when the drawer is closed. A document flagged
    // for highlighting opens in any case.
    const bool open = (senderTag == 1 && !m_keywordDrawerOn) || (senderTag != 1 && buttonOn && !m_keywordDrawerOn) ||
                      m_highlightNewDocuments;
    VTTempKeywordsPanel* panel = tempKeywordsPanel();
    auto host = m_drawerHost;
    // Without a host the panel lies along the window's bottom edge. The captured this relies on
    // the deferred calls below, which test self before they call the host.
    if (!host)
        host = [this](QWidget* p, bool show, int height) {
            QWidget* win = window();
            if (!win) return;
            if (show) {
                p->setParent(win);
                p->setGeometry(0, win->height() - height, win->width(), height);
                p->show();
                p->raise();
            } else {
                p->hide();
            }
        };
    if (open) {
        // Has to come before getJSONKeywords() below, which reads the words back from this field:
        // a panel just created is empty and would wipe m_tempWords.
        panel->keywordField()->setPlainText(m_tempWords);
        QPointer<VTDocumentProofing> self(this);
        QPointer<VTTempKeywordsPanel> p(panel);
        QTimer::singleShot(0, this, [self, p, host] {
            if (self && p) host(p, true, kKeywordDrawerOpenHeight);
        });
        setKeywordDrawerOn(true);
        // Remembers whether highlighting was on before the panel opened, so that closing it
        // switches off only what opening it switched on.
        if (m_highlightMenuOn) {
            m_highlightWasOn = true;
        } else {
            m_highlightWasOn = false;
            defaults().setBool(true, QStringLiteral("autoHighlight"));
            run(QStringLiteral("Vantry.config.shouldHighlight = true;"));
            run(QStringLiteral("Vantry.document.highlightAvoid(%1, {type: false, latin: %2})").arg(getJSONKeywords(), latin()));
            m_highlightMenuOn = true;
        }
        // Shows the wanted kinds in the panel, which may have been created a moment ago and knows
        // nothing of them yet.
        setToggleButtonsFromFlags();
        run(QStringLiteral("document.querySelectorAll('#wrapper .vttemp').length"), [self](const QString& answer) {
            // An answer that is not a positive number, such as an empty one, is shown as "0".
            if (self) self->setCustomMatchesCount(answer.toInt() > 0 ? answer : QStringLiteral("0"));
        });
        return;
    }
    if (!m_keywordDrawerOn) {
        setKeywordDrawerOn(false);  // a toggle that asked to close what is not open
        return;
    }
    QPointer<VTDocumentProofing> self(this);
    QPointer<VTTempKeywordsPanel> p(panel);
    QTimer::singleShot(0, this, [self, p, host] {
        if (self && p) host(p, false, kKeywordDrawerClosingHeight);
    });
    setKeywordDrawerOn(false);
    // Highlighting that was on before the panel opened stays on. Otherwise the default, the page's
    // switch, the flag and the marks are all taken back.
    if (!m_highlightWasOn) {
        defaults().setBool(false, QStringLiteral("autoHighlight"));
        run(QStringLiteral("Vantry.config.shouldHighlight = false;"));
        m_highlightMenuOn = false;
        run(QStringLiteral("Vantry.document.unhighlightAvoid(false)"));
    }
}

// ---- Word repetition ----

QStringList VTDocumentProofing::temporaryIgnoreWords() const {
    std::lock_guard<std::mutex> lock(m_tempIgnoreMutex);
    return m_tempIgnoreRepeatedWords;
}

std::optional<QString> VTDocumentProofing::highlightRepeatedWordsForRender(const QString& text, int scope) {
    VTWordRepetition::Context context;
    // A copy for the whole run: words ignored while it is working count from the next render on.
    context.temporaryIgnoreWords = temporaryIgnoreWords();
    QPointer<MarkdownDocument> doc(m_document);
    MarkdownDocument* raw = m_document.data();
    context.isOn = [raw] { return raw && raw->highlightRepeats(); };
    context.fileSize = raw ? raw->renderTexts().fileSize() : 0;
    context.progress = [doc](const QVariantMap& progress) {
        // Progress arises on the worker, so it is posted to the application's thread. Whether the
        // document still exists is tested there, when the call is carried out.
        QMetaObject::invokeMethod(qApp, [doc, progress] {
            if (doc) VTRenderServices::current().setProgress(*doc, progress);
        }, Qt::QueuedConnection);
    };
    return VTWordRepetition::highlightForScope(text, scope, context);
}

// Follows each change of the ignored words. The render comes after a delay, while the panel's
// lists are updated at once, so the user sees the change without waiting for the page.
void VTDocumentProofing::reprocessAfterIgnoreChange() {
    if (!m_document) return;
    if (m_document->documentWindow()) m_document->documentWindow()->startSpinner();
    // Set before the refresh that reads it; the delayed call below sets no flags of its own.
    m_document->flags().setFirstLoad(true);
    QPointer<VTDocumentProofing> self(this);
    QTimer::singleShot(m_reprocessDelayMs, this, [self] {
        if (self && self->m_document) self->refreshPreview(self->m_document);
    });
    updateWordRepetitionPanelData();
}

// Switches the mode by the document's highlightRepeats(). Switching on hides the style button and
// shows the panel; switching off takes the panel away and brings the button back if the user wants
// it.
void VTDocumentProofing::checkWordRepetition() {
    if (!m_document || m_document->isHTML()) return;
    if (m_document->highlightRepeats()) {
        if (m_repetitionPanel) {
            m_repetitionPanel->dismiss();
            m_repetitionPanel->deleteLater();
            // The panel itself is deleted a little later by the event loop. Clearing the pointer
            // now makes the next switching on create a new one and not reuse the one on its way
            // out.
            m_repetitionPanel = nullptr;
        }
        const QVariant picker = defaults().objectForKey(QStringLiteral("showStylePicker"));
        if (!picker.isValid() || defaults().boolForKey(QStringLiteral("showStylePicker")))
            setPreviewStyleButtonHidden(false);
        VTDocumentSettings::of(*m_document).setHighlightRepeats(false);
    } else {
        setPreviewStyleButtonHidden(true);
        // Set before the panel is presented and before the refresh at the end, so both already
        // find the mode on.
        VTDocumentSettings::of(*m_document).setHighlightRepeats(true);
        presentWordRepetitionPanelIfNeeded();
    }
    m_document->flags().setFirstLoad(true);
    m_document->setVeryFirstLoad(true);
    refreshPreview();
}

void VTDocumentProofing::toggleWordRepetitionScope(int segment) {
    if (!m_document || !m_document->highlightRepeats()) return;
    // 0 stands for the whole text, 1 for paragraphs and 2 for sentences. Other numbers go to the
    // nearest end: -1 becomes 0 and 7 becomes 2.
    m_highlightRepeatsScope = std::clamp(segment, 0, 2);
    m_document->flags().setFirstLoad(true);
    m_document->setVeryFirstLoad(true);
    run(QStringLiteral("Vantry.config.update()"));
    updateWordRepetitionPanelData();
    refreshPreview();
}

void VTDocumentProofing::addTemporaryIgnoreWord(const QString& word) {
    {
        // The lock ends with this block, before the reprocessing. That updates the panel, which
        // calls temporaryIgnoreWords() and takes the same mutex; a std::mutex locked twice by one
        // thread would hang.
        std::lock_guard<std::mutex> lock(m_tempIgnoreMutex);
        if (!m_tempIgnoreRepeatedWords.contains(word)) m_tempIgnoreRepeatedWords << word;
    }
    reprocessAfterIgnoreChange();
}

void VTDocumentProofing::removeTemporaryIgnoreWord(const QString& word) {
    {
        std::lock_guard<std::mutex> lock(m_tempIgnoreMutex);
        // As in adding, the lock must be given up before the panel is updated. A word that is not
        // in the list changes nothing, but the page is rendered again all the same.
        m_tempIgnoreRepeatedWords.removeAll(word);
    }
    reprocessAfterIgnoreChange();
}

void VTDocumentProofing::addIgnoreWord(const QString& word) {
    // This list is a user default, one word per line, so it holds for all documents, unlike the
    // temporary words, which live in this object.
    QStringList list = lines(defaults().stringForKey(QStringLiteral("repetitionIgnoreWords")));
    if (!list.contains(word)) {
        list << word;
        defaults().setObject(list.join(u'\n'), QStringLiteral("repetitionIgnoreWords"));
    }
    reprocessAfterIgnoreChange();
}

void VTDocumentProofing::removeIgnoreWord(const QString& word) {
    // An empty word would match the blank lines of the list and remove them.
    if (word.isEmpty()) return;
    QStringList list = lines(defaults().stringForKey(QStringLiteral("repetitionIgnoreWords")));
    // Written back only if something was removed, so the default is not created by a removal that
    // found nothing.
    if (list.removeAll(word) > 0)
        defaults().setObject(list.join(u'\n'), QStringLiteral("repetitionIgnoreWords"));
    reprocessAfterIgnoreChange();
}

QString VTDocumentProofing::getTempIgnoredWords() const {
    // For the words a and b this gives "<li>a</li><li>b</li>". An empty list still gives one empty
    // item.
    return QStringLiteral("<li>%1</li>").arg(temporaryIgnoreWords().join(QStringLiteral("</li><li>")));
}

void VTDocumentProofing::addIgnoreWordFromSelectedItem() {
    const QString word = currentWord();
    if (word.isEmpty()) return;
    addIgnoreWord(word);
    // Spelling answers cached for texts with this word are dropped too, so they are worked out
    // anew.
    removeCachedObjectsContaining(word);
    clearCurrentElement();
}

void VTDocumentProofing::addTemporaryIgnoreWordFromSelectedItem() {
    const QString word = currentWord();
    if (word.isEmpty()) return;
    addTemporaryIgnoreWord(word);
    clearCurrentElement();
}

// ---- Word repetition panel ----

void VTDocumentProofing::presentWordRepetitionPanelIfNeeded() {
    if (!m_repetitionPanel) {
        m_repetitionPanel = new WordRepetitionPanelController;
        // Ownership passes to this object; the destructor and checkWordRepetition() delete the
        // panel earlier when needed.
        m_repetitionPanel->setParent(this);
        // The panel stores these functions, so each one tests the guarded pointer before it calls
        // back.
        QPointer<VTDocumentProofing> self(this);
        WordRepetitionPanelController::Target target;
        target.addTemporaryIgnoreWord = [self](const QString& w) { if (self) self->addTemporaryIgnoreWord(w); };
        target.removeTemporaryIgnoreWord = [self](const QString& w) { if (self) self->removeTemporaryIgnoreWord(w); };
        target.addIgnoreWord = [self](const QString& w) { if (self) self->addIgnoreWord(w); };
        target.removeIgnoreWord = [self](const QString& w) { if (self) self->removeIgnoreWord(w); };
        target.startSpinner = [self] {
            if (self && self->m_document && self->m_document->documentWindow())
                self->m_document->documentWindow()->startSpinner();
        };
        target.setFirstLoad = [self] {
            if (self && self->m_document) self->m_document->flags().setFirstLoad(true);
        };
        target.updateWordRepetitionPanelData = [self] { if (self) self->updateWordRepetitionPanelData(); };
        target.refreshPreview = [self] { if (self) self->refreshPreview(self->m_repetitionPanel); };
        target.runScript = [self](const QString& script) { if (self) self->run(script); };
        m_repetitionPanel->setTarget(target);
    }
    QWidget* w = window();
    // Without a window the panel exists but is not shown, and its lists stay empty until an
    // update.
    if (!w) return;
    m_repetitionPanel->presentLeftOfWindow(w);
    updateWordRepetitionPanelData();
}

void VTDocumentProofing::updateWordRepetitionPanelData() {
    if (!m_repetitionPanel) return;
    // Words ignored everywhere are listed with count 0, since they are left out of the counting,
    // and with the ignored mark set. Blank lines of the default are skipped.
    QList<VTRepeatedWordItem> global;
    for (const QString& line : lines(defaults().stringForKey(QStringLiteral("repetitionIgnoreWords"))))
        if (!line.isEmpty()) global.append({line, 0, true});
    m_repetitionPanel->setRepeatedWordItems(computeRepeatedWordItems(), global);
}

// Works in two passes: first it finds which stems repeat inside a single piece of the chosen
// scope, then it counts those stems over the whole text.
QList<VTRepeatedWordItem> VTDocumentProofing::computeRepeatedWordItems() const {
    if (!m_document) return {};
    QSet<QString> ignore(VTWordRepetition::stopWords().begin(), VTWordRepetition::stopWords().end());
    for (const QString& line : lines(defaults().stringForKey(QStringLiteral("repetitionIgnoreWords"))))
        if (!line.isEmpty()) ignore.insert(line);
    const QStringList temporary = temporaryIgnoreWords();
    // Headers go first, then images and links, then callout markup, so that words in them do not
    // count as repetitions in the prose.
    const QString text = MultiMarkdown::stripCalloutMarkup(MultiMarkdown::stripMarkdownImagesAndLinks(
        MultiMarkdown::stripMMDHeaders(m_document->text(), false)));
    QSet<QString> repeated;
    auto addAll = [&](const QString& piece) {
        for (const QString& r : VTReadingMetrics::arrayOfRepeatedWords(piece))
            if (!r.isEmpty()) repeated.insert(r.toLower());
    };
    // The scope decides what counts as near: each sentence is examined alone for 2, each paragraph
    // for 1, and otherwise the text as one piece. A word used once in each of two sentences is
    // thus no repetition for 2, but may be one for 0.
    const int scope = m_highlightRepeatsScope;
    if (scope == 2) {
        for (const auto& s : platform::TextBreaks::segments(text, platform::TextBreaks::Unit::Sentence))
            if (s.length > 0) addAll(text.mid(s.start, s.length));
    } else if (scope == 1) {
        for (const QString& p : VTReadingMetrics::arrayOfParagraphs(text).value_or(QStringList())) addAll(p);
    } else {
        addAll(text);
    }
    // The counts cover the whole text for any scope. A stem that repeats within one sentence is
    // therefore listed with all its occurrences.
    QHash<QString, qint64> counts;
    auto it = VTWordRepetition::wordPattern().globalMatch(text);
    while (it.hasNext()) {
        const QString w = it.next().captured(1);
        QString bare = w.toLower();
        // Both forms of the apostrophe are removed before stemming, so "don't" is counted together
        // whichever one was typed.
        bare.remove(QChar(0x2019));
        bare.remove(u'\'');
        const QString k = PorterStemmer::stemFromString(bare).value_or(w.toLower());
        // The ignore list is asked for the word as written and for its stem, so an entry of either
        // form works. The set of repeated words holds lower case, so the stem is compared in lower
        // case.
        if (ignore.contains(w) || ignore.contains(k) || !repeated.contains(k.toLower())) continue;
        ++counts[k];
    }
    const int threshold = VTReadingMetrics::repetitionMinimumRepeats();
    QList<VTRepeatedWordItem> items;
    // Temporarily ignored words stay in the list with their mark, so the panel can offer to take
    // them back. Permanently ignored ones were left out above.
    for (auto c = counts.cbegin(); c != counts.cend(); ++c)
        if (c.value() >= threshold) items.append({c.key(), c.value(), temporary.contains(c.key())});
    // The hash has no fixed order, so the rows are sorted: highest count first, equal counts by
    // stem. Counts of 3 for "c", 5 for "b" and 3 for "a" give b, a, c.
    std::sort(items.begin(), items.end(), [](const VTRepeatedWordItem& a, const VTRepeatedWordItem& b) {
        return a.count != b.count ? a.count > b.count : a.stem < b.stem;
    });
    return items;
}

// ---- Services ----

void VTDocumentProofing::installServices() {
    // Installed at every call (it is cheap), so that these stay in force whatever came since.
    VTRenderServices services;
    services.highlightRepeatedWords = [](MarkdownDocument& document, const QString& text) {
        // On the render's worker: the registry, never the document's children.
        if (VTDocumentProofing* proofing = registered(&document))
            return proofing->highlightRepeatedWordsForRender(text, proofing->highlightRepeatsScope());
        // Without the document's proofing nothing chose a scope: the whole text.
        VTWordRepetition::Context context;
        // The document is captured by reference, so this function may be used only during the call
        // it is made for.
        context.isOn = [&document] { return document.highlightRepeats(); };
        context.fileSize = document.renderTexts().fileSize();
        return VTWordRepetition::highlightForScope(text, 0, context);
    };
    services.applyPanelTempKeywordsFromSavedState = [](MarkdownDocument& document, const QString& keywords) {
        // forDocument() creates the object if need be and gives null only for a null document, so
        // its result is used here without a test.
        VTDocumentProofing::forDocument(&document)->applyPanelTempKeywordsFromSavedState(keywords);
    };
    services.reconcilePanelTempKeywordsFromSavedDocumentState = [](MarkdownDocument& document) {
        VTDocumentProofing::forDocument(&document)->reconcilePanelTempKeywordsFromSavedDocumentState();
    };
    VTRenderServices::install(services);
    // The context menu offers "unignore" only for words this document ignores.
    VTPreviewContextMenu::setIgnoredWordsProvider([](MarkdownDocument& document) {
        return platform::SpellChecker::shared().ignoredWords(VTDocumentSettings::of(document).spellTag());
    });
}
