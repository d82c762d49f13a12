/*
 * Handles one summary, outline, key-point or question request at a time by prompting the
 * platform's language model and reporting to a delegate. runWithKind cancels whatever is running,
 * copies its inputs into a Request and defers to startRequest, which picks the prompt and the
 * path. Text within the budget goes out in one streaming call; longer text is split, summarized
 * section by section and then combined, while a question about a long document first gets its
 * context from the best-scoring sections. The asynchronous steps hand an Outcome to a continuation
 * and check isCurrent first, so results of a superseded request are dropped.
 */
#include "app/analysis/VTDocumentIntelligenceService.h"

#include <QHash>
#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <unordered_map>
#include <vector>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "app/analysis/VTFormatDirectives.h"
#include "app/document/VTLocalizedStrings.h"

namespace {

using Service = VTDocumentIntelligenceService;
using Failure = Service::Failure;
using Outcome = Service::Outcome;

// The key is the English text itself, decoded as UTF-8 because several keys contain "…".
QString localized(const char* key) {
    return VTDocumentIntelligenceLocalizedString(QString::fromUtf8(key));
}

// The error carries meaning only for Kind::model, where finish turns it into a message; the other
// kinds leave it at its default.
Outcome failed(Failure::Kind kind, platform::LanguageModelError error = {}) {
    Outcome outcome;
    outcome.failure = Failure{kind, std::move(error)};
    return outcome;
}

// Success is an Outcome whose failure is unset, so an empty text still counts as a success.
Outcome succeeded(const QString& text) {
    Outcome outcome;
    outcome.text = text;
    return outcome;
}

// The characters of "a", "\n\n" and "b" together, from the counts of a and b: a line feed
// joins a carriage return before it into one character.
qsizetype joinedCount(const QString& a, qsizetype aCount, qsizetype bCount) {
    // For example, "x\r" (2) and "y" (1) give 2 + 2 + 1 - 1 = 4: x, the pair \r\n, \n and y. The
    // count of b is added unchanged, since a character never continues across a line feed.
    return aCount + 2 + bCount - (a.endsWith(u'\r') ? 1 : 0);
}

// Letters, combining marks and decimal digits hold a word together. Everything else splits it,
// including the underscore, hyphen and apostrophe, so "don't" becomes "don" and "t".
bool isWordCharacter(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
        return true;
    default:
        return false;
    }
}

// Scores texts by the keywords they contain (each keyword counted with its weight, once per
// text, when it occurs anywhere as a substring) in one pass over the text, whatever the number
// of keywords: an Aho-Corasick automaton over UTF-16 units.
class KeywordMatcher {
  public:
    // Weights must be positive, because a node weight of 0 means that no keyword ends there. The
    // trie is built first and the links afterwards, since a link may point into any branch.
    explicit KeywordMatcher(const QHash<QString, int>& weights) {
        m_nodes.emplace_back();
        for (auto it = weights.cbegin(); it != weights.cend(); ++it) {
            int node = 0;
            for (QChar c : it.key()) {
                const char16_t unit = c.unicode();
                auto found = m_nodes[size_t(node)].next.find(unit);
                if (found == m_nodes[size_t(node)].next.end()) {
                    // Growing the vector can move all nodes, so the parent is looked up again by
                    // index afterwards instead of through a reference kept from before.
                    m_nodes.emplace_back();
                    const int created = int(m_nodes.size() - 1);
                    m_nodes[size_t(node)].next.emplace(unit, created);
                    node = created;
                } else {
                    node = found->second;
                }
            }
            m_nodes[size_t(node)].weight = it.value();
        }
        // Failure and output links, breadth first.
        std::vector<int> queue;
        // The root's children keep fail = 0 and are queued directly. Run through the loop below, a
        // child would find itself as the root's step for its unit and link to itself.
        for (const auto& [unit, child] : m_nodes[0].next) queue.push_back(child);
        for (size_t head = 0; head < queue.size(); ++head) {
            const int u = queue[head];
            for (const auto& [unit, v] : m_nodes[size_t(u)].next) {
                // The link of v leads to the longest proper suffix of its path that is also a path
                // from the root. The search starts at the parent's link and falls back until some
                // node has a step for this unit or the root is reached.
                int f = m_nodes[size_t(u)].fail;
                int target = step(f, unit);
                while (target < 0 && f != 0) {
                    f = m_nodes[size_t(f)].fail;
                    target = step(f, unit);
                }
                Node& node = m_nodes[size_t(v)];
                node.fail = target >= 0 ? target : 0;
                const Node& fail = m_nodes[size_t(node.fail)];
                // The link target is shallower than v, so breadth-first order guarantees that its
                // own output is already final here. That lets the output skip straight over nodes
                // that are not keywords.
                node.output = fail.weight > 0 ? node.fail : fail.output;
                queue.push_back(v);
            }
        }
        m_seen.assign(m_nodes.size(), 0);
    }

