/*
 * Runs a document export from request to written file and announces the result. The exportToURL
 * entry points fill in a default target if none is given, then either call the controller directly
 * (Markdown and HTML without overrides) or set up an ExportOperation. The operation works in a
 * fixed order: load the profile, lay the overrides over it, switch the preview style, settle the
 * target, then hand over to the controller method for the type. Failures come back as an empty URL
 * plus an error; the completion notification is posted by the entry points, not by the operation
 * itself.
 */
#include "app/export/ExportOperation.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

#include "app/document/MarkdownDocument.h"
#include "app/export/ExportFileNamingManager.h"
#include "app/export/ExportProfileManager.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTExportServices.h"
#include "app/export/ExportProperties.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {

// Codes used in this domain: 1 cancelled at the conflict question, 2 no document, 3 unknown
// preview style, 4 preview reload timed out.
VTError operationError(int code, const QString& message) {
    return VTError(QString::fromLatin1(ExportOperation::kErrorDomain), code, message);
}

}  // namespace

ExportOperation::ExportOperation(const QUrl& sourceURL, const QUrl& targetURL, ExportType exportType)
    : m_sourceURL(sourceURL), m_targetURL(targetURL), m_exportType(exportType) {}

// The pointer is a QPointer, so it reads as null once the document has been destroyed.
MarkdownDocument* ExportOperation::document() const { return m_document.data(); }
void ExportOperation::setDocument(MarkdownDocument* document) { m_document = document; }

// Prefers the document set on the operation and falls back to the current one from the export
// services. Error 2 is set only when both are absent, and the caller may pass null to go without
// it.
MarkdownDocument* ExportOperation::resolvedDocumentForExport(VTError* error) {
    if (m_document) return m_document.data();
    if (MarkdownDocument* current = VTSharedExportServices().currentDocument()) return current;
    if (error) *error = operationError(2, QStringLiteral("No document available to export"));
    return nullptr;
}

bool ExportOperation::executeWithError(VTError* error) {
    return !executeAndReturnURLWithError(error).isEmpty();
}

