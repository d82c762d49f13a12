/*
 * Shows a document's HTML as a PDF preview beside its export settings, and saves or prints the
 * result. Settings live in the shared user defaults, whose change notifications mark the
 * preferences dirty and refill the page size controls. Preview, save and print gather page size,
 * margins and title from the controls and hand them to one generator, so a new job first cancels a
 * preview that is still running. Generator callbacks are queued back to the window, and a token
 * tells a current preview result from a stale one. Closing releases the generator at once, or
 * after a running save has reported.
 */
#include "app/export/PDFExportWindowController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTAccessPrompter.h"
#include "app/export/ExportProfileManagementWindowController.h"
#include "app/export/ExportProfileManager.h"
#include "app/export/MarkdownDocumentPrint.h"
#include "app/export/VTExportProcessing.h"
#include "app/export/VTExportSavePanel.h"
#include "app/export/VTExportServices.h"
#include "app/export/VTExportSettingsHooks.h"
#include "app/export/VTPrintMargins.h"
#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/VTPDFGeneratorHooks.h"
#include "app/pdf/VTPDFHeaderFooter.h"
#include "app/pdf/VTPDFPrinting.h"
#include "app/analysis/VTRingProgressIndicator.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

// The hook is optional: with none installed this does nothing, so callers need no check of their
// own.
void setPreferencesDirty(bool dirty) {
    if (const auto set = VTExportSettingsHooks::current().setPreferencesDirty) set(dirty);
}

// The PDF generator reads this window's title field and the scripted export's state, from the
// program's start.
const bool g_pdfGeneratorHooksInstalled = [] {
    // The lambdas capture nothing and reach the shared services when they are called, not here.
    // This initialiser runs during static initialisation, when other globals may not exist yet.
    VTPDFGeneratorHooks hooks;
    hooks.titleFieldText = [](const MarkdownDocument* document) {
        return PDFExportWindowController::titleFieldTextForDocument(document);
    };
    hooks.isScriptedExportRunning = [] { return VTSharedExportServices().isScriptedExportRunning(); };
    hooks.appleScriptLog = [](const QString& message) { VTSharedExportServices().appleScriptLog(message); };
    VTPDFGeneratorHooks::install(hooks);
    return true;
}();

using platform::defaults;

// Registry of windows by document address. The function-local static is built on first use, so it
// also works for callers that run during static initialisation. A window that is destroyed leaves
// a null QPointer behind, which the destructor of a later window sweeps out. A second window for
// the same document takes over the entry.
QHash<const MarkdownDocument*, QPointer<PDFExportWindowController>>& openWindows() {
    static QHash<const MarkdownDocument*, QPointer<PDFExportWindowController>> windows;
    return windows;
}

// An empty runner means saveButtonClicked asks with the file dialog.
PDFExportWindowController::SavePanelRunner& savePanelRunner() {
    static PDFExportWindowController::SavePanelRunner runner;
    return runner;
}

// The last progress report handled, shared by every export window.
std::pair<qint64, qint64>& lastReport() {
    static std::pair<qint64, qint64> last{-1, -1};
    return last;
}

// Used twice: as the wait before the first quote replaces the hint, and as the time between
// quotes. 30000 ms is half a minute.
constexpr int kQuoteDelayMs = 30000;
constexpr int kZoomSliderSteps = 1000;  // the slider's integer positions over 0.25..3.0
// Limits for the slider and the zoom buttons. Zoom to fit may go past them, because setZoomScale
// clamps the slider position but not the view's factor.
constexpr double kZoomMin = 0.25, kZoomMax = 3.0;

// "Report.md" → "Report".
QString deletingPathExtension(const QString& title) {
    const qsizetype slash = title.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = title.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name is not an extension: ".notes" has slash -1 and dot 0, and 0 > 0
    // fails, so it stays whole. Just the last extension goes, so "a.tar.gz" becomes "a.tar".
    return dot > slash + 1 ? title.left(dot) : title;
}

// Empty or unreadable text gives 0, since toFloat returns 0 on failure. The conversion uses the C
// locale, so "8.5" is read but "8,5" gives 0.
double fieldValue(const QLineEdit* field) { return double(field->text().trimmed().toFloat()); }

// Six significant digits without trailing zeros: 72 gives "72", 8.5 gives "8.5" and 8.267716 gives
// "8.26772".
QString numberText(double v) { return QString::number(v, 'g', 6); }

QIcon orientationIcon(bool landscape) {
    const QSize size = landscape ? QSize(20, 16) : QSize(16, 20);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.fillRect(landscape ? QRect(2, 4, 16, 8) : QRect(4, 2, 8, 16), QGuiApplication::palette().color(QPalette::ButtonText));
    // The painter must let go of the pixmap before the icon takes its copy.
    p.end();
    return QIcon(pixmap);
}

// The logo well: shows the logo and takes image files dropped on it.
class LogoWell : public QLabel {
  public:
    // Receives the local path of a dropped file. While it is empty, drops have no effect.
    std::function<void(const QString&)> dropped;
    explicit LogoWell(QWidget* parent) : QLabel(parent) {
        setAcceptDrops(true);
        // The size is fixed so that a pixmap cannot stretch the row; loadLogoFromPreferences
        // scales the logo to this size.
        setFixedSize(96, 48);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
    }

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        const QList<QUrl> urls = e->mimeData()->urls();
        // One logo is wanted, so the first URL counts and the rest are ignored. A URL that is not
        // a local file is dropped here, because dragEnterEvent checks just that URLs are present.
        if (!urls.isEmpty() && urls.first().isLocalFile() && dropped) dropped(urls.first().toLocalFile());
    }
};

// The dimming overlay over the preview.
class Overlay : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.7f));
    }
};

QLineEdit* settingLineEdit(const QString& key, QWidget* parent) {
    auto* field = new QLineEdit(defaults().stringForKey(key), parent);
    // editingFinished also fires when the field merely loses focus. Comparing first avoids a
    // write, and with it a settings change, when the text is the same. The field is the
    // connection's context, so the connection ends with it.
    QObject::connect(field, &QLineEdit::editingFinished, field, [field, key] {
        if (field->text() != defaults().stringForKey(key)) defaults().setObject(field->text(), key);
    });
    return field;
}

QCheckBox* settingCheckBox(const QString& title, const QString& key, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    // Set before the connection is made, so that showing the stored value does not write it back.
    box->setChecked(defaults().boolForKey(key));
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { defaults().setBool(on, key); });
    return box;
}

}  // namespace

void PDFExportWindowController::setSavePanelRunner(SavePanelRunner runner) { savePanelRunner() = std::move(runner); }

// Gives null for a null document, for a document without a window, and for an entry whose window
// has already been destroyed.
PDFExportWindowController* PDFExportWindowController::windowForDocument(const MarkdownDocument* document) {
    if (!document) return nullptr;
    const auto it = openWindows().constFind(document);
    return it == openWindows().constEnd() ? nullptr : it->data();
}

// A closed window can live on while its save finishes. From the moment m_closed is set its title
// reads as empty, the same as having no window.
QString PDFExportWindowController::titleFieldTextForDocument(const MarkdownDocument* document) {
    PDFExportWindowController* w = windowForDocument(document);
    return w && w->titleField && !w->m_closed ? w->titleField->text() : QString();
}

PDFExportWindowController::PDFExportWindowController(const QString& html, const QString& defaultTitle,
                                                     MarkdownDocument* document, QWidget* parent)
    : QWidget(parent, Qt::Window), m_htmlSource(html), m_document(document) {
    QString title = defaultTitle;
    if (document) {
        // A title in the document's metadata wins over the one passed in.
        const QString meta = document->renderTexts().metaValue(QStringLiteral("title"), QString());
        if (!meta.isEmpty()) title = meta;
        openWindows().insert(document, this);
    }
    // This is also the baseline that checkForChanges compares the title field with, so it must
    // hold exactly the text the field will show.
    m_defaultTitle = deletingPathExtension(title);
    setWindowTitle(QStringLiteral("Export PDF"));
    // Order matters: windowDidLoad fills and connects the widgets that buildWindow creates, and
    // then asks for the first preview.
    buildWindow();
    windowDidLoad();
}

// Covers a window destroyed without being closed. After a normal close windowWillClose has already
// emptied the token list and cleared the generator, so the first steps find nothing to do.
PDFExportWindowController::~PDFExportWindowController() {
    for (quint64 token : m_notificationTokens) platform::NotificationCenter::defaultCenter().removeObserver(token);
    m_notificationTokens.clear();
    disconnect(m_dirtyConnection);
    if (m_generator) {
        m_generator->performCleanupAndCancel();
        delete m_generator;
        m_generator = nullptr;
    }
    // Searches by value, not by document, because m_document may be null by now. The QPointer to
    // this window is still valid at this point, since the base class destructors have not run.
    // Entries of windows already gone are removed on the same pass.
    for (auto it = openWindows().begin(); it != openWindows().end();) {
        if (it->isNull() || it->data() == this) it = openWindows().erase(it);
        else ++it;
    }
}

