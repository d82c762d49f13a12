#pragma once
// The Scrivener side of one document: its current importer and import token, the binder
// sections and selection of the filter, and the panel; also the reload of the sources an
// importer converts (Scrivener projects, RTF files, PDF imports) and the RTF render. The state is guarded by its `lock` (the
// compile runs on the render's worker thread, the panel on the main thread).
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "app/document/VTDocumentComponents.h"
#include "app/importers/Scrivener/ScrivenerBinderItem.h"
#include "app/importers/Scrivener/ScrivenerFilterPanelController.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"

class MarkdownDocument;
class QObject;
struct VTError;

struct VTScrivenerDocumentState {
    mutable std::mutex lock;
    std::shared_ptr<ScrivenerImporter> importer;
    std::atomic<quint64> importToken{0};
    QString projectIdentifier;
    QList<std::shared_ptr<ScrivenerBinderItem>> binderSections;
    std::optional<QSet<QString>> selectedUUIDs;
    // "<mtime ms>|<content hash>" of a PDF import's source when the last reload converted it.
    QString convertedPDFStamp;
    // Main thread only.
    std::unique_ptr<ScrivenerFilterPanelController> panel;
};

// Also the importer's delegate for the document's compiles.
class VTScrivenerDocument : public VTDocumentComponent, public ScrivenerImporterDelegate {
  public:
    explicit VTScrivenerDocument(MarkdownDocument& document);
    ~VTScrivenerDocument() override;
    // The document's component, made on first use (any thread).
    static VTScrivenerDocument& of(const MarkdownDocument& document);

    VTScrivenerDocumentState& scrivenerState() const;

    // Schedules the debounced reload of a converted source (Scrivener, RTF or PDF import; main
    // thread): a burst of events ends in one reload 0.4 s after its last event.
    static void scheduleWatchReloadForExternalDocument(MarkdownDocument& document);

    // Compiles the selected binder documents into the text (any thread; blocks).
    void renderScrivenerDocumentToURL(const QUrl& url);
    // What the project compile reports (main thread, failures on the compiling thread).
    void scrivenerImporterDidUpdateProgress(ScrivenerImporter* importer, float fraction) override;
    void scrivenerImporterDidFinish(ScrivenerImporter* importer, const QString& markdown,
                                    const QString& destinationPath) override;
    void scrivenerImporterDidFail(ScrivenerImporter* importer, const VTError& error) override;
    std::shared_ptr<ScrivenerImporter> scrivImporter() const;
    quint64 scrivenerImportToken() const;
    // The binder filter: sections, selection (none until loaded) and the panel.
    QString scrivenerFilterDefaultsKey() const;
    void loadScrivenerFilterStateIfNeeded();
    void saveScrivenerFilterSelection();
    void scrivenerFilterSelectionDidChange(const std::optional<QSet<QString>>& selection);
    void applyScrivenerFilterRender();
    void scrivenerFilterPanelDidClose();
    void toggleScrivenerFilterPanel(QObject* sender);
    void showScrivenerFilterPanel();
    bool scrivenerFilterPanelIsVisible() const;
    ScrivenerFilterPanelController* scrivenerFilterPanel() const;
    QString scrivenerProjectIdentifier() const;
    QList<std::shared_ptr<ScrivenerBinderItem>> scrivenerBinderSections() const;
    std::optional<QSet<QString>> scrivenerSelectedUUIDs() const;
    void setScrivenerSelectedUUIDs(const std::optional<QSet<QString>>& selection);

    // The debounced reload of a converted source (Scrivener project, RTF file or PDF import;
    // main thread), and the file a Scrivener project or RTF source converts into.
    void performWatchReloadForExternalDocument();
    QString convertedFilePathForExternalDocument() const;
    void renderRTFDocumentToURL(const QUrl& url);

  private:
    MarkdownDocument& m_document;
    mutable VTScrivenerDocumentState m_state;
};
