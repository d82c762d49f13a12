#pragma once
// What the features above the preview do on a window's load path (a slide deck holds pages
// back and follows each load, statistics count the first text shown): registered from the
// program's start, so that the window calls them without naming them.
#include <QString>
#include <QUrl>

class MarkdownDocument;

struct VTPreviewLoadHooks {
    // A rendered page on its way to the preview: true when the feature took it (the window
    // loads nothing).
    bool (*pageWillLoad)(MarkdownDocument& document, const QString& html) = nullptr;
    // The page was updated in place.
    void (*pageDidUpdateInPlace)(MarkdownDocument& document) = nullptr;
    // A full load of the page started.
    void (*pageDidStartFullLoad)(MarkdownDocument& document, const QString& html,
                                 const QUrl& baseURL) = nullptr;
    // The window shows the document for the first time and no render has counted its text.
    void (*firstShowNeedsStatistics)(MarkdownDocument& document) = nullptr;
};

namespace VTPreviewLoad {

// Adds a feature's hooks (empty ones are skipped); they run in the order added.
void addHooks(const VTPreviewLoadHooks& hooks);

// True when one of the hooks took the page; those after it are not asked.
bool pageWillLoad(MarkdownDocument& document, const QString& html);
void pageDidUpdateInPlace(MarkdownDocument& document);
void pageDidStartFullLoad(MarkdownDocument& document, const QString& html, const QUrl& baseURL);
void firstShowNeedsStatistics(MarkdownDocument& document);

}  // namespace VTPreviewLoad