QUrl ExportOperation::executeAndReturnURLWithError(VTError* error) {
    auto& profiles = ExportProfileManager::sharedManager();
    auto& services = VTSharedExportServices();
    // Null means no profile was asked for; an empty but non-null name is still looked up. Loading
    // comes before the snapshot below, so what is restored later are this profile's values.
    // Nothing here switches back to the earlier profile.
    if (!m_profileName.isNull()) {
        VTError profileError;
        if (!profiles.loadProfile(m_profileName, &profileError)) {
            if (error) *error = profileError;
            return {};
        }
    }
    // Read from the raw overrides, and only a real string counts; a value of another type is
    // treated as no style.
    const QVariant styleValue = m_overridePreferences.value(QStringLiteral("style"));
    const QString styleName =
        styleValue.metaType().id() == QMetaType::QString ? styleValue.toString() : QString();

    // One-off values go in with the auto-save suspended and come out again afterwards, so the
    // current profile never takes them in.
    const QVariantMap overrides = VTExportPreferencesFromProperties(m_overridePreferences);
    QVariantMap restore;
    const bool overriding = !overrides.isEmpty();
    if (overriding) {
        restore = profiles.currentExportPreferences();
        profiles.suspendAutoSave();
        // Starts from the complete current set and lets the overrides replace matching keys, so
        // settings that were not overridden keep their values during the export.
        QVariantMap combined = restore;
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) combined.insert(it.key(), it.value());
        profiles.applyPreferences(combined);
    }
    // Puts the preferences back on each way out, including the early returns for a bad style, a
    // timeout or a cancelled conflict. The old values go in before auto-save resumes; the other
    // way round, the resumed auto-save could see the one-off values.
    struct Restore {
        ExportProfileManager& profiles;
        bool active;
        QVariantMap values;
        ~Restore() {
            if (!active) return;
            profiles.applyPreferences(values);
            profiles.resumeAutoSave();
        }
    } putBack{profiles, overriding, restore};

    // Having no document is not an error yet: the style step is just skipped, and the exportTo
    // method resolves again and reports error 2 itself.
    MarkdownDocument* document = resolvedDocumentForExport(nullptr);
    if (!styleName.isEmpty() && document) {
        if (!services.applyPreviewStyleNamed(*document, styleName)) {
            if (error) *error = operationError(3, QStringLiteral("Unknown preview style '%1'").arg(styleName));
            return {};
        }
        // Blocks until the preview has reloaded or the timeout runs out, so the export does not
        // start on content still in the old style.
        if (!services.waitForPreviewContentLoaded(*document, kPreviewReloadTimeout)) {
            if (error)
                *error = operationError(4, QStringLiteral("Timed out waiting for preview to reload after style change"));
            return {};
        }
    }
    // The three strings are filled in by one arg call, so a percent sign followed by a digit in a
    // file or profile name is not taken for another placeholder.
    services.appleScriptLog(QStringLiteral("ExportOperation execute type=%1 profile=%2 document=%3 target=%4")
                                .arg(m_exportType)
                                .arg(m_profileName.isNull() ? QStringLiteral("default") : m_profileName,
                                     document ? document->displayName() : QStringLiteral("current"),
                                     m_targetURL.toLocalFile()));
    // A TextBundle the setting compresses is written as a TextPack of the same name: that file
    // is the one a conflict is about and the one the caller is told of.
    QUrl target = m_targetURL;
    if (m_exportType == ExportTypes::kTextBundle && target.isLocalFile() &&
        platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("compressTextBundle"))) {
        const QFileInfo asked(target.toLocalFile());
        // completeBaseName drops only the last suffix: "my.notes.textbundle" becomes
        // "my.notes.textpack". The export type stays TextBundle; only the target name changes.
        target = QUrl::fromLocalFile(asked.path() + QLatin1Char('/') + asked.completeBaseName() +
                                     QStringLiteral(".textpack"));
    }
    // Asked only after the name is final and the style has loaded, so the user is not questioned
    // about an export that already failed. An empty target URL also comes back empty and is
    // reported as cancelled.
    const QUrl resolved = ExportFileNamingManager::sharedManager().resolveFileConflict(target);
    if (resolved.isEmpty()) {
        if (error) *error = operationError(1, QStringLiteral("User cancelled file conflict resolution"));
        return {};
    }
    // Collected locally so that the failure can be logged even when the caller passed no error
    // pointer.
    VTError exportError;
    const bool ok = runType(m_exportType, resolved, &exportError);
    if (!ok) {
        services.appleScriptLog(QStringLiteral("ExportOperation failed: %1")
                                    .arg(exportError ? exportError.message : QStringLiteral("unknown")));
        if (error) *error = exportError;
        return {};
    }
    services.appleScriptLog(QStringLiteral("ExportOperation succeeded: %1").arg(resolved.toLocalFile()));
    return resolved;
}

// Maps the type to its exportTo method. A type not listed returns false and leaves the error
// untouched, which the caller logs as "unknown".
bool ExportOperation::runType(ExportType type, const QUrl& url, VTError* error) {
    switch (type) {
        case ExportTypes::kMarkdown: return exportToMarkdown(url, error);
        case ExportTypes::kHTML: return exportToHTML(url, error);
        case ExportTypes::kContinuousPDF: return exportToContinuousPDF(url, error);
        case ExportTypes::kPaginatedPDF: return exportToPaginatedPDF(url, error);
        case ExportTypes::kEPUB: return exportToEPUB(url, error);
        case ExportTypes::kDOCX: return exportToDOCX(url, error);
        case ExportTypes::kODT: return exportToODT(url, error);
        case ExportTypes::kTextBundle: return exportToTextBundle(url, error);
        case ExportTypes::kTextPack: return exportToTextPack(url, error);
        case ExportTypes::kRTF: return exportToRTF(url, error);
        case ExportTypes::kRTFD: return exportToRTFD(url, error);
        case ExportTypes::kOPML: return exportToOPML(url, error);
        default: return false;
    }
}

