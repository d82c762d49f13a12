#pragma once
// What the preview asks of the reading tools above it about a document: whether its
// teleprompter runs, and the folder review's progress for the window title. Reading installs
// them from the program's start; unset, no teleprompter runs and no progress shows. Any thread.
#include <QString>

class MarkdownDocument;

struct VTReadingState {
    bool (*teleprompterActive)(const MarkdownDocument& document) = nullptr;
    QString (*reviewTitleSuffix)(const MarkdownDocument& document) = nullptr;

    static VTReadingState current();
    // Null members keep what was installed before.
    static void install(const VTReadingState& state);
};