// Creates the widgets and the connections that need no loaded state. Controls whose first values
// come later are connected in windowDidLoad, after those values are set.
void PDFExportWindowController::buildWindow() {
    // The whole window on the screen it opens on, however small.
    QSize size(980, 720);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        // Leaves a margin for the window frame. On an available area of 1366 by 768 the limit is
        // 1326 by 708, so the window becomes 980 by 708.
        size = size.boundedTo(room.size() - QSize(40, 60));
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, room));
    } else {
        resize(size);
    }
    auto* root = new QHBoxLayout(this);

    // The settings column.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(330);
    auto* panel = new QWidget(scroll);
    auto* form = new QFormLayout(panel);
    scroll->setWidget(panel);
    root->addWidget(scroll);

    // The shared profile pop-up, with its Save button; "Add Profile..." asks for a name.
    profileControls = new ExportProfileViewController(panel);
    profilePopupButton = profileControls->profilePopupButton;
    profileSaveButton = profileControls->saveButton;
    profileSaveButton->setText(QStringLiteral("Save Profile"));
    profileControls->saveAsButton->hide();
    form->addRow(QStringLiteral("Profile:"), profileControls);

    pageSizePopup = new QComboBox(panel);
    form->addRow(QStringLiteral("Page size:"), pageSizePopup);
    customPageSizeContainer = new QWidget(panel);
    // The children are placed by hand, so there is no layout that could give this row a height.
    customPageSizeContainer->setFixedHeight(22);
    auto label = [this](const QString& text, int x, int w) {
        auto* l = new QLabel(text, customPageSizeContainer);
        l->setGeometry(x, 2, w, 18);
        return l;
    };
    label(QStringLiteral("W:"), 0, 18);
    customPageWidthField = new QLineEdit(customPageSizeContainer);
    customPageWidthField->setGeometry(18, 0, 48, 22);
    customPageWidthField->setAlignment(Qt::AlignCenter);
    customPageWidthField->setPlaceholderText(QStringLiteral("8.5"));
    label(QStringLiteral("\u00D7"), 70, 10);
    label(QStringLiteral("H:"), 82, 18);
    customPageHeightField = new QLineEdit(customPageSizeContainer);
    customPageHeightField->setGeometry(100, 0, 48, 22);
    customPageHeightField->setAlignment(Qt::AlignCenter);
    customPageHeightField->setPlaceholderText(QStringLiteral("11"));
    label(QStringLiteral("in"), 152, 16);
    form->addRow(QString(), customPageSizeContainer);

    portraitButton = new QToolButton(panel);
    landscapeButton = new QToolButton(panel);
    portraitButton->setIcon(orientationIcon(false));
    portraitButton->setToolTip(QStringLiteral("Portrait orientation"));
    landscapeButton->setIcon(orientationIcon(true));
    landscapeButton->setToolTip(QStringLiteral("Landscape orientation"));
    auto* group = new QButtonGroup(this);
    // Checking one button unchecks the other, which lets effectivePageSize ask the landscape
    // button alone.
    group->setExclusive(true);
    for (QToolButton* b : {portraitButton, landscapeButton}) {
        b->setCheckable(true);
        group->addButton(b);
    }
    auto* orientationRow = new QHBoxLayout;
    orientationRow->addWidget(portraitButton);
    orientationRow->addWidget(landscapeButton);
    orientationRow->addStretch();
    form->addRow(QStringLiteral("Orientation:"), orientationRow);

    // Margins are in points, while the custom page size above is in inches.
    marginTopField = new QLineEdit(panel);
    marginBottomField = new QLineEdit(panel);
    marginLeftField = new QLineEdit(panel);
    marginRightField = new QLineEdit(panel);
    form->addRow(QStringLiteral("Top margin (pt):"), marginTopField);
    form->addRow(QStringLiteral("Bottom margin (pt):"), marginBottomField);
    form->addRow(QStringLiteral("Left margin (pt):"), marginLeftField);
    form->addRow(QStringLiteral("Right margin (pt):"), marginRightField);

    titleField = new QLineEdit(panel);
    form->addRow(QStringLiteral("Title:"), titleField);
    form->addRow(QStringLiteral("Author:"), settingLineEdit(QStringLiteral("pdfAuthor"), panel));

    form->addRow(settingCheckBox(QStringLiteral("Include headers and footers"),
                                 QStringLiteral("includeHeadersAndFootersInExport"), panel));
    // Pairs each caption with its defaults key. The footer texts are stored under the
    // printHeaderBottom keys, so the key names do not follow the captions.
    const std::pair<const char*, const char*> slots[] = {
        {"Header left:", "printHeaderTopLeft"},        {"Header center:", "printHeaderTopCenter"},
        {"Header right:", "printHeaderTopRight"},      {"Footer left:", "printHeaderBottomLeft"},
        {"Footer center:", "printHeaderBottomCenter"}, {"Footer right:", "printHeaderBottomRight"},
    };
    for (const auto& [title, key] : slots)
        form->addRow(QString::fromLatin1(title), settingLineEdit(QString::fromLatin1(key), panel));
    form->addRow(settingCheckBox(QStringLiteral("Header on first page"), QStringLiteral("printHeaderFirstPage"), panel));
    form->addRow(settingCheckBox(QStringLiteral("Footer on first page"), QStringLiteral("printFooterFirstPage"), panel));
    auto* offset = new QSpinBox(panel);
    // The range must come before the value: a spin box starts with 0 to 99 and would clamp a
    // stored -3 to 0. Connecting after both keeps the loading from being written back.
    offset->setRange(-9999, 9999);
    offset->setValue(int(defaults().integerForKey(QStringLiteral("pageNumberOffset"))));
    connect(offset, qOverload<int>(&QSpinBox::valueChanged), this,
            [](int v) { defaults().setInteger(v, QStringLiteral("pageNumberOffset")); });
    form->addRow(QStringLiteral("Page number offset:"), offset);

    fontsMenuButton = new QComboBox(panel);
    form->addRow(QStringLiteral("Header font:"), fontsMenuButton);
    auto* logoRow = new QHBoxLayout;
    auto* well = new LogoWell(panel);
    well->dropped = [this](const QString& path) { setLogoFromFile(path); };
    logoImageView = well;
    selectLogoButton = new QPushButton(QStringLiteral("Choose…"), panel);
    removeLogoButton = new QPushButton(QStringLiteral("Remove"), panel);
    logoRow->addWidget(logoImageView);
    logoRow->addWidget(selectLogoButton);
    logoRow->addWidget(removeLogoButton);
    form->addRow(QStringLiteral("Logo:"), logoRow);

    // applyExportPrintFontSizeOverrideHidden finds this box by its caption, so a change of the
    // text has to be made there as well.
    fontSizeOverrideCheckbox =
        settingCheckBox(QStringLiteral("Override base font size"), QStringLiteral("overrideBaseFontSize"), panel);
    form->addRow(fontSizeOverrideCheckbox);
    auto* sizeRow = new QHBoxLayout;
    auto* minLabel = new QLabel(QStringLiteral("9 pt"), panel);
    auto* sizeSlider = new QSlider(Qt::Horizontal, panel);
    // The range and tick interval also identify this slider to
    // applyExportPrintFontSizeOverrideHidden, which wants 9 to 21 and at least 10 ticks. Here
    // there are (21 - 9) / 1 + 1 = 13.
    sizeSlider->setRange(9, 21);
    sizeSlider->setTickInterval(1);
    sizeSlider->setTickPosition(QSlider::TicksBelow);
    // A stored value outside the range, such as 0, is shown as the nearest end, here 9. The store
    // keeps its value until the slider is moved, because the connection is made later.
    sizeSlider->setValue(int(std::clamp<qint64>(defaults().integerForKey(QStringLiteral("defaultPrintFontSize")), 9, 21)));
    // The text has to end in "pt", as do the two end labels, for the labels to be hidden together
    // with the slider.
    auto* valueLabel = new QLabel(QStringLiteral("%1 pt").arg(sizeSlider->value()), panel);
    connect(sizeSlider, &QSlider::valueChanged, this, [valueLabel](int v) {
        valueLabel->setText(QStringLiteral("%1 pt").arg(v));
        defaults().setInteger(v, QStringLiteral("defaultPrintFontSize"));
    });
    auto* maxLabel = new QLabel(QStringLiteral("21 pt"), panel);
    sizeRow->addWidget(minLabel);
    sizeRow->addWidget(sizeSlider, 1);
    sizeRow->addWidget(maxLabel);
    sizeRow->addWidget(valueLabel);
    form->addRow(sizeRow);

    criticExportContainer = new QWidget(panel);
    auto* criticRow = new QHBoxLayout(criticExportContainer);
    criticRow->setContentsMargins(0, 0, 0, 0);
    criticRow->addWidget(new QLabel(QStringLiteral("CriticMarkup:"), criticExportContainer));
    criticExportTypePopup = new QComboBox(criticExportContainer);
    // The position in this list is what gets stored: 0 for Markup, 1 for Original, 2 for Edited.
    // Reordering the items would change the meaning of settings already saved.
    criticExportTypePopup->addItems({QStringLiteral("Markup"), QStringLiteral("Original"), QStringLiteral("Edited")});
    criticExportTypePopup->setCurrentIndex(int(std::clamp<qint64>(defaults().integerForKey(QStringLiteral("criticExportType")), 0, 2)));
    criticRow->addWidget(criticExportTypePopup, 1);
    form->addRow(criticExportContainer);

    readingHighlightsCheckbox = settingCheckBox(QStringLiteral("Include Reading Mode highlights"),
                                                QStringLiteral("includeReadingHighlightsInPrint"), panel);
    form->addRow(readingHighlightsCheckbox);
    auto* settings = new QPushButton(QStringLiteral("Export Settings…"), panel);
    connect(settings, &QPushButton::clicked, this, &PDFExportWindowController::openExportPreferences);
    form->addRow(settings);

    // The preview column.
    auto* right = new QVBoxLayout;
    previewView = new QPdfView(this);
    m_previewDocument = new QPdfDocument(this);
    previewView->setDocument(m_previewDocument);
    right->addWidget(previewView, 1);
    auto* bar = new QHBoxLayout;
    pageCountLabel = new QLabel(this);
    bar->addWidget(pageCountLabel);
    bar->addStretch();
    auto* zoomOutButton = new QToolButton(this);
    zoomOutButton->setText(QStringLiteral("−"));
    zoomSlider = new QSlider(Qt::Horizontal, this);
    zoomSlider->setRange(0, kZoomSliderSteps);
    zoomSlider->setFixedWidth(140);
    auto* zoomInButton = new QToolButton(this);
    zoomInButton->setText(QStringLiteral("+"));
    auto* fitButton = new QToolButton(this);
    fitButton->setText(QStringLiteral("Fit"));
    zoomLabel = new QLabel(this);
    zoomLabel->setMinimumWidth(44);
    for (QWidget* w : std::initializer_list<QWidget*>{zoomOutButton, zoomSlider, zoomInButton, fitButton, zoomLabel})
        bar->addWidget(w);
    right->addLayout(bar);
    auto* buttons = new QHBoxLayout;
    refreshButton = new QPushButton(QStringLiteral("Refresh Preview"), this);
    printButton = new QPushButton(QStringLiteral("Print…"), this);
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    saveButton = new QPushButton(QStringLiteral("Save…"), this);
    saveButton->setDefault(true);
    buttons->addWidget(refreshButton);
    buttons->addStretch();
    buttons->addWidget(printButton);
    buttons->addWidget(closeButton);
    buttons->addWidget(saveButton);
    right->addLayout(buttons);
    root->addLayout(right, 1);

    connect(zoomInButton, &QToolButton::clicked, this, &PDFExportWindowController::zoomIn);
    connect(zoomOutButton, &QToolButton::clicked, this, &PDFExportWindowController::zoomOut);
    connect(fitButton, &QToolButton::clicked, this, &PDFExportWindowController::zoomToFit);
    connect(closeButton, &QPushButton::clicked, this, &PDFExportWindowController::closeButtonClicked);
    connect(printButton, &QPushButton::clicked, this, &PDFExportWindowController::printButtonClicked);
    connect(selectLogoButton, &QPushButton::clicked, this, &PDFExportWindowController::selectLogo);
    connect(removeLogoButton, &QPushButton::clicked, this, &PDFExportWindowController::removeLogo);
    // activated fires for a choice by the user and not for setCurrentIndex, so loading a value
    // writes nothing. The choice is stored before criticExportTypeChanged starts the new preview.
    connect(criticExportTypePopup, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        defaults().setInteger(index, QStringLiteral("criticExportType"));
        criticExportTypeChanged();
    });
    connect(fontsMenuButton, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        defaults().setObject(fontsMenuButton->itemText(index), QStringLiteral("headerFooterFont"));
        togglePrefsDirty();
    });
}

