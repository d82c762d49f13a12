// Building an action row, its handlers, and its popovers and file picker.
#include "app/Tessary/VTTessaryActionCellView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

#include "app/Tessary/VTScriptEditorViewController.h"
#include "app/Tessary/VTTessaryEnvEditorViewController.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"

namespace {

const char* const kTag = "vtTag";
const char* const kIdentifier = "vtIdentifier";
const char* const kShownText = "vtShownText";
constexpr int kTypePopupTag = 999;
// The width counted for the first column while fields are spread over lines, and the width of the
// spacer that stands in for the type popup on later lines.
constexpr int kLineIndent = 170;

using vtlocalized::special;

int tagOf(const QObject* control) {
    const QVariant tag = control ? control->property(kTag) : QVariant();
    // A control without a tag, or no control at all, gives -1, which the range tests in the field
    // handlers turn away.
    return tag.isValid() ? tag.toInt() : -1;
}

void setTag(QObject* control, int tag) { control->setProperty(kTag, tag); }

QString identifierOf(const QObject* control) { return control ? control->property(kIdentifier).toString() : QString(); }

// A stored number, or nothing when the value is not a number.
std::optional<qint64> storedInteger(const QVariant& value) {
    // The stored type decides, not whether a conversion would work: the text "3" is no number
    // here, while a stored true counts as 1.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
    case QMetaType::Long:
    case QMetaType::ULong:
        return value.toLongLong();
    default:
        return std::nullopt;
    }
}

QString storedString(const QVariant& value) {
    // Any other type gives an empty string, which callers treat as "no text stored" and then fall
    // back to the visible title or to a default.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Number text as a number field reads it: anything that is not a whole number counts as 0.
int integerOfText(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok) return v;
    // Text with a fraction is cut towards zero, so "2.7" gives 2. Text that is no number gives 0,
    // which the callers then clamp: an emptied level field, for instance, ends up as 1.
    const double d = text.trimmed().toDouble(&ok);
    return ok ? int(d) : 0;
}

void setTextField(QLineEdit* field, const QString& text) {
    field->setText(text);
    // The text is remembered next to the field. fieldTextChanged compares against it to tell
    // typing from a mere loss of focus, so code that fills a field from stored values has to come
    // through here.
    field->setProperty(kShownText, text);
}

int intrinsicWidth(QWidget* view) {
    // The size hint is held between the minimum and maximum width, so a control with a fixed width
    // of 24 counts as 24 whatever its hint says. A result of zero is replaced by 140.
    const int w = std::clamp(view->sizeHint().width(), view->minimumWidth(), view->maximumWidth());
    return w > 0 ? w : 140;
}

QWidget* group(QWidget* parent, const QList<QWidget*>& views, int spacing) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // Adding a view to this layout also makes the box its parent. Removing the box in rebuild
    // therefore takes its members along.
    for (QWidget* v : views) layout->addWidget(v, 0, Qt::AlignVCenter);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

void retainWhenHidden(QWidget* w) {
    QSizePolicy policy = w->sizePolicy();
    // The layout keeps the place of a hidden widget free, so the row does not shift when the
    // position popup shows or hides the text match controls.
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Popover and stepper

VTTessaryPopover::VTTessaryPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
}

// Takes over the content, places the popover below the anchor's lower left corner and moves it
// back onto the anchor's screen where it would stick out. Without an anchor it opens at the
// origin, unclamped.
void VTTessaryPopover::showContent(QWidget* content, const QSize& size, QWidget* anchor) {
    m_content = content;
    content->setParent(this);
    setFixedSize(size);
    content->setGeometry(QRect(QPoint(0, 0), size));
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QPoint(0, 0);
    if (QScreen* screen = anchor ? anchor->screen() : nullptr) {
        const QRect area = screen->availableGeometry();
        // On a screen 1920 pixels wide starting at 0, right() is 1919, so a popover 500 wide opens
        // at 1419 at most. The inner max keeps the upper bound from falling below the lower one,
        // which std::clamp requires, when the popover is larger than the screen.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    move(at);
    show();
    // A widget that changes its parent is hidden by setParent and would not appear along with the
    // popover, so it is shown explicitly.
    content->show();
}

void VTTessaryPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Hides that come from the window system, such as minimising, do not count as closing, and a
    // close is handled once only.
    if (m_closed || event->spontaneous()) return;
    // Set before the callback runs, because didClose may call releaseWhenIdle, which reads it.
    m_closed = true;
    if (didClose) didClose();
    if (m_release) tryRelease(200);
}

void VTTessaryPopover::releaseWhenIdle() {
    // A popover that is still on screen is only marked here; hideEvent starts the release when it
    // closes. One that has closed, or was never shown, starts at once.
    m_release = true;
    if (m_closed || !isVisible()) tryRelease(200);
}

void VTTessaryPopover::tryRelease(int attemptsLeft) {
    // While the content is busy, for example reading the editor page for a save, deletion is put
    // off and tried again every 25 milliseconds. With 200 attempts that makes about 5 seconds,
    // after which the popover goes even if the content still reports busy.
    if (isBusy && isBusy() && attemptsLeft > 0) {
        QPointer<VTTessaryPopover> self(this);
        QTimer::singleShot(25, this, [self, attemptsLeft] {
            if (self) self->tryRelease(attemptsLeft - 1);
        });
        return;
    }
    // Deletion waits for the event loop, since the call can come from the popover's own hideEvent
    // or from a callback of its content. Asking twice, as can happen when didClose releases too,
    // has no further effect.
    deleteLater();
}

VTTessaryStepper::VTTessaryStepper(QWidget* parent) : QSpinBox(parent) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setFixedWidth(24);
}

// ---------------------------------------------------------------------------------------------
// The row

std::function<std::optional<QString>(const VTTessaryActionCellView::FilePickerRequest&)>
    VTTessaryActionCellView::runFilePicker;

VTTessaryActionCellView::VTTessaryActionCellView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VTTessaryActionCellView"));
    setFocusPolicy(Qt::NoFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(0);
    // This container outlives every rebuild; only what lies in its layout is replaced.
    m_fields = new QWidget(this);
    m_fields->setObjectName(QStringLiteral("fieldsStackView"));
    m_fieldsLayout = new QVBoxLayout(m_fields);
    m_fieldsLayout->setContentsMargins(0, 0, 0, 0);
    m_fieldsLayout->setSpacing(8);
    m_fieldsLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    outer->addWidget(m_fields);
}

VTTessaryActionCellView::~VTTessaryActionCellView() {
    // Popovers belong to the window so that one being closed can still hand back its text.
    if (m_scriptPopover) m_scriptPopover->releaseWhenIdle();
    // A popover still open is only marked by this and goes after it hides. Its later changes take
    // the delegate route in popoverWriter, as the row no longer exists by then.
    if (m_envPopover) m_envPopover->releaseWhenIdle();
}

void VTTessaryActionCellView::setDelegate(VTTessaryActionCellViewDelegate* delegate) {
    m_delegate = delegate;
    // The same object seen as a QObject, so that popoverWriter can notice when it is destroyed. A
    // delegate that is not a QObject leaves this null and gets no detached updates.
    m_delegateObject = dynamic_cast<QObject*>(delegate);
}

