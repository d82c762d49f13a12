/*
 * Runs the rule window: a list of rules, the selected rule's name, switch, phase, condition and
 * actions, and a test of one file against the rules. The selection is held as a rule identifier,
 * and an edit goes through editRule into the rule set, then to a save on a worker thread, then
 * back to the list through reloadRuleList. Flags mark the times when code itself fills the
 * condition editor or the shortcut recorder, so that their change signals are not stored as edits.
 * The window is built on first use and is only hidden on closing. File drags are caught by an
 * application-wide event filter, which leads to a test or to a new action. Global shortcuts are
 * switched off while the window is active and on again when it loses activation or closes.
 */
#include "app/Tessary/VTTessaryWindowController.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFrame>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <sys/stat.h>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/TessaryDragOverlayView.h"
#include "app/Tessary/VTTessaryActionsTableView.h"
#include "app/Tessary/VTTessaryFilter.h"
#include "app/Tessary/VTTessaryLog.h"
#include "app/Tessary/VTTessaryPredicateEditing.h"
#include "app/Tessary/VTTessaryPredicateEditor.h"
#include "app/Tessary/VTTessaryRuleListModel.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/Tessary/VTTessaryShortcutController.h"
#include "app/Tessary/VTTessaryShortcutRecorder.h"
#include "app/Tessary/VTTessaryTestResultView.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTSharedViews.h"
#include "app/pipeline/DocumentImporters.h"
#include "app/processing/HTMLCleanup.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/AppServices.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WindowTabGroup.h"

namespace {

// These values sit in the "tag" property of the lights in the rule list. lightAt finds a light
// again by its tag and turns the tag into a column, so a new tag needs a column there too.
constexpr int kPreprocessorTag = 2001;
constexpr int kProcessorTag = 2002;
constexpr int kEnableTag = 1002;
// The exact strings held in a rule's phase and compared with it. The labels on screen are
// translated apart from these, so changing them here would leave existing rules matching neither
// phase.
const char* const kPreprocess = "Preprocess";
const char* const kProcess = "Process";

using vtlocalized::special;

QString phaseName(const char* phase) { return QString::fromLatin1(phase); }

// The window itself: its drags, activation and closing go to the controller.
class TessaryWindow : public QWidget {
  public:
    explicit TessaryWindow(VTTessaryWindowController* controller) : m_controller(controller) {
        setAcceptDrops(true);
    }

  protected:
    // Activation is told to the controller after the base class has handled the event, and
    // isActiveWindow() then says which way it went. Other change events, such as a new font or
    // style, pass without a call.
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::ActivationChange) return;
        if (isActiveWindow())
            m_controller->tessaryWindowDidBecomeKey();
        else
            m_controller->tessaryWindowDidResignKey();
    }
    void closeEvent(QCloseEvent* event) override {
        m_controller->tessaryWindowWillClose();
        event->accept();  // hides; the controller keeps the window
    }

  private:
    // Not owned. The controller deletes this window in its destructor, so the pointer holds for as
    // long as the window lives.
    VTTessaryWindowController* m_controller;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Life cycle

VTTessaryWindowController& VTTessaryWindowController::shared() {
    // Made on the first call and never deleted, so its destructor does not run at exit and cannot
    // touch Qt objects that are already gone.
    static VTTessaryWindowController* shared = new VTTessaryWindowController();
    return *shared;
}

// Hands out two hooks that can be called without the window being built. The shortcut hook uses
// the shared shortcut controller, not one passed to a constructor.
void VTTessaryWindowController::installServices(AppServices& services) {
    services.migrateOldProcessorSettings = [] { migrateOldProcessorSettings(); };
    services.registerRuleShortcuts = [] { VTTessaryShortcutController::sharedController().registerShortcutsFromRules(); };
}

// Both pointers may be null, which stands for the shared objects; they are looked up at each use,
// not here. Neither is owned, so objects passed in must outlive this controller. No widget is made
// yet.
VTTessaryWindowController::VTTessaryWindowController(VTTessaryRuleSet* ruleSet,
                                                     VTTessaryShortcutController* shortcuts, QObject* parent)
    : QObject(parent), m_ruleSet(ruleSet), m_shortcuts(shortcuts) {}

// The save is finished first because its worker uses the rule set by plain pointer. The filter
// sits on the application and sees its events, so it is taken off before the members go. Shortcuts
// are switched on again in case the window was active, and the window has no parent, so it is
// deleted by hand.
VTTessaryWindowController::~VTTessaryWindowController() {
    finishPendingSave();
    qApp->removeEventFilter(this);
    vt_setTessaryGlobalShortcutsEnabled(true);
    delete m_window.data();
}

VTTessaryRuleSet& VTTessaryWindowController::ruleSet() const {
    return m_ruleSet ? *m_ruleSet : VTTessaryRuleSet::sharedRuleSet();
}

// buildWindow sets m_window before windowDidLoad runs, so a nested call to window() during loading
// returns the same widget instead of building a second one. Since m_window is a guarded pointer, a
// window deleted elsewhere would be built anew.
QWidget* VTTessaryWindowController::window() {
    if (!m_window) {
        buildWindow();
        windowDidLoad();
    }
    return m_window;
}

// A window closed earlier was only hidden, so showing it brings back the same widgets and the same
// selected rule.
void VTTessaryWindowController::showWindow() {
    QWidget* w = window();
    if (w->isVisible()) {
        platform::makeKeyAndOrderFront(w);
    } else {
        w->show();
        w->raise();
        w->activateWindow();
    }
}

