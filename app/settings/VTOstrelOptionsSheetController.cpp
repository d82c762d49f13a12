/*
 * Builds a dialog of checkboxes and file path rows over the stored settings and writes each change
 * back at once. presentFrom() creates the controller and its panel, and buildContent() fills the
 * panel from two static tables, which supply the settings keys. Path rows know nothing of
 * settings: they report through callbacks to the controller, which normalises the text, stores it
 * and then refreshes the row's status. The path fields are the working copy of a repeatable
 * option, whose stored list is rebuilt from them. done() commits the rows a last time, unlocks and
 * closes the panel, then deletes the controller.
 */
#include "app/settings/VTOstrelOptionsSheetController.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "app/document/VASandboxFileAccess.h"
#include "app/processing/OstrelVantry.h"
#include "app/settings/VTSettingsCatalog.h"
#include "app/settings/VTSettingsDefaultsAccess.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "platform/core/UserDefaults.h"

namespace {
QString localized(const char* key) {
    return VTLocalizedSettingsString(QString::fromLatin1(key));
}

// The list holds weak pointers and owns nothing: a controller that has been destroyed reads as
// null here, and current() removes such entries.
QList<QPointer<VTOstrelOptionsSheetController>>& liveSheets() {
    static QList<QPointer<VTOstrelOptionsSheetController>> sheets;
    return sheets;
}

// While this function is empty, browseForPath() shows the real file dialog.
std::function<QString(const QStringList&)>& openPanelOverride() {
    static std::function<QString(const QStringList&)> panel;
    return panel;
}

QFont groupTitleFont(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

// The sheet ends only through Done: Escape and the window's close are refused.
class VTOstrelOptionsPanel : public QDialog {
  public:
    using QDialog::QDialog;
    // done() sets this before closing. Both overrides test it, because QDialog's own close
    // handling goes through reject(): a refusal left in either one would keep the panel open.
    bool allowClose = false;
    void reject() override {
        if (allowClose) QDialog::reject();
    }

  protected:
    void closeEvent(QCloseEvent* event) override {
        if (!allowClose) event->ignore();
        else QDialog::closeEvent(event);
    }
};

// A stored list of paths; a value that is not a list of strings counts as empty.
QStringList storedPaths(const QString& key) {
    const QVariant value = settingsDefaults().objectForKey(key);
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) return {};
    QStringList paths;
    for (const QVariant& item : value.toList()) {
        // One entry of another type discards the whole list: a stored list of "/a.bib" and the
        // number 5 gives no paths, not one.
        if (item.typeId() != QMetaType::QString) return {};
        paths << item.toString();
    }
    return paths;
}
}  // namespace

// ---- Path row

VTOstrelFilePathRowView::VTOstrelFilePathRowView(const QString& label, bool showsLabel, const QString& path,
                                                 QWidget* parent)
    : QWidget(parent),
      m_label(label),
      m_labelField(new QLabel(showsLabel ? label : QString(), this)),
      m_pathField(new QLineEdit(path, this)),
      m_statusImageView(new QLabel(this)),
      m_browse(new QPushButton(localized("setting.configureOstrel.files.browse"), this)),
      m_clear(new QPushButton(localized("setting.configureOstrel.files.clear"), this)) {
    // The width is fixed so that the path fields line up, also in the rows whose label is blank.
    m_labelField->setFixedWidth(104);
    m_labelField->setTextFormat(Qt::PlainText);
    m_pathField->setPlaceholderText(localized("setting.configureOstrel.files.pathPlaceholder"));
    m_browse->setToolTip(localized("setting.configureOstrel.files.browseTooltip"));
    m_browse->setMinimumWidth(36);
    m_statusImageView->setFixedSize(18, 18);
    m_clear->setToolTip(localized("setting.configureOstrel.files.clearTooltip"));
    m_clear->setMinimumWidth(24);
    m_clear->setFlat(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_labelField, 0, Qt::AlignVCenter);
    layout->addSpacing(8);
    layout->addWidget(m_pathField, 1);
    layout->addSpacing(6);
    layout->addWidget(m_browse, 0, Qt::AlignVCenter);
    layout->addSpacing(6);
    layout->addWidget(m_statusImageView, 0, Qt::AlignVCenter);
    layout->addSpacing(4);
    layout->addWidget(m_clear, 0, Qt::AlignVCenter);
    // Each callback is looked up when its signal arrives, because makePathRow() sets them only
    // after the row is built. An unset one does nothing.
    connect(m_browse, &QPushButton::clicked, this, [this] {
        if (onBrowse) onBrowse(this);
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        if (onClear) onClear(this);
    });
    // Sent on Return and when the field loses focus, not on each key press, so a half-typed path
    // is not normalised under the user's hands.
    connect(m_pathField, &QLineEdit::editingFinished, this, [this] {
        if (onCommit) onCommit(this, m_pathField->text(), true);
    });
}