// Generates the exportTo methods, which differ only in the controller method they call. Each one
// resolves the document itself and can be called alone, but then no profile, override, style or
// conflict handling takes place.
#define VT_EXPORT_OPERATION_METHOD(method, controllerMethod)                          \
    bool ExportOperation::method(const QUrl& url, VTError* error) {                   \
        MarkdownDocument* document = resolvedDocumentForExport(error);                \
        if (!document) return false;                                                  \
        return MarkdownExportController::sharedController().controllerMethod(*document, url, error); \
    }

VT_EXPORT_OPERATION_METHOD(exportToMarkdown, exportMarkdownFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToHTML, exportHTMLFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToContinuousPDF, exportContinuousPDFFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToPaginatedPDF, exportPaginatedPDFFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToEPUB, exportEPUBFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToDOCX, exportDOCXFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToODT, exportODTFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToTextBundle, exportTextBundleFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToTextPack, exportTextPackFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToRTF, exportRTFFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToRTFD, exportRTFDFromDocument)
VT_EXPORT_OPERATION_METHOD(exportToOPML, exportOPMLFromDocument)

#undef VT_EXPORT_OPERATION_METHOD

namespace MarkdownDocumentExport {
namespace {

// The document is the sender. exportType is a variant because its form differs by path:
// directExport sends the strings "html" or "markdown", the operation path sends the numeric type.
// Observers have to accept both.
void postCompleted(MarkdownDocument& document, const QVariant& type, const QUrl& url,
                   const QString& profileName) {
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ExportOperation::kCompletedNotification), &document,
        {{QStringLiteral("exportType"), type},
         {QStringLiteral("targetURL"), url},
         {QStringLiteral("profileName"), profileName.isNull() ? QStringLiteral("default") : profileName}});
}

// The short path for HTML and Markdown. It loads the profile if one is named and writes to exactly
// the URL given, without consulting resolveFileConflict. The notification goes out only after a
// successful export.
QUrl directExport(MarkdownDocument& document, const QUrl& url, const QString& profileName,
                  bool html, VTError* error) {
    if (!profileName.isNull()) {
        VTError profileError;
        if (!ExportProfileManager::sharedManager().loadProfile(profileName, &profileError)) {
            if (error) *error = profileError;
            return {};
        }
    }
    auto& controller = MarkdownExportController::sharedController();
    VTError exportError;
    const bool ok = html ? controller.exportHTMLFromDocument(document, url, &exportError)
                         : controller.exportMarkdownFromDocument(document, url, &exportError);
    if (!ok) {
        if (error) *error = exportError;
        return {};
    }
    postCompleted(document, html ? QStringLiteral("html") : QStringLiteral("markdown"), url, profileName);
    return url;
}

}  // namespace

QUrl exportToURL(MarkdownDocument& document, const QUrl& givenURL, ExportType type,
                 const QString& profileName, const QVariantMap& overrides, VTError* error) {
    // Worked out before the branches below, so both paths get a concrete target.
    const QUrl url = givenURL.isEmpty() ? defaultExportURLForType(document, type) : givenURL;
    VTSharedExportServices().appleScriptLog(
        QStringLiteral("exportToURL type=%1 path=%2 profile=%3 overrides=%4 keys document=%5")
            .arg(type)
            .arg(url.toLocalFile(), profileName.isNull() ? QStringLiteral("default") : profileName)
            .arg(overrides.size())
            .arg(document.displayName()));
    // With overrides even these two types go through ExportOperation, because only that applies
    // the one-off values and restores them afterwards.
    if (overrides.isEmpty() && type == ExportTypes::kMarkdown)
        return exportMarkdownToURL(document, url, profileName, error);
    if (overrides.isEmpty() && type == ExportTypes::kHTML)
        return exportHTMLToURL(document, url, profileName, error);
    ExportOperation operation(document.fileURL(), url, type);
    operation.setProfileName(profileName);
    // Pins the operation to this document, so it does not fall back to whichever one is current.
    operation.setDocument(&document);
    operation.setOverridePreferences(overrides);
    const QUrl written = operation.executeAndReturnURLWithError(error);
    if (written.isEmpty()) return {};
    // Reports the URL the operation returned, not the one requested: a conflict may have led to a
    // numbered name, or a TextBundle to a .textpack.
    postCompleted(document, QVariant::fromValue<qint64>(type), written, profileName);
    return written;
}

