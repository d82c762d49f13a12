#pragma once
// Which file a watched folder shows: the most recently edited text file below the folder, or
// the file the user navigated to (the pin) while it is still the one shown and no newer change
// elsewhere calls for a scan. The folder's event stream and the flag the render reads
// (isChangedFileInFolder) are VTDocumentWatch's. A component of the document (made on first
// use); main thread.
#include <QString>
#include <QStringList>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTFolderWatchDisplay : public VTDocumentComponent {
  public:
    explicit VTFolderWatchDisplay(MarkdownDocument& document);
    ~VTFolderWatchDisplay() override;
    static VTFolderWatchDisplay& of(const MarkdownDocument& document);

    QString folderWatchRootPath() const;
    static bool folderWatchIsWatchablePreviewFile(const QString& path);
    static bool folderWatchPath(const QString& path, const QString& root);
    bool folderWatchShouldClearPinForFSEventPaths(const QStringList& paths);
    QString folderWatchMostRecentPreviewFilePath() const;
    bool reloadFolderWatchPinnedFileIfAppropriate();
    void beginFolderWatchPreview();
    void findMostRecentFileForFSEventPaths(const QStringList& paths);
    void findMostRecentFile();
    // The menu command: forgets the pinned file and shows the folder's most recent one.
    void reloadFolder();
    QString folderWatchPinnedPreviewPath() const { return m_folderWatchPinnedPreviewPath; }
    void setFolderWatchPinnedPreviewPath(const QString& path) {
        m_folderWatchPinnedPreviewPath = path;
    }
    QStringList folderWatchFSEventPaths() const { return m_folderWatchFSEventPaths; }
    // A scan that starts the folder's preview is under way (a render it starts keeps the pin).
    bool folderWatchInitialOpenInProgress() const { return m_folderWatchInitialOpenInProgress; }

  private:
    bool tryFolderCandidate(const QString& path);

    MarkdownDocument& m_document;
    QString m_folderWatchPinnedPreviewPath;
    QStringList m_folderWatchFSEventPaths;
    bool m_folderWatchForceMostRecentScan = false;
    bool m_folderWatchInitialOpenInProgress = false;
};
