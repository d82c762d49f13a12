#pragma once
// The document's text made ready for exports that write Markdown, the copying of the assets it
// references next to the exported file, and the title exports use when metadata gives none.
#include <QHash>
#include <QList>
#include <QStringView>
#include <functional>
#include <QString>
#include <optional>
#include <utility>

class MarkdownDocument;

namespace VTExportProcessing {

// The Markdown of the document as written: its source read again, with its includes expanded
// (without the preview's include markers) and, when the user chose one, its preprocessor run.
// A document without a source file of its own gives its text; none when the source cannot be
// read.
std::optional<QString> exportSourceText(MarkdownDocument& document);

// The text for a Markdown export: the render's held blocks put back (only a text taken from a
// render holds them), include markers taken out, CriticMarkup resolved for the type
// ("original", "edited"; "markup" or empty: left as written). Nothing else changes.
QString processedMarkdownForExport(MarkdownDocument& document, const QString& text,
                                   const QString& criticMarkupType);

// The first of the render's placeholder names in the text ("VTCODEBLOCK-3"), or "".
QString firstPlaceholderToken(const QString& text);
// The Markdown export's cleaning (straight quotes, blank lines after headings, aligned tables,
// lists set apart, no empty links, no stray control characters), with everything whose text
// is its meaning kept as written: code, maths and their delimiters, raw HTML and comments,
// the metadata block, and tables with spanning cells.
QString cleanedMarkdownForExport(const QString& text);
// The include markers the render wraps around an included file's text, taken out.
QString withoutIncludeMarkers(const QString& text);

// "<stem>_assets" from the exported file's name (diacritics folded, separators as single
// hyphens), "document_assets" without one.
QString assetsFolderNameForOutputPath(const QString& outputPath);
// A safe base name for a downloaded file, or a null string when none can be made.
QString safeRemoteFileName(const QString& name);

// Where a Markdown text names its pictures, read as CommonMark reads them: inline pictures
// ("![alt](<a path> "title")", alt brackets balanced, the destination in angle brackets or bare
// with its parentheses balanced) and reference definitions ("[label]: destination"), never in
// fenced code or a code span.
struct MarkdownDestination {
    qsizetype start = 0;   // of the destination's text (inside its angle brackets, if any)
    qsizetype length = 0;
    bool angled = false;   // written <...>
    QString path;          // with its backslash escapes taken out
    QString label;         // a definition's label; empty for an inline picture
};
struct MarkdownPictureReferences {
    QList<MarkdownDestination> destinations;  // in text order
    QList<std::pair<qsizetype, qsizetype>> code;  // fenced blocks and code spans, [start, end)
    bool inCode(qsizetype at) const;
};
MarkdownPictureReferences markdownPictureReferences(const QString& text);
// A path as a destination in the form the text used: bare, with what would end or break it
// percent-encoded; in angle brackets, with the brackets escaped.
QString writtenMarkdownDestination(const QString& path, bool angled);

// Copies the local images and media the text references (and, with downloadRemoteImages, the
// remote ones) into the assets folder beside outputPath and points the references at the copies.
QString copyLocalAssetsAndUpdateImagePaths(const QString& text, const QString& outputPath,
                                           const QString& baseDir);
// Copies an imported document's asset folder into "images" beside outputPath.
QString copyAssetsAndUpdateImagePaths(const QString& text, const QString& outputPath,
                                      const QString& sourceAssetsPath);

// The page with every file its attributes (src, href, srcset, poster, data) name by the page
// scheme's name for its folder named by its real path, read as the HTML tokenizer reads tags.
QString withRealPathsOfServedNames(const QString& html);
// The same of a Markdown text: its pictures', links' and definitions' destinations, and the
// attributes of the tags it holds outside code.
QString markdownWithRealPathsOfServedNames(const QString& text);
// The preview page's HTML as an export takes it: files named by their real paths, change markers, include markers, the task
// checkboxes' source paths, stray placeholders and addresses of the preview's own page taken
// out (a jump inside the page keeps its fragment).
QString cleanedPageHTML(const QString& html);
// Code blocks as the processor wrote them: the preview's highlighting markup taken out, so that
// an export does not depend on whether the page had finished highlighting.
QString unhighlightedCode(const QString& html);
// Copies the local images and media a page shows into the assets folder beside outputPath and
// points their sources at the copies; nothing when the page is written into baseDir itself.
QString copyPageImagesAndUpdateSources(const QString& html, const QString& outputPath, const QString& baseDir);
// Task checkboxes as the characters ☐ and ☑, for formats without a checkbox of their own.
QString taskCheckboxesAsCharacters(const QString& html);
// A tag of a page as an HTML tokenizer reads it: its name in lower case, whether it closes, where
// its "<" and its ">" stand, and its attributes (the first of each name, values as written).
struct PageTag {
    QString name;
    bool closing = false;
    qsizetype start = 0;
    qsizetype end = 0;
    QHash<QString, QString> attributes;
};
// Each tag of the page in order; comments and the text of raw-text elements (scripts, styles,
// text areas, the title) hold none. A tag left open at the page's end is not reported.
void forEachPageTag(QStringView page, const std::function<void(const PageTag&)>& visit);
// The page for a format that drops forms and embedded objects whole: each form becomes a plain
// block around its content, and each object the fallback content it holds for readers that
// cannot show it. Comments, attribute values and the text of scripts, styles and text areas
// are left as they are.
QString formsAndObjectFallbacksAsBlocks(const QString& html);
// The document's language as a language tag ("en-US"): its metadata, else the user's locale.
QString exportLanguageTag(MarkdownDocument& document);

// Two-backslash math delimiters as dollars, outside code spans and fenced code.
QString rewriteMathDelimitersOutsideCode(const QString& text);

// The first level-one heading of the document's page, as text; "" when it has none.
QString firstHeadingTitle(MarkdownDocument& document);
QString getNoteTitle(MarkdownDocument& document);

// Why the document's preview shows the "too large" page in place of its text (that page's own
// reason, "Its page would hold more than ..."), or a null string when the page is the
// document's. A rendered format made from that page would write the notice as the document.
QString previewTooLargeReason(MarkdownDocument& document);
// The same read from a page's HTML (the render's page or its body).
QString tooLargeReasonOfPageHTML(const QString& html);

// The document's author as every export writes it: a value over several lines (one author a
// line) is one line, the names joined by ", "; empty without an author.
QString exportAuthorText(const QString& value);
QString exportAuthor(const MarkdownDocument& document);
// The user's full name from the password database; empty when it has none but the login name.
QString userFullName();

}  // namespace VTExportProcessing
