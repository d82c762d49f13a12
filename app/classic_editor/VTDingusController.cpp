/*
 * Builds the Dingus bench window, where Markdown typed on the left is shown on the right as HTML
 * source and as a rendered page. The window's event filter catches keys and clicks and hands them
 * to the controller, which owns both editors, the timers and the document state. Text comes in
 * either through an editor's change signal, which marks the document unsaved and schedules a
 * render, or from the program, which blocks that signal and renders directly. The rich and the
 * classic editor take turns, and editorView() answers which one holds the bench's text. Much of
 * the code depends on building, filling and connecting the views in that order.
 */
#include "app/classic_editor/VTDingusController.h"

#include <QAction>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QActionGroup>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineScript>

#include "MarkdownEditing/MarkdownKeyEvent.h"
#include "MarkdownEditing/QTextEditAdapter.h"
#include "app/preview/RKSyntaxView.h"
#include "app/classic_editor/VTDingusMarkdownEditor.h"
#include "app/classic_editor/VTDingusPrompter.h"
#include "app/classic_editor/VTInvisiblesLayoutManager.h"
#include "app/classic_editor/VTMarkdownEditorTextView.h"
#include "app/navigation/VTHelpButton.h"
#include "app/processing/PageAssembly.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/FixedPitchFont.h"
#include "platform/ui/KeyEventTarget.h"

namespace ModifierFlag = MarkdownEditing::ModifierFlag;

namespace {

// Typewriter scrolling's choices in the options menu, with the values the setting keeps.
struct TypewriterChoice {
    MarkdownEditing::MarkdownTypewriterMode mode;
    // The string is stored in the settings and is also the data of the menu's action, so
    // setTypewriterMode finds the entry to tick by it. Renaming one makes a setting stored under
    // the old string read as off.
    const char* raw;
    const char* title;
};
constexpr TypewriterChoice kTypewriterChoices[] = {
    {MarkdownEditing::MarkdownTypewriterMode::off, "off", "Off"},
    {MarkdownEditing::MarkdownTypewriterMode::top, "top", "Top"},
    {MarkdownEditing::MarkdownTypewriterMode::middle, "middle", "Middle"},
    {MarkdownEditing::MarkdownTypewriterMode::bottom, "bottom", "Bottom"}};

// The comparison is exact and case-sensitive. An empty string, as for a setting never stored, and
// an unknown one both give off.
MarkdownEditing::MarkdownTypewriterMode typewriterModeFromRaw(const QString& raw) {
    for (const TypewriterChoice& c : kTypewriterChoices)
        if (raw == QLatin1String(c.raw)) return c.mode;
    return MarkdownEditing::MarkdownTypewriterMode::off;
}

// The inverse of typewriterModeFromRaw. The pointer returned is to a string literal, so callers
// need not copy it.
const char* rawTypewriterMode(MarkdownEditing::MarkdownTypewriterMode mode) {
    for (const TypewriterChoice& c : kTypewriterChoices)
        if (c.mode == mode) return c.raw;
    return "off";
}

// The order is a contract with processorIndexForName, which returns positions in this list. The
// wording matters too: processorChanged takes the chosen title itself as the current processor's
// name.
const QStringList& processorTitles() {
    static const QStringList titles{QStringLiteral("MultiMarkdown"), QStringLiteral("CommonMark (GFM)"),
                                    QStringLiteral("Discount"), QStringLiteral("Kramdown"),
                                    QStringLiteral("Ostrel (beta)")};
    return titles;
}

// Turns a name into a position in processorTitles(), ignoring case and accepting short forms.
// "CommonMark (GFM)" becomes "commonmark (gfm)" and gives 1, as does plain "commonmark"; "unified"
// gives 4. An empty or unknown name gives -1, which callers must test before using it as an index.
int processorIndexForName(const QString& name) {
    const QString key = name.toLower();
    if (key == u"multimarkdown") return 0;
    if (key == u"commonmark" || key == u"commonmark (gfm)") return 1;
    if (key == u"discount" || key == u"discount (gfm)") return 2;
    if (key == u"kramdown") return 3;
    if (key == u"ostrel" || key == u"ostrel (beta)" || key == u"ostrel-beta" || key == u"unified") return 4;
    return -1;
}

}  // namespace

// ---- The window

