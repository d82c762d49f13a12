#pragma once
// The document side the processor front end talks to while the walking-path window renders
// one file: the file's path, the processor choice of the text being rendered, the user's
// custom-processor switches, and a status line for problems that must not pass silently.
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "app/document/ProcessingSender.h"

class MarkdownDocument;
class QWidget;

class SimplePreviewSender : public VTProcessingSender {
  public:
    explicit SimplePreviewSender(const QString& path, QWidget* window = nullptr);

    // The text about to be rendered: its processor and preprocessor lines become the choice.
    void setText(const QString& text);
    // Where status messages go (none: they are logged only).
    void setStatusHandler(std::function<void(const QString& message)> handler);

    QVariantMap perDocumentProcessors() const override { return m_choice; }
    QString origDoc() const override { return m_path; }
    bool useCustomPreprocessor() const override;
    // The user's switch for the configured custom processor.
    bool useCustomProcessor() const;
    QWidget* windowForSheet() const override { return m_window; }
    void setLastPassUsedCustomProc(bool used) override { m_lastPassUsedCustom = used; }
    bool lastPassUsedCustomProc() const { return m_lastPassUsedCustom; }
    void updateStatusMessage(const QString& message, const QString& verboseMessage) override;
    void setPreviewStylesheetPath(const QString& path) override { m_stylesheetPath = path; }

    // The document rendered (none: the style questions get the defaults). Style calls go to
    // it: a metadata or rule style, the rule's remembered style, the stylesheet test.
    void setDocument(MarkdownDocument* document);  // out of line: the header knows the document only by name
    void setEmbeddedStyle(const QString& name) override;
    bool tessaryRuleOverridePreviewStyle() const override;
    void setTessaryRuleOverridePreviewStyle(bool overridden) override;
    qint64 selectedPreviewStyleTag() const override;
    void setSavedPreviewStyleBeforeTessaryRule(qint64 tag) override;
    bool matchesActiveOrPinnedPreviewCSSPath(const QString& path) const override;
    QString previewStylesheetPath() const { return m_stylesheetPath; }

  private:
    QString m_path;
    QWidget* m_window = nullptr;
    QVariantMap m_choice;
    bool m_lastPassUsedCustom = false;
    QString m_stylesheetPath;
    QPointer<MarkdownDocument> m_document;
    std::function<void(const QString&)> m_status;
};
