/*
 * Runs a dialog that edits a map of typography settings beside a live web preview, and saves the
 * CSS the page produces as a custom style. After the preview page loads, a script bundle is
 * injected, its theme names fill a popup, and the first theme is initialized; the map that comes
 * back becomes m_currentConfig. Each control handler then changes one key in that map and sends
 * the whole map to the page again. Saving asks the page for its CSS, settles name clashes, writes
 * the file and ends the dialog. Page scripts answer asynchronously, so every later step starts
 * from the callback or timer of the step before it.
 */
#include "app/styles/VTTypographyStyleGeneratorController.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include "platform/core/SaveFile.h"
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/document/VTAccessPrompter.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/CSSHelpers.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"

namespace {

// Answers with two parts joined by a bar, for example "complete|true". navigationFinished reads
// the part after the bar.
constexpr const char* kReadinessScript =
    "(function() { var state = document.readyState; var hasStyle = "
    "!!document.getElementById('typography-styles'); return state + '|' + hasStyle; })()";
// Throws when the element is absent, since getElementById then gives null. evaluate turns that
// into error text, which the callers log.
constexpr const char* kStyleLengthScript =
    "document.getElementById('typography-styles').innerHTML.length";
// Names the stored splitter state. With a different key, positions that users have already saved
// are no longer found.
constexpr const char* kSplitAutosaveKey =
    "NSSplitView Subview Frames TypographyStyleGeneratorSplitView";

// The popups show the names in this order. Each name must match a key in fontFamilyListForTypeface
// exactly, or choosing it puts an empty font list in the configuration.
const QStringList& typefaces() {
    // The first choice is the desktop's own interface face.
    static const QStringList names = {"System UI", "Helvetica", "Georgia", "Times",
                                      "Courier",   "Verdana",   "Arial"};
    return names;
}

// The number a text starts with (0 when none), as a text field reads it.
double leadingNumber(const QString& text) {
    // Anchored at the start, with an optional sign, fraction and exponent. "16px" matches "16",
    // ".5em" matches ".5", and "px16" does not match.
    static const QRegularExpression number(
        QStringLiteral("^\\s*[-+]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    // The match may include leading spaces, so it is trimmed before conversion.
    return match.hasMatch() ? match.captured(0).trimmed().toDouble() : 0.0;
}

// Numbers, or strings that hold one.
std::optional<double> numericValue(const QVariant& value) {
    // Text never yields nullopt: "1.45" converts whole, "1.45em" falls back to 1.45, and "abc" or
    // an empty string gives 0.
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok) return d;
        return leadingNumber(value.toString());
    }
    // Values with no numeric form, such as a list, give nullopt, so the caller can leave its
    // control as it was.
    bool ok = false;
    const double d = value.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

// Used for log lines. Maps and lists print as compact JSON; a plain value gives a null document
// and prints as its own text.
QString describe(const QVariant& value) {
    if (!value.isValid()) return QStringLiteral("(null)");
    const QJsonDocument json = QJsonDocument::fromVariant(value);
    if (!json.isNull()) return QString::fromUtf8(json.toJson(QJsonDocument::Compact));
    return value.toString();
}

// Sends Escape and the title bar's close button, both of which reach reject(), to the owner's
// callback. The base reject() is skipped when a callback is set, so the callback has to hide the
// dialog itself.
class GeneratorDialog : public QDialog {
  public:
    std::function<void()> onReject;

  protected:
    void reject() override {
        if (onReject)
            onReject();
        else
            QDialog::reject();
    }
};

}  // namespace

// ---- the small controls ------------------------------------------------------------------------

VTStepper::VTStepper(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* up = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    up->setFixedSize(19, 11);
    auto* down = new QToolButton(this);
    down->setArrowType(Qt::DownArrow);
    down->setFixedSize(19, 11);
    layout->addWidget(up);
    layout->addWidget(down);
    setFixedWidth(19);
    connect(up, &QToolButton::clicked, this, [this] { stepUp(); });
    connect(down, &QToolButton::clicked, this, [this] { stepDown(); });
}

// Clamps silently and emits nothing, so code can load a value without starting a handler. With a
// range of 8 to 72, setting 100 stores 72.
void VTStepper::setValue(double value) {
    m_value = std::clamp(value, m_minimum, m_maximum);
}

void VTStepper::setRange(double minimum, double maximum) {
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, because std::clamp requires ordered bounds.
    m_maximum = std::max(minimum, maximum);
    // Brings the current value into the new range, again without a signal.
    setValue(m_value);
}

// Moves by direction times the increment: from 1 with increment 0.1 and direction 1, the value
// becomes 1.1. At a limit the value stays put, but stepped() is still emitted.
void VTStepper::step(int direction) {
    setValue(m_value + direction * m_increment);
    // Emitted after the value is stored, because the receiver reads it back through value().
    Q_EMIT stepped();
}

VTColorWell::VTColorWell(QWidget* parent) : QPushButton(parent) {
    setFixedSize(44, 22);
    setColor(Qt::white);
    connect(this, &QPushButton::clicked, this, [this] {
        const QColor chosen =
            QColorDialog::getColor(m_color, this, QString(), QColorDialog::ShowAlphaChannel);
        // An invalid colour means the user cancelled; the well keeps its colour and no signal goes
        // out.
        if (!chosen.isValid()) return;
        // The colour is set before the signal, since the handlers read it from the well.
        setColor(chosen);
        Q_EMIT colorChanged();
    });
}

// Changes the colour without emitting colorChanged(), so the initial white never reaches the
// configuration.
void VTColorWell::setColor(const QColor& color) {
    m_color = color;
    // HexArgb puts alpha first (#AARRGGBB), which Qt style sheets understand. Colours for the page
    // are formatted by cssColorStringFromColor instead.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid #888; }")
                      .arg(color.name(QColor::HexArgb)));
}

// ---- creation ----------------------------------------------------------------------------------

VTTypographyStyleGeneratorController::VTTypographyStyleGeneratorController(QObject* parent)
    : QObject(parent) {
    // The order matters: the window is the parent of the interface, and the page load needs the
    // web view and its connections in place.
    setupWindow();
    setupInterface();
    loadPreviewHTML();
}

VTTypographyStyleGeneratorController::~VTTypographyStyleGeneratorController() {
    // beginSheetForWindow can make the dialog a child of another window, which may delete it
    // first; hence the check. Without a parent, the dialog is deleted here.
    if (m_window) delete m_window.data();
}

void VTTypographyStyleGeneratorController::log(const QString& line) const {
    platform::systemLog(line);
}

void VTTypographyStyleGeneratorController::setupWindow() {
    auto* dialog = new GeneratorDialog();
    // Closing or escaping the dialog thus ends it the way the Cancel button does, with return code
    // 0.
    dialog->onReject = [this] { cancel(); };
    dialog->setWindowTitle(QStringLiteral("Typography Style Generator"));
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMaximizeButtonHint);
    dialog->setSizeGripEnabled(true);
    dialog->resize(1200, 750);
    m_window = dialog;
}