// Loads values first, then connects, so that filling the controls does not count as editing. Then
// it requests the first preview, and last it adds the observers, shortcuts and timers.
void PDFExportWindowController::windowDidLoad() {
    // The store announces its first profile as it starts: let that happen before we listen.
    ExportProfileManager::sharedManager();
    // Created without a parent, so this window must free it: windowWillClose does so on a close,
    // the destructor otherwise.
    m_generator = new HTMLToPDFGenerator;
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        if (b->text() == QLatin1String("Include Reading Mode highlights"))
            b->setToolTip(QStringLiteral("Include saved Reading Mode highlights when printing or exporting PDF."));
    }
    platform::UserDefaults& d = defaults();
    // The index order top, bottom, left, right is shared by m_originalMargins, m_marginEdited and
    // the field and key arrays in saveMarginPreferences. They must change together.
    m_originalMargins[0] = d.doubleForKey(QStringLiteral("topPrintMargin"));
    m_originalMargins[1] = d.doubleForKey(QStringLiteral("bottomPrintMargin"));
    m_originalMargins[2] = d.doubleForKey(QStringLiteral("leftPrintMargin"));
    m_originalMargins[3] = d.doubleForKey(QStringLiteral("rightPrintMargin"));
    double top = 0, right = 0, bottom = 0, left = 0;
    // Margins from the document's metadata come before the stored ones. The helper fills them in
    // the order top, right, bottom, left, which differs from the order of the arrays.
    if (m_document && VTPrintMarginsFromMetadata(*m_document, &top, &right, &bottom, &left)) {
        marginTopField->setText(numberText(top));
        marginBottomField->setText(numberText(bottom));
        marginLeftField->setText(numberText(left));
        marginRightField->setText(numberText(right));
        setExportPrintFontSizeOverrideControlsHidden(false);
    } else if (m_document && m_document->isFountainDocument()) {
        // Fountain documents show one inch, 72 points, on each side. setText does not emit
        // textEdited, so these values are not marked as typed and do not reach the stored margins.
        for (QLineEdit* f : {marginTopField, marginBottomField, marginLeftField, marginRightField}) f->setText(QStringLiteral("72"));
        setExportPrintFontSizeOverrideControlsHidden(true);
    } else {
        marginTopField->setText(numberText(m_originalMargins[0]));
        marginBottomField->setText(numberText(m_originalMargins[1]));
        marginLeftField->setText(numberText(m_originalMargins[2]));
        marginRightField->setText(numberText(m_originalMargins[3]));
        setExportPrintFontSizeOverrideControlsHidden(false);
    }

    pageSizePopup->clear();
    for (const PageSize& size : PageSize::standardPageSizes()) pageSizePopup->addItem(size.name);
    pageSizePopup->addItem(VTCustomPageSizeName());
    // The entry after the separator is a command, not a size. pageSizePopupChanged recognises it
    // by its text.
    pageSizePopup->insertSeparator(pageSizePopup->count());
    pageSizePopup->addItem(QStringLiteral("From Page Setup…"));

    m_originalCustomWidth = d.doubleForKey(QStringLiteral("printCustomPageWidth"));
    m_originalCustomHeight = d.doubleForKey(QStringLiteral("printCustomPageHeight"));
    // A width or height that is missing or not positive falls back to 8.5 by 11 inches, the values
    // the placeholders show.
    if (m_originalCustomWidth <= 0) m_originalCustomWidth = 8.5;
    if (m_originalCustomHeight <= 0) m_originalCustomHeight = 11;
    customPageWidthField->setText(numberText(m_originalCustomWidth));
    customPageHeightField->setText(numberText(m_originalCustomHeight));
    // A stored name that is not in the list shows A4. The store itself is left alone.
    selectPageSizeName(d.stringForKey(QStringLiteral("printPageSize")), true);
    updateCustomPageSizeVisibility();

    (d.integerForKey(QStringLiteral("printPageOrientation")) == 1 ? landscapeButton : portraitButton)->setChecked(true);
    // clicked, unlike toggled, is not emitted by setChecked. Code that sets the orientation
    // therefore neither writes the setting nor starts a preview through these connections.
    connect(portraitButton, &QToolButton::clicked, this, [this] { orientationChanged(0); });
    connect(landscapeButton, &QToolButton::clicked, this, [this] { orientationChanged(1); });

    titleField->setText(m_defaultTitle);
    if (d.stringForKey(QStringLiteral("pdfAuthor")).isEmpty()) {
        QString name = qEnvironmentVariable("NAME");
        if (name.isEmpty()) name = qEnvironmentVariable("USER");
        if (!name.isEmpty()) d.setObject(name, QStringLiteral("pdfAuthor"));
    }
    connect(titleField, &QLineEdit::returnPressed, this, &PDFExportWindowController::checkForChanges);
    connect(titleField, &QLineEdit::editingFinished, this, &PDFExportWindowController::checkForChanges);
    connect(pageSizePopup, qOverload<int>(&QComboBox::activated), this, [this](int) { pageSizePopupChanged(); });
    connect(refreshButton, &QPushButton::clicked, this, &PDFExportWindowController::refreshButtonClicked);
    hideRefreshButton();
    // Places the slider at 100%: (1.0 - 0.25) / 2.75 * 1000 = 272.7, rounded to 273.
    zoomSlider->setValue(int(std::lround((1.0 - kZoomMin) / (kZoomMax - kZoomMin) * kZoomSliderSteps)));
    connect(zoomSlider, &QSlider::sliderMoved, this, &PDFExportWindowController::zoomSliderChanged);
    // Covers the keyboard and clicks in the groove, which sliderMoved does not report. When
    // actionTriggered arrives the slider's position is already new but its value is still old, so
    // the position is read.
    connect(zoomSlider, &QSlider::actionTriggered, this, [this](int) { zoomSliderChanged(zoomSlider->sliderPosition()); });

    QLineEdit* fields[4] = {marginTopField, marginBottomField, marginLeftField, marginRightField};
    for (int i = 0; i < 4; ++i) {
        // textEdited comes from typing alone, so it marks margins that belong to the user.
        // textChanged also follows setText, which is enough for the refresh button.
        connect(fields[i], &QLineEdit::textEdited, this, [this, i] { m_marginEdited[i] = true; });
        connect(fields[i], &QLineEdit::textChanged, this, &PDFExportWindowController::checkForChanges);
    }
    connect(customPageWidthField, &QLineEdit::editingFinished, this, &PDFExportWindowController::customPageSizeFieldDidEndEditing);
    connect(customPageHeightField, &QLineEdit::editingFinished, this, &PDFExportWindowController::customPageSizeFieldDidEndEditing);

    // Requested before the observers below exist: gathering the page size can write defaults, and
    // those writes should not mark the preferences dirty through this window. The generator call
    // itself waits for a later turn of the event loop.
    updatePreview();
    connect(saveButton, &QPushButton::clicked, this, &PDFExportWindowController::saveButtonClicked);

    if (const auto observe = VTExportSettingsHooks::current().observePreferencesDirty)
        m_dirtyConnection = observe(this, [this](bool dirty) {
            // Just the change to dirty matters here. The button is hidden by the methods that
            // start a preview or find the fields unchanged.
            if (dirty) showRefreshButton();
        });
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // The observers hold a guarded pointer, so a notification that arrives after the window is
    // gone finds null and returns.
    QPointer<PDFExportWindowController> self(this);
    m_notificationTokens.push_back(center.addObserver(QString::fromLatin1(platform::kUserDefaultsDidChangeNotification),
                                                      [self](const platform::Notification&) {
                                                          if (!self) return;
                                                          // Any change may alter the PDF.
                                                          setPreferencesDirty(true);
                                                          // Picks up page settings changed elsewhere, for
                                                          // example in another export window. It reads
                                                          // defaults without writing them, so the notification
                                                          // does not set off another one.
                                                          self->reloadPageSizeControlsFromDefaults();
                                                      }));
    m_notificationTokens.push_back(center.addObserver(QString::fromLatin1(ExportProfileManager::kDidChangeNotification),
                                                      [self](const platform::Notification&) {
                                                          if (!self) return;
                                                          // A profile can bring its own logo and page size, so
                                                          // both are read again.
                                                          self->loadLogoFromPreferences();
                                                          self->reloadPageSizeControlsFromDefaults();
                                                      }));

    // Zoom keys belong to this window.
    auto shortcut = [this](const QKeySequence& keys, void (PDFExportWindowController::*slot)()) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
    };
    // Both keys zoom in, because on layouts where plus needs Shift the unshifted key sends an
    // equals sign.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), &PDFExportWindowController::zoomIn);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Plus), &PDFExportWindowController::zoomIn);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus), &PDFExportWindowController::zoomOut);
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_0), &PDFExportWindowController::zoomToFit);

    loadLogoFromPreferences();
    fontsMenuButton->addItems(QFontDatabase::families());
    // Filling an empty combo box selects its first item. Clearing that avoids showing a font
    // nobody chose.
    fontsMenuButton->setCurrentIndex(-1);
    if (criticExportContainer) criticExportContainer->setVisible(m_document && m_document->shouldShowCriticToolbar());

    // updatePreview above may already have started these timers. They fire from the event loop, so
    // setting them to single shot and connecting them here is still in time.
    m_quoteStartTimer.setSingleShot(true);
    m_quoteAdvanceTimer.setSingleShot(true);
    m_showRetryTimer.setSingleShot(true);
    connect(&m_quoteStartTimer, &QTimer::timeout, this, [this] {
        // The overlay can be hidden or replaced while the timer waits, so it is checked again when
        // the timer fires.
        if (!progressOverlay || !progressOverlay->isVisible()) return;
        auto session = std::make_unique<VTExportWaitQuoteSession>();
        // Without quotes the mode stays off and the ordinary hints go on.
        if (session->totalQuoteCount() < 1) return;
        m_quoteSession = std::move(session);
        // From here on the quotes own the hint label: updateExportProgressHintWithLayoutPage
        // returns early while this is set.
        m_quoteMode = true;
        showNextExportProgressQuote();
        scheduleExportProgressQuoteAdvance();
    });
    connect(&m_quoteAdvanceTimer, &QTimer::timeout, this, [this] {
        if (!progressOverlay || !progressOverlay->isVisible() || !m_quoteMode) return;
        showNextExportProgressQuote();
        scheduleExportProgressQuoteAdvance();
    });
    connect(&m_showRetryTimer, &QTimer::timeout, this, [this] {
        if (!m_closed) showProgressIndicator();
    });
}

