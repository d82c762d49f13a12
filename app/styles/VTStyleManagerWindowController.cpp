// The style manager window: set-up, the list and its filter, the sample page and the
// window-wide commands.
#include "app/styles/VTStyleManagerWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/preview/VTAppShell.h"
#include "app/styles/VTSassCompiler.h"
#include "app/styles/VTStyleManager.h"
#include "app/styles/VTStyleServices.h"
#include "app/styles/VTStyleTableModel.h"
#include "app/styles/VTTypographyStyleGeneratorController.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"

namespace {

// The English text is itself the lookup key in the "SpecialWindows" table, so changing a string
// passed to sw() also changes which translation is found.
QString sw(const char* english) {
    return vtlocalized::localizedStringFromTable(QString::fromUtf8(english),
                                                 QStringLiteral("SpecialWindows"));
}

// Used when the template resource cannot be located. It carries just the two placeholders that
// previewHTMLWithCSS fills itself, so the preview is then a styled but empty body.
constexpr const char* kFallbackTemplate =
    "<html><head><style>@@INLINE_CSS@@</style></head><body class=\"@@BODY_CLASS@@\"></body></html>";

// The CSS as the content of a style element: nothing in it can end the element.
QString cssForStyleElement(const QString& css) {
    // An HTML parser ends a style element at "</style" in any letter case, even inside a CSS
    // string or comment. A backslash goes between the two characters: "a</STYLE>b" becomes
    // "a<\/STYLE>b". Within a CSS string the escaped slash still means a slash.
    QString out;
    out.reserve(css.size());
    const QString end = QStringLiteral("</style");
    qsizetype from = 0;
    for (qsizetype at = css.indexOf(end, 0, Qt::CaseInsensitive); at >= 0;
         at = css.indexOf(end, from, Qt::CaseInsensitive)) {
        out += QStringView(css).mid(from, at - from);
        out += QStringLiteral("<\\/");
        from = at + 2;  // the element name keeps its case
    }
    out += QStringView(css).mid(from);
    return out;
}

// The running app shell is asked first; the stored default is the fallback while no shell exists.
bool commandNumberSelectsStyles() {
    if (VTAppShell* app = VTAppShell::shared()) return app->commandNumberSelectsStyles();
    return platform::UserDefaults::standardUserDefaults().boolForKey(
        QStringLiteral("useCommandNumberForStyles"));
}

}  // namespace

VTStyleManagerWindowController::VTStyleManagerWindowController(QObject* parent)
    : QObject(parent) {}

VTStyleManagerWindowController::~VTStyleManagerWindowController() {
    // The observers sit in a centre that outlives this object, so they are removed by the tokens
    // collected in windowDidLoad.
    for (quint64 token : m_notificationTokens)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The typography controller may still have a sheet on the window, so it goes before the window
    // does. The window was created without a parent and is deleted here unless it is already gone.
    m_typographyController.reset();
    if (m_window) delete m_window.data();
}

QWidget* VTStyleManagerWindowController::window() {
    // The window is built on first use. buildWindow sets m_window before windowDidLoad runs, and
    // the methods called from there return early without it.
    if (!m_window) {
        buildWindow();
        windowDidLoad();
    }
    return m_window;
}

