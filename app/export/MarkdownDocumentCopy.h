#pragma once
// The document window's copy commands: the document, or the part selected in the preview, on
// the clipboard as HTML source, as Markdown or as rich text. Free functions, since
// MarkdownDocument lives in document/.
#include <QList>
#include <QString>
#include <optional>

class MarkdownDocument;
class QAction;
class QObject;

namespace MarkdownDocumentCopy {

// "Copy Markdown", "Copy HTML", "Copy Rich Text" (localised), without key equivalents; each
// runs its command on the document.
QList<QAction*> previewCopyFormatMenuItems(MarkdownDocument& document, QObject* parent);

std::optional<QString> selectedPreviewHTML(MarkdownDocument& document);
std::optional<QString> selectedPreviewMarkdownHTML(MarkdownDocument& document);
bool previewSelectionCoversEntireDocument(MarkdownDocument& document);

QString htmlPreparedForMarkdownConversion(const QString& html);
QString htmlDocumentWrappingFragment(const QString& fragment);
void placeRichTextCopyOnPasteboardWithHTML(MarkdownDocument& document, const QString& html,
                                           const QString& rtf);
std::optional<QString> markdownTextForCopy(const MarkdownDocument& document);

void copySource(MarkdownDocument& document);
void copyMarkdown(MarkdownDocument& document);
void copyRTF(MarkdownDocument& document);
void copyRTFHack(MarkdownDocument& document);

// The whole document rendered again with the preview's stylesheet, images embedded: the page
// copied as rich text when there is no selection.
QString richTextCopyPage(MarkdownDocument& document);

}  // namespace MarkdownDocumentCopy
