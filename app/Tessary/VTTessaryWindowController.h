#pragma once
// The rules window: the rule list with its phase and enable lights, the selected rule's name,
// switch, phase and condition, the "Add Manually Enabled" button with the trigger-shortcut
// recorder, the file test, and files dropped on the window to make actions. One controller for
// the run (shared()); its window is built in code the first time it is asked for. Every change
// is written to the rules file at once; closing the window only hides it. The window edits the
// rule set by copying its list, changing the rule by identifier and publishing the result.
//
// The actions table of the selected rule sits in `actionsArea()`: the window tells its
// VTTessaryActionsTableSeam which rule to show. Unless another was installed before the window
// was built, the window makes its own (VTTessaryActionsTableController).
//
// Main thread only. Also home of the launch-time migration of the old custom processor
// settings, which works without a window.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <future>
#include <optional>

#include "app/Tessary/VTPredicate.h"
#include "app/Tessary/VTTessaryRule.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;
class QScrollArea;
class QTableView;
class QWidget;
class RuleHighlightRowView;
class TessaryDragOverlayView;
class VTTessaryActionsTableController;
class VTTessaryPredicateEditor;
class VTTessaryRuleListModel;
class VTTessaryRuleSet;
class VTTessaryShortcutController;
class VTTessaryShortcutRecorder;
class VTTessaryTestResultView;
struct AppServices;
namespace platform {
class UserDefaults;
}

inline constexpr const char* kVTHasMigratedToTessaryKey = "hasMigratedToVTTessary";

// What the actions table of the window answers to (filled by the actions editor).
class VTTessaryActionsTableSeam {
  public:
    virtual ~VTTessaryActionsTableSeam() = default;
    // Show the actions of the rule ("" for none) and select the row (-1: none).
    virtual void reloadForRule(const QString& ruleID, int selectRow) = 0;
    // The phase of the shown rule changed (the offered action types follow it).
    virtual void setPhase(const QString& phase) = 0;
};

class VTTessaryWindowController : public QObject {
    Q_OBJECT
  public:
    // The one controller of the run, over the shared rule set and hotkey controller.
    static VTTessaryWindowController& shared();
    // Fills the launch services: the migration of old settings, the rule hotkeys, and the
    // settings window's way to this window.
    static void installServices(AppServices& services);

    VTTessaryWindowController(VTTessaryRuleSet* ruleSet = nullptr,
                              VTTessaryShortcutController* shortcuts = nullptr,
                              QObject* parent = nullptr);
    ~VTTessaryWindowController() override;

    // The window, built and loaded on first use.
    QWidget* window();
    // Shown, or brought to the front and made active when it is visible.
    void showWindow();

    // ---- State
    VTTessaryRuleSet& ruleSet() const;
    std::optional<VTTessaryRule> selectedRule() const;
    QString selectedRuleID() const { return m_selectedRuleID; }
    // Stores a different rule ("" for none); a selection is no change, so nothing is saved.
    void setSelectedRule(const QString& ruleID);
    bool needPermissions() const { return m_needPermissions; }
    bool hasFullDiskAccess() const;
    QSet<int> matchingRuleIndexes() const { return m_matchingRuleIndexes; }

    // ---- Controls (after window())
    QTableView* rulesTableView() const { return m_rulesTable; }
    VTTessaryRuleListModel* rulesModel() const { return m_rulesModel; }
    VTTessaryPredicateEditor* predicateEditor() const { return m_editor; }
    QScrollArea* predicateScrollView() const { return m_editorScroll; }
    QLineEdit* nameField() const { return m_nameField; }
    QCheckBox* enabledCheckbox() const { return m_enabledCheckbox; }
    QWidget* phaseSegmentedControl() const { return m_phaseControl; }
    int phaseSelectedSegment() const;
    void setPhaseSelectedSegment(int segment);
    QPushButton* addManuallyEnabledButton() const { return m_addManualButton; }
    QLabel* manuallyEnabledShortcutLabel() const { return m_shortcutLabel; }
    VTTessaryShortcutRecorder* manuallyEnabledShortcutRecorder() const { return m_recorder; }
    VTTessaryTestResultView* testResultView() const { return m_testResultView; }
    QPushButton* closeTestingButton() const { return m_closeTestingButton; }
    QPushButton* permissionsButton() const { return m_permissionsButton; }
    QWidget* actionsArea() const { return m_actionsArea; }
    TessaryDragOverlayView* dragOverlayView() const { return m_overlay; }
    // The light of a rule-list cell by its tag (2001 Preprocessor, 2002 Processor, 1002 enable).
    QWidget* lightAt(int row, int tag) const;
    void setActionsTable(VTTessaryActionsTableSeam* table) { m_actionsTable = table; }
    // The window's own actions table (null when another was installed).
    VTTessaryActionsTableController* actionsTableController() const { return m_actionsController; }

