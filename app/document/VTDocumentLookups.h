#pragma once
// Single members of a document, for code that uses only one or two of them: such code includes
// this instead of the document's header, so that a change there does not rebuild it. Each one
// forwards to the member of the same name (app/document/MarkdownDocument.cpp); updateBaseURL
// has no member of its own.
#include <QString>
#include <QUrl>
#include <optional>

#include "app/document/RenderValueMaps.h"

class MarkdownDocument;
class QObject;
class QWidget;
class VTDocumentWindow;
namespace platform {
class WebView;
}

namespace vtdocument {

// The document as the QObject it is; and the object as a document (null when it is none).
QObject* asObject(MarkdownDocument* document);
MarkdownDocument* documentFromObject(QObject* object);

platform::WebView* webViewOf(const MarkdownDocument& document);
VTDocumentWindow* documentWindowOf(const MarkdownDocument& document);
QWidget* windowForSheetOf(const MarkdownDocument& document);
QUrl fileURLOf(const MarkdownDocument& document);
QUrl baseURLOf(const MarkdownDocument& document);
QString origDocOf(const MarkdownDocument& document);
QString fakeBaseURLOf(const MarkdownDocument& document);
QString textOf(const MarkdownDocument& document);
std::optional<MultiMarkdown::MetadataDictionary> metadataOf(const MarkdownDocument& document);
bool isFountainDocument(const MarkdownDocument& document);
bool isVPDocument(const MarkdownDocument& document);

void setText(MarkdownDocument& document, const QString& text);
void setShouldReload(MarkdownDocument& document, bool shouldReload);
void setMetaBaseURL(MarkdownDocument& document, const QUrl& url);
void refreshWindowTitle(MarkdownDocument& document);
void runJavascript(MarkdownDocument& document, const QString& script);
void safeExecuteJavaScript(MarkdownDocument& document, const QString& script);
// The HTML base of pages from a web or file URL (a web folder keeps its last part as a
// folder); an empty or invalid URL changes nothing.
void updateBaseURL(MarkdownDocument& document, const QUrl& url);

}  // namespace vtdocument
