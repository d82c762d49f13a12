// Diagnostics: the Full Disk Access question (Linux has no such permission), the
// configuration archive with its summary, the issue-report flows and support links, and the
// debug log windows.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <mutex>

#include "app/document/TWZipCreator.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTLogViewer.h"
#include "app/document/VTSharedTextFields.h"
#include "app/shell/AppController.h"
#include "app/shell/VTDebugLogViewer.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/SaveFile.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Version.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Workspace.h"


namespace {

constexpr const char* kBundleIdentifier = "com.quenfield.vantry";
constexpr const char* kRulesFileName = "VTTessaryRules.dat";
constexpr const char* kSummaryFileName = "configuration_summary.txt";
constexpr const char* kArchiveName = "VantryConfig.zip";

// The home folder written as "~" wherever it begins a path in the text.
QString withHomeAsTilde(const QString& text) {
    const QString home = AppController::rsPathToNativeHomeDirectory();
    if (home.isEmpty() || home == u"/") return text;
    if (text == home) return QStringLiteral("~");
    QString out = text;
    out.replace(home + QLatin1Char('/'), QStringLiteral("~/"));
    return out;
}

QString summaryValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("(null)");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QVariant& v : value.toList()) parts << summaryValue(v);
        return parts.join(QStringLiteral(", "));
    }
    case QMetaType::QVariantMap: {
        QStringList parts;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << QStringLiteral("%1 -> %2").arg(it.key(), summaryValue(it.value()));
        return QStringLiteral("{%1}").arg(parts.join(QStringLiteral(", ")));
    }
    case QMetaType::QByteArray:
        return QStringLiteral("<%1 bytes>").arg(value.toByteArray().size());
    default:
        return value.toString();
    }
}

QString configurationLines(const QStringList& keys) {
    QString lines;
    auto& d = platform::defaults();
    for (const QString& key : keys)
        lines += QStringLiteral("%1: %2\n").arg(key, withHomeAsTilde(summaryValue(d.objectForKey(key))));
    return lines;
}

// PRETTY_NAME of /etc/os-release (the file is small; a bounded read).
QString osVersion() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
        for (const QByteArray& line : lines) {
            if (!line.startsWith("PRETTY_NAME=")) continue;
            QString value = QString::fromUtf8(line.mid(12)).trimmed();
            if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.endsWith(value[0]))
                value = value.mid(1, value.size() - 2);
            return value;
        }
    }
    return QStringLiteral("(unknown)");
}

// Names that suggest a secret or a grant; such settings never go into an archive.
bool isSecretName(const QString& key) {
    static const QRegularExpression secret(
        QStringLiteral("bookmark|token|secret|password|passwd|credential|api[_-]?key|private[_-]?key|"
                       "auth(?!or)|cookie|session[_-]?key|keychain"),
        QRegularExpression::CaseInsensitiveOption);
    return secret.match(key).hasMatch();
}

QJsonValue sanitizedJSON(const QJsonValue& value) {
    if (value.isObject()) {
        QJsonObject out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (!isSecretName(it.key())) out.insert(it.key(), sanitizedJSON(it.value()));
        return out;
    }
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray()) out.append(sanitizedJSON(v));
        return out;
    }
    if (value.isString()) return withHomeAsTilde(value.toString());
    return value;
}

// The stored settings as JSON, until the settings' own export is installed. Data values
// (bookmarks and other grants) are left out.
QByteArray storedSettingsJSON() {
    QJsonObject object;
    const QVariantMap domain = platform::defaults().persistentDomain();
    for (auto it = domain.cbegin(); it != domain.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QByteArray) continue;
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::once_flag gFullDiskAccessOnce;
std::atomic<bool> gFullDiskAccess{false};

}  // namespace

// ---- Full Disk Access

