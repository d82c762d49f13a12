// The export palette of a document window, the keywords pane routines of its bottom area, and
// the EPUB cover state of the EPUB save panel.
#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "app/analysis/VTDocumentProofing.h"
#include "app/document/DocumentStateManager.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/epub_docx/VTCoverBuilderController.h"
#include "app/epub_docx/VTCoverImageWell.h"
#include "app/epub_docx/VTEPUBGenerator.h"
#include "app/export/MarkdownDocumentExportProfiles.h"
#include "app/export/VTExportSavePanel.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTWindowChrome.h"
#include "app/document/VTTextBundle.h"
#include "platform/ui/WebView.h"
#include "platform/core/UserDefaults.h"

namespace {

// Describes one export button for the palette. A button that shows only an icon has no text, so
// its tooltip becomes the title. The command comes from the vtAction property, or from the object
// name when the property is unset, which lets a pane built elsewhere name its commands that way.
VTExportOption optionForButton(QAbstractButton* button, qsizetype index) {
    VTExportOption o;
    o.icon = button->icon();
    o.title = VTExportPaletteDisplayTitle(button->text().isEmpty() ? button->toolTip() : button->text());
    o.action = button->property("vtAction").toString();
    if (o.action.isEmpty()) o.action = button->objectName();
    if (o.action == u"saveMarkdown:")
        o.keywords = {QStringLiteral("md"), QStringLiteral("mmd")};
    else if (o.action == u"saveTextBundle:")
        o.keywords = {QStringLiteral("tb"), QStringLiteral("tp"), QStringLiteral("textpack")};
    else if (o.action == u"saveODT:")
        o.keywords = {QStringLiteral("odt"), QStringLiteral("opendocument")};
    // Ctrl is this platform's command key.
    if (index < 10) o.shortcutDisplay = QStringLiteral("Ctrl+%1").arg(index);
    // The index counts from 0, so the first option shows Ctrl+0 and the tenth Ctrl+9. With the
    // twelve buttons of makeWindowExportButton, TextBundle gets Ctrl+9 while OPML and DOC, at 10
    // and 11, show no shortcut.
    return o;
}

}  // namespace

// ---- Export palette --------------------------------------------------------------------------

std::function<int(MarkdownDocument&)>& VTDocumentExportCommands::readingHighlightCounter() {
    // Counts zero until another function is assigned through the returned reference. As a local
    // static it is built on first use, so it can be assigned even while other globals are still
    // being set up.
    static std::function<int(MarkdownDocument&)> counter = [](MarkdownDocument&) { return 0; };
    return counter;
}

// Makes the toggle for the status bar together with a pane of command buttons. The pane is not
// shown here; exportPaletteOptions reads its buttons' titles, icons, commands and positions to
// fill the palette.
QAbstractButton* VTDocumentExportCommands::makeWindowExportButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("exportButton"));
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setIcon(QIcon::fromTheme(QStringLiteral("document-export")));
    // An icon theme may lack this icon, and the button would then be an empty square without the
    // text.
    if (button->icon().isNull()) button->setText(QStringLiteral("Export"));
    button->setToolTip(QStringLiteral("Export"));
    // Connected to clicked and not to toggled, because showing and hiding the palette call
    // setChecked, which emits toggled and would run the command again.
    connect(button, &QToolButton::clicked, this, [this] { showExportPalette(); });
    // One button per command, three to a row, titled as the export buttons are.
    m_ownIcons = std::make_unique<QScrollArea>();
    auto* pane = new QWidget;
    struct Entry {
        const char* title;
        const char* action;
        const char* icon;
    };
    // The order here becomes the order in the palette and so decides the shortcut numbers. An
    // action must match a command that performCommand knows, written with its trailing colon.
    static constexpr Entry entries[] = {
        {"Export Markdown File", "saveMarkdown:", "text-x-generic"},
        {"Export HTML", "saveHTML:", "text-html"},
        {"Export PDF", "saveContinuousPDFWithProfile:", "application-pdf"},
        {"Export Paginated PDF", "savePaginatedPDFWithProfile:", "application-pdf"},
        {"Export EPUB", "saveEPUB:", "x-office-document"},
        {"Export DOCX", "saveDOCX:", "x-office-document"},
        {"Export OpenDocument", "saveODT:", "x-office-document"},
        {"Export RTF", "saveRTF:", "text-rtf"},
        {"Export RTFD", "saveRTFD:", "text-rtf"},
        {"Export TextBundle", "saveTextBundle:", "package-x-generic"},
        {"Export OPML", "saveOPML:", "text-x-generic"},
        {"Export DOC", "saveDocHack:", "x-office-document"},
    };
    int i = 0;
    for (const Entry& e : entries) {
        auto* b = new QToolButton(pane);
        b->setText(QLatin1String(e.title));
        b->setIcon(QIcon::fromTheme(QLatin1String(e.icon)));
        b->setProperty("vtAction", QLatin1String(e.action));
        // The position is what exportPaletteOptions sorts by. Entry 4 falls in column 1 of row 1,
        // at x = 8 + 112 = 120 and y = 8 + 40 = 48.
        b->setGeometry(8 + (i % 3) * 112, 8 + (i / 3) * 40, 104, 32);
        const QString action = QLatin1String(e.action);
        connect(b, &QToolButton::clicked, this, [this, action] {
            if (m_document) performCommand(*m_document, action);
        });
        ++i;
    }
    // Adding 2 before dividing rounds the number of rows up: 12 buttons give 14 / 3 = 4 rows and a
    // height of 168, and a thirteenth would add a fifth row.
    pane->resize(8 + 3 * 112, 8 + ((i + 2) / 3) * 40);
    // The scroll area takes ownership of the pane, and the pane already owns its buttons.
    m_ownIcons->setWidget(pane);
    setExportPane(button, m_ownIcons.get());
    return button;
}