void VTTypographyStyleGeneratorController::setupInterface() {
    auto* content = new QVBoxLayout(m_window);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    m_splitView = new QSplitter(Qt::Horizontal, m_window);
    m_splitView->setHandleWidth(1);
    // Neither pane can be dragged down to nothing.
    m_splitView->setChildrenCollapsible(false);
    content->addWidget(m_splitView, 1);
    // The splitter orders its panes as they are added: preview at index 0 on the left, controls at
    // index 1. The sizes below and the saved state rely on that order.
    setupPreviewPane();
    setupControlsPane();
    setupBottomToolbar();
    content->addWidget(m_bottomToolbar);

    // Starting widths that add up to the dialog's 1200 pixels. Saved state is applied afterwards,
    // once both panes exist, and takes precedence.
    m_splitView->setSizes({800, 400});
    auto& d = platform::UserDefaults::standardUserDefaults();
    const QByteArray saved = d.dataForKey(QString::fromLatin1(kSplitAutosaveKey));
    if (!saved.isEmpty()) m_splitView->restoreState(saved);
    // Stores the splitter state as the handle moves, so no save step is needed when the dialog
    // closes.
    connect(m_splitView, &QSplitter::splitterMoved, this, [this] {
        platform::UserDefaults::standardUserDefaults().setObject(
            m_splitView->saveState(), QString::fromLatin1(kSplitAutosaveKey));
    });
}

void VTTypographyStyleGeneratorController::setupBottomToolbar() {
    m_bottomToolbar = new QWidget(m_window);
    m_bottomToolbar->setFixedHeight(60);
    m_bottomToolbar->setAutoFillBackground(true);
    m_bottomToolbar->setBackgroundRole(QPalette::Base);
    auto* bar = new QHBoxLayout(m_bottomToolbar);
    bar->setContentsMargins(20, 0, 20, 0);
    bar->setSpacing(12);
    bar->addStretch();
    m_saveButton = new QPushButton(QStringLiteral("Save"), m_bottomToolbar);
    // Return can trigger Save because it is the default button. Cancel gives up autoDefault so
    // that it does not take over that role when it gets the focus.
    m_saveButton->setDefault(true);
    m_saveButton->setAutoDefault(true);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), m_bottomToolbar);
    m_cancelButton->setAutoDefault(false);
    bar->addWidget(m_saveButton, 0, Qt::AlignVCenter);
    bar->addWidget(m_cancelButton, 0, Qt::AlignVCenter);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveStyle(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
}

void VTTypographyStyleGeneratorController::setupPreviewPane() {
    m_previewWebView = new platform::WebView(m_splitView);
    m_previewWebView->setMinimumWidth(400);
    m_splitView->addWidget(m_previewWebView);
    connect(m_previewWebView, &platform::WebView::loadStarted, this,
            [this] { log(QStringLiteral("TypographyStyleGenerator: Navigation started")); });
    // Drives the rest of the start-up. The fallback pages from loadPreviewHTML finish loading
    // through here too.
    connect(m_previewWebView, &platform::WebView::loadFinished, this,
            [this](bool ok) { navigationFinished(ok); });
}

