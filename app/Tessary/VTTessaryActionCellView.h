#pragma once
// One row of the rules window's actions table: the action-type popup followed by the inputs of
// the action's type, laid out in a grid that wraps to the row's width. The row edits its own
// copy of the action; every change goes to the delegate (the actions table), which writes it
// into the rule it was shown for and saves the rules file.
//
// Also the row's choices (styles, rules), its file picker, its popovers (CSS and JavaScript
// text, embedded scripts, environment variables) and the readability checks on the files a
// command or script names. Main thread only.
#include <QColor>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/Tessary/VTTessaryRule.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QVBoxLayout;
class VTTessaryActionCellView;
class VTTessaryRuleSet;

enum VTTessaryFieldType : int {
    VTTessaryFieldTypeText = 0,
    VTTessaryFieldTypePopUp = 1,
    VTTessaryFieldTypeStepper = 2,
    VTTessaryFieldTypeButton = 3,
    VTTessaryFieldTypeCheckbox = 4,
};

// One input of an action type. A popup option is a string (shown translated, stored as it is)
// or a map with "name" (shown as it is) and "path" (stored).
struct VTTessaryFieldDescriptor {
    QString key;
    QString label;
    int type = VTTessaryFieldTypeText;
    QVariantList options;
};

// A popover: a frame that closes when the user clicks outside it. `didClose` runs once, when
// it hides.
class VTTessaryPopover : public QFrame {
    Q_OBJECT
  public:
    explicit VTTessaryPopover(QWidget* parent);
    // Puts `content` in at its size and shows the popover below `anchor`.
    void showContent(QWidget* content, const QSize& size, QWidget* anchor);
    QWidget* content() const { return m_content; }
    std::function<void()> didClose;
    // While it answers true the popover's content still works after closing (a page being
    // read back); the popover is released only after that.
    std::function<bool()> isBusy;
    // Deletes the popover once it is closed and no longer busy.
    void releaseWhenIdle();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void tryRelease(int attemptsLeft);
    QPointer<QWidget> m_content;
    bool m_closed = false;
    bool m_release = false;
};

// The arrows of a number field (a spin box that shows no number of its own).
class VTTessaryStepper : public QSpinBox {
    Q_OBJECT
  public:
    explicit VTTessaryStepper(QWidget* parent = nullptr);
};

// The lists a row offers, made once per opening of the window.
struct VTTessaryActionChoices {
    // Named options of the preview styles that have a stylesheet file.
    QVariantList styleOptions;
    QStringList shortcutNames;
    QStringList serviceNames;
    static std::shared_ptr<const VTTessaryActionChoices> make();
};

class VTTessaryActionCellViewDelegate {
  public:
    virtual ~VTTessaryActionCellViewDelegate() = default;
    // Edit a text the row does not edit itself; false when the delegate does not.
    virtual bool actionCellDidRequestEditPopup(VTTessaryActionCellView* cell, QWidget* sender) {
        (void)cell;
        (void)sender;
        return false;
    }
    // A parameter (or "type") of the row's action changed; the row's action holds it.
    virtual void actionCellViewDidUpdateParameter(VTTessaryActionCellView* cell, const QString& key,
                                                  const QVariant& value) {
        (void)cell;
        (void)key;
        (void)value;
    }
    virtual void actionCellViewDidUpdateHeight(VTTessaryActionCellView* cell, double height, int row) {
        (void)cell;
        (void)height;
        (void)row;
    }
    // A popover of a row that is gone wrote to the action it was opened for: the entries to
    // set in that action's parameters.
    virtual void actionCellViewDetachedUpdate(const QString& ruleID, quint64 actionIdentity,
                                              const QVariantMap& changes) {
        (void)ruleID;
        (void)actionIdentity;
        (void)changes;
    }
};

class VTTessaryActionCellView : public QWidget {
    Q_OBJECT
  public:
    explicit VTTessaryActionCellView(QWidget* parent = nullptr);
    ~VTTessaryActionCellView() override;

    // ---- Fields of a type
    QList<VTTessaryFieldDescriptor> fieldsForActionType(qint64 type);
    bool migrateLegacySlashWrappedSearchRegexIfNeeded();
    // The action type menu in its order: tag and English title.
    static const QList<QPair<int, QString>>& actionTypeMenuItems();
    static QString tooltipForField(const VTTessaryFieldDescriptor& field);
    // The "insertAt" code of a position title.
    static QString insertAtCodeForPosition(const QString& position);

    // ---- Building
    void updateFieldsForAction(const VTTessaryAction& action);
    void updateActionTypeMenuVisibility(QComboBox* popup);
    void refreshFilePathFieldAppearanceInView(QWidget* view);
    static QColor missingFileColor();