void VTTessaryActionCellView::setPhase(const QString& phase) {
    // A phase change touches only the type menu, not the fields. Before the first build there is
    // no popup, and buildFieldsAndLayout applies the phase later.
    m_phase = phase;
    if (auto* popup = qobject_cast<QComboBox*>(m_refs.value(QStringLiteral("typePopup"))))
        updateActionTypeMenuVisibility(popup);
}

QList<QWidget*> VTTessaryActionCellView::controls() const { return m_controls; }

QList<QWidget*> VTTessaryActionCellView::keyViewChain() const {
    QList<QWidget*> chain;
    for (const QPointer<QWidget>& w : m_keyChain)
        if (w) chain << w;
    return chain;
}

// Replaces the parameters in the row's own copy only: the delegate is not told and the controls
// are not rebuilt.
void VTTessaryActionCellView::setParameters(const QVariantMap& parameters) { m_action.setParameters(parameters); }

// The common way for handlers to store one value: it goes into the row's copy of the action first
// and then to the delegate, so a delegate that looks back at the row finds the new value. An
// invalid QVariant removes the key and is passed on as such.
void VTTessaryActionCellView::parameterUpdate(const QString& key, const QVariant& value) {
    QVariantMap parameters = m_action.parameters().value_or(QVariantMap());
    if (value.isValid())
        parameters.insert(key, value);
    else
        parameters.remove(key);
    m_action.setParameters(parameters);
    reportParameter(key, value);
}

void VTTessaryActionCellView::reportParameter(const QString& key, const QVariant& value) {
    if (m_delegate) m_delegate->actionCellViewDidUpdateParameter(this, key, value);
}

// ---------------------------------------------------------------------------------------------
// Building

void VTTessaryActionCellView::updateFieldsForAction(const VTTessaryAction& action) {
    // Both comparisons need the previous action and so have to come before the assignment below.
    const bool typeUnchanged = !m_hasAction || m_action.type() == action.type();
    const bool sameAction = m_hasAction && m_action.identity() == action.identity() && m_action == action;
    m_action = action;
    m_hasAction = true;
    const bool converted = migrateLegacySlashWrappedSearchRegexIfNeeded();
    // An unchanged action keeps its controls, and with them the focus and any text being typed. A
    // converted search pattern forces a rebuild, because the fields still show the old form.
    if (!converted && sameAction && !m_controls.isEmpty() && typeUnchanged) {
        if (auto* popup = qobject_cast<QComboBox*>(m_refs.value(QStringLiteral("typePopup"))))
            updateActionTypeMenuVisibility(popup);
        return;
    }
    rebuild();
}

void VTTessaryActionCellView::rebuild() {
    // The controls may be sending the signal that led here: they go later.
    while (QLayoutItem* item = m_fieldsLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden first, since a visible widget should not become a window of its own when it
            // loses its parent. Once detached, the old fields are no longer found by findChildren
            // on the container, even though their deletion is still pending.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands the layout item over to the caller; deleting it does not delete the widget.
        delete item;
    }
    // Everything that still names the old controls is emptied before the new ones are built, as
    // handlers look up their partner controls in these references.
    m_refs.clear();
    m_controls.clear();
    m_firstEditable = nullptr;
    m_lastEditable = nullptr;
    m_keyChain.clear();
    buildFieldsAndLayout();
}

void VTTessaryActionCellView::updateActionTypeMenuVisibility(QComboBox* popup) {
    if (!popup) return;
    // The entry is hidden in the list rather than removed, so item indexes stay the same and an
    // action that already has this type still shows it in the popup.
    if (auto* list = qobject_cast<QListView*>(popup->view()))
        for (int i = 0; i < popup->count(); ++i)
            if (popup->itemData(i).toInt() == VTTessaryActionTypeRunProcessor)
                list->setRowHidden(i, m_phase == QLatin1String("Preprocess"));
    int widest = 0;
    const QFontMetrics metrics(popup->font());
    // Hidden entries are measured too, so the popup has the same width in every phase. A widest
    // text of 150 pixels gives a fixed width of 210.
    for (const auto& item : actionTypeMenuItems()) widest = std::max(widest, metrics.horizontalAdvance(item.second));
    popup->setFixedWidth(widest + 60);
}

