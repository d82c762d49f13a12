#pragma once
// The one ordered list of preview styles: the nine built-in styles (stylesheets among the
// resources) and the user's custom CSS, SCSS and indented-syntax Sass files. Every part that
// shows, picks, renders or edits a style asks it. A style is chosen by its position (its style
// number); 9999 and "__vantry_preview_style_none__" mean no stylesheet at all.
//
// The list lives in the user defaults under "styleManagerStyles" and is projected after every
// write into the older key "customCSS" ({name, path} of each custom file that exists). It loads
// itself on first use (after moving the files of the older "Custom CSS" folder) and writes
// itself back after every change. It posts nothing: whoever changes it posts
// "styleMenuUpdatedNotification" on the main thread when done.
//
// Threads: changes come from the main thread; renders read the list on worker threads. A mutex
// guards the list, and readers get immutable snapshots, so a reader never sees half a change.
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "app/styles/VTStyleEntry.h"
#include "platform/core/VTError.h"

class VTStyleManager {
  public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    static constexpr qint64 kPreviewStyleNoneTag = 9999;
    static constexpr const char* kPreviewStyleNoneIdentifier = "__vantry_preview_style_none__";
    static constexpr const char* kStylesKey = "styleManagerStyles";
    static constexpr const char* kLegacyListKey = "customCSS";
    static constexpr const char* kLegacyPathKey = "customCSSPath";
    static constexpr const char* kDefaultStyleKey = "defaultPreviewStyle";
    static constexpr const char* kStyleMenuUpdatedNotification = "styleMenuUpdatedNotification";
    static constexpr const char* kCustomStylesFolderName = "Custom CSS Styles";
    static constexpr const char* kLegacyCustomStylesFolderName = "Custom CSS";
    // Stylesheets above this are not read (a style is never this large; a huge file would
    // stall every render).
    static constexpr qint64 kMaxStylesheetBytes = 32LL * 1024 * 1024;

    // ---- class-level
    static bool isPreviewStyleNoneTag(qint64 tag) { return tag == kPreviewStyleNoneTag; }
    static bool isPreviewStyleNoneIdentifier(const QString& identifier) {
        return identifier == QLatin1String(kPreviewStyleNoneIdentifier);
    }
    // The style number of the default preview style ("defaultPreviewStyle": a number, or a
    // name, resource or identifier, which is then stored as its number).
    static qint64 resolvedDefaultPreviewStyleIndex();
    static VTStyleManager& sharedManager();
    // Posts "styleMenuUpdatedNotification" on the main thread (queued from other threads).
    static void postStyleMenuUpdated();

    // ---- reading (each loads the list first); records handed out are copies
    QList<VTStyleEntry> orderedEntries();
    QList<VTStyleEntry> enabledEntries();
    QList<VTStyleEntry> builtinEntries();
    QList<VTStyleEntry> customEntries();
    qsizetype count();
    VTStyleEntry styleEntryWithIdentifier(const QString& identifier);
    VTStyleEntry entryAtIndex(qint64 index);
    qint64 indexForEntryWithIdentifier(const QString& identifier);
    VTStyleEntry entryForLegacyStyleNumber(qint64 number);
    std::optional<QString> cssContentsForEntryIdentifier(const QString& identifier);
    std::optional<QString> cssContentsForEntry(const VTStyleEntry& entry);
    QVariantList legacyCustomCSSProjection();

    // ---- changing (each loads the list first and writes it back at once)
    // A null name gives "Custom Style"; an empty one is kept.
    VTStyleEntry createCustomStyleWithName(const QString& name, const QString& path,
                                           qint64 insertAtIndex, bool enabled);
    VTStyleEntry duplicateEntryWithIdentifier(const QString& identifier, qint64 insertAtIndex);
    void updateEntryWithIdentifier(const QString& identifier,
                                   const std::function<void(VTStyleEntry& entry)>& block);
    void removeEntryWithIdentifier(const QString& identifier);
    void moveEntriesAtIndexes(const std::set<qint64>& indexes, qint64 toIndex);
    void restoreBuiltinEntryWithIdentifier(const QString& identifier);
    void restoreAllBuiltinEntries() { restoreAllBuiltinEntriesRestoringOrder(false); }
    void restoreAllBuiltinEntriesRestoringOrder(bool restoreOrder);

    // While one lives, changes are collected and the list is written once when the outermost
    // scope ends (an import of a thousand files writes once, not a thousand times).
    class BatchScope {
      public:
        explicit BatchScope(VTStyleManager& manager);
        ~BatchScope();
        BatchScope(const BatchScope&) = delete;
        BatchScope& operator=(const BatchScope&) = delete;

      private:
        VTStyleManager& m_manager;
    };