bool AppController::hasFullDiskAccess() {
    // No such permission on Linux: every location the user can read is open to us. Worked out
    // once, from any thread.
    std::call_once(gFullDiskAccessOnce, [] {
        DDLogDebug(QStringLiteral("hasFullDiskAccess: No permission errors detected - returning YES (default)"));
        gFullDiskAccess.store(true, std::memory_order_release);
    });
    return gFullDiskAccess.load(std::memory_order_acquire);
}

void AppController::postFullDiskAccessStatus(bool enabled) {
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("VTFullDiskAccessStatusChanged"), nullptr,
                                                       {{QStringLiteral("enabled"), enabled}});
}

void AppController::grantPermissions() {
    const bool granted = hasFullDiskAccess();
    platform::defaults().setBool(granted, QStringLiteral("permissionGranted"));
    postFullDiskAccessStatus(granted);
    VTAlertRequest alert;
    if (granted) {
        alert.messageText = QStringLiteral("Full Disk Access already granted");
        alert.informativeText = QStringLiteral("Vantry already has Full Disk Access. No further action is needed.");
        alert.buttons = {QStringLiteral("OK")};
    } else {
        // Not reached on Linux; kept so a platform with the permission reads the same.
        alert.messageText = QStringLiteral("Grant Full Disk Access to Vantry");
        alert.informativeText = QStringLiteral("Vantry cannot read some of your files.");
        alert.buttons = {QStringLiteral("OK")};
    }
    VTSharedAccessPrompter()->runAlert(alert, nullptr);
}

// ---- The configuration archive

const QStringList& AppController::configurationSummaryKeys() {
    static const QStringList keys = {
        "additionalMathJaxConfig", "mathJaxSource", "mathJaxCDNBase", "mathJaxComponent",
        "mathJaxExtraPackages", "allowPageBreakInCode", "bookTxtIsLeanpub", "summaryMdIsGitBook",
        "codeIsPoetry", "codeCanWrap", "collapsibleHeadlines", "convertGithubCheckboxes",
        "convertGithubEmoji", "convertPlusPageBreaks", "convertSlashComments", "removeIAWriterAnnotations",
        "iaWriterCompatibility", "convertYAMLToMMD", "defaultMathJaxConfig", "defaultPreviewStyle",
        "defaultProcessor", "enableMiniMap", "excludeBlockQuotesFromCounts", "excludeFootnotesFromCounts",
        "excludeVerbatimFromCounts", "excludeCaptionsFromCounts", "folderPreviewExtensionsArray",
        "githubNewlines", "h1IsPageBreak", "h2IsPageBreak", "hrIsPageBreak", "firstH1IsPageBreak",
        "fixOrphans", "fixWidows", "overrideBaseFontSize", "defaultPrintFontSize", "topPrintMargin",
        "bottomPrintMargin", "leftPrintMargin", "rightPrintMargin", "printPageSize",
        "printCustomPageWidth", "printCustomPageHeight", "printPageOrientation",
        "includeHeadersAndFootersInExport", "showPageBreaksInPreview", "printBackgrounds",
        "continuousPDFOutputWidth", "continuousPDFUseCurrentWindow", "currentProfile", "includeMathJax",
        "includeKatex", "limitTextWidth", "limitTextWidthPixels", "mathNumberEquations",
        "mathNumberEquationsSide", "mathNumberEquationsAMSOnly", "minimalJavaScript",
        "outlineModeExtensions", "permissionGranted", "printHeaderBottomLeft", "printHeaderBottomCenter",
        "printHeaderBottomRight", "printHeaderFirstPage", "printFooterFirstPage", "printHeaderTopLeft",
        "printHeaderTopCenter", "printHeaderTopRight", "processHTMLFiles", "removeMetadataForPreview",
        "removeYAMLHeaders", "scrollToEdit", "reverseDiffOrder", "showDiffs", "shouldDetectCritic",
        "shouldHighlightMarkupErrors", "shouldLoadCritic", "syntaxHighlight", "syntaxHighlightOnlyLang",
        "syntaxLineNumbers", "useCustomMarkdownProcessor", "customMarkdownProcessor",
        "useCustomPreprocessor", "customPreprocessor", "useFirstH1AsPrintTitle"};
    return keys;
}

