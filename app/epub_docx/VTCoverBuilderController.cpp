/*
 * Shows the cover window, binds its controls to a VTCoverDraft and reports the outcome through a
 * completion. User actions write into the draft; its changed signal then calls refresh, which
 * reads the state back into the widgets, so the draft is the single source of truth. Use, Cancel
 * and closing the window all end in finishWithCoverPath, where a flag lets only the first one
 * through. A function-local slot owns the current controller, and a newer presentation moves the
 * older one under the application object. Two further slots hold replaceable pickers for image
 * files and colours.
 */
#include "app/epub_docx/VTCoverBuilderController.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

#include "app/document/VTLocalizedStrings.h"
#include "app/epub_docx/VTCoverDrawing.h"
#include "app/epub_docx/VTCoverRenderer.h"

namespace {

// Looks the key up in the "Localizable" table; the English text itself serves as the key.
QString localized(const char* key) {
    return vtlocalized::localizedStringFromTable(QString::fromUtf8(key), QStringLiteral("Localizable"));
}

// Owns the current controller, or is empty when no builder is current. A controller pushed out by
// a later presentation is no longer owned here but by qApp.
std::unique_ptr<VTCoverBuilderController>& activeSlot() {
    static std::unique_ptr<VTCoverBuilderController> active;
    return active;
}

// An empty function in this slot means the default QFileDialog picker, so setting an empty chooser
// restores the default.
VTCoverBuilderController::ImageFileChooser& fileChooserSlot() {
    static VTCoverBuilderController::ImageFileChooser chooser;
    return chooser;
}

// Works like the file chooser slot: while it is empty, colorChooser() hands out the QColorDialog
// version.
VTCoverBuilderController::ColorChooser& colorChooserSlot() {
    static VTCoverBuilderController::ColorChooser chooser;
    return chooser;
}

// Takes the widget's placeholder text colour and replaces its alpha, so borders and empty boxes
// follow the current palette.
QColor secondaryColor(const QWidget* w, double opacity) {
    QColor c = w->palette().color(QPalette::PlaceholderText);
    c.setAlphaF(float(opacity));
    return c;
}

// An image scaled to fit the box with its aspect ratio kept, centred, with a hairline border.
QPixmap framed(const QImage& image, const QSize& box, const QWidget* w, bool emptyFill) {
    QPixmap pixmap(box);
    // A new QPixmap has undefined content, so it is cleared first; the margins beside a scaled
    // image stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (!image.isNull()) {
        // A 400×200 image in a 44×44 box scales to 44×22 and is drawn at (0, 11), leaving equal
        // margins above and below.
        const QImage scaled = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QPoint((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2), scaled);
    } else if (emptyFill) {
        // Only the thumbnails ask for this tint, which marks a slot with no image; the preview
        // passes false.
        painter.fillRect(QRect(QPoint(0, 0), box), secondaryColor(w, 0.08));
    }
    painter.setPen(QPen(secondaryColor(w, 0.35), 1));
    // The half-pixel inset keeps the one-pixel pen within the pixmap: in a 44-pixel box the line
    // is centred on 0.5 and 43.5, not on the outer edge.
    painter.drawRect(QRectF(0.5, 0.5, box.width() - 1, box.height() - 1));
    return pixmap;
}

QPushButton* colorWell(QWidget* parent) {
    auto* well = new QPushButton(parent);
    well->setFixedSize(44, 24);
    return well;
}

// Paints the swatch as the button's icon, 36×16 inside the 44×24 well, and keeps the colour itself
// on the button as a dynamic property.
void showColor(QPushButton* well, const QColor& c) {
    QPixmap swatch(36, 16);
    swatch.fill(c);
    well->setIcon(QIcon(swatch));
    well->setIconSize(swatch.size());
    well->setProperty("vantryColor", c);
}

// A segmented control: exclusive checkable buttons in a row.
QButtonGroup* segments(QWidget* parent, QHBoxLayout* row, const QStringList& labels, const QString& accessibleName,
                       QList<QAbstractButton*>* buttons = nullptr) {
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    row->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto* b = new QToolButton(parent);
        b->setText(labels[i]);
        b->setCheckable(true);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setAccessibleName(accessibleName);
        // The id is the position in the label list, and both the idClicked handlers and refresh
        // rely on it. Reordering labels therefore means changing those mappings too.
        group->addButton(b, i);
        row->addWidget(b);
        if (buttons) buttons->append(b);
    }
    row->addStretch(1);
    return group;
}

