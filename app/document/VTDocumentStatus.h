#pragma once
// What one document's window shows in its status bar and whether its export commands are on:
// the last status message (short and verbose), its colour, the export switch and the hidden
// HTML interface of a source shown as it is. Reading and rendering set them before a window
// may exist; a window given to the document takes them over. A component of the document
// (made on first use); main thread.
#include <QString>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;
class VTDocumentWindow;

class VTDocumentStatus : public VTDocumentComponent {
  public:
    explicit VTDocumentStatus(MarkdownDocument& document);
    ~VTDocumentStatus() override;
    static VTDocumentStatus& of(const MarkdownDocument& document);

    void updateStatusMessage(const QString& message, const QString& verboseMessage);
    void colorStatusMessage(const QString& color);
    // Forgets the message (the window is told by the caller).
    void clearStatusMessage();
    // Forgets the message and blanks the window's (on the main thread).
    void clearHTMLNotification();
    QString fullStatusMessage() const { return m_fullStatusMessage; }
    QString statusMessageVerbose() const { return m_statusMessageVerbose; }
    QString statusMessageColor() const { return m_statusMessageColor; }
    void setExportEnabled(bool enabled);
    bool exportEnabled() const { return m_exportEnabled; }
    bool htmlInterfaceHidden() const { return m_htmlInterfaceHidden; }
    void setHtmlInterfaceHidden(bool hidden) { m_htmlInterfaceHidden = hidden; }
    // What reading decided before the window existed, shown in the window now given.
    void applyToWindow(VTDocumentWindow& window) const;

  private:
    MarkdownDocument& m_document;
    QString m_fullStatusMessage;
    QString m_statusMessageVerbose;
    QString m_statusMessageColor;
    bool m_exportEnabled = true;
    bool m_htmlInterfaceHidden = false;
};
