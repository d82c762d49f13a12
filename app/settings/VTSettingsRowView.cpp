/*
 * Builds one settings row from its item, then moves values both ways between its control and the
 * stored defaults. The constructor lays out the label and the control chosen by kind and applies
 * the hide and enable conditions, but pop-up choices and most stored values appear only with the
 * first refresh(). Controls carry their defaults key as object name, plus a few dynamic
 * properties, and the change handlers read these back to know what to store. After a write, a
 * handler calls notify(), which lets the delegate refresh rows whose conditions may depend on the
 * new value. Handlers hang on signals meant for user actions, and refills block signals where
 * needed, so that a refresh does not store anything again.
 */
#include "app/settings/VTSettingsRowView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/classic_editor/KBLinedJSONView.h"
#include "app/classic_editor/KBLinedTextView.h"
#include "app/settings/VTSettingsDefaultsAccess.h"
#include "app/settings/VTSettingsHelpButtonView.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "app/settings/VTSettingsSearch.h"
#include "app/settings/VTSettingsSpecialControls.h"
#include "app/settings/VTSettingsTextEditors.h"
#include "platform/core/UserDefaults.h"

namespace {
constexpr double kDisabledOpacity = 0.45;

// Handed to the item's isHidden and isEnabled as the way to look up a key, so each check reads the
// defaults as they are at that moment and nothing is cached here.
bool boolOf(const QString& key) {
    return settingsDefaults().boolForKey(key);
}

// Widgets are linked to each other through dynamic properties holding a QObject pointer. A
// property that was never set gives an invalid QVariant, which ends as null here, so callers must
// test the result.
QWidget* qobjectWidget(const QVariant& v) {
    return qobject_cast<QWidget*>(v.value<QObject*>());
}

// Preferred lets a layout make the widget narrower or wider than its size hint. The vertical
// policy is read first and kept, because setSizePolicy replaces both directions.
void setHorizontalPriority250(QWidget* w) {
    QSizePolicy p = w->sizePolicy();
    p.setHorizontalPolicy(QSizePolicy::Preferred);
    w->setSizePolicy(p);
}

// Fixed holds the widget at the width of its size hint, so spare room in the row goes elsewhere.
void setHorizontalRequired(QWidget* w) {
    QSizePolicy p = w->sizePolicy();
    p.setHorizontalPolicy(QSizePolicy::Fixed);
    w->setSizePolicy(p);
}

// Typed text that is not stored yet stays while the user edits it.
bool isBeingEdited(QLineEdit* field) {
    // Both tests are needed: a field that merely has focus is still refreshed, and one that has
    // lost focus takes the stored value again. QLineEdit raises the modified flag on typing and
    // drops it on setText.
    return field->hasFocus() && field->isModified();
}

// Tells which widgets updateEnabledState may switch directly. Labels count too, so the number
// beside a slider greys out together with the slider.
bool isControl(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
           qobject_cast<QAbstractSlider*>(w) || qobject_cast<QKeySequenceEdit*>(w) || qobject_cast<QLabel*>(w);
}
}  // namespace

// ---- Slider over doubles

VTSettingsSlider::VTSettingsSlider(double min, double max, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), m_min(min), m_max(max) {
    // The integer position is a fraction of the span, so one step is (max - min) / kSteps. For 0.5
    // to 3 that is 2.5 / 10000 = 0.00025.
    setRange(0, kSteps);
}

// Inverse of setDoubleValue. With 0.5 to 3 and position 2000 it gives 0.5 + 2.5 * 0.2 = 1.0. An
// empty or reversed range has the minimum as its one value.
double VTSettingsSlider::doubleValue() const {
    if (m_max <= m_min) return m_min;
    return m_min + (m_max - m_min) * double(value()) / kSteps;
}

// Clamps first, then rounds to the nearest step: 1.0 in 0.5 to 3 becomes 0.5 / 2.5 * 10000 = 2000,
// and 7 becomes 10000. The early return avoids a division by zero when both ends are equal, and a
// clamp with reversed bounds, which is undefined.
void VTSettingsSlider::setDoubleValue(double v) {
    if (m_max <= m_min) return setValue(0);
    const double clamped = std::clamp(v, m_min, m_max);
    setValue(int(std::lround((clamped - m_min) / (m_max - m_min) * kSteps)));
}

// ---- Row

