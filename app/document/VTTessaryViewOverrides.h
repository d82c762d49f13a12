#pragma once
// The rule overrides of one view of a document: rules enabled by hand, one pinned "Process"
// rule, and a switch that keeps them configured but unapplied. Every change is stored in the
// view's state and re-renders the preview. A component of the document (made on first use);
// its state is guarded by the document's lock, as the render's worker reads it.
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;
class QObject;

class VTTessaryViewOverrides : public VTDocumentComponent {
  public:
    explicit VTTessaryViewOverrides(MarkdownDocument& document);
    ~VTTessaryViewOverrides() override;
    // Any thread.
    static VTTessaryViewOverrides& of(const MarkdownDocument& document);

    QSet<QString> manuallyEnabledTessaryRuleIDs() const;
    QString pinnedTessaryRuleID() const;  // "" when none
    bool tessaryOverridesSuspended() const;
    QString vt_streamingPreviewSourceCriterion() const;
    QString vt_streamingPreviewFormatCriterion() const;
    bool vt_hasConfiguredTessaryOverrides() const;
    bool vt_areTessaryOverridesActive() const;
    bool vt_isTessaryRuleManuallyEnabled(const QString& ruleID) const;
    void vt_setTessaryRule(const QString& ruleID, bool manuallyEnabled);
    void vt_toggleTessaryRuleManuallyEnabled(const QString& ruleID);
    // An empty ID unpins.
    void vt_setPinnedTessaryRuleID(const QString& ruleID);
    // The pinned rule's name; null when there is no pin or no such rule.
    QString vt_pinnedTessaryRuleName() const;
    bool vt_tessaryRuleExistsWithID(const QString& ruleID) const;
    void vt_toggleTessaryOverridesSuspended(QObject* sender = nullptr);
    // "manuallyEnabledTessaryRuleIDs", "pinnedTessaryRuleID", "tessaryOverridesSuspended".
    QVariantMap vt_buildTessaryViewStateDictionary() const;
    void vt_persistTessaryViewState();
    // Takes the three entries back from the view's stored state, dropping rules that no
    // longer exist; writes nothing and does not re-render.
    void vt_restoreTessaryViewStateFromDictionary(const QVariant& state);
    // Called by the render while it preprocesses, before the rules run.
    void vt_noteStreamingPreviewTessaryCriteria();
    // A snapshot for one rule run (safe on the render's worker).
    QVariantMap vt_tessaryProcessingContext() const;
    void vt_refreshPreviewForTessaryOverrideChange();

  private:
    MarkdownDocument& m_document;
    // Under the document's lock.
    QSet<QString> m_manuallyEnabledTessaryRuleIDs;
    QString m_pinnedTessaryRuleID;
    bool m_tessaryOverridesSuspended = false;
    QString m_streamingPreviewSourceCriterion;
    QString m_streamingPreviewFormatCriterion;
};