    // ---- Actions of the controls
    void addRule();
    void removeRule();
    void nameFieldChanged();
    void enabledCheckboxToggled();
    void phaseSegmentChanged();
    void ruleNameFieldChanged(int row, const QString& name);
    void reloadAllDocuments();
    void permissionsWarning();
    void refreshAllOpenMarkdownDocuments();
    void tableViewSelectionDidChange();
    // Moves a rule within the list (a drop in the rule list) and selects it.
    void moveRule(int from, int to);

    // ---- The condition editor
    void initializePredicateEditor();
    VTPredicateRef validatedPredicate(const VTPredicateRef& predicate) const;
    VTPredicateRef vt_sanitizePredicateFromEditor(const VTPredicateRef& predicate) const;
    VTPredicateRef vt_repairManuallyEnabledPredicateIfNeeded(const VTPredicateRef& predicate) const;
    VTPredicateRef vt_predicateForSavingFromEditorPredicate(const VTPredicateRef& predicate) const;
    void vt_applyPredicateToEditor(const VTPredicateRef& predicate);
    void predicateEditorChanged();

    // ---- "Add Manually Enabled" and the trigger shortcut
    void setupManuallyEnabledPredicateButton();
    void vt_updateManuallyEnabledButtonState();
    void insertManuallyEnabledCriterion();
    VTPredicateRef vt_predicateByAddingManuallyEnabledCriterion(const VTPredicateRef& predicate) const;
    void vt_manuallyEnabledShortcutRecorderChanged();
    void vt_saveManuallyEnabledShortcut(quint16 keyCode, quint64 modifierFlags);
    void vt_refreshManuallyEnabledShortcutRecorderFromSelectedRule();
    void vt_commitSelectedRuleShortcutFromRecorder();
    void vt_commitSelectedRuleShortcutBeforeDeselect();
    void vt_syncSelectedRuleShortcutToPredicate();
    void vt_setTessaryGlobalShortcutsEnabled(bool enabled);
    void tessaryWindowDidBecomeKey();
    void tessaryWindowDidResignKey();
    void tessaryWindowWillClose();

    // ---- Testing a file
    void testFileButtonPressed();
    void testFileWithPath(const QString& path);
    QString tessaryTestTextForPath(const QString& path) const;
    void clearTestButtonPressed();
    void vt_setupTestResultView();
    void vt_resetTestResult();

    // ---- Files dropped on the window (positions in the window's coordinates)
    Qt::DropAction draggingEntered(const QMimeData* data);
    Qt::DropAction draggingUpdated(const QMimeData* data, const QPoint& position);
    void draggingExited();
    bool performDragOperation();
    void showDragOverlay();
    void hideDragOverlay();
    void updateDragOverlayForFile(const QString& path);
    // "executable" (owner may execute), "css", "javascript" or "text".
    static QString detectFileType(const QString& path);
    void createActionForFile(const QString& path);
    // The one existing regular, readable file a drag carries; nothing otherwise.
    static std::optional<QString> singleDraggedFile(const QMimeData* data);
    QString currentDraggedFilePath() const { return m_draggedPath; }
    int currentDropZone() const { return m_dropZone; }

    // ---- Replaceable for tests: the open panel of the test button and the refresh of the
    // open documents (default: every open Markdown document renders again from scratch).
    std::function<std::optional<QString>()> runOpenPanel;
    std::function<void()> refreshOpenDocuments;