// ---- Page size and orientation

void PDFExportWindowController::selectPageSizeName(const QString& name, bool fallBackToA4) {
    // An unknown name without the fallback leaves the pop-up and m_lastPageSizeTitle as they are.
    // setCurrentIndex does not emit activated, so selecting from code starts no preview and stores
    // nothing.
    int index = -1;
    if (PageSize::isCustomPageSizeName(name)) index = pageSizePopup->findText(VTCustomPageSizeName());
    else if (!name.isEmpty()) index = pageSizePopup->findText(name);
    if (index < 0 && fallBackToA4) index = pageSizePopup->findText(QStringLiteral("A4"));
    if (index >= 0) {
        pageSizePopup->setCurrentIndex(index);
        m_lastPageSizeTitle = pageSizePopup->itemText(index);
    }
}

void PDFExportWindowController::updateCustomPageSizeVisibility() {
    customPageSizeContainer->setVisible(PageSize::isCustomPageSizeName(pageSizePopup->currentText()));
}

void PDFExportWindowController::pageSizePopupChanged() {
    const QString title = pageSizePopup->currentText();
    if (title == QStringLiteral("From Page Setup…")) {
        // Goes back to the last real size before the page setup is read. If that fails, the pop-up
        // still shows a size and not the command.
        selectPageSizeName(m_lastPageSizeTitle, true);
        usePageSetupSizeClicked();
        return;
    }
    m_lastPageSizeTitle = title;
    defaults().setObject(title, QStringLiteral("printPageSize"));
    defaults().synchronize();
    updateCustomPageSizeVisibility();
    updatePreview();
}

void PDFExportWindowController::usePageSetupSizeClicked() {
    double w = 0, h = 0;
    bool landscape = false;
    // The dimensions arrive in portrait form with the direction in a separate flag, and the custom
    // fields keep that form. For paper of 11 by 8.5 inches the fields get 8.5 and 11 with
    // landscape set, and effectivePageSize swaps them later. Zero or negative sizes count as
    // failure.
    if (!PageSize::portraitDimensionsInInchesFromPageLayout(VTCurrentPageSetup().pageLayout(), &w, &h, &landscape) ||
        w <= 0 || h <= 0) {
        alert(QStringLiteral("Page Setup Unavailable"), QStringLiteral("Could not read a valid paper size from Page Setup."));
        return;
    }
    // The page setup's paper already carries its orientation.
    landscape = landscape || VTCurrentPageSetup().landscape;
    customPageWidthField->setText(numberText(w));
    customPageHeightField->setText(numberText(h));
    (landscape ? landscapeButton : portraitButton)->setChecked(true);
    defaults().setInteger(landscape ? 1 : 0, QStringLiteral("printPageOrientation"));
    selectPageSizeName(VTCustomPageSizeName(), false);
    defaults().setObject(VTCustomPageSizeName(), QStringLiteral("printPageSize"));
    saveCustomPageSizePreferences();
    updateCustomPageSizeVisibility();
    updatePreview();
}