    // ---- files
    // $XDG_DATA_HOME/Vantry/Custom CSS Styles (not created here); "" when unknown.
    static QString customStylesDirectoryPath();
    static bool ensureDirectoryExists(const QString& path);
    // The ASCII letters and digits, "-", "_" and spaces of a name, trimmed, at most
    // kMaxFileBaseNameLength of them ("Style" when none is left): with " 99" and an extension
    // added it is still a name the file system takes (255 bytes).
    static constexpr qsizetype kMaxFileBaseNameLength = 200;
    static QString sanitizedBaseNameForFile(const QString& name);
    // A style's name as menus and lists show it: line breaks, tabs and other control
    // characters become spaces, the ends are trimmed, and at most kMaxDisplayNameLength
    // characters are kept. A name made of nothing else gives "".
    static constexpr qsizetype kMaxDisplayNameLength = 255;
    static QString sanitizedDisplayName(const QString& name);
    // The file a path names, for telling whether two paths are one file: its canonical path
    // (links resolved) when it exists, else the standardised path.
    static QString fileIdentityForPath(const QString& path);
    static QString uniqueFilePathForName(const QString& name, const QString& directory,
                                         const QString& extension = QStringLiteral("css"));
    static QString targetDirectoryForDuplicateOfEntry(const VTStyleEntry& entry);
    // The stylesheet as UTF-8 text: a regular file (not a folder or a pipe) of at most
    // kMaxStylesheetBytes, decoded strictly. Refused before reading when it is too large.
    static VTResult<QString> readStylesheetText(const QString& path);
    static VTResult<QByteArray> readStylesheetBytes(const QString& path);

    // ---- the older folder and imports
    void migrateLegacyCustomStylesDirectoryIfNeeded();
    static QString legacyCustomStylesDirectoryPath();
    static QString relocatedPathIfInLegacyCustomStylesDirectory(
        const QString& path, const QHash<QString, QString>& pathMap);
    static void updateStoredPathsForLegacyCustomStylesMigration(
        const QHash<QString, QString>& pathMap);
    static bool isPathInCustomStylesDirectory(const QString& path);
    // The stylesheet's path inside the custom styles folder (copied or moved there under a
    // free name), or "" with the reason in `error` (domain "NSCocoaErrorDomain", code 512).
    // Only a stylesheet's text is taken: a regular file (or a link to one) of at most
    // kMaxStylesheetBytes, read without blocking; a pipe or a device is refused. The copy never
    // replaces a file, and reaches the disk whole or not at all (a full disk leaves nothing
    // behind). A move removes the original only once its copy is complete.
    static QString copyOrMoveCSSFileAtPath(const QString& sourcePath, bool moveOriginal,
                                           VTError* error = nullptr);

    // ---- internal, shared with the rest of the styles code
    void ensureLoaded();
    bool hasLoaded() const { return m_hasLoaded.load(); }
    static QList<VTStyleEntry> builtinTemplates();
    // (name, resource) rows of the built-in table.
    static QList<QStringList> bundledPreviewStyles();
    static VTStyleEntry baseEntryTemplate();
    static QString generateIdentifierWithPrefix(const QString& prefix);
    QString dedupeName(const QString& name);
    static VTStyleEntry pristineBuiltinDictionaryForIdentifier(const QString& identifier);
    static QVariantList legacyProjectionForEntries(const QList<VTStyleEntry>& entries);
    // The path of a built-in stylesheet among the resources ("" when missing).
    static QString builtinStylesheetPath(const QString& bundleResource);

    // Forgets the list in memory, so the next use loads it again (tests, and a reset).
    void resetForTesting();

  private:
    struct Snapshot {
        QList<VTStyleEntry> entries;
        QHash<QString, qsizetype> firstIndexOfIdentifier;
    };
    using SnapshotPtr = std::shared_ptr<const Snapshot>;

    VTStyleManager() = default;

    SnapshotPtr snapshot();
    SnapshotPtr loadedSnapshot();
    // Replaces the list (under the change lock) and writes it unless a batch is open.
    void commit(QList<VTStyleEntry> entries);
    void loadEntries();
    void seedEntriesFromDefaults();
    void persistEntries();
    void refreshLegacyProjection(const QList<VTStyleEntry>& entries);
    static SnapshotPtr makeSnapshot(QList<VTStyleEntry> entries);
    static qsizetype clampedIndex(qint64 index, qsizetype count);

    mutable std::mutex m_snapshotMutex;  // guards m_snapshot
    SnapshotPtr m_snapshot = std::make_shared<const Snapshot>();
    std::recursive_mutex m_changeMutex;  // one change (or load) at a time
    std::atomic<bool> m_hasLoaded{false};  // set before the load itself runs
    std::atomic<bool> m_ready{false};      // the load has finished
    int m_batchDepth = 0;  // under m_changeMutex
    bool m_batchDirty = false;
};