void VTOstrelFilePathRowView::setStatus(const QString& symbol, const QColor& tint, const QString& description,
                                        const QString& toolTip) {
    m_statusSymbol = symbol;
    m_statusImageView->setToolTip(toolTip);
    m_statusImageView->setAccessibleName(description);
    // An empty symbol shows no icon, but the name and tooltip above have still been replaced, so
    // no text of an earlier status stays behind.
    if (symbol.isEmpty()) {
        m_statusImageView->clear();
        return;
    }
    // The symbol name only selects one of two style icons: "checkmark.circle.fill" gives the apply
    // icon, any other non-empty name the warning icon.
    const QStyle::StandardPixmap standard =
        symbol.startsWith(QLatin1String("checkmark")) ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxWarning;
    QPixmap pixmap = style()->standardIcon(standard).pixmap(18, 18);
    // Tinted like the symbol it stands for (green or orange).
    QPainter painter(&pixmap);
    // SourceIn keeps the icon's transparency and replaces its colours, so the fill below tints the
    // shape and not the whole square.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), tint);
    painter.end();
    m_statusImageView->setPixmap(pixmap);
}

// ---- Tables

const QList<VTOstrelOptionsSheetController::Group>& VTOstrelOptionsSheetController::optionGroups() {
    static const QList<Group> groups = [] {
        auto group = [](const char* title, std::initializer_list<const char*> keys) {
            Group g{QString::fromLatin1(title), {}};
            // The label's key is derived from the settings key: "ostrelOptTables" gives
            // "setting.ostrelOptTables". A new switch therefore needs a string under that name.
            // Group titles are passed as complete keys.
            for (const char* key : keys)
                g.options << Option{QString::fromLatin1(key), QStringLiteral("setting.") + QString::fromLatin1(key)};
            return g;
        };
        return QList<Group>{
            group("setting.configureOstrel.group.syntax",
                  {"ostrelOptTables", "ostrelOptFootnotes", "ostrelOptDefinitionLists", "ostrelOptSupSub",
                   "ostrelOptStrikethrough", "ostrelOptAutolink", "ostrelOptDivs", "ostrelOptSpans",
                   "ostrelOptAlphaLists", "ostrelOptMixedListMarkers", "ostrelOptMarkdownInHTML",
                   "ostrelOptMetadataTransforms", "ostrelOptMMDHeaderIds"}),
            group("setting.configureOstrel.group.tablesImages",
                  {"ostrelOptGridTables", "ostrelOptRelaxedTables", "ostrelOptPerCellAlignment",
                   "ostrelOptImageCaptions", "ostrelOptTitleCaptionsOnly"}),
            group("setting.configureOstrel.group.linksIndexes",
                  {"ostrelOptWikiLinks", "ostrelOptWikiSanitize", "ostrelOptIndices", "ostrelOptSuppressIndex"}),
            group("setting.configureOstrel.group.callouts", {"ostrelOptPyCallouts", "ostrelOptQuartoCallouts"}),
            group("setting.configureOstrel.group.emoji", {"ostrelOptEmojiAutocorrect"}),
            group("setting.configureOstrel.group.accessibility", {"ostrelOptARIA", "ostrelOptHeaderAnchors"}),
        };
    }();
    return groups;
}

