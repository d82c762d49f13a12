#pragma once
// One poll of the streaming preview's named pasteboard (VTStreamingPasteboard holds it and
// its timer): a new text is handed to the shell, which writes the transient file the document
// watches. Main thread; the code is in StreamingPreviewSource.cpp.
class MarkdownDocument;

struct VTStreamingPreviewPoll {
    // fromTimer false: read even at an unchanged change count.
    static void checkPasteboard(MarkdownDocument& document, bool fromTimer);
};