VTDingusWindow::VTDingusWindow(VTDingusController* controller) : m_controller(controller) {
    // The filter sits on the application, not on this window, because key and mouse events go to
    // child widgets and would not pass through the window first. It therefore sees the events of
    // other windows too, and eventFilter has to sort those out.
    qApp->installEventFilter(this);
    // The application's menus live in the preview windows; the bench closes with the same key.
    auto* close = new QAction(QStringLiteral("Close"), this);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    // As do File › Dingus › Save and Save As, whose menu items no key reaches from here.
    const struct {
        const char* title;
        QKeySequence keys;
        void (VTDingusController::*run)();
    } files[] = {{"Save", QKeySequence(Qt::CTRL | Qt::Key_S), &VTDingusController::dingusSave},
                 {"Save As…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &VTDingusController::dingusSaveAs}};
    for (const auto& file : files) {
        // The title holds a non-ASCII ellipsis, so it has to be read as UTF-8.
        auto* action = new QAction(QString::fromUtf8(file.title), this);
        action->setShortcut(file.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // The member pointer is captured by value: the array it comes from is a local and is gone
        // by the time the action fires.
        connect(action, &QAction::triggered, this, [this, run = file.run] { (m_controller->*run)(); });
        addAction(action);
    }
}

void VTDingusWindow::dingusSave(QAction*) { m_controller->dingusSave(); }
void VTDingusWindow::dingusSaveAs(QAction*) { m_controller->dingusSaveAs(); }
void VTDingusWindow::dingusOpenInVantry(QAction*) { m_controller->dingusOpenInVantry(); }

// The comma operator runs the command and then yields true, so the editor hears that the key was
// taken whatever came of the command, for instance when the user cancels a dialog.
bool VTDingusWindow::dingusSave(QTextEdit*) { return m_controller->dingusSave(), true; }
bool VTDingusWindow::dingusOpenInVantry(QTextEdit*) { return m_controller->dingusOpenInVantry(), true; }
bool VTDingusWindow::dingusLoad(QTextEdit*) { return m_controller->dingusLoad(), true; }
bool VTDingusWindow::toggleOutputPane() { return m_controller->toggleOutputPane(), true; }

// Returning true ends an event's delivery here, and false lets it go on to its widget. Clicks are
// only noted and go on. For keys there are two stages: Qt first sends ShortcutOverride to ask
// whether someone wants the key, then either a KeyPress or the matching shortcut.
bool VTDingusWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonPress) {
        // Only the user's own clicks in the preview may open anything outside it.
        auto* widget = qobject_cast<QWidget*>(watched);
        // The preview may not exist yet while the window is being built, hence the null test. The
        // click lands on a child widget inside the web view, which is why ancestry is tested and
        // not equality.
        if (widget && m_controller->previewWebView() &&
            m_controller->previewWebView()->isAncestorOf(widget))
            m_controller->notePreviewUserInput();
        return false;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    QWidget* widget = platform::keyEventTarget(watched);
    // Keys typed in another window of the application stop here, so the bench's shortcuts do not
    // act on them.
    if (!widget || widget->window() != this) return false;
    // A key pressed in the preview counts as the user's input just as a click does, since a link
    // can be followed from the keyboard. Only the real KeyPress counts, not the ShortcutOverride
    // that precedes it.
    if (type == QEvent::KeyPress && m_controller->previewWebView() &&
        m_controller->previewWebView()->isAncestorOf(widget))
        m_controller->notePreviewUserInput();
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Views claim their own keys first; the bench takes what they leave, before the menus.
        if (m_controller->handleKeyEquivalentBeforeAppMenu(*key)) {
            // An accepted ShortcutOverride tells Qt not to fire a shortcut but to deliver the key
            // as an ordinary KeyPress. The command has already run at this point, so that press
            // has to be dropped below, or the focused widget would act on the same key again.
            m_swallowNextPress = true;
            key->accept();
            return true;
        }
        return false;
    }
    if (m_swallowNextPress) {
        m_swallowNextPress = false;
        return true;
    }
    return false;
}

// The window's Close action and the title bar's button both end here. An ignored event leaves the
// window open, which is how a cancelled question or an unfinished save keeps the text on the
// bench.
void VTDingusWindow::closeEvent(QCloseEvent* event) {
    if (m_controller->windowShouldClose())
        event->accept();
    else
        event->ignore();
}

// ---- The controller

VTDingusController::VTDingusController(std::shared_ptr<VTDingusPrompter> prompter, Processor processor)
    : m_prompter(prompter ? std::move(prompter) : std::make_shared<VTDingusPrompter>()),
      m_processor(std::move(processor)),
      m_alive(std::make_shared<std::atomic<bool>>(true)),
      m_pool(std::make_shared<QThreadPool>()) {
    // With no processor passed in, the real one is used. A caller can put its own function here to
    // replace the conversion without touching the rest of the controller.
    if (!m_processor) {
        m_processor = [](const QString& text, const QString& name, const VTProcessingEnvironment& env) {
            return MultiMarkdown::processMarkdownForDingus(text, name, &env);
        };
    }
    // One run at a time: a newer run waits for the older to end rather than racing it.
    m_pool->setMaxThreadCount(1);
    // The fallbacks must be registered before the settings are read, both here and in
    // buildEditorPane. Without them table editing would read as false for a user who has never set
    // it.
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.registerDefaults({{kThemeKey, QStringLiteral("vantry")}, {kTableEditingKey, true}});
    m_showLineNumbers = defaults.boolForKey(kLineNumbersKey);
    m_showInvisibles = defaults.boolForKey(kInvisiblesKey);
    m_highlightGremlins = defaults.boolForKey(kGremlinsKey);
    m_focusMode = MarkdownEditing::focusModeFromRawValue(defaults.stringForKey(kFocusModeKey))
                      .value_or(MarkdownEditing::MarkdownFocusMode::off);
    m_typewriterMode = typewriterModeFromRaw(defaults.stringForKey(kTypewriterModeKey));
    m_defaultSampleMarkdown = sampleMarkdown();
    m_currentMarkdown = m_defaultSampleMarkdown;

    // The three timers are single-shot: each start gives one run, and a start while one is pending
    // begins the wait anew. So a burst of changes can end in a single render, scroll sync or
    // count.
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(kUpdateDelayMs);
    connect(&m_updateTimer, &QTimer::timeout, this, &VTDingusController::updateAllPanes);
    m_scrollSyncTimer.setSingleShot(true);
    m_scrollSyncTimer.setInterval(kScrollSyncDelayMs);
    connect(&m_scrollSyncTimer, &QTimer::timeout, this, &VTDingusController::syncScrollPosition);
    m_findCountTimer.setSingleShot(true);
    m_findCountTimer.setInterval(kFindCountDelayMs);
    connect(&m_findCountTimer, &QTimer::timeout, this, &VTDingusController::updateFindCount);

    // Comes last, because building the panes reads the display switches, both modes and the
    // current text set above, and may start signals that lead to the timers.
    buildWindow();
}

// The order matters. The alive flag falls first, so callbacks that share it give up; a QPointer
// alone would not do, as it is cleared only later, in the QObject base destructor. Then timers
// stop and the views' signals are cut, and queued runs that have not started are discarded. The
// window goes last, because deleting it deletes the editors and the preview, which must not call
// back into a half-destroyed controller.
VTDingusController::~VTDingusController() {
    *m_alive = false;
    if (m_styleObserver) platform::NotificationCenter::defaultCenter().removeObserver(m_styleObserver);
    m_updateTimer.stop();
    m_scrollSyncTimer.stop();
    if (m_editor) {
        m_editor->setFindDelegate(nullptr);
        // The editor's teardown still announces changes; nothing here listens any more.
        disconnect(m_editor, nullptr, this, nullptr);
        disconnect(m_editor->verticalScrollBar(), nullptr, this, nullptr);
    }
    if (m_classicEditor) {
        m_classicEditor->setFindDelegate(nullptr);
        disconnect(m_classicEditor, nullptr, this, nullptr);
        disconnect(m_classicEditor->verticalScrollBar(), nullptr, this, nullptr);
    }
    if (m_preview) disconnect(m_preview, nullptr, this, nullptr);
    // A run still going finishes on its own; its result is dropped.
    m_pool->clear();
    delete m_window.data();
}

QString VTDingusController::sampleMarkdown() {
    return QStringLiteral(
        "# Welcome to Vantry Dingus\n\n"
        "This is a **test** of the *Markdown* processors.\n\n"
        "## Features\n\n"
        "- **MultiMarkdown**: Full-featured processor with tables, footnotes, and more\n"
        "- **CommonMark (GFM)**: Standardized Markdown with GitHub extensions\n"
        "- **Discount**: GitHub Flavored Markdown support\n"
        "- **Kramdown**: Ruby-based processor with advanced features\n\n"
        "### Code Example\n\n"
        "```javascript\n"
        "function hello() {\n"
        "    console.log('Hello, World!');\n"
        "}\n"
        "```\n\n"
        "### Table Example\n\n"
        "| Processor | Features | Speed | Status |\n"
        "|-----------|----------|-------|--------|\n"
        "| MultiMarkdown | Tables, Footnotes | Fast | :heavy_check_mark: |\n"
        "| CommonMark (GFM) | Standard | Very Fast | :heavy_check_mark: |\n"
        "| Discount | GFM | Fast | :heavy_check_mark: |\n"
        "| Kramdown | Advanced | Medium | :zzz: |\n\n"
        "> This is a blockquote with some **bold** and *italic* text.\n\n"
        "### Emoji Test\n\n"
        "Try typing :zzz: or :heavy_check_mark: or :heart: in your markdown!\n\n"
        "[Visit Vantry](https://vantry.app) for more information.");
}

// Creates the window and its widgets, which pass to the window through the central widget. The
// output pane must be built before configureStylePopUp runs, since the style pop-up is created
// there.
void VTDingusController::buildWindow() {
    m_window = new VTDingusWindow(this);
    m_window->setGeometry(100, 100, 1200, 800);
    m_window->setMinimumSize(800, 600);
    m_window->setWindowTitle(QLatin1String(kDefaultTitle));

    auto* container = new QWidget;
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);

    auto* top = new QHBoxLayout;
    m_processorPopUp = new QComboBox;
    m_processorPopUp->addItems(processorTitles());
    m_processorPopUp->setFixedWidth(200);
    // The activated signal comes from the user's choice only, not from setCurrentIndex. Filling
    // the list here therefore starts no render, and setProcessor has to call processorChanged
    // itself.
    connect(m_processorPopUp, &QComboBox::activated, this, [this] { processorChanged(); });
    top->addWidget(m_processorPopUp);
    top->addStretch();
    // Made 21 × 21, the help button takes its large 30 × 30 form.
    m_helpButton = new VTHelpButton(QRect(0, 0, 21, 21));
    m_helpButton->setProperty("identifier", QStringLiteral("Markdown_Dingus"));
    m_helpButton->setObjectName(QStringLiteral("Markdown_Dingus"));
    top->addWidget(m_helpButton);
    layout->addLayout(top);

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setHandleWidth(1);
    m_splitter->addWidget(buildEditorPane());
    m_splitter->addWidget(buildOutputPane());
    m_splitter->setSizes({580, 580});
    layout->addWidget(m_splitter, 1);
    // After the first layout pass, the divider goes to the middle.
    QPointer<QSplitter> splitter(m_splitter);
    QTimer::singleShot(0, m_splitter, [splitter] {
        if (!splitter) return;
        // The right pane gets the remainder and not a second half, so an odd width loses no pixel:
        // 1161 gives 580 and 581.
        const int half = splitter->width() / 2;
        splitter->setSizes({half, splitter->width() - half});
    });

    auto* status = new QWidget;
    status->setFixedHeight(28);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(4, 0, 4, 0);
    statusLayout->setSpacing(6);
    auto* label = new QLabel(QStringLiteral("Dingus"));
    QFont small = label->font();
    small.setPointSize(11);
    label->setFont(small);
    label->setForegroundRole(QPalette::PlaceholderText);
    statusLayout->addWidget(label);
    statusLayout->addStretch();
    m_loadButton = new QPushButton(QStringLiteral("Open…"));
    m_saveButton = new QPushButton(QStringLiteral("Save"));
    m_openInVantryButton = new QPushButton(QStringLiteral("Open in Vantry"));
    connect(m_loadButton, &QPushButton::clicked, this, [this] { dingusLoad(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { dingusSave(); });
    connect(m_openInVantryButton, &QPushButton::clicked, this, [this] { dingusOpenInVantry(); });
    statusLayout->addWidget(m_loadButton);
    statusLayout->addWidget(m_saveButton);
    statusLayout->addWidget(m_openInVantryButton);
    layout->addWidget(status);
    m_window->setCentralWidget(container);

    configureStylePopUp();
    QPointer<VTDingusController> self(this);
    auto alive = m_alive;
    // The callback holds the alive flag beside the guarded pointer, so a notification that arrives
    // during destruction is ignored.
    m_styleObserver = platform::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("styleMenuUpdatedNotification"), [self, alive](const platform::Notification&) {
            if (!*alive || !self) return;
            // The menu and the preview are touched only inside this block. The pointer is tested
            // again there, because the controller may have gone between the notification and the
            // block's run.
            platform::dispatchMain([self] {
                if (!self) return;
                self->configureStylePopUp();
                self->applyCurrentStyleToPreview();
            });
        });
}

// The steps depend on each other: settings are applied and the text is set before the editor is
// watched, and the stack exists before the classic editor can be shown in it.
QWidget* VTDingusController::buildEditorPane() {
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Markdown Input"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSize(12);
    title->setFont(bold);
    titleRow->addWidget(title);
    titleRow->addStretch();
    m_optionsButton = new QToolButton;
    m_optionsButton->setText(QStringLiteral("Options"));
    m_optionsButton->setPopupMode(QToolButton::InstantPopup);
    m_optionsButton->setMinimumWidth(80);
    m_optionsMenu = new QMenu(m_optionsButton);
    m_lineNumbersAction = m_optionsMenu->addAction(QStringLiteral("Show line numbers"));
    m_invisiblesAction = m_optionsMenu->addAction(QStringLiteral("Show invisibles"));
    m_gremlinsAction = m_optionsMenu->addAction(QStringLiteral("Highlight gremlins"));
    for (QAction* action : {m_lineNumbersAction, m_invisiblesAction, m_gremlinsAction})
        action->setCheckable(true);
    m_lineNumbersAction->setChecked(m_showLineNumbers);
    m_invisiblesAction->setChecked(m_showInvisibles);
    m_gremlinsAction->setChecked(m_highlightGremlins);
    // The triggered signal is used, not toggled, because setChecked does not emit it. The initial
    // ticks above and later ones set from code therefore do not run the toggles.
    connect(m_lineNumbersAction, &QAction::triggered, this, [this] { toggleLineNumbers(); });
    connect(m_invisiblesAction, &QAction::triggered, this, [this] { toggleInvisibles(); });
    connect(m_gremlinsAction, &QAction::triggered, this, [this] { toggleGremlins(); });
    // Focus mode: everything but the caret's sentence or paragraph dimmed.
    m_focusMenu = m_optionsMenu->addMenu(QStringLiteral("Focus mode"));
    auto* focusGroup = new QActionGroup(m_focusMenu);
    for (MarkdownEditing::MarkdownFocusMode mode : MarkdownEditing::allFocusModes()) {
        QAction* action = m_focusMenu->addAction(MarkdownEditing::title(mode));
        action->setCheckable(true);
        action->setChecked(mode == m_focusMode);
        // setFocusMode compares this raw value with the new mode's to decide which entry is
        // ticked, so the data must stay the same string that is stored in the settings.
        action->setData(MarkdownEditing::rawValue(mode));
        focusGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, mode] { setFocusMode(mode); });
    }
    // Typewriter mode: the caret's line kept at one height of the view while typing.
    m_typewriterMenu = m_optionsMenu->addMenu(QStringLiteral("Typewriter mode"));
    auto* typewriterGroup = new QActionGroup(m_typewriterMenu);
    for (const TypewriterChoice& choice : kTypewriterChoices) {
        QAction* action = m_typewriterMenu->addAction(QString::fromLatin1(choice.title));
        action->setCheckable(true);
        action->setChecked(choice.mode == m_typewriterMode);
        action->setData(QString::fromLatin1(choice.raw));
        typewriterGroup->addAction(action);
        const MarkdownEditing::MarkdownTypewriterMode mode = choice.mode;
        connect(action, &QAction::triggered, this, [this, mode] { setTypewriterMode(mode); });
    }
    m_classicEditorAction = m_optionsMenu->addAction(QStringLiteral("Classic editor"));
    m_classicEditorAction->setCheckable(true);
    connect(m_classicEditorAction, &QAction::triggered, this, [this] { toggleClassicEditor(); });
    m_optionsMenu->addSeparator();
    connect(m_optionsMenu->addAction(QStringLiteral("Appearance...")), &QAction::triggered, this,
            [this] { showDingusAppearanceSettings(); });
    connect(m_optionsMenu->addAction(QStringLiteral("Caret...")), &QAction::triggered, this,
            [this] { showCaretStyleSettings(); });
    m_optionsButton->setMenu(m_optionsMenu);
    titleRow->addWidget(m_optionsButton);
    layout->addLayout(titleRow);
    layout->addWidget(buildFindBar());

    m_editor = new VTDingusMarkdownEditor;
    m_editor->configureForDingus();
    m_editor->setShowsLineNumbers(m_showLineNumbers);
    m_editor->setShowsInvisibles(m_showInvisibles);
    m_editor->setHighlightsGremlins(m_highlightGremlins);
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    m_editor->setTableEditingEnabled(defaults.boolForKey(kTableEditingKey));
    const QString theme = defaults.stringForKey(kThemeKey);
    m_editor->setThemeName(theme.isEmpty() ? QStringLiteral("vantry") : theme);
    m_editor->setChosenCaretStyle(VTDingusMarkdownEditor::caretStyleFromValue(defaults.objectForKey(kCaretStyleKey)));
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditorText(m_editor, m_currentMarkdown);
    m_editor->setTextGuard(m_textGuard);
    m_editor->setFindDelegate(this);
    m_editor->markdownController().setFocusMode(m_focusMode);
    m_editor->markdownController().setTypewriterMode(m_typewriterMode);
    m_editor->refreshMarkdownPresentation();
    // Connected only after the sample text is in, so that filling the editor is not taken for an
    // edit and the new document does not start out as unsaved.
    watchEditor(m_editor);
    m_editorStack = new QStackedWidget;
    m_editorStack->addWidget(m_editor);
    layout->addWidget(m_editorStack, 1);
    // Restores the classic editor through showEditor and not toggleClassicEditor, which would
    // write the setting back. It has to come after the text is set and the stack is filled,
    // because showEditor copies its text from m_editor.
    if (defaults.boolForKey(kClassicEditorKey)) showEditor(true);
    QWidget::setTabOrder(m_findField, m_replaceField);
    QWidget::setTabOrder(m_replaceField, m_findField);
    return pane;
}

