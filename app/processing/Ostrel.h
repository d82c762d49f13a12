#pragma once
// Markdown conversions through the Ostrel framework (see OstrelFramework.h): HTML, RTF, rich
// text and table-of-contents entries, by mode name ("commonmark", "gfm", "multimarkdown" or
// "mmd", "kramdown", "unified", "quarto"; any other name is "unified"). Every conversion builds
// its own options record, so calls from several threads may overlap. When the framework is
// unavailable or gives nothing, the results are empty ("", an empty list, an empty fragment).
#include <QString>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <optional>

#include "app/processing/OstrelABI.h"

// True when the processor name (trimmed, any case) means Ostrel: "ostrel", "ostrel-beta",
// "ostrel (beta)" or "unified".
bool VTIsOstrelProcessorName(const QString& name);

namespace Ostrel {

// The framework's default record; all zero when the framework is unavailable.
ostrel_options defaultOstrelOptions();
// The framework's version, or "".
QString ostrelVersion();
int32_t ostrelModeFromString(const QString& name);

// Mode "unified".
QString convertWithOstrel(const QString& text);
// The mode's record unchanged.
QString convertWithOstrel(const QString& text, const QString& mode);
// A whole document (or a fragment); a non-empty stylesheet path and title go into it.
QString convertWithOstrel(const QString& text, const QString& mode, bool standalone,
                          const QString& stylesheet, const QString& title);
// String literals would silently pick the three-flag form below.
QString convertWithOstrel(const QString&, const QString&, bool, const char*, const char*) = delete;
QString convertWithOstrel(const QString& text, const QString& mode, bool pretty);
QString convertWithOstrel(const QString& text, const QString& mode, bool generateHeaderIDs,
                          bool hardBreaks, bool pretty);
// Raw HTML through, header ids, CriticMarkup shown as markup, images linked; a file URL gives
// the input path and its folder.
QString convertWithOstrel(const QString& text, const QString& mode, const QUrl& sourceURL,
                          bool enableAutolink = true);
// Options dictionary: "pretty", "standalone", "hardBreaks", "generateHeaderIDs", "unsafe",
// "headerAnchors", "obfuscateEmails", "embedImages", "enablePlugins", "enableAutolink",
// "enableIndices" (numbers), "stylesheet", "title" (non-empty strings), "outputFormat" ("rtf"
// in any case, else HTML). Values of another kind are ignored.
QString convertWithOstrel(const QString& text, const QString& mode, const QVariantMap& options);

// One map a heading: "level" (number), "text" and "id" (strings). Options: "idFormat" ("mmd",
// "kramdown", else the framework's own) and "tocMinMax" ("2,4" or a list of two integers; used
// only when 1 <= min <= max <= 6). A null mode is "unified".
QVariantList tableOfContentsWithOstrel(const QString& text, const QString& mode,
                                       const QVariantMap& options);
QVariantList tableOfContentsWithOstrel(const QString& text);

// The same conversions with the Markdown text first.
QString ostrelHTML(const QString& markdown);
QString ostrelHTMLWithMode(const QString& markdown, const QString& mode);
QString ostrelRTF(const QString& markdown);
QString ostrelRTFWithMode(const QString& markdown, const QString& mode);
QString ostrelRTFWithMode(const QString& markdown, const QString& mode, const QVariantMap& options);
// Rich text of the conversion; nothing when the importer fails, an empty fragment for an empty
// conversion. There is no RTF reader on this platform, so the RTF route reads the same
// conversion as HTML.
std::optional<QTextDocumentFragment> ostrelAttributedString(const QString& markdown);
std::optional<QTextDocumentFragment> ostrelAttributedStringUsingHTML(const QString& markdown,
                                                                     bool usingHTML);
std::optional<QTextDocumentFragment> ostrelAttributedStringWithMode(const QString& markdown,
                                                                    const QString& mode,
                                                                    const QVariantMap& options,
                                                                    bool usingHTML);
QVariantList ostrelTableOfContents(const QString& markdown);
QVariantList ostrelTableOfContentsWithMode(const QString& markdown, const QString& mode,
                                           const QVariantMap& options);

// The processor name to use for a document that asks for `processorName`: the name itself,
// unless it means Ostrel and the framework is unavailable; then `defaultProcessor`, with the
// reason logged.
QString processorNameWithOstrelFallback(const QString& processorName,
                                        const QString& defaultProcessor);

}  // namespace Ostrel
