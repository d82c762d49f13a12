// The eight panes of the older preferences window and the actions of their controls.
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSlider>
#include <QStringConverter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <unistd.h>

#include "app/classic_editor/KBLinedTextView.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/HTMLCleanup.h"
#include "app/settings/AppPrefsDelegate.h"
#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/QFPrefBackgroundView.h"
#include "app/settings/VTExtensionTokenCompleter.h"
#include "app/settings/VTInstalledApps.h"
#include "app/settings/VTKeywordTextField.h"
#include "app/settings/VTLegacyStyleList.h"
#include "app/settings/VTSettingsCatalog.h"
#include "app/settings/VTSettingsDefaultsAccess.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "app/settings/VTSettingsRowView.h"
#include "app/settings/VTSettingsSpecialControls.h"
#include "app/settings/VTSettingsTextEditors.h"
#include "app/preview/VTAppShell.h"
#include "app/styles/QFAdditionalJSWindowController.h"
#include "app/settings/VTPreferenceValueTransformers.h"
#include "app/styles/VTSassCompiler.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Workspace.h"

namespace {
using platform::defaults;

// Holds the home folder set by setHomeFolderOverride() for the life of the process. Being a local
// static, it is created at first use. An empty string means that there is no override.
QString& homeOverride() {
    static QString home;
    return home;
}

constexpr int kPaneWidth = 700;
// An upper bound, not the height of each pane: makePane() works out the height from the content,
// and longer content scrolls.
constexpr int kPaneMaximumHeight = 640;

// The plain rows of one pane (the catalogue's rows of its section): each change refreshes
// them all, as a card of the Settings window does.
class VTPrefsPaneRows : public QWidget, public VTSettingsRowViewDelegate {
  public:
    using QWidget::QWidget;
    // Guarded pointers that own nothing: a row that has been destroyed turns null and is skipped
    // by refreshAll() instead of dangling.
    QList<QPointer<VTSettingsRowView>> rows;
    void settingsRowViewDidChange() override { refreshAll(); }
    void refreshAll() {
        for (const auto& row : std::as_const(rows))
            if (row) row->refresh();
    }
};

// The kinds of the catalogue that this window shows through controls of its own.
bool kindShownElsewhere(const VTSettingItem& item) {
    // These kinds have hand-built controls in the pane builders, for instance the shortcut
    // recorders in General and the YAML menu in Advanced. A catalogue row as well would show the
    // same setting twice.
    switch (item.kind.type) {
        case VTSettingKind::shortcutRecorder:
        case VTSettingKind::previewStylePopup:
        case VTSettingKind::headerFooterFontPopup:
        case VTSettingKind::yamlHandling:
        case VTSettingKind::exportProfileControls:
            return true;
        case VTSettingKind::actionButton:
            // No protected locations on Linux: nothing to grant.
            return item.kind.action == VTSettingsButtonAction::grantFullDiskAccess;
        default:
            return false;
    }
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Tries the encodings from the surest to the loosest: a byte order mark, then strict UTF-8, then
// Latin-1, which accepts any byte and so can't fail. A lone byte E9 has no mark and is no valid
// UTF-8, so it reads as "é".
QString decodedText(const QByteArray& bytes) {
    if (const auto encoding = QStringConverter::encodingForData(bytes)) {
        QStringDecoder decoder(*encoding);
        return decoder.decode(bytes);
    }
    if (const auto utf8 = VTPath::decodeUtf8Strict(bytes)) return *utf8;
    return QString::fromLatin1(bytes);
}

QPushButton* button(const QString& title, const QString& name, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    return b;
}
}  // namespace

// ---- Panes

const QStringList& AppPrefsWindowController::paneIdentifiers() {
    // The order here is the order in which setupToolbar() adds the panes. The same strings are the
    // keys of m_panes and the section ids that makePane() looks up in the catalogue, so a new pane
    // needs its entry in all of these places.
    static const QStringList identifiers = {QStringLiteral("General"), QStringLiteral("Preview"),
                                            QStringLiteral("Style"),   QStringLiteral("Processor"),
                                            QStringLiteral("Apps"),    QStringLiteral("Proofing"),
                                            QStringLiteral("Export"),  QStringLiteral("Advanced")};
    return identifiers;
}

QString AppPrefsWindowController::paneLabel(const QString& identifier) {
    // No "Preferences" table is shipped: every label is its fallback.
    if (identifier == QLatin1String("Apps")) return QStringLiteral("Applications");
    // The other identifiers double as their labels: "Export" is shown as "Export".
    return identifier;
}

// Works in two parts. The panes and observers are made at the first call only. The rest runs at
// every call: it adds the views again and brings rows, colour, font menu and YAML menu in line
// with the stored values.
void AppPrefsWindowController::setupToolbar() {
    if (!m_panesBuilt) {
        // Set before the panes are built, so a call that comes back in during the building doesn't
        // build a second set.
        m_panesBuilt = true;
        m_panes.insert(QStringLiteral("General"), buildGeneralPane());
        m_panes.insert(QStringLiteral("Preview"), buildPreviewPane());
        m_panes.insert(QStringLiteral("Style"), buildStylePane());
        m_panes.insert(QStringLiteral("Processor"), buildProcessorPane());
        m_panes.insert(QStringLiteral("Apps"), buildAppsPane());
        m_panes.insert(QStringLiteral("Proofing"), buildProofingPane());
        m_panes.insert(QStringLiteral("Export"), buildExportPane());
        m_panes.insert(QStringLiteral("Advanced"), buildAdvancedPane());
        // Renaming, deleting, reordering and selecting an entry in the Style pane post this
        // notice, so none of them has to call the default style menu directly.
        m_styleMenuObserver = platform::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(VTStyleManager::kStyleMenuUpdatedNotification),
            [this](const platform::Notification&) { reloadDefaultPreviewStyleMenu(); });
        // A profile chosen or preferences imported while the window is open change the colour.
        m_defaultsColorObserver = platform::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(platform::kUserDefaultsDidChangeNotification), [this](const platform::Notification&) {
                // The notice can arrive on whichever thread changed the defaults, but widgets may
                // be touched on the main thread only. Elsewhere the reload is queued there.
                if (platform::isMainThread())
                    loadHeaderFooterColor();
                else
                    platform::dispatchMainAsync([this] { loadHeaderFooterColor(); });
            });
        // Documents may have been opened or closed in the meantime, and the font size controls
        // depend on them. With this object as the context, the connection ends when the controller
        // is destroyed.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) updateExportFontSizeOverrideVisibility();
        });
    }
    for (const QString& identifier : paneIdentifiers()) {
        addView(m_panes.value(identifier), identifier, paneLabel(identifier));
        // The answer depends on the documents open now, so it is worked out at each call and not
        // just when the pane is built.
        if (identifier == QLatin1String("Export")) updateExportFontSizeOverrideVisibility();
    }
    for (QWidget* pane : std::as_const(m_panes)) refreshPaneRows(pane);
    loadHeaderFooterColor();
    reloadDefaultPreviewStyleMenu();
    if (m_fontsMenuButton) {
        // Clearing and filling change the current index. The blocker keeps these steps from being
        // taken for a choice.
        QSignalBlocker blocker(m_fontsMenuButton);
        m_fontsMenuButton->clear();
        m_fontsMenuButton->addItems(fontMenuTitles());
        // A stored font that isn't in the list gives index -1, so the menu shows no selection.
        // setHeaderFooterFont() ignores that state, and the stored name survives.
        m_fontsMenuButton->setCurrentIndex(m_fontsMenuButton->findText(defaults().stringForKey(QStringLiteral("headerFooterFont"))));
    }
    setSelectedYAMLHandlingType();
}

void AppPrefsWindowController::windowDidLoad() {
    DBPrefsWindowController::windowDidLoad();
    // Built once, so that token fields are there to be found.
    setupToolbar();
    setupTokenFieldAutocompletion();
    // The logo's label and its Remove button are made with the Export pane, so this has to come
    // after setupToolbar().
    loadLogoFromPreferences();
}