// Builds the row in one pass: the type popup, one control or group for each descriptor, the
// keyboard order, the spread over lines, the grid, and last the visibility of dependent controls
// and the height report. Stored values out of range are corrected on the way. Initial values are
// set before the signals are connected, or use signals that only the user triggers, so building
// does not run the handlers.
void VTTessaryActionCellView::buildFieldsAndLayout() {
    QWidget* host = m_fields;
    // 2. Type popup.
    auto* typePopup = new QComboBox(host);
    typePopup->setObjectName(QStringLiteral("typePopup"));
    typePopup->setAccessibleName(special(QStringLiteral("Action Type")));
    for (const auto& item : actionTypeMenuItems()) typePopup->addItem(special(item.second), item.first);
    const int selected = typePopup->findData(int(m_action.type()));
    // A type without a menu entry shows the first entry, but the action keeps its own type until
    // the user picks one.
    typePopup->setCurrentIndex(selected >= 0 ? selected : 0);
    setTag(typePopup, kTypePopupTag);
    // activated is sent for a choice by the user and not for setCurrentIndex, so the selection
    // made above does not count as a change of type.
    connect(typePopup, qOverload<int>(&QComboBox::activated), this, [this, typePopup](int) { actionTypeChanged(typePopup); });
    m_refs.insert(QStringLiteral("typePopup"), typePopup);
    m_controls << typePopup;
    updateActionTypeMenuVisibility(typePopup);

    // 3. Fields.
    const QList<VTTessaryFieldDescriptor> fields = fieldsForActionType(qint64(m_action.type()));
    QList<QWidget*> fieldList;
    QList<QWidget*> textFields;
    QList<QList<QWidget*>> groupMembers;  // parallel to fieldList: the members of a group
    // Both lists have to grow together, because the keyboard order below reads the members by the
    // same index as the field.
    const auto addField = [&](QWidget* view, QList<QWidget*> members = {}) {
        fieldList << view;
        groupMembers << members;
    };
    const auto textSetup = [](QLineEdit* f) {
        f->setFrame(true);
        f->setClearButtonEnabled(false);
    };
    const QVariantMap parameters = m_action.parameters().value_or(QVariantMap());
    bool normalised = false;
    // Corrections are gathered in this copy, while the values themselves are read from the
    // untouched one, so the order of the descriptors does not influence what is read.
    QVariantMap normalisedParameters = parameters;

    // The index of a descriptor becomes the tag of its control. The handlers fetch the descriptor
    // list again for the current type and use the tag as index, so the list must have the same
    // order on each call.
    for (int i = 0; i < fields.size(); ++i) {
        const VTTessaryFieldDescriptor& d = fields[i];
        const QVariant stored = parameters.value(d.key);
        if (m_action.type() == VTTessaryActionTypeShiftHeaders && d.key == QLatin1String("amountField")) {
            const std::optional<qint64> n = storedInteger(parameters.value(QStringLiteral("amount")));
            // The value is limited before it is narrowed to int. Otherwise 4294967297 would turn
            // into 1 and pass as a valid amount; this way it becomes 1000000 and is rejected by
            // the next line.
            int v = n ? int(std::clamp<qint64>(*n, -1000000, 1000000)) : -1;
            // A stored amount outside the range falls back to -1, not to the nearest bound: a
            // stored 9 becomes -1. A typed 9 is handled by linkedNumberChanged instead and becomes
            // 5.
            if (v < -5 || v > 5) v = -1;
            auto* amount = new QLineEdit(host);
            amount->setObjectName(QStringLiteral("shiftHeaderAmountField"));
            setTextField(amount, QString::number(v));
            setTag(amount, i);
            textSetup(amount);
            const int w = int(std::ceil(amount->fontMetrics().horizontalAdvance(QStringLiteral("-6")) + 8));
            amount->setFixedWidth(w + 16);  // the frame of the field around the text
            amount->setToolTip(special(QStringLiteral("Enter the number of header levels to shift, positive for up, negative for down")));
            connect(amount, &QLineEdit::editingFinished, this, [this, amount] { shiftHeaderAmountFieldChanged(amount); });
            m_refs.insert(QStringLiteral("shiftHeaderAmountField"), amount);
            // The comparison uses the original number, so a missing amount and a corrected one are
            // both marked for storing.
            if (!n || *n != v) {
                normalisedParameters.insert(QStringLiteral("amount"), v);
                normalised = true;
            }
            auto* stepper = new VTTessaryStepper(host);
            stepper->setObjectName(QStringLiteral("shiftHeaderStepper"));
            stepper->setRange(-5, 5);
            stepper->setSingleStep(1);
            stepper->setWrapping(false);
            // Set after the range, which would otherwise clamp a negative amount to 0, and before
            // the connection, so that it is not reported as a change.
            stepper->setValue(v);
            setTag(stepper, i + 1);
            connect(stepper, qOverload<int>(&QSpinBox::valueChanged), this, [this, stepper](int) { shiftHeaderStepperChanged(stepper); });
            m_refs.insert(QStringLiteral("shiftHeaderStepper"), stepper);
            QWidget* box = group(host, {amount, stepper}, 2);
            box->setObjectName(QStringLiteral("shiftHeaderAmountGroup"));
            m_refs.insert(QStringLiteral("shiftHeaderAmountGroup"), box);
            m_controls << amount << stepper;
            addField(box, {amount, stepper});
            ++i;  // the stepper descriptor is part of the group
            continue;
        }
        if (m_action.type() == VTTessaryActionTypeAddTOC && d.key == QLatin1String("minLevelsField")) {
            // Reads one stored level; a missing one or one outside 1 to 6 takes the fallback and
            // is marked for storing. A stored minLevels of 0 becomes 1, and a stored maxLevels of
            // 9 becomes 5.
            const auto level = [&](const char* key, int fallback) {
                const std::optional<qint64> n = storedInteger(parameters.value(QLatin1String(key)));
                int v = n ? int(std::clamp<qint64>(*n, -1000000, 1000000)) : fallback;
                if (v < 1 || v > 6) v = fallback;
                if (!n || *n != v) {
                    normalisedParameters.insert(QLatin1String(key), v);
                    normalised = true;
                }
                return v;
            };
            const int minimum = level("minLevels", 1);
            const int maximum = level("maxLevels", 5);
            QList<QWidget*> members;
            // Creates the label, number field and stepper of one level. The two calls below differ
            // in the tags, the names and, through isMin, the handlers.
            const auto levelControls = [&](const QString& label, int value, int tag, const QString& fieldName,
                                           const QString& stepperName, const QString& tooltip, bool isMin) {
                auto* title = new QLabel(special(label), host);
                auto* f = new QLineEdit(host);
                f->setObjectName(fieldName);
                setTextField(f, QString::number(value));
                setTag(f, tag);
                f->setMinimumWidth(32);
                f->setMaximumWidth(60);
                f->setToolTip(special(tooltip));
                textSetup(f);
                auto* s = new VTTessaryStepper(host);
                s->setObjectName(stepperName);
                s->setRange(1, 6);
                s->setValue(value);
                setTag(s, tag + 1);
                if (isMin) {
                    connect(f, &QLineEdit::editingFinished, this, [this, f] { minLevelsFieldChanged(f); });
                    connect(s, qOverload<int>(&QSpinBox::valueChanged), this, [this, s](int) { minLevelsStepperChanged(s); });
                } else {
                    connect(f, &QLineEdit::editingFinished, this, [this, f] { maxLevelsFieldChanged(f); });
                    connect(s, qOverload<int>(&QSpinBox::valueChanged), this, [this, s](int) { maxLevelsStepperChanged(s); });
                }
                // The names registered here are the partner names that the level handlers pass to
                // linkedNumberChanged; renaming one side alone would leave the partner control
                // showing its old number.
                m_refs.insert(fieldName, f);
                m_refs.insert(stepperName, s);
                m_controls << f << s;
                // The label belongs to the group for layout only; it is not listed as a control,
                // and the keyboard order below passes over it.
                members << title << f << s;
            };
            levelControls(QStringLiteral("Min"), minimum, i, QStringLiteral("minLevelsField"),
                          QStringLiteral("minLevelsStepper"), QStringLiteral("Minimum header level to include in the TOC (1-6)"), true);
            levelControls(QStringLiteral("Max"), maximum, i + 2, QStringLiteral("maxLevelsField"),
                          QStringLiteral("maxLevelsStepper"), QStringLiteral("Maximum depth of the table of contents (1-6)"), false);
            QWidget* box = group(host, members, 4);
            box->setObjectName(QStringLiteral("minLevelsGroup"));
            m_refs.insert(QStringLiteral("minLevelsGroup"), box);
            addField(box, members);
            continue;
        }
        switch (d.type) {
        case VTTessaryFieldTypePopUp: {
            auto* popup = new QComboBox(host);
            popup->setObjectName(d.key);
            popup->setProperty(kIdentifier, d.key);
            popup->setAccessibleName(d.label);
            for (const QVariant& option : d.options) {
                if (option.typeId() == QMetaType::QString) {
                    // The translated text is shown while the untranslated option is kept as item
                    // data. Handlers store the data, so the stored value does not depend on the
                    // language of the interface.
                    popup->addItem(special(option.toString()), option.toString());
                } else if (option.typeId() == QMetaType::QVariantMap) {
                    const QVariantMap named = option.toMap();
                    if (!named.contains(QStringLiteral("name"))) continue;
                    // A named option shows its name and carries its path as data; an option
                    // without a path has null data, which stylePopUpChanged takes as "no style".
                    popup->addItem(named.value(QStringLiteral("name")).toString(), named.value(QStringLiteral("path")));
                }
            }
            // If no item carries the stored string, the popup stays on its first entry and the
            // parameter is left as it is.
            if (stored.typeId() == QMetaType::QString) {
                for (int k = 0; k < popup->count(); ++k)
                    if (popup->itemData(k).typeId() == QMetaType::QString && popup->itemData(k).toString() == stored.toString()) {
                        popup->setCurrentIndex(k);
                        break;
                    }
            }
            setTag(popup, i);
            if (d.key == QLatin1String("style")) {
                connect(popup, qOverload<int>(&QComboBox::activated), this, [this, popup](int) { stylePopUpChanged(popup); });
            } else if (d.key == QLatin1String("tocPosition")) {
                connect(popup, qOverload<int>(&QComboBox::activated), this, [this, popup](int) { positionPopUpChanged(popup); });
                m_refs.insert(QStringLiteral("positionPopUp"), popup);
                popup->setMinimumWidth(100);
                popup->setMaximumWidth(180);
                if (!parameters.contains(QStringLiteral("tocPosition"))) {
                    const int top = popup->findData(QStringLiteral("Top"));
                    // With no position stored, the popup starts at "Top" where that option exists;
                    // step 7 then stores and reports the position shown.
                    if (top >= 0) popup->setCurrentIndex(top);
                }
                const QString dataValue = storedString(popup->currentData());
                const QString shown = !dataValue.isEmpty() ? dataValue : popup->currentText();
                // insertAt is derived from the position on display, so a stored code that is
                // missing or does not belong to it is replaced.
                const QString code = insertAtCodeForPosition(shown);
                if (parameters.value(QStringLiteral("insertAt")) != QVariant(code)) {
                    normalisedParameters.insert(QStringLiteral("insertAt"), code);
                    normalised = true;
                }
            } else {
                connect(popup, qOverload<int>(&QComboBox::activated), this, [this, popup](int) { fieldPopUpChanged(popup); });
            }
            popup->setToolTip(tooltipForField(d));
            m_controls << popup;
            addField(popup);
            break;
        }
        case VTTessaryFieldTypeButton: {
            // A picker behind a text field is built together with that field, which skips its
            // descriptor, so only a picker without one in front arrives here.
            if (d.key == QLatin1String("filePicker")) break;  // joined to its text field
            auto* button = new QPushButton(host);
            button->setObjectName(d.key);
            // Keeps Enter in a text field from pressing the button when the row sits in a dialog.
            button->setAutoDefault(false);
            if (d.key == QLatin1String("envEditor")) {
                button->setText(special(QStringLiteral("ENV")));
                setTag(button, i);
                button->setFixedSize(40, 24);
                connect(button, &QPushButton::clicked, this, [this, button] { showEnvEditor(button); });
            } else {
                button->setText(d.label);
                // The tag of these buttons is the row index, not the descriptor index used for the
                // ENV button. showPopupEditor hands the button on to the delegate for types it has
                // no editor for.
                setTag(button, m_actionRowIndex);
                button->setFixedWidth(120);
                if (d.key == QLatin1String("editScript"))
                    connect(button, &QPushButton::clicked, this, [this, button] { showScriptEditor(button); });
                else
                    connect(button, &QPushButton::clicked, this, [this, button] { showPopupEditor(button); });
            }
            button->setAccessibleName(button->text());
            m_controls << button;
            addField(button);
            break;
        }
        case VTTessaryFieldTypeCheckbox: {
            auto* box = new QCheckBox(d.label, host);
            box->setObjectName(d.key);
            box->setChecked(stored.toBool());
            setTag(box, i);
            // clicked is sent for the user's action only, so setChecked above stores nothing.
            connect(box, &QCheckBox::clicked, this, [this, box] { fieldCheckboxChanged(box); });
            if (d.key == QLatin1String("allMatches")) m_refs.insert(QStringLiteral("allMatchesCheckbox"), box);
            m_controls << box;
            addField(box);
            break;
        }
        case VTTessaryFieldTypeStepper: {
            auto* stepper = new VTTessaryStepper(host);
            stepper->setObjectName(d.key);
            const std::optional<qint64> n = storedInteger(stored);
            // A value that is not a number starts the stepper at 0. The signal is connected
            // afterwards, so the stored value stays until the user steps.
            stepper->setValue(n ? int(*n) : 0);
            setTag(stepper, i);
            connect(stepper, qOverload<int>(&QSpinBox::valueChanged), this, [this, stepper](int) { fieldStepperChanged(stepper); });
            m_controls << stepper;
            addField(stepper);
            break;
        }
        default: {
            auto* f = new QLineEdit(host);
            // A value of another type shows empty and stays stored until the field is edited.
            setTextField(f, storedString(stored));
            f->setPlaceholderText(d.label);
            f->setObjectName(d.key);
            f->setProperty(kIdentifier, d.key);
            f->setAccessibleName(d.label);
            setTag(f, i);
            if (!(m_action.type() == VTTessaryActionTypeAddTOC && d.key == QLatin1String("textMatch"))) {
                f->setMinimumWidth(140);
                f->setMaximumWidth(240);
            }
            textSetup(f);
            f->setToolTip(tooltipForField(d));
            connect(f, &QLineEdit::editingFinished, this, [this, f] { fieldTextChanged(f); });
            // Needs the identifier set above to recognise a path field, and comes after the
            // general tooltip because it replaces that with one about the file.
            refreshFilePathFieldAppearanceInView(f);
            textFields << f;
            m_controls << f;
            if (d.key == QLatin1String("textMatch")) m_refs.insert(QStringLiteral("textMatchField"), f);
            // A text field looks one descriptor ahead: a file picker or a checkbox that follows is
            // placed beside it in one group, so that wrapping cannot separate the two. The partner
            // gets its own index i + 1 as tag, and the extra ++i keeps it from being built a
            // second time.
            const VTTessaryFieldDescriptor* next = i + 1 < fields.size() ? &fields[i + 1] : nullptr;
            if (next && next->key == QLatin1String("filePicker")) {
                auto* picker = new QPushButton(host);
                picker->setObjectName(QStringLiteral("filePicker"));
                picker->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
                picker->setIconSize(QSize(16, 16));
                picker->setFixedSize(24, 24);
                picker->setFlat(true);
                picker->setAutoDefault(false);
                picker->setAccessibleName(next->label);
                setTag(picker, i + 1);
                connect(picker, &QPushButton::clicked, this, [this, picker] { showFilePicker(picker); });
                m_controls << picker;
                addField(group(host, {f, picker}, 4), {f, picker});
                ++i;
            } else if (next && next->type == VTTessaryFieldTypeCheckbox) {
                auto* box = new QCheckBox(next->label, host);
                box->setObjectName(next->key);
                box->setChecked(parameters.value(next->key).toBool());
                setTag(box, i + 1);
                connect(box, &QCheckBox::clicked, this, [this, box] { fieldCheckboxChanged(box); });
                if (next->key == QLatin1String("allMatches")) m_refs.insert(QStringLiteral("allMatchesCheckbox"), box);
                m_controls << box;
                addField(group(host, {f, box}, 4), {f, box});
                ++i;
            } else {
                addField(f);
            }
            break;
        }
        }
    }
    // All corrections are written together after the loop, into the row's own action and without a
    // report to the delegate.
    if (normalised) m_action.setParameters(normalisedParameters);

    // 4. Keyboard order: the text fields, then the other controls in field order.
    QList<QWidget*> sequence = textFields;
    const auto isChainControl = [](QWidget* w) {
        return qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QSpinBox*>(w);
    };
    for (int k = 0; k < fieldList.size(); ++k) {
        if (groupMembers[k].isEmpty()) {
            if (isChainControl(fieldList[k])) sequence << fieldList[k];
            continue;
        }
        for (QWidget* member : groupMembers[k])
            if (qobject_cast<QLineEdit*>(member) || isChainControl(member)) sequence << member;
    }
    QHash<QWidget*, QWidget*> next;
    // A text field inside a group stands in the sequence twice, and its later successor replaces
    // the earlier one. A field f with picker p followed by button e gives f, f, p, e, which leaves
    // the links f to p and p to e.
    for (int k = 0; k + 1 < sequence.size(); ++k) next.insert(sequence[k], sequence[k + 1]);
    if (!sequence.isEmpty()) {
        m_firstEditable = sequence.first();
        m_lastEditable = sequence.last();
        QWidget* at = sequence.first();
        QSet<QWidget*> seen{at};
        m_keyChain << at;
        // Follows the links from the first control and stops at the end or at a control already
        // visited, so a repeated entry cannot make the walk run forever.
        for (QWidget* after = next.value(at); after && after != at && !seen.contains(after); after = next.value(at)) {
            QWidget::setTabOrder(at, after);
            seen.insert(after);
            m_keyChain << after;
            at = after;
        }
    }

    // 5. Lines.
    const double available = m_fields->testAttribute(Qt::WA_Resized) && m_fields->width() > 0
                                 ? m_fields->width()
                                 : (testAttribute(Qt::WA_Resized) && width() > 8 ? width() - 8 : 600);
    // Every line begins with its entry for the first column: the popup here, a spacer later. The
    // width to fill is that of the container or the row once either has been given a size, and 600
    // before that.
    QList<QList<QWidget*>> lines{{typePopup}};
    double x = kLineIndent;
    for (QWidget* view : fieldList) {
        const int w = intrinsicWidth(view);
        // With 600 available and two fields of 240, the first ends at 170 + 240 + 12 = 422 and the
        // second would end at 674, so it opens a new line. The size test gives each line at least
        // one field, even one too wide to fit; without it such a field would leave a line with
        // nothing but its first entry.
        if (x + w + 12 > available && lines.last().size() >= 2) {
            auto* spacer = new QWidget(host);
            spacer->setFixedSize(kLineIndent, 1);
            lines << QList<QWidget*>{spacer};
            x = kLineIndent;
        }
        lines.last() << view;
        x += w + 12;
    }

    // 6. Grid.
    bool anyField = false;
    for (const auto& line : lines) anyField = anyField || line.size() > 1;
    if (!anyField) {
        QWidget* only = group(host, {typePopup}, 0);
        m_fieldsLayout->addWidget(only);
        m_fieldsLayout->activate();
        return;
    }
    auto* gridHost = new QWidget(host);
    gridHost->setObjectName(QStringLiteral("fieldsGrid"));
    auto* grid = new QGridLayout(gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(0);
    grid->setHorizontalSpacing(8);
    int columns = 0;
    for (int r = 0; r < lines.size(); ++r) {
        for (int c = 0; c < lines[r].size(); ++c) grid->addWidget(lines[r][c], r, c, Qt::AlignLeft | Qt::AlignVCenter);
        columns = std::max(columns, int(lines[r].size()));
    }
    // The popup's fixed width becomes the minimum of the first column, and fields on wrapped lines
    // start in the second column, below the first field.
    grid->setColumnMinimumWidth(0, typePopup->width());
    if (m_action.type() == VTTessaryActionTypeSetMetadata && columns >= 3) {
        grid->setColumnMinimumWidth(1, 140);
        grid->setColumnMinimumWidth(2, 140);
    }
    if (m_action.type() == VTTessaryActionTypeShiftHeaders) {
        const int w = int(std::ceil(typePopup->fontMetrics().horizontalAdvance(QStringLiteral("-6")) + 8));
        // indexOf gives -1 when the group is not on the first line, and column 0 belongs to the
        // popup, so the width is applied only from column 1 on.
        const int column = int(lines.first().indexOf(m_refs.value(QStringLiteral("shiftHeaderAmountGroup"))));
        // The text width of the amount field plus 24 for the stepper and 2 for the spacing inside
        // the group.
        if (column > 0) grid->setColumnMinimumWidth(column, w + 24 + 2);
    }
    // The empty column behind the last one takes up all spare width, which keeps the fields
    // together on the left.
    grid->setColumnStretch(columns, 1);
    gridHost->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_fieldsLayout->addWidget(gridHost);

    // 7. After layout.
    if (auto* position = qobject_cast<QComboBox*>(m_refs.value(QStringLiteral("positionPopUp")))) {
        const QString title = position->currentText();
        const QString shown = storedString(position->currentData()).isEmpty() ? title : storedString(position->currentData());
        const bool textMatch = shown == QLatin1String("Text Match");
        for (const char* ref : {"textMatchField", "allMatchesCheckbox"})
            if (QWidget* w = m_refs.value(QLatin1String(ref))) {
                retainWhenHidden(w);
                w->setVisible(textMatch);
            }
        // Unlike the corrections made during the loop, a position that differs from the one shown
        // is also reported to the delegate.
        if (m_action.parameter(QStringLiteral("tocPosition")) != QVariant(shown)) {
            QVariantMap p = m_action.parameters().value_or(QVariantMap());
            p.insert(QStringLiteral("tocPosition"), shown);
            m_action.setParameters(p);
            reportParameter(QStringLiteral("tocPosition"), shown);
        }
    }
    if (layout()) layout()->activate();
    // Comes last, after the layout has been activated, so that the size hint already covers the
    // new controls.
    if (m_delegate) m_delegate->actionCellViewDidUpdateHeight(this, sizeHint().height() + 2, m_actionRowIndex);
}

// ---------------------------------------------------------------------------------------------
// Handlers

void VTTessaryActionCellView::actionTypeChanged(QComboBox* popup) {
    if (!popup || !m_hasAction) return;
    const int type = popup->currentData().toInt();
    // A copy of the whole action, so the parameters entered for the previous type stay stored and
    // show up again if the user switches back.
    VTTessaryAction changed = m_action;
    changed.setType(quint64(type));
    // With the flag cleared, updateFieldsForAction cannot take the action for the one already on
    // display and is bound to rebuild; it sets the flag again itself.
    m_hasAction = false;
    updateFieldsForAction(changed);
    reportParameter(QStringLiteral("type"), type);
}

// Runs when editing finishes, which Qt signals both for Enter and for a loss of focus, so it can
// be called repeatedly for the same text.
void VTTessaryActionCellView::fieldTextChanged(QLineEdit* field) {
    if (!field || !m_hasAction) return;
    const QList<VTTessaryFieldDescriptor> fields = fieldsForActionType(qint64(m_action.type()));
    const int tag = tagOf(field);
    if (tag < 0 || tag >= fields.size()) return;
    // Leaving a field without typing stores nothing (a value of another type stays as it is).
    if (field->text() == field->property(kShownText).toString()) return;
    // Updated before the value is reported, so that another editingFinished for the same text
    // stops at the test above.
    field->setProperty(kShownText, field->text());
    parameterUpdate(fields[tag].key, field->text());
    refreshFilePathFieldAppearanceInView(field);
    if (m_action.type() == VTTessaryActionTypeRunCommand && fields[tag].key == QLatin1String("command") &&
        !field->text().isEmpty())
        checkAndRequestFileAccessForCommand(field->text());
}

void VTTessaryActionCellView::controlTextDidEndEditing(QLineEdit* field) {
    if (!field || !m_hasAction) return;
    const QList<VTTessaryFieldDescriptor> fields = fieldsForActionType(qint64(m_action.type()));
    const int tag = tagOf(field);
    if (tag < 0 || tag >= fields.size()) return;
    field->setProperty(kShownText, field->text());
    // There is no test for unchanged text here, unlike in fieldTextChanged: the text on display is
    // stored in any case. A stored number, which such a field shows as empty, would be replaced by
    // an empty string.
    parameterUpdate(fields[tag].key, field->text());
    refreshFilePathFieldAppearanceInView(field);
    if (m_action.type() == VTTessaryActionTypeRunCommand && fields[tag].key == QLatin1String("command") &&
        !field->text().isEmpty())
        checkAndRequestFileAccessForCommand(field->text());
}

void VTTessaryActionCellView::fieldStepperChanged(QSpinBox* stepper) {
    if (!stepper || !m_hasAction) return;
    const QList<VTTessaryFieldDescriptor> fields = fieldsForActionType(qint64(m_action.type()));
    const int tag = tagOf(stepper);
    if (tag < 0 || tag >= fields.size()) return;
    parameterUpdate(fields[tag].key, stepper->value());
}

void VTTessaryActionCellView::fieldPopUpChanged(QComboBox* popup) {
    if (!popup || !m_hasAction) return;
    const QList<VTTessaryFieldDescriptor> fields = fieldsForActionType(qint64(m_action.type()));
    const int tag = tagOf(popup);
    if (tag < 0 || tag >= fields.size()) return;
    const QString data = storedString(popup->currentData());
    // The item data holds the untranslated option or the path; the visible title serves only for
    // an item without such a string.
    parameterUpdate(fields[tag].key, data.isEmpty() ? popup->currentText() : data);
}

void VTTessaryActionCellView::fieldCheckboxChanged(QCheckBox* checkbox) {
    if (!checkbox || !m_hasAction) return;
    const QList<VTTessaryFieldDescriptor> fields = fieldsForActionType(qint64(m_action.type()));
    const int tag = tagOf(checkbox);
    if (tag < 0 || tag >= fields.size()) return;
    // Stored as the number 1 or 0, which toBool turns back into the checked state at the next
    // build.
    parameterUpdate(fields[tag].key, checkbox->isChecked() ? 1 : 0);
}

void VTTessaryActionCellView::stylePopUpChanged(QComboBox* popup) {
    if (!popup || !m_hasAction) return;
    const QVariant path = popup->currentData();
    // An item without a path removes the "style" key instead of storing an empty value.
    parameterUpdate(QStringLiteral("style"), path.isNull() ? QVariant() : path);
}

void VTTessaryActionCellView::positionPopUpChanged(QComboBox* popup) {
    if (!popup || !m_hasAction) return;
    const QString data = storedString(popup->currentData());
    const QString value = data.isEmpty() ? popup->currentText() : data;
    // The visibility is brought up to date before the test for an unchanged value, so choosing the
    // same position again still shows the right controls.
    const bool textMatch = value == QLatin1String("Text Match");
    for (const char* ref : {"textMatchField", "allMatchesCheckbox"})
        if (QWidget* w = m_refs.value(QLatin1String(ref))) {
            retainWhenHidden(w);
            w->setVisible(textMatch);
        }
    if (m_action.parameter(QStringLiteral("tocPosition")) == QVariant(value)) return;
    const QString code = insertAtCodeForPosition(value);
    QVariantMap p = m_action.parameters().value_or(QVariantMap());
    p.insert(QStringLiteral("tocPosition"), value);
    p.insert(QStringLiteral("insertAt"), code);
    // Both keys are stored before either is reported, so a delegate that reads the row during the
    // first report finds a position and a code that belong together.
    m_action.setParameters(p);
    reportParameter(QStringLiteral("tocPosition"), value);
    reportParameter(QStringLiteral("insertAt"), code);
    // The row is handed its own current action, which counts as unchanged. Only the type menu is
    // refreshed then, and the popup whose signal is being handled stays alive, unless a search
    // pattern has to be converted.
    updateFieldsForAction(m_action);
}

// Common end of the six handlers for the amount and the two levels. It clamps the number, shows it
// in the control that sent it and in its partner, and stores it once. Typing 9 as the amount puts
// 5 in the field and the stepper and stores 5.
void VTTessaryActionCellView::linkedNumberChanged(int value, int low, int high, QWidget* sender,
                                                  const QString& partner, const QString& key) {
    const int v = std::clamp(value, low, high);
    const auto show = [v](QWidget* w) {
        if (auto* f = qobject_cast<QLineEdit*>(w)) {
            setTextField(f, QString::number(v));
        } else if (auto* s = qobject_cast<QSpinBox*>(w)) {
            // Without the blocker, setValue would send valueChanged and run the stepper's handler,
            // which would store and report the number a second time. setText on a line edit does
            // not send editingFinished, so the field needs none.
            const QSignalBlocker block(s);
            s->setValue(v);
        }
    };
    // The sender is written as well, since its own text may have been out of range or not a whole
    // number.
    show(sender);
    if (QWidget* other = m_refs.value(partner)) show(other);
    parameterUpdate(key, v);
}

void VTTessaryActionCellView::shiftHeaderAmountFieldChanged(QLineEdit* field) {
    if (field && m_hasAction)
        linkedNumberChanged(integerOfText(field->text()), -5, 5, field, QStringLiteral("shiftHeaderStepper"),
                            QStringLiteral("amount"));
}
// The stepper's own range is already -5 to 5, so the clamp changes nothing on this way in and the
// call mainly carries the number over to the field.
void VTTessaryActionCellView::shiftHeaderStepperChanged(QSpinBox* stepper) {
    if (stepper && m_hasAction)
        linkedNumberChanged(stepper->value(), -5, 5, stepper, QStringLiteral("shiftHeaderAmountField"),
                            QStringLiteral("amount"));
}
// Text that is no number is read as 0 and clamped to 1, so an emptied field comes back showing 1.
void VTTessaryActionCellView::minLevelsFieldChanged(QLineEdit* field) {
    if (field && m_hasAction)
        linkedNumberChanged(integerOfText(field->text()), 1, 6, field, QStringLiteral("minLevelsStepper"),
                            QStringLiteral("minLevels"));
}
void VTTessaryActionCellView::minLevelsStepperChanged(QSpinBox* stepper) {
    if (stepper && m_hasAction)
        linkedNumberChanged(stepper->value(), 1, 6, stepper, QStringLiteral("minLevelsField"), QStringLiteral("minLevels"));
}
// A typed 12 is clamped to 6 in the field, in the stepper and in the stored value.
void VTTessaryActionCellView::maxLevelsFieldChanged(QLineEdit* field) {
    if (field && m_hasAction)
        linkedNumberChanged(integerOfText(field->text()), 1, 6, field, QStringLiteral("maxLevelsStepper"),
                            QStringLiteral("maxLevels"));
}
void VTTessaryActionCellView::maxLevelsStepperChanged(QSpinBox* stepper) {
    if (stepper && m_hasAction)
        linkedNumberChanged(stepper->value(), 1, 6, stepper, QStringLiteral("maxLevelsField"), QStringLiteral("maxLevels"));
}

QColor VTTessaryActionCellView::missingFileColor() { return QColor(255, 149, 0); }

// Marks path fields whose file does not exist, by text colour and tooltip. The view may be a
// single field, as during building, or the container with all fields, as after the file picker.
void VTTessaryActionCellView::refreshFilePathFieldAppearanceInView(QWidget* view) {
    if (!view || !m_hasAction) return;
    const quint64 type = m_action.type();
    if (type != VTTessaryActionTypeInsertFile && type != VTTessaryActionTypeInsertCSSFile &&
        type != VTTessaryActionTypeInsertJavaScriptFile)
        return;
    QList<QLineEdit*> fields = view->findChildren<QLineEdit*>();
    // findChildren returns descendants only, so a view that is itself the field is added by hand.
    if (auto* self = qobject_cast<QLineEdit*>(view)) fields.prepend(self);
    for (QLineEdit* f : fields) {
        if (identifierOf(f) != QLatin1String("path")) continue;
        const QString text = f->text();
        QPalette palette = f->palette();
        // An empty path is not marked as missing. The tilde is expanded for the test only; the
        // tooltip shows the path as it was typed.
        if (!text.isEmpty() && !QFileInfo::exists(VTPath::expandingTildeInPath(text))) {
            palette.setColor(QPalette::Text, missingFileColor());
            f->setToolTip(special(QStringLiteral("File not found: %@")).replace(QLatin1String("%@"), text));
        } else {
            // Takes the normal text colour back from the application, which undoes an earlier mark
            // once the file exists.
            palette.setColor(QPalette::Text, QApplication::palette(f).color(QPalette::Text));
            f->setToolTip(special(QStringLiteral("Enter the file path")));
        }
        f->setPalette(palette);
    }
}

// ---------------------------------------------------------------------------------------------
// File picker

void VTTessaryActionCellView::showFilePicker(QWidget* sender) {
    (void)sender;
    if (!m_hasAction) return;
    const quint64 type = m_action.type();
    FilePickerRequest request;
    request.prompt = special(QStringLiteral("Select"));
    if (type == VTTessaryActionTypeRunCommand) {
        request.prompt = special(QStringLiteral("Select Executable"));
        const QString command = storedString(m_action.parameter(QStringLiteral("command")));
        if (!command.isEmpty()) {
            // The dialog opens in the folder of the current command if that folder exists: for a
            // command that resolves to /usr/bin/env this is /usr/bin.
            const QString folder = QFileInfo(VASandboxFileAccess::normalizedAbsolutePath(command)).path();
            if (!folder.isEmpty() && QFileInfo(folder).isDir()) request.directory = folder;
        }
    } else if (type == VTTessaryActionTypeInsertCSSFile) {
        request.nameFilters = {QStringLiteral("*.css")};
    } else if (type == VTTessaryActionTypeInsertJavaScriptFile) {
        request.nameFilters = {QStringLiteral("*.js"), QStringLiteral("*.mjs"), QStringLiteral("*.cjs")};
    } else if (type == VTTessaryActionTypeRunAutomatorWorkflow) {
        request.nameFilters = {QStringLiteral("*.workflow")};
    }
    // The static hook, when set, replaces the dialog and answers the request directly. An empty
    // optional means that nothing was chosen.
    const auto run = runFilePicker ? runFilePicker : [](const FilePickerRequest& r) -> std::optional<QString> {
        QFileDialog dialog(nullptr, r.prompt, r.directory);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog, false);
        dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::AllDirs);
        dialog.setLabelText(QFileDialog::Accept, r.prompt);
        // Patterns joined by blanks form a single filter, so "*.js *.mjs *.cjs" shows all three
        // kinds at once.
        if (!r.nameFilters.isEmpty()) dialog.setNameFilter(r.nameFilters.join(QLatin1Char(' ')));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    };
    QPointer<VTTessaryActionCellView> self(this);
    const std::optional<QString> chosen = run(request);
    // The dialog runs its own event loop, in which the row can be deleted, so no member may be
    // touched before this test.
    if (!self) return;
    if (!chosen) {
        // Nothing is stored after a cancel, but the file named in the field may have appeared or
        // gone in the meantime, so its mark is renewed.
        refreshFilePathFieldAppearanceInView(m_fields);
        return;
    }
    const QString path = *chosen;
    if (type == VTTessaryActionTypeInsertFile || type == VTTessaryActionTypeInsertCSSFile ||
        type == VTTessaryActionTypeInsertJavaScriptFile || type == VTTessaryActionTypeRunAutomatorWorkflow)
        VASandboxFileAccess::addSecurityBookmark(QUrl::fromLocalFile(path));
    const QList<QLineEdit*> fields = m_fields->findChildren<QLineEdit*>();
    if (type == VTTessaryActionTypeRunCommand) {
        for (QLineEdit* f : fields)
            if (identifierOf(f) == QLatin1String("command")) {
                // Setting the text through this helper also records it as shown, so leaving the
                // field later does not store the same path again.
                setTextField(f, path);
                parameterUpdate(QStringLiteral("command"), path);
                // The chosen file is checked as a script too: if its suffix says so, the
                // executables named in its text are tested for readability.
                checkAndRequestFileAccessForExternalScript(path);
                return;
            }
    }
    // The key to store under follows from the action type, while the loop below accepts a field
    // with either identifier and stops at the first.
    const QString key = type == VTTessaryActionTypeRunAutomatorWorkflow ? QStringLiteral("workflowPath") : QStringLiteral("path");
    for (QLineEdit* f : fields) {
        const QString id = identifierOf(f);
        if (id == QLatin1String("path") || id == QLatin1String("workflowPath")) {
            setTextField(f, path);
            parameterUpdate(key, path);
            break;
        }
    }
    refreshFilePathFieldAppearanceInView(m_fields);
}

