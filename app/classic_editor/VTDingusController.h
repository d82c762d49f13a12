#pragma once
// The Dingus: a test bench for the Markdown processors. The user types, pastes or loads
// Markdown on the left and sees what the chosen processor makes of it on the right, as
// highlighted HTML source or as a rendered preview that is updated in place while typing, with
// a marker at (and a scroll to) the first place that changed. It has its own find bar, saves
// and loads UTF-8 Markdown files, and opens its file as a document of the application.
//
// One controller serves the whole run (the shell keeps it); closing only hides the window.
// Processing runs once per update on a worker, numbered, so a slow processor never holds up
// typing and a stale result is dropped. Everything else runs on the main thread.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

class QPropertyAnimation;
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "MarkdownEditing/FocusModeRanges.h"
#include "MarkdownEditing/MarkdownTypewriterMode.h"
#include "app/classic_editor/VTDingusTextGuard.h"
#include "app/classic_editor/VTMarkdownEditorFindDelegate.h"
#include "app/processing/VTProcessingEnvironment.h"
#include "platform/ui/WebView.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTextEdit;
class QToolButton;
class QCheckBox;
class QDialog;
class RKSyntaxView;
class VTDingusController;
class VTDingusMarkdownEditor;
class VTDingusPrompter;
class VTHelpButton;
class VTInvisiblesLayoutManager;
class VTMarkdownEditorTextView;

// The bench's window: it gives the bench its shortcuts before the application's menus, and
// asks before closing with unsaved changes.
class VTDingusWindow : public QMainWindow, public VTDingusBenchActions {
    Q_OBJECT
  public:
    explicit VTDingusWindow(VTDingusController* controller);
    VTDingusController* controller() const { return m_controller; }

    bool dingusSave(QTextEdit* sender) override;
    bool dingusOpenInVantry(QTextEdit* sender) override;
    bool dingusLoad(QTextEdit* sender) override;
    bool toggleOutputPane() override;

  public Q_SLOTS:
    // File › Dingus, from the application's menus (which reach the front window by these names).
    void dingusSave(QAction* sender);
    void dingusSaveAs(QAction* sender);
    void dingusOpenInVantry(QAction* sender);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    VTDingusController* m_controller;
    bool m_swallowNextPress = false;
};

class VTDingusController : public QObject, public VTMarkdownEditorFindDelegate {
    Q_OBJECT
  public:
    // The processor: text, display name, environment → HTML ("" for nothing).
    using Processor = std::function<QString(const QString& text, const QString& processor,
                                            const VTProcessingEnvironment& environment)>;

    static constexpr const char* kDefaultTitle = "Vantry Dingus - Markdown Processor Tester";
    static constexpr const char* kEditedDefaultTitle = "Vantry Dingus • - Markdown Processor Tester";
    static constexpr const char* kEmptyResult = "<!-- Error processing markdown -->";
    static constexpr const char* kThemeKey = "DingusEditorTheme";
    static constexpr const char* kTableEditingKey = "DingusTableEditing";
    static constexpr const char* kLineNumbersKey = "DingusShowLineNumbers";
    static constexpr const char* kInvisiblesKey = "DingusShowInvisibles";
    static constexpr const char* kGremlinsKey = "DingusHighlightGremlins";
    // The editor's focus mode ("off", "sentence", "paragraph") and whether the classic Markdown
    // editor stands in for the editing module's.
    static constexpr const char* kFocusModeKey = "DingusFocusMode";
    static constexpr const char* kTypewriterModeKey = "DingusTypewriterMode";
    static constexpr const char* kClassicEditorKey = "DingusClassicEditor";
    // The editor's caret (shape, colour, motion) chosen in the Options menu's caret editor.
    static constexpr const char* kCaretStyleKey = "DingusCaretStyle";
    static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
    static constexpr int kUpdateDelayMs = 200;
    static constexpr int kScrollSyncDelayMs = 500;
    static constexpr int kSourceScrollMs = 150;
    static constexpr int kFindCountDelayMs = 50;
    static constexpr int kFirstRenderDelayMs = 1000;

    // Null prompter or processor: the defaults (message boxes and file dialogs; the processor
    // front end).
    explicit VTDingusController(std::shared_ptr<VTDingusPrompter> prompter = nullptr,
                                Processor processor = nullptr);
    ~VTDingusController() override;