// Builds the frame shared by all panes: the hand-built controls on top, the catalogue's rows of
// the section below, and a fixed footer. The set shownElsewhere names the settings that the
// controls already cover, by stored key or by item id. With "documentTabbingMode" in it, an item
// stored under that key gets no row.
QWidget* AppPrefsWindowController::makePane(const QString& section, QWidget* controls,
                                            const QSet<QString>& shownElsewhere) {
    // Maps a section to the object name of its pane. A section missing from this table would get a
    // pane with an empty name.
    static const QHash<QString, QString> outlets = {
        {QStringLiteral("General"), QStringLiteral("generalPreferenceView")},
        {QStringLiteral("Preview"), QStringLiteral("previewPreferenceView")},
        {QStringLiteral("Style"), QStringLiteral("customCSSPreferenceView")},
        {QStringLiteral("Processor"), QStringLiteral("behaviorPreferenceView")},
        {QStringLiteral("Apps"), QStringLiteral("appsPreferenceView")},
        {QStringLiteral("Proofing"), QStringLiteral("proofingPreferenceView")},
        {QStringLiteral("Export"), QStringLiteral("printingPreferenceView")},
        {QStringLiteral("Advanced"), QStringLiteral("advancedPreferenceView")}};
    // Made without a parent. The caller puts it into m_panes, and setupToolbar() then hands it to
    // addView().
    auto* pane = new QFPrefBackgroundView;
    pane->setObjectName(outlets.value(section));
    auto* outer = new QVBoxLayout(pane);
    outer->setContentsMargins(14, 10, 10, 10);
    auto* scroll = new QScrollArea(pane);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Neither the viewport nor the rows widget fills its background, so the pane's own background
    // shows through.
    scroll->viewport()->setAutoFillBackground(false);
    auto* rows = new VTPrefsPaneRows;
    rows->setObjectName(QStringLiteral("paneRows"));
    rows->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 8, 0);
    // May be null: the Preview pane consists of catalogue rows alone.
    if (controls) column->addWidget(controls);
    for (const VTSettingsSection& s : settingsCatalog()) {
        if (s.id != section) continue;
        for (const VTSettingsSubsection& card : s.subsections) {
            QList<VTSettingItem> shown;
            for (const VTSettingItem& item : card.items) {
                const QString key = item.kind.storedKey();
                // An item without a stored key can be matched by its id only; the empty key itself
                // is never looked up in the set.
                if (kindShownElsewhere(item) || (!key.isEmpty() && shownElsewhere.contains(key)) ||
                    shownElsewhere.contains(item.id))
                    continue;
                shown << item;
            }
            // A card whose items all have controls elsewhere gets no heading, which would
            // otherwise stand over nothing.
            if (shown.isEmpty()) continue;
            column->addSpacing(6);
            column->addWidget(heading(VTLocalizedSettingsString(card.titleKey), rows));
            for (const VTSettingItem& item : shown) {
                auto* row = new VTSettingsRowView(item, s.id, card.id, rows);
                // Makes the container hear of each change in this row. Without it, the other rows
                // of the pane would keep showing their old state.
                row->delegate = rows;
                // The window's opacity reads as a percentage here ("75%"); it is stored as
                // the fraction.
                if (item.kind.type == VTSettingKind::slider && item.kind.defaultsKey == QLatin1String("alphaLevel")) {
                    row->sliderValueText = [](double v) { return PercentageTransform::transformedValue(v); };
                    // Run again once the formatter is set, so the text beside the slider is a
                    // percentage from the start and not only after the first change.
                    row->refresh();
                }
                rows->rows << row;
                column->addWidget(row);
            }
        }
    }
    column->addStretch();
    scroll->setWidget(rows);
    outer->addWidget(scroll);
    // The footer belongs to the outer layout and not to the scrolled column, so its button stays
    // in view however far the rows are scrolled.
    auto* footer = new QHBoxLayout;
    footer->addStretch();
    QPushButton* refresh = button(QStringLiteral("Update Previews"), QStringLiteral("savePrefsAndRefresh"), pane);
    connect(refresh, &QPushButton::clicked, this, [this] { savePrefsAndRefresh(); });
    footer->addWidget(refresh);
    outer->addLayout(footer);
    // Measured after all rows are in place. A content height of 300 gives a pane of 370; 900 would
    // give 970 and is cut to 640, where the content scrolls; 100 gives 170, which the lower bound
    // on the next line raises to 260.
    const int height = std::min(kPaneMaximumHeight, rows->sizeHint().height() + 70);
    pane->setFixedSize(kPaneWidth, std::max(height, 260));
    return pane;
}

void AppPrefsWindowController::refreshPaneRows(QWidget* pane) {
    if (!pane) return;
    // The class has no Q_OBJECT macro of its own, so its type alone would match any QWidget and
    // the name picks the right one. "paneRows" must therefore stay unique within a pane.
    if (auto* rows = pane->findChild<VTPrefsPaneRows*>(QStringLiteral("paneRows"))) rows->refreshAll();
}

// togglePopover() is given nothing but the button, so the object name set here is what tells one
// popover's button from another.
QAbstractButton* AppPrefsWindowController::makePopoverButton(const QString& identifier, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(identifier);
    b->setText(QStringLiteral("ⓘ"));
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, [this, b] { togglePopover(b); });
    return b;
}

QWidget* AppPrefsWindowController::buildGeneralPane() {
    auto* box = new QWidget;
    auto* form = new QFormLayout(box);
    // Keys and labels are matched by position, so both lists need the same length and order. The
    // key also becomes the recorder's object name.
    const QStringList keys = {QStringLiteral("globalHotkey"), QStringLiteral("globalRaiseHotkey"),
                              QStringLiteral("globalActionPaletteKey")};
    const QStringList labels = {QStringLiteral("Bring Vantry forward:"), QStringLiteral("Raise the front preview:"),
                                QStringLiteral("Quick Action palette:")};
    for (int i = 0; i < keys.size(); ++i) {
        auto* recorder = new VTSettingsShortcutRecorderView(keys[i], box);
        recorder->setObjectName(keys[i]);
        if (i == 2)
            recorder->setToolTip(QStringLiteral(
                "Click to record a shortcut for opening the Quick Action palette when Vantry is the active application."));
        m_shortcutRecorders << recorder;
        form->addRow(labels[i], recorder);
    }
    auto* tabbing = new QComboBox(box);
    tabbing->setObjectName(QStringLiteral("documentTabbingMode"));
    // The titles come from the catalogue, but what gets stored is the position in the menu. The
    // catalogue must therefore list the options in the order of the stored numbers, starting at 0.
    for (const VTSettingsSection& s : settingsCatalog())
        for (const VTSettingsSubsection& card : s.subsections)
            for (const VTSettingItem& item : card.items)
                if (item.kind.defaultsKey == QLatin1String("documentTabbingMode"))
                    for (const VTSettingOption& option : item.kind.options)
                        tabbing->addItem(VTLocalizedSettingsString(option.titleKey));
    // The running shell's mode is preferred. The stored number serves when there is no shell.
    const qint64 mode = VTAppShell::shared() ? VTAppShell::shared()->documentTabbingMode()
                                                 : defaults().integerForKey(QStringLiteral("documentTabbingMode"));
    // A number outside the menu shows the first entry: with three entries, 7 gives index 0.
    // Nothing is stored by this, since "activated" fires only for a choice made by the user.
    tabbing->setCurrentIndex(mode >= 0 && mode < tabbing->count() ? int(mode) : 0);
    connect(tabbing, &QComboBox::activated, this, [this] { documentTabbingModeChanged(); });
    m_documentTabbingModePopUp = tabbing;
    form->addRow(QStringLiteral("Open documents in tabs:"), tabbing);
    QPushButton* reset = button(QStringLiteral("Reset Alerts"), QStringLiteral("resetAlerts"), box);
    connect(reset, &QPushButton::clicked, this, [this] {
        resetAlerts();
        togglePrefsDirty();
    });
    form->addRow(QString(), reset);
    // Packages update through the system's package manager: no updater controls.
    auto* updater = new QWidget(box);
    updater->setObjectName(QStringLiteral("updaterContainer"));
    updater->hide();
    m_updaterContainer = updater;
    return makePane(QStringLiteral("General"), box,
                    {QStringLiteral("documentTabbingMode"), QStringLiteral("resetAlerts")});
}

QWidget* AppPrefsWindowController::buildPreviewPane() {
    return makePane(QStringLiteral("Preview"), nullptr, {});
}