    int score(const QString& text) {
        // A new stamp per text makes all earlier marks in m_seen stale without clearing the array.
        // Marks start at 0 and the first stamp is 1, so nothing looks seen at the start.
        ++m_stamp;
        int total = 0;
        int state = 0;
        for (QChar c : text) {
            const char16_t unit = c.unicode();
            int next = step(state, unit);
            // On a mismatch, fall back to shorter suffixes without moving back in the text; this
            // is what keeps the scan to a single pass.
            while (next < 0 && state != 0) {
                state = m_nodes[size_t(state)].fail;
                next = step(state, unit);
            }
            state = next >= 0 ? next : 0;
            // Every keyword ending here; a keyword already counted in this text had its whole
            // chain counted with it.
            for (int t = m_nodes[size_t(state)].weight > 0 ? state : m_nodes[size_t(state)].output; t > 0;
                 t = m_nodes[size_t(t)].output) {
                // With weights context = 1 and text = 2, the word "context" ends on the node for
                // "context", whose output is "text", and scores 3. A second "context" stops here
                // at once and adds nothing.
                if (m_seen[size_t(t)] == m_stamp) break;
                m_seen[size_t(t)] = m_stamp;
                total += m_nodes[size_t(t)].weight;
            }
        }
        return total;
    }

  private:
    struct Node {
        std::unordered_map<char16_t, int> next;
        int fail = 0;
        int output = -1;  // the nearest keyword node along the failure links, or -1
        int weight = 0;   // > 0: a keyword ends here
    };
    int step(int node, char16_t unit) const {
        const auto& next = m_nodes[size_t(node)].next;
        const auto found = next.find(unit);
        return found == next.end() ? -1 : found->second;
    }
    std::vector<Node> m_nodes;
    std::vector<quint64> m_seen;
    quint64 m_stamp = 0;
};

}  // namespace

std::optional<VTDocumentIntelligenceRequestKind> VTDocumentIntelligenceRequestKindFromInt(int value) {
    // The range is checked before the cast and has to follow the enum's values, because
    // startRequest switches over the result without a default case.
    if (value < 0 || value > 4) return std::nullopt;
    return VTDocumentIntelligenceRequestKind(value);
}

VTDocumentIntelligenceServiceDelegate::~VTDocumentIntelligenceServiceDelegate() = default;

QString VTDocumentIntelligenceLocalizedString(const QString& key) {
    return vtlocalized::localizedStringFromTable(key, QStringLiteral("DocumentIntelligence"));
}

// A directive without a matching argument is filled with an empty string. Numbers arrive already
// converted to text, so %ld and %@ are both filled from the same string list.
QString VTDocumentIntelligenceFormat(const QString& format, const QStringList& arguments) {
    return VTFormatDirectives::fill(format, {.positions = true, .longs = true},
                                    [&](const VTFormatDirectives::Directive& d) {
                                        return d.index < arguments.size() ? arguments.at(d.index) : QString();
                                    });
}

// ---- The request ----

struct VTDocumentIntelligenceService::Request {
    quint64 generation = 0;
    VTDocumentIntelligenceRequestKind kind = VTDocumentIntelligenceRequestKind::summarizeDocument;
    QString documentText;
    std::optional<QString> selectionText;
    std::optional<QString> question;
};

VTDocumentIntelligenceService::VTDocumentIntelligenceService(QObject* parent) : QObject(parent) {}