void VTStyleManagerWindowController::showWindow() {
    QWidget* w = window();
    if (const QScreen* screen = w->screen()) {
        const QRect area = screen->availableGeometry();
        // Centres on the area left free by panels. On an area of 1920 by 1080 at the origin, the
        // centre (959, 539) less half of 1100 by 700 puts the window at (409, 189).
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void VTStyleManagerWindowController::buildWindow() {
    auto* w = new QWidget(nullptr, Qt::Window);
    w->setObjectName(QStringLiteral("VTStyleManagerWindow"));
    w->resize(1100, 700);
    m_window = w;

    // Left: the list and its controls; right: the sample page, at 656 from the left, 20 from
    // the right, 28 from the top and 73 from the bottom.
    auto* main = new QHBoxLayout(w);
    main->setContentsMargins(0, 0, 20, 0);
    main->setSpacing(0);

    auto* left = new QWidget(w);
    left->setFixedWidth(656);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(20, 8, 20, 12);
    m_stylesHeadingLabel = new QLabel(left);
    QFont heading = m_stylesHeadingLabel->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.2);
    m_stylesHeadingLabel->setFont(heading);
    m_searchField = new QLineEdit(left);
    m_searchField->setClearButtonEnabled(true);
    // A line edit would otherwise take a drop as text. Refusing it lets the drag pass up to the
    // window.
    m_searchField->setAcceptDrops(false);
    m_tableView = new VTStyleManagerTableView(left);
    m_model = new VTStyleTableModel(this, this);
    m_tableView->setModel(m_model);
    m_tableView->verticalHeader()->hide();
    // The header has sections only once a model is set, so the resize mode and the column widths
    // must follow setModel().
    m_tableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_tableView->setColumnWidth(0, 48);
    m_tableView->setColumnWidth(2, 90);
    m_tableView->setColumnWidth(3, 64);
    m_tableView->setColumnWidth(4, 150);
    m_shortcutLegendLabel = new QLabel(left);
    m_showDisabledCheckbox = new QCheckBox(left);
    m_showDisabledCheckbox->setChecked(true);
    m_enabledCheckbox = new QCheckBox(left);
    m_enabledCheckbox->hide();

    auto* buttons = new QHBoxLayout();
    m_addStyleButton = new QPushButton(left);
    m_importStyleButton = new QPushButton(left);
    m_importStyleButton->setIcon(left->style()->standardIcon(QStyle::SP_DialogOpenButton));
    m_generateStyleButton = new QPushButton(left);
    m_galleryButton = new QPushButton(left);
    m_restoreBuiltinsButton = new QPushButton(left);
    for (QPushButton* b : {m_addStyleButton, m_importStyleButton, m_generateStyleButton,
                           m_galleryButton, m_restoreBuiltinsButton})
        buttons->addWidget(b);
    buttons->addStretch();
    leftLayout->addWidget(m_stylesHeadingLabel);
    leftLayout->addWidget(m_searchField);
    leftLayout->addWidget(m_tableView, 1);
    leftLayout->addWidget(m_shortcutLegendLabel);
    leftLayout->addWidget(m_showDisabledCheckbox);
    leftLayout->addLayout(buttons);
    main->addWidget(left);

    auto* right = new QWidget(w);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    auto* top = new QWidget(right);
    top->setFixedHeight(28);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 4, 0, 4);
    m_previewTitleLabel = new QLabel(top);
    topLayout->addWidget(m_previewTitleLabel);
    rightLayout->addWidget(top);
    auto* pageSlot = new QWidget(right);
    // installPreviewWebView finds the slot by this name, so the two strings must stay equal.
    pageSlot->setObjectName(QStringLiteral("previewSlot"));
    auto* pageLayout = new QVBoxLayout(pageSlot);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(pageSlot, 1);
    auto* bottom = new QWidget(right);
    bottom->setFixedHeight(73);
    auto* bottomLayout = new QHBoxLayout(bottom);
    m_darkPreviewCheckbox = new QCheckBox(bottom);
    bottomLayout->addWidget(m_darkPreviewCheckbox);
    bottomLayout->addStretch();
    rightLayout->addWidget(bottom);
    main->addWidget(right, 1);

    connect(m_addStyleButton, &QPushButton::clicked, this, [this] { addNewStyle(); });
    connect(m_importStyleButton, &QPushButton::clicked, this, [this] { importStyleFromDisk(); });
    connect(m_generateStyleButton, &QPushButton::clicked, this,
            [this] { generateTypographyStyle(); });
    // The opener is looked up at the click and not when the button is wired, so one registered
    // later still works; an empty one is skipped.
    connect(m_galleryButton, &QPushButton::clicked, this, [] {
        if (const auto open = VTStyleOpeners().openStyleGallery) open();
    });
    connect(m_restoreBuiltinsButton, &QPushButton::clicked, this,
            [this] { restoreAllBuiltinStyles(); });
    // clicked fires for user input and not for setChecked(), so setting a box from code does not
    // start a refilter or a preview.
    connect(m_showDisabledCheckbox, &QCheckBox::clicked, this,
            [this] { toggleShowDisabledStyles(m_showDisabledCheckbox); });
    connect(m_darkPreviewCheckbox, &QCheckBox::clicked, this,
            [this] { toggleDarkPreview(m_darkPreviewCheckbox); });
    // setModel() gives the view a new selection model, so this connection has to come after it.
    // While m_reloading is set the signal is ignored, since the code that reloads updates the
    // preview once at the end.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_reloading) updatePreviewForSelectedEntry();
    });
}