// ---------------------------------------------------------------------------------------------
// Popovers

std::function<void(const QVariantMap&, const QStringList&)> VTTessaryActionCellView::popoverWriter() {
    QPointer<VTTessaryActionCellView> self(this);
    // Tells later whether the delegate is still alive; the plain pointer kept beside it cannot.
    QPointer<QObject> delegateObject = m_delegateObject;
    VTTessaryActionCellViewDelegate* delegate = m_delegate;
    const QString ruleID = m_owningRuleID;
    // The identity is taken when the popover opens, so a late save goes to the action that was
    // being edited and not to the one the row shows by then.
    const quint64 identity = m_action.identity();
    return [self, delegateObject, delegate, ruleID, identity](const QVariantMap& changes, const QStringList& order) {
        if (self && self->m_hasAction && self->m_action.identity() == identity) {
            QVariantMap p = self->m_action.parameters().value_or(QVariantMap());
            // All changes are merged and stored before the first report, and the reports then
            // follow the order given by the caller, as the map itself is sorted by key.
            for (auto it = changes.begin(); it != changes.end(); ++it) p.insert(it.key(), it.value());
            self->m_action.setParameters(p);
            for (const QString& key : order) self->reportParameter(key, changes.value(key));
            return;
        }
        // The row went or shows another action now: the action is found by its identity.
        if (delegateObject && delegate) delegate->actionCellViewDetachedUpdate(ruleID, identity, changes);
    };
}