VTDocumentIntelligenceService::~VTDocumentIntelligenceService() {
    cancel();
}

// A delegate that is also a QObject is given up once m_delegateObject reads null. Any other
// delegate is returned as last set, so its owner must call setDelegate(nullptr) before destroying
// it.
VTDocumentIntelligenceServiceDelegate* VTDocumentIntelligenceService::delegate() const {
    if (m_delegateIsObject && !m_delegateObject) return nullptr;
    return m_delegate;
}

void VTDocumentIntelligenceService::setDelegate(VTDocumentIntelligenceServiceDelegate* delegate) {
    m_delegate = delegate;
    QObject* object = dynamic_cast<QObject*>(delegate);
    m_delegateObject = object;
    m_delegateIsObject = object != nullptr;
}

// Ends the current request without telling the delegate. The generation changes before the task is
// cancelled, so a callback fired from within task->cancel() already fails isCurrent.
void VTDocumentIntelligenceService::cancel() {
    ++m_generation;
    m_running = false;
    if (m_modelTask) {
        // Moved out first, so that the member no longer refers to the task while cancel() runs on
        // it.
        auto task = std::move(m_modelTask);
        task->cancel();
    }
}

void VTDocumentIntelligenceService::runWithKind(int kind, const QString& documentText,
                                                const std::optional<QString>& selectionText,
                                                const std::optional<QString>& question) {
    // Runs before the kind is checked, so even an unknown kind stops the request in progress.
    cancel();
    const auto requestKind = VTDocumentIntelligenceRequestKindFromInt(kind);
    if (!requestKind) return;  // no caller passes another value
    auto request = std::make_shared<Request>();
    request->generation = m_generation;
    request->kind = *requestKind;
    request->documentText = documentText;
    request->selectionText = selectionText;
    request->question = question;
    m_running = true;
    QPointer<VTDocumentIntelligenceService> self(this);
    // Starting from the event loop means the delegate is not called back before runWithKind
    // returns. If another call comes in before the timer fires, startRequest finds this request
    // outdated and drops it.
    QTimer::singleShot(0, this, [self, request] {
        if (self) self->startRequest(request);
    });
}

// Both tests are needed: the generation rejects requests that were cancelled or replaced, and
// m_running rejects late callbacks of a request that has already finished or failed under the same
// generation.
bool VTDocumentIntelligenceService::isCurrent(const std::shared_ptr<Request>& request) const {
    return m_running && request->generation == m_generation;
}

void VTDocumentIntelligenceService::reportStatus(const std::shared_ptr<Request>& request,
                                                 const QString& status) {
    if (!isCurrent(request)) return;
    if (auto* d = delegate()) d->documentIntelligenceDidUpdateStatus(status);
}

void VTDocumentIntelligenceService::reportFailure(const std::shared_ptr<Request>& request,
                                                  const QString& message) {
    if (!isCurrent(request)) return;
    // The state is cleared before the delegate is called, because the delegate may start a new
    // request from inside the callback; clearing afterwards would wipe out that request's task.
    // finish keeps the same order.
    m_running = false;
    m_modelTask.reset();
    if (auto* d = delegate()) d->documentIntelligenceDidFailWithMessage(message);
}

// The end of every path that yields a result or a failure from the model calls. Failures are
// turned into localized messages here, so the steps before it only pass kinds along.
void VTDocumentIntelligenceService::finish(const std::shared_ptr<Request>& request,
                                           const Outcome& outcome) {
    if (!isCurrent(request)) return;
    if (outcome.failure) {
        switch (outcome.failure->kind) {
        case Failure::Kind::cancelled:
            return;
        case Failure::Kind::emptyDocument:
            reportFailure(request, localized("This document has no text to analyze."));
            return;
        case Failure::Kind::tooManySections:
            reportFailure(request, localized("This document is too large for a single request. Try selecting "
                                      "a smaller passage or ask a narrower question."));
            return;
        case Failure::Kind::model:
            reportFailure(request, messageForError(outcome.failure->error));
            return;
        }
    }
    m_running = false;
    m_modelTask.reset();
    if (auto* d = delegate()) d->documentIntelligenceDidFinishWithResponse(outcome.text);
}

