/*
 * Runs the user's rules over one document's text for a given phase and hands back the changed
 * text. processFileAtPath takes a snapshot of the rules, picks those that fit the phase, the pin
 * and the predicate, and gives each to runActions, which applies its actions in order to the text
 * held in a Run. The chosen style sheet and whether a processor has run are left as marks on the
 * controller, cleared when the next run starts. Actions that start programs must first pass
 * programsApproved, which may ask the user. One lock spans the whole run; another guards the marks
 * and context briefly.
 */
#include "app/Tessary/VTTessaryController.h"

#include <QDateTime>

#include "app/Tessary/VTTessaryFilter.h"
#include "app/Tessary/VTTessaryLog.h"
#include "app/Tessary/VTTessaryTasks.h"
#include "app/Tessary/VTTessaryTransformer.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/processing/CriticMarkupRenderer.h"
#include "app/pipeline/MarkdownHighlightDetection.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/ProcessorAccess.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/HighlandIAWriter.h"
#include "app/processing/TOCAndPageBreaks.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"

namespace {

// Invoked rules may invoke others this deep; the cycle check stops loops before that.

bool isProgramAction(quint64 type) {
    // runActions holds these types back until the rules are approved, and programsOf describes the
    // same five to the user. A new type that starts a program has to be added in both places, or
    // it would run without being asked about or be asked about without being shown.
    return type == VTTessaryActionTypeRunCommand || type == VTTessaryActionTypeRunEmbeddedScript ||
           type == VTTessaryActionTypeRunShortcut || type == VTTessaryActionTypeRunSystemService ||
           type == VTTessaryActionTypeRunAutomatorWorkflow;
}

QString parameterText(const VTTessaryAction& action, const char* key) {
    // A missing parameter and one stored as null both give a null string, so callers need only
    // test isEmpty().
    const QVariant v = action.parameter(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

QString ruleName(const VTTessaryRule& rule) {
    return rule.name.isEmpty() ? QStringLiteral("(Unnamed Rule)") : rule.name;
}

// Unlike ruleName, this falls back to the ID, so a message about an unnamed rule still tells which
// one it was.
QString nameOrID(const VTTessaryRule& rule) {
    return rule.name.isEmpty() ? rule.ruleID : rule.name;
}

}  // namespace

// Decides whether a command's output is a processor's name rather than text. The whole output has
// to be the name, apart from case and surrounding white space: "  GFM\n" gives "discount", while
// "gfm is nice" gives a null string and is treated as ordinary output. For "nocustom" the
// defaultProcessor setting is returned as it stands, so an empty setting also reads as no
// processor.
QString VTTessaryNormalizedProcessorName(const QString& output) {
    const QString name = output.trimmed().toLower();
    if (name == u"nocustom") return processing::stringSetting(QStringLiteral("defaultProcessor"));
    if (name == u"gfm" || name == u"discount") return QStringLiteral("discount");
    if (name == u"commonmark" || name == u"common" || name == u"cmark") return QStringLiteral("commonmark");
    if (name == u"kramdown" || name == u"kram") return QStringLiteral("kramdown");
    if (name == u"mmd" || name == u"multimarkdown") return QStringLiteral("multimarkdown");
    if (name == u"ostrel" || name == u"ostrel-beta" || name == u"ostrel (beta)" || name == u"unified")
        return QStringLiteral("ostrel");
    return QString();
}

// The result is also the key by which Run::logOnce drops repeats, so two actions with equal
// descriptions share one success line there. rules may be null; it serves only to show a Run Rule
// target by name instead of by ID.
QString VTTessaryActionLogDescription(const VTTessaryAction& action,
                                      const VTTessaryRuleSetSnapshot* rules) {
    const auto p = [&](const char* key) { return parameterText(action, key); };
    switch (action.type()) {
    case VTTessaryActionTypeSetStyle:
        return QStringLiteral("Set Style: %1")
            .arg(action.parameter(QStringLiteral("style")).isValid() ? p("style") : QStringLiteral("(none)"));
    case VTTessaryActionTypeRunCommand:
        return QStringLiteral("Run Command: %1").arg(VTTessaryMaskedForLog(p("command")));
    case VTTessaryActionTypeRunProcessor: return QStringLiteral("Run Processor: %1").arg(p("processor"));
    case VTTessaryActionTypeSetMetadata:
        return QStringLiteral("Set Metadata: %1 = %2").arg(p("key"), p("value"));
    case VTTessaryActionTypeDeleteMetadata: return QStringLiteral("Delete Metadata: %1").arg(p("key"));
    case VTTessaryActionTypeFindReplace:
        return QStringLiteral("Find & Replace: %1 => %2").arg(p("search"), p("replace"));
    case VTTessaryActionTypeAddTitle: return QStringLiteral("Add Title: %1").arg(p("titleSource"));
    case VTTessaryActionTypeShiftHeaders: return QStringLiteral("Shift Headers: %1").arg(p("amount"));
    case VTTessaryActionTypeInsertFile: return QStringLiteral("Insert File: %1").arg(p("path"));
    case VTTessaryActionTypeInsertCSSFile: return QStringLiteral("Insert CSS File: %1").arg(p("path"));
    case VTTessaryActionTypeInsertJavaScriptFile:
        return QStringLiteral("Insert JavaScript File: %1").arg(p("path"));
    case VTTessaryActionTypeInsertJSURL: return QStringLiteral("Insert JS URL: %1").arg(p("url"));
    case VTTessaryActionTypeRunRule: {
        const QString id = p("ruleID");
        if (rules)
            if (const VTTessaryRule* r = rules->ruleWithID(id); r && !r->name.isEmpty())
                return QStringLiteral("Run Rule: %1").arg(r->name);
        return QStringLiteral("Run Rule: %1").arg(id);
    }
    default: return VTTessaryDisplayNameForActionType(action.type());
    }
}

// The state of one processFileAtPath call, passed by reference through runActions and the rules it
// invokes, so that an invoked rule works on the same text, log record and approval answer as its
// caller.
struct VTTessaryController::Run {
    QString path;
    QString text;
    QString phaseArgument;  // as the caller gave it ("" for none)
    // Stays fixed while text changes from action to action; commands in the Preprocess phase
    // receive it next to the current text.
    QString phaseInput;     // the text the run was called with
    Kind kind = Kind::Preprocess;
    VTTessaryRuleSnapshotRef rules;
    QSet<QString> loggedDescriptions;
    QSet<QString> invocationStack;
    bool inSubcontext = false;
    // Empty until the first program action needs an answer; from then on the answer holds for the
    // rest of the run.
    std::optional<bool> programsApproved;

    void logOnce(const QString& description) {
        if (loggedDescriptions.contains(description)) return;
        loggedDescriptions.insert(description);
        VTTessaryLogMessage(QStringLiteral("Action succeeded: %1").arg(description), 2);
    }
    QVariantMap context() const { return {{QStringLiteral("filePath"), path}}; }
};

VTTessaryController& VTTessaryController::sharedController() {
    return *sharedControllerPointer();
}

// The local static is built on first use and exactly once, even when several threads arrive
// together. Handing out a shared_ptr lets the front end services hold the same controller.
std::shared_ptr<VTTessaryController> VTTessaryController::sharedControllerPointer() {
    static const std::shared_ptr<VTTessaryController> controller =
        std::make_shared<VTTessaryController>();
    return controller;
}

namespace {

// The processor's front end and the documents' views reach the shared controller, from the
// program's start.
const bool g_sharedControllerInstalled = [] {
    MultiMarkdown::VTAddProcessorServicesStep([] {
        // The current services are copied, one member is changed and the whole is stored again, so
        // whatever else was installed there is kept.
        processing::FrontEndServices front = *processing::frontEndServices();
        front.tessaryController = VTTessaryController::sharedControllerPointer();
        processing::setFrontEndServices(front);
    });
    VTDocumentViewDefaults views;
    views.setTessaryProcessingContext = [](const std::optional<QVariantMap>& context) {
        VTTessaryController::sharedController().setProcessingContext(context);
    };
    VTDocumentViewCoordinator::installDefaults(views);
    return true;
}();

}  // namespace

// Without a rule set of its own the controller works on the shared one. Only the pointer is kept,
// so a rule set passed in must outlive the controller.
VTTessaryController::VTTessaryController(VTTessaryRuleSet* ruleSet)
    : m_ruleSet(ruleSet ? ruleSet : &VTTessaryRuleSet::sharedRuleSet()) {}

// A quick test that looks at the enabled flag and the phase alone. Predicates and a pinned rule
// are not considered, so true does not promise that a run will apply any rule.
bool VTTessaryController::hasEnabledRulesForPhase(const QString& phase) {
    const QString target = phase.isEmpty() ? QStringLiteral("Preprocess") : phase;
    for (const VTTessaryRule& rule : m_ruleSet->snapshot()->rules)
        if (rule.enabled && VTTessaryFilter::phaseMatchesTargetPhase(rule.phase, target)) return true;
    return false;
}

// The marks have a mutex apart from lock(), which a run holds from start to end. That lets other
// threads read or set them while a run is busy, and lets the run itself call these setters.
void VTTessaryController::setProcessorRun(bool ran) {
    std::lock_guard guard(m_marksMutex);
    m_processorRun = ran;
}

bool VTTessaryController::isProcessorRun() {
    std::lock_guard guard(m_marksMutex);
    return m_processorRun;
}

QUrl VTTessaryController::cssURL() {
    std::lock_guard guard(m_marksMutex);
    return m_cssURL;
}

void VTTessaryController::setCssURL(const QUrl& url) {
    std::lock_guard guard(m_marksMutex);
    m_cssURL = url;
}

// A run copies the context once near its start, so a change made while it is working counts from
// the next run on. nullopt means no manual rules, no pin and no includes.
void VTTessaryController::setProcessingContext(const std::optional<QVariantMap>& context) {
    std::lock_guard guard(m_marksMutex);
    m_context = context;
}

std::optional<QVariantMap> VTTessaryController::processingContext() const {
    std::lock_guard guard(m_marksMutex);
    return m_context;
}

void VTTessaryController::setApprovalPrompt(ApprovalPrompt prompt) {
    std::lock_guard guard(lock());
    m_prompt = std::move(prompt);
}

// Null content returns nullopt before the marks are touched, so they still describe the previous
// run; empty but non-null content is processed normally. A null or empty phase runs as Preprocess.
// A phase that is neither Preprocess nor Process becomes Other, where commands and processors are
// passed over but the remaining actions still apply.
std::optional<QString> VTTessaryController::processFileAtPath(const QString& path,
                                                              const QString& content,
                                                              const QString& phase) {
    std::lock_guard guard(lock());
    if (content.isNull()) return std::nullopt;

    Run run;
    run.path = path;
    run.text = content;
    run.phaseInput = content;
    run.phaseArgument = phase.isNull() ? QStringLiteral("") : phase;
    if (phase.isEmpty() || phase.compare(QLatin1String("Preprocess"), Qt::CaseInsensitive) == 0)
        run.kind = Kind::Preprocess;
    else if (phase.compare(QLatin1String("Process"), Qt::CaseInsensitive) == 0)
        run.kind = Kind::Process;
    else
        run.kind = Kind::Other;
    run.rules = m_ruleSet->snapshot();

    VTTessaryLogMessage(
        QStringLiteral("\n⚙️ %1 ------------------------------\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
        0);
    VTTessaryLogMessage(run.kind == Kind::Preprocess
                            ? QStringLiteral("🟡 Preprocessing file: %1\n").arg(path)
                            : QStringLiteral("🔵 Processing file: %1\n").arg(path),
                        1);
    // The marks belong to the controller, not to the Run, so leftovers must go before the first
    // rule: a processor mark from the last document would make runActions skip this one's
    // processors.
    setCssURL(QUrl());
    setProcessorRun(false);

    const std::optional<QVariantMap> context = processingContext();
    QSet<QString> manual;
    QString pinned;
    QVariantMap extras;
    QStringList includes;
    if (context) {
        extras = *context;
        manual = VTTessaryFilter::ruleIDSetFromValue(context->value(QStringLiteral("manuallyEnabledRuleIDs")));
        const QVariant pin = context->value(QStringLiteral("pinnedTessaryRuleID"));
        // Only a real string counts as a pin; a value of another type leaves pinned empty, which
        // means no restriction.
        if (pin.typeId() == QMetaType::QString) pinned = pin.toString();
        includes = context->value(QStringLiteral("includes")).toStringList();
    }
    const QString label = run.kind == Kind::Preprocess ? QStringLiteral("Preprocessor")
                          : run.kind == Kind::Process  ? QStringLiteral("Processor")
                                                       : QStringLiteral("Other");
    const QString icon = run.kind == Kind::Preprocess ? QStringLiteral("🟨")
                         : run.kind == Kind::Process  ? QStringLiteral("🟦")
                                                      : QStringLiteral("⚪️");
    // Made anew for each run and shared by its rules, so cached facts never pass from one run to
    // another.
    auto cache = std::make_shared<VTTessaryFactsCache>();
    for (const VTTessaryRule& listed : run.rules->rules) {
        // Works on a copy because ensureRuleID may fill in an ID, and the snapshot must stay as it
        // was taken.
        VTTessaryRule rule = listed;
        rule.ensureRuleID();
        // The pin narrows the Process phase only. With B pinned among A, B and C, Process
        // considers B alone, while Preprocess still considers all three. A pinned rule must still
        // be enabled and match its phase and predicate.
        if (run.kind == Kind::Process && !pinned.isEmpty() && rule.ruleID != pinned) continue;
        if (!rule.enabled || !VTTessaryFilter::phaseMatchesTargetPhase(rule.phase, run.phaseArgument))
            continue;
        if (path.isEmpty()) {
            VTTessarySystemLog(QStringLiteral("Missing fileInfo parameters, skipping rule"));
            continue;
        }
        if (rule.userPredicate) {
            // The facts are taken from run.text as it is now, so a predicate sees the edits of the
            // rules before it and reordering rules can change which of them match. A rule without
            // a predicate applies once its phase fits.
            const VTTessaryFileInfo facts = VTTessaryFilter::fileInfoForPath(
                path, run.text, run.phaseArgument, includes, manual, rule, extras, cache);
            if (!VTTessaryFilter::fileInfoMatchesPredicate(facts, rule.userPredicate)) continue;
        }
        VTTessaryLogMessage(QStringLiteral("%1: %2").arg(label, ruleName(rule)), 0, icon);
        const bool ended = runActions(run, rule, false);
        if (ended) break;
    }
    return run.text;
}

// Applied by runActions to the text that a Run Processor action receives in the Process phase; in
// Preprocess that action gets the text unconverted. Each step works on the result of the one
// before, and CriticMarkup comes last, after the steps that depend on a setting.
QString VTTessaryController::processorConversions(const QString& text) const {
    QString out = text;
    const auto on = [](const char* key) { return processing::boolSetting(QString::fromLatin1(key)); };
    if (on("removeIAWriterAnnotations")) out = VTNSString::stringByRemovingIAWriterAnnotations(out);
    if (on("convertAdditionalSyntax"))
        out = MarkdownHighlightDetection::stringByReplacingHighlightsWithHTML(out);
    if (on("convertUnderscoreSyntax"))
        out = MarkdownHighlightDetection::stringByReplacingUnderlinesWithHTML(out);
    if (on("convertPlusPageBreaks")) out = VTNSString::stringByConvertingPlusPageBreaks(out);
    if (on("convertSlashComments")) out = VTNSString::stringByConvertingSlashComments(out);
    return CriticMarkupRenderer::renderCriticMarkup(out);
}

// Builds the list for the approval question. Disabled rules and rules of other phases are
// included, because the answer covers the whole rule set and not just the rules of this run.
QStringList VTTessaryController::programsOf(const VTTessaryRuleSetSnapshot& rules) const {
    QStringList programs;
    for (const VTTessaryRule& rule : rules.rules) {
        for (const VTTessaryAction& a : rule.actions) {
            QString line;
            // A command's own variables decide what runs too (a PATH of its own picks another
            // program of the same name), and a script is its text, not its interpreter.
            // Each shown as one line: a line break in a file from elsewhere must not forge
            // further lines of the question.
            const auto shown = [](const QString& text) { return VTProcessorApproval::shownInQuestion(text); };
            const QStringList variables = VTTessaryActionVariablesForDisplay(a);
            const QString with =
                variables.isEmpty() ? QString() : QStringLiteral(", with ") + shown(variables.join(u' '));
            switch (a.type()) {
            case VTTessaryActionTypeRunCommand:
                line = QStringLiteral("Command: %1%2").arg(shown(VTTessaryMaskedForLog(parameterText(a, "command"))), with);
                break;
            case VTTessaryActionTypeRunEmbeddedScript: {
                QString script = parameterText(a, "script");
                constexpr qsizetype kShown = 4000;
                // Measured before the script is cut, since the note below needs the full length: a
                // script of 4500 characters shows 4000 and then reports 500 more.
                const qsizetype more = script.size() - kShown;
                if (more > 0) script = script.left(kShown);
                line = QStringLiteral("Script for %1%2:").arg(shown(parameterText(a, "interpreter")), with);
                // Splitting comes before shown(), which makes a single line of whatever it is
                // given. The indent sets script lines apart from the entries of the list.
                for (const QString& scriptLine : script.split(u'\n'))
                    line += QStringLiteral("\n    ") + shown(scriptLine);
                if (more > 0)
                    line += QStringLiteral("\n    \u2026 and %1 more characters, shown in the rules window").arg(more);
                break;
            }
            case VTTessaryActionTypeRunShortcut:
                line = QStringLiteral("Shortcut: %1").arg(shown(parameterText(a, "shortcut")));
                break;
            case VTTessaryActionTypeRunSystemService:
                line = QStringLiteral("Service: %1").arg(shown(parameterText(a, "service")));
                break;
            case VTTessaryActionTypeRunAutomatorWorkflow:
                line = QStringLiteral("Workflow: %1").arg(shown(parameterText(a, "workflowPath")));
                break;
            default: continue;
            }
            // A program that several rules run in the same way is listed once.
            if (!programs.contains(line)) programs << line;
        }
    }
    return programs;
}

// Goes from the cheapest answer to the dearest: the one this run already has, the snapshot's own
// approval, an earlier refusal of the same generation, and only then the user. A refusal is kept
// by generation, so rules of another generation are asked about again. The caller must hold
// lock(), as processFileAtPath does, because m_refusedGeneration has no other guard.
bool VTTessaryController::programsApproved(Run& run) {
    if (run.programsApproved) return *run.programsApproved;
    if (run.rules->approved) return *(run.programsApproved = true);
    if (m_refusedGeneration == run.rules->generation) return *(run.programsApproved = false);
    bool approved = false;
    if (vtaccess::isHandlingScriptCommand()) {
        DDLogWarn(QStringLiteral("[Tessary] The rules file needs approval, which cannot be asked "
                                 "during a scripting command"));
        // Refused for this run only. m_refusedGeneration is left alone, so a later run outside a
        // scripting command can still ask.
        return *(run.programsApproved = false);
    }
    const QStringList programs = programsOf(*run.rules);
    if (m_prompt) {
        approved = m_prompt(programs);
    } else {
        VTAlertRequest alert;
        alert.messageText = QStringLiteral("Run the programs of these rules?");
        alert.informativeText =
            QStringLiteral("The rules file was changed outside Vantry. Its rules run these "
                           "programs; allow them only if you trust where the file came from. Your "
                           "answer is remembered.\n\n") +
            programs.join(u'\n');
        // The test below takes the first button as consent, so Allow has to stay first.
        alert.buttons = {QStringLiteral("Allow"), QStringLiteral("Don't Allow")};
        alert.style = VTAlertRequest::Style::Warning;
        int response = 0;
        // The alert belongs on the main thread, and the run waits here until it is answered.
        platform::dispatchMainSync([&] { response = VTSharedAccessPrompter()->runAlert(alert, nullptr); });
        approved = response == kAlertFirstButtonReturn;
    }
    if (approved) {
        m_ruleSet->approve();
        DDLogInfo(QStringLiteral("[Tessary] The user approved the rules file"));
    } else {
        m_refusedGeneration = run.rules->generation;
        DDLogWarn(QStringLiteral("[Tessary] The user did not approve the rules file"));
    }
    return *(run.programsApproved = approved);
}

// The actions of one rule; true when the run ends here.
bool VTTessaryController::runActions(Run& run, const VTTessaryRule& rule, bool invoked) {
    bool htmlTaken = false;
    const qsizetype count = rule.actions.size();
    for (qsizetype i = 0; i < count; ++i) {
        const VTTessaryAction& action = rule.actions[i];
        const quint64 type = action.type();
        // Keeps text that a processor has handled from being processed twice. It matters in
        // Preprocess too: if an invoked rule's command named a processor, the calling rule goes
        // on, but its own Run Processor actions are skipped.
        if (isProcessorRun() && (type == VTTessaryActionTypeRunProcessor ||
                                 (type == VTTessaryActionTypeRunCommand && run.kind == Kind::Process)))
            continue;
        const QString description = VTTessaryActionLogDescription(action, run.rules.get());
        // Without approval only the program actions drop out; the rule's other actions still run.
        if (isProgramAction(type) && !programsApproved(run)) {
            VTTessaryLogMessage(QStringLiteral("Action skipped: rules file not approved"), 3);
            continue;
        }
        // Holds the output of a Process command until the code after the try block, where its
        // place in the rule decides what happens to it.
        std::optional<QString> pending;
        try {
            if (type == VTTessaryActionTypeRunProcessor) {
                if (run.kind == Kind::Process) {
                    run.text = VTTessaryTransformer::runProcessor(processorConversions(run.text),
                                                                  &action, run.context());
                    // Set only in the Process phase. A Run Processor action in Preprocess leaves
                    // the mark clear, so several of them can run one after another.
                    setProcessorRun(true);
                } else if (run.kind == Kind::Preprocess) {
                    run.text = VTTessaryTransformer::runProcessor(run.text, &action, run.context());
                }
            }
            switch (type) {
            case VTTessaryActionTypeSetStyle: {
                QVariant value = action.parameter(QStringLiteral("style"));
                // The path may be stored under "style" or "value", with "style" first. An empty
                // path clears the style sheet, and with several Set Style actions the last one
                // wins.
                if (!value.isValid()) value = action.parameter(QStringLiteral("value"));
                const QString style = value.isValid() && !value.isNull() ? value.toString() : QString();
                setCssURL(style.isEmpty() ? QUrl() : QUrl::fromLocalFile(style));
                break;
            }
            case VTTessaryActionTypeRunCommand: {
                if (run.kind == Kind::Other) break;
                const QString input = run.text;
                QVariantMap context = run.context();
                if (run.kind == Kind::Preprocess) {
                    context.insert(QStringLiteral("phase"),
                                   run.phaseArgument.isEmpty() ? QStringLiteral("Preprocess")
                                                               : run.phaseArgument);
                    context.insert(QStringLiteral("phaseInput"), run.phaseInput);
                }
                const QString output = VTTessaryTransformer::runCommand(input, action, context);
                // A command may answer with a processor's name instead of text. If it prints
                // "mmd", the output is dropped and multimarkdown runs on the text the command was
                // given.
                const QString processor = VTTessaryNormalizedProcessorName(output);
                if (processor.isEmpty()) {
                    if (run.kind == Kind::Process) pending = output;
                    else run.text = output;
                    break;
                }
                run.text = input;
                setProcessorRun(false);
                // A Run Processor action further down the same rule takes precedence over the name
                // the command printed. With a command printing "gfm" followed by Run Processor
                // kramdown, the text stays as it is here and kramdown handles it when the loop
                // gets there. Invoked rules do not look ahead and use the printed name at once.
                if (run.kind == Kind::Process && !invoked) {
                    bool laterProcessor = false;
                    for (qsizetype j = i + 1; j < count; ++j)
                        laterProcessor |= rule.actions[j].type() == VTTessaryActionTypeRunProcessor;
                    if (laterProcessor) break;
                }
                const VTTessaryAction chosen(VTTessaryActionTypeRunProcessor,
                                             QVariantMap{{QStringLiteral("processor"), processor}});
                run.text = VTTessaryTransformer::runProcessor(input, &chosen, run.context());
                // Comes after runProcessor, so that if it throws the mark stays clear and a later
                // action can still process the text.
                setProcessorRun(true);
                run.logOnce(description);
                return true;
            }
            case VTTessaryActionTypeContinue:
            case VTTessaryActionTypeRunProcessor:
                break;
            case VTTessaryActionTypeRunRule:
                // An invoked rule never invokes another: that is what keeps invocations from
                // nesting or looping.
                if (!invoked) runRuleAction(run, rule, action);
                break;
            default: {
                QVariantMap context = run.context();
                if (type == VTTessaryActionTypeRunEmbeddedScript && run.kind == Kind::Preprocess)
                    context.insert(QStringLiteral("phase"), run.phaseArgument.isEmpty()
                                                                ? QStringLiteral("Preprocess")
                                                                : run.phaseArgument);
                // Actions are handed over one at a time, so each has its own approval check, log
                // line and failure handling.
                run.text = VTTessaryTransformer::applyActions({action}, run.text, context);
            }
            }
            // Run Rule and Process commands are left out because they report through logOnce,
            // which prevents a second line for the same description.
            if (type != VTTessaryActionTypeRunRule &&
                (type != VTTessaryActionTypeRunCommand || run.kind != Kind::Process))
                VTTessaryLogMessage(QStringLiteral("Action succeeded: %1").arg(description), 2);
        } catch (const VTTessaryActionFailure& failure) {
            pending.reset();
            // A failure named CommandFailed adds no line here; any other is logged with its
            // reason.
            if (failure.name() != QLatin1String("CommandFailed"))
                VTTessaryLogMessage(
                    QStringLiteral("Action failed: %1\n%2").arg(description, failure.reason()), 3);
        } catch (const std::exception& e) {
            pending.reset();
            VTTessaryLogMessage(
                QStringLiteral("Action failed: %1\n%2").arg(description, QString::fromUtf8(e.what())), 3);
        }

        // Outside Process an action never ends the rule at this point. In Process the checks below
        // decide, except after a top-level Continue, which always moves on to the next action.
        if (run.kind != Kind::Process || (type == VTTessaryActionTypeContinue && !invoked)) continue;
        // Also catches a processor that ran inside an invoked rule, whose return value is dropped;
        // the mark is what carries the end of the run up to the calling rule.
        if (isProcessorRun()) return true;
        if (pending) {
            run.logOnce(description);
            const QString output = *pending;
            // Output with more actions after it is only an intermediate text, and empty output
            // leaves the text as it was. For a command that returns "<p>Hi</p>" followed by Find &
            // Replace, the replacement works on that HTML and htmlTaken remembers that it needs no
            // processor.
            if (i + 1 < count) {
                if (!output.isEmpty()) run.text = output;
                if (VTTessaryTransformer::isHTMLSnippet(output)) htmlTaken = true;
                continue;
            }
            setProcessorRun(true);
            // The last action's output is the final result: HTML is taken as it is, and anything
            // else goes through a processor with no action to name one.
            run.text = VTTessaryTransformer::isHTMLSnippet(output)
                           ? output
                           : VTTessaryTransformer::runProcessor(output, nullptr, run.context());
            return true;
        }
    }
    // Reached when the rule ended on something other than a command's output. An earlier command
    // already gave HTML, so the mark is set to keep the following rules from running a processor
    // or command over it.
    if (run.kind == Kind::Process && htmlTaken && !isProcessorRun()) setProcessorRun(true);
    return false;
}

void VTTessaryController::runRuleAction(Run& run, const VTTessaryRule& current,
                                        const VTTessaryAction& action) {
    if (run.inSubcontext) {
        VTTessaryLogMessage(QStringLiteral("Run Rule skipped: nested Run Rule actions are not "
                                           "allowed inside invoked rules."),
                            3);
        return;
    }
    // The target is looked up as an ID first and then as an exact, case-sensitive name; among
    // rules of the same name the first in the list is taken.
    const QString target = parameterText(action, "ruleID");
    if (target.isEmpty()) {
        VTTessaryLogMessage(QStringLiteral("Run Rule skipped: no target rule selected."), 3);
        return;
    }
    std::optional<VTTessaryRule> found;
    if (const VTTessaryRule* byID = run.rules->ruleWithID(target)) found = *byID;
    if (!found)
        for (const VTTessaryRule& r : run.rules->rules)
            if (r.name == target) {
                found = r;
                break;
            }
    if (!found) {
        VTTessaryLogMessage(QStringLiteral("Run Rule skipped: no rule matches \"%1\".").arg(target), 3);
        return;
    }
    found->ensureRuleID();
    // A rule that names itself is passed over without a log line.
    if (found->ruleID == current.ruleID) return;
    if (run.invocationStack.contains(found->ruleID)) {
        VTTessaryLogMessage(
            QStringLiteral("Run Rule skipped: cycle detected while invoking rule %1.").arg(nameOrID(*found)), 3);
        return;
    }
    if (!found->enabled) {
        VTTessaryLogMessage(
            QStringLiteral("Run Rule skipped: rule \"%1\" is disabled.").arg(nameOrID(*found)), 3);
        return;
    }
    run.invocationStack.insert(found->ruleID);
    run.text = executeInvokedTessaryRule(run, *found);
    run.invocationStack.remove(found->ruleID);
    // A rule invoked from several places in one run gets one success line here, while
    // executeInvokedTessaryRule announces every invocation.
    run.logOnce(QStringLiteral("Run Rule: %1").arg(nameOrID(*found)));
}

// Checks the target's phase but not its predicate, so a rule can apply here although the main loop
// would pass over it for this file.
QString VTTessaryController::executeInvokedTessaryRule(Run& run, const VTTessaryRule& rule) {
    if (!rule.enabled) return run.text;
    if (!VTTessaryFilter::phaseMatchesTargetPhase(rule.phase, run.phaseArgument)) {
        VTTessaryLogMessage(
            QStringLiteral("Run Rule skipped: \"%1\" is a %2 rule but the current phase is %3.")
                .arg(ruleName(rule), rule.phase.isEmpty() ? QStringLiteral("Any") : rule.phase,
                     run.phaseArgument.isEmpty() ? QStringLiteral("Any") : run.phaseArgument),
            3);
        return run.text;
    }
    VTTessaryLogMessage(QStringLiteral("Run Rule: %1").arg(ruleName(rule)), 0, QStringLiteral("🔗"));
    const bool wasInSubcontext = run.inSubcontext;
    run.inSubcontext = true;
    // The actions change run.text directly. The result can be ignored, because a finished
    // processor shows in the mark that the calling rule checks next.
    runActions(run, rule, true);
    run.inSubcontext = wasInSubcontext;
    return run.text;
}
