#pragma once
// Access grants for files and folders the user did not open directly (included files,
// stylesheets, images, custom processors and commands, watched folders, export targets).
//
// Grants live in the user defaults:
//   "sandboxSecureBookmarks"   absolute path -> bookmark data (one grant is stored under its
//                              literal path, its link-resolved path and any extra paths it was
//                              requested for)
//   "sandboxRegularBookmarks"  link-resolved path -> minimal bookmark data, the record of a
//                              grant whose secure bookmark could not be stored
// A path is covered by its own grant or by the nearest granted ancestor folder (never "/").
//
// Callers ask sandboxFileHandle() (or getSecurityBookmark() / getSecurityBookmarkForPath())
// for a URL, call startAccessingSecurityScopedResource() on it, read, and call
// stopAccessingSecurityScopedResource(). Prompts run on the main thread; a caller on another
// thread waits for the answer. Resolving a bookmark never blocks a caller for more than 2.5 s,
// at most two resolutions run at once, and a time-out counts as a stale bookmark.
//
// Linux has no sandbox: the bookmark operations go through VASandboxBookmarkProvider, whose
// default keeps the path as the bookmark data; the store, the lookups and the prompts are the
// same as with real security-scoped bookmarks.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/core/VTError.h"

class QWidget;

namespace platform {
class SerialQueue;
}

// The platform's bookmark operations.
class VASandboxBookmarkProvider {
  public:
    struct Resolution {
        QUrl url;  // empty when the data could not be resolved
        bool stale = false;
        VTError error;
    };

    virtual ~VASandboxBookmarkProvider() = default;
    // Bookmark data of the item at the URL: security-scoped, or a minimal bookmark.
    virtual VTResult<QByteArray> createBookmarkData(const QUrl& url, bool securityScoped) = 0;
    // May block (a bookmark of a deleted file can stall); called on a worker thread.
    virtual Resolution resolveBookmarkData(const QByteArray& data) = 0;
    virtual bool startAccessingSecurityScopedResource(const QUrl& url) = 0;
    virtual void stopAccessingSecurityScopedResource(const QUrl& url) = 0;

    // Without a sandbox: the data is the absolute path in UTF-8 (creating it needs an existing
    // item), it resolves back unchanged and is never stale; access "starts" on whatever the
    // process may read, and stopping does nothing.
    static std::shared_ptr<VASandboxBookmarkProvider> pathBookmarks();
};

class VASandboxFileAccess {
  public:
    static constexpr const char* kSecureBookmarksKey = "sandboxSecureBookmarks";
    static constexpr const char* kRegularBookmarksKey = "sandboxRegularBookmarks";
    static constexpr const char* kErrorDomain = "VASandboxFileAccess";
    static constexpr int kResolutionTimedOutCode = -1001;
    static constexpr const char* kResolutionQueueLabel = "com.vantry.bookmarkResolution";
    static constexpr int kResolutionTimeLimitMs = 2500;
    static constexpr int kConcurrentResolutions = 2;

    // Resolution options; lookups pass both.
    enum ResolutionOption { ResolutionWithoutUI = 1 << 8, ResolutionWithSecurityScope = 1 << 10 };
    static constexpr int kLookupResolutionOptions =
        ResolutionWithoutUI | ResolutionWithSecurityScope;

    // The serial queue for bookmark work of other parts (created once, lives for the process);
    // isCurrent() tells code that it runs on it.
    static platform::SerialQueue& bookmarkResolutionQueue();

    // Resolves with the time limit. Empty data gives an empty URL. On a time-out: empty URL,
    // stale true and the error "VASandboxFileAccess" -1001; the resolution goes on in the
    // background and its result is dropped.
    static QUrl resolveBookmarkData(const QByteArray& data, int options, bool* isStale,
                                    VTError* error);

    // The common parent folder of paths (strings) and file URLs; null when there is none.
    static QString getParentPath(const QVariantList& items);

    static bool addSecurityBookmark(const QUrl& url);
    static bool addSecurityBookmark(const QUrl& url, const QStringList& additionalStorageKeys);
    // addSecurityBookmark() for many items, with one write of the store (an import of a
    // thousand files); the number stored.
    static int addSecurityBookmarks(const QList<QUrl>& urls);
    static void storeSecurityBookmarkData(const QByteArray& data, const QString& urlPath,
                                          const QStringList& additionalStorageKeys);
    static bool storeSecurityBookmarkForExecutableGrant(const QUrl& chosenURL,
                                                        const QString& requestedAbsolutePath,
                                                        const QStringList& additionalStorageKeys);
    static bool addRegularBookmark(const QUrl& url);

    // Asks the user for access with an open panel; the URL chosen, or empty when cancelled
    // (then `denyNotice`, when not empty, is shown as an alert).
    static QUrl punchHoleInSandboxForPath(const QString& path, const QString& denyNotice,
                                          bool forceDirectory = false);
    // A URL to start access on: the grant covering the path, else the plain file URL; may
    // prompt. `promptIfNotVisible` is accepted for callers and changes nothing.
    static QUrl sandboxFileHandle(const QString& path, bool forced, const QString& denyNotice,
                                  bool promptIfNotVisible = false);
    // True when a regular or secure grant is stored under exactly this path.
    static bool foundBookmarkForPath(const QString& path);

    static QString sandboxExpandTildeInPath(const QString& path);
    static QString normalizedAbsolutePath(const QString& path);
    static QString nearestBookmarkKeyForPath(const QString& path, const QStringList& keys);

    // The resolved URL of the grant covering the URL's path; empty when none works (a stale or
    // failing grant is removed). Starts no access.
    static QUrl getSecurityBookmark(const QUrl& url);
    static QUrl getSecurityBookmarkForPath(const QString& path);

    static void startAccessingSecurityScopedResource(const QUrl& url);
    static void stopAccessingSecurityScopedResource(const QUrl& url);

    // Window restoration: writes the existing regular grants' file URLs under
    // "sandboxRegularBookmarks" (only when there is one); decoding changes nothing.
    static void willEncodeRestorableState(QVariantMap& state);
    static void didDecodeRestorableState(const QVariantMap& state);
    static void pruneUnrestorableBookmarks();

    // Asks "Make executable?" anchored at `sender`; on OK sets the file's permissions to 0755
    // and calls `completion` (on the main thread); on Cancel does nothing. Never changes a
    // file's permissions without the user's OK.
    static void makeFileExecutable(const QString& path, QWidget* sender,
                                   std::function<void()> completion);

    // The bookmark operations in use (pathBookmarks() unless replaced; null restores it).
    static std::shared_ptr<VASandboxBookmarkProvider> bookmarkProvider();
    static void setBookmarkProvider(std::shared_ptr<VASandboxBookmarkProvider> provider);
    // Shortens the resolution time limit so tests need not wait 2.5 s (0 restores it).
    static void setResolutionTimeLimitForTesting(std::chrono::milliseconds limit);
};

// Decides what the executable panel lets the user choose: every folder (to reach the bin
// folder), the requested file in its resolved or literal form, and files next to it.
class VTExecutableSandboxOpenPanelDelegate {
  public:
    QString resolvedTarget() const { return m_resolvedTarget; }
    void setResolvedTarget(const QString& path) { m_resolvedTarget = path; }
    QString literalTarget() const { return m_literalTarget; }
    void setLiteralTarget(const QString& path) { m_literalTarget = path; }

    bool shouldEnableURL(const QUrl& url) const;

  private:
    QString m_resolvedTarget;
    QString m_literalTarget;
};