QWidget* AppPrefsWindowController::buildStylePane() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(heading(QStringLiteral("Custom styles"), box));
    // The controller is the model's parent, not the table, as other methods read and reload the
    // list through m_cssList.
    m_cssList = new VTLegacyStyleListModel(this);
    auto* table = new VTLegacyStyleTableView(box);
    table->setObjectName(QStringLiteral("customCSS"));
    table->setModel(m_cssList);
    // Qt's own header sorting stays off. The handler below sorts the model itself, which lets it
    // pick the direction by asking the model.
    table->setSortingEnabled(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionsClickable(true);
    table->verticalHeader()->hide();
    table->setMinimumHeight(140);
    connect(table->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int) {
        // A click on an unsorted list sorts it upwards, and a click on a sorted list sorts it
        // downwards.
        m_cssList->sort(0, m_cssList->isSorted() ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    // Asked while a row is being dragged, and changes nothing. The move itself is done by the drop
    // handler on the next line.
    table->canDrop = [this](int dragged, int row) { return validateStyleDrop(dragged, row); };
    table->drop = [this](int dragged, int row) { return acceptStyleDrop(dragged, row); };
    connect(m_cssList, &VTLegacyStyleListModel::renameRequested, this, [this](int row, const QString& name) {
        // The row counts in the order shown, so the entry is taken from the arranged list. In the
        // stored list the same number could mean another entry while the table is sorted.
        QVariantList entries = m_cssList->arrangedObjects();
        // A row out of range, or an entry that is no map, is left alone, as there is no name in it
        // to replace.
        if (row < 0 || row >= entries.size() || entries.at(row).typeId() != QMetaType::QVariantMap) return;
        QVariantMap entry = entries.at(row).toMap();
        entry.insert(QStringLiteral("name"), name);
        entries[row] = entry;
        // Read before storeStyleEntries() reloads the model and put back afterwards, so that the
        // selection survives a reload that drops it. With nothing selected the value is -1 and
        // nothing is selected later.
        const int selected = m_tableView && m_tableView->currentIndex().isValid() ? m_tableView->currentIndex().row() : -1;
        storeStyleEntries(entries);
        if (m_tableView && selected >= 0) m_tableView->selectRow(selected);
        VTStyleManager::postStyleMenuUpdated();
    });
    // Has to follow setModel(): the view gets a new selection model with each model, and a
    // connection to an earlier one would hear nothing.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        VTStyleManager::postStyleMenuUpdated();
    });
    m_tableView = table;
    column->addWidget(table);
    auto* buttons = new QHBoxLayout;
    QPushButton* add = button(QStringLiteral("Add…"), QStringLiteral("selectCustomCSSFile"), box);
    QPushButton* remove = button(QStringLiteral("Remove"), QStringLiteral("deleteCustomStyle"), box);
    QPushButton* reveal = button(QStringLiteral("Show in Folder"), QStringLiteral("revealCSS"), box);
    QPushButton* manage = button(QStringLiteral("Style Manager…"), QStringLiteral("openStyleManagerWindow"), box);
    QPushButton* scripts = button(QStringLiteral("Additional Scripts…"), QStringLiteral("openJSWindow"), box);
    QPushButton* gallery = button(QStringLiteral("Style Gallery…"), QStringLiteral("openGallery"), box);
    connect(add, &QPushButton::clicked, this, [this] { selectCustomCSSFile(); });
    connect(remove, &QPushButton::clicked, this, [this] { deleteCustomStyle(); });
    connect(reveal, &QPushButton::clicked, this, [this] { revealCSS(); });
    connect(manage, &QPushButton::clicked, this, [this] { openStyleManagerWindow(); });
    connect(scripts, &QPushButton::clicked, this, [this] { openJSWindow(); });
    connect(gallery, &QPushButton::clicked, this, [this] {
        // Looked up at the click and not captured, so the pane can be built whether or not there
        // is a window yet.
        if (AppPrefsDelegate* win = window()) win->openGallery();
    });
    for (QPushButton* b : {add, remove, reveal, manage, scripts, gallery}) buttons->addWidget(b);
    buttons->addStretch();
    column->addLayout(buttons);

    auto* form = new QFormLayout;
    m_defaultPreviewStyleButton = new VTSettingsPreviewStylePopupView(box);
    m_defaultPreviewStyleButton->setObjectName(QStringLiteral("defaultPreviewStyle"));
    m_defaultPreviewStyleButton->onSelectionChange = [this] { togglePrefsDirty(); };
    form->addRow(QStringLiteral("Default preview style:"), m_defaultPreviewStyleButton);
    auto* highlight = new QCheckBox(QStringLiteral("Highlight code syntax"), box);
    highlight->setObjectName(QStringLiteral("syntaxHighlight"));
    auto* poetry = new QCheckBox(QStringLiteral("Treat code blocks as poetry"), box);
    poetry->setObjectName(QStringLiteral("codeIsPoetry"));
    // Both boxes get their state before the handlers are connected, and the handlers listen to
    // "clicked", which setChecked() doesn't emit. Loading therefore stores nothing.
    highlight->setChecked(defaults().boolForKey(QStringLiteral("syntaxHighlight")));
    poetry->setChecked(defaults().boolForKey(QStringLiteral("codeIsPoetry")));
    // The same rule that setCodeIsPoetry() keeps later: while code counts as poetry, highlighting
    // can't be chosen.
    highlight->setEnabled(!poetry->isChecked());
    connect(highlight, &QCheckBox::clicked, this, [this](bool on) {
        defaults().setBool(on, QStringLiteral("syntaxHighlight"));
        togglePrefsDirty();
    });
    connect(poetry, &QCheckBox::clicked, this, [this](bool on) {
        defaults().setBool(on, QStringLiteral("codeIsPoetry"));
        // Does the other half of the change, switching highlighting off or making it available
        // again. It also marks the preferences as changed, so this handler doesn't have to.
        setCodeIsPoetry(on);
    });
    m_syntaxHighlightButton = highlight;
    m_codeIsPoetryButton = poetry;
    auto* highlightRow = new QHBoxLayout;
    highlightRow->addWidget(highlight);
    highlightRow->addWidget(makePopoverButton(QStringLiteral("codeblockwarning"), box));
    highlightRow->addStretch();
    form->addRow(QString(), highlightRow);
    form->addRow(QString(), poetry);
    m_popupCSSEditor = new VTSettingsPopoverEditorTriggerView(
        QStringLiteral("additionalCSS"), VTSettingsPopoverEditorStyle::css, QStringLiteral("Edit CSS…"),
        QStringLiteral("Additional CSS"), 290, box);
    m_popupCSSEditor->setObjectName(QStringLiteral("additionalCSS"));
    m_popupCSSEditor->onTextChange = [this] { togglePrefsDirty(); };
    m_popupEditor = new VTSettingsPopoverEditorTriggerView(
        QStringLiteral("additionalMathJaxConfig"), VTSettingsPopoverEditorStyle::json, QStringLiteral("Edit JSON…"),
        QStringLiteral("MathJax configuration"), 290, box);
    m_popupEditor->setObjectName(QStringLiteral("additionalMathJaxConfig"));
    m_popupEditor->onTextChange = [this] { togglePrefsDirty(); };
    form->addRow(QStringLiteral("Additional CSS:"), m_popupCSSEditor);
    form->addRow(QStringLiteral("MathJax configuration:"), m_popupEditor);
    column->addLayout(form);
    return makePane(QStringLiteral("Style"), box,
                    {QStringLiteral("syntaxHighlight"), QStringLiteral("codeIsPoetry"), QStringLiteral("additionalCSS"),
                     QStringLiteral("additionalMathJaxConfig"), QStringLiteral("manageStyles"),
                     QStringLiteral("moreThemes")});
}

QWidget* AppPrefsWindowController::buildProcessorPane() {
    auto* box = new QWidget;
    auto* form = new QFormLayout(box);
    auto* processor = new QComboBox(box);
    processor->setObjectName(QStringLiteral("defaultProcessor"));
    for (const VTSettingsSection& s : settingsCatalog())
        for (const VTSettingsSubsection& card : s.subsections)
            for (const VTSettingItem& item : card.items)
                if (item.kind.type == VTSettingKind::stringPopup && item.kind.defaultsKey == QLatin1String("defaultProcessor"))
                    for (const VTSettingStringOption& option : item.kind.stringOptions)
                        processor->addItem(VTLocalizedSettingsString(option.titleKey), option.value);
    // The stored value is matched against the item data, because the visible titles are localised.
    // An unknown value gives -1 and shows the first entry, while the stored value stays as it is.
    const int current = processor->findData(defaults().stringForKey(QStringLiteral("defaultProcessor")));
    processor->setCurrentIndex(current >= 0 ? current : 0);
    connect(processor, &QComboBox::activated, this, [this, processor](int index) {
        // Must come first, since setDefaultProcessor() reads the value back from the defaults to
        // set the flags that depend on it.
        defaults().setObject(processor->itemData(index).toString(), QStringLiteral("defaultProcessor"));
        setDefaultProcessor();
    });
    m_defaultProcessorPopup = processor;
    form->addRow(QStringLiteral("Default processor:"), processor);

    // Builds one block of checkbox, path, status and arguments. Tag 0 is the processor and tag 1
    // the preprocessor, as in updateCustomProcessorField() and setProcessorStatus(). This lambda
    // may capture by reference because it runs only within this method. The handlers inside it run
    // much later and therefore copy their keys and tag.
    const auto addProcessorRows = [&](int tag, const QString& title, const QString& useKey, const QString& key,
                                      const QString& argumentsKey) {
        auto* use = new QCheckBox(title, box);
        use->setObjectName(useKey);
        use->setChecked(defaults().boolForKey(useKey));
        connect(use, &QCheckBox::clicked, this, [this, useKey](bool on) {
            defaults().setBool(on, useKey);
            togglePrefsDirty();
        });
        auto* useRow = new QHBoxLayout;
        useRow->addWidget(use);
        if (tag == 0) useRow->addWidget(makePopoverButton(QStringLiteral("customprocessorwarning"), box));
        useRow->addStretch();
        form->addRow(QString(), useRow);
        auto* field = new VTPrefsTextField(box);
        field->setObjectName(key);
        field->setProperty("tag", tag);
        field->setText(defaults().stringForKey(key));
        auto* status = new QLabel(box);
        status->setObjectName(tag == 0 ? QStringLiteral("processorStatusField") : QStringLiteral("preProcessorStatusField"));
        status->hide();
        QPushButton* choose =
            button(QStringLiteral("Choose…"),
                   tag == 0 ? QStringLiteral("selectCustomProcessorScript") : QStringLiteral("selectCustomPreProcessorScript"),
                   box);
        connect(field, &QLineEdit::editingFinished, this, [this, field, key, tag] {
            // editingFinished can also come when an untouched field loses the focus. Without this
            // test, merely passing through the field would repeat the check and mark the
            // preferences as changed.
            if (defaults().stringForKey(key) == field->text() && !field->isModified()) return;
            // Cleared by hand, because setText() resets the mark only when the check succeeds. A
            // rejected path would otherwise count as freshly edited each time the focus leaves.
            field->setModified(false);
            // The text is stored as typed before the check, which reads it from the defaults. If
            // the check fails, this raw text is what stays stored.
            defaults().setObject(field->text(), key);
            updateCustomProcessorField(tag);
        });
        connect(choose, &QPushButton::clicked, this, [this, tag] {
            if (tag == 0)
                selectCustomProcessorScript();
            else
                selectCustomPreProcessorScript();
        });
        auto* pathRow = new QHBoxLayout;
        pathRow->addWidget(field, 1);
        pathRow->addWidget(choose);
        pathRow->addWidget(status);
        form->addRow(tag == 0 ? QStringLiteral("Processor path:") : QStringLiteral("Preprocessor path:"), pathRow);
        auto* arguments = new VTPrefsTextField(box);
        arguments->setObjectName(argumentsKey);
        arguments->setText(defaults().stringForKey(argumentsKey));
        connect(arguments, &QLineEdit::editingFinished, this, [this, arguments, argumentsKey] {
            // Trims the text in the field first, so that the next line stores the trimmed form: "
            // -x " is stored as "-x".
            updateCustomProccessorArgumentsField(arguments);
            defaults().setObject(arguments->text(), argumentsKey);
            togglePrefsDirty();
        });
        form->addRow(QStringLiteral("Arguments:"), arguments);
        if (tag == 0) {
            m_customProcessorField = field;
            m_processorStatusField = status;
        } else {
            m_customPreProcessorField = field;
            m_preProcessorStatusField = status;
        }
    };
    addProcessorRows(0, QStringLiteral("Use a custom processor"), QStringLiteral("useCustomMarkdownProcessor"),
                     QStringLiteral("customMarkdownProcessor"), QStringLiteral("customProcessorArguments"));
    addProcessorRows(1, QStringLiteral("Use a custom preprocessor"), QStringLiteral("useCustomPreprocessor"),
                     QStringLiteral("customPreprocessor"), QStringLiteral("customPreprocessorArguments"));
    QPushButton* predicate = button(QStringLiteral("When to Use…"), QStringLiteral("openProcessorPredicateEditor"), box);
    connect(predicate, &QPushButton::clicked, this, [this, predicate] { openProcessorPredicateEditor(predicate); });
    form->addRow(QString(), predicate);
    return makePane(QStringLiteral("Processor"), box, {QStringLiteral("defaultProcessor")});
}