bool VTTessaryWindowController::hasFullDiskAccess() const {
    // Linux has no separate grant for the user's own files.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Building the window

void VTTessaryWindowController::buildWindow() {
    auto* w = new TessaryWindow(this);
    // Set before anything else is made, because window() takes a set pointer to mean that the
    // window exists.
    m_window = w;
    w->setWindowTitle(special(QStringLiteral("Tessary Rules")));
    w->setObjectName(QStringLiteral("VTTessaryWindowController"));
    w->resize(980, 640);
    auto* outer = new QHBoxLayout(w);
    auto* splitter = new QSplitter(Qt::Horizontal, w);
    outer->addWidget(splitter);

    // The rule list and its buttons.
    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_rulesTable = new QTableView(left);
    m_rulesTable->setObjectName(QStringLiteral("rulesTableView"));
    m_rulesModel = new VTTessaryRuleListModel(this);
    m_rulesTable->setModel(m_rulesModel);
    m_rulesTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_rulesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_rulesTable->verticalHeader()->hide();
    m_rulesTable->horizontalHeader()->setSectionResizeMode(VTTessaryRuleListModel::RuleName, QHeaderView::Stretch);
    // Counts on the three light columns having consecutive values, in the same order as the
    // columns 1, 2 and 3 that lightAt returns.
    for (int c = VTTessaryRuleListModel::Preprocessor; c <= VTTessaryRuleListModel::RuleEnabled; ++c)
        m_rulesTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    m_rulesTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_nameDelegate = new RuleHighlightRowView(m_rulesTable);
    m_rulesTable->setItemDelegateForColumn(VTTessaryRuleListModel::RuleName, m_nameDelegate);
    leftLayout->addWidget(m_rulesTable, 1);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+"), left);
    add->setObjectName(QStringLiteral("addRuleButton"));
    add->setAccessibleName(special(QStringLiteral("Add Rule")));
    auto* remove = new QPushButton(QStringLiteral("\u2212"), left);
    remove->setObjectName(QStringLiteral("removeRuleButton"));
    remove->setAccessibleName(special(QStringLiteral("Remove Rule")));
    auto* reload = new QPushButton(special(QStringLiteral("Reload All Documents")), left);
    reload->setObjectName(QStringLiteral("reloadAllDocumentsButton"));
    m_permissionsButton = new QPushButton(special(QStringLiteral("Permissions")), left);
    m_permissionsButton->setObjectName(QStringLiteral("permissionsWarningButton"));
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(m_permissionsButton);
    buttons->addWidget(reload);
    leftLayout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { addRule(); });
    connect(remove, &QPushButton::clicked, this, [this] { removeRule(); });
    connect(reload, &QPushButton::clicked, this, [this] { reloadAllDocuments(); });
    connect(m_permissionsButton, &QPushButton::clicked, this, [this] { permissionsWarning(); });

    // The selected rule.
    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* detail = new QHBoxLayout;
    m_nameField = new QLineEdit(right);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setAccessibleName(special(QStringLiteral("Rule Name")));
    m_enabledCheckbox = new QCheckBox(special(QStringLiteral("Enabled")), right);
    m_enabledCheckbox->setObjectName(QStringLiteral("enabledCheckbox"));
    m_phaseControl = new QWidget(right);
    m_phaseControl->setObjectName(QStringLiteral("phaseSegmentedControl"));
    auto* phaseLayout = new QHBoxLayout(m_phaseControl);
    phaseLayout->setContentsMargins(0, 0, 0, 0);
    phaseLayout->setSpacing(0);
    m_phaseGroup = new QButtonGroup(m_phaseControl);
    m_phaseGroup->setExclusive(true);
    const QStringList segments = {special(QStringLiteral("Preprocess")), special(QStringLiteral("Process"))};
    // The button ids are the segment numbers used everywhere else: 0 is Preprocess and 1 is
    // Process. Changing the order here means changing phaseSegmentChanged and the callers of
    // setPhaseSelectedSegment.
    for (int i = 0; i < 2; ++i) {
        auto* segment = new QPushButton(segments[i], m_phaseControl);
        segment->setCheckable(true);
        segment->setObjectName(QStringLiteral("phaseSegment%1").arg(i));
        m_phaseGroup->addButton(segment, i);
        phaseLayout->addWidget(segment);
    }
    detail->addWidget(m_nameField, 1);
    detail->addWidget(m_enabledCheckbox);
    detail->addWidget(m_phaseControl);
    rightLayout->addLayout(detail);
    // editingFinished comes on Return or when focus leaves, not on setText, so filling the field
    // for a newly selected rule does not store a name.
    connect(m_nameField, &QLineEdit::editingFinished, this, [this] { nameFieldChanged(); });
    // clicked, unlike toggled, is not sent by setChecked. The code can therefore show a rule's
    // state without writing it back; the same holds for idClicked on the phase group.
    connect(m_enabledCheckbox, &QCheckBox::clicked, this, [this] { enabledCheckboxToggled(); });
    connect(m_phaseGroup, &QButtonGroup::idClicked, this, [this](int) { phaseSegmentChanged(); });

    // The condition; the manual-enable row goes above it.
    m_manualRow = new QWidget(right);
    m_manualRow->setObjectName(QStringLiteral("manuallyEnabledRow"));
    auto* manualLayout = new QHBoxLayout(m_manualRow);
    manualLayout->setContentsMargins(12, 0, 0, 0);
    rightLayout->addWidget(m_manualRow);
    m_editorScroll = new QScrollArea(right);
    m_editorScroll->setWidgetResizable(true);
    // Made without a parent, since the scroll area takes ownership in setWidget.
    m_editor = new VTTessaryPredicateEditor;
    m_editor->setObjectName(QStringLiteral("predicateEditor"));
    m_editorScroll->setWidget(m_editor);
    rightLayout->addWidget(m_editorScroll, 2);

    // Where the actions table of the selected rule goes.
    m_actionsArea = new QFrame(right);
    m_actionsArea->setObjectName(QStringLiteral("actionsArea"));
    // A layout constructed with a widget installs itself there and belongs to it, which is why the
    // pointer is not kept.
    new QVBoxLayout(m_actionsArea);
    rightLayout->addWidget(m_actionsArea, 3);

    // The file test.
    auto* test = new QHBoxLayout;
    auto* testButton = new QPushButton(special(QStringLiteral("Test File\u2026")), right);
    testButton->setObjectName(QStringLiteral("testFileButton"));
    m_testingFileLabel = new QLabel(right);
    m_testingFileLabel->setObjectName(QStringLiteral("testingFileLabel"));
    m_closeTestingButton = new QPushButton(right);
    m_closeTestingButton->setObjectName(QStringLiteral("closeTestingButton"));
    test->addWidget(testButton);
    test->addWidget(m_testingFileLabel, 1);
    test->addWidget(m_closeTestingButton);
    rightLayout->addLayout(test);
    connect(testButton, &QPushButton::clicked, this, [this] { testFileButtonPressed(); });
    connect(m_closeTestingButton, &QPushButton::clicked, this, [this] { clearTestButtonPressed(); });

    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
}

// Needs all widgets from buildWindow. Runs once per built window: it binds the model callbacks and
// signals, loads the rules, and puts the right side into its state for no selected rule.
void VTTessaryWindowController::windowDidLoad() {
    if (!m_editor) return;
    m_selectedRuleID.clear();
    m_rulesModel->renameRow = [this](int row, const QString& name) { ruleNameFieldChanged(row, name); };
    m_rulesModel->moveRow = [this](int from, int to) { moveRule(from, to); };
    // The selection model exists only since setModel in buildWindow, and a later setModel would
    // bring a new one without this connection.
    connect(m_rulesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });

    initializePredicateEditor();
    setupManuallyEnabledPredicateButton();
    // Connected after the editor's set-up, so that changes made while setting it up do not arrive
    // as edits.
    connect(m_editor, &VTTessaryPredicateEditor::predicateChanged, this, [this] { predicateEditorChanged(); });

    if (!m_actionsTable) {
        m_actionsController = new VTTessaryActionsTableController(this, m_actionsArea);
        m_actionsTable = m_actionsController;
    }
    // The list comes first, because it gives identifiers to rules that have none and the actions
    // are looked up by identifier.
    reloadRuleList();
    reloadActionsTable();
    // hasFullDiskAccess returns true, so the button is hidden and permissionsWarning is not
    // reached by a click.
    m_needPermissions = !hasFullDiskAccess();
    m_permissionsButton->setVisible(m_needPermissions);

    m_phaseControl->hide();
    vt_setupTestResultView();
    vt_resetTestResult();
    m_nameField->hide();
    m_enabledCheckbox->hide();
    m_enabledCheckbox->setEnabled(false);

    // Rows move by dragging within their own table; files dropped anywhere on the window.
    m_rulesTable->setDragEnabled(true);
    m_rulesTable->setAcceptDrops(true);
    m_rulesTable->setDropIndicatorShown(true);
    m_rulesTable->setDragDropMode(QAbstractItemView::DragDrop);
    m_rulesTable->setDefaultDropAction(Qt::MoveAction);
    m_rulesTable->setDragDropOverwriteMode(false);
    // Qt delivers drag events to the child under the pointer. Filtering at the application lets a
    // file be dropped on the table, the editor or a text field alike, without handling it in each
    // of them.
    qApp->installEventFilter(this);

    // Runs on the next turn of the event loop. A rule may be selected by then, so the test is made
    // inside the call and a selected rule's condition is not overwritten with the default one.
    // With this as context object, nothing runs after the controller is gone.
    QTimer::singleShot(0, this, [this] {
        if (m_editor && m_selectedRuleID.isEmpty()) {
            m_isApplyingPredicateToEditor = true;
            m_editor->setObjectValue(VTTessaryPredicateEditing::defaultEditorPredicate());
            m_isApplyingPredicateToEditor = false;
        }
    });
    if (m_window->isActiveWindow()) vt_setTessaryGlobalShortcutsEnabled(false);
}

// ---------------------------------------------------------------------------------------------
// Rules and the rule list

bool VTTessaryWindowController::editRule(const QString& ruleID, const std::function<void(VTTessaryRule&)>& edit) {
    // An empty identifier is refused, otherwise it would match the first rule that has not been
    // given one. Only the first match is edited, and false tells the caller that no such rule
    // exists, so that it can skip saving and reloading.
    if (ruleID.isEmpty()) return false;
    bool found = false;
    ruleSet().updateRules([&](QList<VTTessaryRule>& rules) {
        for (VTTessaryRule& rule : rules)
            if (rule.ruleID == ruleID) {
                edit(rule);
                found = true;
                return;
            }
    });
    return found;
}

void VTTessaryWindowController::save() { saveRules(); }

// Keeps at most one write running and merges the requests made meanwhile. If a write is under way
// and save() is called three times, the flag is set three times but only one further write
// follows, and it takes in all three changes. Waiting zero seconds asks for the state without
// blocking the window.
void VTTessaryWindowController::saveRules() {
    if (m_saving.valid() && m_saving.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        m_saveAgain = true;
        return;
    }
    startSave();
}

// Callers make sure that no write is running. Assigning to m_saving drops the old future, and a
// future from std::async blocks in its destructor until its task ends, so a start during a write
// would freeze the window.
void VTTessaryWindowController::startSave() {
    // Cleared before the task starts: a request that comes while it writes sets the flag again and
    // is not lost.
    m_saveAgain = false;
    VTTessaryRuleSet* set = &ruleSet();
    QPointer<VTTessaryWindowController> self(this);
    m_saving = std::async(std::launch::async, [set, self] {
        // The change stays in memory when the write fails, for the next save.
        const bool saved = set->save();
        // The result is posted to the application object, so the guarded pointer is tested and
        // saveFinished is called on the main thread. If the controller has been deleted by then,
        // the call does nothing.
        QMetaObject::invokeMethod(qApp, [self, saved] { if (self) self->saveFinished(saved); },
                                  Qt::QueuedConnection);
        return saved;
    });
}