QWidget* VTDingusController::buildOutputPane() {
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* row = new QHBoxLayout;
    row->addSpacing(50);
    m_outputSegments = new QTabBar;
    m_outputSegments->addTab(QStringLiteral("Source"));
    m_outputSegments->addTab(QStringLiteral("Preview"));
    m_outputSegments->setCurrentIndex(1);
    m_outputSegments->setDrawBase(false);
    // Connected after the tabs are added and the first one chosen, since both can emit
    // currentChanged. outputSegmentChanged uses m_outputStack, which is created only further down.
    connect(m_outputSegments, &QTabBar::currentChanged, this, [this] { outputSegmentChanged(); });
    row->addWidget(m_outputSegments);
    row->addSpacing(8);
    m_stylePopUp = new QComboBox;
    m_stylePopUp->setMaximumWidth(220);
    connect(m_stylePopUp, &QComboBox::activated, this, [this] { styleChanged(); });
    row->addWidget(m_stylePopUp, 1);
    m_styleEditButton = new QPushButton(QStringLiteral("✎"));
    m_styleEditButton->setAccessibleDescription(QStringLiteral("Edit style"));
    m_styleEditButton->setToolTip(QStringLiteral("Edit style"));
    m_styleEditButton->setFixedSize(24, 24);
    connect(m_styleEditButton, &QPushButton::clicked, this, [this] { editCurrentStyle(); });
    row->addWidget(m_styleEditButton);
    layout->addLayout(row);

    // The pages must be added in the order of the tabs, source as 0 and preview as 1, because
    // outputSegmentChanged uses these numbers directly.
    m_outputStack = new QStackedWidget;
    m_sourceView = new RKSyntaxView;
    m_sourceView->setFont(platform::fixedPitchFont(12));
    m_sourceView->setReadOnly(true);
    m_sourceView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_sourceView->setFrameShape(QFrame::NoFrame);
    m_sourceView->loadScheme(QStringLiteral("PageSchemeLight"));
    m_sourceView->loadSyntax(QStringLiteral("PageSyntax"));
    m_sourceView->setPlainText(QStringLiteral("Loading..."));
    m_outputStack->addWidget(m_sourceView);
    m_preview = new platform::WebView;
    // The bench shows what anyone may have put on it (a link can fill it): an untrusted page,
    // its page script in the application's script world.
    m_preview->setScriptWorld(QWebEngineScript::ApplicationWorld);
    m_preview->setUntrustedPages(true);
    // Of the application's scripts, only the bench's own two run beside its bridge: a text on
    // the bench could otherwise name any script of the resources for that world.
    QStringList benchScripts;
    for (const char* name : {"github-emoji", "dingus"}) {
        const QString path = platform::ResourceLocator::resourcePath(QString::fromLatin1(name), QStringLiteral("js"),
                                                                     QStringLiteral("dingus"));
        // A script that is not among the resources is left out of the list, and the page is then
        // loaded without it.
        if (!path.isEmpty()) benchScripts << path;
    }
    m_preview->setWorldScriptSources(benchScripts);
    m_preview->setNavigationPolicy(
        [this](const platform::WebView::NavigationRequest& request) { return previewNavigationPolicy(request); });
    connect(m_preview, &platform::WebView::loadFinished, this, [this](bool ok) {
        // A failed load leaves the page marked as not ready. showWindow clears the flag before it
        // loads the skeleton, so it speaks for the latest finished load.
        m_pageReady = ok;
        Q_EMIT previewLoaded(ok);
    });
    m_outputStack->addWidget(m_preview);
    m_outputStack->setCurrentIndex(1);
    layout->addWidget(m_outputStack, 1);
    return pane;
}

