// The document's export commands: construction, the prepared option views, the save-panel
// accessory with its profile row, and the command route.
#include "app/export/MarkdownDocumentExportProfiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTAccessPrompter.h"
#include "app/epub_docx/VTCoverImageWell.h"
#include "app/export/ExportProfileManagementWindowController.h"
#include "app/export/ExportProfileManager.h"
#include "app/export/VTExportSavePanel.h"
#include "app/export/VTSaveAccessory.h"
#include "app/export/PDFExportWindowController.h"
#include "app/preview/VTStylePopupButton.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {

using platform::defaults;

// Names the property in which a control carries the key of its setting. resyncBoundControls finds
// the bound controls by it, so a control without it is not refreshed.
constexpr const char* kDefaultsKeyProperty = "vtDefaultsKey";
// Names the property of the document that points to its one commands object.
constexpr const char* kCommandsProperty = "vtExportCommands";

// An empty key gives a plain check box that neither reads nor writes a setting, as for
// IncludeHighlights.
QCheckBox* boundCheckBox(const QString& title, const QString& key, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    if (!key.isEmpty()) {
        box->setProperty(kDefaultsKeyProperty, key);
        box->setChecked(defaults().boolForKey(key));
        // Connected after the first setChecked, so showing the stored value does not write it
        // back.
        QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) {
            if (defaults().boolForKey(key) != on) defaults().setBool(on, key);
        });
    }
    return box;
}

// The row belongs to the parent, and its layout comes back through the second parameter for the
// caller to fill.
QWidget* rowWidget(QWidget* parent, QHBoxLayout** layout) {
    auto* w = new QWidget(parent);
    *layout = new QHBoxLayout(w);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(6);
    return w;
}

QSpinBox* boundSpinBox(const QString& key, int minimum, int maximum, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    // The range must be set before the value, because setValue clamps to it. A stored 0 for a
    // range of 200 to 4000 shows as 200, and since the signal is connected only afterwards, the
    // stored 0 stays until the user changes the number.
    spin->setRange(minimum, maximum);
    spin->setProperty(kDefaultsKeyProperty, key);
    spin->setValue(int(defaults().integerForKey(key)));
    QObject::connect(spin, &QSpinBox::valueChanged, spin, [key](int v) {
        if (defaults().integerForKey(key) != v) defaults().setInteger(v, key);
    });
    return spin;
}

// Every control of an option view bound to a setting shows the setting's value again (a
// profile was loaded).
void resyncBoundControls(QWidget* root) {
    if (!root) return;
    for (QCheckBox* box : root->findChildren<QCheckBox*>()) {
        const QString key = box->property(kDefaultsKeyProperty).toString();
        if (key.isEmpty()) continue;
        // Without the blocker the change would fire the box's own handler and could write to the
        // settings in the middle of a refresh.
        const QSignalBlocker block(box);
        box->setChecked(defaults().boolForKey(key));
    }
    for (QSpinBox* spin : root->findChildren<QSpinBox*>()) {
        const QString key = spin->property(kDefaultsKeyProperty).toString();
        if (key.isEmpty()) continue;
        const QSignalBlocker block(spin);
        // A stored value outside the spin box's range shows as the nearest limit, while the
        // blocker keeps the setting itself unchanged.
        spin->setValue(int(defaults().integerForKey(key)));
    }
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        const QString key = combo->property(kDefaultsKeyProperty).toString();
        if (key.isEmpty()) continue;
        const QSignalBlocker block(combo);
        // The setting is the index itself, so the order of a bound pop-up's items must not change,
        // or stored values would mean something else.
        combo->setCurrentIndex(int(defaults().integerForKey(key)));
    }
}

