#pragma once
// A one-shot page of a Markdown file, rendered by the processor front end on the calling
// thread (metadata and processor lines honoured, the default or built-in style), for callers
// that want a page without a document: style previews and tests. Documents render through
// their render operation.
#include <QString>

class SimplePreviewSender;

// The preview page for the Markdown file at `path`, or a page that says clearly why the file
// cannot be shown. Invalid UTF-8 comes out as U+FFFD. `firstLoad` marks the first render of
// a window.
QString simplePreviewPage(const QString& path, SimplePreviewSender& sender, bool firstLoad = false);
// The same with a sender of its own.
QString simplePreviewPage(const QString& path);