void VTStyleManagerWindowController::installPreviewWebView() {
    // Does nothing without a window or when the page already exists, so a repeated call does not
    // add a second view.
    if (m_previewWebView || !m_window) return;
    auto* slot = m_window->findChild<QWidget*>(QStringLiteral("previewSlot"));
    if (!slot) return;
    m_previewWebView = new platform::WebView(slot);
    slot->layout()->addWidget(m_previewWebView);
    // Files dropped on the page are imports, not pages to show.
    for (QWebEngineView* view : m_previewWebView->findChildren<QWebEngineView*>())
        view->setAcceptDrops(false);
}

void VTStyleManagerWindowController::windowDidLoad() {
    // The page is installed before refreshStyleData() below, so the first preview already has a
    // view to load into.
    installPreviewWebView();
    m_tableView->setStyleManagerDelegate(this);
    m_tableView->setAllowsRowReordering(true);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    localizeWindowChrome();
    if (m_searchField)
        connect(m_searchField, &QLineEdit::textChanged, this, [this] { searchFieldDidChange(); });
    auto& center = platform::NotificationCenter::defaultCenter();
    // The callbacks hold a guarded pointer and check it, so a notification that arrives after this
    // object is gone does nothing.
    QPointer<VTStyleManagerWindowController> self(this);
    m_notificationTokens << center.addObserver(
        QString::fromLatin1(VTStyleManager::kStyleMenuUpdatedNotification),
        [self](const platform::Notification&) {
            if (self) self->styleMenuDidUpdate();
        });
    m_notificationTokens << center.addObserver(
        QString::fromLatin1(platform::kUserDefaultsDidChangeNotification),
        [self](const platform::Notification&) {
            if (self) self->defaultsDidChangeForShortcutLegend();
        });
    // Runs after the delegate, labels and observers are in place, and fills the list, selects a
    // first row and loads its preview.
    refreshStyleData();
    setupPreviewDropView();
}

void VTStyleManagerWindowController::localizeWindowChrome() {
    if (!m_window) return;
    m_window->setWindowTitle(sw("Manage Styles"));
    m_stylesHeadingLabel->setText(sw("Styles"));
    m_searchField->setPlaceholderText(sw("Filter Styles"));
    m_addStyleButton->setText(sw("Add New Style"));
    m_generateStyleButton->setText(sw("Generate Style"));
    m_galleryButton->setText(sw("Style Gallery"));
    // The gallery belongs to another window; without it there is nothing to open.
    m_galleryButton->setVisible(bool(VTStyleOpeners().openStyleGallery));
    m_showDisabledCheckbox->setText(sw("Show disabled styles"));
    m_restoreBuiltinsButton->setText(sw("Restore built-in styles"));
    m_darkPreviewCheckbox->setText(sw("Dark Mode"));
    m_model->localizeHeaders();
    updateShortcutLegend();
}