// Availability is asked for each request, so a model that becomes ready later is picked up by the
// next call. Missing input, such as an empty selection or question, is reported here before any
// model call.
void VTDocumentIntelligenceService::startRequest(std::shared_ptr<Request> request) {
    if (!isCurrent(request)) return;
    platform::LanguageModelProvider& model = platform::languageModel();
    const auto availability = model.availability();
    if (availability != platform::LanguageModelAvailability::available) {
        reportFailure(request, messageForAvailability(availability));
        return;
    }
    const QString instructions = makeInstructions();
    QPointer<VTDocumentIntelligenceService> self(this);
    auto done = [self, request](const Outcome& outcome) {
        if (self) self->finish(request, outcome);
    };

    switch (request->kind) {
    case VTDocumentIntelligenceRequestKind::summarizeDocument:
        reportStatus(request, localized("Summarizing document…"));
        runDocumentRequest(request, instructions, request->documentText,
                           localized("Write a cohesive summary of the full document in four to eight sentences."),
                           localized("Summarizing"), done);
        return;
    case VTDocumentIntelligenceRequestKind::summarizeSelection: {
        const QString selection = trimmed(request->selectionText.value_or(QString()));
        if (selection.isEmpty()) {
            reportFailure(request, localized("Select text in the preview first, or use Summarize Document."));
            return;
        }
        reportStatus(request, localized("Summarizing selection…"));
        runStreamingRequest(request, instructions,
                            localized("Summarize the following excerpt in three to five sentences.") +
                                QStringLiteral("\n\n") + selection,
                            done);
        return;
    }
    case VTDocumentIntelligenceRequestKind::askQuestion: {
        const QString question = trimmed(request->question.value_or(QString()));
        if (question.isEmpty()) {
            reportFailure(request, localized("Enter a question first."));
            return;
        }
        reportStatus(request, localized("Thinking…"));
        // Second half of a question: takes the context, however it was obtained, and sends the
        // actual prompt. A failure while preparing the context goes straight to done, so the
        // question is never asked without it.
        auto ask = [self, request, instructions, question, done](const Outcome& context) {
            if (!self || !self->isCurrent(request)) return;
            if (context.failure) {
                done(context);
                return;
            }
            // The numbered directives let a translation put the question before the document text.
            const QString prompt = VTDocumentIntelligenceFormat(
                localized("Document text:\n---\n%1$@\n---\n\nQuestion: %2$@\n\nAnswer the question using only "
                   "the document text above.\nRespond in the same language as the Question."),
                {context.text, question});
            self->runStreamingRequest(request, instructions, prompt, done);
        };
        // A selection takes the place of the document as context. It goes out whole, without
        // sectioning; if the model answers with contextExceeded, messageForError advises a smaller
        // passage.
        const QString selection = trimmed(request->selectionText.value_or(QString()));
        if (!selection.isEmpty())
            ask(succeeded(selection));
        else
            prepareQuestionContext(request, instructions, request->documentText, question, ask);
        return;
    }
    case VTDocumentIntelligenceRequestKind::outline:
        reportStatus(request, localized("Building outline…"));
        runDocumentRequest(request, instructions, request->documentText,
                           localized("Produce a hierarchical outline of the document using Markdown headings "
                              "and bullet points."),
                           localized("Outlining"), done);
        return;
    case VTDocumentIntelligenceRequestKind::keyPoints:
        reportStatus(request, localized("Extracting key points…"));
        runDocumentRequest(request, instructions, request->documentText,
                           localized("List the five to eight most important points from the document as a "
                              "Markdown bullet list."),
                           localized("Analyzing"), done);
        return;
    }
}

// ---- Model calls ----