// Runs on the main thread after a write. The call is posted just before the task returns, so the
// future may not be ready yet; waiting for it lets startSave replace it.
void VTTessaryWindowController::saveFinished(bool saved) {
    noteSaveResult(saved);
    if (!m_saveAgain) return;
    if (m_saving.valid()) m_saving.wait();  // its task is returning
    startSave();
}

// For the end of the controller, when no further turn of the event loop can be counted on. It
// waits for the running write and then does the one still asked for directly, on the calling
// thread.
void VTTessaryWindowController::finishPendingSave() {
    if (m_saving.valid()) m_saving.wait();
    if (m_saveAgain) {
        m_saveAgain = false;
        noteSaveResult(ruleSet().save());
    }
}

// Shows one warning for a run of failures. If three saves fail in a row, only the first is
// reported; a save that works clears the flag, so the next failure is reported again. Nothing is
// shown once the application is closing down.
void VTTessaryWindowController::noteSaveResult(bool saved) {
    if (saved) {
        m_saveFailureShown = false;
        return;
    }
    if (m_saveFailureShown || QCoreApplication::closingDown()) return;
    m_saveFailureShown = true;
    VTAlertRequest request;
    request.style = VTAlertRequest::Style::Warning;
    request.messageText = QStringLiteral("Your rules could not be saved.");
    request.informativeText =
        QStringLiteral("The rules file %1 was left as it was. Your changes are kept in memory and "
                       "written by the next save that works; if Vantry quits before then, they are "
                       "lost.")
            .arg(ruleSet().rulesFilePath());
    if (std::shared_ptr<VTAccessPrompter> prompter = VTSharedAccessPrompter())
        prompter->showAlert(request, m_window, nullptr);
}

// Looks the rule up afresh on each call and returns a copy. Changing the copy does not change the
// rule set; that takes editRule. Code that edits after taking a copy must update the copy too or
// fetch it again.
std::optional<VTTessaryRule> VTTessaryWindowController::selectedRule() const {
    if (m_selectedRuleID.isEmpty()) return std::nullopt;
    return ruleSet().ruleWithID(m_selectedRuleID);
}

// Only the identifier is stored. Committing the previous rule's shortcut and condition must come
// before this call, because the commit methods find their rule through m_selectedRuleID.
void VTTessaryWindowController::setSelectedRule(const QString& ruleID) {
    if (ruleID == m_selectedRuleID) return;
    m_selectedRuleID = ruleID;
}

// Searches the model's list as last reloaded, so after a change to the rule set reloadRuleList has
// to run first. Returns -1 for a rule that is not listed.
int VTTessaryWindowController::rowOfRule(const QString& ruleID) const {
    const QList<VTTessaryRule>& rules = m_rulesModel->rules();
    for (int i = 0; i < rules.size(); ++i)
        if (rules[i].ruleID == ruleID) return i;
    return -1;
}

// Brings the list in line with the rule set. The model is loaded before the cells are updated,
// since updateRuleCells reads its rules from the model. The selection is not set here; callers
// that change the order or number of rows see to it themselves.
void VTTessaryWindowController::reloadRuleList() {
    if (!m_rulesModel) return;
    // Rules get their identifiers before the window binds anything to them.
    bool missingIDs = false;
    for (const VTTessaryRule& rule : ruleSet().rules()) missingIDs = missingIDs || rule.ruleID.isEmpty();
    // The set is opened for changes only if an identifier is lacking, so an ordinary reload just
    // reads it.
    if (missingIDs) ruleSet().updateRules([](QList<VTTessaryRule>& rules) {
        for (VTTessaryRule& rule : rules) rule.ensureRuleID();
    });
    m_rulesModel->reload(ruleSet().rules());
    m_rulesModel->setHighlightedRows(m_matchingRuleIndexes);
    updateRuleCells();
}

QWidget* VTTessaryWindowController::lightAt(int row, int tag) const {
    // For example, kProcessorTag (2002) gives column 2 and kEnableTag gives column 3. A tag that
    // is neither of the first two falls to column 3.
    const int column = tag == kPreprocessorTag ? 1 : tag == kProcessorTag ? 2 : 3;
    QWidget* cell = m_rulesTable ? m_rulesTable->indexWidget(m_rulesModel->index(row, column)) : nullptr;
    if (!cell) return nullptr;
    // A child without the property reads as 0, which is none of the tags, so the cell's other
    // widgets are passed over. Null tells updateRuleCells that the cell has still to be made.
    for (QWidget* child : cell->findChildren<QWidget*>())
        if (child->property("tag").toInt() == tag) return child;
    return nullptr;
}

// Walks every row and light column, makes the lights that do not exist yet and sets the others to
// the state of the rule now in their row. Existing widgets are kept, because one of them may be in
// the middle of handling the click that led here.
void VTTessaryWindowController::updateRuleCells() {
    const QList<VTTessaryRule>& rules = m_rulesModel->rules();
    struct Column {
        int column, tag;
        const char* phase;
        QColor color;
        const char* tip;
    };
    // A null phase marks the enable column. It decides which light class is made and which cast is
    // used below, so the two must stay in step.
    const Column columns[] = {
        {VTTessaryRuleListModel::Preprocessor, kPreprocessorTag, kPreprocess, QColor(255, 204, 0), "Preprocessor"},
        {VTTessaryRuleListModel::Processor, kProcessorTag, kProcess, QColor(0, 122, 255), "Processor"},
        {VTTessaryRuleListModel::RuleEnabled, kEnableTag, nullptr, QColor(52, 199, 89), "Enabled"},
    };
    for (int row = 0; row < rules.size(); ++row) {
        const VTTessaryRule& rule = rules[row];
        // A copy of its own, since the click handlers keep it beyond this loop and beyond the next
        // reload of the model.
        const QString ruleID = rule.ruleID;
        for (const Column& c : columns) {
            const QModelIndex index = m_rulesModel->index(row, c.column);
            // The cast holds because tags are put only on lights made in this method.
            auto* light = static_cast<VTLightView*>(lightAt(row, c.tag));
            if (!light) {
                // A cell keeps its one light; handler and state follow the row it shows.
                auto* cell = new QWidget;
                auto* layout = new QHBoxLayout(cell);
                layout->setContentsMargins(0, 0, 0, 0);
                if (c.phase)
                    light = new PhaseLightView(cell);
                else
                    light = new TrafficLightView(cell);
                // Without the tag lightAt would not find the light on the next reload, and a
                // second cell would be made over this one.
                light->setProperty("tag", c.tag);
                light->setColor(c.color);
                light->setFixedSize(18, 18);
                light->setToolTip(special(QString::fromLatin1(c.tip)));
                light->setAccessibleName(special(QString::fromLatin1(c.tip)));
                layout->addWidget(light, 0, Qt::AlignCenter);
                // The table takes ownership of the cell, and the model's own display of this index
                // lies beneath it.
                m_rulesTable->setIndexWidget(index, cell);
            }
            // A handler is replaced only when the cell shows another rule: the reload that a
            // click causes runs inside the handler being called.
            const bool otherRule = light->property("ruleID").toString() != ruleID;
            light->setProperty("ruleID", ruleID);
            if (c.phase) {
                auto* phaseLight = static_cast<PhaseLightView*>(light);
                const QString phase = phaseName(c.phase);
                phaseLight->setSelected(rule.phase == phase);
                if (otherRule) phaseLight->setClickHandler([this, ruleID, phase] { setRulePhase(ruleID, phase); });
            } else {
                auto* enableLight = static_cast<TrafficLightView*>(light);
                enableLight->setEnabled(rule.enabled);
                if (otherRule) enableLight->setToggleHandler([this, ruleID] { toggleRuleEnabled(ruleID); });
            }
        }
    }
}

// Called by the two phase lights of a row. A click on the light that is already on returns early,
// so a phase cannot be switched off, only exchanged for the other.
void VTTessaryWindowController::setRulePhase(const QString& ruleID, const QString& phase) {
    const std::optional<VTTessaryRule> rule = ruleSet().ruleWithID(ruleID);
    if (!rule || rule->phase == phase) return;
    editRule(ruleID, [&](VTTessaryRule& r) { r.phase = phase; });
    save();
    reloadRuleList();
    // The list can change a rule that is not selected; the segments and the actions table belong
    // to the selected one and are left alone then. Checking a segment from code sends no
    // idClicked, so this does not come back through phaseSegmentChanged.
    if (ruleID == m_selectedRuleID) {
        setPhaseSelectedSegment(phase == phaseName(kPreprocess) ? 0 : 1);
        if (m_actionsTable) m_actionsTable->setPhase(phase);
    }
}