QString VTDingusController::windowTitle() const { return m_window ? m_window->windowTitle() : QString(); }

void VTDingusController::updateTitle(bool edited) {
    if (!m_window) return;
    const QString path = m_fileURL ? m_fileURL->path() : QString();
    if (path.isEmpty()) {
        m_window->setWindowTitle(QString::fromUtf8(edited ? kEditedDefaultTitle : kDefaultTitle));
        return;
    }
    const QString name = path.section(u'/', -1);
    m_window->setWindowTitle(edited ? QStringLiteral("%1 • — Dingus").arg(name)
                                    : QStringLiteral("%1 — Dingus").arg(name));
}

void VTDingusController::showWindow() {
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    editorView()->setFocus();
    // Takes over what the editor really holds, so that textDidChange, which compares with this
    // copy, does not mistake text already there for an edit.
    m_currentMarkdown = editorText();
    if (!m_currentMarkdown.isEmpty()) editorView()->selectAll();
    // Every showing starts from an empty page, so its first render marks nothing.
    m_pageReady = false;
    m_preview->loadHtml(wrapHTMLInSkeleton(QString()), previewBaseURL());
    m_lastHTML.clear();
    // Each showing gets its own number. If the window is shown twice within the delay, the first
    // callback finds 2 where it kept 1 and does nothing, so only the later one renders and styles
    // the page.
    const quint64 showing = ++m_showGeneration;
    // Kept to see whether a render took place during the wait. If the counter has moved, say from
    // 7 to 8, the delayed block skips the render and only applies the style.
    const quint64 rendersBefore = m_generation;
    QPointer<VTDingusController> self(this);
    platform::performAfterDelay(kFirstRenderDelayMs, [self, showing, rendersBefore] {
        if (!self || self->m_showGeneration != showing) return;
        // Text put on the bench meanwhile has rendered already; rendering it again would
        // wipe that render's first-change marker.
        if (self->m_generation == rendersBefore) self->updateAllPanes();
        self->applyCurrentStyleToPreview();
    });
}