VTTessaryPopover* VTTessaryActionCellView::makePopover() {
    QWidget* owner = window() ? window() : this;
    return new VTTessaryPopover(owner);
}

void VTTessaryActionCellView::setScriptPopover(VTTessaryPopover* popover) {
    // The former popover may still be reading its page for a save, so it is released with the
    // delay rather than deleted.
    if (m_scriptPopover && m_scriptPopover != popover) m_scriptPopover->releaseWhenIdle();
    m_scriptPopover = popover;
}

void VTTessaryActionCellView::showPopupEditor(QWidget* sender) {
    if (!m_hasAction) return;
    if (m_scriptPopover && m_scriptPopover->isVisible()) {
        // A second click on the button closes the open editor. The editor is hidden by this
        // without Cancel, which by its own rule saves the text.
        m_scriptPopover->close();
        return;
    }
    QString language, key;
    if (m_action.type() == VTTessaryActionTypeInsertCSS) {
        language = QStringLiteral("css");
        key = QStringLiteral("insertCSS");
    } else if (m_action.type() == VTTessaryActionTypeInsertJavaScript) {
        language = QStringLiteral("javascript");
        key = QStringLiteral("insertJS");
    } else {
        // Types without a built-in editor leave the popup to the delegate, which gets the button
        // as well.
        if (m_delegate) m_delegate->actionCellDidRequestEditPopup(this, sender);
        return;
    }
    auto* popover = makePopover();
    popover->setObjectName(QStringLiteral("scriptPopover"));
    auto* editor = new VTScriptEditorViewController(m_action, language, key, popover);
    QPointer<VTTessaryPopover> closer(popover);
    // Created before the editor is shown, which ties the save to the action on display now.
    const auto write = popoverWriter();
    editor->onSave = [write, key, closer](const std::optional<QString>&, const QString& text) {
        write(QVariantMap{{key, text}}, {key});
        // The text arrives asynchronously, possibly after the popover has been closed or deleted,
        // hence the guarded pointer.
        if (closer) closer->close();
    };
    editor->onCancel = [closer] {
        if (closer) closer->close();
    };
    QPointer<VTScriptEditorViewController> editorRef(editor);
    // Holds back deletion while the editor is reading its page; deleting it earlier would lose the
    // text being saved.
    popover->isBusy = [editorRef] { return editorRef && editorRef->isSaving(); };
    // No didClose is set, so closing alone does not release this popover. It stays, hidden, until
    // the next one takes its place or the row is destroyed.
    setScriptPopover(popover);
    popover->showContent(editor, QSize(500, 340), sender);
}