void VTDocumentExportCommands::setExportPane(QAbstractButton* exportButton, QScrollArea* exportIcons) {
    m_exportButton = exportButton;
    m_exportIcons = exportIcons;
}

// Only direct children of the pane that are buttons count, so labels and buttons nested in other
// widgets are left out. Without a pane the list is empty.
VTExportOptionList VTDocumentExportCommands::exportPaletteOptions() const {
    QList<QAbstractButton*> buttons;
    QWidget* pane = m_exportIcons ? m_exportIcons->widget() : nullptr;
    if (pane)
        for (QObject* child : pane->children())
            if (auto* button = qobject_cast<QAbstractButton*>(child)) buttons << button;
    // Top row first, left to right within a row (the toolkit's y grows downwards).
    std::stable_sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
        const QRect fa = a->geometry(), fb = b->geometry();
        // Rows are told apart by exact y, so a button placed one pixel lower than its neighbour
        // sorts into a later row.
        return fa.y() != fb.y() ? fa.y() < fb.y() : fa.x() < fb.x();
    });
    VTExportOptionList options;
    // The size of the list before the append is the new option's index, which numbers the
    // shortcuts without gaps.
    for (QAbstractButton* button : buttons) options << optionForButton(button, options.size());
    return options;
}

// Works as a toggle: called while the palette is open, it closes it. Otherwise it clears the
// bottom area, fills the palette anew and shows it over the document's window.
void VTDocumentExportCommands::showExportPalette() {
    MarkdownDocument* doc = m_document;
    if (!doc || doc->isHTML()) return;
    // A Quick Look preview gets no palette, unless it is a PDF import.
    if (doc->kind().isQuickLookPreview && !doc->isPDFImportDocument()) return;
    // Either sign of an open palette is enough, so a flag and a panel that disagree are both reset
    // by hideExportPalette.
    if (m_exporting || (m_palette && m_palette->isVisible())) {
        hideExportPalette();
        return;
    }
    // The other panes of the bottom area close.
    if (m_bottom.wordCountField) m_bottom.wordCountField->setChecked(false);
    if (m_bottom.clearStatisticsFlags) m_bottom.clearStatisticsFlags();
    if (m_bottom.tabView && m_bottom.tabView->count() > 0) m_bottom.tabView->setCurrentIndex(0);
    if (m_bottom.keywordDrawerButton && m_bottom.keywordDrawerButton->isChecked()) {
        // Detaching the panel takes it out of the window without deleting it, so it can be shown
        // again later.
        if (m_bottom.tempKeywordsPanel) m_bottom.tempKeywordsPanel->setParent(nullptr);
        m_bottom.keywordDrawerButton->setChecked(false);
        if (m_bottom.moveScrollContentOrigin) m_bottom.moveScrollContentOrigin(-117);
    }
    // The palette and its target are made once and reused, while its options are read from the
    // buttons at each showing.
    if (!m_palette) {
        m_palette = std::make_unique<ExportPalettePanelController>();
        VTExportPaletteTarget target;
        target.document = doc;
        target.hasAction = [](QObject*, const QString& action) {
            // Actions carry a trailing colon and commandNames() does not: "saveHTML:" is looked up
            // as "saveHTML". A command missing from that list is reported as unavailable.
            QString name = action;
            if (name.endsWith(u':')) name.chop(1);
            return commandNames().contains(name);
        };
        target.performAction = [](QObject* document, const QString& action) {
            if (auto* d = qobject_cast<MarkdownDocument*>(document)) performCommand(*d, action);
        };
        // The palette calls back at a time of its own choosing, so the callback checks that this
        // object still exists.
        QPointer<VTDocumentExportCommands> self(this);
        target.didDismiss = [self](QObject*) {
            if (self) self->exportPaletteDidDismissByUser();
        };
        m_palette->setTarget(target);
    }
    m_palette->setExportOptions(exportPaletteOptions());
    QWidget* window = doc->windowForSheet();
    if (!window) window = QApplication::activeWindow();
    // With no window to attach to, the method leaves before the flag and the button are set, so
    // neither claims an open palette.
    if (!window) return;
    m_palette->presentForWindow(window);
    m_exporting = true;
    if (m_exportButton) m_exportButton->setChecked(true);
}