// The flag is set after the call because openWithContentsOfURL clears it. It is still in time for
// the render, since the text is put on the bench in a later turn of the event loop.
void VTDingusController::openWithOutsideText(const QString& markdown) {
    openWithContentsOfURL(QUrl(), markdown);
    m_outsideText = true;
}

// Replaces the document and forgets the state of the one before. An empty URL makes an untitled
// document, and a missing text empties the editor instead of keeping the old text. No question
// about unsaved changes is asked here, so a caller that cares must ask first.
void VTDingusController::openWithContentsOfURL(const QUrl& url, const std::optional<QString>& markdown) {
    m_outsideText = false;
    m_fileURL = url.isEmpty() ? std::nullopt : std::optional<QUrl>(url);
    rememberDiskState(url.isLocalFile() ? url.toLocalFile() : QString());
    m_byteOrderMark = false;
    m_hasUnsavedChanges = false;
    setMarkdownText(markdown.value_or(QString()));
    updateTitle(false);
}

// No value means leave the bench as it is, while an empty string clears it. The work is put off to
// the main queue, so the editor still holds the old text when this returns; the guarded pointer
// covers a controller deleted in between.
void VTDingusController::setMarkdownText(const std::optional<QString>& text) {
    if (!text) return;
    QPointer<VTDingusController> self(this);
    const QString copy = *text;
    platform::dispatchMainAsync([self, copy] {
        if (self) self->applyMarkdownText(copy);
    });
}