void VTTessaryActionCellView::showScriptEditor(QWidget* sender) {
    if (!m_hasAction) return;
    if (m_scriptPopover && m_scriptPopover->isVisible()) {
        m_scriptPopover->close();
        return;
    }
    auto* popover = makePopover();
    popover->setObjectName(QStringLiteral("scriptPopover"));
    auto* editor = new VTScriptEditorViewController(m_action, popover);
    QPointer<VTTessaryPopover> closer(popover);
    const auto write = popoverWriter();
    editor->onSave = [write, closer](const std::optional<QString>& interpreter, const QString& script) {
        // A missing interpreter is stored as an empty string that is not null.
        const QString chosen = interpreter.value_or(QString(QLatin1String("")));
        // Interpreter and script are written in one call, so the row never holds a new script with
        // the old interpreter while it reports.
        write(QVariantMap{{QStringLiteral("interpreter"), chosen}, {QStringLiteral("script"), script}},
              {QStringLiteral("interpreter"), QStringLiteral("script")});
        // This lambda does not hold the row, so the check also works for a save that ends after
        // the row is gone.
        checkAndRequestFileAccessForScript(script, chosen);
        if (closer) closer->close();
    };
    editor->onCancel = [closer] {
        if (closer) closer->close();
    };
    QPointer<VTScriptEditorViewController> editorRef(editor);
    popover->isBusy = [editorRef] { return editorRef && editorRef->isSaving(); };
    setScriptPopover(popover);
    popover->showContent(editor, QSize(500, 340), sender);
}