VTSettingsRowView::VTSettingsRowView(const VTSettingItem& item, const QString& sectionID, const QString& subsectionID,
                                     QWidget* parent)
    : QWidget(parent),
      m_item(item),
      m_sectionID(sectionID),
      m_subsectionID(subsectionID),
      m_label(new QLabel(this)),
      m_container(new QWidget(this)) {
    // The name joins section and item id, so section a with item b gives VTSettings.setting.a.b.
    // Group headers stay unnamed.
    if (m_item.kind.type != VTSettingKind::groupHeader)
        setObjectName(QStringLiteral("VTSettings.setting.") + sectionID + u'.' + m_item.id);
    setHorizontalPriority250(this);
    setHorizontalPriority250(m_container);
    // Must come before updateEnabledState, which acts on the control created here.
    setUpViews();
    updateHiddenState();
    updateEnabledState();
}

// Follows the enabled state alone, so it also reports the dimmed value for the CSS editor row,
// which gets no opacity effect.
double VTSettingsRowView::rowOpacity() const {
    return m_enabled ? 1.0 : kDisabledOpacity;
}

// Notes and headers return early with only a label, plus a help button for a header that has a
// target; they keep a null m_control and get no tooltip. Other kinds get a control, placed either
// below the label or beside it.
void VTSettingsRowView::setUpViews() {
    const VTSettingKind& kind = m_item.kind;
    m_label->setText(m_item.localizedLabel());
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    QFont font = m_label->font();
    // pointSizeF is -1 for a font sized in pixels, hence the fallback of 10. The small size is two
    // points less but at least 7: 13 gives 11, while 8 gives 7.
    const qreal regular = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    const qreal small = std::max<qreal>(regular - 2, 7);
    // The muted colour is borrowed from the palette's placeholder role, so it comes from the
    // active theme and not from a fixed value.
    QPalette secondary = m_label->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    const bool isHeader = kind.type == VTSettingKind::groupHeader;
    if (isHeader) {
        font.setWeight(QFont::DemiBold);
        font.setPointSizeF(kind.headerStyle == VTSettingsGroupHeaderStyle::app ? regular : small);
        if (kind.headerStyle == VTSettingsGroupHeaderStyle::subsection) m_label->setPalette(secondary);
    } else if (kind.type == VTSettingKind::inlineNote) {
        font.setPointSizeF(small);
        m_label->setPalette(secondary);
    } else if (m_item.indentLevel >= 1) {
        font.setPointSizeF(small);
    }
    m_label->setFont(font);

    // Left margin: each indent level adds 24 to the base of 20, so level 2 starts at 68.
    const int x = 20 + 24 * m_item.indentLevel;
    const std::optional<QString> helpTarget = settingsHelpTarget(m_sectionID, m_subsectionID, m_item.id);
    if (kind.type == VTSettingKind::inlineNote) {
        // The container is already a child of the row but joins no layout here; left visible it
        // would lie over the label at the row's top left corner.
        m_container->hide();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(x, 0, 20, 8);
        layout->addWidget(m_label);
        return;
    }
    if (isHeader) {
        m_container->hide();
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(x, kind.headerStyle == VTSettingsGroupHeaderStyle::app ? 16 : 12, 20, 4);
        layout->setSpacing(6);
        layout->addWidget(m_label);
        if (helpTarget) {
            m_helpButton = new VTSettingsHelpButtonView(*helpTarget, this);
            layout->addWidget(m_helpButton, 0, Qt::AlignVCenter);
        }
        layout->addStretch(1);
        return;
    }

    // The control comes back without a parent; adding it to the container's layout gives it one,
    // and with it an owner. A null control leaves the container empty, and the rest of the layout
    // still works.
    m_control = makeControl();
    auto* containerLayout = new QVBoxLayout(m_container);
    containerLayout->setContentsMargins(0, 0, 0, 0);
    if (m_control) containerLayout->addWidget(m_control);
    // The action button brings its own help button.
    if (helpTarget && kind.type != VTSettingKind::actionButton)
        m_helpButton = new VTSettingsHelpButtonView(*helpTarget, this);

    // Editors and info text need the full width of the row, so for these the label line goes above
    // and the container below it.
    const bool stacked = kind.type == VTSettingKind::multilineText || kind.type == VTSettingKind::linedJSON ||
                         kind.type == VTSettingKind::codeMirrorCSS || kind.type == VTSettingKind::info;
    if (stacked) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(x, 10, 20, 10);
        layout->setSpacing(8);
        auto* labelRow = new QHBoxLayout;
        labelRow->setSpacing(6);
        labelRow->addWidget(m_label, 1);
        if (m_helpButton) labelRow->addWidget(m_helpButton, 0, Qt::AlignVCenter);
        layout->addLayout(labelRow);
        layout->addWidget(m_container);
    } else {
        // Tells resizeEvent that the label has a managed width. The 220 set below holds until the
        // first resize.
        m_sideBySide = true;
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(x, 10, 20, 10);
        layout->setSpacing(0);
        m_label->setFixedWidth(220);
        layout->addWidget(m_label, 0, Qt::AlignVCenter);
        if (m_helpButton) {
            layout->addSpacing(6);
            layout->addWidget(m_helpButton, 0, Qt::AlignVCenter);
        }
        layout->addSpacing(16);
        m_container->setMinimumWidth(140);
        // The stretch of 1 gives the container all the width that the fixed label and the gaps
        // leave over.
        layout->addWidget(m_container, 1);
    }
    applyToolTip();
}