// The label has no parent yet; the layout that receives it gives it one.
QWidget* VTTypographyStyleGeneratorController::createLabel(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPointSize(11);
    label->setFont(font);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

QWidget* VTTypographyStyleGeneratorController::createGroupBoxWithTitle(const QString& title,
                                                                       QWidget* content) {
    auto* box = new QGroupBox(title);
    // The 400 pixel pane less the column's margins of 16 on each side leaves 368. With the box's
    // own margins of 8, the content gets 352.
    box->setFixedWidth(368);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(content);
    return box;
}

void VTTypographyStyleGeneratorController::addLabeledControl(const QString& label,
                                                             QWidget* control, QVBoxLayout* stack) {
    auto* row = new QWidget();
    row->setFixedHeight(22);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QWidget* text = createLabel(label);
    // A label of 140, a gap of 8 and a control of 200 make 348, which fits the 352 pixels inside a
    // group box.
    text->setFixedWidth(140);
    layout->addWidget(text);
    control->setMinimumWidth(200);
    layout->addWidget(control, 0, Qt::AlignVCenter);
    layout->addStretch();
    stack->addWidget(row);
}

// Builds the field, stepper and unit label, and hands the first two back through the pointers,
// which must not be null. The range is set before the value because setValue clamps to the range
// in force. The field starts with two decimals, so 16 shows as "16.00".
QWidget* VTTypographyStyleGeneratorController::createFieldWithStepper(
    const QString& unit, QLineEdit** field, VTStepper** stepper, double value, double minVal,
    double maxVal, double stepVal) {
    auto* box = new QWidget();
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    *field = new QLineEdit(box);
    (*field)->setFixedWidth(60);
    (*field)->setAlignment(Qt::AlignRight);
    (*field)->setText(QString::asprintf("%.2f", value));
    *stepper = new VTStepper(box);
    (*stepper)->setRange(minVal, maxVal);
    (*stepper)->setIncrement(stepVal);
    (*stepper)->setValue(value);
    auto* unitLabel = new QLabel(unit, box);
    unitLabel->setFixedWidth(30);
    layout->addWidget(*field);
    layout->addWidget(*stepper);
    layout->addWidget(unitLabel);
    // The lambdas capture the widgets themselves and do not depend on the out parameters after the
    // return.
    QLineEdit* f = *field;
    VTStepper* s = *stepper;
    // editingFinished comes from Return or from leaving the field, not from setText, so handlers
    // can rewrite the text without calling themselves again.
    connect(f, &QLineEdit::editingFinished, this, [this, f] { numericFieldChanged(f); });
    connect(s, &VTStepper::stepped, this, [this, s] { stepperChanged(s); });
    return box;
}

void VTTypographyStyleGeneratorController::populateFontPopUp(QComboBox* popUp) {
    popUp->addItems(typefaces());
}

void VTTypographyStyleGeneratorController::populateWeightPopUp(QComboBox* popUp) {
    // Nine entries, 100 to 900. The entry's text is what the weight handlers later store.
    for (int weight = 100; weight <= 900; weight += 100) popUp->addItem(QString::number(weight));
    popUp->setCurrentIndex(0);
}

void VTTypographyStyleGeneratorController::setupControlsPane() {
    m_controlsScrollView = new QScrollArea(m_splitView);
    m_controlsScrollView->setFixedWidth(400);
    m_controlsScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_controlsScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_controlsScrollView->setFrameShape(QFrame::StyledPanel);
    // The column keeps its own size instead of following the viewport, which is why adjustSize()
    // has to run before setWidget() below.
    m_controlsScrollView->setWidgetResizable(false);
    m_splitView->addWidget(m_controlsScrollView);

    m_controlsStackView = new QWidget();
    auto* stack = new QVBoxLayout(m_controlsStackView);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Runs fill at once, before it returns. The fillers below capture local variables by reference
    // and would dangle if they were kept for later.
    const auto group = [this, stack](const QString& title, std::function<void(QVBoxLayout*)> fill) {
        auto* content = new QWidget();
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        rows->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        fill(rows);
        stack->addWidget(createGroupBoxWithTitle(title, content));
    };
    // Adds a row and registers it in m_numericRows, where the change handlers find it by its field
    // or stepper. The key is kept as a bare pointer, so it must be a string literal or live as
    // long as the row.
    const auto numeric = [this](QVBoxLayout* rows, const QString& label, const QString& unit,
                                QLineEdit** field, VTStepper** stepper, double value, double minVal,
                                double maxVal, double stepVal, const char* key,
                                void (VTTypographyStyleGeneratorController::*handler)()) {
        addLabeledControl(label,
                          createFieldWithStepper(unit, field, stepper, value, minVal, maxVal, stepVal),
                          rows);
        // Appended after createFieldWithStepper has filled in the two pointers. The unit decides
        // the format: "px" rows store text such as "16px", while others, including "rhythm", store
        // a plain number.
        m_numericRows.append({*field, *stepper, unit == u"px", key, handler});
    };
    // Creates the well and connects it; the handler runs when the user picks a colour, not when
    // setColor is called.
    const auto well = [this](QVBoxLayout* rows, const QString& label, VTColorWell** out,
                             std::function<void()> handler) {
        *out = new VTColorWell();
        connect(*out, &VTColorWell::colorChanged, this, std::move(handler));
        addLabeledControl(label, *out, rows);
    };
    const auto popUp = [this](QVBoxLayout* rows, const QString& label, QComboBox** out,
                              bool fonts, std::function<void()> handler) {
        *out = new QComboBox();
        if (fonts)
            populateFontPopUp(*out);
        else
            populateWeightPopUp(*out);
        // activated reports a choice by the user, not a change of index by code. What the popup
        // shows at first is therefore not written to the configuration until something is chosen.
        connect(*out, &QComboBox::activated, this, std::move(handler));
        addLabeledControl(label, *out, rows);
    };

    group(QStringLiteral("Style"), [&](QVBoxLayout* rows) {
        // initializeTheme overwrites this text with the theme's name; saveStyle reads it as the
        // style's title.
        titleField = new QLineEdit();
        titleField->setPlaceholderText(QStringLiteral("Style Title"));
        QFont font = titleField->font();
        font.setPointSize(14);
        titleField->setFont(font);
        titleField->setFixedWidth(352);
        connect(titleField, &QLineEdit::returnPressed, this, [this] { titleChanged(); });
        themePopUp = new QComboBox();
        themePopUp->setFixedWidth(352);
        // Filling the popup from code does not trigger this, so loadTypographyBundle initializes
        // the first theme itself.
        connect(themePopUp, &QComboBox::activated, this, [this] { themeChanged(); });
        rows->addWidget(titleField);
        rows->addWidget(themePopUp);
    });
    group(QStringLiteral("Base Sizes"), [&](QVBoxLayout* rows) {
        numeric(rows, QStringLiteral("Font Size"), QStringLiteral("px"), &fontSizeField,
                &fontSizeStepper, 16, 8, 72, 1, "baseFontSize",
                &VTTypographyStyleGeneratorController::fontSizeChanged);
        // A step of 0.05 needs the two decimals that numericRowChanged prints for rows without
        // pixels.
        numeric(rows, QStringLiteral("Line Height"), QString(), &lineHeightField,
                &lineHeightStepper, 1.45, 1, 3, 0.05, "baseLineHeight",
                &VTTypographyStyleGeneratorController::lineHeightChanged);
        numeric(rows, QStringLiteral("Scale Ratio"), QString(), &scaleRatioField,
                &scaleRatioStepper, 2, 1, 5, 0.1, "scaleRatio",
                &VTTypographyStyleGeneratorController::scaleRatioChanged);
        numeric(rows, QStringLiteral("Paragraph Spacing"), QStringLiteral("rhythm"),
                &paragraphSpacingField, &paragraphSpacingStepper, 0.5, 0, 2, 0.1,
                "paragraphSpacing", &VTTypographyStyleGeneratorController::paragraphSpacingChanged);
    });
    group(QStringLiteral("Headers"), [&](QVBoxLayout* rows) {
        popUp(rows, QStringLiteral("Typeface"), &headerFontPopUp, true,
              [this] { headerFontChanged(); });
        popUp(rows, QStringLiteral("Weight"), &headerWeightPopUp, false,
              [this] { headerWeightChanged(); });
        well(rows, QStringLiteral("Gray Value"), &headerGrayColorWell,
             [this] { headerGrayChanged(); });
        rows->addWidget(createLabel(QStringLiteral("Headline Colors")));
        auto* headlines = new QWidget();
        auto* headlineRows = new QVBoxLayout(headlines);
        headlineRows->setContentsMargins(0, 0, 0, 0);
        headlineRows->setSpacing(4);
        // Addresses of the members, since the wells do not exist until the loop creates them. The
        // order gives the heading level.
        VTColorWell** wells[] = {&h1ColorWell, &h2ColorWell, &h3ColorWell,
                                 &h4ColorWell, &h5ColorWell, &h6ColorWell};
        for (int level = 1; level <= 6; ++level) {
            // Points at the member, not into the local array, so the handler can still use it
            // after this function returns.
            VTColorWell** slot = wells[level - 1];
            well(headlineRows, QStringLiteral("H%1").arg(level), slot, [this, slot] {
                headlineColorChanged(*slot);
            });
        }
        rows->addWidget(headlines);
    });
    group(QStringLiteral("Body"), [&](QVBoxLayout* rows) {
        popUp(rows, QStringLiteral("Typeface"), &bodyFontPopUp, true, [this] { bodyFontChanged(); });
        popUp(rows, QStringLiteral("Body Weight"), &bodyWeightPopUp, false,
              [this] { bodyWeightChanged(); });
        popUp(rows, QStringLiteral("Bold Weight"), &boldWeightPopUp, false,
              [this] { boldWeightChanged(); });
        well(rows, QStringLiteral("Body Gray"), &bodyGrayColorWell, [this] { bodyGrayChanged(); });
    });
    group(QStringLiteral("Colors"), [&](QVBoxLayout* rows) {
        well(rows, QStringLiteral("Background"), &backgroundColorWell,
             [this] { backgroundColorChanged(); });
        well(rows, QStringLiteral("Base Text"), &baseTextColorWell,
             [this] { baseTextColorChanged(); });
        well(rows, QStringLiteral("Link"), &linkColorWell, [this] { linkColorChanged(); });
        well(rows, QStringLiteral("Emphasis"), &emphasisColorWell,
             [this] { emphasisColorChanged(); });
        well(rows, QStringLiteral("Strong"), &strongColorWell, [this] { strongColorChanged(); });
    });
    group(QStringLiteral("Layout"), [&](QVBoxLayout* rows) {
        // The label is plain text; the setting is stored under "wrapperPadding" as text such as
        // "12px".
        numeric(rows, QStringLiteral("#wrapper Padding"), QStringLiteral("px"),
                &wrapperPaddingField, &wrapperPaddingStepper, 0, 0, 200, 1, "wrapperPadding",
                &VTTypographyStyleGeneratorController::wrapperPaddingChanged);
    });
    group(QStringLiteral("Indentation"), [&](QVBoxLayout* rows) {
        numeric(rows, QStringLiteral("Paragraph Indent"), QStringLiteral("px"),
                &paragraphIndentField, &paragraphIndentStepper, 0, 0, 100, 1, "paragraphIndent",
                &VTTypographyStyleGeneratorController::paragraphIndentChanged);
        numeric(rows, QStringLiteral("List Indent"), QStringLiteral("px"), &listIndentField,
                &listIndentStepper, 0, 0, 100, 1, "listIndent",
                &VTTypographyStyleGeneratorController::listIndentChanged);
        numeric(rows, QStringLiteral("Blockquote Indent"), QStringLiteral("px"),
                &blockquoteIndentField, &blockquoteIndentStepper, 0, 0, 100, 1,
                "blockquoteIndent", &VTTypographyStyleGeneratorController::blockquoteIndentChanged);
    });

    // Must follow the last group: the column's size is computed here from its contents and does
    // not track the pane afterwards.
    m_controlsStackView->adjustSize();
    m_controlsScrollView->setWidget(m_controlsStackView);
    log(QStringLiteral("TypographyStyleGenerator DEBUG: controls column %1x%2 in a pane %3 wide")
            .arg(m_controlsStackView->width())
            .arg(m_controlsStackView->height())
            .arg(m_controlsScrollView->width()));
    // The column starts at its top.
    m_controlsScrollView->verticalScrollBar()->setValue(0);
    log(QStringLiteral("TypographyStyleGenerator: Scrolled to show top at y=%1").arg(0.0, 0, 'f', 6));
}

// Shows the dialog and returns at once; the result arrives later through didEnd. With a parent the
// dialog blocks that window, without one the whole application.
void VTTypographyStyleGeneratorController::beginSheetForWindow(QWidget* parent,
                                                               std::function<void(int)> didEnd) {
    m_didEnd = std::move(didEnd);
    // Arms the single-call guard in endWithReturnCode again, so the same controller can be shown
    // more than once.
    m_ended = false;
    // setParent replaces the window flags, so the current ones are passed along with Qt::Dialog;
    // otherwise the dialog would become an embedded child widget. It also hides the widget, so
    // show() has to come later.
    if (parent) m_window->setParent(parent->window(), m_window->windowFlags() | Qt::Dialog);
    m_window->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    m_window->show();
    m_window->raise();
}

// Ends the dialog with 1 after a save and 0 after a cancel.
void VTTypographyStyleGeneratorController::endWithReturnCode(int code) {
    if (!m_window) return;
    if (m_didEnd) {
        // didEnd runs at most once per showing; a further call is ignored until
        // beginSheetForWindow resets the flag.
        if (m_ended) return;
        m_ended = true;
        m_window->hide();
        // Copied first because a sheetEnded listener may show the dialog again, replacing
        // m_didEnd, or destroy this object. Nothing after the signal reads a member.
        const auto didEnd = m_didEnd;
        Q_EMIT sheetEnded(code);
        didEnd(code);
        return;
    }
    // With no callback set there is no single-call guard: every call hides the dialog and emits
    // the signal.
    m_window->hide();
    Q_EMIT sheetEnded(code);
}

void VTTypographyStyleGeneratorController::showAlert(const QString& message,
                                                     const QString& informative, bool warning) {
    VTAlertRequest request;
    request.messageText = message;
    request.informativeText = informative;
    request.buttons = {QStringLiteral("OK")};
    request.style = warning ? VTAlertRequest::Style::Warning : VTAlertRequest::Style::Critical;
    // The answer is ignored, since there is just one button.
    VTSharedAccessPrompter()->runAlert(request, m_window);
}

// ---- the page ----------------------------------------------------------------------------------

void VTTypographyStyleGeneratorController::evaluate(
    const QString& script, std::function<void(const QVariant&, const QString&)> done) {
    // Runs the script through eval, so that a thrown error comes back as text.
    const QString wrapped =
        QStringLiteral("(function(){try{var v=(0,eval)('") + VTNSString::escapedJSString(script) +
        QStringLiteral("');var r={ok:true};if(v!==undefined&&v!==null)r.value=v;return r;}"
                       "catch(e){return {ok:false,error:String(e)};}})()");
    // The indirect eval above runs scripts in the page's global scope, so what the bundle declares
    // with var stays visible to later scripts. The weak pointer is here because an answer can
    // arrive after the controller is gone.
    QPointer<VTTypographyStyleGeneratorController> self(this);
    m_previewWebView->runJavaScript(wrapped, [self, done](const QVariant& result) {
        // Checked before done is called, which is why the callbacks given to evaluate may capture
        // a plain this.
        if (!self || !done) return;
        // A success looks like {ok:true, value:16}, a thrown error like {ok:false,
        // error:"TypeError: ..."}. An empty map means the wrapper itself did not answer.
        const QVariantMap answer = result.toMap();
        if (answer.isEmpty()) {
            done(QVariant(), QStringLiteral("The page did not answer."));
            return;
        }
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            const QString error = answer.value(QStringLiteral("error")).toString();
            done(QVariant(), error.isEmpty() ? QStringLiteral("Unknown error") : error);
            return;
        }
        // A script that yields undefined or null arrives as an invalid value with an empty error.
        // Callers that need a result must test the value as well as the error.
        done(answer.value(QStringLiteral("value")), QString());
    });
}