void VTTessaryActionCellView::showEnvEditor(QWidget* sender) {
    if (!m_hasAction) return;
    if (m_envPopover && m_envPopover->isVisible()) {
        m_envPopover->close();
        return;
    }
    auto* popover = makePopover();
    popover->setObjectName(QStringLiteral("envPopover"));
    auto* editor = new VTTessaryEnvEditorViewController(m_action.parameter(QStringLiteral("envVars")), popover);
    const auto write = popoverWriter();
    // There is no Save step here: each change in the table is written straight away, always with
    // the complete list of rows.
    editor->onEnvChanged = [write](const QVariantList& rows) {
        QVariantList stored;
        for (const QVariant& row : rows) {
            const QVariantMap r = row.toMap();
            // Each row is reduced to its key and value, both as text: a number 5 is stored as "5",
            // and a missing entry becomes an empty string.
            stored << QVariantMap{{QStringLiteral("key"), r.value(QStringLiteral("key")).toString()},
                                  {QStringLiteral("value"), r.value(QStringLiteral("value")).toString()}};
        }
        write(QVariantMap{{QStringLiteral("envVars"), stored}}, {QStringLiteral("envVars")});
    };
    QPointer<VTTessaryActionCellView> self(this);
    QPointer<VTTessaryPopover> closed(popover);
    popover->didClose = [self, closed] {
        // The comparison matters when another popover has been opened since: the reference to the
        // newer one must not be cleared by the older one closing.
        if (self && self->m_envPopover == closed) self->m_envPopover = nullptr;
        // Nothing has to be read back after closing, so this popover is released at once and the
        // next click builds a new one from the stored variables.
        if (closed) closed->releaseWhenIdle();
    };
    if (m_envPopover) m_envPopover->releaseWhenIdle();
    m_envPopover = popover;
    popover->showContent(editor, QSize(400, 240), sender);
}