// Blocking the editor's signals keeps textDidChange from marking the document unsaved, but it also
// suppresses the render that would follow. That is why the presentation is refreshed and the panes
// are updated explicitly. Only the editor on show is filled; the other one catches up in
// showEditor.
void VTDingusController::applyMarkdownText(const QString& text) {
    m_currentMarkdown = text;
    if (!m_editor) return;
    // Putting text on the bench is not an edit.
    QTextEdit* editor = editorView();
    {
        const QSignalBlocker blocker(editor);
        setEditorText(editor, text);
    }
    if (editor == m_editor) m_editor->refreshMarkdownPresentation();
    editor->moveCursor(QTextCursor::Start);
    editor->ensureCursorVisible();
    updateAllPanes();
}

// An empty or unknown name changes nothing, so the processor in use stays. knowsProcessor lets a
// caller find out beforehand.
void VTDingusController::setProcessor(const QString& name) {
    if (name.isEmpty()) return;
    const int index = processorIndexForName(name);
    if (index < 0) return;
    m_processorPopUp->setCurrentIndex(index);
    processorChanged();
}

bool VTDingusController::knowsProcessor(const QString& name) { return processorIndexForName(name) >= 0; }

void VTDingusController::processorChanged() {
    m_currentProcessor = m_processorPopUp->currentText();
    updateAllPanes();
}

