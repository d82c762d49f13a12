#pragma once
// The error page for a source that could not be read: a file that is gone (looked for again
// each second), not text or not readable, a mind map not prepared for preview, or a kind that
// is not shown natively (a Quick Look preview). Main thread; the code is in RenderSources.cpp.
#include <QString>

class MarkdownDocument;

namespace VTOpenFailurePage {
void showOpenFailurePage(MarkdownDocument& document, const QString& path);
}  // namespace VTOpenFailurePage