QWidget* AppPrefsWindowController::buildAppsPane() {
    auto* box = new QWidget;
    auto* form = new QFormLayout(box);
    auto* extensions = new QLineEdit(box);
    extensions->setObjectName(QStringLiteral("folderPreviewExtensions"));
    extensions->setPlaceholderText(VTLocalizedSettingsString(QStringLiteral("setting.folderPreviewExtensions.placeholder")));
    extensions->setText(settingsTokenListText(QStringLiteral("folderPreviewExtensionsArray")));
    connect(extensions, &QLineEdit::editingFinished, this, [this, extensions] {
        // The counterpart of settingsTokenListText() above: the text is turned back into the
        // stored list, and isn't saved as one string.
        settingsSetTokenList(extensions->text(), QStringLiteral("folderPreviewExtensionsArray"));
        togglePrefsDirty();
    });
    m_folderPreviewExtensionsTokenField = extensions;
    form->addRow(QStringLiteral("Folder preview extensions:"), extensions);
    return makePane(QStringLiteral("Apps"), box, {QStringLiteral("folderPreviewExtensionsArray")});
}

QWidget* AppPrefsWindowController::buildProofingPane() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    // Adds a titled word list and returns its field. The name in builtIn serves as the button's
    // object name and as the list handed to loadDefaultAvoidWords(). An empty name, as for the
    // words to highlight, means no built-in list and so no button.
    const auto addList = [&](const QString& key, const QString& title, const QString& builtIn) {
        auto* titleRow = new QHBoxLayout;
        titleRow->addWidget(heading(title, box));
        titleRow->addStretch();
        if (!builtIn.isEmpty()) {
            QPushButton* load = button(QStringLiteral("Load Built-in List"), builtIn, box);
            connect(load, &QPushButton::clicked, this, [this, builtIn] { loadDefaultAvoidWords(builtIn); });
            titleRow->addWidget(load);
        }
        column->addLayout(titleRow);
        auto* field = new VTKeywordTextField(box);
        field->setObjectName(key);
        field->setPlainText(defaults().stringForKey(key));
        field->setMinimumHeight(100);
        column->addWidget(field);
        return field;
    };
    m_avoidWordsField = addList(QStringLiteral("avoidWords"), QStringLiteral("Words to avoid"),
                                QStringLiteral("defaultAvoidWords"));
    m_alternateWordsField = addList(QStringLiteral("alternateWords"), QStringLiteral("Words with alternatives"),
                                    QStringLiteral("defaultAlternateWords"));
    m_highlightWordsField = addList(QStringLiteral("highlightWords"), QStringLiteral("Words to highlight"), QString());
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch();
    QPushButton* save = button(QStringLiteral("Save Word Lists"), QStringLiteral("endEditing"), box);
    connect(save, &QPushButton::clicked, this, [this, save] {
        // Takes the focus away from the word field first, so whatever the field does on losing it
        // is done before endEditing() reads the text.
        save->setFocus();
        endEditing();
    });
    saveRow->addWidget(save);
    column->addLayout(saveRow);
    return makePane(QStringLiteral("Proofing"), box,
                    {QStringLiteral("avoidWords"), QStringLiteral("alternateWords"), QStringLiteral("highlightWords")});
}

QWidget* AppPrefsWindowController::buildExportPane() {
    auto* box = new QWidget;
    auto* form = new QFormLayout(box);
    form->addRow(QStringLiteral("Export profile:"), makeExportProfileControls(box));
    auto* font = new QComboBox(box);
    font->setObjectName(QStringLiteral("headerFooterFont"));
    // The menu is still empty here; setupToolbar() fills it at each call. As "activated" answers
    // to the user alone, the filling isn't stored as a choice.
    connect(font, &QComboBox::activated, this, [this] { setHeaderFooterFont(); });
    m_fontsMenuButton = font;
    form->addRow(QStringLiteral("Header and footer font:"), font);
    // Created without text or icon. loadHeaderFooterColor() supplies the swatch and the colour's
    // code.
    auto* colour = button(QString(), QStringLiteral("headerFooterFontColor"), box);
    connect(colour, &QPushButton::clicked, this, [this] { chooseHeaderFooterColor(); });
    m_headerFooterColorButton = colour;
    form->addRow(QStringLiteral("Header and footer colour:"), colour);
    QPushButton* formats = button(QStringLiteral("Restore Date and Time Formats"),
                                  QStringLiteral("restoreDefaultHeaderFooterDateFormat"), box);
    connect(formats, &QPushButton::clicked, this, [this] { restoreDefaultHeaderFooterDateFormat(); });
    form->addRow(QString(), formats);

    auto* logo = new QLabel(box);
    logo->setObjectName(QStringLiteral("logoImageView"));
    // Fixed, because loadLogoFromPreferences() scales the image to this label's size, even before
    // the window has been laid out. An image of 400 by 100 becomes 120 by 30.
    logo->setFixedSize(120, 60);
    logo->setFrameShape(QFrame::StyledPanel);
    logo->setAlignment(Qt::AlignCenter);
    m_logoImageView = logo;
    QPushButton* choose = button(QStringLiteral("Choose Logo…"), QStringLiteral("selectLogoButton"), box);
    QPushButton* remove = button(QStringLiteral("Remove Logo"), QStringLiteral("removeLogoButton"), box);
    m_removeLogoButton = remove;
    connect(choose, &QPushButton::clicked, this, [this] { selectLogo(); });
    connect(remove, &QPushButton::clicked, this, [this] { removeLogo(); });
    auto* logoRow = new QHBoxLayout;
    logoRow->addWidget(logo);
    logoRow->addWidget(choose);
    logoRow->addWidget(remove);
    logoRow->addStretch();
    form->addRow(QStringLiteral("Header and footer logo:"), logoRow);

    auto* override = new QCheckBox(QStringLiteral("Override the base font size"), box);
    override->setObjectName(QStringLiteral("overrideBaseFontSize"));
    override->setChecked(defaults().boolForKey(QStringLiteral("overrideBaseFontSize")));
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(QStringLiteral("defaultPrintFontSize"));
    slider->setRange(8, 24);
    const QVariant size = defaults().objectForKey(QStringLiteral("defaultPrintFontSize"));
    // The object is asked for first to tell a size that was never set from a stored number; unset
    // shows 10. The slider's range limits the rest, so a stored 30 shows as 24.
    slider->setValue(size.isValid() ? int(defaults().integerForKey(QStringLiteral("defaultPrintFontSize"))) : 10);
    auto* points = new QLabel(QStringLiteral("%1 pt").arg(slider->value()), box);
    points->setObjectName(QStringLiteral("exportFontSizePointLabel"));
    connect(override, &QCheckBox::clicked, this, [this](bool on) {
        defaults().setBool(on, QStringLiteral("overrideBaseFontSize"));
        togglePrefsDirty();
    });
    // Connected after setValue() above, since valueChanged also fires for changes made in code and
    // would store the default at once. While the knob is dragged, each new value is stored and
    // shown.
    connect(slider, &QSlider::valueChanged, this, [this, points](int value) {
        points->setText(QStringLiteral("%1 pt").arg(value));
        defaults().setInteger(value, QStringLiteral("defaultPrintFontSize"));
        togglePrefsDirty();
    });
    m_exportFontSizeOverrideCheckbox = override;
    m_exportFontSizeSlider = slider;
    m_exportFontSizePointLabel = points;
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(override);
    sizeRow->addWidget(slider, 1);
    sizeRow->addWidget(points);
    form->addRow(QString(), sizeRow);
    auto* pageBreakRow = new QHBoxLayout;
    pageBreakRow->addWidget(new QLabel(QStringLiteral("Page breaks and footnotes"), box));
    pageBreakRow->addWidget(makePopoverButton(QStringLiteral("pagebreakwarning"), box));
    pageBreakRow->addStretch();
    form->addRow(QString(), pageBreakRow);
    return makePane(QStringLiteral("Export"), box,
                    {QStringLiteral("overrideBaseFontSize"), QStringLiteral("defaultPrintFontSize"),
                     QStringLiteral("headerFooterLogo")});
}