void PDFExportWindowController::customPageSizeFieldDidEndEditing() {
    const double w = fieldValue(customPageWidthField), h = fieldValue(customPageHeightField);
    // editingFinished also fires on a mere loss of focus. Returning here saves a needless preview
    // run.
    if (w == m_originalCustomWidth && h == m_originalCustomHeight) return;
    saveCustomPageSizePreferences();
    updatePreview();
}

void PDFExportWindowController::saveCustomPageSizePreferences() {
    // Both fields are read before the first write, because a write can run the defaults observer,
    // which refills the fields from the store.
    double w = fieldValue(customPageWidthField), h = fieldValue(customPageHeightField);
    // Written as a negation so that NaN is caught along with zero and negative numbers. Text such
    // as "abc" reads as 0 and is replaced by the last good width.
    if (!(w > 0)) {
        w = m_originalCustomWidth > 0 ? m_originalCustomWidth : 8.5;
        customPageWidthField->setText(numberText(w));
    }
    if (!(h > 0)) {
        h = m_originalCustomHeight > 0 ? m_originalCustomHeight : 11;
        customPageHeightField->setText(numberText(h));
    }
    // Unchanged values are not written again: every write counts as a settings change.
    if (defaults().doubleForKey(QStringLiteral("printCustomPageWidth")) != w)
        defaults().setDouble(w, QStringLiteral("printCustomPageWidth"));
    if (defaults().doubleForKey(QStringLiteral("printCustomPageHeight")) != h)
        defaults().setDouble(h, QStringLiteral("printCustomPageHeight"));
    defaults().synchronize();
    // The new baseline: customPageSizeFieldDidEndEditing now treats these values as unchanged.
    m_originalCustomWidth = w;
    m_originalCustomHeight = h;
}

// Runs from the notification observers, so it must not write defaults or emit signals that do.
// setCurrentIndex and setText are fine here, since the pop-up is connected through activated and
// the fields through editingFinished.
void PDFExportWindowController::reloadPageSizeControlsFromDefaults() {
    const QString name = defaults().stringForKey(QStringLiteral("printPageSize"));
    // No fallback to A4: a name the pop-up does not know leaves the current choice standing.
    selectPageSizeName(name, false);
    m_originalCustomWidth = defaults().doubleForKey(QStringLiteral("printCustomPageWidth"));
    m_originalCustomHeight = defaults().doubleForKey(QStringLiteral("printCustomPageHeight"));
    if (m_originalCustomWidth <= 0) m_originalCustomWidth = 8.5;
    if (m_originalCustomHeight <= 0) m_originalCustomHeight = 11;
    // A field with the focus may be half typed, so its text is left alone.
    if (!customPageWidthField->hasFocus()) customPageWidthField->setText(numberText(m_originalCustomWidth));
    if (!customPageHeightField->hasFocus()) customPageHeightField->setText(numberText(m_originalCustomHeight));
    updateCustomPageSizeVisibility();
}

// The segment is also the stored value: 0 for portrait, 1 for landscape.
void PDFExportWindowController::orientationChanged(int segment) {
    (segment == 1 ? landscapeButton : portraitButton)->setChecked(true);
    defaults().setInteger(segment, QStringLiteral("printPageOrientation"));
    defaults().synchronize();
    updatePreview();
}

// Gives the page size in points with the orientation applied. It is not a plain getter, because
// for a custom size it stores the fields first.
QSizeF PDFExportWindowController::effectivePageSize() {
    QSizeF size;
    const QString title = pageSizePopup->currentText();
    if (PageSize::isCustomPageSizeName(title)) {
        // Takes in text that was typed but not yet committed, since the size below is read from
        // defaults and not from the fields.
        saveCustomPageSizePreferences();
        size = PageSize::customPageSizeInPointsFromDefaults(&defaults());
    } else {
        size = PageSize::pageSizeNamed(title).size;
    }
    // Sizes are held in portrait form, so landscape means swapping the sides: 612 by 792 becomes
    // 792 by 612.
    if (landscapeButton->isChecked()) size.transpose();
    return size;
}

// Margins in the document's metadata take precedence over the fields and are read again on each
// call. The result lists top, left, bottom, right, while the metadata helper uses top, right,
// bottom, left.
VTPDFMargins PDFExportWindowController::currentMargins() const {
    double top = 0, right = 0, bottom = 0, left = 0;
    if (m_document && VTPrintMarginsFromMetadata(*m_document, &top, &right, &bottom, &left))
        return VTPDFMargins{top, left, bottom, right};
    return VTPDFMargins{fieldValue(marginTopField), fieldValue(marginLeftField), fieldValue(marginBottomField),
                        fieldValue(marginRightField)};
}

// ---- Refresh rules

void PDFExportWindowController::showRefreshButton() {
    refreshButton->setVisible(true);
    refreshButton->setEnabled(true);
}

void PDFExportWindowController::hideRefreshButton() {
    refreshButton->setVisible(false);
    refreshButton->setEnabled(false);
}

void PDFExportWindowController::checkForChanges() {
    // Compares with the values last loaded or saved, not with the last keystroke. With a baseline
    // of 72, typing 36 shows the button and typing 72 again hides it.
    const bool changed = fieldValue(marginTopField) != m_originalMargins[0] ||
                         fieldValue(marginBottomField) != m_originalMargins[1] ||
                         fieldValue(marginLeftField) != m_originalMargins[2] ||
                         fieldValue(marginRightField) != m_originalMargins[3] || titleField->text() != m_defaultTitle;
    if (changed) showRefreshButton();
    else hideRefreshButton();
}

void PDFExportWindowController::saveMarginPreferences() {
    // Only what the user typed is stored: margins shown from the metadata are the document's.
    const QLineEdit* fields[4] = {marginTopField, marginBottomField, marginLeftField, marginRightField};
    // Same order as the fields above and as m_originalMargins.
    static const char* const keys[4] = {"topPrintMargin", "bottomPrintMargin", "leftPrintMargin", "rightPrintMargin"};
    for (int i = 0; i < 4; ++i) {
        if (m_marginEdited[i]) defaults().setDouble(fieldValue(fields[i]), QString::fromLatin1(keys[i]));
        // The baseline moves for all four fields, stored or not, so that what is shown now counts
        // as unchanged. A margin that came from the metadata is thus accepted without reaching the
        // store.
        m_originalMargins[i] = fieldValue(fields[i]);
        m_marginEdited[i] = false;
    }
    defaults().synchronize();
    m_defaultTitle = titleField->text();
    hideRefreshButton();
}

void PDFExportWindowController::refreshButtonClicked() {
    // Goes first, so that the values about to be previewed become the baseline and the refresh
    // button stays hidden.
    saveMarginPreferences();
    if (m_document) {
        const QString html = MarkdownDocumentPrint::getHTMLForPDFPreview(*m_document);
        if (!html.isEmpty()) m_htmlSource = html;
    }
    updatePreview();
}

void PDFExportWindowController::togglePrefsDirty() {
    if (const auto toggle = VTExportSettingsHooks::current().togglePreferencesDirty) toggle();
}

void PDFExportWindowController::criticExportTypeChanged() {
    togglePrefsDirty();
    updatePreview();
}

void PDFExportWindowController::openExportPreferences() {
    if (const auto present = VTExportSettingsHooks::current().presentSettingsSection)
        present(QStringLiteral("Export"));
}

// ---- Preview

void PDFExportWindowController::updatePreview() {
    if (!m_generator) return;  // closed
    if (m_isPDFGenerationRunning) m_generator->cancelGeneration();
    // A new number makes earlier requests stale. If two changes follow quickly as tokens 5 and 6,
    // the deferred start of 5 gives up, and a result of 5 that still arrives is dropped by
    // showPreviewResult.
    const quint64 token = ++m_previewGenerationToken;
    m_isPDFGenerationRunning = true;
    hideRefreshButton();
    showProgressIndicator();
    if (m_document) {
        const QString html = MarkdownDocumentPrint::getHTMLForPDFPreview(*m_document);
        // Empty HTML keeps the last usable source.
        if (!html.isEmpty()) m_htmlSource = html;
        if (m_document->isFountainDocument()) {
            const QString note = VTExportProcessing::getNoteTitle(*m_document);
            titleField->setText(note);
            // Field and baseline change together, so this replacement does not look like an edit
            // by the user.
            m_defaultTitle = note;
        }
    }
    // Size, margins and title are read now, and the deferred call works with these copies.
    const QSizeF size = effectivePageSize();
    const VTPDFMargins margins = currentMargins();
    const QString title = titleField->text();
    QPointer<PDFExportWindowController> self(this);
    // Issued on a later turn, so the overlay shows first.
    QTimer::singleShot(0, this, [self, token, size, margins, title] {
        // Much can happen before this turn: the window may be gone, a newer request may have
        // replaced this one, a save may have taken the generator, or a close may have released it.
        if (!self || token != self->m_previewGenerationToken || self->m_saving || !self->m_generator) return;
        try {
            self->m_generator->generatePDFDataForPreview(
                self->m_htmlSource, size, margins, title, self->m_document.data(),
                [self](qint64 current, qint64 total) {
                    // Queued, so the overlay is updated from the window's own event loop and not
                    // inside the generator's callback. The inner check covers a window that goes
                    // away in between.
                    QMetaObject::invokeMethod(self.data(), [self, current, total] {
                        if (self) self->updateProgressIndicator(current, total);
                    }, Qt::QueuedConnection);
                },
                [self, token](const QByteArray& pdf, const VTError& error) {
                    // Checked here because the queued call needs a living object as its context,
                    // and once more inside for the time until that call runs.
                    if (!self) return;
                    QMetaObject::invokeMethod(self.data(), [self, token, pdf, error] {
                        if (self) self->showPreviewResult(token, pdf, error.message);
                    }, Qt::QueuedConnection);
                });
        } catch (const std::exception& e) {
            // A setup that throws has no result to wait for, so the overlay and the running flag
            // are cleared here.
            self->hideProgressIndicator();
            self->m_isPDFGenerationRunning = false;
            DDLogError(QStringLiteral("PDF setup error: Setup failed: %1").arg(QString::fromUtf8(e.what())));
            // The log text is empty because the error was logged just above.
            self->previewFailed(QString());
            setPreferencesDirty(false);
        }
    });
}