// Brings back the sample text as an untitled document without unsaved changes. All of it is
// selected, so the first character typed replaces it.
void VTDingusController::resetToNewDocument() {
    m_outsideText = false;
    m_fileURL.reset();
    m_diskState.clear();
    m_byteOrderMark = false;
    m_hasUnsavedChanges = false;
    m_currentMarkdown = m_defaultSampleMarkdown;
    if (m_editor) {
        QTextEdit* editor = editorView();
        {
            const QSignalBlocker blocker(editor);
            setEditorText(editor, m_currentMarkdown);
        }
        if (editor == m_editor) m_editor->refreshMarkdownPresentation();
        editor->selectAll();
    }
    updateTitle(false);
}

// Tab 0 is the source; any other index, including the -1 of a bar without a current tab, shows the
// preview.
void VTDingusController::outputSegmentChanged() {
    m_outputStack->setCurrentIndex(m_outputSegments->currentIndex() == 0 ? 0 : 1);
}

void VTDingusController::toggleOutputPane() {
    m_outputSegments->setCurrentIndex(m_outputSegments->currentIndex() == 0 ? 1 : 0);
    outputSegmentChanged();
}

void VTDingusController::textDidChange() {
    if (!*m_alive) return;
    // Format-only changes (highlighting, looks) are no edits.
    const QString text = editorText();
    // The comparison is with the text last seen, not with the saved file. Typing a letter and
    // deleting it again is therefore two edits, and the document stays marked as unsaved.
    if (text == m_currentMarkdown) return;
    m_currentMarkdown = text;
    m_hasUnsavedChanges = true;
    updateTitle(true);
    syncScrollPosition();
    scheduleUpdate();
}

void VTDingusController::selectionDidChange() {
    if (*m_alive) scheduleScrollSync();
}

// The answer is the button's position: 0 saves, 1 discards, and anything else, such as Cancel,
// keeps the window open.
bool VTDingusController::windowShouldClose() {
    if (!m_hasUnsavedChanges) return true;
    const int answer = m_prompter->alert(m_window, QStringLiteral("You have unsaved changes in the Dingus."),
                                         QStringLiteral("Do you want to save them before closing this window?"),
                                         {QStringLiteral("Save"), QStringLiteral("Don't Save"),
                                          QStringLiteral("Cancel")});
    if (answer == 1) return true;
    if (answer != 0) return false;
    save();
    // Saving may fail or be called off, so the flag decides and not the fact that save() was
    // called. If it is still set, the window stays open and the text is not lost.
    return !m_hasUnsavedChanges;
}

// Runs during ShortcutOverride, before the menus get the key. True means the key is used up, and
// the window then also swallows the press that follows. Keys without the Command flag are left
// alone, so plain typing never reaches the rest.
bool VTDingusController::handleKeyEquivalentBeforeAppMenu(const QKeyEvent& event) {
    const auto key = MarkdownEditing::MarkdownKeyEvent::fromQKeyEvent(event);
    const quint32 flags = key.modifierFlags;
    if (!(flags & ModifierFlag::Command)) return false;
    const bool shift = flags & ModifierFlag::Shift;
    const bool option = flags & ModifierFlag::Option;
    // Letters as typed: Shift makes them capitals.
    QString chars = key.charactersIgnoringModifiers;
    // Some events carry no text without modifiers, so the plain characters stand in. With Shift
    // the result is made upper case, which the exact tests for "g" and "G" below rely on.
    if (chars.isEmpty()) chars = key.characters;
    if (shift) chars = chars.toUpper();
    // Save and Save As (Shift) wherever the focus is: the editor's own key saves in place only.
    if (chars.compare(u"s", Qt::CaseInsensitive) == 0 && !option) {
        if (shift) saveAs();
        else save();
        return true;
    }
    // Compared with the editor on show, so in classic mode the classic view is the one that
    // counts. With the focus in it, U is left to the editor; elsewhere in the window it switches
    // the output pane.
    const bool editorFocused = m_editor && QApplication::focusWidget() == editorView();
    if (!editorFocused && (chars == u"u" || chars == u"U") && !shift && !option) {
        toggleOutputPane();
        return true;
    }
    if (editorFocused || !m_editor) return false;
    // These keys belong to the editor even when the focus is elsewhere: K and P alone, F with or
    // without Option, and G with or without Shift. Shift+G arrives as "G" and passes the last
    // test; Shift+F passes none and goes on to the menus.
    const bool forward = ((chars.compare(u"k", Qt::CaseInsensitive) == 0 ||
                           chars.compare(u"p", Qt::CaseInsensitive) == 0) && !shift && !option) ||
                         (chars.compare(u"f", Qt::CaseInsensitive) == 0 && !shift) ||
                         (chars == u"g" && !shift) || (chars == u"G" && shift);
    if (!forward) return false;
    // The focus moves first, so the editor handles the key as the focused view. Its answer is
    // passed on: if it declines, the key goes its usual way although the focus has moved.
    editorView()->setFocus();
    return editorHandlesShortcut(event);
}

// ---- The editor shown

QTextEdit* VTDingusController::editorView() const {
    // The classic view is created on first use, so both the flag and the pointer are tested. The
    // flag changes only near the end of showEditor, and until then this still returns the editor
    // being left.
    if (m_classicEditorShown && m_classicEditor) return m_classicEditor;
    return m_editor;
}

// The two editors have range types of their own, so the same start and length are wrapped for
// whichever is on show. Without an editor the edit is refused.
bool VTDingusController::editorAllowsEdit(qsizetype start, qsizetype length, const QString& replacement) const {
    if (m_classicEditorShown && m_classicEditor)
        return m_classicEditor->shouldChangeText(VTClassicEditing::Range{start, length}, replacement);
    return m_editor && m_editor->shouldChangeText(MarkdownEditing::TextRange{start, length}, replacement);
}