void VTTypographyStyleGeneratorController::loadPreviewHTML() {
    log(QStringLiteral("TypographyStyleGenerator: loadPreviewHTML called"));
    const QString resources = platform::ResourceLocator::resourcesFolder();
    // The trailing slash makes relative links resolve inside the folder; without it the last path
    // segment would be replaced. With no resources folder, the file system root is the base.
    const QUrl base = QUrl::fromLocalFile(resources.isEmpty() ? QDir::rootPath() : resources + u'/');
    const QString path = platform::ResourceLocator::resourcePath(
        QStringLiteral("TypographyStyleGeneratorPreview"), QStringLiteral("html"));
    if (path.isEmpty()) {
        log(QStringLiteral("ERROR: TypographyStyleGeneratorPreview.html not found in bundle"));
        log(QStringLiteral("Bundle path: %1").arg(QFileInfo(resources).absolutePath()));
        log(QStringLiteral("Resource path: %1").arg(resources));
        QStringList pages;
        // Lists the pages that are there, so that the log shows whether the folder or just this
        // file is missing.
        if (!resources.isEmpty())
            pages = QDir(resources).entryList({QStringLiteral("*.html")}, QDir::Files);
        log(QStringLiteral("Found HTML files in bundle: %1").arg(pages.join(QStringLiteral(", "))));
        m_previewWebView->loadHtml(
            QStringLiteral("<html><body><h1>Preview file not found</h1><p>"
                           "TypographyStyleGeneratorPreview.html is missing from the app bundle."
                           "</p></body></html>"),
            base);
        return;
    }
    log(QStringLiteral("Found HTML file at path: %1").arg(path));
    const VTResult<QString> text = VTStyleManager::readStylesheetText(path);
    if (!text) {
        log(QStringLiteral("ERROR: Failed to load HTML file content: %1").arg(text.error.message));
        m_previewWebView->loadHtml(
            QStringLiteral("<html><body><h1>Error loading preview</h1><p>Could not read "
                           "TypographyStyleGeneratorPreview.html from bundle.</p></body></html>"),
            base);
        return;
    }
    QString html = *text.value;
    log(QStringLiteral("HTML file loaded successfully, length: %1 chars").arg(html.size()));
    // Drops the page's own tag for the bundle, because loadTypographyBundle injects the script and
    // it would otherwise run twice. The name must follow the quote directly:
    // src="typography-bundle.js" is removed, src="js/typography-bundle.js" is kept.
    static const QRegularExpression bundleTag(
        QStringLiteral("<script[^>]*src=[\"']typography-bundle\\.js[\"'][^>]*>\\s*</script>"),
        QRegularExpression::CaseInsensitiveOption);
    html.remove(bundleTag);
    log(QStringLiteral("Loading HTML into WebView (length: %1 chars, baseURL: %2)")
            .arg(html.size())
            .arg(base.toString()));
    m_previewWebView->loadHtml(html, base);
}