// The flag drops before dismiss(), so anything that runs during the dismissal already finds the
// palette marked as closed.
void VTDocumentExportCommands::hideExportPalette() {
    m_exporting = false;
    if (m_palette) m_palette->dismiss();
    if (m_exportButton) m_exportButton->setChecked(false);
}

// Called back by the palette when the user closes it, so it only resets the button and the flag
// and does not dismiss again.
void VTDocumentExportCommands::exportPaletteDidDismissByUser() {
    if (m_exportButton && m_exportButton->isChecked()) m_exportButton->setChecked(false);
    m_exporting = false;
}

// Only buttons whose tag lies from 201 to 205, both included, lose keyboard focus. A button
// without a tag reads as 0 and keeps it.
void VTDocumentExportCommands::VTKeywordsPaneDisableFocusRings(QWidget* view) {
    if (!view) return;
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
        const int tag = button->property("tag").toInt();
        if (tag >= 201 && tag <= 205) {
            button->setFocusPolicy(Qt::NoFocus);
            button->setAttribute(Qt::WA_MacShowFocusRect, false);
        }
    }
}

namespace {

// An installed openBottomDrawer hook takes precedence. Without one the drawer of the preview
// window's chrome is used, and nothing happens for an HTML document or a window without chrome.
void openDrawer(VTDocumentExportCommands& commands, MarkdownDocument& doc, bool open, int height) {
    if (commands.bottomArea().openBottomDrawer) {
        commands.bottomArea().openBottomDrawer(open, height);
    } else if (VTPreviewWindow* window = VTPreviewWindow::forDocument(&doc)) {
        if (!doc.isHTML() && window->chrome()) window->chrome()->openBottomDrawer(open, height);
    }
}

}  // namespace

// Waits for the next turn of the event loop, so the event being handled finishes before the drawer
// moves.
void VTDocumentExportCommands::openKeywordsDrawerLater() {
    QPointer<VTDocumentExportCommands> self(this);
    QTimer::singleShot(0, this, [self] {
        // The document may have closed between the call and this turn.
        if (!self || !self->m_document) return;
        openDrawer(*self, *self->m_document, true, 136);
        platform::WebView* view = self->m_document->webView();
        // Focus moves to the preview only if the document has a window.
        if (view && self->m_document->windowForSheet()) view->setFocus();
    });
}

// Deferred like the opening, so an open and a close requested in the same turn run in the order
// they were asked for.
void VTDocumentExportCommands::closeKeywordsDrawerLater() {
    QPointer<VTDocumentExportCommands> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_document) openDrawer(*self, *self->m_document, false, 118);
    });
}

// ---- EPUB cover state ------------------------------------------------------------------------

QUrl VTDocumentExportCommands::documentStateURLForPersistence() const {
    // The URL is the key under which the cover design is saved. A text bundle is keyed by its
    // folder instead of the file inside it, and an empty URL means there is nothing to save under.
    if (!m_document) return QUrl();
    if (m_document->kind().isTextBundle) {
        const QString folder = VTTextBundle::of(*m_document).textBundleDirectoryPath();
        if (!folder.isEmpty()) return QUrl::fromLocalFile(folder);
    }
    return m_document->fileURL();
}

