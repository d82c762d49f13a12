#pragma once
// The rules controller: runs the rules of one phase on one document's text. The render calls
// it twice per render ("Preprocess" before the Markdown processor, "Process" where a rule may
// make the HTML itself). One shared controller serves every document; a caller holds lock()
// around setting the document's context, the run, and reading cssURL() and isProcessorRun().
//
// The main thread never takes lock(): the marks have a small lock of their own, and a run
// waits for the main thread only to ask the user to approve a rules file that Vantry did not
// write itself, before its first program-running action.
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/processing/FrontEndServices.h"

// The processor a command's output names ("nocustom": the "defaultProcessor" setting); "" for
// none.
QString VTTessaryNormalizedProcessorName(const QString& output);
// How the log shows an action.
QString VTTessaryActionLogDescription(const VTTessaryAction& action,
                                      const VTTessaryRuleSetSnapshot* rules = nullptr);

class VTTessaryController : public processing::TessaryController {
  public:
    // Asks the user whether the program-running actions of a rules file Vantry did not write
    // may run (the programs listed); true for yes. The default asks through the shared access
    // prompter on the main thread.
    using ApprovalPrompt = std::function<bool(const QStringList& programs)>;

    static VTTessaryController& sharedController();
    static std::shared_ptr<VTTessaryController> sharedControllerPointer();

    // A controller over the rule set (the shared one when null).
    explicit VTTessaryController(VTTessaryRuleSet* ruleSet = nullptr);

    bool hasEnabledRulesForPhase(const QString& phase) override;
    std::optional<QString> processFileAtPath(const QString& path, const QString& content,
                                             const QString& phase) override;
    void setProcessorRun(bool ran) override;
    bool isProcessorRun() override;
    QUrl cssURL() override;
    void setCssURL(const QUrl& url) override;

    void setProcessingContext(const std::optional<QVariantMap>& context);
    std::optional<QVariantMap> processingContext() const;

    VTTessaryRuleSet& ruleSet() const { return *m_ruleSet; }
    void setApprovalPrompt(ApprovalPrompt prompt);

  private:
    struct Run;
    enum class Kind { Preprocess, Process, Other };

    bool runActions(Run& run, const VTTessaryRule& rule, bool invoked);
    void runRuleAction(Run& run, const VTTessaryRule& current, const VTTessaryAction& action);
    QString executeInvokedTessaryRule(Run& run, const VTTessaryRule& rule);
    bool programsApproved(Run& run);
    QStringList programsOf(const VTTessaryRuleSetSnapshot& rules) const;
    QString processorConversions(const QString& text) const;

    VTTessaryRuleSet* m_ruleSet;
    mutable std::mutex m_marksMutex;  // processorRun, cssURL, context
    bool m_processorRun = false;
    QUrl m_cssURL;
    std::optional<QVariantMap> m_context;
    ApprovalPrompt m_prompt;
    // A refused rules file stays refused for the rest of the application's run, until it
    // changes (its generation).
    std::optional<quint64> m_refusedGeneration;
};
