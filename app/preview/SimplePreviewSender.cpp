/*
 * Answers the processor front end while one file is rendered, drawing on the choice kept here, the
 * user's settings and the document's style state. setText() replaces the whole processor choice,
 * so it has to run before the front end asks for it. Style calls are forwarded while a document is
 * set; without one the setters do nothing and the getters give false or 0.
 */
#include "app/preview/SimplePreviewSender.h"

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/Log.h"

// Extracting from an empty text gives perDocumentProcessors() an answer even before the first
// setText().
SimplePreviewSender::SimplePreviewSender(const QString& path, QWidget* window)
    : m_path(path), m_window(window), m_choice(MultiMarkdown::processorExtraction(QString())) {}

void SimplePreviewSender::setText(const QString& text) {
    m_choice = MultiMarkdown::processorExtraction(text);
}

void SimplePreviewSender::setStatusHandler(std::function<void(const QString&)> handler) {
    m_status = std::move(handler);
}

bool SimplePreviewSender::useCustomPreprocessor() const {
    return processing::boolSetting(QStringLiteral("useCustomPreprocessor"));
}

bool SimplePreviewSender::useCustomProcessor() const {
    return processing::boolSetting(QStringLiteral("useCustomMarkdownProcessor"));
}

void SimplePreviewSender::updateStatusMessage(const QString& message,
                                              const QString& verboseMessage) {
    // The log gets both parts joined as "message: verbose", the handler only the short message.
    DDLogInfo(verboseMessage.isEmpty() ? message : message + QStringLiteral(": ") + verboseMessage);
    if (m_status) m_status(message);
}

// ---- Style questions, answered by the document ----

void SimplePreviewSender::setEmbeddedStyle(const QString& name) {
    // m_document is a QPointer, so a document destroyed in the meantime counts as none, here and
    // in the style calls below.
    if (m_document) VTPreviewStyleState::of(*m_document).setEmbeddedStyle(name);
}

bool SimplePreviewSender::tessaryRuleOverridePreviewStyle() const {
    return m_document && VTPreviewStyleState::of(*m_document).tessaryRuleOverridePreviewStyle();
}

void SimplePreviewSender::setTessaryRuleOverridePreviewStyle(bool overridden) {
    if (m_document)
        VTPreviewStyleState::of(*m_document).setTessaryRuleOverridePreviewStyle(overridden);
}

qint64 SimplePreviewSender::selectedPreviewStyleTag() const {
    return m_document ? VTPreviewStyleState::of(*m_document).selectedPreviewStyleTag() : 0;
}

void SimplePreviewSender::setSavedPreviewStyleBeforeTessaryRule(qint64 tag) {
    if (m_document) VTPreviewStyleState::of(*m_document).setSavedPreviewStyleBeforeTessaryRule(tag);
}

bool SimplePreviewSender::matchesActiveOrPinnedPreviewCSSPath(const QString& path) const {
    return m_document &&
           VTPreviewStyleState::of(*m_document).matchesActiveOrPinnedPreviewCSSPath(path);
}

void SimplePreviewSender::setDocument(MarkdownDocument* document) {
    m_document = document;
}