const QList<VTOstrelOptionsSheetController::PathOption>& VTOstrelOptionsSheetController::pathOptions() {
    // File types are written without a dot; browseForPath() turns "csl" into "*.csl". The last
    // value says whether the option holds a list of paths or a single string, which also decides
    // how it is read, stored and cleared.
    static const QList<PathOption> options = {
        {QStringLiteral("ostrelOptCSLPath"), QStringLiteral("setting.ostrelOptCSLPath"), {QStringLiteral("csl")}, false},
        {QStringLiteral("ostrelOptBibliographyPaths"),
         QStringLiteral("setting.ostrelOptBibliographyPaths"),
         {QStringLiteral("bib"), QStringLiteral("json"), QStringLiteral("yml"), QStringLiteral("yaml")},
         true},
        {QStringLiteral("ostrelOptConcordancePaths"),
         QStringLiteral("setting.ostrelOptConcordancePaths"),
         {QStringLiteral("tsv"), QStringLiteral("txt"), QStringLiteral("csv")},
         true},
        {QStringLiteral("ostrelOptMetaFilePath"),
         QStringLiteral("setting.ostrelOptMetaFilePath"),
         {QStringLiteral("yml"), QStringLiteral("yaml"), QStringLiteral("txt"), QStringLiteral("md")},
         false},
    };
    return options;
}

// ---- Presenting