std::optional<QVariantMap> VTDocumentExportCommands::savedEPUBCoverState() const {
    const QUrl url = documentStateURLForPersistence();
    // This also protects the uses of m_document below, since the URL is empty when there is no
    // document.
    if (url.isEmpty()) return std::nullopt;
    const std::optional<QVariantMap> state =
        DocumentStateManager::sharedManager().syncPerDocumentUIStateForDocumentURL(
            url, VTDocumentViews::of(*m_document).viewInstanceID(),
            VTDocumentViews::of(*m_document).isAlternateView());
    if (!state) return std::nullopt;
    const QVariant design = state->value(QStringLiteral("epubCover"));
    // A stored value of another type counts as no design, so callers get a map or nothing.
    if (design.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return design.toMap();
}

void VTDocumentExportCommands::persistEPUBCoverState(const QVariantMap& design) {
    const QUrl url = documentStateURLForPersistence();
    // An empty design is not written, so it cannot replace one saved earlier. The view ID and the
    // alternate flag passed below must be the ones savedEPUBCoverState reads with, or the design
    // would not be found again.
    if (url.isEmpty() || design.isEmpty()) return;
    DocumentStateManager::sharedManager().saveStateUpdatesSynchronously(
        {{QStringLiteral("epubCover"), design}}, url,
        VTDocumentViews::of(*m_document).viewInstanceID(),
        VTDocumentViews::of(*m_document).isAlternateView());
}

// Changes only the metadata held with the render texts, starting from an empty dictionary if there
// is none. The document's text is not edited.
void VTDocumentExportCommands::mirrorCoverIntoMetadata(const QString& path) {
    if (!m_document) return;
    MultiMarkdown::MetadataDictionary metadata = m_document->renderTexts().metadata().value_or(MultiMarkdown::MetadataDictionary());
    metadata.insert(QStringLiteral("coverimage"), path);
    m_document->renderTexts().setMetadata(metadata);
}

// Remembers the document's file path beside the cover. An empty path clears the choice but leaves
// an earlier coverimage entry in the metadata.
void VTDocumentExportCommands::setCoverImagePath(const QString& path) {
    m_coverImagePath = path;
    if (m_document) m_coverDocumentPath = m_document->fileURL().toLocalFile();
    if (!path.isEmpty()) mirrorCoverIntoMetadata(path);
}

void VTDocumentExportCommands::showEPUBCoverBuilder() {
    if (!m_document) return;
    QPointer<VTDocumentExportCommands> self(this);
    QWidget* anchor = m_coverGroup ? m_coverGroup->window() : nullptr;
    VTCoverBuilderController::presentWithTitle(
        m_epubTitle ? m_epubTitle->text() : QString(), m_epubAuthor ? m_epubAuthor->text() : QString(),
        savedEPUBCoverState(), anchor,
        [self](const std::optional<QString>& coverPath, const std::optional<QVariantMap>& design) {
            // The builder answers through this callback, by which time the document or this object
            // may be gone.
            if (!self || !self->m_document) return;
            // The design and the rendered file are handled separately, so a design is kept even
            // when no cover file came with it.
            if (design && !design->isEmpty()) self->persistEPUBCoverState(*design);
            if (coverPath && !coverPath->isEmpty()) {
                self->setCoverImagePath(*coverPath);
                self->m_coverWell->setImageFromPath(*coverPath);
                self->m_showsDefaultCover = false;
            }
        });
}

// Prefers the title field, then the title metadata, then the note's title, then "Untitled". It
// uses m_document unchecked, as coverAuthorText can too, so callers must check it first, as
// updateDefaultCoverImage does.
QString VTDocumentExportCommands::coverTitleText() const {
    if (m_epubTitle && !m_epubTitle->text().isEmpty()) return m_epubTitle->text();
    QString title = m_document->renderTexts().metaValue(QStringLiteral("title"), m_document->noteTitle());
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

QString VTDocumentExportCommands::coverAuthorText() const {
    if (m_epubAuthor && !m_epubAuthor->text().isEmpty()) return m_epubAuthor->text();
    return m_document->renderTexts().metaValue(QStringLiteral("author"), authorDefault());
}

void VTDocumentExportCommands::updateDefaultCoverImage() {
    if (!m_document || !m_coverWell) return;
    // A chosen or designed cover wins over the drawn one; only an empty path leads to the default
    // below.
    if (!m_coverImagePath.isEmpty()) {
        m_coverWell->setImageFromPath(m_coverImagePath);
        m_showsDefaultCover = false;
        return;
    }
    const QImage cover = VTEPUBGenerator::generateDefaultCoverImageForPreview(coverTitleText(), coverAuthorText());
    // If no image could be drawn, the well keeps its picture, and the flag and the counter stay as
    // they were.
    if (cover.isNull()) return;
    m_coverWell->setPixmap(QPixmap::fromImage(cover));
    m_showsDefaultCover = true;
    ++m_defaultCoverDraws;
}

// Tells a cover rendered by the builder from a picture the user picked, by the start of the file
// name alone. The folder plays no part, and upper and lower case must match.
bool VTDocumentExportCommands::coverPathIsGeneratedDesign(const QString& path) {
    return QFileInfo(path).fileName().startsWith(QStringLiteral("Vantry-EPUB-Cover-"));
}

// Renders the saved design again with the present title and author. False means that no design is
// saved or that rendering gave no file, and the cover is then left unchanged.
bool VTDocumentExportCommands::applySavedEPUBCoverRendering() {
    const std::optional<QVariantMap> design = savedEPUBCoverState();
    if (!design || design->isEmpty()) return false;
    const std::optional<QString> path = VTCoverBuilderController::renderedCoverPathWithTitle(
        m_epubTitle ? m_epubTitle->text() : QString(), m_epubAuthor ? m_epubAuthor->text() : QString(), design);
    if (!path || path->isEmpty()) return false;
    setCoverImagePath(*path);
    m_coverWell->setImageFromPath(*path);
    m_showsDefaultCover = false;
    return true;
}

void VTDocumentExportCommands::epubMetadataDidChange(QObject* field) {
    if (field != m_epubTitle && field != m_epubAuthor) return;
    // A cover the user chose is kept.
    if (!m_coverImagePath.isEmpty() && !coverPathIsGeneratedDesign(m_coverImagePath)) return;
    // A saved design is redrawn first. Only when that fails and no path is set does the plain
    // default get drawn, so a generated cover that cannot be redrawn stays in place.
    if (!applySavedEPUBCoverRendering() && m_coverImagePath.isEmpty()) updateDefaultCoverImage();
}

// Without the flag a second call would connect the fields again, and one keystroke would redraw
// the cover twice.
void VTDocumentExportCommands::observeEPUBFields() {
    // Once per document: the fields live as long as the document.
    if (m_epubFieldsObserved) return;
    m_epubFieldsObserved = true;
    for (QLineEdit* field : {m_epubTitle.data(), m_epubAuthor.data()})
        connect(field, &QLineEdit::textChanged, this, [this, field] { epubMetadataDidChange(field); });
}

namespace {

// Every preview window's status bar gets the export palette's toggle, and showing the palette
// closes the temporary keywords panel, from the program's start.
const bool g_exportInWindowChrome = [] {
    VTWindowChrome::addPartInstaller(VTWindowChrome::kStatusButtonRank, [](VTWindowChrome& chrome) {
        MarkdownDocument* doc = chrome.document();
        VTPreviewWindow* window = chrome.window();
        if (!doc || !window) return;
        QStatusBar* bar = window->statusBar();
        bar->addPermanentWidget(VTDocumentExportCommands::forDocument(*doc).makeWindowExportButton(bar));
    });
    VTWindowChrome::addPartInstaller(VTWindowChrome::kPartsLinkRank, [](VTWindowChrome& chrome) {
        MarkdownDocument* doc = chrome.document();
        if (!doc || !chrome.window()) return;
        VTDocumentProofing* proofing = VTDocumentProofing::forDocument(doc);
        VTDocumentExportCommands::BottomArea& area = VTDocumentExportCommands::forDocument(*doc).bottomArea();
        // Hands the drawer button and the panel to the bottom area. Until that is done,
        // showExportPalette finds no drawer button and skips closing the drawer.
        area.keywordDrawerButton = proofing->keywordDrawerButton();
        area.tempKeywordsPanel = proofing->tempKeywordsPanel();
    });
    return true;
}();

}  // namespace