void VTTypographyStyleGeneratorController::navigationFinished(bool ok) {
    // A failed load stops the start-up here: no bundle is injected and the theme popup is not
    // filled.
    if (!ok) {
        log(QStringLiteral("TypographyStyleGenerator: Navigation failed: %1")
                .arg(m_previewWebView->url().toString()));
        return;
    }
    log(QStringLiteral("TypographyStyleGenerator: Navigation finished"));
    // Gives the page time to settle before it is asked for its state. With this as context, the
    // timer does not fire once the controller is destroyed.
    QTimer::singleShot(int(kPageSettleSeconds * 1000), this, [this] {
        evaluate(QString::fromLatin1(kReadinessScript), [this](const QVariant& value,
                                                               const QString& error) {
            // A failed check does not stop the start-up; the bundle is tried anyway.
            if (!error.isEmpty()) {
                log(QStringLiteral("Error checking DOM state: %1").arg(error));
                loadTypographyBundle();
                return;
            }
            const QString state = value.toString();
            log(QStringLiteral("Document state check: %1").arg(state));
            // For "complete|true", section 1 is "true". The readyState part is logged but does not
            // affect the choice.
            if (value.typeId() == QMetaType::QString && state.section(u'|', 1, 1) == u"true") {
                log(QStringLiteral("DOM is ready and style tag exists, loading Typography.js "
                                   "bundle"));
                loadTypographyBundle();
                return;
            }
            // Waits once more and then loads the bundle without checking again, so a page that
            // lacks the style tag does not cause an endless wait.
            log(QStringLiteral("Waiting for DOM/style tag..."));
            QTimer::singleShot(int(kPageSettleSeconds * 1000), this,
                               [this] { loadTypographyBundle(); });
        });
    });
}

// Reads the bundle as text, runs it in the page, and then asks for the theme names. A missing or
// unreadable file is logged and the controls stay as they are.
void VTTypographyStyleGeneratorController::loadTypographyBundle() {
    const QString path = platform::ResourceLocator::resourcePath(
        QStringLiteral("typography-bundle"), QStringLiteral("js"));
    if (path.isEmpty()) {
        log(QStringLiteral("Error: typography-bundle.js not found"));
        return;
    }
    const VTResult<QString> text = VTStyleManager::readStylesheetText(path);
    if (!text) {
        log(QStringLiteral("Error loading typography-bundle.js: %1").arg(text.error.message));
        return;
    }
    log(QStringLiteral("Injecting Typography.js bundle (length: %1 chars)").arg(text.value->size()));
    evaluate(*text.value, [this](const QVariant&, const QString& error) {
        if (!error.isEmpty()) {
            log(QStringLiteral("Error injecting Typography.js bundle: %1").arg(error));
            return;
        }
        log(QStringLiteral("Typography.js bundle injected successfully"));
        // Set after the bundle has run without throwing.
        m_scriptInPlace = true;
        // For the log alone; the theme names are requested whatever this answers.
        evaluate(QStringLiteral("typeof window.typographyConfig"),
                 [this](const QVariant& value, const QString&) {
                     log(QStringLiteral("window.typographyConfig type: %1").arg(value.toString()));
                 });
        evaluate(QStringLiteral("window.typographyConfig.getThemeNames()"),
                 [this](const QVariant& value, const QString& error) {
                     if (!error.isEmpty() || !value.isValid()) {
                         log(QStringLiteral("Error getting theme names: %1, result: %2")
                                 .arg(error, describe(value)));
                         return;
                     }
                     // A list made only of strings may arrive as either type; toList() below
                     // handles both.
                     if (value.typeId() != QMetaType::QVariantList &&
                         value.typeId() != QMetaType::QStringList) {
                         log(QStringLiteral("Error: getThemeNames() did not return an array"));
                         return;
                     }
                     const QVariantList names = value.toList();
                     // Replaced as a whole. Entries that are not strings are left out here and in
                     // the popup.
                     m_availableThemes.clear();
                     for (const QVariant& name : names)
                         if (name.typeId() == QMetaType::QString) m_availableThemes << name.toString();
                     QPointer<VTTypographyStyleGeneratorController> self(this);
                     // The popup is filled on a later turn of the main queue, by which time the
                     // controller may be gone; hence the weak pointer.
                     platform::dispatchMainAsync([self, names] {
                         if (!self) return;
                         // Cleared first, so that running the bundle again does not list the
                         // themes twice.
                         self->themePopUp->clear();
                         for (const QVariant& name : names)
                             if (name.typeId() == QMetaType::QString)
                                 self->themePopUp->addItem(name.toString());
                         Q_EMIT self->themesLoaded();
                         // For a list that starts "A", "B", theme A is initialized. An empty list
                         // initializes nothing.
                         if (!names.isEmpty() && names.first().typeId() == QMetaType::QString) {
                             self->themePopUp->setCurrentIndex(0);
                             self->initializeTheme(names.first().toString());
                         }
                     });
                 });
    });
}