void VTDocumentIntelligenceService::runStreamingRequest(const std::shared_ptr<Request>& request,
                                                        const QString& instructions,
                                                        const QString& prompt, Continuation next) {
    if (!isCurrent(request)) return next(failed(Failure::Kind::cancelled));
    QPointer<VTDocumentIntelligenceService> self(this);
    // Holds the newest snapshot. Each snapshot replaces the one before it, and an unchanged one is
    // not forwarded; an empty first snapshot equals the initial value and is dropped as well.
    auto last = std::make_shared<QString>();
    m_modelTask = platform::languageModel().streamResponse(
        instructions, prompt,
        [self, request, last](const QString& snapshot) {
            if (!self || !self->isCurrent(request)) return;
            if (snapshot == *last) return;
            *last = snapshot;
            if (auto* d = self->delegate()) d->documentIntelligenceDidUpdatePartialResponse(snapshot);
        },
        [self, request, last, next](const platform::LanguageModelResult& result) {
            if (!self || !self->isCurrent(request)) return;
            // Released before next runs, because next may start another model call and store its
            // task in this member; a reset afterwards would drop that new task.
            self->m_modelTask.reset();
            if (result.error) return next(failed(Failure::Kind::model, *result.error));
            // The last snapshot wins, so the final response matches what the delegate was last
            // shown. The result's own text is used only if no snapshot had any content.
            next(succeeded(last->isEmpty() ? result.text : *last));
        });
}

// Like runStreamingRequest but without partial responses; it serves the section summaries, which
// are intermediate text the delegate should not be shown.
void VTDocumentIntelligenceService::runOneShotRequest(const std::shared_ptr<Request>& request,
                                                      const QString& instructions, const QString& prompt,
                                                      Continuation next) {
    if (!isCurrent(request)) return next(failed(Failure::Kind::cancelled));
    QPointer<VTDocumentIntelligenceService> self(this);
    m_modelTask = platform::languageModel().respond(
        instructions, prompt, [self, request, next](const platform::LanguageModelResult& result) {
            if (!self || !self->isCurrent(request)) return;
            self->m_modelTask.reset();
            if (result.error) return next(failed(Failure::Kind::model, *result.error));
            next(succeeded(result.text));
        });
}

// Sends the prompt with the whole document if that fits the budget. Otherwise the document is cut
// up and the prompt is applied to the section summaries instead.
void VTDocumentIntelligenceService::runDocumentRequest(const std::shared_ptr<Request>& request,
                                                       const QString& instructions,
                                                       const QString& documentText,
                                                       const QString& prompt, const QString& label,
                                                       Continuation next) {
    const QString document = trimmed(documentText);
    if (document.isEmpty()) return next(failed(Failure::Kind::emptyDocument));
    const int budget = documentBudget(platform::languageModel().effectiveContextSize());

    const QString single = prompt + QStringLiteral("\n\n") + document;
    // Characters never outnumber UTF-16 units, so a short text needs no count.
    const bool fits = estimate(single.size()) <= budget || estimate(characterCount(single)) <= budget;
    if (fits) return runStreamingRequest(request, instructions, single, std::move(next));

    // With a context size of 4096 the budget is 3196, so the parameter is 1598 and a section holds
    // up to 4794 characters.
    auto sections = std::make_shared<QStringList>(splitIntoSections(document, budget / 2));
    if (sections->size() > kMaxSections) return next(failed(Failure::Kind::tooManySections));
    auto summaries = std::make_shared<QStringList>();
    runSections(request, instructions, prompt, label, sections, summaries, std::move(next));
}

