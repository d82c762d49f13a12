#pragma once
// The document's commands that need nothing private of it: the generic window command (a
// reading mode takes it first, else the window's subsystem) and the named ones it stands for,
// what happens with links that leave the preview, and the error pages. Main thread unless
// noted. (The page's own commands are VTPageCommands', app/preview.)
#include <QString>
#include <QUrl>
#include <QVariant>

class MarkdownDocument;

namespace VTDocumentCommands {

// A command for a window of another subsystem ("openPreferences", "setPreferenceViewTo",
// "requestExternalImageEditor", "selectExternalImageEditor", "requestExternalEditor",
// "showTempKeywords", "hideSearchField", "switchTabs", the modes' and panels' commands).
void performWindowCommand(MarkdownDocument& document, const QString& command,
                          const QVariant& argument = QVariant());
void openPreferences(MarkdownDocument& document);
void setPreferenceViewTo(MarkdownDocument& document, const QString& section);
void requestExternalImageEditor(MarkdownDocument& document);
void selectExternalImageEditor(MarkdownDocument& document);
void requestExternalEditor(MarkdownDocument& document);
void showTempKeywords(MarkdownDocument& document);
void hideSearchField(MarkdownDocument& document);
void badHackToSwitchTabsBecauseICantGetKeyEquivToWork(MarkdownDocument& document);

// A link that asks for a new window opens with the system; the preview never opens web
// windows of its own.
void decidePolicyForNewWindowAction(MarkdownDocument& document, const QUrl& url);
// What a link to a Markdown file does: 1 this window, 2 new window, 3 default
// application, 4 reveal, 5 external editor, 6 the question was cancelled.
int openInNewWindow(MarkdownDocument& document);
void openFileInFinder(MarkdownDocument& document, const QUrl& fileURL, bool force);

// The error page (once: nothing while one is shown); it empties the text and asks for a
// reload. The page's HTML is VTDocumentPageText's.
void showErrorNib(MarkdownDocument& document, const QString& title, const QString& headline,
                  const QString& subhead, const QString& subhead2, const QString& suggestion,
                  const QString& suggestion2);
// The page shown when a source cannot be read at all (posted to the main thread).
void showFailedToOpenFilePage(MarkdownDocument& document);

}  // namespace VTDocumentCommands