const QStringList& AppController::issueReportKeys() {
    static const QStringList keys = [] {
        const QStringList left = {"firstH1IsPageBreak", "fixOrphans", "fixWidows", "overrideBaseFontSize",
                                  "defaultPrintFontSize", "topPrintMargin", "bottomPrintMargin",
                                  "leftPrintMargin", "rightPrintMargin", "printPageSize",
                                  "printCustomPageWidth", "printCustomPageHeight", "printPageOrientation",
                                  "includeHeadersAndFootersInExport", "showPageBreaksInPreview",
                                  "printBackgrounds", "continuousPDFOutputWidth",
                                  "continuousPDFUseCurrentWindow", "currentProfile", "limitTextWidthPixels"};
        QStringList out;
        for (const QString& key : configurationSummaryKeys())
            if (!left.contains(key)) out << key;
        return out;
    }();
    return keys;
}

QString AppController::generateConfigurationSummary() {
    return QStringLiteral(
               "Vantry Configuration Summary\n============================\n\nVantry Version: %1 (%2)\n"
               "Bundle Identifier: %3\nOS Version: %4\n\nConfiguration:\n%5\n\nFiles included in zip:\n"
               "- %6 (preferences export)\n- VTTessaryRules.dat (tessary rules)\n"
               "- configuration_summary.txt (this file)\n\n"
               "Note: This zip file should be attached to the bug report email.")
        .arg(platform::applicationVersion(), QStringLiteral("Direct"), QLatin1String(kBundleIdentifier),
             osVersion(), configurationLines(configurationSummaryKeys()),
             QLatin1String(kExportedPreferencesFileName));
}

QString AppController::createConfigurationZip() {
    // A new private folder for each archive (QTemporaryDir makes it 0700 under a fresh name).
    QTemporaryDir staging(platform::privateTempFolder() + QStringLiteral("/VantryConfig-XXXXXX"));
    if (!staging.isValid()) {
        DDLogError(QStringLiteral("Failed to create temp directory: %1").arg(staging.errorString()));
        return QString();
    }
    const QDir stage(staging.path());

    QString exportError;
    const std::optional<QByteArray> exported = m_services.exportedPreferencesJSONData
                                                   ? m_services.exportedPreferencesJSONData(&exportError)
                                                   : std::optional<QByteArray>(storedSettingsJSON());
    bool included = false;
    if (exported) {
        QJsonParseError parse;
        const QJsonDocument json = QJsonDocument::fromJson(*exported, &parse);
        if (json.isObject()) {
            const QByteArray clean = QJsonDocument(sanitizedJSON(json.object()).toObject()).toJson(QJsonDocument::Indented);
            // Checked to the end: a cut copy would still be counted as included.
            included = platform::writeFileAtomically(stage.filePath(QLatin1String(kExportedPreferencesFileName)),
                                                     clean, &exportError);
        } else {
            exportError = parse.errorString();
        }
    }
    if (included)
        DDLogDebug(QStringLiteral("Included preferences export (%1) in report archive")
                       .arg(QLatin1String(kExportedPreferencesFileName)));
    else
        DDLogError(QStringLiteral("Failed to export preferences JSON for report archive: %1").arg(exportError));

    const QString rules = platform::supportFolder() + QLatin1Char('/') + QLatin1String(kRulesFileName);
    if (QFileInfo(rules).isFile()) {
        if (QFile::copy(rules, stage.filePath(QLatin1String(kRulesFileName))))
            DDLogDebug(QStringLiteral("Copied VTTessaryRules.dat to temp directory"));
        else
            DDLogError(QStringLiteral("Failed to copy VTTessaryRules.dat: %1").arg(rules));
    } else {
        DDLogDebug(QStringLiteral("VTTessaryRules.dat not found at: %1").arg(rules));
    }

    {
        const QString summary = stage.filePath(QLatin1String(kSummaryFileName));
        QString why;
        if (platform::writeFileAtomically(summary, generateConfigurationSummary().toUtf8(), &why))
            DDLogDebug(QStringLiteral("Created configuration summary at: %1").arg(summary));
        else
            DDLogError(QStringLiteral("Failed to write configuration summary: %1").arg(why));
    }

    const QString archive = platform::privateTempFolder() + QLatin1Char('/') + QLatin1String(kArchiveName);
    if (QFileInfo::exists(archive) && !QFile::remove(archive))
        DDLogError(QStringLiteral("Failed to clean up existing zip file: %1").arg(archive));

    const QStringList entries = stage.entryList(QDir::Files | QDir::NoDotAndDotDot);
    if (entries.isEmpty()) {
        DDLogError(QStringLiteral("No files found in temp directory to zip: %1").arg(stage.path()));
        return QString();
    }
    DDLogDebug(QStringLiteral("Creating zip from directory (temp): %1").arg(stage.path()));
    DDLogDebug(QStringLiteral("Directory contents: %1").arg(entries.join(QStringLiteral(", "))));
    TWZipCreator::zipFolder(stage.path(), archive);
    if (QFileInfo::exists(archive)) {
        DDLogDebug(QStringLiteral("Successfully created zip file at: %1").arg(archive));
        return archive;
    }
    DDLogError(QStringLiteral("Failed to create zip file at temp location: %1").arg(archive));
    return QString();
}