    // ---- The migration of the old custom processor settings
    // Once per user (the flag "hasMigratedToVTTessary"): turns "customMarkdownProcessor" and
    // "customPreprocessor" with their arguments and switches into a "Custom Processor" rule
    // (phase "Process") and a "Custom Preprocessor" rule (phase "Preprocess"), each matching
    // every file with one Run Command action, appended to the shared rule set, which is then
    // saved. Only after the rules file was written are the old settings cleared and the flag
    // set; when the save fails this happens after the next successful save, and a launch
    // before that tries again. Main thread, at launch.
    static void migrateOldProcessorSettings();
    // The same on the given defaults and rule set. The old settings come from the first of
    // the suites holding a processor or preprocessor command, else from the standard
    // defaults; only the standard defaults are changed.
    static void migrateOldProcessorSettings(platform::UserDefaults& standard, VTTessaryRuleSet& ruleSet,
                                            const QList<platform::UserDefaults*>& suites);

    // The defaults suites of earlier editions. None exists on Linux.
    static QStringList oldSettingsSuiteNames();

    // The command with blanks, quotes and backslashes escaped by a backslash, so that splitting
    // the command line gives the same path back.
    static QString escapedCommand(const QString& command);
    // "command arguments", or the escaped command alone when there are no arguments.
    static QString commandLine(const QString& command, const QString& arguments);

    // Writes the rule set's file off the main thread (a large set takes its writer long);
    // saves asked for while one is being written are made once, after it.
    void saveRules();
    // Waits for the write in progress and makes the one still asked for (closing, quitting).
    void finishPendingSave();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void windowDidLoad();
    void buildWindow();
    void reloadRuleList();
    void updateRuleCells();
    void showDetailControls(bool shown);
    void reloadActionsTable(int selectRow = -1);
    // Changes the rule with the identifier in the rule set; false when there is none.
    bool editRule(const QString& ruleID, const std::function<void(VTTessaryRule&)>& edit);
    void save();
    void selectRow(int row);
    int rowOfRule(const QString& ruleID) const;
    void setRulePhase(const QString& ruleID, const QString& phase);
    void toggleRuleEnabled(const QString& ruleID);
    void syncSelectedRuleControls();
    void endEditing();

    void startSave();
    void saveFinished(bool saved);
    // Tells the user once per run of failed saves; a save that works ends the run.
    void noteSaveResult(bool saved);

    VTTessaryRuleSet* m_ruleSet = nullptr;
    std::future<bool> m_saving;
    bool m_saveAgain = false;
    bool m_saveFailureShown = false;
    VTTessaryShortcutController* m_shortcuts = nullptr;
    QPointer<QWidget> m_window;
    QString m_selectedRuleID;
    bool m_needPermissions = false;
    bool m_isApplyingPredicateToEditor = false;
    bool m_isUpdatingManuallyEnabledShortcut = false;
    bool m_suppressRecorderCallback = false;
    bool m_isKey = false;
    QSet<int> m_matchingRuleIndexes;
    QString m_draggedPath;
    int m_dropZone = 0;
    VTTessaryActionsTableSeam* m_actionsTable = nullptr;
    VTTessaryActionsTableController* m_actionsController = nullptr;

    QTableView* m_rulesTable = nullptr;
    VTTessaryRuleListModel* m_rulesModel = nullptr;
    RuleHighlightRowView* m_nameDelegate = nullptr;
    VTTessaryPredicateEditor* m_editor = nullptr;
    QScrollArea* m_editorScroll = nullptr;
    QWidget* m_manualRow = nullptr;
    QLineEdit* m_nameField = nullptr;
    QCheckBox* m_enabledCheckbox = nullptr;
    QWidget* m_phaseControl = nullptr;
    QButtonGroup* m_phaseGroup = nullptr;
    QPushButton* m_addManualButton = nullptr;
    QLabel* m_shortcutLabel = nullptr;
    VTTessaryShortcutRecorder* m_recorder = nullptr;
    QLabel* m_testingFileLabel = nullptr;
    VTTessaryTestResultView* m_testResultView = nullptr;
    QPushButton* m_closeTestingButton = nullptr;
    QPushButton* m_permissionsButton = nullptr;
    QWidget* m_actionsArea = nullptr;
    TessaryDragOverlayView* m_overlay = nullptr;
};