VTOstrelOptionsSheetController* VTOstrelOptionsSheetController::presentFrom(QWidget* window) {
    // The controller has no parent object, and the list of live sheets does not own it. It deletes
    // itself in done().
    auto* controller = new VTOstrelOptionsSheetController;
    liveSheets() << controller;
    QWidget* parent = window ? window : QApplication::activeWindow();
    // With the customised hints only the title is asked for, so no close button is requested from
    // the window system.
    auto* panel = new VTOstrelOptionsPanel(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    panel->setObjectName(QStringLiteral("VTOstrelOptionsSheet"));
    panel->setWindowTitle(localized("setting.configureOstrel.sheetTitle"));
    panel->setFixedSize(560, 560);
    // Set before buildContent(), which makes the panel the parent of the scroll area, the
    // separator and the Done button.
    controller->m_panel = panel;
    controller->buildContent();
    if (parent) {
        panel->setWindowModality(Qt::WindowModal);
        panel->show();
    } else {
        panel->show();
        panel->raise();
        panel->activateWindow();
    }
    return controller;
}

VTOstrelOptionsSheetController* VTOstrelOptionsSheetController::current() {
    auto& sheets = liveSheets();
    // Controllers that are gone are dropped first, so the last entry left is the newest one that
    // still exists.
    sheets.removeAll(nullptr);
    return sheets.isEmpty() ? nullptr : sheets.last().data();
}

void VTOstrelOptionsSheetController::setOpenPanelForTesting(std::function<QString(const QStringList&)> panel) {
    openPanelOverride() = std::move(panel);
}

QCheckBox* VTOstrelOptionsSheetController::checkboxForKey(const QString& key) const {
    return m_checkboxes.value(key);
}

void VTOstrelOptionsSheetController::buildContent() {
    auto& d = settingsDefaults();
    auto* scroll = new QScrollArea(m_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the width of the viewport, which lets the intro text wrap instead of
    // running past the edge, where no horizontal scroll bar would reach it.
    scroll->setWidgetResizable(true);
    auto* document = new QWidget;
    auto* stack = new QVBoxLayout(document);
    stack->setContentsMargins(24, 20, 24, 20);
    stack->setSpacing(6);
    stack->setAlignment(Qt::AlignTop);

    auto* intro = new QLabel(localized("setting.configureOstrel.intro"), document);
    intro->setWordWrap(true);
    QPalette secondary = intro->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    intro->setPalette(secondary);
    stack->addWidget(intro);
    // The layout adds its own spacing of 6, so 12 here makes a gap of 18. The 16 - 6 further down
    // works the same way.
    stack->addSpacing(18 - 6);

    auto* filesTitle = new QLabel(localized("setting.configureOstrel.group.files"), document);
    filesTitle->setFont(groupTitleFont(filesTitle->font()));
    stack->addWidget(filesTitle);
    for (const PathOption& option : pathOptions()) {
        // Each option's rows get a container of their own, so a row added later lands under its
        // siblings and above the Add button, not at the end of the sheet.
        auto* holder = new QWidget(document);
        auto* optionStack = new QVBoxLayout(holder);
        optionStack->setContentsMargins(0, 0, 0, 0);
        optionStack->setSpacing(6);
        stack->addWidget(holder);
        // Has to be registered before the rows are made: makePathRow() finds the layout by this
        // key and returns without a row when it is absent.
        m_optionStacks.insert(option.defaultsKey, optionStack);
        QStringList values;
        if (option.isRepeatable) {
            values = storedPaths(option.defaultsKey);
            m_repeatablePathStacks.insert(option.defaultsKey, optionStack);
        } else {
            const QVariant value = d.objectForKey(option.defaultsKey);
            // A missing value, or one that is not a string, shows as an empty field.
            values << (value.typeId() == QMetaType::QString ? value.toString() : QString());
        }
        if (values.isEmpty()) values << QString();  // one row always shows
        m_pathRows.insert(option.defaultsKey, {});
        // Only the first row shows the option's label; the others keep the text, and clearPath()
        // brings it out if one of them moves to the top.
        for (qsizetype i = 0; i < values.size(); ++i) makePathRow(option, values[i], i == 0);
        if (option.isRepeatable) {
            auto* add = new QPushButton(localized("setting.configureOstrel.files.add"), document);
            add->setObjectName(option.defaultsKey);
            // Otherwise this button would become the dialog's default while it has the focus, and
            // Return would press it instead of Done.
            add->setAutoDefault(false);
            add->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            const QString key = option.defaultsKey;
            connect(add, &QPushButton::clicked, this, [this, key] { addPathRow(key); });
            m_addButtons.insert(key, add);
            stack->addWidget(add, 0, Qt::AlignLeft);
        }
    }
    stack->addSpacing(16 - 6);

    const QList<Group>& groups = optionGroups();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        auto* title = new QLabel(VTLocalizedSettingsString(groups[g].titleKey), document);
        title->setFont(groupTitleFont(title->font()));
        stack->addWidget(title);
        for (const Option& option : groups[g].options) {
            auto* box = new QCheckBox(VTLocalizedSettingsString(option.labelKey), document);
            // The object name carries the settings key, and optionChanged() reads it back to know
            // what to store.
            box->setObjectName(option.defaultsKey);
            box->setChecked(d.boolForKey(option.defaultsKey));
            // clicked is sent for user actions and not for setChecked(), so loading the stored
            // state above never writes to the settings.
            connect(box, &QCheckBox::clicked, this, [this, box] { optionChanged(box); });
            m_checkboxes.insert(option.defaultsKey, box);
            if (option.defaultsKey == QLatin1String("ostrelOptWikiSanitize")) m_wikiSanitizeButton = box;
            if (option.defaultsKey == QLatin1String("ostrelOptEmojiAutocorrect")) m_emojiAutocorrectButton = box;
            stack->addWidget(box);
        }
        if (g + 1 < groups.size()) stack->addSpacing(16 - 6);
    }
    // These two switches depend on another setting. The first follows "ostrelOptWikiLinks", which
    // is on this sheet, so optionChanged() keeps it up to date. The second follows
    // "convertGithubEmoji", which is not on the sheet, so its state is set once, here.
    if (m_wikiSanitizeButton) m_wikiSanitizeButton->setEnabled(d.boolForKey(QStringLiteral("ostrelOptWikiLinks")));
    if (m_emojiAutocorrectButton)
        m_emojiAutocorrectButton->setEnabled(d.boolForKey(QStringLiteral("convertGithubEmoji")));
    // The scroll area takes ownership of the content widget, which was created without a parent.
    scroll->setWidget(document);

    auto* separator = new QFrame(m_panel);
    separator->setFrameShape(QFrame::HLine);
    auto* doneButton = new QPushButton(localized("setting.configureOstrel.done"), m_panel);
    doneButton->setObjectName(QStringLiteral("done"));
    doneButton->setDefault(true);  // Return
    connect(doneButton, &QPushButton::clicked, this, &VTOstrelOptionsSheetController::done);
    auto* layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 14);
    layout->setSpacing(0);
    layout->addWidget(scroll, 1);
    layout->addWidget(separator);
    layout->addSpacing(12);
    auto* doneRow = new QHBoxLayout;
    doneRow->setContentsMargins(0, 0, 20, 0);
    doneRow->addStretch(1);
    doneRow->addWidget(doneButton);
    layout->addLayout(doneRow);
}