void AppController::saveConfigurationArchive(QString& finalPath) {
    VTSavePanelRequest request;
    request.nameFieldValue = QLatin1String(kArchiveName);
    request.directoryPath = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    request.allowedExtensions = {QStringLiteral("zip")};
    const QString chosen = runSavePanel(request);
    if (chosen.isEmpty()) return;
    if (QFileInfo::exists(chosen) && !QFile::remove(chosen))
        DDLogError(QStringLiteral("Failed to remove existing zip at destination: %1").arg(chosen));
    if (QFile::copy(finalPath, chosen)) {
        DDLogDebug(QStringLiteral("Copied zip to user-selected location: %1").arg(chosen));
        QFile::remove(finalPath);
        finalPath = chosen;
    } else {
        DDLogError(QStringLiteral("Failed to copy zip to user-selected location: %1").arg(chosen));
    }
}

bool AppController::workspaceOpenURL(const QUrl& url) {
    return m_services.workspaceOpenURL ? m_services.workspaceOpenURL(url) : platform::Workspace::openURL(url);
}

bool AppController::workspaceRevealFile(const QString& path) {
    return m_services.workspaceRevealFile ? m_services.workspaceRevealFile(path)
                                          : platform::Workspace::revealFile(path);
}

void AppController::reportIssue() {
    DDLogDebug(QStringLiteral("reportIssue: called"));
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("Report an Issue");
    alert.informativeText =
        QStringLiteral("Does your issue make sense as a forum post that could help others with the same question?");
    alert.buttons = {QStringLiteral("Yes, open the support forum"),
                     QStringLiteral("No, I'd like to email the developer directly")};
    const bool forum = VTSharedAccessPrompter()->runAlert(alert, nullptr) == kAlertFirstButtonReturn;
    DDLogDebug(QStringLiteral("reportIssue: user chose %1").arg(forum ? QStringLiteral("forum") : QStringLiteral("email")));
    QString path = createConfigurationZip();
    if (path.isEmpty()) {
        if (forum)
            createSupportIssue();
        else
            createMailtoURL();
        return;
    }
    saveConfigurationArchive(path);
    workspaceRevealFile(path);
    QPointer<AppController> self(this);
    platform::performAfterDelay(300, [self, forum, path] {
        if (!self) return;
        if (forum)
            self->createSupportIssue();
        else
            self->createEmailWithAttachment(path);
    });
}

