#pragma once
// The document's commands that need nothing private of it: the generic window command (a
// reading mode takes it first, else the window's subsystem) and the page shown when a source
// cannot be read at all. Main thread unless noted.
#include <QString>
#include <QVariant>

class MarkdownDocument;

namespace VTDocumentCommands {

// A command for a window of another subsystem ("openPreferences", "setPreferenceViewTo",
// "requestExternalImageEditor", "selectExternalImageEditor", "requestExternalEditor",
// "showTempKeywords", "hideSearchField", "switchTabs", the modes' and panels' commands).
void performWindowCommand(MarkdownDocument& document, const QString& command,
                          const QVariant& argument = QVariant());
// The page shown when a source cannot be read at all (posted to the main thread).
void showFailedToOpenFilePage(MarkdownDocument& document);

}  // namespace VTDocumentCommands