    // ---- Entry points
    void showWindow();
    void openWithContentsOfURL(const QUrl& url, const std::optional<QString>& markdown);
    // Text from elsewhere (a link's, a transient preview's): until the bench opens a file or
    // starts afresh, its renders are shown without scripts.
    void openWithOutsideText(const QString& markdown);
    bool holdsOutsideText() const { return m_outsideText; }
    // Any thread; the text reaches the bench on the main thread.
    void setMarkdownText(const std::optional<QString>& text);
    void setProcessor(const QString& name);
    // Whether setProcessor takes the name (a pop-up item's name, any case).
    static bool knowsProcessor(const QString& name);
    void resetToNewDocument();
    void processorChanged();
    void outputSegmentChanged();
    void toggleOutputPane();
    bool windowShouldClose();
    bool handleKeyEquivalentBeforeAppMenu(const QKeyEvent& event);
    void dingusSave() { save(); }
    void dingusSaveAs() { saveAs(); }
    void dingusLoad() { load(); }
    void dingusOpenInVantry() { openInVantry(); }

    // ---- Processing and preview
    static VTProcessingEnvironment environmentForProcessor(const QString& processor);
    // Runs the processor on the calling thread.
    QString processMarkdown(const QString& text, const QString& processor) const;
    static QString wrapHTMLInSkeleton(const QString& body);
    QUrl previewBaseURL() const;
    void scheduleUpdate();
    // Starts a processing run for the current text and processor; its result updates both
    // panes unless a newer run started meanwhile.
    void updateAllPanes();
    // The first-change marker against `previous` (the last preview's HTML).
    static QString addFirstDiffAnchor(const QString& previous, const QString& html);
    QString addFirstDiffAnchorToHTML(const QString& html) const {
        return addFirstDiffAnchor(m_lastHTML, html);
    }
    void scheduleScrollSync();
    void syncScrollPosition();
    void applyCurrentStyleToPreview();
    // Whether the preview may go where the request leads; refused links go to their opener.
    bool previewNavigationPolicy(const platform::WebView::NavigationRequest& request);
    static QString escapeJavaScriptString(const std::optional<QString>& text);
    // The user clicked or typed in the preview: a link navigation in the next moments is theirs.
    void notePreviewUserInput() { m_previewInput.start(); }
    static constexpr int kUserInputWindowMs = 1500;

    // ---- Find and replace
    bool editorTextViewShowFindBar(QTextEdit* editor) override;
    bool editorTextViewFindNext(QTextEdit* editor) override;
    bool editorTextViewFindPrevious(QTextEdit* editor) override;
    bool editorTextViewCanPerformFindNext(QTextEdit* editor) override;
    bool editorTextViewCanPerformFindPrevious(QTextEdit* editor) override;
    void hideFindBar();
    void findSearchFieldDidChange();
    void scheduleFindCountUpdate();
    void updateFindCount();
    void dingusFindNext();
    void dingusFindPrevious();
    void dingusReplace();
    void dingusReplaceAll();
    // Occurrences of `needle` in `text`, literal and case-insensitive.
    static qsizetype countOccurrences(const QString& text, const QString& needle);

    // ---- Files and appearance
    static QString normalizedStringForSave(const QString& text);
    void save();
    void saveAs();
    void runSaveAsSheet(std::function<void(std::optional<QUrl>)> completion);
    void load();
    void presentOpenPanelForDingusLoad();
    // The text of a file for the bench, or the reason it cannot be loaded. A leading byte-order
    // mark is not part of the text; *byteOrderMark (when given) says whether there was one.
    static std::optional<QString> readMarkdownFile(const QString& path, QString* reason,
                                                   bool* byteOrderMark = nullptr,
                                                   QByteArray* bytesRead = nullptr);
    void openInVantry();
    void finishOpenInVantry();
    void showDingusAppearanceSettings();
    void closeDingusAppearanceSettings();
    // The caret style editor (Options › Caret…): every change applies and is remembered.
    void showCaretStyleSettings();
    QDialog* caretStylePanel() const { return m_caretStylePanel; }
    void toggleLineNumbers();
    void toggleInvisibles();
    void toggleGremlins();
    // Dims all but the sentence or paragraph of the caret in the editor (remembered).
    void setFocusMode(MarkdownEditing::MarkdownFocusMode mode);
    MarkdownEditing::MarkdownFocusMode focusMode() const { return m_focusMode; }
    MarkdownEditing::MarkdownTypewriterMode typewriterMode() const { return m_typewriterMode; }
    void setTypewriterMode(MarkdownEditing::MarkdownTypewriterMode mode);
    // Shows the bench text in the classic Markdown editor instead (remembered), or back.
    void toggleClassicEditor();
    bool classicEditorShown() const { return m_classicEditorShown; }
    void configureStylePopUp();
    void styleChanged();
    void editCurrentStyle();
    void openStyleInGeneratorAtPath(const QString& path, const QString& name);

