#pragma once
// The Scrivener state a document keeps: its current importer and import token, the binder
// sections and selection of the filter, and the panel. Guarded by `lock` (the compile runs on
// the render's worker thread, the panel on the main thread).
#include <QList>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "app/importers/Scrivener/ScrivenerBinderItem.h"
#include "app/importers/Scrivener/ScrivenerFilterPanelController.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"

class MarkdownDocument;

// The document's side of the importer's delegate protocol.
class VTScrivenerDocumentDelegate : public ScrivenerImporterDelegate {
  public:
    explicit VTScrivenerDocumentDelegate(MarkdownDocument* document) : m_document(document) {}
    void scrivenerImporterDidUpdateProgress(ScrivenerImporter* importer, float fraction) override;
    void scrivenerImporterDidFinish(ScrivenerImporter* importer, const QString& markdown,
                                    const QString& destinationPath) override;
    void scrivenerImporterDidFail(ScrivenerImporter* importer, const VTError& error) override;

  private:
    MarkdownDocument* m_document;
};

struct VTScrivenerDocumentState {
    explicit VTScrivenerDocumentState(MarkdownDocument* document) : delegate(document) {}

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
    VTScrivenerDocumentDelegate delegate;
};