// Inverts the stored value rather than the state of a widget. The checkbox is set afterwards from
// the selected rule, which may be another one, and open documents are refreshed last, when the new
// state is in the rule set.
void VTTessaryWindowController::toggleRuleEnabled(const QString& ruleID) {
    if (!editRule(ruleID, [](VTTessaryRule& r) { r.enabled = !r.enabled; })) return;
    save();
    reloadRuleList();
    syncSelectedRuleControls();
    refreshAllOpenMarkdownDocuments();
}

void VTTessaryWindowController::syncSelectedRuleControls() {
    // The checkbox shows the selected rule's switch.
    const std::optional<VTTessaryRule> rule = selectedRule();
    m_enabledCheckbox->setChecked(rule && rule->enabled);
}

// Gives -1 when no segment is checked or the group does not exist yet.
int VTTessaryWindowController::phaseSelectedSegment() const { return m_phaseGroup ? m_phaseGroup->checkedId() : -1; }

// The group is exclusive, so checking one segment unchecks the other. A number without a button
// changes nothing.
void VTTessaryWindowController::setPhaseSelectedSegment(int segment) {
    if (QAbstractButton* b = m_phaseGroup->button(segment)) b->setChecked(true);
}

void VTTessaryWindowController::showDetailControls(bool shown) {
    m_phaseControl->setVisible(shown);
    m_nameField->setVisible(shown);
    m_enabledCheckbox->setVisible(shown);
}

// With no rule selected the identifier passed on is empty. selectRow is the action to select after
// loading; createActionForFile passes the last one.
void VTTessaryWindowController::reloadActionsTable(int selectRow) {
    if (m_actionsTable) m_actionsTable->reloadForRule(m_selectedRuleID, selectRow);
}

// The select call sends selectionChanged, so tableViewSelectionDidChange has already loaded the
// rule when this returns. Then the current index follows without touching the selection, so that
// the arrow keys go on from this row.
void VTTessaryWindowController::selectRow(int row) {
    m_rulesTable->selectionModel()->select(
        m_rulesModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_rulesTable->selectionModel()->setCurrentIndex(m_rulesModel->index(row, 0), QItemSelectionModel::NoUpdate);
}

// Moves the right side from the old rule to the new one. The old rule's shortcut and condition are
// committed first, while m_selectedRuleID still names it; after setSelectedRule the same calls
// would write the old recorder value into the new rule.
void VTTessaryWindowController::tableViewSelectionDidChange() {
    const QModelIndexList selected = m_rulesTable->selectionModel()->selectedRows();
    const int row = selected.isEmpty() ? -1 : selected.first().row();
    if (row < 0 || row >= m_rulesModel->rowCount()) {
        vt_syncSelectedRuleShortcutToPredicate();
        setSelectedRule(QString());
        m_nameField->setText(QString());
        m_enabledCheckbox->setEnabled(false);
        m_enabledCheckbox->setChecked(false);
        reloadActionsTable();
        // The editor is emptied under the flag, so that the empty condition is not taken for an
        // edit.
        m_isApplyingPredicateToEditor = true;
        m_editor->setObjectValue(nullptr);
        m_isApplyingPredicateToEditor = false;
        showDetailControls(false);
        vt_updateManuallyEnabledButtonState();
        return;
    }
    vt_commitSelectedRuleShortcutFromRecorder();
    vt_syncSelectedRuleShortcutToPredicate();
    const QString ruleID = m_rulesModel->rules()[row].ruleID;
    setSelectedRule(ruleID);
    std::optional<VTTessaryRule> rule = selectedRule();
    // The rule can be gone from the set although the model still lists it. The right side is then
    // left as it was.
    if (!rule) return;
    m_nameField->setText(rule->name.isNull() ? QString(QLatin1String("")) : rule->name);
    m_enabledCheckbox->setEnabled(true);
    m_enabledCheckbox->setChecked(rule->enabled);
    // A rule without a phase becomes a Preprocess rule. The change is stored and also made in the
    // local copy, which was taken before the edit; otherwise the test below would choose segment
    // 1.
    if (rule->phase.isEmpty()) {
        editRule(ruleID, [](VTTessaryRule& r) { r.phase = phaseName(kPreprocess); });
        save();
        rule->phase = phaseName(kPreprocess);
        reloadRuleList();
    }
    setPhaseSelectedSegment(rule->phase == phaseName(kPreprocess) ? 0 : 1);
    showDetailControls(true);
    setupManuallyEnabledPredicateButton();
    vt_updateManuallyEnabledButtonState();
    reloadActionsTable();

    // The condition is validated, then cleaned. It is stored only if cleaning changed it, so
    // clicking through rules whose conditions are already in order does not write the file.
    const VTPredicateRef validated = validatedPredicate(rule->userPredicate);
    const VTPredicateRef repaired = vt_repairManuallyEnabledPredicateIfNeeded(validated);
    if (repaired) {
        if (!VTPredicatesEqual(repaired, validated)) {
            editRule(ruleID, [&](VTTessaryRule& r) { r.userPredicate = repaired; });
            save();
        }
        vt_applyPredicateToEditor(repaired);
    } else {
        // Without a usable condition the editor shows the default one, but the rule does not get
        // it: it is loaded under the flag and is stored only after an edit or when the window
        // closes.
        vt_applyPredicateToEditor(VTTessaryPredicateEditing::defaultEditorPredicate());
    }
}

// Starts a rule that is enabled, in the Preprocess phase and with the default condition, and
// selects it.
void VTTessaryWindowController::addRule() {
    VTTessaryRule rule;
    rule.name = special(QStringLiteral("New Rule"));
    rule.enabled = true;
    rule.phase = phaseName(kPreprocess);
    rule.userPredicate = VTTessaryPredicateEditing::defaultEditorPredicate();
    ruleSet().addRule(rule);
    // Comes before the selection: it gives the rule an identifier if it still has none, and
    // without one tableViewSelectionDidChange could not find it.
    reloadRuleList();
    // The last row is taken to be the new rule. With three rules before, the count is now 4 and
    // row 3 is selected.
    selectRow(m_rulesModel->rowCount() - 1);
    save();
    setPhaseSelectedSegment(0);
    showDetailControls(true);
    m_isApplyingPredicateToEditor = true;
    m_editor->setObjectValue(rule.userPredicate);
    m_isApplyingPredicateToEditor = false;
    vt_updateManuallyEnabledButtonState();
}

void VTTessaryWindowController::removeRule() {
    const QModelIndexList selected = m_rulesTable->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    const int row = selected.first().row();
    if (row < 0 || row >= m_rulesModel->rowCount()) return;
    // Taken as a copy from the row before the set changes, since removal goes by identifier and
    // not by position.
    const QString ruleID = m_rulesModel->rules()[row].ruleID;
    ruleSet().updateRules([&](QList<VTTessaryRule>& rules) {
        rules.removeIf([&](const VTTessaryRule& r) { return r.ruleID == ruleID; });
    });
    // The rule is gone: nothing of it is committed on the way out.
    m_selectedRuleID.clear();
    // Sends selectionChanged while the model still lists the removed rule. The handler goes
    // through its branch for no selection, where the emptied identifier makes the commit calls
    // return at once.
    m_rulesTable->selectionModel()->clearSelection();
    reloadRuleList();
    reloadActionsTable();
    m_isApplyingPredicateToEditor = true;
    m_editor->setObjectValue(nullptr);
    m_isApplyingPredicateToEditor = false;
    save();
}

// Here to is the row the rule ends up in, counted after it has been taken out. With A, B, C, D,
// moving 0 to 2 takes A out, leaving B, C, D, and inserts it at 2, giving B, C, A, D. Rows outside
// the list are ignored.
void VTTessaryWindowController::moveRule(int from, int to) {
    const int count = m_rulesModel->rowCount();
    if (from < 0 || from >= count || to < 0 || to >= count) return;
    const QString ruleID = m_rulesModel->rules()[from].ruleID;
    ruleSet().updateRules([&](QList<VTTessaryRule>& rules) {
        // The list as the window showed it; a rule that is gone meanwhile moves nothing.
        const qsizetype at = std::find_if(rules.begin(), rules.end(),
                                          [&](const VTTessaryRule& r) { return r.ruleID == ruleID; }) -
                             rules.begin();
        if (at >= rules.size()) return;
        const VTTessaryRule moved = rules.takeAt(at);
        // The limit keeps the position valid if the set has fewer rules than the list showed.
        rules.insert(std::min<qsizetype>(to, rules.size()), moved);
    });
    reloadRuleList();
    // The selection is by row; rows now show other rules, so it is made anew.
    m_rulesTable->selectionModel()->clearSelection();
    const int row = rowOfRule(ruleID);
    // The moved rule is selected even if another one was selected before. Clearing the selection
    // has already committed that other rule.
    if (row >= 0) selectRow(row);
    save();
}

// Stores the field's text in the selected rule and reloads the list, which shows the same name. It
// also runs when focus leaves an unchanged field, and then stores the same name again.
void VTTessaryWindowController::nameFieldChanged() {
    if (m_selectedRuleID.isEmpty()) return;
    const QString name = m_nameField->text();
    if (!editRule(m_selectedRuleID, [&](VTTessaryRule& r) { r.name = name; })) return;
    reloadRuleList();
    save();
}

// Called by the list model for a name edited in place. The rule need not be the selected one, so
// the name field follows only if it is; setText does not send editingFinished, so the name is not
// stored a second time.
void VTTessaryWindowController::ruleNameFieldChanged(int row, const QString& name) {
    if (row < 0 || row >= m_rulesModel->rowCount()) return;
    const QString ruleID = m_rulesModel->rules()[row].ruleID;
    if (!editRule(ruleID, [&](VTTessaryRule& r) { r.name = name; })) return;
    if (ruleID == m_selectedRuleID) m_nameField->setText(name);
    save();
}

void VTTessaryWindowController::enabledCheckboxToggled() {
    if (m_selectedRuleID.isEmpty()) return;
    // The click has already changed the checkbox, so its state is the wanted one and must not be
    // inverted again.
    const bool on = m_enabledCheckbox->isChecked();
    if (!editRule(m_selectedRuleID, [&](VTTessaryRule& r) { r.enabled = on; })) return;
    reloadRuleList();
    save();
    refreshAllOpenMarkdownDocuments();
}

void VTTessaryWindowController::phaseSegmentChanged() {
    if (m_selectedRuleID.isEmpty()) return;
    // Only 0 means Preprocess; every other value, including -1 for no checked segment, is taken as
    // Process.
    const QString phase = phaseName(phaseSelectedSegment() == 0 ? kPreprocess : kProcess);
    editRule(m_selectedRuleID, [&](VTTessaryRule& r) { r.phase = phase; });
    save();
    reloadRuleList();
    if (m_actionsTable) m_actionsTable->setPhase(phase);
}

void VTTessaryWindowController::endEditing() {
    // A name half typed in the list or the name field is committed first.
    if (m_nameDelegate) m_nameDelegate->commitOpenEditor();
    if (m_nameField && m_nameField->hasFocus()) nameFieldChanged();
}

// Open text is committed first, so that the refreshed documents already follow a name typed just
// now.
void VTTessaryWindowController::reloadAllDocuments() {
    endEditing();
    save();
    refreshAllOpenMarkdownDocuments();
}

void VTTessaryWindowController::refreshAllOpenMarkdownDocuments() {
    // A callback set from outside takes the place of the walk over the open documents.
    if (refreshOpenDocuments) {
        refreshOpenDocuments();
        return;
    }
    for (MarkdownDocument* document : VTDocumentController::shared().documents())
        if (document) VTDocumentPreviewStyle::of(*document).refreshPreviewAfterCustomRulesChange();
}

void VTTessaryWindowController::permissionsWarning() {
    auto* popover = new PopoverViewController(m_window);
    popover->setWindowFlags(Qt::Popup);
    // Nobody keeps the pointer: a popup closes when the user clicks elsewhere, and closing deletes
    // it.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setTextContent(special(QStringLiteral(
        "Vantry reads the files your rules name with your own access rights. Files you cannot "
        "read are skipped.")));
    popover->setStyleSheet(QStringLiteral("background-color: rgb(50, 120, 141); border: 1px solid rgb(58, 138, 163);"));
    popover->setTextColor(Qt::white);
    popover->adjustSize();
    // Places the popup's top left corner at the button's top right corner, in screen coordinates
    // as a top-level window needs.
    popover->move(m_permissionsButton->mapToGlobal(QPoint(m_permissionsButton->width(), 0)));
    popover->show();
}