// The builder's window: its close is the controller's cue.
class CoverBuilderWindow : public QWidget {
  public:
    explicit CoverBuilderWindow(QWidget* parent) : QWidget(parent, Qt::Window) {}
    // Set by presentWithTitle and cleared by finishWithCoverPath, so a window whose controller has
    // finished no longer calls back into it.
    std::function<void()> willClose;

  protected:
    void closeEvent(QCloseEvent* event) override {
        // Runs the whole finish, completion included, before the base class handles the event. The
        // window is still valid afterwards because finishing only schedules its deletion.
        if (willClose) willClose();
        QWidget::closeEvent(event);
    }
};

}  // namespace

// Builds the widgets and connects them. The draft is not owned: the view keeps a plain pointer, so
// the draft must live as long as the view can react to input. Both style panels are created up
// front, and refresh decides which one is visible.
VTCoverBuilderView::VTCoverBuilderView(VTCoverDraft* draft, std::function<void(const QImage&)> onUse, std::function<void()> onCancel,
                                       QWidget* parent)
    : QWidget(parent), m_draft(draft), m_onUse(std::move(onUse)), m_onCancel(std::move(onCancel)) {
    setMinimumSize(560, 440);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    row->setAlignment(Qt::AlignTop);

    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("preview"));
    m_preview->setFixedSize(180, 288);
    row->addWidget(m_preview, 0, Qt::AlignTop);

    auto* controls = new QWidget(this);
    auto* column = new QVBoxLayout(controls);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    row->addWidget(controls, 1);

    auto* styleRow = new QHBoxLayout;
    m_styleGroup = segments(controls, styleRow, {QStringLiteral("Logo"), QStringLiteral("Full Cover")}, localized("Cover"));
    column->addLayout(styleRow);
    // idClicked reports user clicks only, not setChecked, so refresh can check a button without
    // writing to the draft again.
    connect(m_styleGroup, &QButtonGroup::idClicked, this,
            [this](int id) { m_draft->setStyle(id == 0 ? VTCoverStyle::logo : VTCoverStyle::fullImage); });

    // Design controls.
    m_designControls = new QWidget(controls);
    m_designControls->setObjectName(QStringLiteral("designControls"));
    auto* design = new QVBoxLayout(m_designControls);
    design->setContentsMargins(0, 0, 0, 0);
    design->setSpacing(8);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(new QLabel(localized("Font"), m_designControls));
    m_font = new QComboBox(m_designControls);
    m_font->setObjectName(QStringLiteral("font"));
    m_font->setMaximumWidth(280);
    // The System entry carries an empty family as its data and must stay at index 0, because
    // refresh falls back to that index.
    m_font->addItem(localized("System"), QString());
    for (const QString& family : VTCoverDraft::installedFontFamilies()) m_font->addItem(family, family);
    fontRow->addWidget(m_font, 1);
    design->addLayout(fontRow);
    // Reads the item's data, not its label, so System stores an empty family. The activated signal
    // comes from user choice only, which keeps setCurrentIndex in refresh from looping back.
    connect(m_font, &QComboBox::activated, this, [this](int index) { m_draft->setFontFamily(m_font->itemData(index).toString()); });

    auto* fillRow = new QHBoxLayout;
    m_fillGroup = segments(m_designControls, fillRow, {QStringLiteral("Solid"), QStringLiteral("Gradient")}, localized("Color"));
    design->addLayout(fillRow);
    connect(m_fillGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_draft->setFill(id == 0 ? VTCoverFill::solid : VTCoverFill::gradient);
        // Runs for both segments, so an automatic lower colour is already up to date when the
        // Bottom row appears. A colour picked by hand is left alone.
        if (m_draft->gradientColorIsAutomatic()) m_draft->setGradientColor(VTCoverDraft::automaticGradientColor(m_draft->color()));
    });

    auto* colorRow = new QHBoxLayout;
    m_colorLabel = new QLabel(m_designControls);
    m_colorWell = colorWell(m_designControls);
    m_colorWell->setObjectName(QStringLiteral("colorWell"));
    colorRow->addWidget(m_colorLabel);
    colorRow->addWidget(m_colorWell);
    colorRow->addStretch(1);
    design->addLayout(colorRow);
    connect(m_colorWell, &QPushButton::clicked, this, [this] { pickColor(false); });

    // The label and well share one container so that refresh can hide them together for a solid
    // fill.
    m_bottomRow = new QWidget(m_designControls);
    auto* bottomLayout = new QHBoxLayout(m_bottomRow);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->addWidget(new QLabel(localized("Bottom"), m_bottomRow));
    m_bottomWell = colorWell(m_bottomRow);
    m_bottomWell->setObjectName(QStringLiteral("bottomWell"));
    bottomLayout->addWidget(m_bottomWell);
    bottomLayout->addStretch(1);
    design->addWidget(m_bottomRow);
    connect(m_bottomWell, &QPushButton::clicked, this, [this] { pickColor(true); });

    // makeImageRow appends to the layout already installed on its parent, so the place of these
    // calls sets the order on screen: logo, background, then the mode buttons.
    m_logoRow = makeImageRow(m_designControls, VTCoverDraft::ImagePair::logo, QStringLiteral("Choose Logo…"), QStringLiteral("Remove Logo"));
    m_backgroundRow = makeImageRow(m_designControls, VTCoverDraft::ImagePair::background, QStringLiteral("Choose Background…"),
                                   QStringLiteral("Remove Background"));
    auto* modeRow = new QHBoxLayout;
    // The buttons are also collected in m_modeButtons, which refresh uses to disable them while
    // there is no background image.
    m_modeGroup = segments(m_designControls, modeRow, {QStringLiteral("Tile"), QStringLiteral("Fill"), QStringLiteral("Stretch")},
                           localized("Background"), &m_modeButtons);
    design->addLayout(modeRow);
    connect(m_modeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        m_draft->setBackgroundMode(id == 0 ? VTCoverBackgroundMode::tile : id == 1 ? VTCoverBackgroundMode::fill : VTCoverBackgroundMode::stretch);
    });
    m_help = new QLabel(m_designControls);
    m_help->setObjectName(QStringLiteral("helpText"));
    m_help->setWordWrap(true);
    QFont caption = m_help->font();
    // Captions are 85% of the label's normal size, for example 11.05 points from 13; the same font
    // is reused for the full-cover help below.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_help->setFont(caption);
    design->addWidget(m_help);
    column->addWidget(m_designControls);

    // Full-cover controls.
    m_fullCoverControls = new QWidget(controls);
    m_fullCoverControls->setObjectName(QStringLiteral("fullCoverControls"));
    auto* full = new QVBoxLayout(m_fullCoverControls);
    full->setContentsMargins(0, 0, 0, 0);
    full->setSpacing(8);
    m_fullRow = makeImageRow(m_fullCoverControls, VTCoverDraft::ImagePair::fullImage, QStringLiteral("Choose Image…"), QStringLiteral("Remove Image"));
    auto* fullHelp = new QLabel(localized("Uses this image as the whole cover. A 5:8 portrait matches the generated cover, such as 1600×2560."),
                                m_fullCoverControls);
    fullHelp->setWordWrap(true);
    fullHelp->setFont(caption);
    full->addWidget(fullHelp);
    column->addWidget(m_fullCoverControls);

    // The stretch takes up the spare height, so the buttons stay at the bottom whichever panel is
    // visible.
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(localized("Cancel"), controls);
    // The builder is a plain QWidget window without QDialog's own Escape handling, so Cancel has
    // to claim the key.
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    auto* use = new QPushButton(localized("Use Cover"), controls);
    use->setDefault(true);
    use->setAutoDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(use);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_onCancel) m_onCancel();
    });
    connect(use, &QPushButton::clicked, this, [this] {
        // The full-size image is rendered here, at the click; until then refresh draws only the
        // smaller preview.
        if (m_onUse) m_onUse(m_draft->exportImage());
    });

    // Connected last, followed by one explicit refresh: refresh touches nearly all the widgets
    // made above, and a draft loaded from a saved cover has emitted nothing the view could have
    // heard.
    connect(m_draft, &VTCoverDraft::changed, this, &VTCoverBuilderView::refresh);
    refresh();
}