    // ---- State
    const VTTessaryAction& action() const { return m_action; }
    bool hasAction() const { return m_hasAction; }
    void setDelegate(VTTessaryActionCellViewDelegate* delegate);
    VTTessaryActionCellViewDelegate* delegate() const { return m_delegate; }
    int actionRowIndex() const { return m_actionRowIndex; }
    void setActionRowIndex(int row) { m_actionRowIndex = row; }
    QString phase() const { return m_phase; }
    void setPhase(const QString& phase);
    QString owningRuleID() const { return m_owningRuleID; }
    void setOwningRuleID(const QString& ruleID) { m_owningRuleID = ruleID; }
    // The rule set the rule options come from (default: the shared one).
    void setRuleSet(VTTessaryRuleSet* ruleSet) { m_ruleSet = ruleSet; }
    void setChoices(std::shared_ptr<const VTTessaryActionChoices> choices) { m_choices = std::move(choices); }
    QWidget* fieldsStackView() const { return m_fields; }
    QWidget* firstEditableField() const { return m_firstEditable; }
    QWidget* lastEditableField() const { return m_lastEditable; }
    // The row's controls in keyboard order, first to last.
    QList<QWidget*> keyViewChain() const;
    QWidget* fieldRef(const QString& name) const { return m_refs.value(name); }
    // Every control the row built, in build order (the type popup first).
    QList<QWidget*> controls() const;

    // ---- Control actions
    void actionTypeChanged(QComboBox* popup);
    void fieldTextChanged(QLineEdit* field);
    void fieldStepperChanged(QSpinBox* stepper);
    void fieldPopUpChanged(QComboBox* popup);
    void fieldCheckboxChanged(QCheckBox* checkbox);
    void stylePopUpChanged(QComboBox* popup);
    void positionPopUpChanged(QComboBox* popup);
    void shiftHeaderAmountFieldChanged(QLineEdit* field);
    void shiftHeaderStepperChanged(QSpinBox* stepper);
    void minLevelsFieldChanged(QLineEdit* field);
    void minLevelsStepperChanged(QSpinBox* stepper);
    void maxLevelsFieldChanged(QLineEdit* field);
    void maxLevelsStepperChanged(QSpinBox* stepper);
    void controlTextDidEndEditing(QLineEdit* field);

    // ---- Choices, file picker and popovers
    QStringList shortcutNames() const;
    QStringList systemServiceNames() const;
    QVariantList tessaryRuleMenuOptions() const;
    void showFilePicker(QWidget* sender);
    void showPopupEditor(QWidget* sender);
    void showScriptEditor(QWidget* sender);
    void showEnvEditor(QWidget* sender);
    VTTessaryPopover* scriptPopover() const { return m_scriptPopover; }
    VTTessaryPopover* envPopover() const { return m_envPopover; }

    // What the file picker asks: its title, prompt, starting folder and name filters (none: any
    // file). Replaceable for tests; the default shows a file dialog of its own.
    struct FilePickerRequest {
        QString prompt;
        QString directory;
        QStringList nameFilters;
    };
    static std::function<std::optional<QString>(const FilePickerRequest&)> runFilePicker;

    // ---- Readability of the files an action names (Linux grants nothing: a file that exists
    // but cannot be read is logged)
    static bool isLikelyFilePath(const QString& text);
    static QStringList extractFilePathsFromCommand(const QString& command);
    static bool isScriptFile(const QString& path);
    static QStringList extractAbsoluteExecutablePathsFromScript(const QString& script);
    // Whether the application can read the path (replaceable for tests; default: access()).
    static std::function<bool(const QString& path)> isReadable;
    static void checkAndRequestFileAccessForCommand(const QString& command);
    static void checkAndRequestFileAccessForExternalScript(const QString& path);
    static void checkAndRequestFileAccessForScript(const QString& script, const QString& interpreter);

  private:
    void parameterUpdate(const QString& key, const QVariant& value);
    void setParameters(const QVariantMap& parameters);
    void rebuild();
    void buildFieldsAndLayout();
    void reportParameter(const QString& key, const QVariant& value);
    void linkedNumberChanged(int value, int low, int high, QWidget* sender, const QString& partner,
                             const QString& key);
    // Writes to the action the popover was opened for, also when this row is gone.
    std::function<void(const QVariantMap&, const QStringList&)> popoverWriter();
    void setScriptPopover(VTTessaryPopover* popover);
    VTTessaryPopover* makePopover();
    QVariantList styleOptions();

    VTTessaryAction m_action;
    bool m_hasAction = false;
    VTTessaryActionCellViewDelegate* m_delegate = nullptr;
    int m_actionRowIndex = 0;
    QString m_phase;
    QString m_owningRuleID;
    VTTessaryRuleSet* m_ruleSet = nullptr;
    std::shared_ptr<const VTTessaryActionChoices> m_choices;
    QWidget* m_fields = nullptr;
    QVBoxLayout* m_fieldsLayout = nullptr;
    QHash<QString, QWidget*> m_refs;
    QList<QWidget*> m_controls;
    QPointer<QWidget> m_firstEditable;
    QPointer<QWidget> m_lastEditable;
    QList<QPointer<QWidget>> m_keyChain;
    QPointer<VTTessaryPopover> m_scriptPopover;
    QPointer<VTTessaryPopover> m_envPopover;
    QPointer<QObject> m_delegateObject;
};