// ---------------------------------------------------------------------------------------------
// The condition editor

void VTTessaryWindowController::initializePredicateEditor() {
    // The editor carries the thirteen row templates itself (VTTessaryRowTemplates).
}

VTPredicateRef VTTessaryWindowController::validatedPredicate(const VTPredicateRef& p) const {
    return VTTessaryPredicateEditing::validatedPredicate(p);
}

// Calls the same cleaning function as vt_repairManuallyEnabledPredicateIfNeeded, so where the two
// are nested a condition passes through it twice. A change to one of them alone makes the order of
// nesting matter.
VTPredicateRef VTTessaryWindowController::vt_sanitizePredicateFromEditor(const VTPredicateRef& p) const {
    return VTTessaryPredicateEditing::predicateByCleaningEditorPredicate(p);
}

VTPredicateRef VTTessaryWindowController::vt_repairManuallyEnabledPredicateIfNeeded(const VTPredicateRef& p) const {
    return VTTessaryPredicateEditing::predicateByCleaningEditorPredicate(p);
}

// Gives the form in which an edited condition is stored. The cleaned form, by contrast, is what
// the editor is given to show.
VTPredicateRef VTTessaryWindowController::vt_predicateForSavingFromEditorPredicate(const VTPredicateRef& p) const {
    return VTTessaryPredicateEditing::predicateForSavingFromEditorPredicate(p);
}

// Loads a condition into the editor for the selected rule without storing it. With no rule
// selected it does nothing. While the flag is set predicateEditorChanged returns at once, so
// loading neither writes to the rule nor starts a loop between the two methods.
void VTTessaryWindowController::vt_applyPredicateToEditor(const VTPredicateRef& predicate) {
    if (!m_editor || m_selectedRuleID.isEmpty()) return;
    const VTPredicateRef cleaned = vt_sanitizePredicateFromEditor(vt_repairManuallyEnabledPredicateIfNeeded(predicate));
    m_isApplyingPredicateToEditor = true;
    m_editor->setObjectValue(cleaned);
    m_isApplyingPredicateToEditor = false;
    vt_updateManuallyEnabledButtonState();
    // The editor's rows are new: Tab from its last one leads to the actions again.
    if (m_actionsController) m_actionsController->setupPredicateToActionsTabOrder();
}

// Takes an edit from the editor into the rule: replace a hand-made manual row, clean, show the
// result if it differs, then store the saving form. Changes made by code are kept out by the two
// flags, and with no selected rule there is nothing to store into.
void VTTessaryWindowController::predicateEditorChanged() {
    if (m_selectedRuleID.isEmpty() || m_isApplyingPredicateToEditor || m_isUpdatingManuallyEnabledShortcut) return;
    const std::optional<VTTessaryRule> rule = selectedRule();
    if (!rule) return;
    const VTPredicateRef shown = m_editor->objectValue();
    VTPredicateRef taken = shown;
    // The criterion comes only from the window's button: a row switched to it by hand becomes
    // a plain filename row.
    if (!VTTessaryRule::predicateTreeContainsManuallyEnabledCriterion(rule->userPredicate) &&
        VTTessaryRule::predicateTreeContainsManuallyEnabledCriterion(taken))
        taken = VTTessaryPredicateEditing::predicateByReplacingEditorInsertedManuallyEnabledCriterion(taken);
    VTPredicateRef cleaned = vt_sanitizePredicateFromEditor(vt_repairManuallyEnabledPredicateIfNeeded(taken));
    // Compared with what the editor shows, so that a replaced manual row is shown replaced.
    if (!VTPredicatesEqual(cleaned, shown) || (cleaned == nullptr) != (shown == nullptr))
        vt_applyPredicateToEditor(cleaned);
    const VTPredicateRef stored = vt_predicateForSavingFromEditorPredicate(cleaned);
    editRule(m_selectedRuleID, [&](VTTessaryRule& r) { r.userPredicate = stored; });
    save();
    vt_updateManuallyEnabledButtonState();
    if (m_actionsController) m_actionsController->setupPredicateToActionsTabOrder();
}

// ---------------------------------------------------------------------------------------------
// "Add Manually Enabled" and the trigger shortcut