// Builds a thumbnail with Choose and Remove buttons and binds both to one image pair. The parent
// must already have a QVBoxLayout, since the row is added to it through an unchecked static_cast.
// The returned struct only points at the widgets; their Qt parent owns them.
VTCoverBuilderView::ImageRow VTCoverBuilderView::makeImageRow(QWidget* parent, VTCoverDraft::ImagePair pair, const QString& chooseTitle,
                                                              const QString& removeTitle) {
    ImageRow r;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    r.thumbnail = new QLabel(parent);
    r.thumbnail->setFixedSize(44, 44);
    row->addWidget(r.thumbnail, 0, Qt::AlignVCenter);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    r.choose = new QPushButton(chooseTitle, parent);
    r.remove = new QPushButton(removeTitle, parent);
    r.choose->setAutoDefault(false);
    r.remove->setAutoDefault(false);
    buttons->addWidget(r.choose, 0, Qt::AlignLeft);
    buttons->addWidget(r.remove, 0, Qt::AlignLeft);
    row->addLayout(buttons);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(parent->layout())->addLayout(row);
    connect(r.choose, &QPushButton::clicked, this, [this, pair] { chooseImage(pair); });
    connect(r.remove, &QPushButton::clicked, this, [this, pair] { m_draft->removeChosenImage(pair); });
    return r;
}