void AppController::sendEmailWithConfiguration() {
    DDLogDebug(QStringLiteral("sendEmailWithConfiguration: called - redirecting to reportIssue:"));
    reportIssue();
}

void AppController::sendEmailWithConfigurationDirect() {
    DDLogDebug(QStringLiteral("sendEmailWithConfigurationDirect: called (internal method)"));
    QString path = createConfigurationZip();
    if (path.isEmpty()) {
        createMailtoURL();
        return;
    }
    saveConfigurationArchive(path);
    createEmailWithAttachment(path);
}

namespace {
QUrl mailtoURL(const QString& body) {
    const QByteArray subject = QUrl::toPercentEncoding(QStringLiteral("[Vantry Issue]: \"Issue Description\""));
    return QUrl::fromEncoded(QByteArray("mailto:") + AppController::kSupportEmail + "?subject=" + subject +
                             "&body=" + QUrl::toPercentEncoding(body));
}
const char* kMailIntro =
    "// IMPORTANT: Please change the subject line to describe your issue.\n// Replace \"Issue Description\" "
    "with a brief summary of the problem.\n\n// Please enter a detailed description of the issue\n// "
    "Description of the issue:\n\n\n\n// Please enter a list of steps required to reproduce the issue\n// "
    "Steps to reproduce:\n\n1. \n2. \n3. \n\n// If applicable please attach a sample document that causes "
    "the issue for you.\n\n";
}  // namespace

void AppController::createEmailWithAttachment(const QString& archivePath) {
    (void)archivePath;
    const QString body = QString::fromUtf8(kMailIntro) +
                         QStringLiteral("// Please attach the zip file created when running \"Report an Issue\" (Reveal "
                                        "in Finder). The zip file contains:\n// - %1 (preferences export)\n// - "
                                        "VTTessaryRules.dat (tessary rules)\n// - configuration_summary.txt "
                                        "(detailed configuration)\n\nThanks!\n")
                             .arg(QLatin1String(kExportedPreferencesFileName));
    workspaceOpenURL(mailtoURL(body));
}

void AppController::createMailtoURL() {
    const QString body = QString::fromUtf8(kMailIntro) +
                         QStringLiteral("// Note: Configuration could not be attached automatically.\n// Please "
                                        "manually attach your preferences file if needed.\n\nThanks!\n");
    workspaceOpenURL(mailtoURL(body));
}

void AppController::reportIssueLegacy() {
    const QString text =
        QStringLiteral("// Please enter a detailed description of the issue\n// Description of the issue:\n\n\n\n"
                       "// Please enter a list of steps required to reproduce the issue\n// Steps to reproduce:\n\n"
                       "1. \n2. \n3. \n\n// If applicable please attach a sample document that causes the issue "
                       "for you.\n\n// Configuration (do not edit)\nVantry %1 (%2)\nOS Version: %3\n---\n%4")
            .arg(platform::applicationVersion(), QStringLiteral("Direct"), osVersion(),
                 configurationLines(issueReportKeys()));
    openReporterWithString(text, QStringLiteral("Please fill in the information requested in the text field "
                                                "below, then copy and paste it when reporting an issue."));
}