// The cap matters for rows narrower than 489: a row 300 wide gets a label of 135, one 600 wide
// gets 220. Stacked, note and header rows keep the width their layout gives them.
void VTSettingsRowView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // 220 wide, but never more than 0.45 of the row.
    if (m_sideBySide) m_label->setFixedWidth(std::min(220, int(0.45 * event->size().width())));
}

// Runs at the end of setUpViews, because m_control has to exist by then to get the text as well.
// Without a tooltip key nothing is set.
void VTSettingsRowView::applyToolTip() {
    if (!m_item.tooltipKey) return;
    const QString text = VTLocalizedSettingsString(*m_item.tooltipKey);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_label), m_container, m_control})
        if (w) w->setToolTip(text);
}

// Returns a plain widget holding the slider and, if the kind shows a value, a field or label next
// to it. The slider stores its value through sliderMoved and actionTriggered, not valueChanged,
// since valueChanged would also fire when a refresh sets the value.
QWidget* VTSettingsRowView::makeSliderGroup() {
    const VTSettingKind& kind = m_item.kind;
    auto* group = new QWidget;
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* slider = new VTSettingsSlider(kind.min, kind.max, group);
    slider->setObjectName(kind.defaultsKey);
    slider->setDoubleValue(settingsDefaults().doubleForKey(kind.defaultsKey));
    layout->addWidget(slider, 1, Qt::AlignVCenter);
    connect(slider, &QSlider::sliderMoved, this, [this, slider] { sliderChanged(slider); });
    // The queued call has the row as its context, so Qt drops it if the row is destroyed before it
    // runs.
    connect(slider, &QSlider::actionTriggered, this, [this, slider](int action) {
        // Keys and page clicks: the value is set after the action; read it then.
        if (action != QAbstractSlider::SliderMove)
            QMetaObject::invokeMethod(this, [this, slider] { sliderChanged(slider); }, Qt::QueuedConnection);
    });
    if (kind.showsValue) {
        QFont digits = font();
        digits.setPointSizeF(std::max<qreal>(digits.pointSizeF() - 2, 7));
        digits.setStyleHint(QFont::Monospace);
        QWidget* valueView = nullptr;
        // Still the plain number at this point: sliderValueText can be set only once the
        // constructor has returned, so a custom text first shows with the next refresh.
        const QString text = valueText(slider->doubleValue());
        if (kind.editableValue) {
            auto* field = new QLineEdit(text, group);
            field->setFixedWidth(56);
            field->setAlignment(Qt::AlignRight);
            field->setFont(digits);
            // Field and slider point at each other, the field through vtSlider and the slider
            // through vtValueView. Both belong to the same group widget, so neither is meant to
            // outlive the other.
            field->setProperty("vtSlider", QVariant::fromValue<QObject*>(slider));
            connect(field, &QLineEdit::editingFinished, this, [this, field] { sliderValueFieldChanged(field); });
            valueView = field;
        } else {
            auto* label = new QLabel(text, group);
            label->setFixedWidth(44);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            label->setFont(digits);
            valueView = label;
        }
        slider->setProperty("vtValueView", QVariant::fromValue<QObject*>(valueView));
        layout->addWidget(valueView, 0, Qt::AlignVCenter);
    }
    return group;
}