// Asks the current file chooser for a path and handles the answer in a callback, which may come
// after this method has returned.
void VTCoverBuilderView::chooseImage(VTCoverDraft::ImagePair pair) {
    // The builder can be closed while the file dialog is still open, so the callback holds a
    // guarded pointer and does nothing once the view is gone.
    QPointer<VTCoverBuilderView> self(this);
    VTCoverBuilderController::imageFileChooser()(window(), [self, pair](const QString& path) {
        // An empty path is how the blocking dialog reports a cancelled choice.
        if (!self || path.isEmpty()) return;
        const QImage image = VTCoverDrawing::loadImage(path);
        if (image.isNull()) return;  // not an image: nothing changes
        // The path goes along with the pixels because the draft also makes a bookmark of the file,
        // which is what a saved cover stores.
        self->m_draft->setChosenImage(pair, image, QUrl::fromLocalFile(path));
    });
}

// Waits for the chooser's answer, then edits either the lower gradient colour or the main one. No
// colour or an invalid one leaves the draft as it was.
void VTCoverBuilderView::pickColor(bool bottom) {
    const QColor initial = bottom ? m_draft->gradientColor() : m_draft->color();
    const std::optional<QColor> picked = VTCoverBuilderController::colorChooser()(initial, window());
    if (!picked || !picked->isValid()) return;
    if (bottom) {
        // A lower colour picked by hand ends automatic mode, so later changes of the main colour
        // no longer overwrite it.
        m_draft->setGradientColorIsAutomatic(false);
        m_draft->setGradientColor(*picked);
        return;
    }
    m_draft->setColor(*picked);
    // In automatic mode the lower colour is derived from the main one, so it must be recomputed
    // after setColor has stored the new value.
    if (m_draft->gradientColorIsAutomatic()) m_draft->setGradientColor(VTCoverDraft::automaticGradientColor(m_draft->color()));
}

