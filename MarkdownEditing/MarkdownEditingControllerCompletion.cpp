// The controller's link-label completion services: the partial label at the caret, its
// candidates, the text a final choice inserts and the footnote follow-up.
#include "MarkdownEditing/MarkdownEditingController.h"
#include "MarkdownEditing/MarkdownEditingDelegate.h"

namespace MarkdownEditing {

using F = MarkdownEditingFeature;
using K = LinkCompletionKind;

// Label usages and definitions share one feature, and so do the two footnote kinds, so neither
// half of a pair can be switched off alone.
std::optional<MarkdownEditingFeature> MarkdownEditingController::completionFeature(
    LinkCompletionKind kind) {
    switch (kind) {
        case K::none: return std::nullopt;
        case K::usage:
        case K::definition: return F::referenceCompletion;
        case K::wiki: return F::wikiCompletion;
        case K::footnoteUsage:
        case K::footnoteDefinition: return F::footnoteCompletion;
    }
    return std::nullopt;
}

// An empty feature counts as disabled here, which is the reverse of isActionEnabled, where a known
// action without a feature is allowed. Kind none is therefore refused without a separate test in
// the callers.
bool MarkdownEditingController::isCompletionKindEnabled(LinkCompletionKind kind) const {
    const std::optional<F> feature = completionFeature(kind);
    return feature && isEnabled(*feature);
}

// Gives the range of the partial label at the caret. No view, a non-empty selection or a disabled
// kind all yield the NotFound range, which completions and completionText in turn reject.
TextRange MarkdownEditingController::completionRange() const {
    const TextRange notFound(TextRange::NotFound, 0);
    const auto view = m_textView.lock();
    if (!view) return notFound;
    const TextRange selection = view->selectedRange();
    if (selection.length != 0) return notFound;
    const LinkCompletionContext context =
        ReferenceLinkCompletion::context(view->text(), selection.location);
    if (!isCompletionKindEnabled(context.kind)) return notFound;
    return context.range;
}

// An empty optional means the request was declined: no view, an unusable range, or a kind that is
// none or disabled. An empty list means the lookup ran and found no candidate.
std::optional<QStringList> MarkdownEditingController::completions(
    const TextRange& partialRange) const {
    const auto view = m_textView.lock();
    if (!view || partialRange.location == TextRange::NotFound) return std::nullopt;
    const QString text = view->text();
    if (!partialRange.fitsIn(text.size())) return std::nullopt;
    const QString prefix = text.mid(partialRange.location, partialRange.length);

    // The context is read at the end of the given range first. If it reports exactly that range,
    // its kind is used; otherwise the context at the caret supplies both kind and range. The
    // prefix remains the text of the range passed in.
    const LinkCompletionContext atEnd = ReferenceLinkCompletion::context(text, partialRange.end());
    LinkCompletionKind kind = K::none;
    TextRange range = partialRange;
    if (atEnd.kind != K::none && atEnd.range == partialRange) {
        // A disabled kind ends the request here and does not fall through to the caret lookup.
        if (!isCompletionKindEnabled(atEnd.kind)) return std::nullopt;
        kind = atEnd.kind;
    } else {
        const LinkCompletionContext atCaret =
            ReferenceLinkCompletion::context(text, view->selectedRange().location);
        if (!isCompletionKindEnabled(atCaret.kind)) return std::nullopt;
        kind = atCaret.kind;
        range = atCaret.range;
    }
    return completionCandidates(kind, range, prefix, text);
}

// Each kind has its own sources: wiki labels come from the host alone, footnotes get only the
// document text, and references get the text plus the host's list. Of the range, only its end is
// used.
QStringList MarkdownEditingController::completionCandidates(LinkCompletionKind kind,
                                                            const TextRange& range,
                                                            const QString& prefix,
                                                            const QString& text) const {
    // The host is held weakly and may be gone. Wiki completion then has an empty list to filter,
    // while reference completion still receives the document text.
    const std::shared_ptr<MarkdownEditingDelegate> host = m_delegate.lock();
    switch (kind) {
        case K::none: return {};
        case K::wiki:
            return ReferenceLinkCompletion::filter(
                host ? host->wikiLinkCandidates(prefix) : QStringList(), prefix);
        case K::footnoteUsage:
        case K::footnoteDefinition:
            return ReferenceLinkCompletion::candidates(kind, text, prefix, {}, {}, range.end(),
                                                       false);
        case K::usage:
        case K::definition:
            return ReferenceLinkCompletion::candidates(
                kind, text, prefix, host ? host->referenceCandidates(prefix) : QStringList(), {},
                range.end(), false);
    }
    return {};
}

// Unlike completionRange, this accepts a non-empty selection and looks at the position where it
// starts.
bool MarkdownEditingController::isCompletionEnabledAtCaret() const {
    const auto view = m_textView.lock();
    if (!view) return false;
    return isCompletionKindEnabled(
        ReferenceLinkCompletion::context(view->text(), view->selectedRange().location).kind);
}

// Works out the text to insert for a final choice, adding the closing bracket if needed. Nothing
// is changed here; an empty optional means this method has no text to offer.
std::optional<QString> MarkdownEditingController::completionText(const QString& candidate,
                                                                 const TextRange& partialRange,
                                                                 CompletionMovement movement,
                                                                 bool isFinal) const {
    if (!isFinal || candidate.isEmpty()) return std::nullopt;
    const auto view = m_textView.lock();
    if (!view) return std::nullopt;
    if (movement != CompletionMovement::other && movement != CompletionMovement::returnKey &&
        movement != CompletionMovement::tab)
        return std::nullopt;
    const QString text = view->text();
    if (partialRange.location == TextRange::NotFound || !partialRange.fitsIn(text.size()))
        return std::nullopt;
    qsizetype end = partialRange.end();
    // The context is read afresh and must report the very same range. This rejects a range that no
    // longer fits the text, for example after an edit made while the candidates were showing.
    const LinkCompletionContext context = ReferenceLinkCompletion::context(text, end);
    if (context.kind == K::none || context.range != partialRange) return std::nullopt;

    // A selected completion suffix counts as part of the word.
    const TextRange selection = view->selectedRange();
    // Suppose the partial label covers 5 to 8 and the view has 8 to 12 selected as the suggested
    // rest. The end moves to 12, so the bracket test looks behind the suggestion and not at its
    // first character.
    if (selection.length > 0 && selection.location >= partialRange.location &&
        selection.location <= end && selection.end() > end && selection.end() <= text.size())
        end = selection.end();

    const auto closedAt = [&](qsizetype at) {
        return at < text.size() && !QChar::isSurrogate(text.at(at).unicode()) &&
               text.at(at) == u']';
    };
    switch (context.kind) {
        case K::usage:
        case K::definition:
        // With no bracket following, candidate foo becomes foo]; with one already there it stays
        // foo, which avoids a doubled bracket. At the end of the text closedAt is false, so the
        // bracket is added.
        case K::footnoteUsage: return closedAt(end) ? candidate : candidate + u']';
        case K::footnoteDefinition:
            return closedAt(end) ? candidate : candidate + QStringLiteral("]: ");
        case K::wiki: return ReferenceLinkCompletion::insertionText(candidate, text, partialRange);
        case K::none: break;
    }
    return std::nullopt;
}

// Reads the text anew, so the location must be a position in the text as it stands after the
// insertion. Only the footnote feature is asked for; the other completion kinds have no gate here.
void MarkdownEditingController::completionAccepted(qsizetype location) {
    if (!isEnabled(F::footnoteCompletion)) return;
    const auto view = m_textView.lock();
    if (!view) return;
    apply(ReferenceLinkCompletion::acceptEdit(view->text(), location));
}

}  // namespace MarkdownEditing