void VTOstrelOptionsSheetController::makePathRow(const PathOption& option, const QString& path, bool showsLabel) {
    QVBoxLayout* stack = m_optionStacks.value(option.defaultsKey);
    if (!stack) return;
    QWidget* parent = stack->parentWidget();
    auto* row = new VTOstrelFilePathRowView(VTLocalizedSettingsString(option.labelKey), showsLabel, path, parent);
    // The rows belong to the panel, not to the controller, so the callbacks hold a weak pointer
    // and do nothing once the controller is gone.
    QPointer<VTOstrelOptionsSheetController> self(this);
    const PathOption copy = option;
    row->onBrowse = [self, copy](VTOstrelFilePathRowView* r) {
        if (self) self->browseForPath(copy, r);
    };
    row->onCommit = [self, copy](VTOstrelFilePathRowView* r, const QString& text, bool prompt) {
        if (self) self->commitPath(copy, r, text, prompt);
    };
    row->onClear = [self, copy](VTOstrelFilePathRowView* r) {
        if (self) self->clearPath(copy, r);
    };
    stack->addWidget(row);
    // Rows are appended in the order they appear, and saveRepeatablePaths() stores the paths in
    // this order.
    m_pathRows[option.defaultsKey] << row;
    refreshStatus(row);
}

// ---- Switches

void VTOstrelOptionsSheetController::optionChanged(QCheckBox* box) {
    const QString key = box->objectName();
    if (key.isEmpty()) return;
    const bool on = box->isChecked();
    // Stored first, because the dependent switch below takes its state from the stored value and
    // not from the box.
    settingsSetBool(on, key);
    if (key == QLatin1String("ostrelOptWikiLinks") && m_wikiSanitizeButton)
        m_wikiSanitizeButton->setEnabled(settingsDefaults().boolForKey(key));
    // Header anchors need the heading labels the processor would otherwise leave out.
    if (key == QLatin1String("ostrelOptHeaderAnchors") && on) settingsSetBool(false, QStringLiteral("noLabels"));
}

// ---- Paths

void VTOstrelOptionsSheetController::storePath(const PathOption& option, VTOstrelFilePathRowView* row) {
    // The text is read from the fields in both cases, so the row's field must already hold the new
    // path when this is called.
    if (option.isRepeatable)
        saveRepeatablePaths(option.defaultsKey);
    else
        settingsSetObject(row->pathField()->text(), option.defaultsKey);
}