void AppController::openReporterWithString(const QString& text, const QString& description) {
    if (m_reportIssueWindow) {
        m_reportIssueWindow->close();
        m_reportIssueWindow->deleteLater();
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Report an Issue"));
    window->resize(560, 480);
    auto* layout = new QVBoxLayout(window);
    auto* label = new QLabel(description, window);
    label->setWordWrap(true);
    auto* field = new VTMonoTextField(window);
    field->setDrawsLines(true);
    field->setUpdatesPreferences(false);
    field->setPlainText(text);
    layout->addWidget(label);
    layout->addWidget(field);
    m_reportIssueWindow = window;
    m_reportIssueField = field;
    m_reportIssueDescriptionText = label;
    window->show();
}

void AppController::logToReportView(const QString& text) {
    openReporterWithString(text, QStringLiteral("STDERR output from current run"));
    if (auto* field = qobject_cast<VTMonoTextField*>(m_reportIssueField.data())) {
        field->setReadOnly(true);
        field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
}

void AppController::updateLogReportView(const QString& text) {
    if (auto* field = qobject_cast<VTMonoTextField*>(m_reportIssueField.data())) field->setPlainText(text);
}

QString AppController::reportIssueText() const {
    auto* field = qobject_cast<VTMonoTextField*>(m_reportIssueField.data());
    return field ? field->toPlainText() : QString();
}

void AppController::copyIssueReport() { platform::GeneralPasteboard::shared().setString(reportIssueText()); }

void AppController::openSupportSite() { openWebPage(QUrl(QLatin1String(kSupportSite))); }

void AppController::tellUser(const QString& message, const QString& details) {
    VTAlertRequest alert;
    alert.messageText = message;
    alert.informativeText = details;
    alert.buttons = {QStringLiteral("OK")};
    VTSharedAccessPrompter()->runAlert(alert, nullptr);
}

void AppController::openWebPage(const QUrl& url) {
    if (!m_services.workspaceOpenURL) {
        // A desktop without a browser may name its file manager for web links: given the
        // address, it shows the home folder.
        const platform::ApplicationInfo handler = platform::Workspace::defaultApplicationForScheme(url.scheme());
        const QList<platform::ApplicationInfo> folderApps =
            platform::Workspace::applicationsForContentType(QStringLiteral("inode/directory"));
        const bool fileManager = !handler.id.isEmpty() && !folderApps.isEmpty() && folderApps.first().id == handler.id;
        if (handler.id.isEmpty() || fileManager) {
            DDLogWarn(QStringLiteral("[AppController] No web browser for %1 (handler: %2)")
                          .arg(url.toString(), handler.id.isEmpty() ? QStringLiteral("none") : handler.id));
            tellUser(QStringLiteral("No web browser to open this page"),
                     QStringLiteral("This desktop has no web browser set up for %1 links. Open %2 in your browser.")
                         .arg(url.scheme(), url.toString()));
            return;
        }
    }
    if (!workspaceOpenURL(url))
        tellUser(QStringLiteral("The page could not be opened"),
                 QStringLiteral("Open %1 in your browser.").arg(url.toString()));
}

void AppController::createSupportIssue() {
    workspaceOpenURL(QUrl(QLatin1String(kSupportSite) + QStringLiteral("/questions/add")));
}

void AppController::openWebsite() { workspaceOpenURL(QUrl(QLatin1String(kProductWebPage))); }

void AppController::rateVantry() { workspaceOpenURL(QUrl(QLatin1String(kAppStorePage))); }

// ---- Logs

void AppController::showDebugLog() {
    if (VTDebugLogViewer* viewer = VTDebugLogViewer::sharedLogViewer()) viewer->showWindow();
}

void AppController::showProcessorLog() {
    if (VTLogViewer* viewer = VTLogViewer::sharedLogViewer()) viewer->showWindow();
}

void AppController::openDebugLog() {
    if (m_currentLogFilePath.isEmpty() || !QFileInfo::exists(m_currentLogFilePath)) {
        DDLogError(QStringLiteral("No log file found"));
        return;
    }
    // The log file's own default application (no Console application here).
    const bool opened = m_services.workspaceOpenFile ? m_services.workspaceOpenFile(m_currentLogFilePath)
                                                     : platform::Workspace::openFile(m_currentLogFilePath);
    if (!opened) DDLogError(QStringLiteral("Failed to open log file: %1").arg(m_currentLogFilePath));
}
