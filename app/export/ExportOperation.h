#pragma once
// One export of one document to one target, with an optional export profile and one-off
// setting overrides; and the document's export entry points.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "app/export/ExportTypes.h"
#include "platform/core/VTError.h"

class MarkdownDocument;

class ExportOperation {
  public:
    static constexpr const char* kErrorDomain = "ExportOperationErrorDomain";
    static constexpr const char* kCompletedNotification = "MarkdownDocumentExportCompleted";
    // How long a style change may take to reach the preview.
    static constexpr double kPreviewReloadTimeout = 120.0;

    ExportOperation(const QUrl& sourceURL, const QUrl& targetURL, ExportType exportType);

    QUrl sourceURL() const { return m_sourceURL; }
    void setSourceURL(const QUrl& url) { m_sourceURL = url; }
    QUrl targetURL() const { return m_targetURL; }
    void setTargetURL(const QUrl& url) { m_targetURL = url; }
    ExportType exportType() const { return m_exportType; }
    void setExportType(ExportType type) { m_exportType = type; }
    QString profileName() const { return m_profileName; }
    void setProfileName(const QString& name) { m_profileName = name; }
    MarkdownDocument* document() const;
    void setDocument(MarkdownDocument* document);
    QVariantMap overridePreferences() const { return m_overridePreferences; }
    void setOverridePreferences(const QVariantMap& overrides) { m_overridePreferences = overrides; }

    bool executeWithError(VTError* error);
    // The URL actually written (after conflict resolution), or an empty URL with the error.
    QUrl executeAndReturnURLWithError(VTError* error);
    MarkdownDocument* resolvedDocumentForExport(VTError* error);

    bool exportToMarkdown(const QUrl& url, VTError* error);
    bool exportToHTML(const QUrl& url, VTError* error);
    bool exportToContinuousPDF(const QUrl& url, VTError* error);
    bool exportToPaginatedPDF(const QUrl& url, VTError* error);
    bool exportToEPUB(const QUrl& url, VTError* error);
    bool exportToDOCX(const QUrl& url, VTError* error);
    bool exportToODT(const QUrl& url, VTError* error);
    bool exportToTextBundle(const QUrl& url, VTError* error);
    bool exportToTextPack(const QUrl& url, VTError* error);
    bool exportToRTF(const QUrl& url, VTError* error);
    bool exportToRTFD(const QUrl& url, VTError* error);
    bool exportToOPML(const QUrl& url, VTError* error);

    static QString fileExtensionForExportType(ExportType type) {
        return ExportTypes::fileExtensionForExportType(type);
    }
    static ExportType exportTypeFromString(const QString& name) {
        return ExportTypes::exportTypeFromString(name);
    }
    static QString stringFromExportType(ExportType type) {
        return ExportTypes::stringFromExportType(type);
    }

  private:
    bool runType(ExportType type, const QUrl& url, VTError* error);

    QUrl m_sourceURL;
    QUrl m_targetURL;
    ExportType m_exportType = 0;
    QString m_profileName;
    QPointer<MarkdownDocument> m_document;
    QVariantMap m_overridePreferences;
};

// The document's export entry points (they run on the caller's thread, the main thread).
namespace MarkdownDocumentExport {

// A null URL exports to defaultExportURLForType. Markdown and HTML without overrides go
// straight to the controller; everything else runs as an ExportOperation.
QUrl exportToURL(MarkdownDocument& document, const QUrl& url, ExportType type,
                 const QString& profileName, const QVariantMap& overrides, VTError* error);
QUrl exportToURL(MarkdownDocument& document, const QUrl& url, ExportType type,
                 const QString& profileName, VTError* error);
QUrl exportMarkdownToURL(MarkdownDocument& document, const QUrl& url, const QString& profileName,
                         VTError* error);
QUrl exportHTMLToURL(MarkdownDocument& document, const QUrl& url, const QString& profileName,
                     VTError* error);
QUrl exportContinuousPDFToURL(MarkdownDocument& document, const QUrl& url, const QString& profile, VTError* error);
QUrl exportPaginatedPDFToURL(MarkdownDocument& document, const QUrl& url, const QString& profile, VTError* error);
QUrl exportEPUBToURL(MarkdownDocument& document, const QUrl& url, const QString& profile, VTError* error);
QUrl exportDOCXToURL(MarkdownDocument& document, const QUrl& url, const QString& profile, VTError* error);
QUrl exportODTToURL(MarkdownDocument& document, const QUrl& url, const QString& profile, VTError* error);
QUrl exportTextBundleToURL(MarkdownDocument& document, const QUrl& url, const QString& profile, VTError* error);
QUrl exportRTFToURL(MarkdownDocument& document, const QUrl& url, const QString& profile, VTError* error);
QUrl exportRTFDToURL(MarkdownDocument& document, const QUrl& url, const QString& profile, VTError* error);
QUrl exportOPMLToURL(MarkdownDocument& document, const QUrl& url, const QString& profile, VTError* error);

QString defaultFileNameForExportType(MarkdownDocument& document, ExportType type);
// Beside the document; the extension is added only when the generated name lacks it. Never the
// document's own file: a name that is gets a free number.
QUrl defaultExportURLForType(MarkdownDocument& document, ExportType type);

}  // namespace MarkdownDocumentExport
