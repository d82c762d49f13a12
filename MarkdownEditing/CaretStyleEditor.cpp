/*
 * Shows a caret style in a small form and reports the user's changes to it. User actions build a
 * changed copy of m_style and pass it to write, which stores it, refreshes the controls and emits
 * styleChanged. The setters refresh through showStyle alone and emit nothing, so a host can answer
 * the signal with setStyle without starting a loop.
 */
#include "MarkdownEditing/CaretStyleEditor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace MarkdownEditing {

namespace {

// Looks the key up when called, in the same context the labels below are marked with.
QString text(const char* key) { return QCoreApplication::translate("CaretStyleEditor", key); }

// Pairs a value with its label. The label is only marked for translation here, because the table
// is built at compile time; text() translates it when the widget is made.
struct ShapeChoice {
    CaretStyle::Shape shape;
    const char* label;
};
constexpr ShapeChoice kShapes[] = {
    {CaretStyle::Shape::system, QT_TRANSLATE_NOOP("CaretStyleEditor", "System")},
    {CaretStyle::Shape::bar, QT_TRANSLATE_NOOP("CaretStyleEditor", "Bar")},
    {CaretStyle::Shape::underline, QT_TRANSLATE_NOOP("CaretStyleEditor", "Underline")},
    {CaretStyle::Shape::halfBlock, QT_TRANSLATE_NOOP("CaretStyleEditor", "Half block")},
    {CaretStyle::Shape::block, QT_TRANSLATE_NOOP("CaretStyleEditor", "Block")},
};

struct MotionChoice {
    CaretStyle::Motion motion;
    const char* label;
};
constexpr MotionChoice kMotions[] = {
    {CaretStyle::Motion::blink, QT_TRANSLATE_NOOP("CaretStyleEditor", "Blink")},
    {CaretStyle::Motion::steady, QT_TRANSLATE_NOOP("CaretStyleEditor", "Steady")},
    {CaretStyle::Motion::pulse, QT_TRANSLATE_NOOP("CaretStyleEditor", "Pulse")},
};

}  // namespace

CaretStyleEditor::CaretStyleEditor(const CaretStyle& style, const QColor& fallbackColor,
                                   QWidget* parent)
    : QWidget(parent), m_style(style), m_fallbackColor(fallbackColor) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);

    m_shape = new QComboBox(this);
    // The enum value travels as item data, so the handler does not depend on the order of the
    // entries.
    for (const ShapeChoice& choice : kShapes)
        m_shape->addItem(text(choice.label), int(choice.shape));
    form->addRow(text(QT_TRANSLATE_NOOP("CaretStyleEditor", "Shape")), m_shape);
    // activated fires for a user's choice but not for setCurrentIndex, so showStyle can set the
    // box without triggering a write.
    connect(m_shape, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        CaretStyle next = m_style;
        next.shape = CaretStyle::Shape(m_shape->itemData(index).toInt());
        write(next);
    });

    m_customColor = new QCheckBox(text(QT_TRANSLATE_NOOP("CaretStyleEditor", "Custom color")), this);
    form->addRow(m_customColor);
    // clicked, unlike toggled, is not emitted by setChecked, which showStyle calls.
    connect(m_customColor, &QCheckBox::clicked, this, [this](bool on) {
        // On keeps an existing colour, else takes the fallback; off forgets the colour.
        write(m_style.withCustomColor(on, CaretColor::fromQColor(m_fallbackColor)));
    });

    m_color = new QPushButton(this);
    m_colorLabel = new QLabel(text(QT_TRANSLATE_NOOP("CaretStyleEditor", "Color")), this);
    form->addRow(m_colorLabel, m_color);
    connect(m_color, &QPushButton::clicked, this, [this] { pickColor(); });

    auto* motions = new QWidget(this);
    auto* row = new QHBoxLayout(motions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_motion = new QButtonGroup(this);
    m_motion->setExclusive(true);
    for (const MotionChoice& choice : kMotions) {
        auto* button = new QPushButton(text(choice.label), motions);
        button->setCheckable(true);
        row->addWidget(button);
        // The button's id is the motion's enum value; the click handler, motionButton and
        // showStyle all convert through it.
        m_motion->addButton(button, int(choice.motion));
    }
    form->addRow(text(QT_TRANSLATE_NOOP("CaretStyleEditor", "Motion")), motions);
    connect(m_motion, &QButtonGroup::idClicked, this, [this](int id) {
        CaretStyle next = m_style;
        next.motion = CaretStyle::Motion(id);
        write(next);
    });

    // Must come last, since it touches every control created above.
    showStyle();
}

QAbstractButton* CaretStyleEditor::motionButton(CaretStyle::Motion motion) const {
    return m_motion->button(int(motion));
}

void CaretStyleEditor::setStyle(const CaretStyle& style) {
    m_style = style;
    showStyle();
}

void CaretStyleEditor::setFallbackColor(const QColor& color) {
    m_fallbackColor = color;
    showStyle();
}

QColor CaretStyleEditor::shownColor() const {
    return m_style.color ? m_style.color->toQColor() : m_fallbackColor;
}

// Picking a colour also turns the custom colour on, as the style then has one. An invalid colour,
// which the dialog returns when cancelled, changes nothing.
void CaretStyleEditor::chooseColor(const QColor& color) {
    if (!color.isValid()) return;
    CaretStyle next = m_style;
    next.color = CaretColor::fromQColor(color);
    write(next);
}

void CaretStyleEditor::pickColor() {
    const QColor chosen = QColorDialog::getColor(shownColor(), this, text("Color"),
                                                 QColorDialog::ShowAlphaChannel);
    chooseColor(chosen);
}

// Stores and shows the style before emitting, so a listener that reads style() or the controls
// already sees the new state.
void CaretStyleEditor::write(const CaretStyle& style) {
    m_style = style;
    showStyle();
    Q_EMIT styleChanged(m_style);
}

void CaretStyleEditor::showStyle() {
    const int shape = m_shape->findData(int(m_style.shape));
    // findData gives -1 for a value without an entry, and the box then keeps its current choice.
    if (shape >= 0) m_shape->setCurrentIndex(shape);
    m_customColor->setChecked(m_style.color.has_value());
    // The colour row is visible only while the style has its own colour.
    m_colorLabel->setVisible(m_style.color.has_value());
    m_color->setVisible(m_style.color.has_value());
    const QColor shown = shownColor();
    // HexArgb writes the alpha first, as #AARRGGBB, so the button shows the opacity too.
    m_color->setStyleSheet(QStringLiteral("background-color: %1;").arg(shown.name(QColor::HexArgb)));
    m_color->setToolTip(shown.name(QColor::HexArgb));
    // The group is exclusive, so checking this button unchecks the previous one.
    if (QAbstractButton* button = m_motion->button(int(m_style.motion))) button->setChecked(true);
}

}  // namespace MarkdownEditing
