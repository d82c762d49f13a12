#pragma once
// The application's one document controller. Every open ends here: the URL is normalised
// (classic colon paths, symbolic links, the text file inside a TextBundle or Bike package),
// an exported preferences file goes to the preferences import, an open document is brought
// forward instead of opened twice, the application controller may coalesce opens that arrive
// together or open the file as a tab, and a missing or trashed file becomes an alert and
// leaves Recent Files.
//
// It also plays the part the platform's document controller plays elsewhere: it owns the open
// documents, makes their windows (through the window factory), and keeps the recent-documents
// list, a list of our own in the user defaults ("VTRecentDocumentURLs", newest first).
// Main thread only.
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

#include "app/document/VTAccessPrompter.h"
#include "platform/core/VTError.h"

class MarkdownDocument;

class VTDocumentController : public QObject {
    Q_OBJECT
  public:
    using CompletionHandler =
        std::function<void(MarkdownDocument* document, bool alreadyOpen, const VTError& error)>;
    // Makes and shows the window of a document opened with display.
    using WindowFactory = std::function<void(MarkdownDocument* document)>;

    static constexpr const char* kRecentDocumentsKey = "VTRecentDocumentURLs";
    static constexpr int kMaximumRecentDocumentCount = 10;
    static constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
    static constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
    static constexpr int kFileNoSuchFileError = 4;
    static constexpr int kFileReadNoSuchFileError = 260;

    static VTDocumentController& shared();

    void setWindowFactory(WindowFactory factory) { m_windowFactory = std::move(factory); }

    // ---- Opening ----
    void openDocumentWithContentsOfURL(const QUrl& url, bool display, CompletionHandler handler);
    // The same for a script: a file that cannot be opened is only the handler's error (no
    // alert waits for a user, Recent Files stay as they are).
    void openDocumentQuietlyWithContentsOfURL(const QUrl& url, bool display, CompletionHandler handler);
    static QUrl normalizedDocumentOpenURL(const QUrl& url);
    MarkdownDocument* documentForURL(const QUrl& url) const;
    void openAlternateViewForDocument(MarkdownDocument* document);

    QUrl bypassDuplicateOpenForURL() const { return m_bypassDuplicateOpenForURL; }
    void setBypassDuplicateOpenForURL(const QUrl& url) { m_bypassDuplicateOpenForURL = url; }
    quint64 pendingAlternateViewOrdinal() const { return m_pendingAlternateViewOrdinal; }
    void setPendingAlternateViewOrdinal(quint64 ordinal) {
        m_pendingAlternateViewOrdinal = ordinal;
    }

    // ---- Tests on URLs (false for nil or non-file URLs) ----
    // A component ".Trash" or ".Trashes", a freedesktop per-volume trash (".Trash-<uid>"), or
    // the home trash ($XDG_DATA_HOME/Trash).
    static bool isInTrash(const QUrl& url);
    static bool fileExists(const QUrl& url, bool* isFolder = nullptr);
    static bool isOpenableRecentDocumentURL(const QUrl& url);
    static bool isTransientOrPreferencesFile(const QUrl& url);
    static VTError unavailableFileError(bool inTrash);
    // The same for the file at `url`: a name that is there but cannot be followed (a link
    // that leads round in a loop, one that points nowhere) says why.
    static VTError unavailableFileError(bool inTrash, const QUrl& url);
    // Why a name that is there cannot be opened, from the system ("" when nothing is there).
    static QString unfollowableReason(const QUrl& url);

    // ---- Recent documents ----
    QList<QUrl> recentDocumentURLs() const;
    void noteNewRecentDocumentURL(const QUrl& url);
    void vt_removeRecentDocumentURL(const QUrl& url);

    // ---- Open panel ----
    void openDocument();
    void vt_configureOpenPanel(VTOpenPanelRequest& request) const;
    void beginOpenPanel(VTOpenPanelRequest request,
                        const std::function<void(const VTOpenPanelResult&)>& handler);
    VTOpenPanelResult runModalOpenPanel(VTOpenPanelRequest request);
    bool panelShouldEnableURL(const QUrl&) const { return true; }

    // ---- The open documents (the platform part) ----
    QList<MarkdownDocument*> documents() const;
    // Closes the document's window state, forgets it and deletes it on a later turn.
    void closeDocument(MarkdownDocument* document);
    // The stored list, unfiltered, and its own note (which filters nothing).
    QList<QUrl> platformRecentDocumentURLs() const;
    void platformNoteNewRecentDocumentURL(const QUrl& url);
    void clearRecentDocuments();

    // Steps of an open, for the application shell's own routes.
    MarkdownDocument* vt_existingDocumentForURL(const QUrl& url) const;
    bool vt_isBypassingDuplicateOpenForURL(const QUrl& url) const;
    void vt_continueOpenDocumentWithContentsOfURL(const QUrl& url, bool display,
                                                  CompletionHandler handler);
    void vt_handleUnavailableRecentDocumentURL(const QUrl& url, bool inTrash,
                                               CompletionHandler handler);
    void vt_presentUnavailableRecentFileAlertForURL(const QUrl& url, bool inTrash);

  private:
    VTDocumentController() = default;
    void platformOpenDocument(const QUrl& url, bool display, CompletionHandler handler);
    void platformOpenCompleted(const QUrl& url, bool display, MarkdownDocument* document,
                               bool alreadyOpen, const VTError& error,
                               const CompletionHandler& handler);
    void showDocument(MarkdownDocument* document);

    QList<MarkdownDocument*> m_documents;
    WindowFactory m_windowFactory;
    QUrl m_bypassDuplicateOpenForURL;
    quint64 m_pendingAlternateViewOrdinal = 0;
    bool m_tabOpenInProgress = false;
    QHash<QUrl, int> m_quietOpens;  // URLs (as normalised) of the quiet opens under way
};