void VTTessaryWindowController::setupManuallyEnabledPredicateButton() {
    // Called at loading and again for each selected rule, but the widgets are made only the first
    // time.
    if (m_addManualButton || !m_editor || !m_manualRow) return;
    auto* layout = static_cast<QHBoxLayout*>(m_manualRow->layout());
    m_addManualButton = new QPushButton(special(QStringLiteral("Add Manually Enabled")), m_manualRow);
    m_addManualButton->setObjectName(QStringLiteral("addManuallyEnabledButton"));
    m_addManualButton->setAccessibleName(m_addManualButton->text());
    m_addManualButton->setToolTip(special(QStringLiteral(
        "Adds a Manually enabled criterion with an optional keyboard shortcut to toggle the rule from the "
        "focused preview.")));
    m_addManualButton->setFixedHeight(22);
    connect(m_addManualButton, &QPushButton::clicked, this, [this] { insertManuallyEnabledCriterion(); });
    m_shortcutLabel = new QLabel(special(QStringLiteral("Trigger shortcut:")), m_manualRow);
    m_shortcutLabel->setObjectName(QStringLiteral("manuallyEnabledShortcutLabel"));
    m_shortcutLabel->setAccessibleName(m_shortcutLabel->text());
    m_shortcutLabel->setToolTip(special(QStringLiteral(
        "Keyboard shortcut to toggle this rule's manual enable state in the focused preview.")));
    m_shortcutLabel->hide();
    m_recorder = new VTTessaryShortcutRecorder(m_manualRow);
    m_recorder->setObjectName(QStringLiteral("manuallyEnabledShortcutRecorder"));
    m_recorder->setAccessibleName(m_shortcutLabel->text());
    m_recorder->hide();
    QPointer<VTTessaryWindowController> self(this);
    // The recorder is a child of the window and the handler stores into the rule, so the
    // controller is tested before the call.
    connect(m_recorder, &VTTessaryShortcutRecorder::valueChanged, this, [self] {
        if (self) self->vt_manuallyEnabledShortcutRecorderChanged();
    });
    layout->addWidget(m_addManualButton);
    layout->addSpacing(16);
    layout->addWidget(m_shortcutLabel);
    layout->addSpacing(8);
    layout->addWidget(m_recorder);
    layout->addStretch(1);
    vt_updateManuallyEnabledButtonState();
}

// Shows either the enabled button or the shortcut recorder. The button is off once the condition
// has the criterion, so it cannot add a second one.
void VTTessaryWindowController::vt_updateManuallyEnabledButtonState() {
    if (!m_addManualButton) return;
    const std::optional<VTTessaryRule> rule = selectedRule();
    if (!rule) {
        m_addManualButton->setEnabled(false);
        m_shortcutLabel->hide();
        m_recorder->hide();
        return;
    }
    // The editor and the stored rule are both asked, because for a moment they can differ, for
    // instance when a condition has been stored but not yet loaded into the editor.
    const bool has =
        VTTessaryRule::predicateTreeContainsManuallyEnabledCriterion(vt_sanitizePredicateFromEditor(m_editor->objectValue())) ||
        VTTessaryRule::predicateTreeContainsManuallyEnabledCriterion(rule->userPredicate);
    m_addManualButton->setEnabled(!has);
    m_shortcutLabel->setVisible(has);
    m_recorder->setVisible(has);
    if (has) {
        vt_refreshManuallyEnabledShortcutRecorderFromSelectedRule();
    } else {
        // The recorder is emptied under the flag. Without it the empty value would be saved as the
        // user's wish to remove the shortcut.
        m_suppressRecorderCallback = true;
        m_recorder->setValue(std::nullopt);
        m_suppressRecorderCallback = false;
    }
}

VTPredicateRef VTTessaryWindowController::vt_predicateByAddingManuallyEnabledCriterion(const VTPredicateRef& p) const {
    return VTTessaryPredicateEditing::predicateByAddingManuallyEnabledCriterion(p);
}

void VTTessaryWindowController::insertManuallyEnabledCriterion() {
    if (m_selectedRuleID.isEmpty() || !m_editor) return;
    // Starts from what the editor shows, which may be ahead of the stored condition. If the
    // criterion is there already, only the button and recorder are brought up to date.
    const VTPredicateRef current = vt_sanitizePredicateFromEditor(m_editor->objectValue());
    if (VTTessaryRule::predicateTreeContainsManuallyEnabledCriterion(current)) {
        vt_updateManuallyEnabledButtonState();
        return;
    }
    VTPredicateRef added = vt_predicateByAddingManuallyEnabledCriterion(current);
    // With no result from adding, for instance to an empty condition, the criterion stands alone.
    if (!added) added = ManuallyEnabledRowTemplate::manuallyEnabledPredicate();
    editRule(m_selectedRuleID, [&](VTTessaryRule& r) {
        // A key code and flags of 0 stand for no shortcut, as in
        // vt_manuallyEnabledShortcutRecorderChanged, so a shortcut left from an earlier criterion
        // does not come back.
        r.triggerShortcutKeyCode = 0;
        r.triggerShortcutModifierFlags = 0;
        r.userPredicate = added;
    });
    // Follows the edit, because applying also refreshes the recorder from the stored rule and
    // would otherwise show the old shortcut.
    vt_applyPredicateToEditor(added);
    save();
    vt_updateManuallyEnabledButtonState();
}

// Waits until recording has ended, so half-entered key combinations are not stored. An emptied
// recorder is saved as key code 0 and flags 0.
void VTTessaryWindowController::vt_manuallyEnabledShortcutRecorderChanged() {
    if (m_suppressRecorderCallback || m_isUpdatingManuallyEnabledShortcut || !m_recorder || m_recorder->isRecording())
        return;
    const VTTessaryShortcutRecorder::Value value = m_recorder->value();
    vt_saveManuallyEnabledShortcut(value ? value->keyCode : 0, value ? value->flags : 0);
}

void VTTessaryWindowController::vt_saveManuallyEnabledShortcut(quint16 keyCode, quint64 flags) {
    // Bound to the rule by its identifier, whatever row it is in by now.
    const QString ruleID = m_selectedRuleID;
    if (ruleID.isEmpty() || !selectedRule()) {
        VTTessarySystemLog(QStringLiteral("TessaryShortcut: ignored shortcut change with no selected rule"));
        return;
    }
    // While this is set, predicateEditorChanged and the recorder's handler return at once, so the
    // calls below cannot start a second save of the same change.
    m_isUpdatingManuallyEnabledShortcut = true;
    const VTPredicateRef value = m_editor ? m_editor->objectValue() : nullptr;
    editRule(ruleID, [&](VTTessaryRule& r) {
        // The condition on screen is stored together with the shortcut, so the rule has the
        // criterion the shortcut belongs to. A null condition leaves the stored one as it is.
        if (value)
            r.userPredicate = vt_predicateForSavingFromEditorPredicate(
                vt_sanitizePredicateFromEditor(vt_repairManuallyEnabledPredicateIfNeeded(value)));
        r.triggerShortcutKeyCode = keyCode;
        r.triggerShortcutModifierFlags = flags;
    });
    save();
    VTTessaryShortcutController& shortcuts =
        m_shortcuts ? *m_shortcuts : VTTessaryShortcutController::sharedController();
    // Must follow the edit, since registration goes by the rules.
    shortcuts.registerShortcutsFromRules();
    const std::optional<VTTessaryRule> rule = ruleSet().ruleWithID(ruleID);
    VTTessarySystemLog(QStringLiteral("TessaryShortcut: saved shortcut for rule '%1' (%2) keyCode=%3 mods=%4")
                           .arg(rule ? rule->name : QString(), ruleID)
                           .arg(keyCode)
                           .arg(flags));
    m_isUpdatingManuallyEnabledShortcut = false;
    // Shows what has been stored, not what was typed. It has its own flag, so clearing the other
    // one first does no harm.
    vt_refreshManuallyEnabledShortcutRecorderFromSelectedRule();
}

void VTTessaryWindowController::vt_refreshManuallyEnabledShortcutRecorderFromSelectedRule() {
    if (!m_recorder) return;
    const std::optional<VTTessaryRule> rule = selectedRule();
    m_suppressRecorderCallback = true;
    if (!rule || !rule->hasTriggerShortcut())
        m_recorder->setValue(std::nullopt);
    else
        m_recorder->setValue(VTTessaryShortcutKeys::StoredShortcut{rule->triggerShortcutKeyCode,
                                                                   rule->triggerShortcutModifierFlags});
    m_suppressRecorderCallback = false;
}

void VTTessaryWindowController::vt_commitSelectedRuleShortcutFromRecorder() {
    // A recorder hidden by vt_updateManuallyEnabledButtonState holds no value of this rule and
    // must not overwrite its shortcut. isHidden tells of the recorder itself; isVisible would also
    // be false whenever the window is not shown.
    if (m_selectedRuleID.isEmpty() || !m_recorder || m_recorder->isHidden() || m_recorder->isRecording()) return;
    const std::optional<VTTessaryRule> rule = selectedRule();
    if (!rule) return;
    const VTTessaryShortcutRecorder::Value value = m_recorder->value();
    const quint16 code = value ? value->keyCode : 0;
    const quint64 flags = value ? value->flags : 0;
    // Most calls come from a change of selection or activation with nothing recorded. Equal values
    // end here, without a write to disk.
    if (code == rule->triggerShortcutKeyCode && flags == rule->triggerShortcutModifierFlags) return;
    editRule(m_selectedRuleID, [&](VTTessaryRule& r) {
        r.triggerShortcutKeyCode = code;
        r.triggerShortcutModifierFlags = flags;
    });
    save();
}