QUrl exportToURL(MarkdownDocument& document, const QUrl& url, ExportType type,
                 const QString& profileName, VTError* error) {
    return exportToURL(document, url, type, profileName, QVariantMap(), error);
}

QUrl exportMarkdownToURL(MarkdownDocument& document, const QUrl& url, const QString& profileName,
                         VTError* error) {
    return directExport(document, url, profileName, false, error);
}

QUrl exportHTMLToURL(MarkdownDocument& document, const QUrl& url, const QString& profileName,
                     VTError* error) {
    return directExport(document, url, profileName, true, error);
}

// Generates the typed entry points that only fix the export type and pass no overrides. TextPack
// has none here and is reached through exportToURL with its type.
#define VT_TYPED_ENTRY(name, type)                                                             \
    QUrl name(MarkdownDocument& document, const QUrl& url, const QString& profile, VTError* error) { \
        return exportToURL(document, url, type, profile, error);                               \
    }
VT_TYPED_ENTRY(exportContinuousPDFToURL, ExportTypes::kContinuousPDF)
VT_TYPED_ENTRY(exportPaginatedPDFToURL, ExportTypes::kPaginatedPDF)
VT_TYPED_ENTRY(exportEPUBToURL, ExportTypes::kEPUB)
VT_TYPED_ENTRY(exportDOCXToURL, ExportTypes::kDOCX)
VT_TYPED_ENTRY(exportODTToURL, ExportTypes::kODT)
VT_TYPED_ENTRY(exportTextBundleToURL, ExportTypes::kTextBundle)
VT_TYPED_ENTRY(exportRTFToURL, ExportTypes::kRTF)
VT_TYPED_ENTRY(exportRTFDToURL, ExportTypes::kRTFD)
VT_TYPED_ENTRY(exportOPMLToURL, ExportTypes::kOPML)
#undef VT_TYPED_ENTRY

QString defaultFileNameForExportType(MarkdownDocument& document, ExportType type) {
    // Removes the last suffix only, so "my.notes.md" gives "my.notes".
    const QString base = QFileInfo(document.fileURL().toLocalFile()).completeBaseName();
    return ExportFileNamingManager::sharedManager().generateFileNameWithOriginalName(
        base, ExportTypes::fileExtensionForExportType(type), QDateTime::currentDateTime());
}

QUrl defaultExportURLForType(MarkdownDocument& document, ExportType type) {
    const QString extension = ExportTypes::fileExtensionForExportType(type);
    QString name = ExportFileNamingManager::safeFileName(defaultFileNameForExportType(document, type),
                                                         extension);
    // A template without %extension would otherwise yield a bare name. The comparison ignores
    // case, so "Notes.PDF" does not become "Notes.PDF.pdf".
    if (!name.endsWith(QLatin1Char('.') + extension, Qt::CaseInsensitive))
        name += QLatin1Char('.') + extension;
    const QString source = document.fileURL().toLocalFile();
    const QUrl target = QUrl::fromLocalFile(QFileInfo(source).absolutePath() + QLatin1Char('/') + name);
    // "notes.md" exported as Markdown (or a page as HTML) would land on the document itself,
    // and the export's rewritten text would replace what the user wrote: a numbered name instead.
    const QString own = QFileInfo(source).canonicalFilePath();
    // canonicalFilePath follows symbolic links, so a link that leads back to the document is
    // caught too. It is empty for a file that does not exist, and without the first check an
    // unsaved document and a free target would compare as equal. "notes.md" exported as Markdown
    // thus becomes "notes 1.md", or the next free number.
    if (!own.isEmpty() && QFileInfo(target.toLocalFile()).canonicalFilePath() == own)
        return ExportFileNamingManager::generateUniqueFileName(target);
    // Another file already at this path is not avoided here; the name is returned as it is.
    return target;
}

}  // namespace MarkdownDocumentExport
