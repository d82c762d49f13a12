#pragma once
// Sources read from other applications through their scripting bridge: the page open in
// VoodooPad, and whether an application runs at all. Main thread.
#include <QString>
#include <QStringList>

class MarkdownDocument;

namespace VTOtherAppSources {
// Page name and Markdown text of the page open in VoodooPad.
QStringList getVoodooPadPage(const MarkdownDocument& document);
bool appIsRunning(const QString& bundleIdentifier);
}  // namespace VTOtherAppSources