// Asks the page to set up a theme, then loads the returned settings into the controls. The title
// field takes the theme's name whether or not the script succeeds, replacing what was typed there.
void VTTypographyStyleGeneratorController::initializeTheme(const QString& name) {
    m_currentThemeName = name;
    QPointer<VTTypographyStyleGeneratorController> self(this);
    platform::dispatchMainAsync([self, name] {
        if (self) self->titleField->setText(name);
    });
    // Escaped for a single-quoted string in page script, whatever the name holds.
    const QString script = QStringLiteral("window.typographyConfig.initialize('") +
                           VTNSString::escapedJSString(name) + QStringLiteral("')");
    log(QStringLiteral("Initializing theme: %1 (script: %2)").arg(name, script));
    evaluate(script, [this, name](const QVariant& value, const QString& error) {
        // On failure the controls and m_currentConfig keep the previous theme's values, though the
        // title and m_currentThemeName have already changed.
        if (!error.isEmpty() || !value.isValid()) {
            log(QStringLiteral("Error initializing theme '%1': %2, result: %3")
                    .arg(name, error, describe(value)));
            return;
        }
        if (value.typeId() != QMetaType::QVariantMap) return;
        const QVariantMap config = value.toMap();
        QPointer<VTTypographyStyleGeneratorController> self(this);
        platform::dispatchMainAsync([self, config, name] {
            if (!self) return;
            self->log(QStringLiteral("Theme initialized successfully, result: %1")
                          .arg(describe(config)));
            // Must come before the update, because it stores the map that updateTypographyConfig
            // sends; the other way round, the page would get the previous theme's settings.
            self->populateControlsFromConfig(config);
            self->updateTypographyConfig();
            self->evaluate(QString::fromLatin1(kStyleLengthScript),
                           [self](const QVariant& length, const QString& lengthError) {
                               if (!self) return;
                               if (!lengthError.isEmpty())
                                   self->log(QStringLiteral("Error checking CSS: %1").arg(lengthError));
                               else
                                   self->log(QStringLiteral("CSS style tag length: %1 characters")
                                                 .arg(length.toString()));
                           });
            // Emitted once the scripts have been sent, without waiting for their answers.
            // configUpdated() follows when the page has applied the settings.
            Q_EMIT self->themeInitialized(name);
        });
    });
}

// Loads font size, line height and scale ratio into their controls; the other controls keep what
// they show. Setting fields and steppers here runs no change handler, so nothing is sent from this
// method.
void VTTypographyStyleGeneratorController::populateControlsFromConfig(const QVariantMap& config) {
    if (config.contains(QStringLiteral("baseFontSize"))) {
        // Removes the unit, so "18px" shows as "18" and sets the stepper to 18.
        QString text = config.value(QStringLiteral("baseFontSize")).toString();
        text.remove(QStringLiteral("px"));
        fontSizeField->setText(text);
        fontSizeStepper->setValue(leadingNumber(text));
    }
    const auto number = [&config](const char* key, QLineEdit* field, VTStepper* stepper) {
        const QString name = QString::fromLatin1(key);
        if (!config.contains(name)) return;
        // Accepts a number or text: 1.5 and "1.5" both show as "1.50". An absent key or a value
        // with no numeric form leaves the row alone.
        const std::optional<double> value = numericValue(config.value(name));
        if (!value) return;
        field->setText(QString::asprintf("%.2f", *value));
        stepper->setValue(*value);
    };
    number("baseLineHeight", lineHeightField, lineHeightStepper);
    number("scaleRatio", scaleRatioField, scaleRatioStepper);
    // Takes the whole map, including keys that have no control here. It replaces rather than
    // merges, so edits made under the previous theme are dropped.
    m_currentConfig = config;
}

// Sends the complete map, not just the changed key. It is called after every change to
// m_currentConfig that should show in the preview.
void VTTypographyStyleGeneratorController::updateTypographyConfig() {
    const QJsonDocument json = QJsonDocument::fromVariant(m_currentConfig);
    if (json.isNull()) {
        log(QStringLiteral("Error serializing config: %1").arg(describe(m_currentConfig)));
        return;
    }
    const QString text = QString::fromUtf8(json.toJson(QJsonDocument::Compact));
    log(QStringLiteral("Updating Typography.js config with: %1").arg(text));
    QPointer<VTTypographyStyleGeneratorController> self(this);
    // JSON is a valid JavaScript expression, so it goes in as the argument unquoted, for example
    // update({"baseFontSize":"18px","scaleRatio":2.5}). evaluate escapes the finished script as a
    // whole.
    evaluate(QStringLiteral("window.typographyConfig.update(") + text + QStringLiteral(");"),
             [self](const QVariant&, const QString& error) {
                 if (!self) return;
                 if (!error.isEmpty()) {
                     self->log(QStringLiteral("Error updating Typography.js config: %1").arg(error));
                     return;
                 }
                 self->log(QStringLiteral("Typography.js config updated successfully"));
                 self->evaluate(QString::fromLatin1(kStyleLengthScript),
                                [self](const QVariant& length, const QString& lengthError) {
                                    if (!self) return;
                                    if (!lengthError.isEmpty())
                                        self->log(QStringLiteral("Error checking CSS length: %1")
                                                      .arg(lengthError));
                                    else
                                        self->log(QStringLiteral("CSS injected, length: %1 characters")
                                                      .arg(length.toString()));
                                    // Emitted after the second answer, even if reading the length
                                    // failed. If the update itself threw, the signal does not
                                    // come.
                                    Q_EMIT self->configUpdated();
                                });
             });
}

// ---- controls ----------------------------------------------------------------------------------

void VTTypographyStyleGeneratorController::setConfigValue(const char* key, const QVariant& value) {
    // Replaces any earlier value for the key. Nothing reaches the page until the caller runs
    // updateTypographyConfig().
    m_currentConfig.insert(QString::fromLatin1(key), value);
}

// Returns null for an unknown stepper. The pointer leads into m_numericRows, so appending rows can
// invalidate it; the rows are added while the controls pane is built, before any handler looks one
// up.
const VTTypographyStyleGeneratorController::NumericRow*
VTTypographyStyleGeneratorController::rowForStepper(const QObject* stepper) const {
    for (const NumericRow& row : m_numericRows)
        if (row.stepper == stepper) return &row;
    return nullptr;
}

const VTTypographyStyleGeneratorController::NumericRow*
VTTypographyStyleGeneratorController::rowForField(const QObject* field) const {
    for (const NumericRow& row : m_numericRows)
        if (row.field == field) return &row;
    return nullptr;
}