// Reads the draft and writes only to widgets, without calling a draft setter; this is what keeps
// the changed signal from recursing. It redraws the preview each time, and a handler that sets two
// fields causes two passes.
void VTCoverBuilderView::refresh() {
    m_preview->setPixmap(framed(m_draft->previewImage(), m_preview->size(), this, false));
    m_styleGroup->button(m_draft->style() == VTCoverStyle::logo ? 0 : 1)->setChecked(true);
    m_designControls->setVisible(m_draft->style() == VTCoverStyle::logo);
    m_fullCoverControls->setVisible(m_draft->style() == VTCoverStyle::fullImage);
    // findData gives -1 for a family that is not in the list, and the box then shows System at
    // index 0.
    const int fontIndex = m_font->findData(m_draft->fontFamily());
    m_font->setCurrentIndex(fontIndex < 0 ? 0 : fontIndex);
    const bool gradient = m_draft->fill() == VTCoverFill::gradient;
    m_fillGroup->button(gradient ? 1 : 0)->setChecked(true);
    // The same well edits the only colour of a solid fill or the upper colour of a gradient, so
    // its label changes with the fill.
    m_colorLabel->setText(gradient ? localized("Top") : localized("Color"));
    showColor(m_colorWell, m_draft->color());
    m_bottomRow->setVisible(gradient);
    showColor(m_bottomWell, m_draft->gradientColor());
    const struct {
        ImageRow* row;
        VTCoverDraft::ImagePair pair;
    } rows[] = {{&m_logoRow, VTCoverDraft::ImagePair::logo},
                {&m_backgroundRow, VTCoverDraft::ImagePair::background},
                {&m_fullRow, VTCoverDraft::ImagePair::fullImage}};
    for (const auto& r : rows) {
        const QImage image = m_draft->image(r.pair);
        r.row->thumbnail->setPixmap(framed(image, QSize(44, 44), this, true));
        // Remove is available only when there is an image to remove.
        r.row->remove->setEnabled(!image.isNull());
    }
    const bool hasBackground = !m_draft->backgroundImage().isNull();
    // The numbers match the segment ids given in the constructor, 0 tile, 1 fill and 2 stretch,
    // and also pick the help text below.
    const int mode = m_draft->backgroundMode() == VTCoverBackgroundMode::tile ? 0 : m_draft->backgroundMode() == VTCoverBackgroundMode::fill ? 1 : 2;
    m_modeGroup->button(mode)->setChecked(true);
    for (QAbstractButton* b : m_modeButtons) b->setEnabled(hasBackground);
    if (!hasBackground)
        m_help->setText(QStringLiteral("Title above the logo, author below. A background image can sit behind them."));
    else if (mode == 0)
        m_help->setText(QStringLiteral("Repeats the image across the cover."));
    else if (mode == 1)
        m_help->setText(QStringLiteral("Fills the cover and crops whatever does not fit."));
    else
        m_help->setText(QStringLiteral("Stretches the image to the cover shape."));
}

void VTCoverBuilderController::setImageFileChooser(ImageFileChooser chooser) {
    fileChooserSlot() = std::move(chooser);
}

void VTCoverBuilderController::setColorChooser(ColorChooser chooser) {
    colorChooserSlot() = std::move(chooser);
}

// Returns the installed chooser or a default one. The default opens a dialog on the active window
// and returns at once, or blocks in a static dialog if no window is active. Callers must handle an
// answer that comes before the call returns, later, or not at all.
VTCoverBuilderController::ImageFileChooser VTCoverBuilderController::imageFileChooser() {
    if (fileChooserSlot()) return fileChooserSlot();
    return [](QWidget* parent, std::function<void(const QString&)> chosen) {
        const QString filter = QStringLiteral("Images (*.png *.jpg *.jpeg *.tif *.tiff *.gif)");
        QWidget* key = QApplication::activeWindow();
        if (key) {
            // A sheet on the key window: the answer comes through the dialog's signal.
            auto* dialog = new QFileDialog(key, QString(), QString(), filter);
            dialog->setFileMode(QFileDialog::ExistingFile);
            // The dialog is not kept in a variable beyond this call, so it deletes itself on
            // closing.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // fileSelected is emitted only when a file is accepted; cancelling this dialog means
            // the callback is not called.
            QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) { chosen(path); });
            dialog->open();
            return;
        }
        // Unlike the sheet, this path calls back on cancel too, with an empty string.
        chosen(QFileDialog::getOpenFileName(parent, QString(), QString(), filter));
    };
}

VTCoverBuilderController::ColorChooser VTCoverBuilderController::colorChooser() {
    if (colorChooserSlot()) return colorChooserSlot();
    return [](const QColor& initial, QWidget* parent) -> std::optional<QColor> {
        const QColor c = QColorDialog::getColor(initial, parent);
        // QColorDialog reports Cancel as an invalid colour, which becomes an empty optional here.
        if (!c.isValid()) return std::nullopt;
        return c;
    };
}

VTCoverBuilderController* VTCoverBuilderController::activeController() {
    return activeSlot().get();
}