QWidget* AppPrefsWindowController::buildAdvancedPane() {
    auto* box = new QWidget;
    auto* form = new QFormLayout(box);
    auto* yaml = new QComboBox(box);
    yaml->setObjectName(QStringLiteral("yamlHandling"));
    // The item data 1, 2 and 3 are the tags that setYAMLHandling() stores and
    // setSelectedYAMLHandlingType() looks for. The three places have to agree.
    yaml->addItem(VTLocalizedSettingsString(QStringLiteral("setting.yamlHandling.ignore")), 1);
    yaml->addItem(VTLocalizedSettingsString(QStringLiteral("setting.yamlHandling.remove")), 2);
    yaml->addItem(VTLocalizedSettingsString(QStringLiteral("setting.yamlHandling.convert")), 3);
    connect(yaml, &QComboBox::activated, this, [this, yaml](int index) { setYAMLHandling(yaml->itemData(index).toInt()); });
    m_yamlHandlingSelector = yaml;
    form->addRow(QStringLiteral("YAML front matter:"), yaml);
    return makePane(QStringLiteral("Advanced"), box, {});
}

QList<VTSettingsShortcutRecorderView*> AppPrefsWindowController::shortcutRecorders() const {
    QList<VTSettingsShortcutRecorderView*> out;
    // Null entries are left out, so the result can be shorter than the number of recorders that
    // were made.
    for (const auto& r : m_shortcutRecorders)
        if (r) out << r;
    return out;
}

// ---- General

void AppPrefsWindowController::changeUpdateInterval(int) {
    // Packages update through the system's package manager.
}

void AppPrefsWindowController::updaterCheckNow() {
    DDLogInfo(QStringLiteral("[Settings] Vantry updates through the system's package manager"));
}

void AppPrefsWindowController::documentTabbingModeChanged() {
    if (!m_documentTabbingModePopUp) return;
    const int index = m_documentTabbingModePopUp->currentIndex();
    // Only 0, 1 and 2 are stored as they are. Anything else becomes 1, including the -1 of a menu
    // without a selection.
    defaults().setInteger(index < 0 || index >= 3 ? 1 : index, QStringLiteral("documentTabbingMode"));
    defaults().synchronize();
    // Comes after the new mode is stored and synchronized, so a shell that reads the defaults
    // finds the new value. Without a shell there are no windows to adjust.
    if (VTAppShell* app = VTAppShell::shared()) app->applyDocumentTabbingPreferenceToAllWindows();
}

// ---- Style

void AppPrefsWindowController::storeStyleEntries(const QVariantList& entries) {
    // Callers pass the list in the order shown, so a table sorted by its header is stored in that
    // sorted order. The sort is then dropped, because the stored list has the wanted order by
    // itself.
    defaults().setObject(entries, customCSSKey());
    defaults().synchronize();
    if (m_cssList) {
        m_cssList->clearSort();
        m_cssList->reload();
    }
}

void AppPrefsWindowController::selectCustomCSSFile() {
    VTOpenPanelRequest request;
    request.prompt = QStringLiteral("Select");
    request.allowsMultipleSelection = true;
    // Folders have to stay enabled as well, or the user couldn't step into them to reach a
    // stylesheet.
    request.shouldEnableURL = [](const QUrl& url) {
        const QFileInfo info(url.toLocalFile());
        return info.isDir() || VTSassCompiler::isStylesheetPath(info.filePath());
    };
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (!result.chosen) return;
    QStringList paths;
    // Entries hold plain file paths, so a choice that isn't a local file is dropped.
    for (const QUrl& url : result.urls)
        if (url.isLocalFile()) paths << url.toLocalFile();
    addCustomCSSFiles(paths);
}

void AppPrefsWindowController::addCustomCSSFiles(const QStringList& paths) {
    const QVariant stored = defaults().objectForKey(customCSSKey());
    // A stored value that is no list counts as an empty one, and is replaced by the new list
    // below.
    QVariantList entries = stored.typeId() == QMetaType::QVariantList ? stored.toList() : QVariantList();
    for (const QString& path : paths) {
        // The name starts as the file name without its last suffix: "my.theme.css" gives
        // "my.theme".
        const QVariantMap entry{{QStringLiteral("path"), path},
                                {QStringLiteral("name"), QFileInfo(path).completeBaseName()}};
        // Compares the whole map, so an entry counts as a duplicate only when both path and name
        // are the same. This also catches a path that occurs twice in one selection.
        if (!entries.contains(entry)) entries.append(entry);
    }
    defaults().setObject(entries, customCSSKey());
    defaults().setBool(true, QStringLiteral("hasCustomCSSPath"));
    if (m_cssList) m_cssList->reload();
    reloadDefaultPreviewStyleMenu();
    sendPreferenceUpdateNotification();
}

void AppPrefsWindowController::revealCSS() {
    if (!m_tableView || !m_cssList || !m_tableView->currentIndex().isValid()) return;
    // The entry shown in the row, also when the table is sorted.
    const QVariantMap entry = m_cssList->entryAtRow(m_tableView->currentIndex().row());
    const QString path = entry.value(QStringLiteral("path")).toString();
    if (!path.isEmpty()) platform::Workspace::revealFile(path);
}

void AppPrefsWindowController::deleteCustomStyle() {
    if (!m_tableView || !m_cssList || !m_tableView->currentIndex().isValid()) return;
    // The selected row counts in the order shown, so the entry is removed from the arranged list.
    // Removing by that number from the stored list could hit a different style while the table is
    // sorted.
    QVariantList entries = m_cssList->arrangedObjects();
    const int row = m_tableView->currentIndex().row();
    if (row < 0 || row >= entries.size()) return;
    entries.removeAt(row);
    storeStyleEntries(entries);
    VTStyleManager::postStyleMenuUpdated();
}

void AppPrefsWindowController::setCodeIsPoetry(bool on) {
    // Turning poetry on clears and locks the highlighting box. Turning it off only unlocks the
    // box: the earlier choice isn't brought back.
    if (m_syntaxHighlightButton) {
        if (on) {
            m_syntaxHighlightButton->setChecked(false);
            m_syntaxHighlightButton->setEnabled(false);
        } else {
            m_syntaxHighlightButton->setEnabled(true);
        }
    }
    // Stored explicitly, because setChecked() above doesn't emit "clicked" and so doesn't reach
    // the handler that writes this value.
    if (on) defaults().setBool(false, QStringLiteral("syntaxHighlight"));
    togglePrefsDirty();
}

void AppPrefsWindowController::reloadDefaultPreviewStyleMenu() {
    // After the current event, as the style list may still be settling.
    QPointer<VTSettingsPreviewStylePopupView> popup = m_defaultPreviewStyleButton;
    // The menu is held by a guarded pointer, as it may be gone when the timer fires. With the
    // controller as context, the call is dropped if the controller goes first.
    QTimer::singleShot(0, this, [popup] {
        if (popup) popup->reload();
    });
}

void AppPrefsWindowController::editCSSName(int row) {
    if (!m_tableView || !m_cssList || row < 0 || row >= m_cssList->rowCount()) return;
    m_tableView->edit(m_cssList->index(row, 0));
}

bool AppPrefsWindowController::validateStyleDrop(int dragged, int row) const {
    if (!m_cssList) return false;
    QVariantList entries = m_cssList->arrangedObjects();
    // Tries the move on a local copy and keeps just the answer. The null pointer says that the
    // resulting row isn't wanted.
    return VTLegacyStyleListModel::reorderedEntries(entries, dragged, row, nullptr);
}

bool AppPrefsWindowController::acceptStyleDrop(int dragged, int row) {
    if (!m_cssList) return false;
    QVariantList entries = m_cssList->arrangedObjects();
    int movedTo = -1;
    // The same function that validateStyleDrop() asks, so a drop is judged by one rule while
    // hovering and on release. Here it also reorders the copy and reports the entry's new row.
    // When it refuses, nothing is stored.
    if (!VTLegacyStyleListModel::reorderedEntries(entries, dragged, row, &movedTo)) return false;
    storeStyleEntries(entries);
    // The entry that moved stays selected.
    if (m_tableView) m_tableView->selectRow(movedTo);
    VTStyleManager::postStyleMenuUpdated();
    return true;
}

