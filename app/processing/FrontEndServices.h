#pragma once
// What the text transforms need from other parts of the application: the CriticMarkup
// renderer, the table-of-contents CSS builder, the export font-size CSS, a few string utilities
// and the table-of-contents conversion. Each is a replaceable function so that the transforms
// stay pure and testable; a service that nobody installed does nothing (text comes back
// unchanged, CSS and HTML come back empty).
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace processing {

struct FrontEndServices {
    // List-style CSS for the table-of-contents levels 1 to 6 (one list-style number a level).
    std::function<QString(const QList<int>& listStyles)> tocListStylesCSS;
    // CSS that forces the base font size of html, body and "#wrapper" to the given points.
    std::function<QString(double points, bool forPaginatedPDFWebView)> exportFontSizeCSS;
    // CriticMarkup notation rendered to HTML.
    std::function<QString(const QString& text)> renderCriticMarkup;
    // The text without the HTML comments that carry metadata lines.
    std::function<QString(const QString& text)> stringByStrippingMetadataHTMLComments;
    // The text without its indented code blocks.
    std::function<QString(const QString& text)> removeIndentedCodeBlocks;
    // Table-of-contents HTML made by the Ostrel framework.
    std::function<QString(const QString& markdown)> tableOfContentsHTMLWithOstrel;
    // The per-processor syntax normalisation for the default processor.
    std::function<QString(const QString& markdown)> normalizeSyntax;
    // MultiMarkdown's table-of-contents output for a text (no extensions).
    std::function<QString(const QString& markdown)> markdownToTableOfContents;
    // Folder holding the application's resources ("" when unknown).
    std::function<QString()> resourcesFolder;
};

// The services in force. Unset members are filled with the do-nothing defaults, so callers
// can call every member without checking.
std::shared_ptr<const FrontEndServices> frontEndServices();
// Installs services (members left empty keep their defaults). Thread-safe; renders already
// running keep the services they started with.
void setFrontEndServices(const FrontEndServices& services);
// Back to the defaults.
void resetFrontEndServices();

}  // namespace processing