void PDFExportWindowController::previewFailed(const QString& log) {
    if (!log.isEmpty()) DDLogError(log);
    pageCountLabel->setText(QStringLiteral("PDF generation failed"));
    // The document is closed before the temporary file goes, because it may still be reading from
    // that file.
    m_previewDocument->close();
    m_previewFile.reset();
    Q_EMIT previewFinished(false);
}

void PDFExportWindowController::showPreviewResult(quint64 token, const QByteArray& pdf, const QString& errorText) {
    // A stale result must not go further: hiding the overlay or clearing the running flag would
    // end the display of the newer request.
    if (token != m_previewGenerationToken) {
        DDLogDebug(QStringLiteral("PDF preview result of token %1 dropped (current %2)").arg(token).arg(m_previewGenerationToken));
        return;
    }
    hideProgressIndicator();
    m_isPDFGenerationRunning = false;
    if (pdf.isEmpty()) {
        previewFailed(QStringLiteral("PDF preview error: %1").arg(errorText.isEmpty() ? QStringLiteral("No PDF data returned") : errorText));
        return;
    }
    // QPdfDocument is given a file name here, so the bytes are put in a temporary file.
    // QTemporaryFile replaces the XXXXXX part with a unique one and deletes the file when the
    // object is destroyed.
    auto file = std::make_unique<QTemporaryFile>(QDir(platform::privateTempFolder()).filePath(QStringLiteral("preview-XXXXXX.pdf")));
    // A short write counts as failure. The flush is needed because the document opens the file by
    // name and would miss data still in the buffer.
    if (!file->open() || file->write(pdf) != pdf.size() || !file->flush()) {
        previewFailed(QStringLiteral("PDF preview error: the preview could not be kept"));
        return;
    }
    m_previewDocument->close();
    if (m_previewDocument->load(file->fileName()) != QPdfDocument::Error::None || m_previewDocument->pageCount() < 1) {
        // This closes the document while the local file object still exists; the file is deleted
        // when the method returns.
        previewFailed(QStringLiteral("PDF preview error: generated data had no pages"));
        return;
    }
    // Kept for as long as the preview is shown. The move deletes the previous preview's file,
    // which the document has already closed.
    m_previewFile = std::move(file);
    pageCountLabel->setText(QStringLiteral("Pages: %1").arg(m_previewDocument->pageCount()));
    previewView->setPageMode(QPdfView::PageMode::MultiPage);
    // The view uses its zoom factor in Custom mode alone; in the fit modes it works out its own
    // scale. The scale is then set to fit, so a new preview does not keep the old zoom.
    previewView->setZoomMode(QPdfView::ZoomMode::Custom);
    setZoomScale(fitScale());
    // Cleared after a successful load, since the preview now reflects the settings.
    setPreferencesDirty(false);
    Q_EMIT previewFinished(true);
}

// ---- Zoom

double PDFExportWindowController::fitScale() const {
    // Without a page to measure, 100% is the neutral answer, and it avoids a division by zero
    // below.
    if (m_previewDocument->pageCount() < 1) return 1.0;
    const double pageWidth = m_previewDocument->pagePointSize(0).width();
    if (pageWidth <= 0) return 1.0;
    // The view draws a point as logicalDpi / 72 pixels at scale 1.
    const double dpiScale = previewView->logicalDpiX() / 72.0;
    // Fits the width of the first page. At 96 dpi a page 612 points wide takes 816 pixels at scale
    // 1, so a viewport of 408 pixels gives 0.5.
    return double(previewView->viewport()->width()) / (pageWidth * dpiScale);
}

void PDFExportWindowController::setZoomScale(double scale) {
    // The factor is applied as given. A fit scale of 3.5 is shown as such, while the slider stops
    // at its end.
    previewView->setZoomFactor(scale);
    // Moves the slider without its signals, so that following the zoom is not taken for input and
    // does not call back into this method.
    const QSignalBlocker block(zoomSlider);
    zoomSlider->setValue(int(std::lround((std::clamp(scale, kZoomMin, kZoomMax) - kZoomMin) / (kZoomMax - kZoomMin) * kZoomSliderSteps)));
    // The conversion cuts off the fraction: 0.756 is shown as 75%.
    zoomLabel->setText(QStringLiteral("%1%").arg(qint64(scale * 100)));
}

void PDFExportWindowController::zoomSliderChanged(int position) {
    // The reverse of the mapping in setZoomScale: position 500 gives 0.25 + 2.75 * 0.5 = 1.625.
    setZoomScale(kZoomMin + (kZoomMax - kZoomMin) * double(position) / kZoomSliderSteps);
}

// Steps multiply, so one step out undoes one step in while neither limit is reached. From 2.5 a
// step would give 3.125 and is held at 3.0.
void PDFExportWindowController::zoomIn() { setZoomScale(std::min(previewView->zoomFactor() * 1.25, kZoomMax)); }
void PDFExportWindowController::zoomOut() { setZoomScale(std::max(previewView->zoomFactor() / 1.25, kZoomMin)); }
void PDFExportWindowController::zoomToFit() {
    if (m_previewDocument->pageCount() >= 1) setZoomScale(fitScale());
}

// ---- Save, print, close

QString PDFExportWindowController::saveStartFolder() const {
    // The order is the last export folder, then the folder of the source document, then the home
    // folder.
    QString folder = VTExportSavePanel::lastFolder();
    if (folder.isEmpty() && m_document) {
        QString source = m_document->originalFileLocation();
        if (source.isEmpty()) source = m_document->fileURL().toLocalFile();
        // A transient document's folder is not offered, nor is one that no longer exists.
        if (!source.isEmpty() && !m_document->isTransient() && QFileInfo(QFileInfo(source).absolutePath()).isDir())
            folder = QFileInfo(source).absolutePath();
    }
    if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return folder;
}