// Besides the shortcut, this puts the stored condition into its saving form, in case a cleaned
// form was stored when the rule was selected. Without a result, the stored condition stays.
void VTTessaryWindowController::vt_commitSelectedRuleShortcutBeforeDeselect() {
    vt_commitSelectedRuleShortcutFromRecorder();
    const std::optional<VTTessaryRule> rule = selectedRule();
    if (!rule) return;
    const VTPredicateRef saved = vt_predicateForSavingFromEditorPredicate(rule->userPredicate);
    if (saved && !VTPredicatesEqual(saved, rule->userPredicate)) {
        editRule(rule->ruleID, [&](VTTessaryRule& r) { r.userPredicate = saved; });
        save();
    }
}

void VTTessaryWindowController::vt_syncSelectedRuleShortcutToPredicate() { vt_commitSelectedRuleShortcutBeforeDeselect(); }

void VTTessaryWindowController::vt_setTessaryGlobalShortcutsEnabled(bool enabled) {
    VTTessaryShortcutController& shortcuts =
        m_shortcuts ? *m_shortcuts : VTTessaryShortcutController::sharedController();
    shortcuts.setGlobalShortcutsEnabled(enabled);
}

// m_isKey makes repeated activation events count once. While it is set the global shortcuts are
// off, so keys pressed in the recorder are not taken as triggers at the same time.
void VTTessaryWindowController::tessaryWindowDidBecomeKey() {
    if (m_isKey) return;
    m_isKey = true;
    vt_setTessaryGlobalShortcutsEnabled(false);
}

void VTTessaryWindowController::tessaryWindowDidResignKey() {
    if (!m_isKey) return;
    m_isKey = false;
    // The recorded shortcut goes into the rule before the global shortcuts are switched on again.
    vt_commitSelectedRuleShortcutFromRecorder();
    vt_setTessaryGlobalShortcutsEnabled(true);
}

// Closing only hides the window and leaves the rule selected, so tableViewSelectionDidChange does
// not commit anything; it is done here. With m_isKey cleared, the loss of activation that follows
// from hiding does nothing more.
void VTTessaryWindowController::tessaryWindowWillClose() {
    m_isKey = false;
    vt_setTessaryGlobalShortcutsEnabled(true);
    vt_commitSelectedRuleShortcutFromRecorder();
    if (m_editor && !m_selectedRuleID.isEmpty()) {
        const VTPredicateRef value = vt_sanitizePredicateFromEditor(m_editor->objectValue());
        // An empty editor leaves the stored condition alone instead of erasing it.
        if (value) {
            const VTPredicateRef saved = vt_predicateForSavingFromEditorPredicate(value);
            editRule(m_selectedRuleID, [&](VTTessaryRule& r) { r.userPredicate = saved; });
        }
    }
    save();
}

// ---------------------------------------------------------------------------------------------
// Testing a file

void VTTessaryWindowController::testFileButtonPressed() {
    std::optional<QString> path;
    // A callback set from outside replaces the file dialog. No path and an empty path both count
    // as cancelled.
    if (runOpenPanel) {
        path = runOpenPanel();
    } else {
        const QString chosen = QFileDialog::getOpenFileName(m_window, special(QStringLiteral("Test File")));
        if (!chosen.isEmpty()) path = chosen;
    }
    if (path && !path->isEmpty()) testFileWithPath(*path);
}

namespace {

bool isRegularReadableFile(const QString& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes, while a folder or a FIFO
    // does not. The test comes before any open, because opening a FIFO for reading can block until
    // something writes to it.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
           QFileInfo(path).isReadable();
}

// The file as UTF-8; nothing when it cannot be read (FIFOs and devices are not opened) or is
// not valid UTF-8.
std::optional<QString> readUTF8(const QString& path) {
    if (!isRegularReadableFile(path)) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    // Stateless makes a character cut off at the end an error instead of keeping it for a next
    // call. A file ending in the bytes E2 82, the first two of three, is therefore refused.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's call returns a lazy object; assigning it to a QString does the decoding.
    // hasError would have nothing to report before that. An empty file gives an empty text, not a
    // failure.
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

// Gives the text the rules are tested against. OPML and Bike files are converted to Markdown and
// cleaned; all others are taken as they are. If a conversion fails the raw text is used, and an
// unreadable file gives an empty text, so conditions on the path can still match.
QString VTTessaryWindowController::tessaryTestTextForPath(const QString& path) const {
    const std::optional<QString> raw = readUTF8(path);
    const QString extension = QFileInfo(path).suffix().toLower();
    std::optional<QString> converted;
    const auto importers = VTDocumentImporters::shared();
    if (extension == QLatin1String("opml")) {
        // If a Preprocess rule with a command matches the file, the test uses the unconverted
        // text. The suffix was lowered above, so "Notes.OPML" comes here as well.
        if (ruleSet().hasMatchingRulesForPhase(phaseName(kPreprocess), VTTessaryActionTypeRunCommand, path,
                                               raw.value_or(QString(QLatin1String("")))))
            return raw.value_or(QString());
        const auto result = importers->markdownFromOPMLFile(
            path, platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("embedOPMLAsMermaid")));
        if (result) converted = *result.value;
    } else if (extension == QLatin1String("bike")) {
        if (ruleSet().hasMatchingRulesForPhase(phaseName(kPreprocess), VTTessaryActionTypeRunCommand, path))
            return raw.value_or(QString());
        const auto result = importers->markdownFromBikeFile(path, false);
        if (result) converted = *result.value;
    }
    if (converted) return VTNSString::stringByRemovingControlCharactersAndGremlins(*converted);
    return raw.value_or(QString());
}

// Tests the file in both phases and marks the matching rules in the list. It builds the window if
// necessary, since it can be called before the window was ever shown.
void VTTessaryWindowController::testFileWithPath(const QString& path) {
    if (path.isEmpty()) return;
    window();
    const QString text = tessaryTestTextForPath(path);
    const QList<VTTessaryRule> rules = ruleSet().rules();
    QSet<int> matching;
    for (const char* phase : {kPreprocess, kProcess}) {
        const QVariantMap facts{{QStringLiteral("path"), path},
                                {QStringLiteral("includes"), QStringList()},
                                {QStringLiteral("text"), text},
                                {QStringLiteral("phase"), phaseName(phase)}};
        // A set, so a rule found in both phases counts once. If the first phase gives 0 and 2 and
        // the second gives 1 and 2, the set is 0, 1, 2 and the result line is given 3.
        for (qsizetype i : VTTessaryFilter::ruleIndexesFromFilteredRuleSet(rules, facts)) matching.insert(int(i));
    }
    // Stored before the reload, which passes these rows on to the model for highlighting.
    m_matchingRuleIndexes = matching;
    reloadRuleList();
    vt_setupTestResultView();
    m_testResultView->showFileName(QFileInfo(path).fileName(), path, quint64(matching.size()));
    m_testResultView->show();
    m_closeTestingButton->show();
}

void VTTessaryWindowController::clearTestButtonPressed() {
    m_matchingRuleIndexes.clear();
    reloadRuleList();
    vt_resetTestResult();
}

void VTTessaryWindowController::vt_setupTestResultView() {
    // Called at loading and for each test, but the result line is made only once.
    if (m_testResultView || !m_testingFileLabel || !m_testingFileLabel->parentWidget()) return;
    QWidget* container = m_testingFileLabel->parentWidget();
    // The result line takes the label's place, and the label becomes its name label.
    QBoxLayout* holder = nullptr;
    int at = -1;
    // The label's row is a layout nested in others, so all box layouts under the parent are
    // searched. In the row from buildWindow the label is item 1, between the two buttons, and the
    // result line goes back in at 1.
    for (QBoxLayout* layout : container->findChildren<QBoxLayout*>()) {
        at = layout->indexOf(m_testingFileLabel);
        if (at >= 0) {
            holder = layout;
            break;
        }
    }
    if (holder) holder->removeWidget(m_testingFileLabel);
    m_testResultView = new VTTessaryTestResultView(container, m_testingFileLabel);
    m_testResultView->setObjectName(QStringLiteral("testResultView"));
    m_testResultView->setMinimumHeight(22);
    if (holder) holder->insertWidget(at, m_testResultView, 1);
    m_testResultView->hide();
    VTTessaryTestResultView::applyClearButtonStyle(m_closeTestingButton);
}

// The hidden result line and its close button stay in place for the next test. Highlighted rows
// are not touched here; clearTestButtonPressed clears those.
void VTTessaryWindowController::vt_resetTestResult() {
    if (m_testResultView) {
        m_testResultView->reset();
        m_testResultView->hide();
    }
    if (m_closeTestingButton) m_closeTestingButton->hide();
}

// ---------------------------------------------------------------------------------------------
// Dropped files

std::optional<QString> VTTessaryWindowController::singleDraggedFile(const QMimeData* data) {
    // Accepts exactly one local file. Two files, a web address or text without URLs give nothing,
    // and the callers then refuse the drag.
    if (!data || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return std::nullopt;
    const QString path = urls.first().toLocalFile();
    // Folders, FIFOs, devices and files that cannot be read are refused.
    if (!isRegularReadableFile(path)) return std::nullopt;
    return path;
}

Qt::DropAction VTTessaryWindowController::draggingEntered(const QMimeData* data) {
    const std::optional<QString> path = singleDraggedFile(data);
    if (!path) return Qt::IgnoreAction;
    // A non-empty path also means that a drag is in progress. eventFilter relies on this to tell a
    // first entry from a move between child widgets.
    m_draggedPath = *path;
    showDragOverlay();
    updateDragOverlayForFile(*path);
    return Qt::CopyAction;
}

Qt::DropAction VTTessaryWindowController::draggingUpdated(const QMimeData* data, const QPoint& position) {
    // The data is checked at each move, so a file deleted or made unreadable during the drag is
    // refused from then on.
    if (!singleDraggedFile(data)) return Qt::IgnoreAction;
    if (m_overlay && m_window) {
        // The position is in window coordinates and is mapped to the overlay. The zone is kept for
        // performDragOperation, and the overlay is told only when it changes.
        const int zone = m_overlay->dropZoneForPoint(m_overlay->mapFrom(m_window.data(), position));
        if (zone != m_dropZone) {
            m_dropZone = zone;
            m_overlay->highlightDropZone(zone);
        }
    }
    return Qt::CopyAction;
}

void VTTessaryWindowController::draggingExited() {
    hideDragOverlay();
    m_draggedPath.clear();
    m_dropZone = 0;
}

// A text file dropped in zone 2 becomes an action; in another zone, or with no zone noted yet, it
// is tested. So "notes.md" can go either way, while "style.css" becomes an action wherever it is
// dropped. False means that no accepted drag came before the drop.
bool VTTessaryWindowController::performDragOperation() {
    hideDragOverlay();
    if (m_draggedPath.isEmpty()) return false;
    const QString path = m_draggedPath;
    const QString type = detectFileType(path);
    if (type != QLatin1String("text") || m_dropZone == 2)
        createActionForFile(path);
    else
        testFileWithPath(path);
    m_draggedPath.clear();
    m_dropZone = 0;
    return true;
}

void VTTessaryWindowController::showDragOverlay() {
    QWidget* content = window();
    if (!m_overlay) m_overlay = new TessaryDragOverlayView(content);
    // The overlay is in no layout, so it is fitted to the window at each showing, as the window
    // may have been resized since. Raising puts it above widgets made later.
    m_overlay->setGeometry(content->rect());
    m_overlay->raise();
    m_overlay->show();
}

void VTTessaryWindowController::hideDragOverlay() {
    if (m_overlay) m_overlay->hide();
}

// The labels announce what performDragOperation and createActionForFile will do for the same type.
// A new type has to be added in all three places. Only text files have two choices and so a split
// overlay.
void VTTessaryWindowController::updateDragOverlayForFile(const QString& path) {
    if (!m_overlay) return;
    const QString type = detectFileType(path);
    if (type == QLatin1String("text"))
        m_overlay->setSplitMode(true, special(QStringLiteral("Test File")), special(QStringLiteral("Insert Text File")));
    else if (type == QLatin1String("css"))
        m_overlay->setSplitMode(false, special(QStringLiteral("Insert CSS File")), QString());
    else if (type == QLatin1String("javascript"))
        m_overlay->setSplitMode(false, special(QStringLiteral("Insert JS File")), QString());
    else
        m_overlay->setSplitMode(false, special(QStringLiteral("Run Command")), QString());
}

// The owner's execute bit is tested before the suffix: "tool.js" with mode 0755 is an executable,
// with mode 0644 it is JavaScript. Everything unknown is "text", whatever it contains, and a file
// that stat cannot find is judged by its suffix alone.
QString VTTessaryWindowController::detectFileType(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IXUSR))
        return QStringLiteral("executable");
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("css")) return QStringLiteral("css");
    if (extension == QLatin1String("js") || extension == QLatin1String("javascript"))
        return QStringLiteral("javascript");
    return QStringLiteral("text");
}