namespace {

// A typed path as the processor will read it: "~" is the same home ($HOME) there and here.
QString ostrelOptionPath(const QString& text) {
    QString path = text.trimmed();
    // With the home directory /home/u, "~/refs/a.csl" loses its "~" and becomes
    // "/home/u/refs/a.csl". A form such as "~name/a.csl" is not expanded here.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) path = QDir::homePath() + path.mid(1);
    return VASandboxFileAccess::normalizedAbsolutePath(path);
}

}  // namespace

void VTOstrelOptionsSheetController::commitPath(const PathOption& option, VTOstrelFilePathRowView* row,
                                                const QString& text, bool prompt) {
    // Closing the panel can take the focus from a field, whose commit then asks for a prompt; the
    // closing flag overrules it.
    const bool mayPrompt = prompt && !m_isClosing;
    const QString normalized = ostrelOptionPath(text);
    // Setting the text moves the cursor to the end and clears the undo history, so a path that is
    // already normalised is left alone.
    if (row->pathField()->text() != normalized) row->pathField()->setText(normalized);
    storePath(option, row);
    if (!normalized.isEmpty() && !VTOstrelFilePathSupport::current().isReadableAtPath(normalized)) {
        // A successful begin is paired with a stop at once, so no access stays open after the
        // commit. The status is refreshed only after this attempt.
        if (const auto url = VTOstrelFilePathSupport::beginAccessForPath(normalized, mayPrompt))
            VTOstrelFilePathSupport::current().stopAccessingSecurityScopedResource(*url);
    }
    refreshStatus(row);
}

void VTOstrelOptionsSheetController::browseForPath(const PathOption& option, VTOstrelFilePathRowView* row) {
    QString chosen;
    // The replacement panel receives the bare file types, not the "*." patterns built for the real
    // dialog.
    if (openPanelOverride()) {
        chosen = openPanelOverride()(option.allowedFileTypes);
    } else {
        QStringList patterns;
        for (const QString& type : option.allowedFileTypes) patterns << QStringLiteral("*.") + type;
        // Qt takes the patterns from the parentheses of the filter text. For the bibliography
        // option it ends in "(*.bib *.json *.yml *.yaml)".
        chosen = QFileDialog::getOpenFileName(m_panel, QString(), QString(),
                                              localized("setting.configureOstrel.files.browseMessage") + QStringLiteral(" (") +
                                                  patterns.join(u' ') + u')');
    }
    // Cancelling leaves the field, the stored value and the status untouched.
    if (chosen.isEmpty()) return;
    VTOstrelFilePathSupport::rememberBookmarkFor(QUrl::fromLocalFile(chosen));
    // Setting the text from code does not send editingFinished, so the path has to be stored and
    // the status refreshed explicitly.
    row->pathField()->setText(chosen);
    storePath(option, row);
    refreshStatus(row);
}

void VTOstrelOptionsSheetController::clearPath(const PathOption& option, VTOstrelFilePathRowView* row) {
    if (!option.isRepeatable) {
        row->pathField()->clear();
        // An empty string is stored; the key is not removed.
        settingsSetObject(QString(), option.defaultsKey);
        refreshStatus(row);
        return;
    }
    // This must be a reference to the list in the hash: removing the row from a copy would leave
    // its path among those saved below.
    QList<VTOstrelFilePathRowView*>& rows = m_pathRows[option.defaultsKey];
    const qsizetype index = rows.indexOf(row);
    // A row removed earlier can still exist until its delayed deletion; it is no longer in the
    // list, so a second call ends here.
    if (index < 0) return;
    // The last row is emptied and not removed, which keeps one row on show for the option.
    if (rows.size() == 1) {
        row->pathField()->clear();
        refreshStatus(row);
    } else {
        rows.removeAt(index);
        row->hide();
        // This runs inside the click of the row's own Clear button, so the row may only be deleted
        // once control is back in the event loop. Hiding it closes the gap at once.
        row->deleteLater();
        // The label always sits on the first row.
        rows.first()->labelField()->setText(rows.first()->label());
    }
    // With rows a, b and c, clearing a puts the label on b and stores b and c. Clearing a single
    // row stores an empty list.
    saveRepeatablePaths(option.defaultsKey);
}

