#pragma once
// The fields of one MarkdownDocument, held by it through one pointer. Only the document's own
// files and the friends named in its class include this header, so a change here rebuilds them
// alone. Declared in the order the fields have always been destroyed in (last first); which
// thread may touch each, and under which lock, is as noted beside it.
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"

class VTDocumentSettings;

struct MarkdownDocumentState {
    explicit MarkdownDocumentState(QRecursiveMutex& documentLock);
    ~MarkdownDocumentState();

    QUrl m_baseURL;
    QUrl m_fileURL;
    QString m_origDoc;
    QString m_originalFileLocation;
    QString m_fakeBaseURL;
    QString m_HTMLBaseURL;
    QStringList m_includedFiles;

    bool m_isTransient = false;
    bool m_veryFirstLoad = true;
    bool m_tessaryOverrideForcedReload = false;

    // Source reading and held blocks.
    QString m_text;
    QString m_docxAssetPath;
    QString m_homeDir;
    VTSourceKind m_kind;

    // Lifecycle.
    // The flags are the document's own (VTLifecycleFlags.h).
    std::atomic<qint64> m_loadVersion{99999};
    std::atomic<quint64> m_watchReloadGeneration{0};
    bool m_observersAdded = false;
    bool m_closed = false;
    std::unique_ptr<platform::OperationQueue> m_readabilityOperations;
    std::unique_ptr<platform::OperationQueue> m_miniMapOperations;
    std::unique_ptr<platform::OperationQueue> m_processingOperations;
    QList<quint64> m_notificationTokens;
    QList<quint64> m_defaultsTokens;
    QList<QMetaObject::Connection> m_connections;

    // Settings and switches: most are VTDocumentSettings' (made first, reached through this).
    VTDocumentSettings* m_settings = nullptr;
    bool m_clipboardSaved = true;
    QString m_strippedString;
    QVariantMap m_statsProgress;

    // Source and kind.
    QUrl m_oldBaseURL;
    bool m_origDocIsFolder = false;
    QString m_watchFolderTitle;
    QString m_noteTitle;
    bool m_savedAtBottom = false;
    bool m_shouldShowCriticToolbar = false;

    // Watching: the rest is VTDocumentWatch's.
    QString m_watcherFolder;

    // The render.
    std::shared_ptr<VTRenderAnchor> m_renderAnchor;
    std::weak_ptr<VTProcessorOperation> m_lastRenderOperation;  // under the document lock
    std::atomic<quint64> m_watchReloadGenerationForPendingFinish{0};
    VTRenderTexts m_renderTexts;  // the texts a render hands on (VTRenderTexts.h)
    QString m_appliedPreviewFormat;
    bool m_hasAppliedPreviewFormat = false;
    bool m_fountainFormatDeclaredByComment = false;

    // The window.
    VTDocumentWindow* m_window = nullptr;
    QPointer<QWidget> m_windowWidget;
};

// The document's own steps that nothing outside its files calls; a friend of the document, so
// changing one rebuilds only the files that include this header.
struct MarkdownDocumentSteps {
    static void stopSecurityScopedAccessOnClose(MarkdownDocument& doc);
    static void registerDefaultsObservers(MarkdownDocument& doc);
    // Joins the document's queues on a thread of their own (never the main thread).
    static void releaseQueuesOffMainThread(MarkdownDocument& doc);
    static void runSafely(MarkdownDocument& doc, const QString& script, int attempt);
    static void markPreviewContentLoadedStep(MarkdownDocument& doc, int generation);
};