void VTStyleManagerWindowController::updateShortcutLegend() {
    if (!m_shortcutLegendLabel) return;
    // The replacements run from the longer key pairs to the single sign. The first legend becomes
    // "Ctrl+1-9, Ctrl+Alt+1-0, Ctrl+Meta+1-0"; replacing the lone Command sign first would break
    // up the pairs and leave a bare Option or Control sign.
    QString legend = commandNumberSelectsStyles() ? sw("Shortcuts update based on order (⌘1-9, ⌥⌘1-0, ⌃⌘1-0)")
                                                  : sw("Shortcuts update based on order (⌥⌘1-0, ⌃⌘1-0)");
    // The keys as this desktop names them: Command is Ctrl, Option is Alt, Control is Meta.
    legend.replace(QStringLiteral("⌃⌘"), QStringLiteral("Ctrl+Meta+"))
        .replace(QStringLiteral("⌥⌘"), QStringLiteral("Ctrl+Alt+"))
        .replace(QStringLiteral("⌘"), QStringLiteral("Ctrl+"));
    m_shortcutLegendLabel->setText(legend);
}

void VTStyleManagerWindowController::defaultsDidChangeForShortcutLegend() {
    // Several defaults may change in a row. The first notification queues one update on the main
    // queue and the rest return here until it has run.
    if (m_legendUpdateQueued) return;
    m_legendUpdateQueued = true;
    QPointer<VTStyleManagerWindowController> self(this);
    platform::dispatchMainAsync([self] {
        if (!self) return;
        // Cleared before the update, so a change that comes in while the legend is being set
        // queues another round.
        self->m_legendUpdateQueued = false;
        self->updateShortcutLegend();
    });
}

void VTStyleManagerWindowController::styleMenuDidUpdate() {
    refreshStyleData();
}

// ---- the list ---------------------------------------------------------------------------------

void VTStyleManagerWindowController::reloadTable() {
    // Resetting the model and filling in cells can change the selection, so the flag keeps the
    // selection handler from loading previews for half-built rows.
    m_reloading = true;
    m_model->reload();
    for (int row = 0; row < m_visibleStyleEntries.size(); ++row) {
        for (const char* column : {kEnabledColumn, kActionsColumn}) {
            const int c = VTStyleTableModel::columnOf(QString::fromLatin1(column));
            // setIndexWidget() hands the cell to the view, which owns it from then on. A null cell
            // leaves the column to the model.
            if (QWidget* cell = tableViewViewForColumn(QString::fromLatin1(column), row))
                m_tableView->setIndexWidget(m_model->index(row, c), cell);
        }
    }
    m_reloading = false;
}

