// The counters of a document's blank-preview check.
#include "app/document/VTBlankPreviewState.h"

#include <memory>

VTBlankPreviewState::VTBlankPreviewState() = default;

VTBlankPreviewState::~VTBlankPreviewState() = default;

// The document is taken const, yet the counters reached through it can be changed: they live in
// its component store.
VTBlankPreviewState& VTBlankPreviewState::of(const MarkdownDocument& document) {
    return componentsOf(document).obtain<VTBlankPreviewState>(
        [] { return std::make_unique<VTBlankPreviewState>(); });
}
