#pragma once
// The streaming preview's side of the named pasteboard "vtStreamingPreview": the pasteboard,
// its 0.5 s poll and what the last poll consumed. The poll's body (reading the pasteboard and
// handing the text on) is the render's (VTStreamingPreviewPoll::checkPasteboard,
// app/pipeline). A component of the document, made with it; main thread.
#include <QString>
#include <memory>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;
class QTimer;

namespace platform {
class NamedPasteboard;
}  // namespace platform

class VTStreamingPasteboard : public VTDocumentComponent {
  public:
    explicit VTStreamingPasteboard(MarkdownDocument& document);
    ~VTStreamingPasteboard() override;
    static VTStreamingPasteboard& of(const MarkdownDocument& document);

    void startCheckingPasteboard();
    void stopCheckingPasteboard();
    bool isWatchingClipboard() const { return m_isWatchingClipboard; }
    bool isCheckingPasteboard() const;
    platform::NamedPasteboard& pasteboard() { return *m_pasteboard; }
    qint64 lastChangeCount() const { return m_lastChangeCount; }
    void setLastChangeCount(qint64 count) { m_lastChangeCount = count; }
    QString lastStreamingPreviewPlainText() const { return m_lastStreamingPreviewPlainText; }
    void setLastStreamingPreviewPlainText(const QString& text) {
        m_lastStreamingPreviewPlainText = text;
    }

  private:
    // The document makes the pasteboard at its start; the poll's body reads and sets the rest.
    friend class MarkdownDocument;
    friend struct VTStreamingPreviewPoll;

    MarkdownDocument& m_document;
    std::unique_ptr<platform::NamedPasteboard> m_pasteboard;
    QTimer* m_pasteboardCheckTimer = nullptr;
    bool m_isWatchingClipboard = false;
    qint64 m_lastChangeCount = 0;
    QString m_lastStreamingPreviewPlainText;
    bool m_streamingHelpStyleHandedOff = false;
};
