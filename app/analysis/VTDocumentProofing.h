#pragma once
// A document's proofing in the preview (one per MarkdownDocument, a child object found with
// forDocument()): the spelling and grammar checks the page asks for, with a cache of results
// per text; the actions on the word under the pointer; error stepping; proofing mode with its
// title-bar button and the "Close without saving annotations?" sheet; keyword highlighting
// (word lists, kind states, toggles, counts, navigation) and the temporary keywords panel;
// word repetition (switch, scope, ignore lists) and its side panel. Main thread, except
// temporaryIgnoreWords(), which a render's worker reads.
//
// Every script goes through the script runner (default: the document's runJavascript and
// safeExecuteJavaScript); answers arrive in callbacks, so a step that needs the page's answer
// continues there. Every value handed to a page script is a JavaScript string literal or
// compact JSON.
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <mutex>

#include "app/analysis/VTTempKeywordsPanel.h"
#include "app/analysis/WordRepetitionPanelController.h"

class MarkdownDocument;
class QAbstractButton;
class QPlainTextEdit;
#include <QToolButton>
class QWidget;


class VTDocumentProofing : public QObject {
    Q_OBJECT
  public:
    static VTDocumentProofing* forDocument(MarkdownDocument* document, bool create = true);
    ~VTDocumentProofing() override;

    // ---- Seams (tests replace them) ----
    struct ScriptRunner {
        std::function<void(const QString& script, std::function<void(const QString&)> done)> run;
        std::function<void(const QString& script)> safeRun;
    };
    void setScriptRunner(ScriptRunner runner) { m_runner = std::move(runner); }
    // The full re-render (default: the document's refreshPreview).
    void setPreviewRefresher(std::function<void(QObject* sender)> refresher) {
        m_refresh = std::move(refresher);
    }
    // Shows the proofing end sheet and reports the button's response (1000 first, 1001
    // second). Default: a window-modal message box on the document's window.
    void setAlertPresenter(std::function<void(std::function<void(int)>)> presenter) {
        m_alert = std::move(presenter);
    }
    // Opens or closes the bottom drawer holding the keywords panel. Default: the panel laid
    // over the bottom of the document's window.
    void setDrawerHost(std::function<void(QWidget* panel, bool open, int height)> host) {
        m_drawerHost = std::move(host);
    }
    // The delay before an ignore-list change reprocesses (1.0 s; tests shorten it).
    void setReprocessDelayMs(int ms) { m_reprocessDelayMs = ms; }

    // ---- Page bridge ----
    static const QStringList& pageScriptNames();
    QJsonValue call(const QString& name, const QJsonArray& arguments);
    // The document's window commands answered here; false for others.
    bool performCommand(const QString& name, const QVariant& argument);

    // ---- Spelling and grammar ----
    void runSpellingAndGrammarCheck();
    // Flip the document's spelling or grammar switch, then apply both to the page.
    void toggleSpellingFromMenu();
    void toggleGrammarFromMenu();
    QVariantList getSpellCheckForString(const QString& text, const QString& language);
    QVariantList getGrammarForString(const QString& text, const QString& language);
    QString spellCheckString(const QString& text);
    QString grammarCheckString(const QString& text);
    QString spellingAndGrammarCheckString(const QString& text);
    QString hasSpellCache() const;
    // The document's primary language, or the user's before a render has named it.
    QString primaryLanguage() const;
    void removeCachedObjectsContaining(const QString& word);
    int spellCacheCount() const { return int(m_spellCache.size()); }
    int checksComputed() const { return m_checksComputed; }
    void setCurrentElement(const QString& json);
    void ignoreSpellingWord();
    void unignoreSpellingWord();
    void learnSpellingWord();
    void unlearnSpellingWord();
    QStringList ignoredSpellingWords() const;
    void nextSpellingError();
    void prevSpellingError();
    // The guesses for the current word, with Learn and Ignore (a small dialog).
    void showGuesses();

    // ---- Proofing mode ----
    void toggleProofing();
    void endProofing();
    void removeProofSwitcherAlert();
    void enableProofingMenuItems(bool enabled);
    bool proofingMenuEnabled() const { return m_proofingMenuEnabled; }
    bool proofingToggleOn() const { return m_proofingToggleOn; }
    QToolButton* proofSwitcherAlert() const { return m_proofSwitcher; }
    static QString proofingButtonToolTip();

    // ---- Keyword highlighting ----
    enum Kind { Avoid = 0, Alternate, Highlight, Temporary, Passive, DoubleWords, KindCount };
    static QString className(Kind kind);
    bool kindFlag(Kind kind) const { return m_kinds[kind]; }
    void setKindFlag(Kind kind, bool on) { m_kinds[kind] = on; }
    QString getJSONKeywords();
    QString JSShouldCheckHighlightTypes() const;
    bool checkHighlight(const QString& className) const;
    void toggleOtherHighlights(const QString& className);
    void updateHighlightCount(const QString& json);
    void runJavaScriptHighlighter();
    // A kind checkbox of the keywords panel (tags 1-5) switched.
    void toggleHighlights(int tag, bool on);
    void highlightAvoidWords();
    void highlightErrors();
    // A count button (tags 201-205) or a control with an identifier.
    void scrollToHighlight(int tag, const QString& identifier, Qt::KeyboardModifiers modifiers);
    void clearHighlightCounts();
    bool highlightMenuItemOn() const { return m_highlightMenuOn; }
    void setHighlightMenuItemOn(bool on) { m_highlightMenuOn = on; }
    // The five toggle buttons' states (avoid, alternate, highlight, temporary, passive).
    bool toggleButtonOn(Kind kind) const { return m_toggleButtons[kind]; }
    // The count labels by type ("avoid", "alternate", "passive", "custom") and the temporary
    // keywords' match count.
    QString highlightCount(const QString& type) const { return m_counts.value(type); }
    QString customMatchesCount() const { return m_customMatches; }
    bool highlightNewDocuments() const { return m_highlightNewDocuments; }
    // The page has loaded and is ready: a document flagged to highlight new documents gets its
    // one automatic highlighter run (and the keywords panel).
    void pageDidBecomeReady();
    // The page was updated in place: the highlighting that is on marks the new text too.
    void pageDidUpdateInPlace();
    void setHighlightNewDocuments(bool on) { m_highlightNewDocuments = on; }