    // ---- State
    VTDingusWindow* window() const { return m_window; }
    VTDingusMarkdownEditor* editorTextView() const { return m_editor; }
    // The classic editor (made when first shown), and the editor the bench shows now.
    VTMarkdownEditorTextView* classicEditorTextView() const { return m_classicEditor; }
    QTextEdit* editorView() const;
    QMenu* focusModeMenu() const { return m_focusMenu; }
    QMenu* typewriterModeMenu() const { return m_typewriterMenu; }
    QAction* classicEditorAction() const { return m_classicEditorAction; }
    RKSyntaxView* sourceTextView() const { return m_sourceView; }
    platform::WebView* previewWebView() const { return m_preview; }
    QComboBox* processorPopUp() const { return m_processorPopUp; }
    QComboBox* stylePopUp() const { return m_stylePopUp; }
    QPushButton* styleEditButton() const { return m_styleEditButton; }
    VTHelpButton* helpButton() const { return m_helpButton; }
    QWidget* findBarContainer() const { return m_findBar; }
    QLineEdit* findSearchField() const { return m_findField; }
    QLineEdit* replaceTextField() const { return m_replaceField; }
    QLabel* findCountLabel() const { return m_findCountLabel; }
    QTabBar* outputSegmentedControl() const { return m_outputSegments; }
    QMenu* editorOptionsMenu() const { return m_optionsMenu; }
    QDialog* appearancePanel() const { return m_appearancePanel; }
    QComboBox* appearanceThemePopup() const { return m_appearanceTheme; }
    QCheckBox* appearanceTableCheckbox() const { return m_appearanceTable; }
    QString currentMarkdown() const { return m_currentMarkdown; }
    QString currentProcessor() const { return m_currentProcessor; }
    QString currentStyleIdentifier() const { return m_currentStyleIdentifier; }
    void setCurrentStyleIdentifier(const QString& identifier) { m_currentStyleIdentifier = identifier; }
    std::optional<QUrl> fileURL() const { return m_fileURL; }
    bool hasUnsavedChanges() const { return m_hasUnsavedChanges; }
    QString lastHTML() const { return m_lastHTML; }
    QString defaultSampleMarkdown() const { return m_defaultSampleMarkdown; }
    bool showLineNumbers() const { return m_showLineNumbers; }
    bool showInvisibles() const { return m_showInvisibles; }
    bool highlightGremlins() const { return m_highlightGremlins; }
    bool findBarVisible() const { return m_findBarVisible; }
    bool isUpdatePending() const { return m_updateTimer.isActive(); }
    bool isProcessing() const { return m_processingGeneration != 0; }
    QString windowTitle() const;
    static QString sampleMarkdown();

  Q_SIGNALS:
    // The source pane shows a new result (or the empty-result comment).
    void sourcePaneUpdated();
    // The preview took a new result in place or reloaded with it.
    void previewPaneUpdated();
    // The preview page finished a full load.
    void previewLoaded(bool ok);

  private:
    void buildWindow();
    QWidget* buildEditorPane();
    QWidget* buildFindBar();
    QWidget* buildOutputPane();
    void updateTitle(bool edited);
    void textDidChange();
    void selectionDidChange();
    void applyMarkdownText(const QString& text);
    void processingFinished(quint64 generation, const QString& html);
    void updateSourcePane(const QString& html);
    void updatePreviewPane(const QString& html);
    void reloadPreview(const QString& anchoredHTML);
    void smoothScrollSourceToRelativePosition(double position);
    void smoothScrollPreviewToRelativePosition(double position);
    // Writes the editor's text to path; *written (when given) receives the bytes written.
    bool writeText(const QString& path, QString* reason, QByteArray* written = nullptr) const;
    // What the file at the bench's path holds now, in the form m_diskState keeps.
    static QByteArray diskStateOf(const QString& path);
    // Remembers what the file at path holds now (or, given, the bytes just read or written).
    void rememberDiskState(const QString& path, const std::optional<QByteArray>& bytes = std::nullopt);
    // False when the file was changed by another program since the bench last read or wrote
    // it and the user would rather not write over those changes.
    bool mayWriteOverFile(const QString& path);
    // The text of the editor shown, character for character (toPlainText() would turn
    // no-break spaces and line separators into spaces and line feeds), with the original
    // characters in place of their stand-ins.
    QString editorText() const;
    // Puts a new text on the editor shown (not an edit, no undo).
    void setEditorText(QTextEdit* editor, const QString& text);
    // Text as the editor shown must receive it to hand it back unchanged.
    QString editorFormOf(const QString& text) const;
    void showSaveError(const QString& reason);
    void loadFile(const QString& path);
    QStringList fileNameFilters() const;
    bool selectEditorRange(qsizetype start, qsizetype length);
    // Whether the editor shown lets the range be replaced.
    bool editorAllowsEdit(qsizetype start, qsizetype length, const QString& replacement) const;
    bool editorHandlesShortcut(const QKeyEvent& event);
    void watchEditor(QTextEdit* editor);
    void showEditor(bool classic);

