#pragma once
// What the document core asks of the application controller (the application delegate):
// open coalescing, tabs, bringing a document forward, crash restoration, the open dialog, the
// real home folder and the base URLs of transient previews. The application shell installs
// its controller with setShared(); until it does there is none, and every step that would
// consult it is skipped.
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class MarkdownDocument;
class QWidget;
struct VTError;

class VTApplicationController {
  public:
    // (document or none, the document was already open, error or none).
    using OpenCompletion =
        std::function<void(MarkdownDocument* document, bool alreadyOpen, const VTError& error)>;

    virtual ~VTApplicationController() = default;

    // The controller in force; null when the shell installed none.
    static std::shared_ptr<VTApplicationController> shared();
    static void setShared(std::shared_ptr<VTApplicationController> controller);

    // Opens a Markdown file in a window of its own; false when the controller leaves that to
    // the document controller (the default).
    virtual bool openMarkdownDocumentAtURL(const QUrl&) { return false; }
    // Scrolls the document of the path to the heading once it is open, trying `attempts` times
    // 0.2 s apart; false when the controller does not (the default).
    virtual bool vt_scrollDocumentAtPathToHeadingId(const QString&, const QString&, int) {
        return false;
    }

    // The titles of the tab group holding the window are brought in line with their windows.
    // Default: nothing.
    virtual void vt_resyncTabGroupTitlesForWindow(QWidget*) {}
    // Shows the settings window, at a section when one is named. Default: nothing.
    virtual void openPreferences(const QString& section) { (void)section; }

    virtual qint64 activeDocumentOpenRequests() = 0;
    virtual bool vt_shouldBatchRuntimeOpenForURL(const QUrl& url, bool display) = 0;
    virtual void vt_scheduleRuntimeOpenFromCurrentEventIncludingPath(const QString& path,
                                                                     const QString& source) = 0;
    virtual void vt_bringDocumentToFront(MarkdownDocument* document) = 0;
    virtual bool vt_isPerformingBatchDocumentOpen() = 0;
    virtual bool isOpeningDocumentAsTab() = 0;
    virtual bool shouldOpenInTabs() = 0;
    virtual QWidget* foregroundMarkdownWindow() = 0;
    // Opens the file as a new tab of the window (the open passes through the document
    // controller again) and hands the document it opened to `completion`.
    virtual void openDocumentAsTab(const QUrl& url, QWidget* window, OpenCompletion completion) = 0;
    virtual void closeAnyOpenPanel() = 0;
    virtual bool shouldSuppressDocumentRestoration() = 0;
    virtual void setShouldSuppressDocumentRestoration(bool suppress) = 0;
    virtual bool isRestoringFromCrash() = 0;
    virtual bool suppressOpenDialog() = 0;
    virtual void setSuppressOpenDialog(bool suppress) = 0;
    // The user's home folder from the user database.
    virtual QString rsPathToNativeHomeDirectory() = 0;
    // Transient preview path -> base URL string of the page it was made from.
    virtual QHash<QString, QString> baseURLs() = 0;
};

// The preferences import of the settings subsystem. Until it is installed, an exported
// preferences file is refused (logged) and never opened as a document.
class VTPreferencesImport {
  public:
    virtual ~VTPreferencesImport() = default;
    static std::shared_ptr<VTPreferencesImport> shared();
    static void setShared(std::shared_ptr<VTPreferencesImport> importer);

    // A file URL whose extension is "vantryprefs" in any case.
    static bool isVantryPreferencesFileURL(const QUrl& url);
    virtual void importPreferencesFromExternalURL(const QUrl& url);
};