// Creates the controller, window, draft and view, connects them and shows the window without
// blocking. The window owns the draft and the view, while the controller is owned by the active
// slot, so the two lifetimes are ended separately in finishWithCoverPath.
void VTCoverBuilderController::presentWithTitle(const QString& title, const QString& author, const std::optional<QVariantMap>& savedCover,
                                                QWidget* relativeTo, Completion completion) {
    // A second presentation replaces the active controller without touching the first window.
    std::unique_ptr<VTCoverBuilderController> controller(new VTCoverBuilderController);
    VTCoverBuilderController* self = controller.get();
    // release() gives up ownership without deleting, and qApp becomes the parent. The earlier
    // window's callbacks still point at that controller, so it must stay alive until it finishes;
    // finishWithCoverPath recognises it by this parent.
    if (auto& previous = activeSlot()) previous.release()->setParent(qApp);
    activeSlot() = std::move(controller);
    self->m_completion = std::move(completion);

    QWidget* parentWindow = relativeTo ? relativeTo->window() : nullptr;
    auto* window = new CoverBuilderWindow(parentWindow);
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setWindowTitle(QStringLiteral("EPUB Cover"));
    auto* draft = new VTCoverDraft(title, author, savedCover, window);
    QPointer<VTCoverDraft> guardedDraft(draft);
    auto* view = new VTCoverBuilderView(
        draft,
        [self, guardedDraft](const QImage& image) {
            // An empty path means the PNG could not be written; the saved cover is still passed
            // on, unlike on Cancel or close, where both values are empty.
            const std::optional<QString> path = VTCoverRenderer::writeCoverPNG(image);
            self->finishWithCoverPath(path, guardedDraft ? std::optional<QVariantMap>(guardedDraft->savedCoverDictionary()) : std::nullopt);
        },
        [self] { self->finishWithCoverPath(std::nullopt, std::nullopt); }, window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // The fixed size must match the offset used for centring below, (310, 250), which is half of
    // 620×500.
    window->setFixedSize(620, 500);
    window->willClose = [self] { self->windowWillClose(); };
    self->m_window = window;

    // Window levels do not exist here: a transient parent keeps the builder above its window.
    if (parentWindow) {
        // winId() forces the native window to be created; before that windowHandle() can be null
        // and no transient parent could be set.
        window->winId();
        if (window->windowHandle() && parentWindow->windowHandle()) window->windowHandle()->setTransientParent(parentWindow->windowHandle());
    }
    if (QScreen* screen = (parentWindow ? parentWindow->screen() : QGuiApplication::primaryScreen())) {
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(310, 250));
    }
    window->show();
    window->raise();
    window->activateWindow();
}

// Closing the window counts as cancelling: the completion receives neither a path nor a saved
// cover.
void VTCoverBuilderController::windowWillClose() {
    finishWithCoverPath(std::nullopt, std::nullopt);
}

// The single exit for Use, Cancel and close. It marks the controller finished, retires the window,
// gives up the slot and then runs the completion. The controller may be destroyed when this
// returns, so callers must not touch it afterwards.
void VTCoverBuilderController::finishWithCoverPath(const std::optional<QString>& path, const std::optional<QVariantMap>& savedCover) {
    if (m_didFinish) return;
    m_didFinish = true;
    // Moved to a local first, so the member is empty and the callback stays valid whatever the
    // completion does, such as presenting another builder.
    Completion completion = std::move(m_completion);
    m_completion = nullptr;
    if (QWidget* window = m_window) {
        if (auto* builder = dynamic_cast<CoverBuilderWindow*>(window)) builder->willClose = nullptr;
        window->hide();
        // The call can come from a button inside this window or from its closeEvent, so deletion
        // has to wait for the event loop. hide() is used because close() would send another close
        // event.
        window->deleteLater();
    }
    m_window = nullptr;
    // Kept alive until the completion has run; the active slot may already hold a newer one.
    std::unique_ptr<VTCoverBuilderController> keep;
    // Emptying the slot before the completion runs lets a new presentation started there find it
    // free. The local then deletes this controller when the function ends.
    if (activeSlot().get() == this) keep = std::move(activeSlot());
    if (completion) completion(path, savedCover);
    // A replaced controller is not in the slot, so nothing was kept; it belongs to qApp and is
    // deleted later instead.
    if (!keep && parent() == qApp) deleteLater();
}

// Uses the same draft and export path as the window, so a saved cover is drawn by the same code as
// when it was edited. The draft lives on the stack and no widget is involved.
std::optional<QString> VTCoverBuilderController::renderedCoverPathWithTitle(const QString& title, const QString& author,
                                                                            const std::optional<QVariantMap>& savedCover) {
    const VTCoverDraft draft(title, author, savedCover);
    return VTCoverRenderer::writeCoverPNG(draft.exportImage());
}
