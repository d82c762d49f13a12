#pragma once
// The check that runs after a render: a preview that shows nothing although the source has
// text is loaded again (or rendered again), up to three times, then replaced by an error page.
// Main thread; its counters are VTBlankPreviewState's, its code BlankPreviewRecovery.cpp.
class MarkdownDocument;

namespace VTBlankPreviewRecovery {
void checkAndFixBlankPreview(MarkdownDocument& document);
}  // namespace VTBlankPreviewRecovery