void VTTypographyStyleGeneratorController::numericRowChanged(const NumericRow& row) {
    // The stepper holds the value that counts, already clamped; the field is rewritten from it.
    // Typing 100 as the font size therefore shows and stores 72.
    const double value = row.stepper->value();
    // A pixel row at 18 shows "18" and stores the text "18px". Another row at 1.5 shows "1.50" and
    // stores the number 1.5, without rounding it to the two decimals shown.
    row.field->setText(QString::asprintf(row.pixels ? "%.0f" : "%.2f", value));
    if (row.pixels)
        setConfigValue(row.key, QString::asprintf("%.0fpx", value));
    else
        setConfigValue(row.key, value);
    updateTypographyConfig();
}

void VTTypographyStyleGeneratorController::stepperChanged(QObject* sender) {
    // The stepper already has its new value when this runs; the row's handler copies it to the
    // field and the configuration.
    if (const NumericRow* row = rowForStepper(sender)) (this->*(row->handler))();
}

void VTTypographyStyleGeneratorController::numericFieldChanged(QObject* sender) {
    const NumericRow* row = rowForField(sender);
    if (!row) return;
    // The typed text goes through the stepper first, because the handler reads from there. "20px"
    // becomes 20; "abc" reads as 0, which the font size range raises to 8.
    row->stepper->setValue(leadingNumber(row->field->text()));
    (this->*(row->handler))();
}

// Defines a handler that finds its row by stepper, so it also works when called directly and not
// through a signal. It does nothing if the stepper is not registered.
#define VT_NUMERIC_HANDLER(handler, stepperMember)                      \
    void VTTypographyStyleGeneratorController::handler() {              \
        if (const NumericRow* row = rowForStepper(stepperMember))       \
            numericRowChanged(*row);                                    \
    }
VT_NUMERIC_HANDLER(fontSizeChanged, fontSizeStepper)
VT_NUMERIC_HANDLER(lineHeightChanged, lineHeightStepper)
VT_NUMERIC_HANDLER(scaleRatioChanged, scaleRatioStepper)
VT_NUMERIC_HANDLER(paragraphSpacingChanged, paragraphSpacingStepper)
VT_NUMERIC_HANDLER(wrapperPaddingChanged, wrapperPaddingStepper)
VT_NUMERIC_HANDLER(paragraphIndentChanged, paragraphIndentStepper)
VT_NUMERIC_HANDLER(listIndentChanged, listIndentStepper)
VT_NUMERIC_HANDLER(blockquoteIndentChanged, blockquoteIndentStepper)
#undef VT_NUMERIC_HANDLER

void VTTypographyStyleGeneratorController::titleChanged() {}

// Choosing a theme starts over from that theme's settings; changes made with the controls until
// then are lost once it has initialized.
void VTTypographyStyleGeneratorController::themeChanged() {
    const QString name = themePopUp->currentText();
    if (!name.isEmpty()) initializeTheme(name);
}

QVariantList VTTypographyStyleGeneratorController::fontFamilyListForTypeface(
    const QString& typeface) {
    // Keys must match the names in typefaces(). "Times" gives Times, Times New Roman, serif; an
    // unknown name gives an empty list.
    static const QHash<QString, QStringList> families = {
        {QStringLiteral("System UI"), {"system-ui", "-apple-system", "sans-serif"}},
        {QStringLiteral("Helvetica"), {"Helvetica", "Arial", "sans-serif"}},
        {QStringLiteral("Georgia"), {"Georgia", "serif"}},
        {QStringLiteral("Times"), {"Times", "Times New Roman", "serif"}},
        {QStringLiteral("Courier"), {"Courier", "Courier New", "monospace"}},
        {QStringLiteral("Verdana"), {"Verdana", "sans-serif"}},
        {QStringLiteral("Arial"), {"Arial", "Helvetica", "sans-serif"}}};
    QVariantList out;
    for (const QString& name : families.value(typeface)) out << name;
    return out;
}

void VTTypographyStyleGeneratorController::headerFontChanged() {
    setConfigValue("headerFontFamily", fontFamilyListForTypeface(headerFontPopUp->currentText()));
    updateTypographyConfig();
}

void VTTypographyStyleGeneratorController::bodyFontChanged() {
    setConfigValue("bodyFontFamily", fontFamilyListForTypeface(bodyFontPopUp->currentText()));
    updateTypographyConfig();
}

void VTTypographyStyleGeneratorController::headerWeightChanged() {
    // Stored as text, so it reaches the page as "700" in quotes and not as a number.
    setConfigValue("headerWeight", headerWeightPopUp->currentText());
    updateTypographyConfig();
}

void VTTypographyStyleGeneratorController::bodyWeightChanged() {
    setConfigValue("bodyWeight", bodyWeightPopUp->currentText());
    updateTypographyConfig();
}

void VTTypographyStyleGeneratorController::boldWeightChanged() {
    setConfigValue("boldWeight", boldWeightPopUp->currentText());
    updateTypographyConfig();
}

// Serves all six headline wells and finds the level from the sender's position: h3ColorWell is at
// index 2, level 3, so the key is "h3Color". Any other sender changes nothing and sends nothing.
void VTTypographyStyleGeneratorController::headlineColorChanged(QObject* sender) {
    const VTColorWell* wells[] = {h1ColorWell, h2ColorWell, h3ColorWell,
                                  h4ColorWell, h5ColorWell, h6ColorWell};
    for (int level = 1; level <= 6; ++level) {
        if (wells[level - 1] != sender) continue;
        m_currentConfig.insert(QStringLiteral("h%1Color").arg(level),
                               cssColorStringFromColor(wells[level - 1]->color()));
        updateTypographyConfig();
        return;
    }
}

// Defines a handler that stores the well's colour as CSS text under the given key and sends the
// configuration.
#define VT_COLOR_HANDLER(handler, well, key)                       \
    void VTTypographyStyleGeneratorController::handler() {         \
        setConfigValue(key, cssColorStringFromColor(well->color())); \
        updateTypographyConfig();                                  \
    }
VT_COLOR_HANDLER(headerGrayChanged, headerGrayColorWell, "headerGray")
VT_COLOR_HANDLER(bodyGrayChanged, bodyGrayColorWell, "bodyGray")
VT_COLOR_HANDLER(backgroundColorChanged, backgroundColorWell, "backgroundColor")
VT_COLOR_HANDLER(baseTextColorChanged, baseTextColorWell, "baseTextColor")
VT_COLOR_HANDLER(linkColorChanged, linkColorWell, "linkColor")
VT_COLOR_HANDLER(emphasisColorChanged, emphasisColorWell, "emphasisColor")
VT_COLOR_HANDLER(strongColorChanged, strongColorWell, "strongColor")
#undef VT_COLOR_HANDLER