void VTStyleManagerWindowController::refreshStyleData() {
    if (!m_window) return;
    std::set<int> selected;
    if (m_tableView) selected = m_tableView->selectedRowSet();
    // The selection is remembered as identifiers, because row numbers lose their meaning once the
    // entries are replaced. This must happen before m_styleEntries and the visible list change.
    const QStringList remembered = identifiersForVisibleRowsAtIndexes(selected);

    m_styleEntries = VTStyleManager::sharedManager().orderedEntries();
    updateVisibleEntries();
    reloadTable();

    // reloadTable cleared the flag on its way out, so it is set again while the selection is
    // restored.
    m_reloading = true;
    // When none of the remembered styles is still visible, or nothing was selected, the first row
    // is taken. An empty list is left without a selection.
    if (!selectStylesWithIdentifiers(remembered) && !m_visibleStyleEntries.isEmpty()) {
        m_tableView->selectionModel()->select(
            m_model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_tableView->selectionModel()->setCurrentIndex(m_model->index(0, 0),
                                                       QItemSelectionModel::NoUpdate);
    }
    m_reloading = false;
    updateShortcutLegend();
    // The one preview update for the whole refresh, made once entries, rows and selection agree
    // again.
    updatePreviewForSelectedEntry();
}

void VTStyleManagerWindowController::updateVisibleEntries() {
    QList<VTStyleEntry> shown;
    for (const VTStyleEntry& entry : m_styleEntries) {
        // An entry must pass both tests. With a filter set, an entry without a name is dropped,
        // since there is nothing to match.
        if (!m_showsDisabledStyles && !entry.enabled()) continue;
        if (!m_filterText.isEmpty() &&
            (entry.name().isEmpty() || !fuzzyMatchString(m_filterText, entry.name())))
            continue;
        shown << entry;
    }
    m_visibleStyleEntries = shown;
    // Kept parallel to m_visibleStyleEntries, one index per shown row. If the entries at model
    // indexes 0, 1 and 2 exist and 1 is hidden, this holds 0 and 2, so visible row 1 stands for
    // model index 2. An entry the manager no longer finds is stored as -1.
    m_visibleModelIndexes.clear();
    VTStyleManager& list = VTStyleManager::sharedManager();
    for (const VTStyleEntry& entry : shown) {
        const qint64 index = list.indexForEntryWithIdentifier(entry.identifier());
        m_visibleModelIndexes << (index == VTStyleManager::kNotFound ? -1 : index);
    }
}

bool VTStyleManagerWindowController::fuzzyMatchString(const QString& filter, const QString& name) {
    if (filter.isEmpty()) return true;
    if (name.isEmpty()) return false;
    const QString f = filter.toLower();
    const QString n = name.toLower();
    // The filter's characters must occur in the name in the same order, but not side by side, and
    // case is ignored. "gh" matches "GitHub": g at 0 moves next to 1 and h at 3 moves it to 2, the
    // filter's length. "hg" fails, because no g follows the h.
    qsizetype next = 0;
    for (qsizetype i = 0; i < n.size() && next < f.size(); ++i)
        if (n[i] == f[next]) ++next;
    return next == f.size();
}

qint64 VTStyleManagerWindowController::modelIndexForVisibleRow(qint64 row) const {
    // Rows outside the visible list and rows stored as -1 both come out as kNotFound, so callers
    // have one value to test.
    if (row < 0 || row >= m_visibleModelIndexes.size()) return kNotFound;
    const qint64 index = m_visibleModelIndexes[row];
    return index < 0 ? kNotFound : index;
}

QStringList VTStyleManagerWindowController::identifiersForVisibleRowsAtIndexes(
    const std::set<int>& rows) const {
    QStringList identifiers;
    for (int row : rows) {
        // Rows that do not exist and entries without an identifier are skipped, so the result can
        // be shorter than the set of rows.
        if (row < 0 || row >= m_visibleStyleEntries.size()) continue;
        const QString identifier = m_visibleStyleEntries[row].identifier();
        if (!identifier.isEmpty()) identifiers << identifier;
    }
    return identifiers;
}

bool VTStyleManagerWindowController::selectStylesWithIdentifiers(const QStringList& identifiers) {
    if (identifiers.isEmpty() || !m_tableView) return false;
    // Identifiers that are empty, repeated or filtered out of view add no row. The ordered set
    // also gives the first and last row for the steps below.
    std::set<int> rows;
    QSet<QString> seen;
    for (const QString& identifier : identifiers) {
        if (identifier.isEmpty() || seen.contains(identifier)) continue;
        seen.insert(identifier);
        for (int row = 0; row < m_visibleStyleEntries.size(); ++row) {
            if (m_visibleStyleEntries[row].identifier() == identifier) {
                rows.insert(row);
                break;
            }
        }
    }
    // Returning before the selection is touched lets the caller choose its own fallback.
    if (rows.empty()) return false;
    QItemSelection selection;
    // Each range spans all columns of its row, because isRowSelected(), which selectedRow() and
    // the table use, wants the whole row selected.
    for (int row : rows)
        selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    QItemSelectionModel* model = m_tableView->selectionModel();
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current index without altering the selection just made; the default call
    // could reduce it to one row. The lowest selected row on screen becomes current, so
    // selectedRow() reports that one, while the view scrolls to the topmost.
    model->setCurrentIndex(m_model->index(*rows.rbegin(), 0), QItemSelectionModel::NoUpdate);
    m_tableView->scrollTo(m_model->index(*rows.begin(), 0));
    return true;
}

bool VTStyleManagerWindowController::selectStyleWithIdentifier(const QString& identifier) {
    if (identifier.isEmpty()) return false;
    return selectStylesWithIdentifiers({identifier});
}

int VTStyleManagerWindowController::selectedRow() const {
    if (!m_tableView || !m_tableView->selectionModel()) return -1;
    const QItemSelectionModel* model = m_tableView->selectionModel();
    const QModelIndex current = model->currentIndex();
    // The current row counts only while it is selected, because toggling a row off can leave it
    // current. Otherwise the selected row with the highest number is used, or -1 if there is none.
    if (current.isValid() && model->isRowSelected(current.row(), QModelIndex()))
        return current.row();
    const std::set<int> rows = m_tableView->selectedRowSet();
    return rows.empty() ? -1 : *rows.rbegin();
}

void VTStyleManagerWindowController::refilter(bool scrollFallback) {
    // Only this one style is carried over the filter change, unlike refreshStyleData, which
    // restores the whole selection. Its identifier must be read before updateVisibleEntries
    // replaces the list.
    const int row = selectedRow();
    const QString remembered =
        row >= 0 && row < m_visibleStyleEntries.size() ? m_visibleStyleEntries[row].identifier()
                                                       : QString();
    updateVisibleEntries();
    reloadTable();
    m_reloading = true;
    // An empty identifier also returns false, so no earlier selection and a style that is now
    // hidden both lead to the first row.
    if (!selectStyleWithIdentifier(remembered)) {
        if (!m_visibleStyleEntries.isEmpty()) {
            m_tableView->selectionModel()->select(
                m_model->index(0, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_tableView->selectionModel()->setCurrentIndex(m_model->index(0, 0),
                                                           QItemSelectionModel::NoUpdate);
            // Typing in the filter field asks for this scroll; switching the disabled styles on or
            // off leaves the scroll position to the view.
            if (scrollFallback) m_tableView->scrollTo(m_model->index(0, 0));
        } else {
            m_tableView->clearSelection();
        }
    }
    m_reloading = false;
    updatePreviewForSelectedEntry();
}

void VTStyleManagerWindowController::toggleShowDisabledStyles(QObject* sender) {
    auto* button = qobject_cast<QAbstractButton*>(sender);
    // A sender that is not a button counts as a request to show the disabled styles.
    m_showsDisabledStyles = button ? button->isChecked() : true;
    refilter(false);
}

void VTStyleManagerWindowController::searchFieldDidChange() {
    if (!m_searchField) return;
    m_filterText = m_searchField->text();
    refilter(true);
}

void VTStyleManagerWindowController::filterStyles() {
    searchFieldDidChange();
}

// ---- the sample page --------------------------------------------------------------------------

std::optional<QString> VTStyleManagerWindowController::cssStringForEntry(const VTStyleEntry& entry) {
    if (entry.isBuiltin()) {
        // Built-in styles are found through their resource name and read as they are; the Sass
        // step below applies to styles with a path of their own.
        const QString path = VTStyleManager::builtinStylesheetPath(entry.bundleResource());
        if (path.isEmpty()) return std::nullopt;
        return VTStyleManager::readStylesheetText(path).value;
    }
    if (entry.path().isEmpty()) return std::nullopt;
    const QString path = entry.path();
    // The file may be readable only while its stored grant is active. Start and stop are paired
    // under the same condition, and both reading and compiling happen in between, so a return
    // added there would have to end the access too.
    const QUrl grant = VASandboxFileAccess::getSecurityBookmark(QUrl::fromLocalFile(path));
    if (!grant.isEmpty()) VASandboxFileAccess::startAccessingSecurityScopedResource(grant);
    std::optional<QString> css = VTSassCompiler::pathUsesSass(path)
                                     ? VTSassCompiler::cssForStylesheetAtPath(path)
                                     : VTStyleManager::readStylesheetText(path).value;
    if (!grant.isEmpty()) VASandboxFileAccess::stopAccessingSecurityScopedResource(grant);
    return css;
}

QString VTStyleManagerWindowController::previewTemplateHTML() {
    // Only a template that was read and is not empty is kept. After the fallback or a failed read
    // the cache stays empty, so the next preview looks for the file again.
    if (!m_previewTemplateCache.isEmpty()) return m_previewTemplateCache;
    const QString path = platform::ResourceLocator::resourcePath(
        QStringLiteral("StylePreviewTemplate"), QStringLiteral("html"));
    if (path.isEmpty()) return QString::fromLatin1(kFallbackTemplate);
    const VTResult<QString> text = VTStyleManager::readStylesheetText(path);
    // An unreadable template gives an empty string, and the resulting page is then empty as well.
    if (!text) return QString();
    m_previewTemplateCache = *text.value;
    return m_previewTemplateCache;
}

QString VTStyleManagerWindowController::localizedPreviewHTMLFromTemplate(const QString& html) {
    QString out = html;
    // The texts are inserted as HTML: the paragraph brings its own strong, em and code tags, so
    // translations must keep valid markup.
    out.replace(QStringLiteral("@@PREVIEW_TITLE@@"), sw("Style Preview"));
    out.replace(QStringLiteral("@@PREVIEW_H1@@"), sw("Heading 1 styling"));
    out.replace(QStringLiteral("@@PREVIEW_H2@@"), sw("Heading 2 styling"));
    out.replace(QStringLiteral("@@PREVIEW_P1@@"),
                sw("Paragraph styling includes <strong>bold text</strong>, <em>italic text</em>, "
                   "inline <code>code text</code>, and a readable sentence for spacing."));
    return out;
}

QString VTStyleManagerWindowController::previewHTMLWithCSS(const QString& css, bool inverted) {
    // The page is filled first and the stylesheet goes in last, so that nothing in a stylesheet
    // is taken for a placeholder, and it cannot end its style element.
    QString html = previewTemplateHTML();
    // `html` is a copy, so the cached template keeps its placeholders for the next style.
    html.replace(QStringLiteral("@@BODY_CLASS@@"),
                 inverted ? QStringLiteral("inverted") : QString());
    html = localizedPreviewHTMLFromTemplate(html);
    const QString placeholder = QStringLiteral("@@INLINE_CSS@@");
    const QString safe = cssForStyleElement(css);
    QString out;
    out.reserve(html.size() + safe.size());
    qsizetype from = 0;
    // The page is cut at each placeholder and the pieces are joined with the stylesheet between
    // them. The search runs over `html` and never over `out`, so a stylesheet that contains the
    // placeholder text itself is not expanded again.
    for (qsizetype at = html.indexOf(placeholder); at >= 0;
         at = html.indexOf(placeholder, from)) {
        out += QStringView(html).mid(from, at - from);
        out += safe;
        from = at + placeholder.size();
    }
    out += QStringView(html).mid(from);
    return out;
}

bool VTStyleManagerWindowController::systemPrefersDarkAppearance() {
    return VTStyleAppearanceSource()->systemPrefersDarkAppearance(m_window);
}

bool VTStyleManagerWindowController::shouldUseInvertedPreview() {
    // The system appearance decides until the Dark Mode box is first clicked; from then on the
    // state of the box does.
    return m_previewOverrideEnabled ? m_previewOverrideInverted : systemPrefersDarkAppearance();
}

void VTStyleManagerWindowController::toggleDarkPreview(QObject* sender) {
    auto* button = qobject_cast<QAbstractButton*>(sender);
    if (!button) return;
    m_previewOverrideEnabled = true;
    m_previewOverrideInverted = button->isChecked();
    updatePreviewForSelectedEntry();
}

void VTStyleManagerWindowController::updatePreviewForSelectedEntry() {
    if (!m_window) return;
    const int row = selectedRow();
    QString html;
    // The row is checked against the visible list, as -1 stands for no selection. In that case the
    // title shows a dash and the page is blank.
    if (row >= 0 && row < m_visibleStyleEntries.size()) {
        const VTStyleEntry& entry = m_visibleStyleEntries[row];
        m_previewTitleLabel->setText(
            sw("Preview: %@").replace(QStringLiteral("%@"),
                                      entry.name().isEmpty() ? sw("Style") : entry.name()));
        // A stylesheet that is missing or fails to compile counts as empty, so the sample text
        // still appears, without the style.
        html = previewHTMLWithCSS(cssStringForEntry(entry).value_or(QString()),
                                  shouldUseInvertedPreview());
    } else {
        m_previewTitleLabel->setText(sw("Preview: —"));
        html = QStringLiteral("<body></body>");
    }
    // Recorded even when there is no web view to load it.
    m_lastPreviewHTML = html;
    if (m_previewWebView) m_previewWebView->loadHtml(html, QUrl());
}

// ---- commands -----------------------------------------------------------------------------------

int VTStyleManagerWindowController::runAlert(const QString& message, const QString& informative,
                                             const QStringList& buttons, bool warning) {
    VTAlertRequest request;
    request.messageText = message;
    request.informativeText = informative;
    request.buttons = buttons;
    request.style = warning ? VTAlertRequest::Style::Warning : VTAlertRequest::Style::Informational;
    // The prompter numbers its buttons from kAlertFirstButtonReturn. Subtracting it gives the
    // position in `buttons`, so the first button is 0 and the second is 1.
    return VTSharedAccessPrompter()->runAlert(request, m_window) - kAlertFirstButtonReturn;
}

void VTStyleManagerWindowController::postStyleMenuUpdated() {
    VTStyleManager::postStyleMenuUpdated();
}

void VTStyleManagerWindowController::restoreAllBuiltinStyles() {
    const int answer = runAlert(sw("Restore Default Styles"),
                                sw("Built-in styles will be re-enabled. Restore the default "
                                   "built-in order as well?"),
                                {sw("Keep Current Order"), sw("Restore Default Order")});
    // Both answers enable the built-in styles again; 1, the second button, also restores their
    // order. The button list above and this number have to change together.
    VTStyleManager::sharedManager().restoreAllBuiltinEntriesRestoringOrder(answer == 1);
    // The window refreshes itself before the notification tells the other listeners about the
    // change.
    refreshStyleData();
    postStyleMenuUpdated();
}

void VTStyleManagerWindowController::generateTypographyStyle() {
    // The pointer doubles as the sign that a sheet is open, so it must be reset after the sheet
    // ends or no further sheet could start.
    if (m_typographyController) return;  // one sheet at a time
    m_typographyController = std::make_unique<VTTypographyStyleGeneratorController>();
    QPointer<VTStyleManagerWindowController> self(this);
    // The callback is called by the controller it would destroy. Resetting m_typographyController
    // right here would delete that object while its own method is still running, hence the second,
    // queued step. Each step checks `self` again, as this object may go away between them.
    m_typographyController->beginSheetForWindow(window(), [self](int returnCode) {
        if (!self) return;
        self->typographySheetDidEnd(returnCode);
        // Released once its own call has returned.
        platform::dispatchMainAsync([self] {
            if (self) self->m_typographyController.reset();
        });
    });
}

void VTStyleManagerWindowController::typographySheetDidEnd(int returnCode) {
    // A return code of 1 reloads the list; with any other code it stays as it is.
    if (returnCode == 1) refreshStyleData();
}

void VTStyleManagerWindowController::ensureUserWritablePermissionsForStyleAtPath(
    const QString& path) {
    if (path.isEmpty()) return;
    // stat() and chmod() take the file name in the encoding of the file system, not as a QString.
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // The mode is read first because the owner bits are added to the existing ones. A file that
    // cannot be examined is logged and left alone.
    if (::stat(name.constData(), &st) != 0) {
        DDLogWarn(QStringLiteral("[Style Manager] Could not read style permissions for %1: %2")
                      .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    // The mask keeps the permission bits and drops the file type that st_mode also carries. Owner
    // read and write are then added and no bit is taken away: 0444 becomes 0644, and 0755 stays
    // 0755. A failure is logged and not reported to the caller.
    if (::chmod(name.constData(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0)
        DDLogWarn(QStringLiteral("[Style Manager] Could not update style permissions for %1: %2")
                      .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}