void AppPrefsWindowController::openJSWindow() {
    // Marked when the window opens and not when a script is edited, so closing the preferences
    // afterwards refreshes the previews in either case.
    togglePrefsDirty();
    // Deferred deletion, because the old window may still be handling an event. Each opening gets
    // a new controller.
    if (m_jsWindow) m_jsWindow->deleteLater();
    m_jsWindow = new QFAdditionalJSWindowController(this);
    m_jsWindow->showWindow();
}

void AppPrefsWindowController::showPopupEditor() {
    if (m_popupEditor) m_popupEditor->openEditor();
}

void AppPrefsWindowController::showPopupCSSEditor() {
    if (m_popupCSSEditor) m_popupCSSEditor->openEditor();
}

void AppPrefsWindowController::closePopupEditor() {
    // The popover can be null, so it is tested before it is asked whether it is visible. An editor
    // that isn't open is left alone.
    if (m_popupEditor && m_popupEditor->popover() && m_popupEditor->popover()->isVisible()) m_popupEditor->closePopover();
    if (m_popupCSSEditor && m_popupCSSEditor->popover() && m_popupCSSEditor->popover()->isVisible())
        m_popupCSSEditor->closePopover();
}

// ---- Processor

QString VTCustomProcessorCheck::message() const {
    switch (status) {
        case Status::ok:
            return QStringLiteral("OK");
        case Status::notReadable:
            return QStringLiteral("Not readable");
        case Status::notFound:
            // Leaves the switch for the return at the end, so a value outside the listed cases
            // also reads "Not found" and every path returns a text.
            break;
    }
    return QStringLiteral("Not found");
}

void AppPrefsWindowController::setHomeFolderOverride(const QString& home) {
    homeOverride() = home;
}

QString AppPrefsWindowController::homeFolder() {
    // Setting the override to an empty string brings the real home folder back.
    return homeOverride().isEmpty() ? VTAppShell::rsPathToNativeHomeDirectory() : homeOverride();
}

VTCustomProcessorCheck AppPrefsWindowController::checkCustomProcessorPath(const QString& text, const QString& home) {
    QString path = text.trimmed();
    path.replace(QStringLiteral("\\ "), QStringLiteral(" "));
    // Only a leading "~" is the home folder; "a~b" keeps its tilde.
    if (path == QLatin1String("~"))
        path = home;
    else if (path.startsWith(QLatin1String("~/")))
        path = home + path.mid(1);
    VTCustomProcessorCheck check;
    check.path = path.isEmpty() ? path : QDir::cleanPath(path);
    const QFileInfo info(check.path);
    // Empty text, a missing file and a folder are all reported as not found. A link whose target
    // is gone belongs here too, since exists() follows links.
    if (check.path.isEmpty() || !info.exists() || info.isDir()) {
        check.status = VTCustomProcessorCheck::Status::notFound;
        return check;
    }
    // Readable by access(), never opened: a FIFO would block an open.
    const QByteArray native = QFile::encodeName(check.path);
    // isFile() is asked before access(), so a FIFO or a device is reported as not readable even if
    // its permissions would allow reading. The test covers reading only; the execute permission
    // plays no part in the result.
    check.status = info.isFile() && ::access(native.constData(), R_OK) == 0 ? VTCustomProcessorCheck::Status::ok
                                                                             : VTCustomProcessorCheck::Status::notReadable;
    return check;
}

// Checks the stored text, not the field, so callers have to store first. On success the tidied
// path replaces the stored one, for example "~/run.sh" by its full path. On failure the stored
// text stays as typed. Both outcomes mark the preferences as changed.
void AppPrefsWindowController::updateCustomProcessorField(int tag) {
    const QString key = tag == 1 ? QStringLiteral("customPreprocessor") : QStringLiteral("customMarkdownProcessor");
    const QString stored = defaults().stringForKey(key);
    const VTCustomProcessorCheck check = checkCustomProcessorPath(stored, homeFolder());
    if (check.status == VTCustomProcessorCheck::Status::notFound) {
        DDLogWarn(QStringLiteral("%1 not found: %2").arg(key, stored));
    } else if (check.status == VTCustomProcessorCheck::Status::notReadable) {
        DDLogWarn(QStringLiteral("%1 not accessible: %2").arg(key, stored));
    } else {
        setProcessorStatus(tag, true, check.path, check.message());
        defaults().setObject(check.path, key);
        togglePrefsDirty();
        return;
    }
    // The empty new value leaves the field's text alone, so the user can correct what was typed.
    setProcessorStatus(tag, false, QString(), check.message());
    togglePrefsDirty();
}

void AppPrefsWindowController::setProcessorStatus(int tag, bool success, const QString& newValue, const QString& message) {
    QLabel* status = tag == 1 ? m_preProcessorStatusField.data() : m_processorStatusField.data();
    QLineEdit* field = tag == 1 ? static_cast<QLineEdit*>(m_customPreProcessorField.data())
                                : static_cast<QLineEdit*>(m_customProcessorField.data());
    const QColor green = QColor::fromRgbF(0.309f, 0.545f, 0.273f, 0.85f);
    const QColor darkRed = QColor::fromRgbF(0.553f, 0, 0, 1);
    if (status) {
        // An empty message means that there is nothing to report, and takes the label away.
        if (message.isEmpty()) {
            status->hide();
        } else {
            status->setText(message);
            QPalette colours = status->palette();
            colours.setColor(QPalette::WindowText, success ? green : darkRed);
            status->setPalette(colours);
            status->show();
        }
    }
    // Success also sets the colour back to black, which clears the red left by an earlier failure.
    // The text is replaced only when a new value comes with the success.
    if (field) {
        QPalette colours = field->palette();
        colours.setColor(QPalette::Text, success ? QColor(Qt::black) : darkRed);
        field->setPalette(colours);
        if (success && !newValue.isEmpty()) field->setText(newValue);
    }
}

void AppPrefsWindowController::updateCustomProccessorArgumentsField(QLineEdit* field) {
    if (!field) return;
    // Changes the field only. Storing the trimmed text is left to the caller, which reads it from
    // the field afterwards.
    field->setText(field->text().trimmed());
    togglePrefsDirty();
}

void AppPrefsWindowController::selectCustomProcessorScript() {
    VTOpenPanelRequest request;
    request.title = QStringLiteral("Select Custom Processor");
    request.message = QStringLiteral("Select your custom processor executable or script and press OK.");
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (!result.chosen || result.urls.isEmpty()) return;
    // Stored before the check at the end, which reads the path from the defaults.
    defaults().setObject(result.urls.first().toLocalFile(), QStringLiteral("customMarkdownProcessor"));
    // The check writes to the field only when it succeeds. Setting the text here keeps a rejected
    // choice visible beside its error message.
    if (m_customProcessorField) m_customProcessorField->setText(result.urls.first().toLocalFile());
    updateCustomProcessorField(0);
}

void AppPrefsWindowController::selectCustomPreProcessorScript() {
    VTOpenPanelRequest request;
    request.title = QStringLiteral("Select Custom Preprocessor");
    request.message = QStringLiteral("Select your custom preprocessor executable or script and press OK.");
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (!result.chosen || result.urls.isEmpty()) return;
    // Same order as for the processor: store, show, then check, here under the preprocessor's key
    // and with tag 1.
    defaults().setObject(result.urls.first().toLocalFile(), QStringLiteral("customPreprocessor"));
    if (m_customPreProcessorField) m_customPreProcessorField->setText(result.urls.first().toLocalFile());
    updateCustomProcessorField(1);
}

void AppPrefsWindowController::setDefaultProcessor() {
    VTStoreDefaultProcessorFlags(defaults().stringForKey(QStringLiteral("defaultProcessor")), defaults());
    togglePrefsDirty();
}

void AppPrefsWindowController::setYAMLHandling(int tag) {
    // Two stored flags express three choices. Both are cleared first so that at most one ends up
    // true: tag 3 leaves only convertYAMLToMMD set, and tag 1 leaves neither.
    defaults().setBool(false, QStringLiteral("removeYAMLHeaders"));
    defaults().setBool(false, QStringLiteral("convertYAMLToMMD"));
    if (tag == 2) defaults().setBool(true, QStringLiteral("removeYAMLHeaders"));
    if (tag == 3) defaults().setBool(true, QStringLiteral("convertYAMLToMMD"));
    defaults().synchronize();
    togglePrefsDirty();
}

void AppPrefsWindowController::setSelectedYAMLHandlingType() {
    // Guarded, as the menu may be gone by the time the timer fires.
    QPointer<QComboBox> popup = m_yamlHandlingSelector;
    QTimer::singleShot(0, this, [popup] {
        if (!popup) return;
        // The reverse of setYAMLHandling(). Converting is asked first, so it wins should both
        // flags be stored as true; with neither set, the result is 1.
        const int tag = defaults().boolForKey(QStringLiteral("convertYAMLToMMD"))    ? 3
                        : defaults().boolForKey(QStringLiteral("removeYAMLHeaders")) ? 2
                                                                                      : 1;
        QSignalBlocker blocker(popup);
        popup->setCurrentIndex(popup->findData(tag));
    });
}