// Searches depth first, starting with the view itself, and returns the first match. Children that
// are not widgets are skipped.
QWidget* findByObjectName(QWidget* view, const QString& name) {
    if (!view) return nullptr;
    if (view->objectName() == name) return view;
    for (QObject* child : view->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            if (QWidget* found = findByObjectName(w, name)) return found;
    return nullptr;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------------------

VTDocumentExportCommands& VTDocumentExportCommands::forDocument(MarkdownDocument& document) {
    // Gives one commands object per document, made on first use. It is a child of the document and
    // so is deleted with it.
    if (VTDocumentExportCommands* existing = existingForDocument(&document)) return *existing;
    auto* commands = new VTDocumentExportCommands(document);
    // The property is set only after the constructor has returned. Calling forDocument from within
    // the constructor would therefore find nothing and start building a second object.
    document.setProperty(kCommandsProperty, QVariant::fromValue<QObject*>(commands));
    return *commands;
}

VTDocumentExportCommands* VTDocumentExportCommands::existingForDocument(const MarkdownDocument* document) {
    if (!document) return nullptr;
    // A document without the property yields an invalid variant and so null, which lets callers
    // ask without creating anything.
    return qobject_cast<VTDocumentExportCommands*>(document->property(kCommandsProperty).value<QObject*>());
}

// The holder has no parent and owns the option views for as long as no save panel has borrowed
// them.
VTDocumentExportCommands::VTDocumentExportCommands(MarkdownDocument& document)
    : QObject(&document), m_document(&document), m_holder(std::make_unique<QWidget>()) {
    buildOptionViews();
}

VTDocumentExportCommands::~VTDocumentExportCommands() {
    // An open panel of this document goes first: its accessory holds our option views.
    if (m_panel) {
        // The views must go back to the holder first, or deleting the panel would delete them as
        // its children.
        reclaimOptionViews();
        delete m_panel.data();  // its completion never runs now
    }
    // The empty target cuts the palette's callbacks off before the palette itself is destroyed.
    if (m_palette) m_palette->setTarget({});
    m_palette.reset();
    delete m_profileWindow.data();
    if (m_pdfWindow) m_pdfWindow->close();
}

// Builds the option views once, hidden in the holder. A save panel later borrows the ones it asks
// for by name, and reclaimOptionViews brings them back.
void VTDocumentExportCommands::buildOptionViews() {
    QWidget* h = m_holder.get();
    h->hide();
    // Registers a view under its short name for optionView; the object name gets the "save_"
    // prefix, so "EmbedImages" becomes "save_EmbedImages".
    auto add = [this](const QString& name, QWidget* view) {
        view->setObjectName(QStringLiteral("save_") + name);
        view->hide();
        m_optionViews << qMakePair(name, QPointer<QWidget>(view));
    };
    QHBoxLayout* row = nullptr;

    QWidget* include = rowWidget(h, &row);
    row->addWidget(boundCheckBox(QStringLiteral("Include template"),
                                 QStringLiteral("includePreviewTemplateInOutput"), include));
    m_outputStyleButton = new VTStylePopupButton(include);
    m_outputStyleButton->setObjectName(QStringLiteral("outputStyleButton"));
    row->addWidget(m_outputStyleButton, 1);
    add(QStringLiteral("IncludeTemplate"), include);

    QWidget* width = rowWidget(h, &row);
    row->addWidget(new QLabel(QStringLiteral("Width:"), width));
    row->addWidget(boundSpinBox(QStringLiteral("continuousPDFOutputWidth"), 200, 4000, width));
    row->addWidget(boundCheckBox(QStringLiteral("Use window width"),
                                 QStringLiteral("continuousPDFUseCurrentWindow"), width));
    add(QStringLiteral("ContinuousPDFWidth"), width);

    QWidget* critic = rowWidget(h, &row);
    row->addWidget(new QLabel(QStringLiteral("CriticMarkup:"), critic));
    auto* criticPopup = new QComboBox(critic);
    criticPopup->addItems({QStringLiteral("Markup"), QStringLiteral("Original"), QStringLiteral("Edited")});
    criticPopup->setProperty(kDefaultsKeyProperty, QStringLiteral("criticExportType"));
    const qint64 criticType = defaults().integerForKey(QStringLiteral("criticExportType"));
    // A stored value outside 0 to 2 shows as Markup. The handler is connected afterwards, so the
    // setting is not corrected at this point.
    criticPopup->setCurrentIndex(criticType >= 0 && criticType <= 2 ? int(criticType) : 0);
    connect(criticPopup, &QComboBox::currentIndexChanged, criticPopup,
            [](int index) { defaults().setInteger(index, QStringLiteral("criticExportType")); });
    row->addWidget(criticPopup, 1);
    add(QStringLiteral("CriticExportType"), critic);

    struct Button {
        const char* name;
        const char* title;
        const char* key;
    };
    // The name is what callers ask optionView for, and the key is the setting behind the box. The
    // last entry has no key and so is not bound to a setting.
    static constexpr Button buttons[] = {
        {"ExportShowComments", "Include comments", "exportShowComments"},
        {"EmbedImages", "Embed images", "embedImagesInExport"},
        {"DownloadRemoteImages", "Download remote images", "downloadRemoteImages"},
        {"IncludeMathjax", "Include MathJax", "includeMathJaxInExport"},
        {"IncludeKatex", "Include KaTeX", "includeKatexInExport"},
        {"IncludeHeadersFooters", "Include headers and footers", "includeHeadersAndFootersInExport"},
        {"IncludeSyntaxHighlight", "Include syntax highlighting", "includeSyntaxHighlightInExport"},
        {"RevealInFinder", "Show in file manager after saving", "revealSavedFileInFinder"},
        {"DOCXBlankLines", "Add blank lines between paragraphs", "docxAddBlankLines"},
        {"InlineLinks", "Inline links", "exportMarkdownLinksInline"},
        {"ValidateXHTML", "Validate XHTML", "validateXHTML"},
        {"AutoFixHTML", "Fix invalid XHTML", "autoFixXHTML"},
        {"CompressTextBundle", "Compress (TextPack)", "compressTextBundle"},
        {"IncludeHighlights", "Include reading highlights", ""},
    };
    for (const Button& b : buttons)
        add(QLatin1String(b.name), boundCheckBox(QLatin1String(b.title), QLatin1String(b.key), h));

    QWidget* word = rowWidget(h, &row);
    row->addWidget(new QLabel(QStringLiteral("Word style:"), word));
    // Carries no settings key, so a refresh after a profile change passes it by.
    m_wordStyleButton = new QComboBox(word);
    m_wordStyleButton->setObjectName(QStringLiteral("wordStyleButton"));
    row->addWidget(m_wordStyleButton, 1);
    add(QStringLiteral("WordStyles"), word);

    QWidget* wrap = rowWidget(h, &row);
    row->addWidget(boundCheckBox(QStringLiteral("Wrap lines at"), QStringLiteral("wrapMarkdown"), wrap));
    row->addWidget(boundSpinBox(QStringLiteral("wrapMarkdownWidth"), 20, 400, wrap));
    row->addStretch(1);
    add(QStringLiteral("WrapMarkdown"), wrap);

    // Makes a labelled text row and hands the edit field back through the pointer. For "Title:"
    // the colon is cut off and the field is named "save_EPUBMeta_title", while its row is
    // "save_EPUBMetaTitle".
    auto field = [&](const QString& name, const QString& label, QPointer<QLineEdit>& edit) {
        QWidget* group = rowWidget(h, &row);
        auto* text = new QLabel(label, group);
        text->setMinimumWidth(50);
        row->addWidget(text);
        edit = new QLineEdit(group);
        // chopped(1) takes off the last character whatever it is, so a label must end in its
        // colon.
        edit->setObjectName(QStringLiteral("save_EPUBMeta_") + label.toLower().chopped(1));
        row->addWidget(edit, 1);
        add(name, group);
    };
    field(QStringLiteral("EPUBMetaTitle"), QStringLiteral("Title:"), m_epubTitle);
    field(QStringLiteral("EPUBMetaDate"), QStringLiteral("Date:"), m_epubDate);
    field(QStringLiteral("EPUBMetaAuthor"), QStringLiteral("Author:"), m_epubAuthor);

    // The cover group is kept in m_coverGroup and not in the list of option views. For that reason
    // optionView does not find it, and both reclaimOptionViews and populateSaveAccessoryWithArray
    // treat it separately.
    auto* cover = new QWidget(h);
    cover->setObjectName(QStringLiteral("save_EPUBCoverImage"));
    auto* coverRow = new QHBoxLayout(cover);
    coverRow->setContentsMargins(0, 0, 0, 0);
    m_coverWell = new VTCoverImageWell(cover);
    m_coverWell->setObjectName(QStringLiteral("save_EPUBCoverImageWell"));
    // 74 by 111 is a ratio of 2 to 3, and an image of another shape is stretched to it because the
    // contents are scaled.
    m_coverWell->setFixedSize(74, 111);
    m_coverWell->setScaledContents(true);
    coverRow->addWidget(m_coverWell);
    auto* design = new QPushButton(QStringLiteral("Design Cover…"), cover);
    design->setObjectName(QStringLiteral("designCoverButton"));
    connect(design, &QPushButton::clicked, this, [this] { showEPUBCoverBuilder(); });
    coverRow->addWidget(design);
    coverRow->addStretch(1);
    cover->hide();
    m_coverGroup = cover;
}

// Null for an unknown name, and also for a view that has been deleted, since the list holds
// guarded pointers.
QWidget* VTDocumentExportCommands::optionView(const QString& name) const {
    for (const auto& entry : m_optionViews)
        if (entry.first == name) return entry.second;
    return nullptr;
}

// Null as well when the view is a row around several controls, as "WrapMarkdown" is, and not a
// check box itself.
QCheckBox* VTDocumentExportCommands::optionCheckBox(const QString& name) const {
    return qobject_cast<QCheckBox*>(optionView(name));
}

// Takes the borrowed views back from an accessory and leaves those already in the holder alone. It
// must run before the accessory is destroyed, because a widget deletes its children.
void VTDocumentExportCommands::reclaimOptionViews() {
    for (const auto& entry : m_optionViews) {
        if (!entry.second || entry.second->parentWidget() == m_holder.get()) continue;
        entry.second->hide();
        entry.second->setParent(m_holder.get());
    }
    if (m_coverGroup && m_coverGroup->parentWidget() != m_holder.get()) {
        m_coverGroup->hide();
        m_coverGroup->setParent(m_holder.get());
    }
}

// ---- The accessory ---------------------------------------------------------------------------

QWidget* VTDocumentExportCommands::populateSaveAccessoryWithArray(const QStringList& names) {
    // The layout is told which names have a view. The cover image needs its own test because it is
    // not among the option views.
    const VTSaveAccessoryLayout layout = VTLayoutSaveAccessory(names, [this](const QString& name) {
        if (name == QLatin1String(kSaveAccessoryCoverImage)) return m_coverGroup != nullptr;
        return optionView(name) != nullptr;
    });
    // Made without a parent, so the caller must place it in a panel or delete it.
    auto* accessory = new QWidget;
    accessory->setObjectName(QStringLiteral("saveAccessory"));
    accessory->setFixedSize(layout.width, layout.height);
    for (const VTSaveAccessoryRow& row : layout.rows) {
        QWidget* view = nullptr;
        // The profile row and the bundle box are built anew for each accessory, while the other
        // views are moved over from the holder.
        if (row.name == QLatin1String(kSaveAccessoryProfileRow))
            view = buildProfileRow();
        else if (row.name == QLatin1String(kSaveAccessoryBundleAssets))
            view = buildBundleAssetsCheckBox();
        else if (row.name == QLatin1String(kSaveAccessoryCoverImage))
            view = m_coverGroup;
        else
            view = optionView(row.name);
        if (!view) continue;
        view->setParent(accessory);
        // The layout measures from the bottom left and Qt from the top left, so the frame is
        // converted with the accessory's height.
        view->setGeometry(VTTopLeftFrameFromBottomLeft(row.frame, layout.height));
        // Needed after setParent, which hides a widget, and because the views are kept hidden in
        // the holder.
        view->show();
    }
    // The settings may have changed since the views were built or last shown, so the bound
    // controls read them again.
    resyncBoundControls(accessory);
    return accessory;
}

QWidget* VTDocumentExportCommands::buildProfileRow() {
    // The shared profile controls, laid out as the panel's row: pop-up, Save, New, Manage.
    auto* row = new ExportProfileViewController;
    row->setObjectName(QStringLiteral("ProfileAccessory"));
    // The row's own layout has to go first, or it would undo the fixed positions given below.
    delete row->layout();
    row->resize(310, 24);
    row->saveAsButton->hide();
    QComboBox* popup = row->profilePopupButton;
    popup->setObjectName(QStringLiteral("ProfilePopup"));
    popup->setGeometry(0, 0, 170, 22);
    struct Control {
        const char* identifier;
        int x;
        const char* icon;
        const char* tooltip;
    };
    static constexpr Control controls[] = {
        {"ProfileSave", 180, "document-save", "Save current settings to profile"},
        {"ProfileNew", 208, "list-add", "Create new profile from current settings"},
        {"ProfileManage", 236, "preferences-system", "Manage export profiles"},
    };
    for (const Control& c : controls) {
        const QString id = QLatin1String(c.identifier);
        // Saving reuses the row's existing button, while the other two are new and are connected
        // below.
        QPushButton* button = id == u"ProfileSave" ? row->saveButton : new QPushButton(row);
        button->setObjectName(id);
        button->setText(QString());
        button->setGeometry(c.x, 0, 24, 22);
        button->setIcon(QIcon::fromTheme(QLatin1String(c.icon)));
        if (button->icon().isNull()) button->setText(QStringLiteral("·"));
        button->setToolTip(QLatin1String(c.tooltip));
        button->setFlat(false);
        if (id == u"ProfileNew")
            connect(button, &QPushButton::clicked, row, [row] { row->addProfile(); });
        else if (id == u"ProfileManage")
            connect(button, &QPushButton::clicked, row, [row] { row->showProfileManagementWindow(); });
    }
    // These send creating and managing profiles to this object, whose name dialog is attached to
    // the save panel.
    row->addProfileCommand = [this, row] { newProfileFromSaveDialog(row); };
    row->manageProfilesCommand = [this] { manageProfilesFromSaveDialog(); };
    connect(row, &ExportProfileViewController::profileViewControllerDidSelectProfile, this, [this, row](const QString&) {
        // The panel is looked up when the signal arrives, because the row is not yet inside one
        // while it is being built. Choosing a profile changes settings, so the accessory's bound
        // controls are refreshed.
        if (VTExportSavePanel* panel = findSavePanelForSender(row)) resyncBoundControls(panel->accessoryView());
    });
    connect(row, &ExportProfileViewController::profileViewControllerDidSaveProfile, this,
            [this](const QString& name) { showProfileSaveSuccess(name); });
    return row;
}

// Not made with boundCheckBox, because a change has to alter the panel's file types and name as
// well as the setting.
QWidget* VTDocumentExportCommands::buildBundleAssetsCheckBox() {
    auto* box = new QCheckBox(QStringLiteral("Bundle local assets"));
    box->setObjectName(QStringLiteral("BundleAssets"));
    QFont font = box->font();
    font.setPointSize(11);
    box->setFont(font);
    box->setToolTip(QStringLiteral("Save a folder with index.html and copies of local images and videos. The HTML "
                                   "points at those copies. Remote addresses stay as they are."));
    // Set before the connection is made, so that building the box does not run
    // toggleDeckAssetBundle.
    box->setChecked(defaults().boolForKey(QStringLiteral("bundleDeckAssetsInExport")));
    connect(box, &QCheckBox::toggled, this, [this, box](bool) { toggleDeckAssetBundle(box); });
    return box;
}

void VTDocumentExportCommands::toggleDeckAssetBundle(QAbstractButton* sender) {
    const bool on = sender && sender->isChecked();
    // Stored before the panel is looked for, so the choice is kept even when no panel is open.
    defaults().setBool(on, QStringLiteral("bundleDeckAssetsInExport"));
    VTExportSavePanel* panel = findSavePanelForSender(sender);
    if (!panel) return;
    QString name = panel->nameFieldStringValue();
    if (on) {
        panel->setAllowsOtherFileTypes(true);
        panel->setAllowedFileTypes({});
        const QString suffix = QFileInfo(name).suffix().toLower();
        // A bundle is saved as a folder, so the web extension goes: "my.talk.html" becomes
        // "my.talk", because completeBaseName cuts only the last suffix. Other suffixes stay.
        if (suffix == u"html" || suffix == u"htm" || suffix == u"xhtml") name = QFileInfo(name).completeBaseName();
    } else {
        panel->setAllowsOtherFileTypes(false);
        panel->setAllowedContentTypes({QStringLiteral("public.html")});
        const QString suffix = QFileInfo(name).suffix().toLower();
        // Back to a single file, so an extension is added unless there already is one: "my.talk"
        // has the suffix "talk" and becomes "my.talk.html", while "deck.htm" is left alone.
        if (suffix != u"html" && suffix != u"htm" && suffix != u"xhtml") name += QStringLiteral(".html");
    }
    panel->setNameFieldStringValue(name);
}

// ---- The profile row -------------------------------------------------------------------------

VTExportSavePanel* VTDocumentExportCommands::findSavePanelForSender(QWidget* sender) {
    // Climbs from the control to the panel that contains it. A control outside any panel gets the
    // first open one, or null if none is open.
    for (QWidget* w = sender; w; w = w->parentWidget())
        if (auto* panel = qobject_cast<VTExportSavePanel*>(w)) return panel;
    const QList<VTExportSavePanel*> open = VTExportSavePanel::openPanels();
    return open.isEmpty() ? nullptr : open.first();
}

QComboBox* VTDocumentExportCommands::findProfilePopupInSavePanel(VTExportSavePanel* panel) {
    if (!panel || !panel->accessoryView()) return nullptr;
    return qobject_cast<QComboBox*>(findByObjectName(panel->accessoryView(), QStringLiteral("ProfilePopup")));
}

void VTDocumentExportCommands::showProfileSaveSuccess(const QString& name) {
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Profile Saved");
    alert.informativeText = QStringLiteral("Export profile '%1' has been saved successfully.").arg(name);
    alert.buttons = {QStringLiteral("OK")};
    VTSharedAccessPrompter()->runAlert(alert, m_panel);
}

namespace {

void storeFailure(const QString& message, const VTError& error, QWidget* anchor) {
    VTAlertRequest alert;
    alert.messageText = message;
    alert.informativeText = error.message.isEmpty() ? QStringLiteral("Unknown error occurred") : error.message;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = VTAlertRequest::Style::Warning;
    VTSharedAccessPrompter()->runAlert(alert, anchor);
}

}  // namespace

// Cancelling and entering only spaces both give none, so the caller has one case in which nothing
// is created. Other names come back trimmed.
std::optional<QString> VTDocumentExportCommands::showNewProfileDialog(QWidget* anchor) {
    const std::optional<QString> answer =
        VTAskForProfileName(QStringLiteral("New Export Profile"), QStringLiteral("Enter a name for the new export profile:"),
                            QStringLiteral("New Profile"), QStringLiteral("Create"), anchor);
    if (!answer) return std::nullopt;
    const QString name = answer->trimmed();
    if (name.isEmpty()) return std::nullopt;
    return name;
}

// Creates the profile, then fills it with the current settings. The success message appears only
// after both steps have worked.
void VTDocumentExportCommands::newProfileFromSaveDialog(ExportProfileViewController* row) {
    if (!row) return;
    QWidget* anchor = findSavePanelForSender(row);
    if (!anchor) anchor = row;
    const std::optional<QString> name = showNewProfileDialog(anchor);
    if (!name) return;
    auto& store = ExportProfileManager::sharedManager();
    VTError error;
    if (!store.createProfileWithName(*name, &error)) {
        storeFailure(QStringLiteral("Failed to Create Profile"), error, anchor);
        return;
    }
    if (!store.saveCurrentPreferencesToProfile(*name, &error)) {
        // Removes the profile just created, so that a failed save does not leave one behind
        // without the user's settings.
        store.deleteProfileWithName(*name);
        storeFailure(QStringLiteral("Failed to Save Profile"), error, anchor);
        return;
    }
    // Every open pop-up offers the new profile; this one shows it.
    QPointer<ExportProfileViewController> alive(row);
    // Posted before the selection, so the pop-ups can list the new name before this one is asked
    // to show it. The notification may lead to the row being deleted, hence the guarded pointer.
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(ExportProfileManager::kDidChangeNotification));
    // The name is selected in the form the store holds, which may differ from what was typed.
    if (alive) row->selectProfile(store.storedNameForProfile(*name));
    showProfileSaveSuccess(*name);
}

void VTDocumentExportCommands::manageProfilesFromSaveDialog() {
    // Runs before the window is shown, so the manager has a default profile to list.
    ExportProfileManager::sharedManager().setupDefaultProfileIfNeeded();
    // The window is kept and reused; a new one is made only when none exists.
    if (!m_profileWindow) m_profileWindow = new ExportProfileManagementWindowController;
    m_profileWindow->showWindow();
    m_profileWindow->raise();
    m_profileWindow->activateWindow();
}

MarkdownDocument* VTDocumentExportCommands::document() const {
    return m_document;
}