// Takes one step per call: the number of summaries so far is the index of the next section, and
// the callback calls this method again. Calls are strictly sequential, as m_modelTask holds a
// single task. Three sections therefore cost three one-shot calls and one streaming call.
void VTDocumentIntelligenceService::runSections(const std::shared_ptr<Request>& request,
                                                const QString& instructions, const QString& prompt,
                                                const QString& label,
                                                std::shared_ptr<QStringList> sections,
                                                std::shared_ptr<QStringList> summaries,
                                                Continuation next) {
    if (!isCurrent(request)) return next(failed(Failure::Kind::cancelled));
    const qsizetype n = sections->size();
    const qsizetype i = summaries->size();
    if (i < n) {
        reportStatus(request, VTDocumentIntelligenceFormat(localized("%@ section %ld of %ld…"),
                                                           {label, QString::number(i + 1), QString::number(n)}));
        QPointer<VTDocumentIntelligenceService> self(this);
        // Sections get this fixed prompt; the caller's prompt is used only for the final call over
        // the joined summaries.
        const QString sectionPrompt =
            localized("Summarize this section in two or three sentences.") + QStringLiteral("\n\n") + sections->at(i);
        runOneShotRequest(request, instructions, sectionPrompt,
                          [self, request, instructions, prompt, label, sections, summaries,
                           next](const Outcome& outcome) {
                              if (!self || !self->isCurrent(request)) return;
                              // One failed section ends the whole run, and the summaries gathered
                              // so far are discarded.
                              if (outcome.failure) return next(outcome);
                              summaries->append(outcome.text);
                              self->runSections(request, instructions, prompt, label, sections,
                                                summaries, next);
                          });
        return;
    }
    QStringList lines;
    for (qsizetype k = 0; k < n; ++k)
        lines << VTDocumentIntelligenceFormat(localized("Section %ld: %@"), {QString::number(k + 1), summaries->at(k)});
    const QString joined =
        VTDocumentIntelligenceFormat(localized("Section summaries:\n\n%@"), {lines.join(QStringLiteral("\n\n"))});
    reportStatus(request, localized("Finishing…"));
    runStreamingRequest(request, instructions, prompt + QStringLiteral("\n\n") + joined, std::move(next));
}