void AppPrefsWindowController::openProcessorPredicateEditor(QWidget* sender) {
    // Built at the first call and then reused, since closing only hides it.
    if (!m_popupPredicateEditor) {
        // Which documents a custom processor serves is now a matter of rules.
        auto* popover = new QFrame(window(), Qt::Popup);
        popover->setObjectName(QStringLiteral("popupPredicateEditor"));
        popover->setFrameShape(QFrame::StyledPanel);
        auto* column = new QVBoxLayout(popover);
        auto* text = new QLabel(QStringLiteral("Choose the documents a custom processor runs for with rules: a rule "
                                               "matches documents and runs the processor."),
                                popover);
        text->setObjectName(QStringLiteral("popupPredicateView"));
        text->setWordWrap(true);
        text->setMaximumWidth(300);
        column->addWidget(text);
        auto* row = new QHBoxLayout;
        QPushButton* rules = button(QStringLiteral("Open Rules…"), QStringLiteral("openTessaryWindow"), popover);
        QPushButton* done = button(QStringLiteral("Done"), QStringLiteral("closePopupPredicateEditor"), popover);
        connect(rules, &QPushButton::clicked, this, [this] {
            // The popover goes first, as an open popup would hold on to mouse and keyboard input
            // while the rules window appears.
            closePopupPredicateEditor();
            openTessaryWindow();
        });
        connect(done, &QPushButton::clicked, this, &AppPrefsWindowController::closePopupPredicateEditor);
        row->addStretch();
        row->addWidget(rules);
        row->addWidget(done);
        column->addLayout(row);
        m_popupPredicateEditor = popover;
    }
    // The size must be settled before the popover is placed, because the position below is worked
    // out from its width and height.
    m_popupPredicateEditor->adjustSize();
    if (sender) {
        // Above the sender, centred on it.
        const QPoint top = sender->mapToGlobal(QPoint(sender->width() / 2, 0));
        // With the sender's top centre at (500, 400) and a popover of 300 by 120, the corner goes
        // to (350, 276), which leaves a gap of 4 above the sender.
        m_popupPredicateEditor->move(top.x() - m_popupPredicateEditor->width() / 2,
                                     top.y() - m_popupPredicateEditor->height() - 4);
    }
    m_popupPredicateEditor->show();
}

void AppPrefsWindowController::closePopupPredicateEditor() {
    if (m_popupPredicateEditor) m_popupPredicateEditor->hide();
}

// ---- Apps

void AppPrefsWindowController::selectExternalApp(int role, QWidget* sender) {
    // The choice is reported through the callback, so the rows are refreshed when it runs and not
    // when this method returns.
    VTSettingsPreferencesBridge::shared().presentExternalAppPickerForPreferenceKey(
        VTInstalledApps::preferenceKeyForRole(role), sender, [this] { refreshAfterDefaultsChange(); });
}

void AppPrefsWindowController::clearExternalApp(int role) {
    clearExternalAppPreferenceForKey(VTInstalledApps::preferenceKeyForRole(role));
    refreshAfterDefaultsChange();
}

void AppPrefsWindowController::refreshAfterDefaultsChange() {
    // Rows re-read their values only when told to. Code that writes defaults without going through
    // a row has to call this, or the panes keep showing the old values.
    for (QWidget* pane : std::as_const(m_panes)) refreshPaneRows(pane);
    loadHeaderFooterColor();
}

void AppPrefsWindowController::setupTokenFieldAutocompletion() {
    // The rows are searched through the built panes, so this does its work only once the window
    // has loaded and has content.
    if (!isWindowLoaded() || !contentSubview()) {
        DDLogWarn(QStringLiteral("Window contentView is nil, cannot set up token field autocompletion"));
        return;
    }
    QList<QLineEdit*> fields;
    // This field is hand-built and belongs to no catalogue row, so the search below wouldn't find
    // it.
    if (m_folderPreviewExtensionsTokenField) {
        fields << m_folderPreviewExtensionsTokenField;
        DDLogDebug(QStringLiteral("Set delegate on folderPreviewExtensionsTokenField via IBOutlet"));
    }
    // Every extension list among the panes' rows.
    for (QWidget* pane : std::as_const(m_panes))
        for (VTSettingsRowView* row : pane->findChildren<VTSettingsRowView*>())
            if (row->item().kind.type == VTSettingKind::tokenList)
                if (auto* field = row->findChild<QLineEdit*>()) {
                    // A field found before is passed over, so it is neither logged nor handled
                    // twice.
                    if (fields.contains(field)) continue;
                    fields << field;
                    DDLogDebug(QStringLiteral("Set delegate on token field: %1").arg(field->objectName()));
                }
    for (QLineEdit* field : std::as_const(fields)) {
        // The completer is looked for among the field's children, so calling this method again
        // doesn't add a second one to a field that has one.
        if (field->findChild<VTExtensionTokenCompleter*>()) continue;
        m_tokenCompleters << new VTExtensionTokenCompleter(field);
    }
    DDLogDebug(QStringLiteral("Found %1 token field(s) in preferences window").arg(fields.size()));
}

// ---- Proofing

void AppPrefsWindowController::endEditing() {
    // Each field is tested on its own: a field that doesn't exist leaves its stored list untouched
    // rather than overwriting it with nothing.
    if (m_avoidWordsField) defaults().setObject(m_avoidWordsField->toPlainText(), QStringLiteral("avoidWords"));
    if (m_alternateWordsField)
        defaults().setObject(m_alternateWordsField->toPlainText(), QStringLiteral("alternateWords"));
    if (m_highlightWordsField)
        defaults().setObject(m_highlightWordsField->toPlainText(), QStringLiteral("highlightWords"));
    defaults().synchronize();
    togglePrefsDirty();
}

// Goes by the start of the name: "defaultAvoidWords" leads to the words to avoid and
// "defaultAlternateWords" to the alternatives. Any other name gives null, which the callers take
// as nothing to do.
VTKeywordTextField* AppPrefsWindowController::wordListField(const QString& listName) const {
    if (listName.startsWith(QLatin1String("defaultAvoid"))) return m_avoidWordsField;
    if (listName.startsWith(QLatin1String("defaultAlternate"))) return m_alternateWordsField;
    return nullptr;
}

void AppPrefsWindowController::loadDefaultAvoidWords(const QString& listName) {
    VTKeywordTextField* field = wordListField(listName);
    // The question is asked only when there are words to lose. An unknown list also takes the
    // other branch, where replaceDefaultWords() finds no field and returns.
    if (field && !field->toPlainText().isEmpty())
        updateDefaultWordsWithPermission(listName);
    else
        replaceDefaultWords(listName);
}

void AppPrefsWindowController::updateDefaultWordsWithPermission(const QString& listName) {
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Overwrite current word list?");
    alert.informativeText = QStringLiteral("The list already holds words. Replace it with the built-in list, or merge both?");
    alert.buttons = {QStringLiteral("Overwrite"), QStringLiteral("Merge"), QStringLiteral("Cancel")};
    alert.style = VTAlertRequest::Style::Critical;
    const int answer = VTSharedAccessPrompter()->runAlert(alert, isWindowLoaded() ? window() : nullptr);
    // Answers are numbered in the order of alert.buttons: the first is Overwrite and the next one
    // Merge. Cancel and any other answer change nothing, so reordering the buttons means changing
    // these tests too.
    if (answer == kAlertFirstButtonReturn)
        replaceDefaultWords(listName);
    else if (answer == kAlertFirstButtonReturn + 1)
        mergeDefaultWords(listName);
}

namespace {
std::optional<QString> builtInWordList(const QString& listName) {
    // Only the application's own lists, by a plain name.
    static const QRegularExpression plain(QStringLiteral("^default(Avoid|Alternate)[A-Za-z0-9]*$"));
    // The name goes on to the resource lookup, so only letters and digits may follow the fixed
    // start. "defaultAvoidWords" passes, while a name containing a slash or a dot gives no list.
    if (!plain.match(listName).hasMatch()) return std::nullopt;
    const auto read = platform::ResourceLocator::readResource(listName, QStringLiteral("txt"), QString(), 4 * 1024 * 1024);
    // A list that can't be read is logged and reported as no value, and the callers then leave the
    // field's words as they are.
    if (!read.hasValue()) {
        DDLogWarn(QStringLiteral("[Settings] The word list %1 could not be read").arg(listName));
        return std::nullopt;
    }
    return decodedText(*read.value);
}
}  // namespace

void AppPrefsWindowController::replaceDefaultWords(const QString& listName) {
    VTKeywordTextField* field = wordListField(listName);
    if (!field) return;
    // Changes the field only; endEditing() is what writes it to the defaults. Without a readable
    // list the old words stay.
    if (const auto text = builtInWordList(listName)) field->setPlainText(*text);
}

void AppPrefsWindowController::mergeDefaultWords(const QString& listName) {
    VTKeywordTextField* field = wordListField(listName);
    if (!field) return;
    // Merges with the text in the field and not with the stored list, so words typed but not yet
    // saved are kept.
    if (const auto text = builtInWordList(listName)) field->setPlainText(VTNSString::mergePhraseListWith(field->toPlainText(), *text));
}

// ---- Export

QStringList AppPrefsWindowController::fontMenuTitles() {
    return VTSettingsPreferencesBridge::shared().headerFooterFontNames();
}