    std::shared_ptr<VTDingusPrompter> m_prompter;
    Processor m_processor;
    QPointer<VTDingusWindow> m_window;
    VTDingusMarkdownEditor* m_editor = nullptr;
    VTMarkdownEditorTextView* m_classicEditor = nullptr;
    VTInvisiblesLayoutManager* m_classicInvisibles = nullptr;
    QStackedWidget* m_editorStack = nullptr;
    RKSyntaxView* m_sourceView = nullptr;
    platform::WebView* m_preview = nullptr;
    QStackedWidget* m_outputStack = nullptr;
    QComboBox* m_processorPopUp = nullptr;
    VTHelpButton* m_helpButton = nullptr;
    QSplitter* m_splitter = nullptr;
    QPushButton* m_loadButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_openInVantryButton = nullptr;
    QToolButton* m_optionsButton = nullptr;
    QMenu* m_optionsMenu = nullptr;
    QAction* m_lineNumbersAction = nullptr;
    QAction* m_invisiblesAction = nullptr;
    QAction* m_gremlinsAction = nullptr;
    QMenu* m_focusMenu = nullptr;
    QMenu* m_typewriterMenu = nullptr;
    QAction* m_classicEditorAction = nullptr;
    QWidget* m_findBar = nullptr;
    QLineEdit* m_findField = nullptr;
    QLabel* m_findCountLabel = nullptr;
    QPushButton* m_findPreviousButton = nullptr;
    QPushButton* m_findNextButton = nullptr;
    QLineEdit* m_replaceField = nullptr;
    QPushButton* m_replaceButton = nullptr;
    QPushButton* m_replaceAllButton = nullptr;
    QTabBar* m_outputSegments = nullptr;
    QComboBox* m_stylePopUp = nullptr;
    QPushButton* m_styleEditButton = nullptr;
    QDialog* m_appearancePanel = nullptr;
    QDialog* m_caretStylePanel = nullptr;
    QComboBox* m_appearanceTheme = nullptr;
    QCheckBox* m_appearanceTable = nullptr;

    QString m_currentMarkdown;
    QString m_currentProcessor = QStringLiteral("MultiMarkdown");
    QString m_currentStyleIdentifier;
    std::optional<QUrl> m_fileURL;
    // The loaded file began with a UTF-8 byte-order mark: saves write it back.
    bool m_byteOrderMark = false;
    // The bench file as the bench last read or wrote it: a digest of its bytes, "absent" when
    // there was no file, empty when unknown (then no check is made before a save).
    QByteArray m_diskState;
    // The stand-ins of the characters the editors' documents cannot hold (shared with both).
    std::shared_ptr<VTDingusTextGuard> m_textGuard = std::make_shared<VTDingusTextGuard>();
    bool m_outsideText = false;
    bool m_hasUnsavedChanges = false;
    QString m_defaultSampleMarkdown;
    QString m_lastHTML;
    QTimer m_updateTimer;
    QTimer m_scrollSyncTimer;
    QTimer m_findCountTimer;
    double m_lastSourceScrollPosition = 0;
    QPointer<QPropertyAnimation> m_sourceScroll;  // the source pane's glide to its new place
    double m_lastPreviewScrollPosition = 0;
    bool m_showLineNumbers = false;
    bool m_showInvisibles = false;
    bool m_highlightGremlins = false;
    MarkdownEditing::MarkdownFocusMode m_focusMode = MarkdownEditing::MarkdownFocusMode::off;
    MarkdownEditing::MarkdownTypewriterMode m_typewriterMode = MarkdownEditing::MarkdownTypewriterMode::off;
    bool m_classicEditorShown = false;
    bool m_findBarVisible = false;
    bool m_pageReady = false;
    quint64 m_generation = 0;            // the newest processing run
    quint64 m_processingGeneration = 0;  // the run still working, 0 when none
    quint64 m_showGeneration = 0;        // bumped by every showing
    QElapsedTimer m_previewInput;        // since the last click or key in the preview
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::uint64_t m_styleObserver = 0;
    std::shared_ptr<class QThreadPool> m_pool;
};
