#pragma once
// The preview style one document's render reads: the chosen style's index (kStyleNotFound until
// one is applied), identifier and stylesheet, and the style a rule's stylesheet replaced. The
// popups, menus and changes that choose them are VTDocumentPreviewStyle's (app/preview), which
// also answers the three calls below that forward to it through VTDocumentPreviewCalls.
//
// A component of the document (made with it). The index is atomic; the identifier and the
// stylesheet are under the document's lock, since a metadata style sets them on the render's
// worker. Its code is in MarkdownDocumentRenderState.cpp, MarkdownDocumentLifecycle.cpp and
// VTDocumentLayerCalls.cpp; cssPathForProcessorOperation is the pipeline's.
#include <QString>
#include <atomic>
#include <limits>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTPreviewStyleState : public VTDocumentComponent {
  public:
    static constexpr qint64 kStyleNotFound = std::numeric_limits<qint64>::max();

    explicit VTPreviewStyleState(MarkdownDocument& document);
    ~VTPreviewStyleState() override;
    static VTPreviewStyleState& of(const MarkdownDocument& document);

    qint64 activePreviewStyleIndex() const;
    void setActivePreviewStyleIndex(qint64 index);
    QString activePreviewStyleIdentifier() const;
    void setActivePreviewStyleIdentifier(const QString& identifier);
    QString cssPath() const;
    void setCssPath(const QString& path);
    // The rules' stylesheet replaced the chosen style, which is kept to come back to.
    bool tessaryRuleOverridePreviewStyle() const;
    void setTessaryRuleOverridePreviewStyle(bool v);
    qint64 savedPreviewStyleBeforeTessaryRule() const;
    void setSavedPreviewStyleBeforeTessaryRule(qint64 n);

    // VTDocumentPreviewStyle's answers; setEmbeddedStyle is safe on the render's worker.
    qint64 selectedPreviewStyleTag() const;
    void setEmbeddedStyle(const QString& name);
    bool matchesActiveOrPinnedPreviewCSSPath(const QString& path) const;
    // Takes the pinned stylesheet (clearing it), else the document's own; the render's worker
    // takes the pin once through this.
    QString cssPathForProcessorOperation();

  private:
    // The document resets them as it is made; the preview's style code sets them directly.
    friend class MarkdownDocument;
    friend class VTDocumentPreviewStyle;

    MarkdownDocument& m_document;
    std::atomic<qint64> m_activePreviewStyleIndex{kStyleNotFound};
    QString m_activePreviewStyleIdentifier;
    QString m_cssPath;  // under the document lock
    bool m_tessaryRuleOverridePreviewStyle = false;
    qint64 m_savedPreviewStyleBeforeTessaryRule = -1;
};