void PDFExportWindowController::saveButtonClicked() {
    // The generator is null once the window has closed. m_saving keeps a second click from
    // starting another save.
    if (!m_generator || m_saving) return;
    for (int i = 0; i < 4; ++i) {
        const QLineEdit* fields[4] = {marginTopField, marginBottomField, marginLeftField, marginRightField};
        if (fieldValue(fields[i]) != m_originalMargins[i]) {
            // One call stores and rebases all four margins, so the loop can stop at the first
            // difference.
            saveMarginPreferences();
            break;
        }
    }
    const QString proposed = m_defaultTitle.isEmpty() ? QString() : m_defaultTitle + QStringLiteral(".pdf");
    QString path;
    if (savePanelRunner()) {
        path = savePanelRunner()(this, proposed);
    } else {
        const QString start = QDir(saveStartFolder()).filePath(proposed);
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Save PDF"), start, QStringLiteral("PDF (*.pdf)"));
        // The dialog may return a name without the extension: "report.v2" becomes "report.v2.pdf",
        // while "REPORT.PDF" is kept. A path from the runner is used as it is.
        if (!path.isEmpty() && QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
            path += QStringLiteral(".pdf");
    }
    // An empty path means the user cancelled. This comes before the running preview is touched, so
    // cancelling costs nothing.
    if (path.isEmpty()) return;
    // Read after the dialog and not before, so the values are those in force when the save starts.
    const QSizeF size = effectivePageSize();
    const VTPDFMargins margins = currentMargins();
    const QString title = titleField->text();
    // One request at a time: a preview still running gives way and runs again after the save.
    if (m_isPDFGenerationRunning) {
        m_generator->cancelGeneration();
        m_isPDFGenerationRunning = false;
        m_restartPreviewAfterSave = true;
    }
    // Blocks a second save, printing and the deferred start of a preview until finishSave clears
    // it.
    m_saving = true;
    showProgressIndicator();
    QPointer<PDFExportWindowController> self(this);
    m_generator->generatePDF(
        m_htmlSource, size, margins, title, path, m_document.data(),
        [self](qint64 current, qint64 total) {
            QMetaObject::invokeMethod(self.data(), [self, current, total] {
                if (self) self->updateProgressIndicator(current, total);
            }, Qt::QueuedConnection);
        },
        [self, path](bool ok, const VTError& error) {
            if (!self) return;
            QMetaObject::invokeMethod(self.data(), [self, ok, path, message = error.message] {
                if (self) self->finishSave(ok, message, path);
            }, Qt::QueuedConnection);
        });
}

void PDFExportWindowController::finishSave(bool ok, const QString& errorText, const QString& path) {
    // Cleared first, because updatePreview further down would otherwise give up in its deferred
    // step.
    m_saving = false;
    hideProgressIndicator();
    // Emitted before the alert, so listeners do not have to wait for it.
    Q_EMIT saveFinished(ok);
    if (!ok) {
        alert(QStringLiteral("Failed to save PDF"),
              errorText.isEmpty() ? QStringLiteral("An unknown error occurred while saving the PDF.") : errorText);
    }
    const bool reveal = ok && defaults().boolForKey(QStringLiteral("revealSavedFileInFinder"));
    if (reveal) {
        // The application is the context and not this window, which closes after a successful save
        // and would take the timer's connection with it.
        QTimer::singleShot(2000, QCoreApplication::instance(), [path] { VTSharedExportServices().revealFileInFinder(path); });
    }
    // closeEvent has run already and left this step over, so the release happens here whether or
    // not the save succeeded.
    if (m_closedDuringSave) {
        // The window went while the save ran: now it can let go.
        windowWillClose();
        return;
    }
    if (ok) {
        closeWindow();
        return;
    }
    // Reached after a failure with the window still open: the preview that made way for the save
    // is started again.
    if (m_restartPreviewAfterSave) {
        m_restartPreviewAfterSave = false;
        updatePreview();
    }
}

void PDFExportWindowController::printButtonClicked() {
    if (!m_generator || m_saving) return;
    const QSizeF size = effectivePageSize();
    const VTPDFMargins margins{fieldValue(marginTopField), fieldValue(marginLeftField), fieldValue(marginBottomField),
                               fieldValue(marginRightField)};
    const QString title = titleField->text();
    if (m_isPDFGenerationRunning) {
        m_generator->cancelGeneration();
        m_isPDFGenerationRunning = false;
    }
    // Builds the overlay directly and not through showProgressIndicator, so printing starts
    // neither the hint clock nor the quote timer. createProgressOverlay gives the pointer a new
    // object right after the old one is scheduled for deletion.
    if (progressOverlay) progressOverlay->deleteLater();
    createProgressOverlay();
    progressOverlay->setVisible(true);
    progressLabel->setText(QStringLiteral("Preparing for printing..."));
    QPointer<PDFExportWindowController> self(this);
    m_generator->printPDFWithHTML(
        m_htmlSource, size, margins, title, m_document.data(),
        [self](qint64 current, qint64 total) {
            QMetaObject::invokeMethod(self.data(), [self, current, total] {
                if (self && self->progressLabel)
                    self->progressLabel->setText(QStringLiteral("Printing page %1 of %2...").arg(current).arg(total));
            }, Qt::QueuedConnection);
        },
        [self](bool ok, const VTError& error) {
            if (!self) return;
            QMetaObject::invokeMethod(self.data(), [self, ok, error] {
                if (!self) return;
                if (self->progressOverlay) self->progressOverlay->setVisible(false);
                // Success closes the window. A result that is not ok and carries no error leaves
                // it open without an alert.
                if (ok) self->closeWindow();
                else if (error) self->alert(QStringLiteral("Print Error"), error.message);
            }, Qt::QueuedConnection);
        });
}

void PDFExportWindowController::closeEvent(QCloseEvent* event) {
    event->accept();
    // During a save the closed window still exists, and a second close event must not repeat the
    // steps below.
    if (m_closed) return;
    m_closed = true;
    if (m_saving) {
        // The save runs to its end and reports; the rest of the close waits for it.
        m_closedDuringSave = true;
        if (m_document)
            platform::NotificationCenter::defaultCenter().post(
                QStringLiteral("PDFExportCancelled"), m_document.data(),
                {{QStringLiteral("document"), QVariant::fromValue(static_cast<QObject*>(m_document.data()))}});
        // The document has been told just above. With the pointer cleared, windowWillClose finds
        // no document and does not post the notification again.
        m_document.clear();
        return;
    }
    windowWillClose();
}

void PDFExportWindowController::windowWillClose() {
    // Observers go first: activating a profile further down may post notifications, which should
    // not reach a window that is being taken apart.
    for (quint64 token : m_notificationTokens) platform::NotificationCenter::defaultCenter().removeObserver(token);
    m_notificationTokens.clear();
    disconnect(m_dirtyConnection);
    stopExportProgressQuoteRotation();
    m_showRetryTimer.stop();
    if (m_generator) {
        m_generator->performCleanupAndCancel();
        m_generator->deleteLater();
        // The null pointer is what updatePreview, saveButtonClicked and printButtonClicked test to
        // see that the window is closed.
        m_generator = nullptr;
    }
    m_isPDFGenerationRunning = false;
    if (!m_profileToRestore.isEmpty()) {
        ExportProfileManager::sharedManager().activateProfileWithName(m_profileToRestore);
        m_profileToRestore.clear();
    }
    if (m_document && !m_closedDuringSave)
        platform::NotificationCenter::defaultCenter().post(
            QStringLiteral("PDFExportCancelled"), m_document.data(),
            {{QStringLiteral("document"), QVariant::fromValue(static_cast<QObject*>(m_document.data()))}});
    // After a close during a save the document pointer is null and this removes nothing. The
    // destructor then finds the entry by its window.
    openWindows().remove(m_document.data());
    deleteLater();
}

void PDFExportWindowController::alert(const QString& message, const QString& informative) {
    VTAlertRequest request;
    request.messageText = message;
    request.informativeText = informative;
    request.buttons = {QStringLiteral("OK")};
    request.style = VTAlertRequest::Style::Warning;
    // finishSave can raise an alert for a window that is already closed. Such a window is hidden
    // and is not used as the parent.
    VTSharedAccessPrompter()->runAlert(request, isVisible() ? this : nullptr);
}

// ---- Logo

void PDFExportWindowController::loadLogoFromPreferences() {
    const QByteArray data = VTHeaderFooterLogoData(defaults());
    QPixmap pixmap;
    // Data that cannot be decoded leaves the pixmap null and is treated like having no logo.
    if (!data.isEmpty()) pixmap.loadFromData(data);
    if (!pixmap.isNull()) {
        // Scales the copy on display, not the stored data. A logo of 400 by 100 becomes 96 by 24
        // in the well of 96 by 48.
        logoImageView->setPixmap(pixmap.scaled(logoImageView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        removeLogoButton->setEnabled(true);
    } else {
        logoImageView->clear();
        removeLogoButton->setEnabled(false);
    }
}

void PDFExportWindowController::setLogoFromFile(const QString& path) {
    QFile file(path);
    // The file's bytes are stored as they are, up to but not including 16 MiB. A file that cannot
    // be opened, is empty or is too large removes the current logo.
    if (file.open(QIODevice::ReadOnly) && file.size() > 0 && file.size() < 16 * 1024 * 1024)
        defaults().setObject(file.readAll(), QStringLiteral("headerFooterLogo"));
    else
        defaults().removeObjectForKey(QStringLiteral("headerFooterLogo"));
    defaults().synchronize();
    loadLogoFromPreferences();
}

void PDFExportWindowController::selectLogo() {
    VTOpenPanelRequest request;
    request.title = QStringLiteral("Choose a Logo");
    request.shouldEnableURL = [](const QUrl& url) {
        static const QStringList types = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("gif"), QStringLiteral("tiff")};
        // Folders stay enabled so that the user can open them. The suffix is lowered first, so
        // "LOGO.PNG" matches too.
        const QFileInfo info(url.toLocalFile());
        return info.isDir() || types.contains(info.suffix().toLower());
    };
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    // Cancelling leaves the current logo in place.
    if (result.chosen && !result.urls.isEmpty()) setLogoFromFile(result.urls.first().toLocalFile());
}

void PDFExportWindowController::removeLogo() {
    defaults().removeObjectForKey(QStringLiteral("headerFooterLogo"));
    defaults().synchronize();
    loadLogoFromPreferences();
}

// ---- Font size override controls

void PDFExportWindowController::setExportPrintFontSizeOverrideControlsHidden(bool hidden) {
    applyExportPrintFontSizeOverrideHidden(hidden, this);
}

// Walks the widget tree and recognises the font size controls by caption, range or unit, not by
// pointer. Changes to these in buildWindow must keep the tests here true.
void PDFExportWindowController::applyExportPrintFontSizeOverrideHidden(bool hidden, QWidget* view) {
    for (QObject* child : view->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // children() also holds layouts and other objects that are not widgets.
        if (!w) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            const QString t = button->text();
            if (t.contains(QLatin1String("Override base font size")) || t.contains(QLatin1String("Custom font size for export"))) {
                button->setHidden(hidden);
                button->setEnabled(!hidden);
                // Unchecking emits toggled, so a stored overrideBaseFontSize that was on is
                // switched off as well, not just hidden.
                if (hidden) button->setChecked(false);
            }
        } else if (auto* slider = qobject_cast<QSlider*>(w)) {
            // The test on the interval prevents a division by zero for sliders without ticks.
            const int ticks = slider->tickInterval() > 0 ? (slider->maximum() - slider->minimum()) / slider->tickInterval() + 1 : 0;
            // Leaves the zoom slider alone: its minimum is 0, below 9.
            if (slider->minimum() >= 9 && slider->maximum() <= 21 && ticks >= 10) {
                slider->setHidden(hidden);
                slider->setEnabled(!hidden);
            }
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            // Matches "9 pt" and "21 pt" but not "Top margin (pt):", which ends in a colon.
            if (label->text().endsWith(QLatin1String("pt"))) label->setHidden(hidden);
        }
        applyExportPrintFontSizeOverrideHidden(hidden, w);
    }
}

// ---- Progress display

void PDFExportWindowController::createProgressOverlay() {
    // The overlay is a child of the preview and owns the ring and both labels, so deleting it
    // removes them too. This method does not look at an older overlay: callers have to dispose of
    // that themselves.
    progressOverlay = new Overlay(previewView);
    progressOverlay->setGeometry(previewView->rect());
    progressIndicator = new VTRingProgressIndicator(progressOverlay);
    progressIndicator->resize(80, 80);
    progressIndicator->setRingColor(Qt::white, QColor::fromRgbF(1, 1, 1, 0.3f));
    progressIndicator->setRingThickness(6);
    progressIndicator->setRingRadius(35);
    progressLabel = new QLabel(QStringLiteral("Preparing..."), progressOverlay);
    progressLabel->resize(320, 30);
    QFont bold = progressLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(14);
    progressLabel->setFont(bold);
    progressLabel->setAlignment(Qt::AlignCenter);
    progressLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    progressHintLabel = new QLabel(VTExportProgressHintTracker::messageForTier(0), progressOverlay);
    progressHintLabel->resize(320, 72);
    QFont small = progressHintLabel->font();
    small.setPointSizeF(11);
    progressHintLabel->setFont(small);
    progressHintLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    progressHintLabel->setWordWrap(true);
    progressHintLabel->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 209); background: transparent;"));
    progressOverlay->show();
    layoutProgressElements();
}

