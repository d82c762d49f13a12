#pragma once
// What the preview of a compiled import (Scrivener, RTF, PDF, Duver) keeps for one document:
// the import's generation and the copy the render takes of it, the switch of a coalesced
// reload still refreshing, the compiled texts the first-change markers compare, the folder
// the compile is watched in and the draft-only filter of a Scrivener project. The importers
// write it, the render reads it (the document answers the first-change markers from it). A
// component of the document (made on first use), its code in MarkdownDocumentRenderState.cpp.
// The generations and the switch are atomic; the three texts are read and written under the
// document's lock (the render's worker and the main thread both use them); the rest is the
// main thread's and the render's, as before.
#include <QString>
#include <atomic>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTScrivenerPreviewState : public VTDocumentComponent {
  public:
    explicit VTScrivenerPreviewState(MarkdownDocument& document);
    ~VTScrivenerPreviewState() override;
    static VTScrivenerPreviewState& of(const MarkdownDocument& document);

    // Grows with every import compile; a render of an older one is dropped.
    quint64 scrivenerPreviewProcessGeneration() const { return m_scrivenerPreviewProcessGeneration; }
    quint64 incrementScrivenerPreviewProcessGeneration() {
        return ++m_scrivenerPreviewProcessGeneration;
    }
    // The generation the render's Markdown stage started with.
    quint64 scrivenerProcessorGenerationForPendingFinish() const {
        return m_scrivenerProcessorGenerationForPendingFinish;
    }
    void setScrivenerProcessorGenerationForPendingFinish(quint64 generation) {
        m_scrivenerProcessorGenerationForPendingFinish = generation;
    }
    bool scrivenerCoalescedReloadRefreshing() const { return m_scrivenerCoalescedReloadRefreshing; }
    void setScrivenerCoalescedReloadRefreshing(bool v) { m_scrivenerCoalescedReloadRefreshing = v; }

    // Under the document's lock.
    QString scrivenerCompiledMarkdownForDiff() const;
    void setScrivenerCompiledMarkdownForDiff(const QString& text);
    QString lastScrivenerCompiledMarkdownForDiff() const;
    void setLastScrivenerCompiledMarkdownForDiff(const QString& text);
    QString scrivenerPriorCompileForDiff() const;
    void setScrivenerPriorCompileForDiff(const QString& text);

    QString scrivWatchDir() const { return m_scrivWatchDir; }
    void setScrivWatchDir(const QString& folder) { m_scrivWatchDir = folder; }
    bool scrivenerFilterDraftOnly() const { return m_scrivenerFilterDraftOnly; }
    void setScrivenerFilterDraftOnly(bool v) { m_scrivenerFilterDraftOnly = v; }

  private:
    MarkdownDocument& m_document;
    std::atomic<quint64> m_scrivenerPreviewProcessGeneration{0};
    std::atomic<quint64> m_scrivenerProcessorGenerationForPendingFinish{0};
    std::atomic<bool> m_scrivenerCoalescedReloadRefreshing{false};
    QString m_scrivenerCompiledMarkdownForDiff;      // under the document lock
    QString m_lastScrivenerCompiledMarkdownForDiff;  // under the document lock
    QString m_scrivenerPriorCompileForDiff;          // under the document lock
    QString m_scrivWatchDir;
    bool m_scrivenerFilterDraftOnly = false;
};