    // ---- Temporary keywords panel ----
    void showTempKeywordsPanel(int senderTag);
    void endKeywordEditing();
    void clearTempWords();
    QString syncedPanelTempWordsForHighlighting();
    QString panelTempKeywordsStringForStatePersistence() const;
    void applyPanelTempKeywordsFromSavedState(const std::optional<QString>& keywords);
    void reconcilePanelTempKeywordsFromSavedDocumentState();
    QString tempWords() const { return m_tempWords; }
    bool tempKeywordsPanelOpen() const { return m_keywordDrawerOn; }
    // The window's toggle of the panel (it flips itself when clicked, then asks with its tag,
    // which is not 1); the proofing keeps it on while the panel is open.
    void setKeywordDrawerButton(QAbstractButton* button);
    QAbstractButton* keywordDrawerButton() const { return m_keywordDrawerButton; }
    bool highlightWasOn() const { return m_highlightWasOn; }
    VTTempKeywordsPanel* tempKeywordsPanel();
    static constexpr int kKeywordDrawerOpenHeight = 136;
    static constexpr int kKeywordDrawerClosingHeight = 118;

    // ---- Word repetition ----
    void checkWordRepetition();
    void toggleWordRepetitionScope(int segment);
    void addIgnoreWord(const QString& word);
    void removeIgnoreWord(const QString& word);
    void addTemporaryIgnoreWord(const QString& word);
    void removeTemporaryIgnoreWord(const QString& word);
    QString getTempIgnoredWords() const;
    void addIgnoreWordFromSelectedItem();
    void addTemporaryIgnoreWordFromSelectedItem();
    QStringList temporaryIgnoreWords() const;
    // The render's marking of the document's text by its scope.
    std::optional<QString> highlightRepeatedWordsForRender(const QString& text, int scope);
    // How repeated words are grouped (0 whole text, 1 paragraph, 2 sentence); the render's
    // worker reads it.
    int highlightRepeatsScope() const { return m_highlightRepeatsScope; }

    // ---- Word repetition panel (document side) ----
    void presentWordRepetitionPanelIfNeeded();
    void updateWordRepetitionPanelData();
    QList<VTRepeatedWordItem> computeRepeatedWordItems() const;
    WordRepetitionPanelController* wordRepetitionPanel() const { return m_repetitionPanel; }

    // The proofing services of the render and the statistics: repeated words, language
    // detection. Run once at start-up (idempotent).
    static void installServices();

    // The proofing object of a document from any thread (none until the document made it).
    static VTDocumentProofing* registered(const MarkdownDocument* document);

  private:
    explicit VTDocumentProofing(MarkdownDocument* document);
    void run(const QString& script, std::function<void(const QString&)> done = {});
    void safeRun(const QString& script);
    void refreshPreview(QObject* sender = nullptr);
    void reprocessAfterIgnoreChange();
    QString latin() const;
    QStringList kindWords(Kind kind) const;
    void setToggleButtonsFromFlags();
    void setAllToggleButtons(bool on);
    QString currentWord() const;
    void clearCurrentElement();
    QWidget* window() const;
    void setPreviewStyleButtonHidden(bool hidden);

    QPointer<MarkdownDocument> m_document;
    ScriptRunner m_runner;
    std::function<void(QObject*)> m_refresh;
    std::function<void(std::function<void(int)>)> m_alert;
    std::function<void(QWidget*, bool, int)> m_drawerHost;
    int m_reprocessDelayMs = 1000;

    QHash<QString, QVariantMap> m_spellCache;
    int m_checksComputed = 0;
    bool m_proofingMenuEnabled = false;
    bool m_proofingToggleOn = false;
    QPointer<QToolButton> m_proofSwitcher;

    bool m_kinds[KindCount] = {true, true, true, true, true, true};
    bool m_toggleButtons[KindCount] = {};
    bool m_highlightMenuOn = false;
    bool m_avoidMarksShown = true;  // the marks of the highlighting that is on are painted
    bool m_highlightNewDocuments = false;
    std::atomic<int> m_highlightRepeatsScope{0};
    bool m_autoHighlightQueued = false;
    QHash<QString, QString> m_counts;
    QString m_customMatches;

    QString m_tempWords;
    bool m_tempWordsSet = false;
    bool m_keywordDrawerOn = false;
    bool m_highlightWasOn = false;
    QPointer<VTTempKeywordsPanel> m_keywordsPanel;
    QPointer<QAbstractButton> m_keywordDrawerButton;
    void setKeywordDrawerOn(bool on);
    void setCustomMatchesCount(const QString& count);

    mutable std::mutex m_tempIgnoreMutex;
    QStringList m_tempIgnoreRepeatedWords;
    QPointer<WordRepetitionPanelController> m_repetitionPanel;
};