// Tries three contexts in order of fidelity: the whole document, its best-matching sections, and
// at last a model-written summary. The outcome goes to next, which asks the question.
void VTDocumentIntelligenceService::prepareQuestionContext(const std::shared_ptr<Request>& request,
                                                           const QString& instructions,
                                                           const QString& documentText,
                                                           const QString& question, Continuation next) {
    const QString document = trimmed(documentText);
    const int budget = questionBudget(platform::languageModel().effectiveContextSize());
    const QString header =
        VTDocumentIntelligenceFormat(localized("Question: %@\n\nDocument text:\n\n"), {question}) + QStringLiteral("\n\n");
    const qsizetype headerCount = characterCount(header);
    // A trimmed text begins with no line end, so its count simply adds to the header's.
    auto fitsCount = [&](qsizetype count) { return estimate(headerCount + count) <= budget; };
    // The cheap test on UTF-16 units comes first; characters are counted only when it fails, since
    // counting walks the whole text.
    auto fits = [&](const QString& text) {
        return fitsCount(text.size()) || fitsCount(characterCount(text));
    };
    if (fits(document)) return next(succeeded(document));

    const QStringList sections = splitIntoSections(document, budget / 3);
    std::vector<qsizetype> counts;
    counts.reserve(sections.size());
    bool anyFits = false;
    for (const QString& s : sections) {
        counts.push_back(characterCount(s));
        // The same limit as in the packing loop, for a section on its own. If no section passes,
        // scoring and packing are both skipped and the first section is tried below.
        anyFits = anyFits || (headerCount + counts.back()) / 3 <= budget - 384;
    }

    // Scores only matter when some section can be packed at all.
    std::vector<int> order(sections.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    if (anyFits) {
        const std::vector<int> scores = sectionScores(sections, question);
        // The stable sort keeps document order among equal scores, so a question without any
        // usable keyword favours the beginning of the document.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return scores[size_t(a)] > scores[size_t(b)]; });
    }

    QString selection;
    qsizetype selectionCount = 0;
    if (anyFits) {
        // Sections are joined in order of score, not in document order. With a context size of
        // 4096 the budget is 2896, a section holds up to 2895 characters and the limit is 2512.
        // With a header of 100 characters, two full sections give (100 + 5792) / 3 = 1964 and fit;
        // a third gives 2929 and is passed over.
        for (int index : order) {
            const QString& section = sections.at(index);
            const qsizetype count = counts[size_t(index)];
            const qsizetype candidateCount =
                selection.isEmpty() ? count : joinedCount(selection, selectionCount, count);
            // A section that does not fit is skipped rather than ending the loop, so a shorter one
            // with a lower score can still be added.
            if ((headerCount + candidateCount) / 3 <= budget - 384) {
                selection = selection.isEmpty() ? section : selection + QStringLiteral("\n\n") + section;
                selectionCount = candidateCount;
            }
            // Stops once the packed text has three or more pieces separated by blank lines,
            // whether they come from one section or several.
            if (selection.split(QStringLiteral("\n\n")).size() >= 3) break;
        }
    }
    const QString context = !selection.isEmpty() ? selection : sections.value(0);
    if (fits(context)) return next(succeeded(context));
    // Reached when even the chosen context is over budget. The summary of the document then
    // becomes the context that next receives.
    runDocumentRequest(request, instructions, document,
                       localized("Create a concise reference summary of the document for answering questions."),
                       localized("Preparing"), std::move(next));
}

// ---- Texts ----

QString VTDocumentIntelligenceService::makeInstructions() {
    return VTDocumentIntelligenceFormat(
        localized("You help someone review a document open in Vantry, a Markdown preview app.\nUse only the "
           "document text provided in the prompt. Be accurate and concise.\nIf the text does not contain "
           "enough information, say so briefly.\nWrite all responses in %@."),
        {responseLanguageName()});
}

// Names the system's first UI language, written in the application's default locale.
QString VTDocumentIntelligenceService::responseLanguageName() {
    return responseLanguageName(QLocale::system().uiLanguages(), QLocale().name());
}

QString VTDocumentIntelligenceService::responseLanguageName(const QStringList& preferredLanguages,
                                                            const QString& displayLocale) {
    if (preferredLanguages.isEmpty()) return QStringLiteral("English");
    const QString first = preferredLanguages.first();
    // Only the language part counts: "pt-BR" becomes "pt" and "zh-Hant-TW" becomes "zh", so region
    // and script do not reach the model.
    const QStringList pieces = first.split(u'-', Qt::SkipEmptyParts);
    const QString code = pieces.isEmpty() ? first : pieces.first();
    const icu::Locale language(code.toUtf8().constData());
    const icu::Locale display(displayLocale.toUtf8().constData());
    icu::UnicodeString name;
    language.getDisplayLanguage(display, name);
    // Without a display name the bare code is used, so the instructions still name a language.
    if (name.isBogus() || name.isEmpty()) return code;
    // Both types hold UTF-16 units, and the length is passed because the ICU buffer need not be
    // null-terminated. QString copies the data, so it outlives name.
    return QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
}

QString VTDocumentIntelligenceService::messageForError(const platform::LanguageModelError& error) {
    switch (error.kind) {
    case platform::LanguageModelError::Kind::contextExceeded:
        return localized("This document is too large for a single request. Try selecting a smaller passage or "
                  "ask a narrower question.");
    case platform::LanguageModelError::Kind::refusal:
        return localized("The on-device language model could not complete this request.");
    case platform::LanguageModelError::Kind::other:
        // Only this kind falls through to the general message, which includes the model's own
        // text.
        break;
    }
    return VTDocumentIntelligenceFormat(localized("Could not complete the request. %@"), {error.message});
}

QString VTDocumentIntelligenceService::messageForAvailability(platform::LanguageModelAvailability availability) {
    switch (availability) {
    case platform::LanguageModelAvailability::available:
        return QString();
    case platform::LanguageModelAvailability::notEnabled:
        return localized("Turn on the on-device language model to use this feature.");
    case platform::LanguageModelAvailability::notReady:
        return localized("The on-device language model is still preparing on this computer. Try again shortly.");
    case platform::LanguageModelAvailability::notEligible:
    case platform::LanguageModelAvailability::other:
        break;
    }
    return localized("The on-device language model is not available on this computer.");
}

// ---- Sizes ----

qsizetype VTDocumentIntelligenceService::characterCount(const QString& text) {
    if (text.isEmpty()) return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0) ++count;
    return count;
}

// Strips whitespace, line ends included, from both ends. prepareQuestionContext relies on this
// when it adds the header's count to the text's.
QString VTDocumentIntelligenceService::trimmed(const QString& text) {
    return text.trimmed();
}

// Holds back 900 of the context, but never returns less than 512: 4096 gives 3196, and 1000 gives
// 512 rather than 100. questionBudget holds back 300 more with the same floor.
int VTDocumentIntelligenceService::documentBudget(int contextSize) {
    return std::max(contextSize - 900, 512);
}