bool VTDingusController::editorHandlesShortcut(const QKeyEvent& event) {
    if (m_classicEditorShown && m_classicEditor) return m_classicEditor->vt_handleEditorShortcut(event);
    return m_editor && m_editor->vt_handleEditorShortcut(event);
}

// To be called once for each editor, right where it is created. A second call would connect the
// slots again and run them twice for each change.
void VTDingusController::watchEditor(QTextEdit* editor) {
    connect(editor, &QTextEdit::textChanged, this, &VTDingusController::textDidChange);
    connect(editor, &QTextEdit::cursorPositionChanged, this, &VTDingusController::selectionDidChange);
    connect(editor->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleScrollSync(); });
}

void VTDingusController::showEditor(bool classic) {
    // Nothing to do if the wanted editor is already on show. The second half lets a request for
    // the classic view through as long as that view has not been created.
    if (classic == m_classicEditorShown && (!classic || m_classicEditor)) return;
    QTextEdit* from = editorView();
    if (classic && !m_classicEditor) {
        // The classic view colours the HTML in the text as the source pane does and adds its
        // Markdown passes; the bench's display switches apply to it too.
        m_classicEditor = new VTMarkdownEditorTextView;
        m_classicEditor->setObjectName(QStringLiteral("classicEditor"));
        m_classicEditor->loadScheme(QStringLiteral("PageSchemeLight"));
        m_classicEditor->loadSyntax(QStringLiteral("PageSyntax"));
        m_classicEditor->setFrameShape(QFrame::NoFrame);
        m_classicEditor->setShowsLineNumbers(m_showLineNumbers);
        m_classicEditor->setHighlightsGremlins(m_highlightGremlins);
        m_classicInvisibles = new VTInvisiblesLayoutManager(m_classicEditor);
        m_classicInvisibles->setShowsInvisibles(m_showInvisibles);
        m_classicEditor->setFindDelegate(this);
        m_classicEditor->setTextGuard(m_textGuard);
        watchEditor(m_classicEditor);
        m_editorStack->addWidget(m_classicEditor);
    }
    QTextEdit* to = classic ? static_cast<QTextEdit*>(m_classicEditor) : static_cast<QTextEdit*>(m_editor);
    // The other editor takes the bench's text and selection; that is no edit.
    const QTextCursor cursor = from->textCursor();
    {
        const QSignalBlocker blocker(to);
        const QString text = MarkdownEditing::QTextEditAdapter::documentText(*from->document());
        // The text is set only if it differs, because setPlainText clears the undo history.
        // Switching there and back without typing keeps each editor's undo steps.
        if (MarkdownEditing::QTextEditAdapter::documentText(*to->document()) != text) to->setPlainText(text);
        QTextCursor moved(to->document());
        // A document counts its closing paragraph separator as a character, so the last valid
        // position is one less than the count: five letters count 6 and allow positions 0 to 5.
        // Setting the anchor first and then the position with KeepAnchor also preserves the
        // direction of the selection.
        moved.setPosition(std::min(cursor.anchor(), to->document()->characterCount() - 1));
        moved.setPosition(std::min(cursor.position(), to->document()->characterCount() - 1),
                          QTextCursor::KeepAnchor);
        to->setTextCursor(moved);
    }
    if (to == m_classicEditor) m_classicEditor->highlight();
    else m_editor->refreshMarkdownPresentation();
    m_classicEditorShown = classic;
    m_editorStack->setCurrentWidget(to);
    if (m_classicEditorAction) m_classicEditorAction->setChecked(classic);
    if (from->hasFocus()) to->setFocus();
}

// The flag is read after the switch, so what is stored is the new state.
void VTDingusController::toggleClassicEditor() {
    showEditor(!m_classicEditorShown);
    platform::UserDefaults::standardUserDefaults().setObject(m_classicEditorShown, kClassicEditorKey);
}

// Also works when not called from the menu, so it sets the ticks itself. The mode is stored as its
// raw string, read back in the constructor, and handed to the rich editor only; the classic view
// is not told of it.
void VTDingusController::setTypewriterMode(MarkdownEditing::MarkdownTypewriterMode mode) {
    m_typewriterMode = mode;
    platform::UserDefaults::standardUserDefaults().setObject(QString::fromLatin1(rawTypewriterMode(mode)),
                                                             kTypewriterModeKey);
    if (m_typewriterMenu)
        for (QAction* action : m_typewriterMenu->actions())
            action->setChecked(action->data().toString() == QLatin1String(rawTypewriterMode(mode)));
    if (m_editor) m_editor->markdownController().setTypewriterMode(mode);
}

// Follows the same path as setTypewriterMode. The raw value stored here is what
// focusModeFromRawValue turns back into a mode at the next start, with off for a value it does not
// know.
void VTDingusController::setFocusMode(MarkdownEditing::MarkdownFocusMode mode) {
    m_focusMode = mode;
    platform::UserDefaults::standardUserDefaults().setObject(MarkdownEditing::rawValue(mode), kFocusModeKey);
    if (m_focusMenu)
        for (QAction* action : m_focusMenu->actions())
            action->setChecked(action->data().toString() == MarkdownEditing::rawValue(mode));
    if (m_editor) m_editor->markdownController().setFocusMode(mode);
}
