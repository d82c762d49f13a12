#pragma once
// Access to a whole folder next to a document (previous and next file, folder review, wiki
// links and backlinks). Grants are stored in the user defaults under "bookmark:" followed by
// the folder's standardised path; when none works the user is asked once per folder per run
// with a folder panel. Callers give every URL they received back through stopAccessForURL().
#include <QHash>
#include <QSet>
#include <QString>
#include <QUrl>
#include <mutex>

// Remembers the folders already prompted for in this run. Claims are never released, so a
// folder whose prompt was cancelled is not asked for again until the application restarts.
class VTFolderAccessPromptGuard {
  public:
    // True the first time the (standardised) path is claimed, false afterwards and for "".
    bool claimPromptForPath(const QString& path);
    QSet<QString> claimedPaths() const;

  private:
    mutable std::mutex m_mutex;
    QSet<QString> m_claimedPaths;
};

class BookmarkAccessManager {
  public:
    static constexpr const char* kBookmarkKeyPrefix = "bookmark:";

    static BookmarkAccessManager& sharedManager();

    BookmarkAccessManager() = default;
    BookmarkAccessManager(const BookmarkAccessManager&) = delete;
    BookmarkAccessManager& operator=(const BookmarkAccessManager&) = delete;

    // A URL of the folder (the path itself, or a file's folder), with access started when this
    // manager could start it; empty when the folder cannot be reached. May prompt (on the main
    // thread; a caller on another thread waits) unless a scripting command is being handled.
    QUrl URLByEnsuringAccessToDirectoryAtPath(const QString& path, bool promptIfNeeded);
    // Gives back a URL received above: stops the access this manager started on it (one stop
    // per start); anything else is ignored.
    void stopAccessForURL(const QUrl& url);

    // URLs with access started and not yet stopped, with their start counts.
    QHash<QUrl, int> startedURLs() const;
    VTFolderAccessPromptGuard& promptGuard() { return m_promptGuard; }

  private:
    int runWikiAccessOpenPanel(QUrl* chosen, const QString& folder);
    QUrl accessURLFromWikiPanelChoice(const QUrl& chosen, const QString& requestedPath);
    QUrl promptForWikiFolderAccessAtPath(const QString& folder);
    static QString bookmarkKeyForPath(const QString& path);
    QUrl resolveBookmarkForPath(const QString& path, bool* stale);
    bool storeBookmarkForURL(const QUrl& url);
    bool storeBookmarkForURL(const QUrl& url, const QString& alsoForPath);
    bool startAndRecord(const QUrl& url);

    mutable std::mutex m_mutex;
    QHash<QUrl, int> m_startedURLs;
    VTFolderAccessPromptGuard m_promptGuard;
};