int VTDocumentIntelligenceService::questionBudget(int contextSize) {
    return std::max(contextSize - 1200, 512);
}

// Packs whole paragraphs greedily into sections of at most `limit` characters, in document order.
QStringList VTDocumentIntelligenceService::splitIntoSections(const QString& text, int sizeParameter) {
    // Three characters per unit of the parameter, with a floor: 1598 gives 4794, while 256 gives
    // 768 and is raised to 1024.
    const qsizetype limit = std::max<qsizetype>(qsizetype(3) * sizeParameter, 1024);
    const QStringList paragraphs = text.split(QStringLiteral("\n\n"));
    QStringList result;
    QString current;
    qsizetype currentCount = 0;
    auto flush = [&] {
        // Trimming can only shorten a section, so the limit still holds; one made up of whitespace
        // alone is dropped.
        const QString t = trimmed(current);
        if (!t.isEmpty()) result << t;
        current.clear();
        currentCount = 0;
    };
    for (const QString& p : paragraphs) {
        const qsizetype pCount = characterCount(p);
        // Derived from the running count, so a growing section is not counted afresh for each
        // paragraph.
        const qsizetype candidateCount = current.isEmpty() ? pCount : joinedCount(current, currentCount, pCount);
        if (candidateCount <= limit) {
            if (!current.isEmpty()) current += QStringLiteral("\n\n");
            current += p;  // in place: a section grows paragraph by paragraph
            currentCount = candidateCount;
            continue;
        }
        // The open section has to be stored before the pieces of a long paragraph are appended, or
        // they would come out ahead of it.
        if (!current.isEmpty()) flush();
        if (pCount <= limit) {
            current = p;
            currentCount = pCount;
            continue;
        }
        // One paragraph longer than the limit: cut it into pieces of exactly `limit` characters.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, p);
        qsizetype start = 0;
        qsizetype inPiece = 0;
        for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
            if (++inPiece == limit) {
                // Cuts fall on character boundaries, so no surrogate pair or combined character is
                // split. With a limit of 1024, a paragraph of 2500 gives pieces of 1024, 1024 and
                // 452; the last one is not merged with the next paragraph.
                result << p.mid(start, at - start);
                start = at;
                inPiece = 0;
            }
        }
        if (start < p.size()) result << p.mid(start);
    }
    flush();
    // Guarantees at least one section, even for text that is nothing but whitespace.
    if (result.isEmpty()) result << text;
    return result;
}

// Returns one score per section, in the order of the sections. A keyword's weight is how often it
// occurs in the question, and sections are lowercased because the keywords are.
std::vector<int> VTDocumentIntelligenceService::sectionScores(const QStringList& sections,
                                                             const QString& question) {
    QHash<QString, int> repeats;
    for (const QString& keyword : keywords(question)) ++repeats[keyword];
    KeywordMatcher matcher(repeats);
    std::vector<int> scores;
    scores.reserve(size_t(sections.size()));
    for (const QString& section : sections) scores.push_back(matcher.score(section.toLower()));
    return scores;
}

// Lists the question's words of four or more characters, in lower case. Duplicates stay in, as
// sectionScores counts them. "What does the parser do with tabs?" gives what, does, parser, with
// and tabs.
QStringList VTDocumentIntelligenceService::keywords(const QString& question) {
    const QString lower = question.toLower();
    QStringList words;
    QString piece;
    auto take = [&] {
        if (!piece.isEmpty() && characterCount(piece) >= 4) words << piece;
        piece.clear();
    };
    for (qsizetype i = 0; i < lower.size();) {
        char32_t c = lower.at(i).unicode();
        qsizetype width = 1;
        // A pair is combined before it is classified, since half of it has no letter category. A
        // lone surrogate therefore ends the word.
        if (QChar::isHighSurrogate(c) && i + 1 < lower.size() && lower.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(lower.at(i), lower.at(i + 1));
            width = 2;
        }
        if (isWordCharacter(c))
            piece += lower.mid(i, width);
        else
            take();
        i += width;
    }
    // The last word may run to the end of the question with no separator after it to trigger take.
    take();
    return words;
}