void VTTessaryWindowController::createActionForFile(const QString& path) {
    window();
    // addRule selects the rule it makes, so m_selectedRuleID names a rule from here on. This also
    // covers a selected rule that has meanwhile gone from the set.
    if (m_selectedRuleID.isEmpty() || !selectedRule()) addRule();
    const QString type = detectFileType(path);
    const QString name = QFileInfo(path).fileName();
    VTTessaryAction action;
    QString format;
    if (type == QLatin1String("css")) {
        action = VTTessaryAction(VTTessaryActionTypeInsertCSSFile, QVariantMap{{QStringLiteral("path"), path}});
        format = QStringLiteral("Insert CSS: %@");
    } else if (type == QLatin1String("javascript")) {
        action = VTTessaryAction(VTTessaryActionTypeInsertJavaScriptFile, QVariantMap{{QStringLiteral("path"), path}});
        format = QStringLiteral("Insert JS: %@");
    } else if (type == QLatin1String("executable")) {
        // Escaped so that splitting the command line gives the same file back.
        action = VTTessaryAction(VTTessaryActionTypeRunCommand,
                                 QVariantMap{{QStringLiteral("command"), escapedCommand(path)}});
        format = QStringLiteral("Run: %@");
    } else {
        action = VTTessaryAction(VTTessaryActionTypeInsertFile, QVariantMap{{QStringLiteral("path"), path}});
        format = QStringLiteral("Insert File: %@");
    }
    // The format is translated while it still holds the placeholder, as the translation is looked
    // up by the fixed text. The file name goes in afterwards, giving for instance "Insert CSS:
    // style.css" where the text is not translated.
    action.setName(special(format).replace(QLatin1String("%@"), name));
    int count = 0;
    editRule(m_selectedRuleID, [&](VTTessaryRule& r) {
        r.actions << action;
        // With two actions before, the count becomes 3, and row 2, the new action, is selected
        // below.
        count = int(r.actions.size());
    });
    save();
    reloadRuleList();
    reloadActionsTable(count - 1);
}

// Sees the events of the whole application, so everything but drags over this window is let
// through early. Returning true keeps an event from the child widget; false leaves it to the usual
// handling.
bool VTTessaryWindowController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !m_window || widget->window() != m_window) return false;
    if (type == QEvent::DragLeave) {
        // An empty path means the drag is not one accepted here, such as a rule being moved in its
        // table, and the widget deals with it itself.
        if (m_draggedPath.isEmpty()) return false;
        // Moving from one child to another leaves the first; only leaving the window counts.
        if (m_window->rect().contains(m_window->mapFromGlobal(QCursor::pos()))) return true;
        draggingExited();
        return true;
    }
    auto* drop = static_cast<QDropEvent*>(event);
    // Row drags inside the table carry no URLs and go on to the table. The cast above is valid
    // because enter and move events derive from QDropEvent; a leave event does not and has been
    // handled before it.
    if (!drop->mimeData()->hasUrls()) return false;
    const QPoint position = widget->mapTo(m_window.data(), drop->position().toPoint());
    if (type == QEvent::DragEnter) {
        const Qt::DropAction action =
            m_draggedPath.isEmpty() ? draggingEntered(drop->mimeData()) : draggingUpdated(drop->mimeData(), position);
        if (action == Qt::IgnoreAction) {
            drop->ignore();
        } else {
            drop->setDropAction(action);
            drop->accept();
        }
        // A refused file drag is consumed too, so a child such as a text field does not take the
        // file in its own way.
        return true;
    }
    if (type == QEvent::DragMove) {
        const Qt::DropAction action = draggingUpdated(drop->mimeData(), position);
        if (action == Qt::IgnoreAction) {
            drop->ignore();
        } else {
            drop->setDropAction(action);
            drop->accept();
        }
        return true;
    }
    if (performDragOperation()) {
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
    } else {
        drop->ignore();
    }
    return true;
}