// Creates the control for the item's kind, without a parent and mostly without its value. What a
// handler needs later is stored on the widget itself: the key as object name, flags such as
// vtInvert, vtTagKey and vtAction as properties.
QWidget* VTSettingsRowView::makeControl() {
    const VTSettingKind& kind = m_item.kind;
    const QString& key = kind.defaultsKey;
    // The editors keep tellDelegate as a plain callback and not as a Qt connection, so the
    // disconnect in the destructor does not reach it. The QPointer turns null with the row, and a
    // late call then does nothing.
    QPointer<VTSettingsRowView> self(this);
    auto tellDelegate = [self] {
        if (self) self->notify();
    };
    // Shared by the three text kinds, which differ only in the member function that stores the
    // text. The connection copies that pointer, because the references captured here end with
    // makeControl. editingFinished comes on Return or when focus leaves, so text is not stored at
    // each keystroke.
    auto lineEdit = [&](auto changed) {
        auto* field = new QLineEdit;
        field->setObjectName(key);
        if (kind.placeholderKey) field->setPlaceholderText(VTLocalizedSettingsString(*kind.placeholderKey));
        connect(field, &QLineEdit::editingFinished, this, [this, field, changed] { (this->*changed)(field); });
        setHorizontalPriority250(field);
        return field;
    };
    switch (kind.type) {
    case VTSettingKind::checkbox: {
        auto* box = new QCheckBox;
        box->setObjectName(key);
        box->setProperty("vtInvert", kind.invert);
        // clicked is sent for user clicks but not for setChecked, so refreshValue can set the box
        // without storing it again.
        connect(box, &QCheckBox::clicked, this, [this, box] { checkboxChanged(box); });
        return box;
    }
    case VTSettingKind::popup: {
        auto* popup = new QComboBox;
        popup->setObjectName(key);
        popup->setProperty("vtTagKey", kind.tagKey);
        setHorizontalPriority250(popup);
        // activated is sent for a choice by the user, not for setCurrentIndex, so filling the
        // pop-up does not come back as a change.
        connect(popup, &QComboBox::activated, this, [this, popup] { popupChanged(popup); });
        return popup;
    }
    case VTSettingKind::stringPopup: {
        auto* popup = new QComboBox;
        popup->setObjectName(key);
        setHorizontalPriority250(popup);
        connect(popup, &QComboBox::activated, this, [this, popup] { stringPopupChanged(popup); });
        return popup;
    }
    case VTSettingKind::textField: return lineEdit(&VTSettingsRowView::textFieldChanged);
    case VTSettingKind::integerField: return lineEdit(&VTSettingsRowView::integerFieldChanged);
    case VTSettingKind::tokenList: return lineEdit(&VTSettingsRowView::tokenListChanged);
    case VTSettingKind::multilineText: {
        auto* editor = new VTSettingsMultilineEditorView(key, kind.minHeight);
        editor->onTextChange = tellDelegate;
        return editor;
    }
    case VTSettingKind::linedJSON: {
        auto* editor = new VTSettingsJSONEditorView(key, kind.minHeight);
        editor->onTextChange = tellDelegate;
        return editor;
    }
    case VTSettingKind::codeMirrorCSS: {
        auto* editor = new VTSettingsCodeMirrorEditorView(key, true, kind.minHeight);
        editor->onTextChange = tellDelegate;
        // Editability asked for before the page loaded is applied once it has.
        connect(editor, &VTSettingsCodeMirrorEditorView::pageLoaded, this, [this, editor] { editor->setEditable(m_enabled); });
        return editor;
    }
    case VTSettingKind::popoverEditor: {
        auto* editor = new VTSettingsPopoverEditorTriggerView(key, kind.editorStyle,
                                                              VTLocalizedSettingsString(kind.buttonTitleKey),
                                                              VTLocalizedSettingsString(kind.popoverTitleKey), kind.minHeight);
        editor->onTextChange = tellDelegate;
        return editor;
    }
    case VTSettingKind::previewStylePopup: {
        auto* view = new VTSettingsPreviewStylePopupView;
        view->onSelectionChange = tellDelegate;
        setHorizontalPriority250(view);
        return view;
    }
    case VTSettingKind::syntaxStylePopup: {
        auto* view = new VTSettingsSyntaxStylePopupView;
        view->onSelectionChange = tellDelegate;
        setHorizontalPriority250(view);
        return view;
    }
    case VTSettingKind::headerFooterFontPopup: {
        auto* view = new VTSettingsHeaderFooterFontPopupView;
        view->onSelectionChange = tellDelegate;
        setHorizontalPriority250(view);
        return view;
    }
    case VTSettingKind::slider: return makeSliderGroup();
    case VTSettingKind::info: {
        auto* label = new QLabel(VTLocalizedSettingsString(kind.textKey));
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
        label->setPalette(p);
        QFont f = label->font();
        f.setPointSizeF(std::max<qreal>(f.pointSizeF() - 2, 7));
        label->setFont(f);
        setHorizontalPriority250(label);
        return label;
    }
    case VTSettingKind::inlineNote:
    case VTSettingKind::groupHeader: return nullptr;
    case VTSettingKind::actionButton: {
        auto* button = new QPushButton(VTLocalizedSettingsString(kind.titleKey));
        button->setProperty("vtAction", VTSettingsButtonActionRawValue(kind.action));
        setHorizontalRequired(button);
        connect(button, &QPushButton::clicked, this, [this, button] { actionButtonClicked(button); });
        const auto target = settingsHelpTarget(m_sectionID, m_subsectionID, m_item.id);
        if (!target) {
            // The trailing stretch keeps the button at the left at its own width. The row's
            // control is then this holder and not the button, so updateEnabledState reaches the
            // button through the holder's children.
            auto* holder = new QWidget;
            auto* layout = new QHBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(button);
            layout->addStretch(1);
            return holder;
        }
        auto* stack = new QWidget;
        auto* layout = new QHBoxLayout(stack);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(button, 0, Qt::AlignVCenter);
        m_helpButton = new VTSettingsHelpButtonView(*target, stack);
        layout->addWidget(m_helpButton, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        return stack;
    }
    case VTSettingKind::externalAppPicker: {
        auto* view = new VTSettingsExternalAppPickerView(kind.preferenceKey);
        view->onSelectionChange = tellDelegate;
        setHorizontalPriority250(view);
        return view;
    }
    case VTSettingKind::shortcutRecorder: {
        auto* view = new VTSettingsShortcutRecorderView(key);
        setHorizontalRequired(view);
        return view;
    }
    case VTSettingKind::exportProfileControls: {
        auto* view = new VTSettingsExportProfileView;
        view->onSelectionChange = tellDelegate;
        setHorizontalPriority250(view);
        return view;
    }
    case VTSettingKind::preferencesBackupControls: {
        auto* view = new VTSettingsPreferencesBackupView;
        setHorizontalPriority250(view);
        return view;
    }
    case VTSettingKind::yamlHandling: {
        auto* popup = new QComboBox;
        // The item data are the mode numbers, not the positions: refreshValue finds the entry by
        // them and yamlHandlingChanged passes them on. An entry can therefore move without
        // changing what is stored.
        popup->addItem(VTLocalizedSettingsString(QStringLiteral("setting.yamlHandling.ignore")), 1);
        popup->addItem(VTLocalizedSettingsString(QStringLiteral("setting.yamlHandling.remove")), 2);
        popup->addItem(VTLocalizedSettingsString(QStringLiteral("setting.yamlHandling.convert")), 3);
        setHorizontalPriority250(popup);
        connect(popup, &QComboBox::activated, this, [this, popup] { yamlHandlingChanged(popup); });
        return popup;
    }
    }
    return nullptr;
}

// ---- State

void VTSettingsRowView::updateHiddenState() {
    setVisible(!m_item.isHidden(boolOf));
}

// Notes and headers leave at once and stay enabled. For the others the row's dimming and the
// control's own state are set separately, since each control type has its own way to be switched
// off.
void VTSettingsRowView::updateEnabledState() {
    const VTSettingKind::Type type = m_item.kind.type;
    if (type == VTSettingKind::inlineNote || type == VTSettingKind::groupHeader) return;
    m_enabled = m_item.isEnabled(boolOf);
    // The dimming effect only while dimmed; a web view under an effect would not draw.
    if (!m_enabled && !m_opacity && type != VTSettingKind::codeMirrorCSS) {
        // Created only when no effect is installed, so repeated refreshes of a disabled row keep
        // the same one. The row owns it once it is set, and m_opacity must be cleared after
        // removal or it would point to a deleted object.
        m_opacity = new QGraphicsOpacityEffect(this);
        m_opacity->setOpacity(kDisabledOpacity);
        setGraphicsEffect(m_opacity);
    } else if (m_enabled && m_opacity) {
        setGraphicsEffect(nullptr);  // deletes the effect
        m_opacity = nullptr;
    }
    setProperty("vtOpacity", rowOpacity());

    QWidget* control = m_control;
    if (auto* editor = qobject_cast<VTSettingsMultilineEditorView*>(control)) {
        // Qt's text edits reset their interaction flags in setReadOnly, so the flags come second.
        // Read-only alone would still let the user select text in a disabled row.
        editor->textView()->setReadOnly(!m_enabled);
        editor->textView()->setTextInteractionFlags(m_enabled ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    } else if (auto* json = qobject_cast<VTSettingsJSONEditorView*>(control)) {
        json->textView()->setReadOnly(!m_enabled);
        json->textView()->setTextInteractionFlags(m_enabled ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    } else if (auto* css = qobject_cast<VTSettingsCodeMirrorEditorView*>(control)) {
        css->setEditable(m_enabled);
    } else if (auto* trigger = qobject_cast<VTSettingsPopoverEditorTriggerView*>(control)) {
        trigger->button()->setEnabled(m_enabled);
    } else if (auto* preview = qobject_cast<VTSettingsPreviewStylePopupView*>(control)) {
        preview->popup()->setEnabled(m_enabled);
    } else if (auto* syntax = qobject_cast<VTSettingsSyntaxStylePopupView*>(control)) {
        // This pop-up has a second condition: it is also off while codeIsPoetry is set, even
        // though the row itself stays enabled and undimmed.
        syntax->popup()->setEnabled(m_enabled && !boolOf(QStringLiteral("codeIsPoetry")));
    } else if (auto* font = qobject_cast<VTSettingsHeaderFooterFontPopupView*>(control)) {
        font->popup()->setEnabled(m_enabled);
    } else if (auto* profile = qobject_cast<VTSettingsExportProfileView*>(control)) {
        profile->setControlsEnabled(m_enabled);
    } else if (auto* picker = qobject_cast<VTSettingsExternalAppPickerView*>(control)) {
        picker->button()->setEnabled(m_enabled);
        // Clearing needs something to clear, so this button also depends on there being a
        // selection.
        picker->clearButton()->setEnabled(m_enabled && picker->hasSelection());
    } else if (control && isControl(control)) {
        control->setEnabled(m_enabled);
    } else if (control) {
        // Slider groups and action button holders arrive here. Only direct children are visited,
        // so a control nested deeper inside a wrapper would keep its state.
        for (QObject* child : control->children())
            if (auto* w = qobject_cast<QWidget*>(child); w && isControl(w)) w->setEnabled(m_enabled);
    }
    m_label->setEnabled(m_enabled);
}

// Reads conditions and value afresh from the defaults, so it can be called at any time and any
// number of times. It is also what first fills the option pop-ups after construction.
void VTSettingsRowView::refresh() {
    updateHiddenState();
    updateEnabledState();
    refreshValue();
}

// With tagKey the stored integer is an option's value, otherwise it is a position. For options
// with values 5 and 10 and a stored 10, tagKey selects index 1; without it 10 lies past the end
// and nothing is selected.
void VTSettingsRowView::fillOptionPopup(QComboBox* popup, const QString& key, bool tagKey,
                                        const QList<VTSettingOption>& options) {
    QSignalBlocker blocker(popup);
    popup->clear();
    for (const VTSettingOption& o : options)
        popup->addItem(VTLocalizedSettingsString(o.titleKey), tagKey ? QVariant(o.value) : QVariant());
    const qint64 stored = settingsDefaults().integerForKey(key);
    // Set even when it is -1, because a combo box selects its first entry by itself when items are
    // added to an empty list, and that would show a choice nobody stored.
    popup->setCurrentIndex(tagKey ? popup->findData(stored)
                                  : (stored >= 0 && stored < popup->count() ? int(stored) : -1));
}

void VTSettingsRowView::fillStringOptionPopup(QComboBox* popup, const QString& key,
                                              const QList<VTSettingStringOption>& options) {
    QSignalBlocker blocker(popup);
    popup->clear();
    for (const VTSettingStringOption& o : options) popup->addItem(VTLocalizedSettingsString(o.titleKey), o.value);
    const QString current = settingsStringValue(key);
    // The first matching option wins if two share a value. An empty stored string that matches no
    // option leaves the pop-up without a selection.
    int index = -1;
    for (int i = 0; i < options.size() && index < 0; ++i)
        if (options[i].value == current) index = i;
    if (index < 0 && !current.isEmpty()) {
        // A stored value the options lack is shown as it stands.
        popup->insertItem(0, current, current);
        index = 0;
    }
    popup->setCurrentIndex(index);
}

// Copies the stored value into the control. Kinds without a case here, such as info text, action
// buttons and the popover editor, are left as they are.
void VTSettingsRowView::refreshValue() {
    const VTSettingKind& kind = m_item.kind;
    const QString& key = kind.defaultsKey;
    QWidget* control = m_control;
    switch (kind.type) {
    case VTSettingKind::checkbox:
        // The comparison works as an exclusive or: a stored true shows as checked normally and as
        // unchecked when the kind is inverted.
        if (auto* box = qobject_cast<QCheckBox*>(control)) box->setChecked(boolOf(key) != kind.invert);
        break;
    case VTSettingKind::popup:
        if (auto* popup = qobject_cast<QComboBox*>(control)) fillOptionPopup(popup, key, kind.tagKey, kind.options);
        break;
    case VTSettingKind::stringPopup:
        if (auto* popup = qobject_cast<QComboBox*>(control)) fillStringOptionPopup(popup, key, kind.stringOptions);
        break;
    case VTSettingKind::textField:
        if (auto* field = qobject_cast<QLineEdit*>(control); field && !isBeingEdited(field))
            field->setText(settingsStringValue(key));
        break;
    case VTSettingKind::integerField:
        if (auto* field = qobject_cast<QLineEdit*>(control); field && !isBeingEdited(field))
            field->setText(settingsIntegerText(key));
        break;
    case VTSettingKind::tokenList:
        if (auto* field = qobject_cast<QLineEdit*>(control); field && !isBeingEdited(field))
            field->setText(settingsTokenListText(key));
        break;
    case VTSettingKind::multilineText:
        if (auto* editor = qobject_cast<VTSettingsMultilineEditorView*>(control)) editor->reloadFromDefaults();
        break;
    case VTSettingKind::linedJSON:
        if (auto* editor = qobject_cast<VTSettingsJSONEditorView*>(control)) editor->reloadFromDefaults();
        break;
    case VTSettingKind::codeMirrorCSS:
        if (auto* editor = qobject_cast<VTSettingsCodeMirrorEditorView*>(control); editor && editor->isLoaded())
            editor->loadTextFromDefaults();
        break;
    case VTSettingKind::previewStylePopup:
        if (auto* view = qobject_cast<VTSettingsPreviewStylePopupView*>(control)) view->reload();
        break;
    case VTSettingKind::syntaxStylePopup:
    case VTSettingKind::headerFooterFontPopup:
        if (auto* view = qobject_cast<VTSettingsNamePopupView*>(control)) view->reload();
        break;
    case VTSettingKind::slider: {
        auto* slider = control ? control->findChild<VTSettingsSlider*>() : nullptr;
        if (!slider) break;
        {
            // While the handle is held down, setting the value can make the slider send
            // sliderMoved, which would lead back into sliderChanged and store again.
            QSignalBlocker blocker(slider);
            slider->setDoubleValue(settingsDefaults().doubleForKey(key));
        }
        QWidget* valueView = qobjectWidget(slider->property("vtValueView"));
        const QString text = valueText(slider->doubleValue());
        if (auto* field = qobject_cast<QLineEdit*>(valueView)) {
            if (!isBeingEdited(field)) field->setText(text);
        } else if (auto* label = qobject_cast<QLabel*>(valueView)) {
            label->setText(text);
        }
        break;
    }
    case VTSettingKind::externalAppPicker:
        if (auto* view = qobject_cast<VTSettingsExternalAppPickerView*>(control)) view->reload();
        break;
    case VTSettingKind::exportProfileControls:
        if (auto* view = qobject_cast<VTSettingsExportProfileView*>(control)) view->reload();
        break;
    case VTSettingKind::yamlHandling:
        if (auto* popup = qobject_cast<QComboBox*>(control)) {
            QSignalBlocker blocker(popup);
            // A mode that is not among the items gives -1 from findData and so an empty selection.
            popup->setCurrentIndex(popup->findData(settingsYAMLHandlingMode()));
        }
        break;
    default: break;
    }
}

// ---- Changes

void VTSettingsRowView::notify() {
    // The delegate may refresh this very row before the call returns, so handlers store their
    // value and settle their control first and call this last. Without a delegate the change is
    // stored all the same.
    if (delegate) delegate->settingsRowViewDidChange();
}

void VTSettingsRowView::checkboxChanged(QCheckBox* box) {
    // No key means nowhere to store: the handler leaves without a write and without telling the
    // delegate. The other handlers that take their key from the object name do the same.
    if (box->objectName().isEmpty()) return;
    settingsSetBool(box->checkState() == Qt::Checked, box->objectName(), box->property("vtInvert").toBool());
    notify();
}

void VTSettingsRowView::popupChanged(QComboBox* popup) {
    const QString key = popup->objectName();
    if (key.isEmpty()) return;
    const int index = popup->currentIndex();
    // Mirrors fillOptionPopup. With index 1 chosen and 10 as its data, vtTagKey stores 10; without
    // it 1 is stored.
    const qint64 value = popup->property("vtTagKey").toBool() && index >= 0 ? popup->itemData(index).toLongLong() : index;
    settingsDefaults().setInteger(value, key);
    // The integer goes straight into the defaults, so the key is marked in a separate step here;
    // the other handlers write through a settings helper.
    settingsMarkDirty(key);
    notify();
}

void VTSettingsRowView::stringPopupChanged(QComboBox* popup) {
    const QString key = popup->objectName();
    const QVariant value = popup->currentIndex() >= 0 ? popup->currentData() : QVariant();
    // With nothing selected the value is an invalid QVariant, so this type test also covers that
    // case.
    if (key.isEmpty() || value.typeId() != QMetaType::QString) return;
    // This one key has its own setter and must not take the general path.
    if (key == QLatin1String("defaultProcessor"))
        settingsSetDefaultProcessor(value.toString());
    else
        settingsSetObject(value.toString(), key);
    notify();
}

void VTSettingsRowView::yamlHandlingChanged(QComboBox* popup) {
    // Without a selection the data would convert to 0, which is none of the three modes.
    if (popup->currentIndex() < 0) return;
    settingsSetYAMLHandlingMode(popup->currentData().toInt());
    notify();
}

void VTSettingsRowView::textFieldChanged(QLineEdit* field) {
    if (field->objectName().isEmpty()) return;
    // Must come before notify(). After Return the field still has focus, and with the flag left
    // on, isBeingEdited would keep the refresh from showing the stored text.
    field->setModified(false);
    settingsSetObject(field->text(), field->objectName());
    notify();
}

void VTSettingsRowView::integerFieldChanged(QLineEdit* field) {
    if (field->objectName().isEmpty()) return;
    field->setModified(false);
    // The raw text is passed on and read by the helper. The refresh that follows notify() then
    // shows the number as settingsIntegerText gives it, which need not be what was typed.
    settingsSetIntegerText(field->text(), field->objectName());
    notify();
}

void VTSettingsRowView::tokenListChanged(QLineEdit* field) {
    if (field->objectName().isEmpty()) return;
    field->setModified(false);
    settingsSetTokenList(field->text(), field->objectName());
    notify();
}

QString VTSettingsRowView::valueText(double value) const {
    return sliderValueText ? sliderValueText(value) : settingsSliderValueText(value);
}

void VTSettingsRowView::sliderChanged(VTSettingsSlider* slider) {
    const QString key = slider->objectName();
    if (key.isEmpty()) return;
    // The value returned by the helper counts from here on. If it differs from the slider's by
    // more than 1e-9 the handle is moved to it, with signals blocked so that this does not start
    // another change.
    const double v = settingsSetSliderValue(slider->doubleValue(), slider->minimumValue(), slider->maximumValue(), key);
    if (std::abs(v - slider->doubleValue()) > 1e-9) {
        QSignalBlocker blocker(slider);
        slider->setDoubleValue(v);
    }
    QWidget* valueView = qobjectWidget(slider->property("vtValueView"));
    if (auto* field = qobject_cast<QLineEdit*>(valueView)) field->setText(valueText(v));
    if (auto* label = qobject_cast<QLabel*>(valueView)) label->setText(valueText(v));
    notify();
}

void VTSettingsRowView::sliderValueFieldChanged(QLineEdit* field) {
    auto* slider = qobject_cast<VTSettingsSlider*>(field->property("vtSlider").value<QObject*>());
    if (!slider || slider->objectName().isEmpty()) return;
    // An empty result means the text was not accepted: the field goes back to the slider's current
    // value, and the delegate is not told. Otherwise the returned value, not the typed text, goes
    // to both slider and field.
    const auto v = settingsCommitSliderText(field->text(), slider->minimumValue(), slider->maximumValue(),
                                            slider->objectName());
    if (!v) {
        field->setText(valueText(slider->doubleValue()));
        return;
    }
    {
        QSignalBlocker blocker(slider);
        slider->setDoubleValue(*v);
    }
    field->setModified(false);
    field->setText(valueText(*v));
    notify();
}

void VTSettingsRowView::actionButtonClicked(QWidget* button) {
    const QVariant raw = button->property("vtAction");
    // The action travels as its raw string. Any other type, including a property that was never
    // set, is ignored. The delegate is not told from here.
    if (raw.typeId() != QMetaType::QString) return;
    settingsPerformButtonAction(raw.toString());
}

VTSettingsRowView::~VTSettingsRowView() {
    // This body runs while the row is still whole; the QWidget destructor deletes the children
    // only afterwards. findChildren searches all levels, so the value field inside a slider group
    // is covered too.
    for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}