QString VTTypographyStyleGeneratorController::cssColorStringFromColor(const QColor& color) {
    if (!color.isValid()) return QStringLiteral("#000000");
    // A picked colour may be held in another model such as HSV, so it is converted before its
    // channels are read.
    const QColor rgb = color.toRgb();
    if (!rgb.isValid()) return QStringLiteral("#000000");
    // Truncated, not rounded.
    const int r = int(rgb.redF() * 255);
    const int g = int(rgb.greenF() * 255);
    const int b = int(rgb.blueF() * 255);
    const double a = rgb.alphaF();
    // A translucent colour keeps its alpha to two decimals: opaque red gives "#FF0000", and red
    // with alpha 128 of 255 gives "rgba(255, 0, 0, 0.50)".
    if (a < 1) return QString::asprintf("rgba(%d, %d, %d, %.2f)", r, g, b, a);
    return QString::asprintf("#%02X%02X%02X", r, g, b);
}

// ---- saving ------------------------------------------------------------------------------------

void VTTypographyStyleGeneratorController::cancel() {
    endWithReturnCode(0);
}

void VTTypographyStyleGeneratorController::saveStyle() {
    // The CSS comes from the page, not from m_currentConfig, so what is saved is what the page
    // generated from the updates it has processed.
    evaluate(QStringLiteral("window.typographyConfig.getCSS()"),
             [this](const QVariant& value, const QString& error) {
                 // A missing or non-text answer counts as a failure too, reported as "Unknown
                 // error". The dialog stays open.
                 if (!error.isEmpty() || value.typeId() != QMetaType::QString) {
                     const QString reason = error.isEmpty() ? QStringLiteral("Unknown error") : error;
                     log(QStringLiteral("Error getting CSS: %1").arg(reason));
                     showAlert(QStringLiteral("Error generating CSS"), reason);
                     return;
                 }
                 const QString css = value.toString();
                 // The title is sanitized before it is compared or saved; if nothing is left of
                 // it, "Untitled Style" is used.
                 const QString typed = VTStyleManager::sanitizedDisplayName(titleField->text());
                 const QString title = typed.isEmpty() ? QStringLiteral("Untitled Style") : typed;
                 QPointer<VTTypographyStyleGeneratorController> self(this);
                 // The alerts and file writing run on a later turn of the main queue, outside the
                 // web view's callback.
                 platform::dispatchMainAsync([self, css, title] {
                     if (self) self->saveStyleWithCSS(css, title);
                 });
             });
}

void VTTypographyStyleGeneratorController::saveStyleWithCSS(const QString& css,
                                                            const QString& title) {
    VTStyleEntry existing;
    for (const VTStyleEntry& entry : VTStyleManager::sharedManager().customEntries()) {
        // Exact, case-sensitive comparison; the first custom style with that name is the one
        // Overwrite would replace.
        if (entry.name() == title) {
            existing = entry;
            break;
        }
    }
    if (existing.isNull()) {
        writeCSSWithTitle(css, title);
        return;
    }
    VTAlertRequest request;
    request.style = VTAlertRequest::Style::Warning;
    request.messageText = QStringLiteral("Duplicate Filename");
    request.informativeText =
        QStringLiteral("A style named \"%1\" already exists. Would you like to overwrite it or "
                       "keep both?")
            .arg(title);
    // The order matters: the answer is the first button's code plus the button's position, and the
    // tests below depend on it.
    request.buttons = {QStringLiteral("Overwrite"), QStringLiteral("Keep Both"),
                       QStringLiteral("Cancel")};
    // Cancel, or any other answer, matches neither branch: nothing is written and the dialog stays
    // open for another try.
    const int answer = VTSharedAccessPrompter()->runAlert(request, m_window);
    if (answer == kAlertFirstButtonReturn)
        writeCSSToExistingEntry(css, existing);
    else if (answer == kAlertFirstButtonReturn + 1)
        writeCSSWithTitle(css, uniqueStyleNameFromTitle(title));
}

QString VTTypographyStyleGeneratorController::uniqueStyleNameFromTitle(const QString& title) {
    QSet<QString> taken;
    for (const VTStyleEntry& entry : VTStyleManager::sharedManager().customEntries())
        taken.insert(entry.name());
    // Counts up from 2 to the first free name. With "Notes" and "Notes 2" taken, the result is
    // "Notes 3". The loop ends because the set of taken names is finite.
    for (qint64 n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 %2").arg(title).arg(n);
        if (!taken.contains(candidate)) return candidate;
    }
}

namespace {

// Succeeds when the file opens, every byte is written and the commit goes through; the first
// failure skips the rest. error must not be null and is left untouched on success.
bool writeAtomically(const QString& path, const QString& text, QString* error) {
    platform::SaveFile file(path);
    // The length check uses the encoded bytes, since the text's own length differs once it holds
    // characters outside ASCII.
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace

void VTTypographyStyleGeneratorController::writeCSSWithTitle(const QString& css,
                                                             const QString& title) {
    const QString folder = VTStyleManager::customStylesDirectoryPath();
    if (folder.isEmpty()) {
        log(QStringLiteral("Error: Could not get custom styles directory"));
        return;
    }
    // The folder is ensured before a path inside it is chosen and written.
    VTStyleManager::ensureDirectoryExists(folder);
    // A free name: another style's file that sanitises to the same name stays untouched.
    const QString path = VTStyleManager::uniqueFilePathForName(title, folder);
    QString error;
    // On failure no style is added to the list, and the dialog stays open with the CSS still in
    // the page.
    if (!writeAtomically(path, css, &error)) {
        log(QStringLiteral("Error writing CSS file: %1").arg(error));
        showAlert(QStringLiteral("Error saving style"),
                  error.isEmpty() ? QStringLiteral("Unknown error") : error);
        return;
    }
    VTStyleManager& list = VTStyleManager::sharedManager();
    // Added after the file exists, so the list does not name a file that could not be written. The
    // position list.count() is the one just past the last entry.
    list.createCustomStyleWithName(title, path, list.count(), true);
    // The end callback may destroy this controller, so nothing after it uses a member; the call
    // that follows is static.
    endWithReturnCode(1);
    VTStyleManager::postStyleMenuUpdated();
}

void VTTypographyStyleGeneratorController::writeCSSToExistingEntry(const QString& css,
                                                                   const VTStyleEntry& entry) {
    // An entry without a file gets a new one under the same name.
    if (entry.path().isEmpty()) {
        writeCSSWithTitle(css, entry.name());
        return;
    }
    QString error;
    // Writes over the entry's own file. The list is left as it is, because the entry already
    // points to that path.
    if (!writeAtomically(entry.path(), css, &error)) {
        log(QStringLiteral("Error writing CSS file: %1").arg(error));
        showAlert(QStringLiteral("Error saving style"),
                  error.isEmpty() ? QStringLiteral("Unknown error") : error);
        return;
    }
    // As in writeCSSWithTitle, no member is used once the dialog has ended.
    endWithReturnCode(1);
    VTStyleManager::postStyleMenuUpdated();
}