void VTOstrelOptionsSheetController::addPathRow(const QString& key) {
    if (key.isEmpty()) return;
    for (const PathOption& option : pathOptions()) {
        if (option.defaultsKey != key) continue;
        // Only options that hold a list were registered here, so a key of a single-path option
        // adds nothing.
        if (!m_repeatablePathStacks.contains(key)) return;
        makePathRow(option, QString(), false);
        // The new row is blank and therefore left out: with one path a, the sheet now shows two
        // rows and the stored list is still just a.
        saveRepeatablePaths(key);
        return;
    }
}

void VTOstrelOptionsSheetController::saveRepeatablePaths(const QString& key) {
    // The whole list is rebuilt from the fields: "/a.bib", a row of spaces and "/b.bib" store
    // "/a.bib" and "/b.bib". Trimming serves only the test for blank; the text itself is stored as
    // it stands in the field.
    QVariantList kept;
    for (VTOstrelFilePathRowView* row : m_pathRows.value(key)) {
        const QString text = row->pathField()->text();
        if (!text.trimmed().isEmpty()) kept << text;  // blank rows are never stored
    }
    // This writes to the defaults directly, so the bridge is notified in a separate step, after
    // the new value is in place.
    settingsDefaults().setObject(kept, key);
    VTSettingsPreferencesBridge::shared().markDirtyIfNeeded();
}

void VTOstrelOptionsSheetController::refreshStatus(VTOstrelFilePathRowView* row) {
    const QString text = row->pathField()->text();
    switch (VTOstrelFilePathSupport::statusForPath(text)) {
    case VTOstrelFilePathSupport::empty: row->setStatus(QString(), QColor(), QString(), QString()); break;
    case VTOstrelFilePathSupport::available: {
        const QString description = localized("setting.configureOstrel.files.statusAvailable");
        row->setStatus(QStringLiteral("checkmark.circle.fill"), QColor(52, 199, 89), description, description);
        break;
    }
    default: {
        // Every status other than empty and available ends here with the same symbol. The file
        // system is asked only to choose the tooltip: a file that exists gets the permission text,
        // one that does not gets the missing text.
        const QString normalized = ostrelOptionPath(text);
        const bool exists = !normalized.isEmpty() && QFileInfo(normalized).exists();
        row->setStatus(QStringLiteral("exclamationmark.triangle.fill"), QColor(255, 149, 0),
                       localized("setting.configureOstrel.files.statusUnavailable"),
                       exists ? localized("setting.configureOstrel.files.statusPermission")
                              : localized("setting.configureOstrel.files.statusMissing"));
        break;
    }
    }
}

void VTOstrelOptionsSheetController::done() {
    // The panel pointer becomes null if the panel was destroyed on its own, for example with its
    // parent window. Then there is nothing left to commit and only the controller is cleaned up.
    if (m_panel) {
        // Set before the commits and the close, so that no commit from here on may prompt.
        m_isClosing = true;
        // A path still being edited is normalised and stored, without any prompt.
        for (const PathOption& option : pathOptions())
            for (VTOstrelFilePathRowView* row : m_pathRows.value(option.defaultsKey))
                if (row->onCommit) row->onCommit(row, row->pathField()->text(), false);
        auto* panel = static_cast<VTOstrelOptionsPanel*>(m_panel.data());
        // Without this the panel's closeEvent() would ignore the close() that follows.
        panel->allowClose = true;
        panel->close();
        panel->deleteLater();
        // A second call before the delayed deletion then skips the commits and the close.
        m_panel = nullptr;
    }
    // Removed now and not when the object is deleted, so current() stops returning this sheet as
    // soon as it is done.
    liveSheets().removeAll(this);
    // The call usually comes from the Done button's click, so deletion waits until that signal has
    // been handled.
    deleteLater();
}