void PDFExportWindowController::layoutProgressElements() {
    if (!progressOverlay) return;
    const int w = progressOverlay->width(), h = progressOverlay->height();
    const QSize ring = progressIndicator->size();
    // Centred 20 points above the middle, the lines below it.
    const int ringTop = int((h - ring.height()) * 0.5 - 20);
    // For a height of 600 and a ring of 80 the ring starts at 260 - 20 = 240, the status line at
    // 330 and the hint at 364.
    progressIndicator->move(int((w - ring.width()) * 0.5), ringTop);
    // At least 280 wide even in a narrow preview. With a width of 200 the line starts at -40 and
    // extends equally past both edges.
    const int line = std::max(280, w - 24);
    const int statusTop = ringTop + ring.height() + 10;
    progressLabel->setGeometry(int((w - line) * 0.5), statusTop, line, 30);
    progressHintLabel->setGeometry(int((w - line) * 0.5), statusTop + 34, line, 108);
}

void PDFExportWindowController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (progressOverlay && progressOverlay->isVisible()) {
        // The overlay is in no layout, so it has to follow the preview's size by hand.
        progressOverlay->setGeometry(previewView->rect());
        layoutProgressElements();
    }
}

void PDFExportWindowController::showProgressIndicator() {
    if (progressOverlay) {
        // deleteLater works on a later turn. Hiding now keeps the old overlay from showing through
        // the new one.
        progressOverlay->hide();
        progressOverlay->deleteLater();
        progressOverlay = nullptr;
    }
    createProgressOverlay();
    // Needs the new overlay: it resets that overlay's hint and starts the quote timer if an
    // overlay exists.
    resetExportProgressTracking();
    if (!isVisible()) {
        progressOverlay->hide();
        // The first preview is requested from the constructor, before the window is shown. The
        // timer calls this method again every 50 ms until the window is visible or the work has
        // ended.
        m_showRetryTimer.start(50);
        return;
    }
    progressOverlay->setGeometry(previewView->rect());
    progressOverlay->show();
    progressOverlay->raise();
    progressIndicator->showProgress(0.01);
    m_isShowingIndeterminateProgress = false;
    progressLabel->setText(QStringLiteral("Preparing..."));
    layoutProgressElements();
    progressOverlay->update();
}

void PDFExportWindowController::hideProgressIndicator() {
    if (progressOverlay) progressOverlay->hide();
    // Without this a retry still pending for a hidden window would bring the overlay back after
    // the work has ended.
    m_showRetryTimer.stop();
    m_isShowingIndeterminateProgress = false;
    stopExportProgressQuoteRotation();
    m_quoteMode = false;
    m_quoteSession.reset();
    m_exportProgressStart.invalidate();
    m_hint.reset();
}

void PDFExportWindowController::resetExportProgressTracking() {
    // Stops both timers before the clock, hint tier and quote mode start over, so a quote from the
    // previous run cannot land in the new overlay.
    stopExportProgressQuoteRotation();
    m_exportProgressStart.start();
    m_hint.reset();
    m_quoteMode = false;
    m_quoteSession.reset();
    if (progressHintLabel) progressHintLabel->setText(VTExportProgressHintTracker::messageForTier(0));
    scheduleExportProgressQuoteRotation();
}

void PDFExportWindowController::updateProgressIndicator(qint64 current, qint64 total) {
    if (!progressIndicator || !progressLabel) return;
    if (progressOverlay && progressOverlay->isVisible()) layoutProgressElements();
    // A repeat of the last report is dropped, which also saves the signal and the hint update.
    // Totals below -99999 are the exception and pass even when repeated.
    if (std::make_pair(current, total) == lastReport() && total >= -99999) return;
    lastReport() = {current, total};
    const VTPDFExportProgressStatus status = VTPDFExportProgressStatus::statusForCurrentPage(current, total);
    progressLabel->setText(status.label);
    Q_EMIT progressShown(current, total, status.label);
    if (status.indeterminate) {
        // The ring keeps its last value here. The hint tracker gets zeros for the page figures,
        // together with the real elapsed time.
        updateExportProgressHintWithLayoutPage(0, 0, 0);
        return;
    }
    progressIndicator->showProgress(status.progress);
    const VTExportProgressHintInput in = VTExportProgressHintInputForReport(current, total, m_hint);
    updateExportProgressHintWithLayoutPage(in.layoutPage, in.pageEstimate, in.finalizeStep);
}

void PDFExportWindowController::updateExportProgressHintWithLayoutPage(qint64 page, qint64 estimate, qint64 finalizeStep) {
    if (!progressHintLabel || !progressOverlay || !progressOverlay->isVisible() || m_quoteMode) return;
    // hideProgressIndicator invalidates the clock, so a report that comes without a reset starts
    // it anew.
    if (!m_exportProgressStart.isValid()) m_exportProgressStart.start();
    const double seconds = double(m_exportProgressStart.elapsed()) / 1000.0;
    progressHintLabel->setText(VTExportProgressHintTracker::messageForTier(m_hint.update(page, estimate, finalizeStep, seconds)));
}

void PDFExportWindowController::scheduleExportProgressQuoteRotation() {
    m_quoteStartTimer.stop();
    if (progressOverlay) m_quoteStartTimer.start(kQuoteDelayMs);
}

void PDFExportWindowController::scheduleExportProgressQuoteAdvance() {
    m_quoteAdvanceTimer.stop();
    m_quoteAdvanceTimer.start(kQuoteDelayMs);
}

void PDFExportWindowController::showNextExportProgressQuote() {
    if (!progressHintLabel || !m_quoteSession) return;
    // With no quote, or an empty one, the previous text stays.
    if (const std::optional<QString> quote = m_quoteSession->nextFormattedQuote(); quote && !quote->isEmpty())
        progressHintLabel->setText(*quote);
}

// Stops the timers but leaves m_quoteMode and the session alone. Methods that begin or end a run
// reset those themselves.
void PDFExportWindowController::stopExportProgressQuoteRotation() {
    m_quoteStartTimer.stop();
    m_quoteAdvanceTimer.stop();
}

// Null when the window was opened without a document, and after a close during a save.
MarkdownDocument* PDFExportWindowController::document() const {
    return m_document.data();
}
