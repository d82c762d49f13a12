// The application-wide menu actions of the delegate: recent and watched folders, the bars of
// every window, high contrast, the temporary keywords panel, Settings and the openers of other
// parts' windows; quick setup presets, the overview hooks, the close guard and the preference
// migrations.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "app/document/VTAccessPrompter.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/processing/Ostrel.h"
#include "app/settings/AppPrefsWindowController.h"
#include "app/shell/AppController.h"
#include "platform/core/Json.h"
#include "platform/core/Log.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/PropertyList.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AppearanceSource.h"
#include "platform/ui/WindowTabGroup.h"
#include "platform/ui/Workspace.h"

namespace {

// A value the generator cannot write comes back as a null string, so callers can test isEmpty()
// instead of handling an error.
QString jsonText(const QVariant& value) {
    const auto generated = platform::json::generate(value);
    return generated.value ? QString::fromUtf8(*generated.value) : QString();
}

void post(const char* name) {
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Processor names

QString VTCanonicalProcessorName(const QString& name) {
    // Trimming and lower-casing come first, so the keys of the alias table must be lower case: "
    // GFM " becomes "gfm" and finds "CommonMark (GFM)".
    const QString lower = name.trimmed().toLower();
    if (lower.isEmpty()) return QString();
    // Ostrel's names are recognised by their own function and do not appear in the table below, so
    // this test has to come before the lookup.
    if (VTIsOstrelProcessorName(lower)) return QStringLiteral("Ostrel (beta)");
    static const QHash<QString, QString> aliases = {
        {"multimarkdown", "MultiMarkdown"},   {"mmd", "MultiMarkdown"},
        {"commonmark (gfm)", "CommonMark (GFM)"}, {"commonmark", "CommonMark (GFM)"},
        {"gfm", "CommonMark (GFM)"},          {"kramdown", "Kramdown"},
        {"discount", "Discount"},             {"discount (gfm)", "Discount"},
    };
    // A name missing from the table gives a null string, not a default; writePresetSetting is
    // where an unknown name becomes MultiMarkdown.
    return aliases.value(lower);
}

// ---------------------------------------------------------------------------------------------
// Application actions

void AppController::openMostRecent() {
    for (const QUrl& url : m_documents->recentDocumentURLs()) {
        // Documents that are already open are passed over, so repeated calls walk down the list.
        // With A, B and C recent and A open, B is opened; when all are open nothing happens.
        if (m_documents->documentForURL(url)) continue;
        m_documents->openDocument(url, true, [](const VTShellDocuments::OpenResult&) {});
        return;
    }
}

void AppController::openDirectoryForWatching() {
    VTOpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    request.title = QStringLiteral("Open Folder for Watching");
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    // A cancelled panel ends here in silence; only a folder that was chosen and then fails to open
    // makes a sound.
    if (!result.chosen || result.urls.isEmpty()) return;
    // The callback holds a guarded pointer because it could run after the controller is gone. The
    // beep needs the controller, the log line does not.
    QPointer<AppController> self(this);
    m_documents->openDocument(result.urls.first(), true, [self](const VTShellDocuments::OpenResult& r) {
        if (!r.error) return;
        if (self) self->beep();
        DDLogError(r.error.message);
    });
}

bool AppController::isImportablePath(const QString& path) {
    // The kinds a converter turns into Markdown when they are opened.
    static const QSet<QString> extensions = {
        "epub", "docx",     "pdf",         "rtf",  "rtfd",     "opml",     "itmz",    "mindnode",
        "fvmd", "bike",     "treeoutline", "scriv", "duver",   "textpack", "textbundle",
        "highland", "fountain", "mermaid"};
    // suffix() is the text after the last dot, so "Report.v2.PDF" is tested as "pdf". A path
    // without a dot has an empty suffix, which is not in the set.
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

void AppController::importDocument() {
    VTOpenPanelRequest request;
    request.title = QStringLiteral("Import");
    request.prompt = QStringLiteral("Import");
    request.message = QStringLiteral("Choose a book, Word document, PDF, outline, mind map or project to "
                                     "preview as Markdown.");
    // Projects and bundles are folders; plain folders are only walked through.
    request.canChooseDirectories = true;
    // Bundles such as "scriv" or "rtfd" pass by their suffix. Other folders pass only so that the
    // user can go into them, which also means that a plain folder can be the one chosen.
    request.shouldEnableURL = [](const QUrl& url) {
        const QString path = url.toLocalFile();
        return isImportablePath(path) || QFileInfo(path).isDir();
    };
    const VTOpenPanelResult result = VTSharedAccessPrompter()->runOpenPanel(request);
    if (!result.chosen || result.urls.isEmpty()) return;
    const QUrl chosen = result.urls.first();
    // The panel's filter lets plain folders through, so the choice is tested again, this time by
    // kind alone. Without this a plain folder would go on to openDocument.
    if (!isImportablePath(chosen.toLocalFile())) {
        beep();
        DDLogWarn(QStringLiteral("Import: %1 is not a kind Vantry imports").arg(chosen.toLocalFile()));
        return;
    }
    QPointer<AppController> self(this);
    m_documents->openDocument(chosen, true, [self](const VTShellDocuments::OpenResult& r) {
        if (!r.error) return;
        if (self) self->beep();
        DDLogError(r.error.message);
    });
}

// Each Markdown document is sent the toggle action itself, not a common on or off value; documents
// of other kinds are left out.
void AppController::toggleStatusBars() {
    for (QObject* document : m_documents->documents())
        if (m_documents->isMarkdownDocument(document))
            m_documents->performDocumentAction(document, QStringLiteral("toggleStatusBar:"), nullptr);
}

void AppController::toggleTitleBars() {
    for (QObject* document : m_documents->documents())
        if (m_documents->isMarkdownDocument(document))
            m_documents->performDocumentAction(document, QStringLiteral("toggleTitlebar:"), nullptr);
}

void AppController::closeAllDocuments() {
    for (QObject* document : m_documents->documents()) m_documents->closeDocument(document);
}

void AppController::openPreferences() {
    // Entries of m_services may be unset, so each is tested before it is called. The custom styles
    // are validated before the window is presented, not after.
    if (m_services.validateCustomStyles) m_services.validateCustomStyles();
    if (m_services.presentSettings)
        m_services.presentSettings();
    else
        DDLogInfo(QStringLiteral("[AppController] Settings are not available in this build"));
}

void AppController::openOlderPreferences(QAction* sender) {
    if (m_services.validateCustomStyles) m_services.validateCustomStyles();
    AppPrefsWindowController::sharedPrefsWindowController().showWindow(sender);
}

void AppController::invertColors() {
    auto& d = defaults();
    // Following the system has to be switched off here, or the next updateHighContrastOnChange
    // would overwrite the user's choice with the system's appearance.
    d.setBool(false, QStringLiteral("darkModeMatchSystem"));
    const bool inverse = !d.boolForKey(QStringLiteral("inverseColors"));
    d.setBool(inverse, QStringLiteral("inverseColors"));
    if (m_invertMenuItem) m_invertMenuItem->setChecked(inverse);
    // Posted last, so that an observer reading "inverseColors" from the defaults already finds the
    // new value.
    post("highContrastUpdated");
}

void AppController::updateHighContrastOnChange() {
    auto& d = defaults();
    // Only a user who follows the system is affected. After invertColors the flag is false and a
    // change of the system's appearance leaves the chosen colours alone.
    if (!d.boolForKey(QStringLiteral("darkModeMatchSystem"))) return;
    const bool dark = platform::AppearanceSource::shared().isDark();
    d.setBool(dark, QStringLiteral("inverseColors"));
    if (m_invertMenuItem) m_invertMenuItem->setChecked(dark);
    post("highContrastUpdated");
}

void AppController::openStreamingClipboard() {
    if (m_services.openStreamingClipboardWindow)
        m_services.openStreamingClipboardWindow(false);
    else
        openStreamingClipboardWindow(false);
}

void AppController::openClipboardPreview() {
    // The service takes over the whole action, including the check of what the clipboard holds.
    if (m_services.openClipboardPreview) {
        m_services.openClipboardPreview();
        return;
    }
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // A clipboard with only an image, for example, has none of these three kinds. The user gets an
    // explanation, because openClipboardPreviewWindow would return an empty path without a word.
    if (!data || (!data->hasText() && !data->hasHtml() && !data->hasFormat(QStringLiteral("text/rtf")))) {
        tellUser(QStringLiteral("The clipboard holds no text"),
                 QStringLiteral("Copy some text (Markdown, HTML or rich text), then choose Clipboard Preview again."));
        return;
    }
    openClipboardPreviewWindow();
}

void AppController::updateWindowsWithNewPreferences() {
    post("preferencesUpdatedNotification");
}

// The temporary keywords panel: shown and hidden in turn.
void AppController::showTempKeywordsHUD() {
    // Only a visible panel is hidden. One that was built earlier and then hidden or closed goes on
    // to be shown again below.
    if (m_tempKeywordsHUD && m_tempKeywordsHUD->isVisible()) {
        m_tempKeywordsHUD->hide();
        return;
    }
    // The panel is built at the first showing and then reused, so the three member pointers set at
    // the end of this block are filled together, once.
    if (!m_tempKeywordsHUD) {
        auto* panel = new QWidget(nullptr, Qt::Tool);
        panel->setWindowTitle(QStringLiteral("Highlight Keywords"));
        // Closing the panel must hide it without deleting it, as the members go on pointing to the
        // panel, its field and its button for the next showing.
        panel->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(panel);
        layout->addWidget(new QLabel(QStringLiteral("Words to highlight, one per line:"), panel));
        auto* field = new QPlainTextEdit(panel);
        // The stored words are filled in before textChanged is connected; the other way round,
        // loading them would write them straight back to the defaults.
        field->setPlainText(defaults().stringForKey(QStringLiteral("tempWords")));
        // Every edit is stored at once. The Highlight button therefore has nothing to save and
        // only needs to announce the change.
        connect(field, &QPlainTextEdit::textChanged, this, [this, field] {
            defaults().setObject(field->toPlainText(), QStringLiteral("tempWords"));
        });
        layout->addWidget(field);
        auto* buttons = new QHBoxLayout;
        auto* clear = new QPushButton(QStringLiteral("Clear"), panel);
        auto* highlight = new QPushButton(QStringLiteral("Highlight"), panel);
        highlight->setDefault(true);
        buttons->addWidget(clear);
        buttons->addStretch();
        buttons->addWidget(highlight);
        layout->addLayout(buttons);
        connect(clear, &QPushButton::clicked, this, [this] { clearTempWords(); });
        connect(highlight, &QPushButton::clicked, this, [this] { highlightAction(); });
        panel->resize(320, 240);
        m_tempKeywordsHUD = panel;
        m_tempWordsField = field;
        m_highlightButton = highlight;
    }
    m_tempKeywordsHUD->show();
    m_tempKeywordsHUD->raise();
    m_tempKeywordsHUD->activateWindow();
}

void AppController::highlightAction() {
    // The words are already in the defaults through the field's textChanged handler, so moving the
    // focus and posting the notification is all that is left to do.
    if (m_tempKeywordsHUD && m_highlightButton) m_highlightButton->setFocus();
    post("preferencesUpdatedNotification");
}

void AppController::clearTempWords() {
    // Emptying the field also runs its textChanged handler, which stores the empty text.
    if (m_tempWordsField) m_tempWordsField->setPlainText(QString());
    if (m_highlightButton) m_highlightButton->setFocus();
    // Written here as well for the case where the panel was never built: there is then no field
    // whose handler could store the change.
    defaults().setObject(QString(), QStringLiteral("tempWords"));
    post("preferencesUpdatedNotification");
}

QString AppController::description() const {
    bool streaming = false;
    // The streaming preview is recognised by its file name alone, which has to begin with
    // "Streaming Preview__".
    for (QObject* document : m_documents->documents())
        if (QFileInfo(m_documents->fileURL(document).path()).fileName().startsWith(
                QLatin1String("Streaming Preview__")))
            streaming = true;
    QStringList urls;
    for (auto it = m_baseURLs.cbegin(); it != m_baseURLs.cend(); ++it)
        urls << it.key() + QStringLiteral(" = ") + it.value().toString();
    // The values go in through a single arg() call with several arguments, which replaces the
    // places in one pass. With chained calls, a "%2" inside an address in the last value could be
    // taken for a place to fill.
    return QStringLiteral("<AppController: %1>\nbetaMode: %2\nstreamingPreviewIsOpen: %3\nbaseURLs: {%4}")
        .arg(QString::number(quintptr(this), 16), m_betaMode ? QStringLiteral("YES") : QStringLiteral("NO"),
             streaming ? QStringLiteral("YES") : QStringLiteral("NO"),
             urls.join(QStringLiteral(", ")));
}

// ---------------------------------------------------------------------------------------------
// Quick setup

const QList<QPair<QString, AppController::Preset>>& AppController::settingsDictionary() {
    using Pairs = QList<QPair<QString, QVariant>>;
    // Each preset holds two lists that must be kept in step by hand: the first is written to the
    // defaults, the second is what the user is shown. "alpine" under "defaultPreviewStyle" is
    // shown as "Alpine" under "Default Style". A setting changed in one list only would make the
    // shown state differ from the stored one.
    static const QList<QPair<QString, Preset>> presets = {
        {"prose-general",
         {Pairs{{"defaultPreviewStyle", "alpine"},
                {"defaultProcessor", "MultiMarkdown"},
                {"includeMathJax", false},
                {"syntaxHighlight", false}},
          Pairs{{"Default Style", "Alpine"},
                {"MathJax", false},
                {"Processor", "MultiMarkdown"},
                {"Syntax Highlighting", false}}}},
        {"prose-academic",
         {Pairs{{"defaultPreviewStyle", "alpine"},
                {"defaultProcessor", "MultiMarkdown"},
                {"includeMathJax", true},
                {"syntaxHighlight", false}},
          Pairs{{"Default Style", "Alpine"},
                {"MathJax", true},
                {"Processor", "MultiMarkdown"},
                {"Syntax Highlighting", false}}}},
        {"code",
         {Pairs{{"convertGithubCheckboxes", true},
                {"convertGithubEmoji", true},
                {"defaultPreviewStyle", "GitHub"},
                {"defaultProcessor", "CommonMark (GFM)"},
                {"defaultSyntaxStyle", "GitHub"},
                {"includeMathJax", true},
                {"syntaxHighlight", true}},
          Pairs{{"Default Style", "GitHub"},
                {"GitHub Checkboxes", true},
                {"GitHub Emoji", true},
                {"MathJax", true},
                {"Processor", "CommonMark (GFM)"},
                {"Syntax Highlight Style", "GitHub"},
                {"Syntax Highlighting", true}}}},
    };
    return presets;
}

void AppController::writePresetSetting(const QString& key, const QVariant& value) {
    auto& d = defaults();
    if (key == u"defaultSyntaxStyle") {
        // Stored as the name of the syntax stylesheet it matches without case.
        QString name = value.toString();
        // If the installed style is called "github", the preset's "GitHub" is stored as "github".
        // When no style matches, the preset's own spelling is stored.
        for (const QString& style : syntaxStyles())
            if (style.compare(name, Qt::CaseInsensitive) == 0) name = style;
        d.setObject(name, key);
        return;
    }
    // Everything but the syntax style and the processor is stored just as the preset gives it.
    if (key != u"defaultProcessor") {
        d.setObject(value, key);
        return;
    }
    const QString canonical = VTCanonicalProcessorName(value.toString());
    // This start value also serves "MultiMarkdown" and "mmd", which is why the test below does not
    // list MultiMarkdown. An unknown name has a null canonical form and stays here too.
    QString stored = QStringLiteral("MultiMarkdown");  // unknown names
    if (canonical == u"CommonMark (GFM)" || canonical == u"Kramdown" || canonical == u"Discount" ||
        canonical == u"Ostrel (beta)")
        stored = canonical;
    d.setObject(stored, key);
    // The processor is kept as a name, as two flags in the defaults and as two members, and all of
    // them must agree. For "gfm" the name is "CommonMark (GFM)" and both flags and both members
    // are false; for "mmd" only the MultiMarkdown ones are true.
    d.setBool(stored == u"MultiMarkdown", QStringLiteral("isMultiMarkdownDefault"));
    d.setBool(stored == u"Ostrel (beta)", QStringLiteral("isOstrelDefault"));
    m_isMultiMarkdownDefault = stored == u"MultiMarkdown";
    m_isOstrelDefault = stored == u"Ostrel (beta)";
}

QList<QPair<QString, QVariant>> AppController::processSettingsDictionary(const Preset& preset) {
    // The settings are written in list order, and the description is handed back for the caller's
    // report. It is the preset's fixed text and is not read back from the defaults.
    for (const auto& [key, value] : preset.settings) writePresetSetting(key, value);
    return preset.description;
}

namespace {

QVariantList resultsOf(const QList<QPair<QString, QVariant>>& description) {
    QVariantList results;
    for (const auto& [title, state] : description)
        results << QVariantMap{{"title", title}, {"state", state}};
    return results;
}

// {"results": ..., "success": ...} (the generator writes the keys in that order).
QString resultRecord(const QVariant& results, bool success) {
    return jsonText(QVariantMap{{"results", results}, {"success", success}});
}

}  // namespace

QString AppController::quickSetup(const QString& name) {
    // The preset names are lower case, so " Code " is found as "code".
    const QString key = name.trimmed().toLower();
    QVariantList results;
    bool success = false;
    for (const auto& [presetName, preset] : settingsDictionary()) {
        if (presetName != key) continue;
        results = resultsOf(processSettingsDictionary(preset));
        success = true;
    }
    // Posted after all settings are written, so observers see the complete preset. It is also
    // posted when no preset matched; the record then has an empty list and success false.
    post("preferencesUpdatedNotification");
    return resultRecord(QVariant(results), success);
}

// Describes a preset without applying it. Unlike quickSetup it compares the name exactly as given,
// so "Code" is not found.
QString AppController::settingsJSONFor(const QString& name) const {
    for (const auto& [presetName, preset] : settingsDictionary())
        if (presetName == name && !preset.description.isEmpty())
            return resultRecord(QVariant(resultsOf(preset.description)), true);
    // For an unknown name "results" is the value false, where quickSetup returns an empty list.
    return resultRecord(QVariant(false), false);
}

QString AppController::quickConfigPresetsInjectionScript() const {
    QVariantMap presets;
    for (const auto& [presetName, preset] : settingsDictionary())
        presets.insert(presetName, resultsOf(preset.description));
    const QString json = jsonText(presets);
    // The variable is defined even when no JSON could be made, so a script that looks up a preset
    // in it finds an empty object and not an undefined name.
    if (json.isEmpty()) return QStringLiteral("window.__quickConfigPresets = {};");
    return QStringLiteral("window.__quickConfigPresets = %1;").arg(json);
}

// ---------------------------------------------------------------------------------------------
// Overview hooks, closing

bool AppController::isWelcomeOverviewVisible() const {
    // With no service set, the overview counts as not visible.
    return m_services.isWelcomeOverviewVisible && m_services.isWelcomeOverviewVisible();
}

void AppController::welcomeOverviewWillPresent() {
    // The old value has to be saved before the next line sets the flag; in the other order the
    // saved state would be true every time.
    m_welcomeOpenDialogSuppressionPreviousState = m_suppressOpenDialog;
    m_suppressOpenDialog = true;
}

void AppController::showOverviewQuickConfig() {
    if (m_services.presentOverviewQuickConfig)
        m_services.presentOverviewQuickConfig();
    else
        DDLogInfo(QStringLiteral("[AppController] The overview is not available in this build"));
}

void AppController::closeOverview() {
    if (m_services.closeWelcome) m_services.closeWelcome();
}

bool AppController::windowShouldClose(QWidget* window) {
    if (!window) return true;
    // A window (or its controller object) that reports unsaved CSS asks first.
    bool unsaved = window->property("hasUnsavedChanges").toBool();
    if (!unsaved) {
        const QMetaObject* meta = window->metaObject();
        // The method is looked up first because most windows need not have it, and invoking a
        // missing method makes Qt print a warning.
        if (meta->indexOfMethod("hasUnsavedChanges()") >= 0)
            QMetaObject::invokeMethod(window, "hasUnsavedChanges", Q_RETURN_ARG(bool, unsaved));
    }
    if (!unsaved) return true;
    VTAlertRequest alert;
    alert.messageText = vtlocalized::localizedStringFromTable(QStringLiteral("Unsaved changes"),
                                                              QStringLiteral("Localizable"));
    alert.informativeText = vtlocalized::localizedStringFromTable(
        QStringLiteral("You have unsaved CSS changes in this style. Close without saving?"),
        QStringLiteral("Localizable"));
    // The order of the buttons carries meaning: the answer is compared by position at the end of
    // this method.
    alert.buttons = {vtlocalized::localizedStringFromTable(QStringLiteral("Close Without Saving"),
                                                           QStringLiteral("Localizable")),
                     vtlocalized::localizedStringFromTable(QStringLiteral("Cancel"),
                                                           QStringLiteral("Localizable"))};
    alert.style = VTAlertRequest::Style::Warning;
    const int answer = VTSharedAccessPrompter()->runAlert(alert, window);
    // The first button's value plus one is the second button, Cancel, which keeps the window open.
    // Putting the buttons in another order would turn the answer round.
    return answer != kAlertFirstButtonReturn + 1;
}

// Returns true when the file held at least one key, even if every key was already set and nothing
// was copied.
bool AppController::fillPreferencesFromFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    const auto read = platform::PropertyList::readFile(path);
    if (!read.value.has_value()) return false;
    const QVariantMap map = read.value->toMap();
    if (map.isEmpty()) return false;
    auto& d = platform::UserDefaults::standardUserDefaults();
    // Only keys missing from the user's own stored values are filled in. With a file of A=1 and
    // B=2 and a stored A=5, A stays 5 and B becomes 2.
    const QVariantMap domain = d.persistentDomain();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (!domain.contains(it.key())) d.setObject(it.value(), it.key());
    d.synchronize();
    return true;
}

void AppController::migratePreferencesFromSandbox() {
    if (m_services.migratePreferencesFromSandbox) m_services.migratePreferencesFromSandbox();
    const QString home = rsPathToNativeHomeDirectory();
    // With an empty home the paths below would begin with "/Library" and be looked up at the root
    // of the file system.
    if (home.isEmpty()) return;
    // The newer edition's file first: the keys it sets win over the older one's.
    for (const char* relative :
         {"Library/Containers/com.quenfield.vantry2/Data/Library/Preferences/com.quenfield.vantry2.plist",
          "Library/Containers/com.quenfield.vantry/Data/Library/Preferences/com.quenfield.vantry.plist"})
        fillPreferencesFromFile(home + QLatin1Char('/') + QLatin1String(relative));
}

void AppController::migratePreferencesFromPreviousIdentifer() {
    auto& d = defaults();
    const QString flag = QStringLiteral("prefsMigratedFromPreviousIdentifier");
    // Runs once per user: the flag is tested here and set at the end.
    if (d.boolForKey(flag)) return;
    const QString home = rsPathToNativeHomeDirectory();
    if (!home.isEmpty())
        fillPreferencesFromFile(home + QStringLiteral("/Library/Preferences/com.quenfield.Zorvik.plist"));
    // Set whether or not an old file was found, so the search is not repeated at every call.
    d.setBool(true, flag);
}

void AppController::checkForUpdates() {
    // Debian's packages update the application; the product page tells what is new.
    platform::Workspace::openURL(QUrl(QString::fromLatin1(kProductWebPage)));
}

// ---------------------------------------------------------------------------------------------
// Palettes, quick open, content extractor, document intelligence

void AppController::showQuickActionPalette() {
    if (!m_services.presentQuickActionPalette) {
        beep();
        return;
    }
    // Choosing the command while the palette is up puts it away, so the same command opens and
    // closes it.
    if (m_services.isQuickActionPaletteVisible && m_services.isQuickActionPaletteVisible()) {
        if (m_services.dismissQuickActionPalette) m_services.dismissQuickActionPalette();
        return;
    }
    // The menus are brought up to date before the palette is presented, since their items
    // otherwise get their state only when a menu is opened.
    prepareMenusForQuickActionPalette();
    QWidget* window = foregroundMarkdownWindow();
    if (!window) window = platform::keyWindow();
    m_services.presentQuickActionPalette(window);
}

void AppController::showTabQuickOpen() {
    QWidget* window = foregroundMarkdownWindow();
    if (!window) window = platform::keyWindow();
    if (m_services.presentTabQuickOpen)
        m_services.presentTabQuickOpen(window);
    else
        beep();
}

void AppController::prepareMenusForQuickActionPalette() {
    if (m_services.rebuildStyleMenu) m_services.rebuildStyleMenu();
    updateHistoryMenu();
    vt_updateTabSelectionMenu();
    if (m_windowMenu) updateWindowMenuWithTabs(m_windowMenu);
    // Validates every item, as opening each menu would.
    std::function<void(QMenu*)> update = [&](QMenu* menu) {
        // The update comes before the validation and the walk comes last, so items that the update
        // adds are validated and their submenus visited as well.
        menuNeedsUpdate(menu);
        validateMenu(menu);
        for (QAction* item : menu->actions())
            if (item->menu()) update(item->menu());
    };
    for (QMenu* menu : m_mainMenus) update(menu);
}

void AppController::showContentExtractor() {
    showContentExtractorWithURL(QString());
}

void AppController::showContentExtractorWithURL(const QString& url) {
    // Raised before the service is called and lowered again on the early return. When the window
    // does open, contentExtractorWindowDidClose lowers it.
    m_suppressOpenDialog = true;
    DDLogDebug(QStringLiteral("showContentExtractor: called"));
    if (!m_services.showContentExtractor) {
        DDLogInfo(QStringLiteral("[AppController] The content extractor is not available in this build"));
        m_suppressOpenDialog = false;
        return;
    }
    // Set before the call, so that a window closing during the call is not marked open again
    // afterwards.
    m_contentExtractorOpen = true;
    m_services.showContentExtractor(url);
}

void AppController::contentExtractorWindowDidClose() {
    DDLogDebug(QStringLiteral("Content extractor window closed, clearing reference"));
    m_contentExtractorOpen = false;
    m_suppressOpenDialog = false;
}

void AppController::styleStealerWindowDidClose() {
    DDLogDebug(QStringLiteral("Style Stealer window closed"));
    m_suppressOpenDialog = false;
}

void AppController::showDocumentIntelligencePanel() {
    QObject* document = currentMarkdownDocument();
    // The action belongs to a document, so without a current Markdown document there is only the
    // beep.
    if (!document) {
        beep();
        return;
    }
    m_documents->performDocumentAction(document, QStringLiteral("showDocumentIntelligencePanel:"), nullptr);
}

void AppController::installCliTool() {
    if (m_services.presentCLIInstructions)
        m_services.presentCLIInstructions();
    else
        DDLogInfo(QStringLiteral("[AppController] The command-line instructions are not available "
                                 "in this build"));
}
