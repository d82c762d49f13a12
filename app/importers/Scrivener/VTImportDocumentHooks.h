#pragma once
// What the Scrivener, RTF and Duver sources of a document need of the render queue, the
// preview window and the PDF import. The installed hooks stand for all documents; the
// defaults call the document, its window and its PDF import. Tests install fakes.
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <memory>

class MarkdownDocument;
class QWidget;

class VTImportDocumentHooks {
  public:
    virtual ~VTImportDocumentHooks() = default;

    // Render queue (any thread; each posts to the main thread where it must).
    virtual void refreshPreview(MarkdownDocument& document);
    virtual void queueProcessorReloadFromCompiledText(MarkdownDocument& document);
    // Cancels delayed ordinary reloads of the document (main thread).
    virtual void cancelPendingLoadFromBaseURL(MarkdownDocument& document);
    // Sets up and starts the document's file-system-event stream; true when it watches.
    virtual bool setupAndStartStream(MarkdownDocument& document);

    // Preview window.
    virtual void setProgress(MarkdownDocument& document, const QVariantMap& progress);
    virtual void showHTMLNotification(MarkdownDocument& document, const QString& text, const QString& color);
    virtual void clearHTMLNotification(MarkdownDocument& document);
    // Waits until the page has been asked to keep its scroll position (main thread).
    virtual void storeScrollPoint(MarkdownDocument& document);
    virtual void refreshWindowTitle(MarkdownDocument& document);
    virtual void updateMainMenu();
    // The window the filter panel attaches to: the sheet window, else the main window.
    virtual QWidget* windowForFilterPanel(MarkdownDocument& document);
    // The "Import Error" alert (main thread).
    virtual void showImportErrorAlert(MarkdownDocument& document, const QString& message);

    // PDF imports: where the conversion goes and the conversion itself.
    virtual QString pdfImportSourcePath(MarkdownDocument& document);
    virtual bool pdfImportConversionInProgress(MarkdownDocument& document);
    virtual QUrl pdfConvertedFileURL(MarkdownDocument& document);
    virtual void renderPDFDocumentToURL(MarkdownDocument& document, const QUrl& url);

    static std::shared_ptr<VTImportDocumentHooks> current();
    // nullptr puts the defaults back.
    static void install(std::shared_ptr<VTImportDocumentHooks> hooks);
};

// Puts the Scrivener, RTF and Duver renders into the render services and the filter panel
// into the shell's services (startup).
struct AppServices;
void VTInstallScrivenerImportServices(AppServices* shellServices);
