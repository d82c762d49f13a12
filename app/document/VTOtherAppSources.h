#pragma once
// Sources read from other applications through their scripting bridge: the page open in
// VoodooPad, the post open in MarsEdit, and whether an application runs at all. Main thread.
#include <QString>
#include <QStringList>

class MarkdownDocument;

namespace VTOtherAppSources {
// Page name and Markdown text of the page open in VoodooPad.
QStringList getVoodooPadPage(const MarkdownDocument& document);
// The post open in MarsEdit as Markdown, or a Markdown message saying why there is none (the
// render's VTMarsEditSource reads it).
QString getMarsEditPost(MarkdownDocument& document);
bool appIsRunning(const QString& bundleIdentifier);
}  // namespace VTOtherAppSources