void AppPrefsWindowController::setHeaderFooterFont() {
    // Without a selection the current text is empty, and storing it would wipe the font name that
    // is stored.
    if (!m_fontsMenuButton || m_fontsMenuButton->currentIndex() < 0) return;
    defaults().setObject(m_fontsMenuButton->currentText(), QStringLiteral("headerFooterFont"));
    togglePrefsDirty();
}

QColor AppPrefsWindowController::headerFooterColor() {
    // No colour, or one that does not read, prints black.
    return VTColorUnarchiveTransformer::transformedValue(defaults().objectForKey(QStringLiteral("headerFooterFontColor")))
        .value_or(QColor(Qt::black));
}

void AppPrefsWindowController::loadHeaderFooterColor() {
    if (!m_headerFooterColorButton) return;
    const QColor colour = headerFooterColor();
    QPixmap swatch(28, 14);
    swatch.fill(colour);
    m_headerFooterColorButton->setIcon(QIcon(swatch));
    m_headerFooterColorButton->setIconSize(swatch.size());
    // The button shows the colour as a swatch and as a code: red 255, green 128 and blue 0 read
    // "#FF8000".
    m_headerFooterColorButton->setText(colour.name(QColor::HexRgb).toUpper());
}

void AppPrefsWindowController::chooseHeaderFooterColor() {
    if (!m_headerFooterColorButton) return;
    // Created on the heap and deleted when it closes, because open() returns at once while the
    // dialog is still showing. The colour arrives through colorSelected, which comes only when the
    // user accepts, so cancelling stores nothing.
    auto* panel = new QColorDialog(headerFooterColor(), m_headerFooterColorButton->window());
    panel->setObjectName(QStringLiteral("headerFooterColorPanel"));
    panel->setOption(QColorDialog::DontUseNativeDialog);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QColorDialog::colorSelected, this, [this](const QColor& colour) { setHeaderFooterColor(colour); });
    panel->open();
}

void AppPrefsWindowController::setHeaderFooterColor(const QColor& colour) {
    const QVariant stored = VTColorUnarchiveTransformer::reverseTransformedValue(colour);
    // A colour that can't be turned into its stored form leaves the previous one in place.
    if (!stored.isValid()) return;
    defaults().setObject(stored, QStringLiteral("headerFooterFontColor"));
    loadHeaderFooterColor();
    togglePrefsDirty();
}

void AppPrefsWindowController::restoreDefaultHeaderFooterDateFormat() {
    defaults().setObject(QStringLiteral("%m-%d-%Y"), QStringLiteral("headerFooterDateFormat"));
    defaults().setObject(QStringLiteral("%I:%M %p"), QStringLiteral("headerFooterTimeFormat"));
    // The two formats were written past the rows that show them, so the rows have to be refreshed
    // here.
    refreshAfterDefaultsChange();
    togglePrefsDirty();
}

void AppPrefsWindowController::loadLogoFromPreferences() {
    const QString key = QStringLiteral("headerFooterLogo");
    // The stored value can be the image's bytes or a path to a file. Both end up in "bytes", and
    // an entry that yields none is removed so that it isn't tried again at the next load.
    const QVariant stored = defaults().objectForKey(key);
    QByteArray bytes;
    if (stored.typeId() == QMetaType::QByteArray) {
        bytes = stored.toByteArray();
        if (bytes.isEmpty()) {
            defaults().removeObjectForKey(key);
            defaults().synchronize();
        }
    } else if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty()) {
        // The older form: a path to the image file (kept as it is).
        QFile file(stored.toString());
        const QFileInfo info(file);
        // Type and size are tested before opening, since the whole file is read into memory. A
        // folder, an empty file or one above the limit is never opened and leaves "bytes" empty.
        if (info.isFile() && info.size() > 0 && info.size() <= kMaximumLogoBytes && file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
        if (bytes.isEmpty()) {
            defaults().removeObjectForKey(key);
            defaults().synchronize();
        }
    } else if (stored.isValid()) {
        // Reached by values of another type and by an empty string. A setting that was never made
        // isn't valid, so it gets past every branch and nothing is removed.
        defaults().removeObjectForKey(key);
        defaults().synchronize();
    }
    QImage image;
    // Bytes that don't decode give a null image, which clears the label below. The stored entry
    // isn't touched by this.
    if (!bytes.isEmpty()) image = VTImageDataTransformer::reverseTransformedValue(bytes).value_or(QImage());
    if (m_logoImageView) {
        if (image.isNull())
            m_logoImageView->clear();
        else
            m_logoImageView->setPixmap(QPixmap::fromImage(image).scaled(m_logoImageView->size(), Qt::KeepAspectRatio,
                                                                        Qt::SmoothTransformation));
    }
    // Goes by the bytes and not by the image, so an entry that can't be shown can still be removed
    // by the user.
    if (m_removeLogoButton) m_removeLogoButton->setEnabled(!bytes.isEmpty());
}

void AppPrefsWindowController::selectLogo() {
    VTOpenPanelRequest request;
    request.shouldEnableURL = [](const QUrl& url) {
        const QFileInfo info(url.toLocalFile());
        static const QStringList types = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                          QStringLiteral("gif"), QStringLiteral("tiff")};
        // The suffix is compared in lower case, so "Logo.PNG" can be chosen. This looks at the
        // name alone; setLogoFromFile() is where the content is decoded.
        return info.isDir() || types.contains(info.suffix().toLower());
    };
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (!result.chosen || result.urls.isEmpty()) return;
    setLogoFromFile(result.urls.first().toLocalFile());
}

bool AppPrefsWindowController::setLogoFromFile(const QString& path) {
    const QString key = QStringLiteral("headerFooterLogo");
    const QFileInfo info(path);
    QByteArray bytes;
    // A file known to be too large isn't opened at all.
    if (info.isFile() && info.size() <= kMaximumLogoBytes) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            bytes = platform::readAtMost(file, kMaximumLogoBytes + 1);
    }
    // The read above asks for one byte more than the limit. A file that has grown since its size
    // was taken then comes back too long and is refused, instead of being cut off silently.
    // Decoding here keeps anything that isn't an image out of the defaults.
    const bool usable = !bytes.isEmpty() && bytes.size() <= kMaximumLogoBytes && !QImage::fromData(bytes).isNull();
    if (!usable) {
        // A file that cannot serve leaves the logo as it was.
        if (info.isFile() && info.size() > kMaximumLogoBytes)
            DDLogWarn(QStringLiteral("[Settings] The logo %1 is larger than 20 MB").arg(path));
        else
            DDLogWarn(QStringLiteral("[Settings] The logo %1 is no readable image").arg(path));
        return false;
    }
    // The content is stored and not the path, so the logo stays when the file is later moved or
    // deleted.
    defaults().setObject(bytes, key);
    defaults().synchronize();
    // Reads the logo back from the defaults, so the label and the Remove button show what was
    // really stored.
    loadLogoFromPreferences();
    togglePrefsDirty();
    return true;
}

void AppPrefsWindowController::removeLogo() {
    defaults().removeObjectForKey(QStringLiteral("headerFooterLogo"));
    defaults().synchronize();
    // With the entry gone, the same method clears the label and disables the Remove button.
    loadLogoFromPreferences();
    togglePrefsDirty();
}

bool AppPrefsWindowController::vt_hasOpenFountainDocument() const {
    // One Fountain document among those open is enough. Null entries are passed over.
    for (MarkdownDocument* document : VTDocumentController::shared().documents())
        if (document && vtdocument::isFountainDocument(*document)) return true;
    return false;
}

void AppPrefsWindowController::updateExportFontSizeOverrideVisibility() {
    // Before the panes are built there are no controls to adjust.
    if (!m_panes.contains(QStringLiteral("Export"))) return;
    // The checkbox, the slider and the size label follow this one answer together, so no part of
    // the row is left standing alone.
    const bool screenplay = vt_hasOpenFountainDocument();
    if (m_exportFontSizeOverrideCheckbox) {
        m_exportFontSizeOverrideCheckbox->setHidden(screenplay);
        m_exportFontSizeOverrideCheckbox->setEnabled(!screenplay);
        if (screenplay) m_exportFontSizeOverrideCheckbox->setChecked(false);
    }
    if (m_exportFontSizeSlider) {
        m_exportFontSizeSlider->setHidden(screenplay);
        m_exportFontSizeSlider->setEnabled(!screenplay);
    }
    if (m_exportFontSizePointLabel) m_exportFontSizePointLabel->setHidden(screenplay);
}

// ---- Common

QUrl AppPrefsWindowController::externalWebsiteURL(const QString& identifier) {
    // Identifiers carry a semicolon where the address has a slash: "host;a;b" stands for
    // "host/a/b". The scheme is put in front afterwards, so it isn't part of the identifier.
    QString address = identifier;
    address.replace(u';', u'/');
    // Strict parsing rejects a malformed address instead of repairing it. An empty identifier
    // leaves no host, and the result is then an empty URL.
    const QUrl url(QStringLiteral("https://") + address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

void AppPrefsWindowController::openExternalWebsite(const QString& identifier) {
    const QUrl url = externalWebsiteURL(identifier);
    // The empty URL returned for a bad identifier isn't valid, so nothing is opened for it.
    if (url.isValid()) platform::Workspace::openURL(url);
}
